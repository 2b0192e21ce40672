// Stand-ins for two services of a desktop, on a test's own session bus, writing what programs
// ask of them to FILE, one line each:
// - the notification service (org.freedesktop.Notifications): "notify|APP|REPLACES|SUMMARY|BODY"
//   for each Notify call, answered with a new number as a desktop's service does;
// - with --tray, a tray host's watcher (org.kde.StatusNotifierWatcher, a host registered):
//   "tray|SERVICE" for each icon that registers, so the test can read the icon's properties.
// FILE is made (empty) once the names are ours, so a test knows when they listen.
//   fake-desktop [--tray] FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

QString file;

void Record(const QString& line) {
  QFile out(file);
  if (out.open(QIODevice::Append)) out.write((line + "\n").toUtf8());
}

class Notifications final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    const QString member = message.member();
    const QVariantList a = message.arguments();
    if (member == QLatin1String("Notify") && a.size() == 8) {
      Record("notify|" + a[0].toString() + "|" + QString::number(a[1].toUInt()) + "|" +
             a[3].toString() + "|" + a[4].toString());
      bus.send(message.createReply(QVariant::fromValue(++shown_)));
      return true;
    }
    if (member == QLatin1String("GetCapabilities")) {
      bus.send(message.createReply(QStringList{QStringLiteral("body")}));
      return true;
    }
    if (member == QLatin1String("GetServerInformation")) {
      bus.send(message.createReply(QVariantList{"fake", "vindaro-tests", "1", "1.2"}));
      return true;
    }
    return false;
  }

 private:
  uint shown_ = 0;
};

class Watcher final : public QDBusVirtualObject {
 public:
  // Qt reads the watcher through an interface it introspects first.
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "</interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    const QString member = message.member();
    const QVariantList a = message.arguments();
    if (member == QLatin1String("RegisterStatusNotifierItem") && a.size() == 1) {
      // A bare path names the caller's own connection.
      const QString item = a[0].toString();
      Record("tray|" + (item.startsWith('/') ? message.service() : item));
      bus.send(message.createReply());
      return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierHost")) {
      bus.send(message.createReply());
      return true;
    }
    if (member == QLatin1String("Get") && a.size() == 2) {
      const QString name = a[1].toString();
      QVariant value;
      if (name == QLatin1String("IsStatusNotifierHostRegistered")) value = true;
      if (name == QLatin1String("ProtocolVersion")) value = 0;
      if (name == QLatin1String("RegisteredStatusNotifierItems")) value = QStringList{};
      if (!value.isValid()) return false;
      bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
      return true;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool tray = argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--tray");
  if (argc != 2 && !tray) {
    std::fprintf(stderr, "usage: fake-desktop [--tray] FILE\n");
    return 2;
  }
  file = QString::fromLocal8Bit(argv[argc - 1]);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Notifications notifications;
  Watcher watcher;
  bool ok =
      bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications) &&
      bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  if (tray)
    ok = ok && bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) &&
         bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  if (!ok) {
    std::fprintf(stderr, "fake-desktop: the bus refused\n");
    return 1;
  }
  QFile ready(file);
  if (!ready.open(QIODevice::Append)) return 1;
  ready.close();
  return app.exec();
}
