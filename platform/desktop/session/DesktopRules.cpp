/*
 * Pure rules from text and numbers to an answer: environment values come in as arguments, and
 * nothing here reads the environment, touches the disk or keeps state between calls. Values that
 * may be unset are taken as null or empty alike. PortalHandle joins its parts without checking
 * them, while IsObjectPath judges a finished path.
 */
#include "platform/desktop/session/DesktopRules.h"

#include <algorithm>

namespace platform::desktop {

std::string EscapeSpaces(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  // Stays true from the first "?" on, so "a b?c d" becomes "a%20b?c+d".
  bool inQuery = false;
  for (char c : url) {
    if (c == '?') inQuery = true;
    if (c == ' ')
      out += inQuery ? "+" : "%20";
    else
      out += c;
  }
  return out;
}

std::filesystem::path RuntimeFolderFor(const char* xdgRuntimeDir, unsigned uid) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/')
    return std::filesystem::path(xdgRuntimeDir) / "vindaro";
  return "/tmp/vindaro-" + std::to_string(uid);
}

std::string ConfigFolderFor(const char* xdgConfigHome, const char* home, const char* accountHome) {
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') return xdgConfigHome;
  if (home == nullptr || home[0] == '\0') home = accountHome;
  if (home == nullptr || home[0] == '\0') home = "/";
  std::string folder = home;
  // back() needs a non-empty string, which the "/" fallback ensures; "/home/a" and "/home/a/" both
  // give "/home/a/.config".
  if (folder.back() != '/') folder += '/';
  return folder + ".config";
}

namespace {
bool Set(const char* value) {
  return value != nullptr && value[0] != '\0';
}
}  // namespace

bool IsWaylandSession(const SessionKind& session) {
  return Set(session.waylandDisplay) || (session.xdgSessionType != nullptr &&
                                         std::string_view(session.xdgSessionType) == "wayland");
}

bool UseXWayland(const SessionKind& session) {
  if (session.platformArgument || Set(session.qtQpaPlatform)) return false;
  // Without an X display, forcing X11 would only end the start-up: leave the choice to Qt.
  return IsWaylandSession(session) && Set(session.display);
}

std::string PortalHandle(std::string_view kind, std::string_view uniqueName,
                         std::string_view token) {
  if (uniqueName.starts_with(':')) uniqueName.remove_prefix(1);
  std::string sender(uniqueName);
  for (char& c : sender)
    if (c == '.') c = '_';
  std::string path = "/org/freedesktop/portal/desktop/";
  path.append(kind).append("/").append(sender).append("/").append(token);
  return path;
}

bool IsObjectPath(std::string_view path) {
  if (path == "/") return true;
  if (path.empty() || path.front() != '/' || path.back() == '/') return false;
  // Starts as the leading slash that the loop skips, so "//a" fails at its second character just
  // as "/a//b" fails at its doubled slash.
  char previous = '/';
  for (const char c : path.substr(1)) {
    const bool element =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!element && !(c == '/' && previous != '/')) return false;
    previous = c;
  }
  return true;
}

Box MenuAt(int x, int y, int width, int height, const Box& screen) {
  // Judges one axis: on a 1920 wide screen starting at 0, a 200 wide menu at 1800 would end at
  // 2000, so it moves to 1600. The outer max wins over the min, so a menu larger than the screen
  // begins at the screen's start and overruns the far edge.
  const auto along = [](int at, int size, int start, int length) {
    if (at + size > start + length) at -= size;                   // opens the other way
    return std::max(start, std::min(at, start + length - size));  // and stays on the screen
  };
  return {along(x, width, screen.x, screen.width), along(y, height, screen.y, screen.height), width,
          height};
}

}  // namespace platform::desktop
