/*
 * Sends fake mouse and key events over its own X connection and reads screen pixels back through
 * it. The constructor opens the connection and the destructor closes it; the calls between use it
 * unchecked, so Ok() must hold first. Xlib buffers requests, so each input call ends with a flush,
 * without which the event could stay in this process.
 */
#include "tests/support/DeviceInput.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace testsupport {

DeviceInput::DeviceInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  int event = 0, error = 0, major = 0, minor = 0;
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
  // Only the key itself is pressed, with no modifier: asking for a capital A presses the same key
  // as a small one.
  const KeyCode code = XKeysymToKeycode(display_, symbol);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

std::vector<unsigned long> DeviceInput::Pixels(int x, int y, int width, int height) const {
  std::vector<unsigned long> pixels;
  // The rectangle must lie within the screen, or the server answers with an error. Pixel (column,
  // row) lands at row * width + column, so with width 3, column 1 of row 2 is at index 7.
  XImage* image =
      XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
  XDestroyImage(image);
  return pixels;
}

}  // namespace testsupport
