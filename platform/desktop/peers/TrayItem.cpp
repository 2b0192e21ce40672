/*
 * Puts a tray icon on the session bus as a StatusNotifierItem and hands the clicks a tray host
 * reports to a callback. TrayItem::Offer asks first whether a host is there and gives null if not,
 * so that the caller can take another way. A BusItem owns the connection and an ItemState, which
 * holds the picture, tip and callback; the ItemInterface adaptor answers the host's reads from
 * that state. Changes go out as signals without data, upon which the host reads the property
 * again. Clicks come in as slot calls and reach the callback later, through the event loop.
 */
#include "platform/desktop/peers/TrayItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QVariant>
#include <QtEndian>
#include <utility>

namespace platform::desktop {
namespace {

// The watcher's interface bears the same name as its service, so this one string serves for both
// in the calls below.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";

}  // namespace

// The bus's shapes for a picture, a(iiay) (ARGB32, big-endian), and a tip, (sa(iiay)ss).
struct TrayPixmap {
  int width = 0;
  int height = 0;
  // Four bytes a pixel, row after row without padding: width * height * 4 in all.
  QByteArray argb;
};
using TrayPixmaps = QList<TrayPixmap>;
struct TrayTip {
  QString icon;
  TrayPixmaps pixmaps;
  QString title;
  QString text;
};

// The order of the fields written here is the wire format, and the type's signature is derived
// from it; the reading operator must take them in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const TrayPixmap& p) {
  out.beginStructure();
  out << p.width << p.height << p.argb;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, TrayPixmap& p) {
  in.beginStructure();
  in >> p.width >> p.height >> p.argb;
  in.endStructure();
  return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const TrayTip& t) {
  out.beginStructure();
  out << t.icon << t.pixmaps << t.title << t.text;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, TrayTip& t) {
  in.beginStructure();
  in >> t.icon >> t.pixmaps >> t.title >> t.text;
  in.endStructure();
  return in;
}

}  // namespace platform::desktop

Q_DECLARE_METATYPE(platform::desktop::TrayPixmap)
Q_DECLARE_METATYPE(platform::desktop::TrayTip)

namespace platform::desktop {
namespace {

// Renders the icon once for each size it offers, leaving the choice to the host. An icon that
// names no sizes, as a scalable one may, is drawn at 32 by 32; a null icon gives an empty list.
TrayPixmaps PixmapsOf(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  if (sizes.isEmpty() && !icon.isNull()) sizes = {QSize(32, 32)};
  TrayPixmaps pixmaps;
  for (const QSize& size : sizes) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    // The measures come from the image, not from the size asked for: the pixmap may come back
    // smaller, or larger on a scaled screen. A 32 by 32 image takes 4096 bytes.
    TrayPixmap p{image.width(), image.height(), {}};
    p.argb.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* to = reinterpret_cast<quint32*>(p.argb.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      // A pixel is one native 32-bit number, 0xAARRGGBB; the swap makes its bytes go out as A, R,
      // G, B whatever the machine's own order.
      for (int x = 0; x < image.width(); ++x) *to++ = qToBigEndian(line[x]);
    }
    pixmaps.append(std::move(p));
  }
  return pixmaps;
}

// The object put on the bus. It is also the parent of the adaptor and the service watcher, so
// deleting it ends them too.
class ItemState final : public QObject {
 public:
  TrayItem::Clicked clicked;
  TrayPixmaps pixmaps;
  QString tip;

  // After the bus call is answered: the action may remove this very item.
  void Deliver(TrayItem::Click click, int x, int y) {
    // With this object as the context, a click still queued when the item is deleted is dropped
    // rather than run on a dead callback.
    QMetaObject::invokeMethod(
        this, [this, click, x, y] { clicked(click, QPoint(x, y)); }, Qt::QueuedConnection);
  }
};

class ItemInterface final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Id)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconName READ None)
  Q_PROPERTY(platform::desktop::TrayPixmaps IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ None)
  Q_PROPERTY(platform::desktop::TrayPixmaps OverlayIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionIconName READ None)
  Q_PROPERTY(platform::desktop::TrayPixmaps AttentionIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ None)
  Q_PROPERTY(platform::desktop::TrayTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  // An adaptor must be a child of the object it speaks for: that is how ExportAdaptors finds it.
  explicit ItemInterface(ItemState* state) : QDBusAbstractAdaptor(state), state_(state) {}

  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const { return QCoreApplication::applicationName(); }
  QString Status() const { return QStringLiteral("Active"); }
  int WindowId() const { return 0; }
  QString None() const { return {}; }
  TrayPixmaps IconPixmap() const { return state_->pixmaps; }
  TrayPixmaps NoPixmaps() const { return {}; }
  TrayTip ToolTip() const { return {{}, {}, state_->tip, {}}; }
  // The menu is the program's own, opened when asked for (ContextMenu), not one the host draws.
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

 public Q_SLOTS:
  void Activate(int x, int y) { state_->Deliver(TrayItem::Click::Primary, x, y); }
  void SecondaryActivate(int x, int y) { state_->Deliver(TrayItem::Click::Middle, x, y); }
  void ContextMenu(int x, int y) { state_->Deliver(TrayItem::Click::Context, x, y); }
  // Wheel turns are accepted and ignored, so a host that sends them gets a plain answer instead of
  // an error.
  void Scroll(int, const QString&) {}

 Q_SIGNALS:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  ItemState* state_;
};

