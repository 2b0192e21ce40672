// What every desktop peer shares: conversions to Qt, decoded pictures, mouse forwarding.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/desktop/session/Activity.h"

class QApplication;

namespace platform::desktop {

// A fixed colour as it is; one of the desktop's own from the application's palette.
QColor ToQColor(OleColor c);
QPalette::ColorRole RoleOf(OleColor systemColour);
QString ToQString(const std::string& text);
int ToPixels(double twips, double twipsPerPixel);
Qt::CursorShape CursorOf(MousePointer p);
QFont ToQFont(const Font& f);
// The control's font, made narrower and then up to a point smaller until `text` fits `room`
// pixels: the layout is in fixed pixels, and a desktop's font may run wider than it allows.
QFont FittingFont(const Font& f, const QString& text, int room);

// The picture for a screen of `ratio` device pixels per pixel, made once per ratio (pictures
// live for the whole run): at 1 its PNG as it is; above, its SVG source rendered at that ratio,
// so it stays sharp (the PNG, scaled when drawn, where it has no source).
const QPixmap& PixmapOf(const StdPicture& picture, qreal ratio = 1.0);
// Where a picture with transparent pixels is opaque, in its pixels; empty when it is opaque
// all over.
QRegion ShapeOf(const StdPicture& picture);
// The picture with every size it carries, for a window's or the tray's icon.
QIcon IconOf(const StdPicture& picture);

// A control's place, size, state, cursor, tooltip and accessible name on its widget; a
// picture or label that takes clicks is a button to assistive technology.
void ApplyCommon(QWidget& w, const Control& c);
// Assistive technology sees the widget as a button; pressing it is a click in its middle.
void ExposeAsButton(QWidget& w);
// A plain widget is a slider from 0 to 100 at `value` to assistive technology (told of each
// change); setting it there is a press at that point of the widget. -1: no slider.
void ExposeValue(QWidget& w, int value);
// Once, after the application is made: the buttons above, and Qt's own texts translated.
void SetUpAccessibilityAndLanguage(QApplication& app);

struct MouseState {
  Integer button = 0;
  Integer shift = 0;
};
MouseState MouseStateOf(const QMouseEvent* e);

// Where a tray host said its click was, while the click is being handled, in the screen's
// own coordinates (the compositor's, in a Wayland session).
class ClickFromTray {
 public:
  explicit ClickFromTray(QPoint at);
  ~ClickFromTray();
  ClickFromTray(const ClickFromTray&) = delete;
  ClickFromTray& operator=(const ClickFromTray&) = delete;
  static std::optional<QPoint> Where();
};

// Where the pointer was pressed, while the press is being handled: a busy program handles a
// press late, and by then the pointer may be far from where the button went down.
class PressInHand {
 public:
  explicit PressInHand(QPoint global);
  ~PressInHand();
  PressInHand(const PressInHand&) = delete;
  PressInHand& operator=(const PressInHand&) = delete;
  // The press being handled, else where the pointer is now.
  static QPoint Where();
};

// Mouse events of a window or control, in pixels of that widget: moves, presses, and a click
// when the left button is released over the widget it was pressed on. Any kept during a fetch
// belong to the widget (whose peer drops them).
template <typename Owner>
bool ForwardMouse(Owner& owner, const QWidget& ownerWidget, QMouseEvent* e) {
  const auto x = static_cast<float>(e->position().x());
  const auto y = static_cast<float>(e->position().y());
  const MouseState m = MouseStateOf(e);
  switch (e->type()) {
    case QEvent::MouseMove:
      Deliver(&ownerWidget, owner.MouseMove, m.button, m.shift, x, y);
      return true;
    case QEvent::MouseButtonPress: {
      // Kept for after a fetch, the press still tells where the button went down.
      NoteActivity();
      WhenFree(&ownerWidget, [&owner, m, x, y, at = e->globalPosition().toPoint()] {
        const PressInHand press(at);
        Raise(owner.MouseDown, m.button, m.shift, x, y);
      });
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (e->button() == Qt::LeftButton && ownerWidget.rect().contains(e->position().toPoint()))
        Deliver(&ownerWidget, owner.Click);
      return true;
    default:
      return false;
  }
}

// A peer that owns one widget.
template <typename WidgetT>
class WidgetPeer : public ControlPeer {
 public:
  explicit WidgetPeer(WidgetT* widget) : widget_(widget) {}
  // The widget may be the one whose event unloads its window (a Save button): it goes when
  // the event is over, deaf to its signals from now on.
  ~WidgetPeer() override {
    DropHeld(widget_);
    widget_->hide();
    widget_->disconnect();
    widget_->deleteLater();
  }
  void SetFocus() override { widget_->setFocus(Qt::OtherFocusReason); }

 protected:
  WidgetT* widget_;
};

// Closes every history drop-down that is open, as another window of ours comes up: a Wayland
// compositor dismisses a popup when the focus moves, and sway 1.7 then ends the program for
// answering the popup's last configure.
void CloseDropDowns();

// The window a form peer shows, for its controls' widgets.
QWidget* WindowOf(FormPeer& peer);

// One peer maker per kind of control.
std::unique_ptr<ControlPeer> CreatePictureBoxPeer(PictureBox& box, QWidget* window);
std::unique_ptr<ControlPeer> CreateTextBoxPeer(TextBox& box, QWidget* window);
std::unique_ptr<ControlPeer> CreateComboBoxPeer(ComboBox& combo, QWidget* window);
std::unique_ptr<ControlPeer> CreateLabelPeer(Label& label, QWidget* window);
std::unique_ptr<ControlPeer> CreateTimerPeer(TimerControl& timer);
std::unique_ptr<ControlPeer> CreateCheckBoxPeer(CheckBox& box, QWidget* parent);
std::unique_ptr<ControlPeer> CreateCommandButtonPeer(CommandButton& button, QWidget* parent);
std::unique_ptr<ControlPeer> CreateFramePeer(Frame& frame, QWidget* parent);

// Where a control's widget goes: its frame's widget, or the window's. A frame is loaded
// before the controls it holds (it is declared first).
QWidget* ParentWidgetOf(const Control& control, FormPeer& window);

}  // namespace platform::desktop
