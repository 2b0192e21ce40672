// A headless Wayland desktop for one test suite: sway on a private Xvfb, which is sway's only
// output and its keyboard and pointer (XTest there is device input to sway), with XWayland, a
// session bus and a bar with a tray.
// sway refuses to run as root: run as root, the session and its programs belong to an
// unprivileged user (nobody), and what the test makes for them is handed to that user.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace testsupport {

class WaylandSession {
 public:
  // `soundServer`: tests/support/sound-server.sh, for a sound server of the session's own.
  explicit WaylandSession(const std::string& soundServer);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // sway answers and its XWayland is up.
  bool Ok() const { return !xwayland_.empty(); }
  // Why not, when not.
  const std::string& Problem() const { return problem_; }
  // The X display sway reads its devices from: XTest there moves sway's pointer and types.
  const std::string& DeviceDisplay() const { return devices_; }
  // The session's X display (XWayland), for X programs in it.
  const std::string& XWaylandDisplay() const { return xwayland_; }

  // What a program of the session is given beside its own runtime folder: the compositor's
  // socket by its path, sway's IPC socket, XWayland's display, the session type, its bus and
  // the sound server.
  Env SessionEnv() const;
  // The compositor's socket, for a client run by the test itself.
  std::string WaylandSocket() const { return (folder_ / "run" / "wayland-1").string(); }
  // `argv` run as the session's user with exactly `env` (PATH added).
  std::vector<std::string> AsUser(const std::vector<std::string>& argv, const Env& env) const;
  // `program` where the session's user may run it: itself, or a copy in the session's folder
  // when the user cannot reach it (a build tree in root's home).
  std::string ProgramForUser(const std::string& program) const;
  // Hands `path` and all below it to the session's user.
  void GiveToUser(const std::filesystem::path& path) const;

  // A window as sway shows it.
  struct View {
    std::string title, appId, shell;  // shell: "xwayland" or "xdg_shell"
    int x = 0, y = 0, width = 0, height = 0;
    bool focused = false;
  };
  // The windows sway shows now (popups, which sway keeps with their parent, are not listed).
  std::vector<View> Views() const;
  // What swaymsg printed.
  std::string Swaymsg(const std::vector<std::string>& args) const;
  // sway's IPC socket, as sway tells its own programs (SWAYSOCK).
  std::string SwaySocket() const;

 private:
  std::filesystem::path folder_;  // the runtime folder and sway's config
  std::string soundServer_;
  Process xvfb_;
  Process bus_;
  Process sway_;
  std::string devices_, xwayland_, busAddress_, problem_;
  bool root_ = false;
};

}  // namespace testsupport
