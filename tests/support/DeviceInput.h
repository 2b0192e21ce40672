// A hand on the mouse and keyboard of a test display: input the server receives as coming
// from devices (XTest), and the screen's pixels as the server has them.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testsupport {

class DeviceInput {
 public:
  explicit DeviceInput(const std::string& display);
  ~DeviceInput();
  DeviceInput(const DeviceInput&) = delete;
  DeviceInput& operator=(const DeviceInput&) = delete;

  // Connected, and the server offers XTest.
  bool Ok() const { return ok_; }
  // The connection, for what a test asks of the server itself.
  Display* Raw() const { return display_; }

  // Each is flushed to the server at once.
  void Move(int x, int y);
  void Button(unsigned button, bool down);
  void Click(unsigned button);  // press and release where the pointer is
  void Key(KeySym symbol);      // press and release

  // Where `window` is in the server's own stack, bottom first: the place of the root's child
  // that holds it (a window manager's frame, or the window itself when it is unmanaged); -1
  // when the server has no such window.
  long StackPlace(Window window) const;

  // The pixels of a rectangle of the screen, row by row, as the server holds them.
  std::vector<unsigned long> Pixels(int x, int y, int width, int height) const;

 private:
  Display* display_ = nullptr;
  bool ok_ = false;
};

}  // namespace testsupport
