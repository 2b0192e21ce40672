// Effects of the system calls on the desktop.
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <cmath>

#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/desktop/session/Activity.h"
#include "platform/desktop/session/Instance.h"
#include "platform/desktop/session/WaylandPointer.h"

namespace platform::backend {

void RecordCall(const std::string&) {}

bool CursorPosition(POINTAPI& point) {
  // Kept current by the server's motion stream, in device pixels; the program works in the
  // toolkit's pixels, which differ on a scaled screen.
  POINTAPI watched;
  const bool followed = desktop::WatchedPointer(watched);
  if (followed) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    watched.x = static_cast<Long>(std::lround(watched.x / ratio));
    watched.y = static_cast<Long>(std::lround(watched.y / ratio));
  }
  if (desktop::InWaylandSession()) {
    point = desktop::PointerInSession(followed ? &watched : nullptr);
    return true;
  }
  if (followed) {
    point = watched;
    return true;
  }
  const QPoint p = QCursor::pos();
  point.x = p.x();
  point.y = p.y();
  return true;
}

void ReleaseMouse() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

bool OpenDocument(const std::string& file) {
  // One argument, no shell: whatever the address holds, it stays one address.
  const QString address = QString::fromUtf8(file);
  if (QProcess::startDetached("xdg-open", {address})) {
    platform::Trace("shell", "xdg-open started for " + file);
    return true;
  }
  // Without xdg-utils (a source install), the toolkit's own way to a browser ($BROWSER, one
  // it knows), for web pages only: nothing from outside picks another kind of handler.
  const QUrl url(address, QUrl::StrictMode);
  const bool web = url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
  const bool started = web && QDesktopServices::openUrl(url);
  platform::Trace("shell", (started ? "xdg-open missing; the desktop's services opened "
                                    : "no browser could be started for ") +
                               file);
  return started;
}

namespace {
// A named mutex is a lock file named after it in the user's runtime folder.
class LockClaim final : public NameClaim {
 public:
  desktop::FileLock lock;
};

bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

std::unique_ptr<NameClaim> ClaimName(const std::string& name) {
  auto claim = std::make_unique<LockClaim>();
  const auto folder = desktop::RuntimeFolder();
  if (SafeName(name) && !folder.empty()) claim->lock.Take(folder / name);
  return claim;
}

}  // namespace platform::backend
