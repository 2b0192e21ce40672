// Notification-area icons over QSystemTrayIcon: a StatusNotifierItem where the desktop offers
// one, an XEmbed icon in the tray otherwise. Clicks arrive as the toolkit's activation reasons;
// the tray does not report hovering, so the pointer's motion (Activity) against the icon's
// place on the screen stands in for it.
#include <xcb/xcb.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "platform/common/Backend.h"
#include "platform/desktop/peers/Qt.h"
#include "platform/desktop/session/Activity.h"

namespace platform::desktop {
namespace {

class ShownIcon;
ShownIcon* Find(HWND owner, UINT id);

class ShownIcon {
 public:
  ShownIcon(HWND owner, UINT id) : owner_(owner), id_(id), icon_(new QSystemTrayIcon) {
    // Queued: the action may remove this very icon, which must not happen inside its own
    // mouse event.
    // Late calls find the icon by its key: it may be gone by then.
    QObject::connect(
        icon_, &QSystemTrayIcon::activated, icon_,
        [owner, id](QSystemTrayIcon::ActivationReason reason) {
          if (ShownIcon* icon = Find(owner, id)) icon->Activated(reason);
        },
        Qt::QueuedConnection);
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
    icon_->hide();
    icon_->disconnect();
    icon_->deleteLater();
  }
  ShownIcon(const ShownIcon&) = delete;
  ShownIcon& operator=(const ShownIcon&) = delete;

  void Show(const backend::TrayIcon& shown) {
    // The program repeats unchanged records (every hover does): they change nothing here.
    if (!icon_->isVisible() || !(shown.picture == picture_)) {
      picture_ = shown.picture;
      icon_->setIcon(IconOf(picture_));
    }
    if (shown.tip != tip_) {
      tip_ = shown.tip;
      icon_->setToolTip(ToQString(tip_));
    }
    if (!icon_->isVisible()) icon_->show();
  }

 private:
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
    if (area_.isEmpty() || now - areaAt_ > 1000) {
      area_ = icon_->geometry();
      areaAt_ = now;
    }
    return area_;
  }

  HWND owner_;
  UINT id_;
  QSystemTrayIcon* icon_;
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
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void RemoveTrayIcon(HWND owner, UINT id) {
  desktop::Shown().erase({owner, id});
  desktop::Flush();
}

void RecordNotifyIcon(UINT, std::span<const std::uint8_t>) {}

}  // namespace platform::backend
