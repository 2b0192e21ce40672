#include "platform/desktop/session/WaylandPointer.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Whether the X window manager lists the "above" state among those it honours (a
// compositor's X window manager may not: sway's does not).
bool WindowManagerOffersAbove() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  const auto atom = [c](const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  };
  const xcb_atom_t supported = atom("_NET_SUPPORTED"), above = atom("_NET_WM_STATE_ABOVE");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> list(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
                             nullptr),
      &std::free);
  if (!list || list->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
  const int count = xcb_get_property_value_length(list.get()) / 4;
  return std::find(atoms, atoms + count, above) != atoms + count;
}

}  // namespace

void FollowPointerInSession(const SessionKind& session) {
  gWayland = IsWaylandSession(session);
  if (!gWayland || gOwn != nullptr) return;
  gNative = QGuiApplication::platformName().startsWith("wayland");
  // Said once, so a user who finds the widget covered learns why from the log.
  if (gNative)
    platform::Trace("session",
                    "Wayland session: no way to stay on top (this build has no layer-shell), "
                    "the pointer seen only over the widget, no circle gesture");
  else
    platform::Trace("session", std::string("Wayland session, on X11: ") +
                                   (WindowManagerOffersAbove()
                                        ? "staying on top as the window manager offers"
                                        : "the window manager offers no staying on top") +
                                   ", the circle only over X11 windows");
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
