// The desktop back-end's small text rules, free of Qt and of the system so tests hit them
// with tables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::desktop {

// Raw spaces, which the HTTP client refuses, as word separators: "+" in the query, "%20"
// before it. Nothing else changes.
std::string EscapeSpaces(std::string_view url);

// Where this user's locks live: $XDG_RUNTIME_DIR/vindaro when that is an absolute path,
// else /tmp/vindaro-UID.
std::filesystem::path RuntimeFolderFor(const char* xdgRuntimeDir, unsigned uid);

// The desktop's per-user configuration folder: $XDG_CONFIG_HOME when absolute, else the home
// folder's ".config" (HOME, else the account's home from the password database, else "/").
std::string ConfigFolderFor(const char* xdgConfigHome, const char* home, const char* accountHome);

// What the session looks like to a starting widget: the environment's values (null when unset)
// and whether a -platform argument was given.
struct SessionKind {
  const char* xdgSessionType = nullptr;
  const char* waylandDisplay = nullptr;
  const char* display = nullptr;
  const char* qtQpaPlatform = nullptr;
  bool platformArgument = false;
};

// A Wayland session: XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY set.
bool IsWaylandSession(const SessionKind& session);

// True when the widget should run on X11 through XWayland: it needs the global pointer, its own
// placement and staying on top, which Wayland gives no client. Only in a Wayland session
// (XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY set) that has an X display to reach, and only
// when the user chose no platform (QT_QPA_PLATFORM empty or unset, no -platform argument).
bool UseXWayland(const SessionKind& session);

// The object path the desktop portal gives a request or session (`kind`: "request" or
// "session") that the connection `uniqueName` (":1.42") named `token`: the name without its
// colon, its dots as underscores (".../request/1_42/TOKEN"). A caller listens there before it
// asks, so an answer that comes before the call's reply is not lost.
std::string PortalHandle(std::string_view kind, std::string_view uniqueName,
                         std::string_view token);

// A D-Bus object path: "/", or "/"-led elements of ASCII letters, digits and "_", none empty.
bool IsObjectPath(std::string_view path);

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
// Where a menu of `width` x `height` opened by a click at (x, y) goes on `screen`, as a menu
// opens at the pointer: below and right of the point where it fits, above or left of it where
// it does not, and never past the screen's edges. The box's corner is its place.
Box MenuAt(int x, int y, int width, int height, const Box& screen);

}  // namespace platform::desktop
