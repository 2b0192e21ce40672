// A window: a frameless Qt widget painted with the form's picture, moved by the mouse on
// request, closed from outside through the form's handlers.
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <map>
#include <optional>

#include "platform/Menu.h"
#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/common/Handles.h"
#include "platform/desktop/peers/Player.h"
#include "platform/desktop/peers/Qt.h"
#include "platform/desktop/session/DesktopRules.h"
#include "platform/desktop/session/SwayPlace.h"
#include "platform/desktop/session/WaylandPointer.h"

namespace platform::desktop {
namespace {

// A skinned widget has no frame at all; a fixed dialog has a caption and nothing to close,
// shrink or grow it with.
Qt::WindowFlags FlagsOf(const Form& form) {
  if (form.BorderStyle() == Form::Border::FixedDialog)
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
           Qt::WindowTitleHint;
  return Qt::Window | Qt::FramelessWindowHint;
}

class FormWidget final : public QWidget {
 public:
  explicit FormWidget(Form& form) : QWidget(nullptr, FlagsOf(form)), form_(form) {
    setMouseTracking(true);
    if (form.BorderStyle() == Form::Border::None) setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // The window follows the mouse until the button is released. Only a press that really
  // moves starts it: a click must stay a click.
  void BeginMove() {
    // In a Wayland session only the compositor moves windows, and from the press on none of
    // the hand's steps is lost.
    if (InWaylandSession() && windowHandle() != nullptr && windowHandle()->startSystemMove())
      return;
    movePending_ = true;
    pressedAt_ = PressInHand::Where();
    dragOffset_ = pressedAt_ - pos();
  }

  bool closingFromForm_ = false;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (form_.Picture().Empty()) return QWidget::paintEvent(e);  // the style's background
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(0, 0, PixmapOf(form_.Picture(), devicePixelRatioF()));
  }
  bool event(QEvent* e) override {
    // On a screen of another pixel ratio the shape is set again in that screen's pixels (the
    // pictures follow by themselves: each painting asks for the ratio's own).
    if (e->type() == QEvent::ScreenChangeInternal && !mask().isEmpty() && windowHandle()) {
      windowHandle()->setMask(mask());
      update();
    }
    return QWidget::event(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (movePending_ && (e->buttons() & Qt::LeftButton) &&
        (QCursor::pos() - pressedAt_).manhattanLength() >= 2) {
      movePending_ = false;
      // On X11 we move the window ourselves, with or without a window manager: the press
      // holds the pointer for us, and a window manager's move would start from where the
      // pointer is when it gets the request and lose the steps made before. Elsewhere only
      // the compositor may move a window.
      if (QGuiApplication::platformName() == "xcb" || windowHandle() == nullptr ||
          !windowHandle()->startSystemMove())
        dragging_ = true;
    }
    if (dragging_)
      move(QCursor::pos() - dragOffset_);
    else if (!movePending_)
      ForwardMouse(form_, *this, e);
  }
  void mousePressEvent(QMouseEvent* e) override { ForwardMouse(form_, *this, e); }
  // The pointer on its way to the search field: the player library starts loading.
  void enterEvent(QEnterEvent* e) override {
    WarmPlayerOf(form_);
    QWidget::enterEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool moving = dragging_ || movePending_;
    dragging_ = movePending_ = false;  // the move ends with the button
    if (!moving) ForwardMouse(form_, *this, e);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    // Where it is when the program may look again: a handler waiting for a fetch keeps the
    // place it read.
    WhenFree(this, [this] {
      backend::Access::Placed(form_, pos().x() * Screen::TwipsPerPixelX(),
                              pos().y() * Screen::TwipsPerPixelY());
    });
  }
  void closeEvent(QCloseEvent* e) override {
    NoteActivity();
    // Our own peer teardown closes the widget too: only an outside request asks the form.
    if (closingFromForm_) return e->accept();
    // The form's handlers run once the fetch is over; the request is made again then.
    if (Holding()) {
      e->ignore();
      Keep(this, [this] { close(); });
      return;
    }
    if (backend::Access::RequestClose(form_))
      e->accept();
    else
      e->ignore();
  }

 private:
  Form& form_;
  bool movePending_ = false;
  bool dragging_ = false;
  QPoint pressedAt_;
  QPoint dragOffset_;
};

class WindowPeer final : public platform::FormPeer {
 public:
  explicit WindowPeer(Form& form) : form_(form), widget_(new FormWidget(form)) { Update(); }
  // Deleted once the event that unloads it is over (a button on it may be the sender).
  ~WindowPeer() override {
    DropHeld(widget_);
    widget_->closingFromForm_ = true;
    widget_->hide();
    widget_->deleteLater();
  }

