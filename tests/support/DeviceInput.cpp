/*
 * Drives an X display as a mouse and keyboard would, and reads back the server's window order and
 * pixels. One connection, opened by the constructor and closed by the destructor, serves all the
 * methods, so Ok() must hold before input is sent or anything is asked. Input requests are flushed
 * in the call that makes them, since Xlib would otherwise keep them in its buffer.
 */
#include "tests/support/DeviceInput.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace testsupport {

DeviceInput::DeviceInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  int event = 0, error = 0, major = 0, minor = 0;
  // The null test comes first because the extension query needs an open connection; the four
  // numbers it fills in are not used.
  ok_ = display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

DeviceInput::~DeviceInput() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void DeviceInput::Move(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XFlush(display_);
}

void DeviceInput::Button(unsigned button, bool down) {
  XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
  XFlush(display_);
}

void DeviceInput::Click(unsigned button) {
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XFlush(display_);
}

void DeviceInput::Key(KeySym symbol) {
  // XTest takes key codes, not symbols, so the symbol is looked up in the display's keyboard
  // mapping.
  const KeyCode code = XKeysymToKeycode(display_, symbol);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

long DeviceInput::StackPlace(Window window) const {
  const Window root = DefaultRootWindow(display_);
  // Up to the root's child that holds it.
  for (;;) {
    Window top = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &top, &parent, &children, &count) == 0) return -1;
    if (children != nullptr) XFree(children);
    // The parent is 0 when the window asked about is the root itself; it is then not among the
    // root's children, and the result is -1.
    if (parent == root || parent == 0) break;
    window = parent;
  }
  Window top = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root, &top, &parent, &children, &count) == 0) return -1;
  long place = -1;
  // XQueryTree lists children bottom first, so the index is the place: 0 is the lowest window,
  // count - 1 the topmost.
  for (unsigned i = 0; i < count; ++i)
    if (children[i] == window) place = static_cast<long>(i);
  if (children != nullptr) XFree(children);
  return place;
}

std::vector<unsigned long> DeviceInput::Pixels(int x, int y, int width, int height) const {
  std::vector<unsigned long> pixels;
  XImage* image =
      XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
  XDestroyImage(image);
  return pixels;
}

}  // namespace testsupport
