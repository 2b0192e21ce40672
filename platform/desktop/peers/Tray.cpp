// Notification-area icons: a StatusNotifierItem of our own where a tray host watches the bus
// (it tells where each click was), an XEmbed icon through QSystemTrayIcon otherwise. The tray
// does not report hovering, so the pointer's motion (Activity) against the icon's place on
// the screen stands in for it.
#include <xcb/xcb.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/common/Backend.h"
#include "platform/desktop/peers/Qt.h"
#include "platform/desktop/peers/TrayItem.h"
#include "platform/desktop/session/Activity.h"

namespace platform::desktop {
namespace {

class ShownIcon;
ShownIcon* Find(HWND owner, UINT id);

class ShownIcon {
 public:
  ShownIcon(HWND owner, UINT id) : owner_(owner), id_(id) {
    // Queued: the action may remove this very icon, which must not happen inside its own
    // mouse event.
    // Late calls find the icon by its key: it may be gone by then.
    item_ = TrayItem::Offer([owner, id](TrayItem::Click click, QPoint at) {
      if (ShownIcon* icon = Find(owner, id)) icon->Clicked(click, at);
    });
    if (!item_) {
      icon_ = new QSystemTrayIcon;
      QObject::connect(
          icon_, &QSystemTrayIcon::activated, icon_,
          [owner, id](QSystemTrayIcon::ActivationReason reason) {
            if (ShownIcon* icon = Find(owner, id)) icon->Activated(reason);
          },
          Qt::QueuedConnection);
    }
    if (!WatchPointer()) {
      // No motion stream to wait on: look where the pointer is a few times a second.
      poll_.setInterval(100);
      QObject::connect(&poll_, &QTimer::timeout, [owner, id] {
        if (ShownIcon* icon = Find(owner, id)) icon->FollowPointer();
      });
      poll_.start();
    } else {
      WaitForPointer();
    }
  }
  ~ShownIcon() {
    DropHeld(this);
    CancelWake(this);
    if (icon_ != nullptr) {
      icon_->hide();
      icon_->disconnect();
      icon_->deleteLater();
    }
  }
  ShownIcon(const ShownIcon&) = delete;
  ShownIcon& operator=(const ShownIcon&) = delete;

  void Show(const backend::TrayIcon& shown) {
    // The program repeats unchanged records (every hover does): they change nothing here.
    const bool visible = item_ ? item_->Shown() : icon_->isVisible();
    if (!visible || !(shown.picture == picture_)) {
      picture_ = shown.picture;
      if (item_)
        item_->SetIcon(IconOf(picture_));
      else
        icon_->setIcon(IconOf(picture_));
    }
    if (!visible || shown.tip != tip_) {
      tip_ = shown.tip;
      if (item_)
        item_->SetTip(ToQString(tip_));
      else
        icon_->setToolTip(ToQString(tip_));
    }
    if (visible) return;
    if (item_)
      item_->Show();
    else
      icon_->show();
  }

  bool OnTheBus() const { return item_ != nullptr; }

 private:
  // A click the tray host tells of, with where it was: an X program in a Wayland session does
  // not see the pointer over the host's panel, so a menu opens there, not where the pointer
  // was last seen. A native Wayland window has no place on the screen of its own: there the
  // point is only the host's.
  void Clicked(TrayItem::Click click, QPoint at) {
    const UINT code = click == TrayItem::Click::Primary  ? WM_LBUTTONUP
                      : click == TrayItem::Click::Middle ? WM_MBUTTONUP
                                                         : WM_RBUTTONUP;
    NoteActivity();
    const bool placed = QGuiApplication::platformName() == QLatin1String("xcb");
    WhenFree(this, [owner = owner_, id = id_, code, at, placed] {
      const ClickFromTray from(at);
      std::optional<PressInHand> press;
      if (placed) press.emplace(at);
      backend::TrayIconAction(owner, id, code);
    });
  }

  void Activated(QSystemTrayIcon::ActivationReason reason) {
    UINT code = 0;
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        code = WM_LBUTTONUP;
        break;
      case QSystemTrayIcon::DoubleClick:
        code = WM_LBUTTONDBLCLK;
        break;
      case QSystemTrayIcon::Context:
        code = WM_RBUTTONUP;
        break;
      case QSystemTrayIcon::MiddleClick:
        code = WM_MBUTTONUP;
        break;
      default:
        return;
    }
    NoteActivity();
    WhenFree(this, [owner = owner_, id = id_, code] { backend::TrayIconAction(owner, id, code); });
  }

  void WaitForPointer() {
    WakeOnActivity(this, [owner = owner_, id = id_] {
      ShownIcon* icon = Find(owner, id);
      if (icon == nullptr) return;
      icon->WaitForPointer();  // again first: the action below may remove this icon
      icon->FollowPointer();
    });
  }

  // The pointer over the icon reports as a mouse move each time it moves there. While a fetch
  // holds the program the look is left out: the next one after it sees where the pointer is.
  void FollowPointer() {
    if (Holding()) return;
    POINTAPI at;
    if (!backend::CursorPosition(at)) return;
    const bool over = Area().contains(QPoint(at.x, at.y));
    const bool moved = !(at == lastPointer_);
    const bool report = over && (!wasOver_ || moved);
    wasOver_ = over;
    lastPointer_ = at;
    if (report) backend::TrayIconAction(owner_, id_, WM_MOUSEMOVE);
  }

  // Where the icon is on the screen. Asking may cost a round trip to the X server for a docked
  // icon, so the answer is kept for a moment; a tray rarely moves its icons.
  QRect Area() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (icon_ == nullptr) return {};  // an item on the bus is drawn by the host, unseen here
    if (area_.isEmpty() || now - areaAt_ > 1000) {
      area_ = icon_->geometry();
      areaAt_ = now;
    }
    return area_;
  }

  HWND owner_;
  UINT id_;
  std::unique_ptr<TrayItem> item_;
  QSystemTrayIcon* icon_ = nullptr;
  StdPicture picture_;
  std::string tip_;
  QTimer poll_;
  QRect area_;
  qint64 areaAt_ = 0;
  bool wasOver_ = false;
  POINTAPI lastPointer_;
};

std::map<std::pair<HWND, UINT>, std::unique_ptr<ShownIcon>>& Shown() {
  static std::map<std::pair<HWND, UINT>, std::unique_ptr<ShownIcon>> shown;
  return shown;
}

ShownIcon* Find(HWND owner, UINT id) {
  const auto it = Shown().find({owner, id});
  return it != Shown().end() ? it->second.get() : nullptr;
}

// What was asked of the X server goes out now: the program may end right after a removal.
void Flush() {
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    xcb_flush(x11->connection());
}

}  // namespace
}  // namespace platform::desktop

namespace platform::backend {

bool ShowTrayIcon(const TrayIcon& icon) {
  auto& shown = desktop::Shown();
  auto& entry = shown[{icon.owner, icon.id}];
  if (!entry) entry = std::make_unique<desktop::ShownIcon>(icon.owner, icon.id);
  entry->Show(icon);
  return entry->OnTheBus() || QSystemTrayIcon::isSystemTrayAvailable();
}

void RemoveTrayIcon(HWND owner, UINT id) {
  desktop::Shown().erase({owner, id});
  desktop::Flush();
}

void RecordNotifyIcon(UINT, std::span<const std::uint8_t>) {}

}  // namespace platform::backend
