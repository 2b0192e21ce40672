#include "platform/Win32.h"

#include <map>
#include <memory>
#include <string>

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/desktop/Activity.h"
#include "platform/desktop/Instance.h"

namespace platform {

Long SetWindowPos(HWND hWnd, HWND after, int, int, int, int, unsigned) {
  auto* form = reinterpret_cast<Form*>(hWnd);
  if (form == nullptr) return 0;
  if (after == HWND_TOPMOST) form->SetTopmost(true);
  if (after == HWND_NOTOPMOST) form->SetTopmost(false);
  return 1;
}

Long GetCursorPos(POINTAPI& point) {
  // Kept current by the server's motion stream, in device pixels; the program works in the
  // toolkit's pixels, which differ on a scaled screen.
  if (POINTAPI device; desktop::WatchedPointer(device)) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    point.x = static_cast<Long>(std::lround(device.x / ratio));
    point.y = static_cast<Long>(std::lround(device.y / ratio));
    return 1;
  }
  const QPoint p = QCursor::pos();
  point.x = p.x();
  point.y = p.y();
  return 1;
}

Long SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_NCLBUTTONDOWN) {
    auto* form = reinterpret_cast<Form*>(hWnd);
    if (form != nullptr && wParam == HTCAPTION && form->Peer() != nullptr)
      form->Peer()->BeginMove();
    return 0;
  }
  auto* control = reinterpret_cast<Control*>(hWnd);
  if (control == nullptr || msg != CB_SHOWDROPDOWN || control->Kind() != ControlKind::ComboBox)
    return 0;
  static_cast<ComboBox*>(control)->SetDroppedDown(wParam != 0);
  return 1;
}

Long ReleaseCapture() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  return 1;
}

HINSTANCE ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
  // One argument, no shell: whatever the address holds, it stays one address.
  if (file == nullptr || *file == '\0') return 2;
  return QProcess::startDetached("xdg-open", {QString::fromUtf8(file)}) ? 42 : 2;
}

namespace {
// A named mutex is a lock file named after it in the user's runtime folder.
struct NamedMutex {
  desktop::FileLock lock;
};
std::map<HANDLE, std::unique_ptr<NamedMutex>> gMutexes;
HANDLE gNextHandle = 0x100;

bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

HANDLE CreateMutexA(const void*, Boolean initialOwner, const char* name) {
  auto mutex = std::make_unique<NamedMutex>();
  const std::string text = name ? name : "";
  const auto folder = desktop::RuntimeFolder();
  if (initialOwner != 0 && SafeName(text) && !folder.empty()) mutex->lock.Take(folder / text);
  const HANDLE handle = gNextHandle++;
  gMutexes[handle] = std::move(mutex);
  return handle;
}

Long ReleaseMutex(HANDLE handle) {
  auto it = gMutexes.find(handle);
  if (it == gMutexes.end() || !it->second->lock.Held()) return 0;
  it->second->lock.Remove();  // nobody waits on it: once let go, it is gone
  return 1;
}

Long CloseHandle(HANDLE handle) {
  return gMutexes.erase(handle) == 1 ? 1 : 0;
}

}  // namespace platform
