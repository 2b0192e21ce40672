// sway puts every window that shows, again too, in the middle of the screen, and takes no
// place from the window itself (natively a Wayland window has none to give; an X window's is
// overruled). Its own IPC can place a window: a widget shown again goes back where it was.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

class QWidget;

namespace platform::desktop {

// Where sway has `window` now; nothing outside sway or when it does not say.
std::optional<QPoint> SwayPlaceOf(const QWidget& window);
// `window` shows (again) now: sway is asked to put it at `place` as soon as it has it.
void SwayPlace(const QWidget& window, QPoint place);

}  // namespace platform::desktop