  void Update() override {
    widget_->setWindowTitle(ToQString(form_.Caption()));
    if (!form_.Icon().Empty()) widget_->setWindowIcon(IconOf(form_.Icon()));
    const double tx = Screen::TwipsPerPixelX();
    const double ty = Screen::TwipsPerPixelY();
    const QSize size(ToPixels(form_.Width(), tx), ToPixels(form_.Height(), ty));
    if (widget_->size() != size || widget_->minimumSize() != size) widget_->setFixedSize(size);
    ApplyShape();
    const QPoint place(ToPixels(form_.Left(), tx), ToPixels(form_.Top(), ty));
    if (widget_->pos() != place) {
      widget_->move(place);
      // The program placed it (on the circle that summoned it): sway, which takes no place
      // from a window, is asked, now or once it shows.
      if (PlacedBySway() && everShown_) {
        if (widget_->isVisible())
          SwayPlace(*widget_, place);
        else
          askedPlace_ = place;
      }
    }
    if (widget_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != form_.Topmost())
      SetStaysOnTop(form_.Topmost());
    if (form_.Visible() && !widget_->isVisible() && !everShown_) {
      ApplyVisibility();
      everShown_ = true;
      if (!AwaitFirstPaint()) return;  // closed meanwhile: this peer is gone
    } else {
      ApplyVisibility();
    }
    widget_->update();
  }
  void Refresh() override { widget_->repaint(); }
  void BeginMove() override { widget_->BeginMove(); }
  Menu* PopupMenu(Menu& menu) override {
    QMenu popup;
    std::map<QAction*, Menu*> items;
    for (Menu* item : menu.Items()) {
      if (!item->Visible()) continue;
      if (item->IsSeparator()) {
        popup.addSeparator();
        continue;
      }
      QAction* action = popup.addAction(ToQString(item->Caption()));
      action->setEnabled(item->Enabled());
      items[action] = item;
    }
    CloseDropDowns();
    AwaitTheKeyboardLeavingAHiddenWindow();
    // On Wayland a menu with no shown window of ours to hang from is a window of its own: of a
    // fixed size, which a tiling compositor floats instead of filling the screen with it.
    if (QGuiApplication::platformName().startsWith("wayland")) {
      popup.setFixedSize(popup.sizeHint());
      popup.setWindowFlag(Qt::FramelessWindowHint);  // a menu, not a window with a title bar
      // sway would float it in the middle: it is asked to put the menu at the tray's click.
      if (const auto at = ClickFromTray::Where()) {
        const QRect screen = popup.screen()->geometry();
        const Box place = MenuAt(at->x(), at->y(), popup.width(), popup.height(),
                                 {screen.x(), screen.y(), screen.width(), screen.height()});
        SwayPlace(popup, QPoint(place.x, place.y));
      }
    }
    // Modal until chosen or dismissed, as the caller expects the choice when this returns.
    // At the press that asked for it, which a tray host names even where the pointer is unseen.
    QAction* chosen = popup.exec(PressInHand::Where());
    NoteActivity();
    const auto it = items.find(chosen);
    return it != items.end() ? it->second : nullptr;
  }

  QWidget* Widget() const { return widget_; }

