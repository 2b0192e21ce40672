// Desktop notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The call is sent without waiting: its
// answer (the notification's number, so the next one takes its place) comes back on the UI
// thread's queue, and an error (no such service, no bus) is dropped.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/common/Backend.h"

namespace platform::backend {

namespace {
// The number of the notification shown last, which the next one replaces.
unsigned lastShown = 0;
}  // namespace

void ShowNotification(const std::string& summary, const std::string& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // A service the bus starts on demand is started: the call waits for nothing either way.
  call << QStringLiteral("Vindaro") << lastShown << QStringLiteral("vindaro")
       << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList{}
       << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("vindaro")}} << qint32{-1};
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<unsigned> reply = *w;
    if (reply.isValid()) lastShown = reply.value();
    w->deleteLater();
  });
}

}  // namespace platform::backend
