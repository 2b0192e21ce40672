// Controls of a window: plain objects that hold their properties and raise events.
// Setting a property tells the control's back-end peer; a user action in the back-end
// raises the control's event (a std::function the window wires in its constructor).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Picture.h"
#include "platform/Types.h"
#include "platform/Win32.h"
#include "rules/Autoplay.h"

namespace platform {

class Form;
class FormPeer;
class Frame;
namespace backend {
struct Access;
}

enum class ControlKind {
  PictureBox,
  TextBox,
  ComboBox,
  Label,
  Timer,
  Player,
  CheckBox,
  CommandButton,
  Frame
};

// Mouse pointer shapes (the toolkit's numbering).
enum class MousePointer { Default = 0, Arrow = 1, Icon = 4 };

struct Font {
  std::string Name = "Sans";
  double Size = 8.0;  // points
  int Charset = 0;
};

// The back-end's half of a control.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void Update() = 0;  // a property changed: mirror the control again
  virtual void SetFocus() {}
};

class Control {
 public:
  Control(Form& parent, std::string name, ControlKind kind);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  ControlKind Kind() const { return kind_; }
  Form& Parent() const { return parent_; }
  // The frame the control sits in, or null for the window itself; Left and Top are then in
  // pixels of the frame. Set once, before the window loads.
  Frame* Container() const { return container_; }
  void SetContainer(Frame& frame) { container_ = &frame; }
  HWND hWnd() const { return hWnd_; }

  // Place and size in pixels of the parent window.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { Set(left_, v); }
  void SetTop(int v) { Set(top_, v); }
  void SetWidth(int v) { Set(width_, v); }
  void SetHeight(int v) { Set(height_, v); }
  void Move(int left, int top);

  bool Visible() const { return visible_; }
  void SetVisible(bool v) { Set(visible_, v); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { Set(enabled_, v); }
  MousePointer Pointer() const { return pointer_; }
  void SetPointer(MousePointer v) { Set(pointer_, v); }
  OleColor BackColor() const { return backColor_; }
  void SetBackColor(OleColor v) { Set(backColor_, v); }
  OleColor ForeColor() const { return foreColor_; }
  void SetForeColor(OleColor v) { Set(foreColor_, v); }
  // Both colours fixed by the window: only then are they shown as set, for a text colour
  // fixed alone could vanish on the desktop's own background (and the other way round).
  bool ColoursFixed() const { return !IsSystemColour(foreColor_) && !IsSystemColour(backColor_); }
  const platform::Font& Font() const { return font_; }
  void SetFont(platform::Font v);
  // The hint shown while the pointer rests on the control; empty for none.
  const std::string& ToolTipText() const { return toolTipText_; }
  void SetToolTipText(std::string v) { Set(toolTipText_, v); }
  // What a screen reader calls the control; a picture has no words of its own.
  const std::string& AccessibleName() const { return accessibleName_; }
  void SetAccessibleName(std::string v) { Set(accessibleName_, v); }
  // A bar the window draws itself, as a slider from 0 to 100 standing at this value for a
  // screen reader; -1 where the control is none.
  int AccessibleValue() const { return accessibleValue_; }
  void SetAccessibleValue(int v) { Set(accessibleValue_, v); }

  void SetFocus();

  // Events.
  std::function<void()> Click;
  std::function<void()> GotFocus;
  std::function<void(Integer& keyAscii)> KeyPress;
  std::function<void(Integer button, Integer shift, float x, float y)> MouseMove;
  std::function<void(Integer button, Integer shift, float x, float y)> MouseDown;

 protected:
  template <typename T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  void Changed() {
    if (peer_) peer_->Update();
  }
  ControlPeer* Peer() const { return peer_.get(); }

 private:
  friend class Form;
  friend struct backend::Access;
  // The back-end's peer for this control, asked for when its window loads.
  virtual std::unique_ptr<ControlPeer> CreatePeer(FormPeer& window);
  void Attach(FormPeer& window) { peer_ = CreatePeer(window); }
  void Detach() { peer_.reset(); }

  Form& parent_;
  HWND hWnd_ = 0;
  Frame* container_ = nullptr;
  std::string name_;
  ControlKind kind_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  MousePointer pointer_ = MousePointer::Default;
  // The desktop's own until the window fixes them (the constructor picks by kind).
  OleColor backColor_ = vbButtonFace;
  OleColor foreColor_ = vbButtonText;
  platform::Font font_;
  std::string toolTipText_;
  std::string accessibleName_;
  int accessibleValue_ = -1;
  std::unique_ptr<ControlPeer> peer_;
};

// Calls an event if the window wired it.
template <typename Event, typename... Args>
void Raise(const Event& event, Args&&... args) {
  if (event) event(std::forward<Args>(args)...);
}

// Fill styles of drawn boxes.
constexpr int vbFSSolid = 0;
constexpr int vbFSTransparent = 1;

// What `Line` draws: the box form only (plain lines are not drawn by this program).
enum class LineForm { Box };

// A box as drawn, in whole pixels of the picture box, edges included: the outline on the edge
// pixels in the line colour, the inside in the fill colour when filled.
struct DrawnBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  OleColor line = 0;
  bool filled = false;
  OleColor fill = 0;
  friend bool operator==(const DrawnBox&, const DrawnBox&) = default;
};

