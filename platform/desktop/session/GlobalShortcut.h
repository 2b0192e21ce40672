// A key of the desktop's that shows the widget, where the circle cannot be drawn everywhere: in a
// Wayland session the widget never sees the pointer over other programs' windows. Asked of the
// desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts: KDE Plasma, recent
// GNOME); elsewhere a key the user binds to a second start does the same.
#pragma once

#include <functional>

namespace platform::desktop {

// The shortcut's id with the portal, and what the user is shown for it.
inline constexpr const char* kShowShortcutId = "show";
inline constexpr const char* kShowShortcutDescription = "Show Vindaro";
// What the portal is asked to suggest (the shortcuts format: modifiers, then the key's XKB name),
// rarely taken by a desktop of its own; the user chooses in the end.
inline constexpr const char* kShowShortcutTrigger = "LOGO+ALT+v";

// Once the toolkit is up, in a Wayland session only: asks the portal for the shortcut, and from
// then on runs `show` on the UI thread each time it is pressed. Returns at once: every answer
// comes through the event loop. Without a portal, or one without global shortcuts, or one that
// refuses or answers out of form, one line in the "session" diagnostics and nothing else.
// Later calls do nothing.
void OfferShowShortcut(std::function<void()> show);

}  // namespace platform::desktop