  // A window of ours that had the keyboard was hidden a moment ago (the widget, by its close
  // button, then the tray's menu asked for): the toolkit takes the keyboard's leaving for the
  // program's going to the background a moment later, and closes every open menu then. That
  // moment is let pass first, half a second at most.
  static void AwaitTheKeyboardLeavingAHiddenWindow() {
    const QDeadlineTimer deadline(500);
    const auto pending = [] {
      const QWindow* focus = QGuiApplication::focusWindow();
      return focus != nullptr && !focus->isVisible() &&
             QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    while (pending() && !deadline.hasExpired()) {
      QEventLoop wait;
      QTimer::singleShot(20, &wait, &QEventLoop::quit);
      wait.exec();
    }
  }

 private:
  void ApplyVisibility() {
    const bool showing = form_.Visible() && !widget_->isVisible();
    if (showing) {
      if (common::StartForm() != &form_) CloseDropDowns();
      KeepAboveTheStartWindow();
      // Shown again (summoned, from the tray, by a second start): a search may come at once.
      if (everShown_) WarmPlayerOf(form_);
    }
    // The widget comes back where it was, or where the program put it meanwhile, also where
    // the compositor would centre it.
    if (PlacedBySway() && !form_.Visible() && widget_->isVisible())
      swayPlace_ = SwayPlaceOf(*widget_);
    if (widget_->isVisible() != form_.Visible()) widget_->setVisible(form_.Visible());
    if (PlacedBySway() && showing) {
      if (askedPlace_) swayPlace_ = askedPlace_;
      askedPlace_.reset();
      if (swayPlace_) SwayPlace(*widget_, *swayPlace_);
    }
  }
  // sway's own session: the widget's place is asked of sway (SwayPlace does nothing elsewhere).
  bool PlacedBySway() const { return InWaylandSession() && common::StartForm() == &form_; }

  // A window without a frame is only as large as its picture's opaque pixels: where the
  // picture is transparent (a skin's rounded corners) the desktop behind shows, with or
  // without a compositor. Past the picture the window stays whole.
  void ApplyShape() {
    QRegion shape;
    if (form_.BorderStyle() == Form::Border::None) shape = ShapeOf(form_.Picture());
    if (!shape.isEmpty())
      shape += QRegion(widget_->rect()) -
               QRegion(0, 0, form_.Picture().Width(), form_.Picture().Height());
    if (shape.isEmpty()) {
      if (!widget_->mask().isEmpty()) widget_->clearMask();
    } else if (widget_->mask() != shape) {
      widget_->setMask(shape);
    }
  }

  // Staying on top is told to the shown window at once, without unmapping it (Qt makes its
  // native window anew only the next time it is shown). The start looks the state up before
  // the first showing, so the window made first already has it.
  void SetStaysOnTop(bool onTop) {
    Qt::WindowFlags flags = widget_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (QWindow* native = widget_->windowHandle()) {
      widget_->overrideWindowFlags(flags);
      native->setFlags(flags);
      if (onTop && widget_->isVisible()) widget_->raise();
    } else {
      widget_->setWindowFlags(flags);
    }
  }

  // The first showing is painted before the start goes on, so the window the user sees is
  // never an empty frame while the rest of the start runs. Input waits in the queue, but the
  // window manager's close request does not: whether this peer outlived the wait.
  bool AwaitFirstPaint() {
    const QPointer<FormWidget> widget = widget_;
    const QPointer<QWindow> native = widget_->windowHandle();
    const auto gone = [&] { return !widget || widget->closingFromForm_; };
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(kFirstPaintWait);
    while (native && !native->isExposed() && deadline.isActive() && !gone())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                      QEventLoop::WaitForMoreEvents);
    if (gone()) return false;
    if (native && native->isExposed()) widget_->repaint();
    return true;
  }
  static constexpr std::chrono::milliseconds kFirstPaintWait{250};

  // A dialog belongs to the program's start window, so the window manager keeps it above
  // that window even while the widget stays on top of everything else.
  void KeepAboveTheStartWindow() {
    if (form_.BorderStyle() != Form::Border::FixedDialog) return;
    const Form* start = common::StartForm();
    if (start == nullptr || start == &form_) return;
    FormPeer* peer = backend::Access::Peer(*start);
    if (peer == nullptr) return;
    QWidget* owner = static_cast<WindowPeer*>(peer)->Widget();
    owner->winId();  // both need native windows to be tied together
    widget_->winId();
    widget_->windowHandle()->setTransientParent(owner->windowHandle());
  }

  Form& form_;
  FormWidget* widget_;
  bool everShown_ = false;
  std::optional<QPoint> swayPlace_;   // where sway had the widget when it hid
  std::optional<QPoint> askedPlace_;  // where the program put it while hidden
};

}  // namespace

QWidget* WindowOf(platform::FormPeer& peer) {
  return static_cast<WindowPeer&>(peer).Widget();
}

}  // namespace platform::desktop

namespace platform::backend {

std::unique_ptr<platform::FormPeer> CreateFormPeer(Form& form) {
  return std::make_unique<desktop::WindowPeer>(form);
}

}  // namespace platform::backend