// Each item has a connection of its own: the path is fixed, the name tells items apart.
class BusItem final : public TrayItem {
 public:
  BusItem(const QString& name, Clicked clicked)
      : name_(name), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {
    state_ = new ItemState;
    state_->clicked = std::move(clicked);
    interface_ = new ItemInterface(state_);
    // A tray host that starts again (the panel restarted) learns of the item anew.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcher), bus_,
                                       QDBusServiceWatcher::WatchForRegistration, state_);
    // The state is the connection's context, so this lambda, which holds the item's address,
    // cannot run once the destructor has deleted the state.
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceRegistered, state_, [this] {
      if (shown_) Announce();
    });
  }
  ~BusItem() override {
    // The name and the object are withdrawn while the state is alive and the connection open; only
    // then may both go.
    Hide();
    delete state_;
    QDBusConnection::disconnectFromBus(name_);
  }

  void SetIcon(const QIcon& icon) override {
    // Kept even while hidden: the host reads it when the item is shown, so no signal is needed
    // before that.
    state_->pixmaps = PixmapsOf(icon);
    if (shown_) emit interface_->NewIcon();
  }
  void SetTip(const QString& tip) override {
    state_->tip = tip;
    if (shown_) emit interface_->NewToolTip();
  }
  void Show() override {
    if (shown_ || !bus_.isConnected()) return;
    // The object comes before the name, so whoever sees the name appear finds the item already
    // answering. If either step fails, shown_ stays false and a later Show tries again from the
    // start.
    if (!bus_.registerObject(QString::fromLatin1(kItemPath), state_,
                             QDBusConnection::ExportAdaptors))
      return;
    if (!bus_.registerService(name_)) {
      bus_.unregisterObject(QString::fromLatin1(kItemPath));
      return;
    }
    shown_ = true;
    Announce();
  }
  // The name going is how a host learns that the item went.
  void Hide() override {
    if (!shown_) return;
    shown_ = false;
    bus_.unregisterService(name_);
    bus_.unregisterObject(QString::fromLatin1(kItemPath));
  }
  bool Shown() const override { return shown_; }

 private:
  void Announce() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcher), QString::fromLatin1(kWatcherPath),
        QString::fromLatin1(kWatcher), QStringLiteral("RegisterStatusNotifierItem"));
    call << name_;
    // The reply is not waited for, so a slow watcher does not hold up the program.
    bus_.asyncCall(call);
  }

  QString name_;
  QDBusConnection bus_;
  ItemState* state_ = nullptr;
  ItemInterface* interface_ = nullptr;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool shown_ = false;
};

// Whether a tray host is there to show items, as the host's watcher tells.
bool HostWatching() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  // Asked of the bus itself, so that without a watcher the blocking call below is never made.
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcher))) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcher), QString::fromLatin1(kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  // A watcher can run with no host to draw the items, so its presence alone is not enough.
  get << QString::fromLatin1(kWatcher) << QStringLiteral("IsStatusNotifierHostRegistered");
  // Blocks the caller for at most two seconds; an error or a timeout counts as no host.
  const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Properties.Get wraps its value in a variant, which has to be opened before the boolean can be
  // read.
  return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

}  // namespace

std::unique_ptr<TrayItem> TrayItem::Offer(Clicked clicked) {
  if (!HostWatching()) return nullptr;
  // Done once per process, before the first item exists. The pixmap goes first, since the
  // signatures of the list and the tip are built on its own.
  static const bool registered = [] {
    qDBusRegisterMetaType<TrayPixmap>();
    qDBusRegisterMetaType<TrayPixmaps>();
    qDBusRegisterMetaType<TrayTip>();
    return true;
  }();
  (void)registered;
  static int made = 0;
  // The process id tells programs apart and the counter the items within one: the second item of
  // process 4321 is org.kde.StatusNotifierItem-4321-2. Numbers are not used again after an item
  // goes.
  const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(++made);
  return std::make_unique<BusItem>(name, std::move(clicked));
}

}  // namespace platform::desktop

#include "TrayItem.moc"