class PictureBox : public Control {
 public:
  PictureBox(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::PictureBox) {}

  const StdPicture& Picture() const { return picture_; }
  void SetPicture(StdPicture picture);  // with AutoSize, the box takes the picture's size
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);

  // Drawing is kept, as with AutoRedraw: it stays over the picture (or the back colour) until
  // Cls, and what lies outside the box or under later drawing is forgotten.
  int FillStyle() const { return fillStyle_; }
  void SetFillStyle(int v) { fillStyle_ = v == vbFSSolid ? vbFSSolid : vbFSTransparent; }
  OleColor FillColor() const { return fillColor_; }
  void SetFillColor(OleColor v) { fillColor_ = v; }
  // A box from (x1, y1) to (x2, y2), pixels rounded half to even, outlined in `color` and filled
  // as FillStyle and FillColor say now.
  void Line(float x1, float y1, float x2, float y2, OleColor color, LineForm form);
  void Cls();
  // What is kept, oldest first; each box shows at least one pixel inside the box.
  const std::vector<DrawnBox>& Drawing() const { return drawing_; }
  // The colour the kept drawing gives pixel (x, y), or nothing where it leaves the box's own look.
  std::optional<OleColor> DrawnPixel(int x, int y) const;

 private:
  void ForgetHidden();

  StdPicture picture_;
  bool autoSize_ = false;
  int fillStyle_ = vbFSTransparent;
  OleColor fillColor_ = 0x000000;
  std::vector<DrawnBox> drawing_;
};

class TextBox : public Control {
 public:
  TextBox(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::TextBox) {}

  const std::string& Text() const { return text_; }
  void SetText(std::string v) { Set(text_, v); }

  // The most characters the user may type in; 0 for no limit. Text set by the program is
  // kept whole.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int v) { Set(maxLength_, v < 0 ? 0 : v); }
  // Design-time properties: set before the window loads.
  enum class Bars { None, Horizontal, Vertical, Both };
  bool MultiLine() const { return multiLine_; }
  void SetMultiLine(bool v) { Set(multiLine_, v); }
  Bars ScrollBars() const { return scrollBars_; }
  void SetScrollBars(Bars v) { Set(scrollBars_, v); }
  // A sunken frame around the field; a field on a skin draws none.
  bool Border() const { return border_; }
  void SetBorder(bool v) { Set(border_, v); }
  // A hint the empty field shows, greyed, until the user types.
  const std::string& PlaceholderText() const { return placeholderText_; }
  void SetPlaceholderText(std::string v) { Set(placeholderText_, v); }

 private:
  friend struct backend::Access;
  std::string text_;
  int maxLength_ = 0;
  bool multiLine_ = false;
  Bars scrollBars_ = Bars::None;
  bool border_ = true;
  std::string placeholderText_;
};

class ComboBox : public Control {
 public:
  ComboBox(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::ComboBox) {}

  const std::string& Text() const { return text_; }
  void SetText(std::string v) { Set(text_, v); }
  const std::vector<std::string>& List() const { return list_; }
  int ListCount() const { return static_cast<int>(list_.size()); }
  void AddItem(std::string item);
  void Clear();
  // Changes at each Clear: a peer that saw the same generation before only has to add the
  // items past those it already shows.
  std::uint64_t ListGeneration() const { return listGeneration_; }
  bool DroppedDown() const { return droppedDown_; }
  void SetDroppedDown(bool v) { Set(droppedDown_, v); }

