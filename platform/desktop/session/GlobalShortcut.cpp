#include "platform/desktop/session/GlobalShortcut.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <string>
#include <utility>

#include "platform/Runtime.h"
#include "platform/desktop/session/DesktopRules.h"
#include "platform/desktop/session/WaylandPointer.h"

namespace platform::desktop::portal {

// One entry of the portal's a(sa{sv}): a shortcut's id and what is told of it.
struct Shortcut {
  QString id;
  QVariantMap info;
};

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& shortcut) {
  out.beginStructure();
  out << shortcut.id << shortcut.info;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& shortcut) {
  in.beginStructure();
  in >> shortcut.id >> shortcut.info;
  in.endStructure();
  return in;
}

}  // namespace platform::desktop::portal

Q_DECLARE_METATYPE(platform::desktop::portal::Shortcut)

namespace platform::desktop {
namespace {

using portal::Shortcut;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
// Tokens only need to be unique for this connection, which asks once.
const QString kSessionToken = QStringLiteral("vindaro_show");
const QString kCreateToken = QStringLiteral("vindaro_session");
const QString kBindToken = QStringLiteral("vindaro_bind");

void Say(const std::string& text) {
  platform::Trace("session", "global shortcut: " + text);
}

std::string Text(const QString& text) {
  return text.toStdString();
}

// The portal's Request/Response pattern: the answer comes as a Response signal on the
// request's own path, and may come before the call's reply, so each step listens first.
class ShowShortcut final : public QObject {
  Q_OBJECT

 public:
  explicit ShowShortcut(std::function<void()> show) : show_(std::move(show)) {}

  void Start() {
    if (!bus_.isConnected()) {
      Say("no session bus; a key bound to vindaro shows the widget");
      return;
    }
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    // A program outside a sandbox tells a recent portal its name first, so the desktop lists
    // the shortcut under it; an older portal has no such call, which changes nothing.
    QDBusMessage reg = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
        QStringLiteral("Register"));
    reg << QStringLiteral("vindaro") << QVariantMap{};
    Then(bus_.asyncCall(reg), [this](const QDBusMessage&) { AskForVersion(); });
  }

 private slots:
  void SessionMade(const QDBusMessage& signal) {
    if (!session_.isEmpty() || request_.isEmpty()) return;  // answered twice
    StopListening(SLOT(SessionMade(QDBusMessage)));
    QVariantMap results;
    if (!Answer(signal, "the session", results)) return;
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // Documented as a string; an object path is taken as well.
    const QString path = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                             ? handle.value<QDBusObjectPath>().path()
                             : handle.toString();
    if ((handle.metaType() != QMetaType::fromType<QDBusObjectPath>() &&
         handle.metaType() != QMetaType::fromType<QString>()) ||
        !IsObjectPath(Text(path))) {
      Say("the desktop portal's session came without a handle; not used");
      return;
    }
    session_ = path;
    bus_.connect(owner_, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                 SLOT(Activated(QDBusMessage)));
    Bind();
  }

  void Bound(const QDBusMessage& signal) {
    if (request_.isEmpty()) return;  // answered twice
    StopListening(SLOT(Bound(QDBusMessage)));
    QVariantMap results;
    if (!Answer(signal, "the binding", results)) return Forget();
    QString trigger;
    const QVariant listed = results.value(QStringLiteral("shortcuts"));
    if (listed.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const QDBusArgument list = listed.value<QDBusArgument>();
      if (list.currentSignature() == QLatin1String("a(sa{sv})"))
        for (const Shortcut& s : qdbus_cast<QList<Shortcut>>(list))
          if (s.id == QLatin1String(kShowShortcutId))
            trigger = s.info.value(QStringLiteral("trigger_description")).toString();
    }
    Say(trigger.isEmpty() ? "bound; the desktop's settings tell its key"
                          : Text(trigger) + " shows the widget");
  }

  void Activated(const QDBusMessage& signal) {
    const QVariantList a = signal.arguments();
    if (!signal.signature().startsWith(QLatin1String("os")) || a.size() < 2) return;
    if (a[0].value<QDBusObjectPath>().path() != session_) return;
    if (a[1].toString() != QLatin1String(kShowShortcutId)) return;
    if (show_) show_();
  }

