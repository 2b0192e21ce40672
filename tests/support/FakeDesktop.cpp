// Stand-ins for two services of a desktop, on a test's own session bus, writing what programs
// ask of them to FILE, one line each:
// - the notification service (org.freedesktop.Notifications): "notify|APP|REPLACES|SUMMARY|BODY"
//   for each Notify call, answered with a new number as a desktop's service does;
// - with --tray, a tray host's watcher (org.kde.StatusNotifierWatcher, a host registered):
//   "tray|SERVICE" for each icon that registers, so the test can read the icon's properties.
// - with --portal=ANSWER, the desktop portal's global shortcuts
//   (org.freedesktop.portal.GlobalShortcuts), which answer each request with its Response
//   signal sent before the call's reply, as a portal may: "register|APP" for the host registry,
//   "session|HANDLE_TOKEN|SESSION_TOKEN" for CreateSession and "bind|SESSION|ID|DESCRIPTION|
//   TRIGGER" for each shortcut BindShortcuts names (SESSION: "ours" when it is the session made
//   for that caller). ANSWER: "ok"; "none", a portal without the interface (as
//   xdg-desktop-portal 1.16); "error", CreateSession refused with a D-Bus error; "failed",
//   its Response code 2; "declined", BindShortcuts' Response code 1; "nonsense", a Response out
//   of form. The test's own call org.vindaro.FakePortal.Activate(ID, SESSION) there emits
//   Activated for shortcut ID in the session made last, or in SESSION when that is not empty,
//   and records "activated|ID".
// FILE is made (empty) once the names are ours, so a test knows when they listen.
//   fake-desktop [--tray] [--portal=ANSWER] FILE
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <cstdio>

// One entry of a(sa{sv}), the portal's list of shortcuts.
struct Shortcut {
  QString id;
  QVariantMap info;
};
Q_DECLARE_METATYPE(Shortcut)

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& s) {
  out.beginStructure();
  out << s.id << s.info;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& s) {
  in.beginStructure();
  in >> s.id >> s.info;
  in.endStructure();
  return in;
}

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

