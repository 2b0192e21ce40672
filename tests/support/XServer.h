// A private Xvfb display for one test suite, optionally with a window manager.
#pragma once

#include <string>

#include "tests/support/Process.h"

namespace testsupport {

class XServer {
 public:
  // 1280 x 1024 at 96 dpi; started with -noreset so it outlives its clients.
  XServer();
  ~XServer();

  bool Ok() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  bool StartWindowManager();  // openbox

  // Ids of the mapped windows whose title is exactly `title`.
  std::vector<std::string> VisibleWindows(const std::string& title) const;
  // Ids of the mapped windows of the program class `name` (WM_CLASS), titled or not.
  std::vector<std::string> VisibleWindowsOfClass(const std::string& name) const;
  // Waits until exactly one such window is mapped; its id, or empty.
  std::string WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) const;
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry GeometryOf(const std::string& window) const;
  // The window manager's client windows from the bottom of the stack to its top, as decimal
  // ids (xdotool's); empty without a window manager.
  std::vector<std::string> StackingOrder() const;
  // The window that has the keyboard (xdotool's id).
  std::string FocusedWindow() const;
  // Ends the X server at once, as the end of a session does.
  void KillServer() { xvfb_.Kill(); }

 private:
  Process xvfb_;
  Process wm_;
  std::string display_;
};

}  // namespace testsupport
