#include "platform/desktop/session/SwayPlace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/Runtime.h"

namespace platform::desktop {
namespace {

constexpr quint32 kRunCommand = 0, kGetTree = 4;
constexpr int kWaitMs = 250;    // a local socket: sway answers within a few milliseconds
constexpr int kMostTries = 40;  // of 50 ms each, for the window to show in sway's tree

// One request over sway's socket (i3's IPC: "i3-ipc", length, type, payload, in the host's
// byte order), its answer; nothing when sway is not there or does not answer in time.
std::optional<QJsonDocument> Ask(quint32 type, const QByteArray& payload) {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  QLocalSocket socket;
  socket.connectToServer(QString::fromLocal8Bit(path));
  if (!socket.waitForConnected(kWaitMs)) return std::nullopt;
  QByteArray message("i3-ipc");
  const quint32 header[2] = {static_cast<quint32>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message.append(payload);
  socket.write(message);
  const QDeadlineTimer deadline(kWaitMs * 4);
  QByteArray answer;
  qsizetype wanted = 14;
  while (answer.size() < wanted) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(deadline.remainingTime()))
      return std::nullopt;
    answer.append(socket.readAll());
    if (answer.size() >= 14 && wanted == 14) {
      if (!answer.startsWith("i3-ipc")) return std::nullopt;
      quint32 length = 0;
      std::memcpy(&length, answer.constData() + 6, sizeof length);
      if (length > (64u << 20)) return std::nullopt;  // no tree is that large
      wanted = 14 + static_cast<qsizetype>(length);
    }
  }
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(answer.mid(14, wanted - 14), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return document;
}

// The container of `window` in sway's tree: its client's process and its window's size (sway
// names a window by the program where it has no title of its own).
std::optional<QJsonObject> NodeOf(const QWidget& window) {
  const auto tree = Ask(kGetTree, {});
  if (!tree) return std::nullopt;
  const qint64 pid = QCoreApplication::applicationPid();
  const QSize size = window.size();
  std::optional<QJsonObject> found;
  const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
    const QJsonObject content = node.value(QLatin1String("window_rect")).toObject();
    if (node.value(QLatin1String("pid")).toInteger() == pid &&
        content.value(QLatin1String("width")).toInt() == size.width() &&
        content.value(QLatin1String("height")).toInt() == size.height() &&
        node.value(QLatin1String("visible")).toBool(true))
      found = node;
    for (const char* key : {"nodes", "floating_nodes"})
      for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
        if (!found) walk(child.toObject());
  };
  walk(tree->object());
  return found;
}

void PlaceWhenShown(QPointer<const QWidget> window, QPoint place, int triesLeft) {
  if (window == nullptr || !window->isVisible()) return;
  const auto node = NodeOf(*window);
  if (!node) {
    if (triesLeft > 0)
      QTimer::singleShot(
          50, qApp, [window, place, triesLeft] { PlaceWhenShown(window, place, triesLeft - 1); });
    return;
  }
  const QJsonObject rect = node->value(QLatin1String("rect")).toObject();
  if (rect.value(QLatin1String("x")).toInt() == place.x() &&
      rect.value(QLatin1String("y")).toInt() == place.y())
    return;
  const QByteArray command = QStringLiteral("[con_id=%1] move position %2 %3")
                                 .arg(node->value(QLatin1String("id")).toInteger())
                                 .arg(place.x())
                                 .arg(place.y())
                                 .toUtf8();
  const auto answer = Ask(kRunCommand, command);
  if (!answer || !answer->array().first().toObject().value(QLatin1String("success")).toBool())
    Trace("session", "sway did not put the widget back where it was");
}

}  // namespace

std::optional<QPoint> SwayPlaceOf(const QWidget& window) {
  const auto node = NodeOf(window);
  if (!node) return std::nullopt;
  const QJsonObject rect = node->value(QLatin1String("rect")).toObject();
  return QPoint(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt());
}

void SwayPlace(const QWidget& window, QPoint place) {
  // From the event loop: a menu asks before it shows.
  QTimer::singleShot(0, qApp, [window = QPointer<const QWidget>(&window), place] {
    PlaceWhenShown(window, place, kMostTries);
  });
}

}  // namespace platform::desktop