class Portal final : public QDBusVirtualObject {
 public:
  explicit Portal(QString answer) : answer_(std::move(answer)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    const QString member = message.member();
    const QString interface = message.interface();
    const QVariantList a = message.arguments();
    if (interface == QLatin1String("org.freedesktop.host.portal.Registry") &&
        member == QLatin1String("Register") && !a.isEmpty()) {
      if (answer_ == QLatin1String("none")) {  // as old a portal as that has no registry either
        bus.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                     QStringLiteral("No such method")));
        return true;
      }
      Record("register|" + a[0].toString());
      bus.send(message.createReply());
      return true;
    }
    if (member == QLatin1String("Get") && a.size() == 2 &&
        a[0].toString() == QLatin1String(kShortcuts)) {
      if (answer_ == QLatin1String("none")) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                          QStringLiteral("No such interface")));
      } else {
        bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint{1}))));
      }
      return true;
    }
    if (answer_ == QLatin1String("none") && interface == QLatin1String(kShortcuts)) return false;
    if (member == QLatin1String("CreateSession") && message.signature() == QLatin1String("a{sv}")) {
      const QVariantMap options = qdbus_cast<QVariantMap>(a[0].value<QDBusArgument>());
      const QString token = options.value(QStringLiteral("handle_token")).toString();
      const QString sessionToken = options.value(QStringLiteral("session_handle_token")).toString();
      Record("session|" + token + "|" + sessionToken);
      if (answer_ == QLatin1String("error")) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotAllowed"),
                                          QStringLiteral("Not today")));
        return true;
      }
      const QString request = Handle("request", message.service(), token);
      session_ = Handle("session", message.service(), sessionToken);
      caller_ = message.service();
      if (answer_ == QLatin1String("nonsense")) {
        Respond(bus, request, {QStringLiteral("yes")});
      } else {
        Respond(bus, request,
                {uint{answer_ == QLatin1String("failed") ? 2u : 0u},
                 QVariantMap{{QStringLiteral("session_handle"), session_}}});
      }
      bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      return true;
    }
    if (member == QLatin1String("BindShortcuts") &&
        message.signature() == QLatin1String("oa(sa{sv})sa{sv}")) {
      const QString session = a[0].value<QDBusObjectPath>().path();
      const QString ours = session == session_ && message.service() == caller_ ? "ours" : "other";
      const auto shortcuts = qdbus_cast<QList<Shortcut>>(a[1].value<QDBusArgument>());
      QList<Shortcut> bound;
      for (const Shortcut& s : shortcuts) {
        Record("bind|" + ours + "|" + s.id + "|" +
               s.info.value(QStringLiteral("description")).toString() + "|" +
               s.info.value(QStringLiteral("preferred_trigger")).toString());
        bound.push_back({s.id,
                         {{QStringLiteral("description"), s.info.value("description")},
                          {QStringLiteral("trigger_description"), QStringLiteral("Super+Alt+V")}}});
      }
      const QVariantMap options = qdbus_cast<QVariantMap>(a[3].value<QDBusArgument>());
      const QString request = Handle("request", message.service(),
                                     options.value(QStringLiteral("handle_token")).toString());
      if (answer_ == QLatin1String("declined")) {
        Respond(bus, request, {uint{1}, QVariantMap{}});
      } else {
        Respond(bus, request,
                {uint{0}, QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}}});
      }
      bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      return true;
    }
    if (interface == QLatin1String("org.vindaro.FakePortal") &&
        member == QLatin1String("Activate") && a.size() == 2) {
      const QString id = a[0].toString();
      const QString session = a[1].toString().isEmpty() ? session_ : a[1].toString();
      QDBusMessage signal = QDBusMessage::createTargetedSignal(
          caller_, QStringLiteral("/org/freedesktop/portal/desktop"), QLatin1String(kShortcuts),
          QStringLiteral("Activated"));
      signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong{1}
             << QVariantMap{};
      bus.send(signal);
      Record("activated|" + id);
      bus.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  static constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

  // Where the portal keeps a caller's request or session: its unique name without the colon,
  // dots as underscores.
  static QString Handle(const char* kind, QString caller, const QString& token) {
    caller.remove(0, 1).replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3")
        .arg(QLatin1String(kind), caller, token);
  }
  void Respond(const QDBusConnection& bus, const QString& request, const QVariantList& args) {
    QDBusMessage signal = QDBusMessage::createTargetedSignal(
        caller_, request, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"));
    signal.setArguments(args);
    bus.send(signal);
  }

  QString answer_;
  QString session_, caller_;  // the session made last, and for whom
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool tray = false;
  QString portal;
  int i = 1;
  for (; i < argc - 1; ++i) {
    const QString option = QString::fromLocal8Bit(argv[i]);
    if (option == QLatin1String("--tray"))
      tray = true;
    else if (option.startsWith(QLatin1String("--portal=")))
      portal = option.mid(9);
    else
      break;
  }
  if (i != argc - 1) {
    std::fprintf(stderr, "usage: fake-desktop [--tray] [--portal=ANSWER] FILE\n");
    return 2;
  }
  file = QString::fromLocal8Bit(argv[argc - 1]);
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<QList<Shortcut>>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  Notifications notifications;
  Watcher watcher;
  Portal portalObject(portal);
  bool ok =
      bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications) &&
      bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  if (tray)
    ok = ok && bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) &&
         bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  if (!portal.isEmpty())
    ok = ok &&
         bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   &portalObject) &&
         bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  if (!ok) {
    std::fprintf(stderr, "fake-desktop: the bus refused\n");
    return 1;
  }
  QFile ready(file);
  if (!ready.open(QIODevice::Append)) return 1;
  ready.close();
  return app.exec();
}