  std::function<void()> Scroll;

 private:
  std::string text_;
  bool droppedDown_ = false;
  std::vector<std::string> list_;
  std::uint64_t listGeneration_ = 0;
};

class Label : public Control {
 public:
  Label(Form& parent, std::string name) : Control(parent, std::move(name), ControlKind::Label) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string v) { Set(caption_, v); }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { Set(transparent_, v); }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { Set(autoSize_, v); }

 private:
  std::string caption_;
  bool transparent_ = false;
  bool autoSize_ = false;
};

// A check box: Value 0 unchecked, 1 checked, 2 grayed. The user's toggle raises Click;
// setting Value from the program does not.
class CheckBox : public Control {
 public:
  CheckBox(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::CheckBox) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string v) { Set(caption_, v); }
  Integer Value() const { return value_; }
  // Values other than 0, 1 and 2 change nothing.
  void SetValue(Integer v) {
    if (v >= 0 && v <= 2) Set(value_, v);
  }

 private:
  std::string caption_;
  Integer value_ = 0;
};

// A push button; pressing it raises Click.
class CommandButton : public Control {
 public:
  CommandButton(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::CommandButton) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string v) { Set(caption_, v); }
  // The window's cancel button: Esc presses it.
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { Set(cancel_, v); }

 private:
  std::string caption_;
  bool cancel_ = false;
};

// A captioned frame that holds other controls (Control::SetContainer).
class Frame : public Control {
 public:
  Frame(Form& parent, std::string name) : Control(parent, std::move(name), ControlKind::Frame) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string v) { Set(caption_, v); }

 private:
  std::string caption_;
};

// A timer. With no handler wired it costs nothing, even while enabled.
class TimerControl : public Control {
 public:
  TimerControl(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::Timer) {
    SetVisible(false);
  }

  int Interval() const { return interval_; }  // milliseconds
  void SetInterval(int v) { Set(interval_, v); }

  // For a timer whose tick only reacts to a moved cursor: the back-end may leave out ticks
  // while the cursor rests and nothing else has happened since the last tick.
  bool IdleWhileCursorRests() const { return idleWhileCursorRests_; }
  void SetIdleWhileCursorRests(bool v) { Set(idleWhileCursorRests_, v); }

  std::function<void()> Timer;

 private:
  int interval_ = 0;
  bool idleWhileCursorRests_ = false;
};

class PlayerPeer : public ControlPeer {
 public:
  virtual void LoadMovie(Long layer, const std::string& url) = 0;
  // Where the sound is, in seconds (negative: nothing plays), and whether it can be moved.
  virtual double Position() { return -1; }
  virtual bool Seekable() { return false; }
  virtual void Seek(double) {}
};

// The hidden media player of the main window. A URL asking for autoplay ("autoplay=1")
// plays the sound of what it serves; any other URL stops the sound.
class PlayerControl : public Control {
 public:
  PlayerControl(Form& parent, std::string name)
      : Control(parent, std::move(name), ControlKind::Player) {
    SetVisible(false);
  }

  // Returns at once; the player loads and plays on its own.
  void LoadMovie(Long layer, const std::string& url);
  // Counts LoadMovie calls, stops included: the number of the movie asked for last.
  std::uint64_t MovieNumber() const { return movies_; }
  // Where the sound is in seconds, as the player tells it now; negative while nothing plays.
  double Position() const;
  // Whether what plays can be moved to another place (a song, not a stopped player).
  bool Seekable() const;
  // Moves the sound to `seconds` from the start; returns at once. Nothing while nothing plays.
  void Seek(double seconds);

  // The movie of the latest LoadMovie stopped by itself: it played to its end, or it could
  // not be loaded or played. Never raised for a movie that a later LoadMovie replaced or
  // stopped, however late the player tells of it.
  std::function<void()> SongEnded;
  // Whether the movie SongEnded told of last could not be loaded or played.
  bool EndedInFailure() const { return failed_; }

 private:
  friend struct backend::Access;
  std::unique_ptr<ControlPeer> CreatePeer(FormPeer& window) override;
  std::uint64_t movies_ = 0;
  bool failed_ = false;
  PlayerPeer* player_ = nullptr;  // the peer CreatePeer made, typed: valid while Peer() is set
};

// Whether a player URL asks to start playing at once (a pure rule, rules/Autoplay.h).
using rules::AsksForAutoplay;

}  // namespace platform
