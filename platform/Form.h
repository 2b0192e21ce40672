// A top-level window. Its own place and size are in twips; its controls are in pixels.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Picture.h"
#include "platform/Types.h"
#include "platform/Win32.h"

namespace platform {

class Control;
class Menu;
namespace backend {
struct Access;
}

class FormPeer {
 public:
  virtual ~FormPeer() = default;
  virtual void Update() = 0;   // a property changed: mirror the window again
  virtual void Refresh() = 0;  // repaint now
  virtual void BeginMove() {}  // the user moves the window with the mouse until release
  // Shows the visible items of `menu` at the mouse pointer until the user chooses one or
  // dismisses it; the item chosen, or null.
  virtual Menu* PopupMenu(Menu& /*menu*/) { return nullptr; }
};

// A listener attached to a window's event; it stops listening when this goes, or when the
// window goes first.
class Listening {
 public:
  Listening() = default;
  ~Listening() { Stop(); }
  Listening(Listening&& other) noexcept = default;
  Listening& operator=(Listening&& other) noexcept {
    if (this != &other) {
      Stop();
      list_ = std::move(other.list_);
      id_ = other.id_;
    }
    return *this;
  }
  void Stop();

 private:
  friend class Form;
  struct List;
  Listening(std::weak_ptr<List> list, int id) : list_(std::move(list)), id_(id) {}
  std::weak_ptr<List> list_;
  int id_ = 0;
};

class Form {
 public:
  explicit Form(std::string name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }
  HWND hWnd() const { return hWnd_; }

  double Left() const { return left_; }  // twips
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetLeft(double v) { Set(left_, v); }
  void SetTop(double v) { Set(top_, v); }
  void SetWidth(double v) { Set(width_, v); }
  void SetHeight(double v) { Set(height_, v); }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string v) { Set(caption_, v); }
  const StdPicture& Picture() const { return picture_; }  // the background
  void SetPicture(StdPicture v) { Set(picture_, v); }
  const StdPicture& Icon() const { return icon_; }
  void SetIcon(StdPicture v) { Set(icon_, v); }
  bool Topmost() const { return topmost_; }  // kept by SetWindowPos
  void SetTopmost(bool v) { Set(topmost_, v); }
  // How the window is framed: none (a skinned widget draws its own), or a fixed-size dialog
  // with a caption and no control box, minimise or maximise button. Set before it loads.
  enum class Border { None, FixedDialog };
  Border BorderStyle() const { return border_; }
  void SetBorderStyle(Border v) { Set(border_, v); }
  // Centred on the screen each time it is shown.
  bool CentreOnShow() const { return centreOnShow_; }
  void SetCentreOnShow(bool v) { Set(centreOnShow_, v); }

  bool Loaded() const { return loaded_; }
  bool Visible() const { return visible_; }
  // Creates the native window (hidden) and raises Form_Load, once. A window made when shown
  // (below) raises Form_Load alone: its native window waits for the first Show.
  void Load();
  void Show();  // loads first if needed
  void Hide();
  void Refresh();
  void Unload();  // raises Form_Unload; unless cancelled, closes the window
  // Pops up `menu`'s items at the mouse pointer and returns once one was chosen (its Click has
  // run) or the menu was dismissed. Only a loaded window has menus to show.
  void PopupMenu(Menu& menu);

  // The window's Unload as others see it: each listener runs after the window's own handler,
  // in the order they came, whenever the window is about to unload; any may cancel.
  [[nodiscard]] Listening ListenToUnload(std::function<void(Integer& cancel)> handler);

  const std::vector<Control*>& Controls() const { return controls_; }

  // Events of the window's background.
  std::function<void()> Click;
  std::function<void(Integer button, Integer shift, float x, float y)> MouseMove;
  std::function<void(Integer button, Integer shift, float x, float y)> MouseDown;

 protected:
  // For a window that may never be shown (the settings): its native window and controls are
  // made at the first Show, not at Load, sparing the start their time and memory. Set before
  // it loads; its controls keep their state meanwhile.
  void MakeWindowWhenShown() { windowWhenShown_ = true; }
  virtual void Form_Load() {}
  virtual void Form_Unload(Integer& /*cancel*/) {}
  virtual void Form_Terminate() {}
  // For the derived window's destructor: raises Form_Terminate unless the program has ended.
  void RaiseTerminate();

 private:
  template <typename T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    if (peer_) peer_->Update();
  }
  friend class Control;
  friend struct backend::Access;
  bool RequestClose();
  Integer RaiseUnload();  // the window's own handler, then its listeners: the cancel value
  void Close();           // destroys the native window and the controls' peers
  void MakeWindow();      // the native window and the controls' peers, unless made
  void Register(Control& control) { controls_.push_back(&control); }
  void Unregister(Control& control);

  std::string name_;
  HWND hWnd_ = 0;
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::string caption_;
  StdPicture picture_;
  StdPicture icon_;
  bool topmost_ = false;
  Border border_ = Border::None;
  bool centreOnShow_ = false;
  bool loaded_ = false;
  bool visible_ = false;
  bool windowWhenShown_ = false;
  std::vector<Control*> controls_;
  std::shared_ptr<Listening::List> unloadListeners_;
  std::unique_ptr<FormPeer> peer_;
};

}  // namespace platform
