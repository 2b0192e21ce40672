#include "platform/desktop/session/WaylandPointer.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <set>

#include "platform/Runtime.h"
#include "platform/desktop/session/DesktopRules.h"

namespace platform::desktop {
namespace {

bool gWayland = false;
bool gNative = false;

// The widget's top-level windows the pointer is over now (the widget, its pop-up, a box), and
// the one it left last, where the X server keeps it when it left for the compositor's own.
class OwnWindows final : public QObject {
 public:
  bool Any() const { return !under_.empty(); }
  bool OnTheOneLeft(const QPoint& p) const {
    return left_ != nullptr && left_->isVisible() &&
           left_->frameGeometry().adjusted(0, 0, 1, 1).contains(p);
  }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::Hide) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (widget == nullptr || !widget->isWindow()) return false;
    if (type == QEvent::Enter) {
      under_.insert(widget);
    } else if (under_.erase(widget) != 0) {  // left, or hidden under the pointer
      left_ = widget;
    }
    return false;
  }

 private:
  std::set<const QObject*> under_;
  QPointer<QWidget> left_;
};

OwnWindows* gOwn = nullptr;

}  // namespace

void FollowPointerInSession(const SessionKind& session) {
  gWayland = IsWaylandSession(session);
  if (!gWayland || gOwn != nullptr) return;
  gNative = QGuiApplication::platformName().startsWith("wayland");
  platform::Trace("session", gNative ? "Wayland session: no way to stay on top, the pointer seen "
                                       "only over the widget, no circle gesture"
                                     : "Wayland session, on X11: staying on top as the "
                                       "compositor allows, the circle only over X11 windows");
  gOwn = new OwnWindows;  // lives as long as the application, its parent
  gOwn->setParent(qApp);
  qApp->installEventFilter(gOwn);
}

bool InWaylandSession() {
  return gWayland;
}

POINTAPI PointerInSession(const POINTAPI* x11) {
  constexpr POINTAPI kElsewhere{-32000, -32000};
  const bool over = gOwn != nullptr && gOwn->Any();
  if (gNative) {
    // Seen only over our windows; then the toolkit's place of it matches theirs.
    if (!over) return kElsewhere;
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
  }
  POINTAPI point = x11 != nullptr ? *x11 : POINTAPI{QCursor::pos().x(), QCursor::pos().y()};
  // Left for a window of the compositor's own, it stays on ours for the X server.
  if (!over && gOwn != nullptr && gOwn->OnTheOneLeft(QPoint(point.x, point.y))) return kElsewhere;
  return point;
}

}  // namespace platform::desktop