 private:
  template <typename Done>
  void Then(const QDBusPendingCall& call, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      done(w->reply());
    });
  }

  void AskForVersion() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kShortcuts << QStringLiteral("version");
    Then(bus_.asyncCall(get), [this](const QDBusMessage& reply) {
      // An older portal (xdg-desktop-portal 1.16 in Debian 12) has no such interface.
      if (reply.type() != QDBusMessage::ReplyMessage) {
        Say("the desktop portal has none (" + Text(reply.errorName()) +
            "); a key bound to vindaro shows the widget");
        return;
      }
      // Listened to by its unique name: the signals come from it, and no name is watched.
      owner_ = reply.service();
      CreateSession();
    });
  }

  void CreateSession() {
    const QString expected = Handle(kCreateToken);
    Listen(expected, SLOT(SessionMade(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts,
                                                       QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), kCreateToken},
                        {QStringLiteral("session_handle_token"), kSessionToken}};
    Then(bus_.asyncCall(call), [this, expected](const QDBusMessage& reply) {
      Requested(reply, expected, SLOT(SessionMade(QDBusMessage)));
    });
  }

  void Bind() {
    const QString expected = Handle(kBindToken);
    Listen(expected, SLOT(Bound(QDBusMessage)));
    const QList<Shortcut> shortcuts{
        {QLatin1String(kShowShortcutId),
         {{QStringLiteral("description"), QLatin1String(kShowShortcutDescription)},
          {QStringLiteral("preferred_trigger"), QLatin1String(kShowShortcutTrigger)}}}};
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts,
                                                       QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts)
         << QString() << QVariantMap{{QStringLiteral("handle_token"), kBindToken}};
    Then(bus_.asyncCall(call), [this, expected](const QDBusMessage& reply) {
      Requested(reply, expected, SLOT(Bound(QDBusMessage)));
    });
  }

  // The call's reply names the request, listened to at `expected` meanwhile. An error ends the
  // attempt; a portal older than the documented handles names another path, listened to
  // instead. Once the answer came (or a later step listens), the reply changes nothing.
  void Requested(const QDBusMessage& reply, const QString& expected, const char* slot) {
    if (request_ != expected) return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
      StopListening(slot);
      Say("refused by the desktop portal (" + Text(reply.errorName()) + ")");
      return Forget();
    }
    const QVariantList a = reply.arguments();
    if (reply.signature() != QLatin1String("o") || a.size() != 1) return;  // the signal decides
    const QString handle = a[0].value<QDBusObjectPath>().path();
    if (handle.isEmpty() || handle == expected) return;
    StopListening(slot);
    Listen(handle, slot);
  }

  // A Response's code and results; false (said why) when it is no success.
  bool Answer(const QDBusMessage& signal, const std::string& what, QVariantMap& results) {
    const QVariantList a = signal.arguments();
    if (signal.signature() != QLatin1String("ua{sv}") || a.size() != 2) {
      Say("the desktop portal answered out of form for " + what + "; not used");
      return false;
    }
    const uint code = a[0].toUInt();
    if (code != 0) {
      Say(what + (code == 1 ? " was declined" : " was not made") + " (answer " +
          std::to_string(code) + ")");
      return false;
    }
    results = qdbus_cast<QVariantMap>(a[1].value<QDBusArgument>());
    return true;
  }

  QString Handle(const QString& token) const {
    return QString::fromStdString(PortalHandle("request", Text(bus_.baseService()), Text(token)));
  }
  void Listen(const QString& path, const char* slot) {
    request_ = path;
    bus_.connect(owner_, request_, kRequest, kResponse, this, slot);
  }
  void StopListening(const char* slot) {
    if (request_.isEmpty()) return;
    bus_.disconnect(owner_, request_, kRequest, kResponse, this, slot);
    request_.clear();
  }
  // No shortcut from this session: what it might still send is not heard.
  void Forget() {
    if (session_.isEmpty()) return;
    bus_.disconnect(owner_, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                    SLOT(Activated(QDBusMessage)));
    session_.clear();
  }

  std::function<void()> show_;
  QDBusConnection bus_ = QDBusConnection::sessionBus();
  QString owner_;    // the portal's unique name
  QString request_;  // the request listened to now
  QString session_;  // our session's handle, once made
};

bool gOffered = false;

}  // namespace

void OfferShowShortcut(std::function<void()> show) {
  if (gOffered || !InWaylandSession() || QCoreApplication::instance() == nullptr) return;
  gOffered = true;
  // From the event loop, once the start is over: even the bus's connection waits till then.
  QTimer::singleShot(0, QCoreApplication::instance(), [show = std::move(show)] {
    auto* shortcut = new ShowShortcut(show);
    shortcut->setParent(QCoreApplication::instance());
    shortcut->Start();
  });
}

}  // namespace platform::desktop

#include "GlobalShortcut.moc"
