// The real widget for the suites that start it: the built program in a private home on a test
// display, and the web.cfg that points it at a test server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/WaylandSession.h"
#include "tests/support/XServer.h"

namespace testsupport {

// Where the widget searches when the test has not pointed it at a server of its own
// (WriteWebConfig): nowhere, or the built-in song service, which the widget starts on its
// fixed port when nothing answers there. Suites run side by side, so only a suite that holds
// that port (a CTest resource lock) may ask for the built-in one.
enum class SongService { Nowhere, BuiltIn };

// How a test starts the widget; only `home` has no default. Every member has an initializer, so
// that a designated initializer may leave any out without a warning.
struct WidgetOptions {
  // HOME, with the private runtime (made here), configuration and cache folders under it.
  std::filesystem::path home{};
  std::filesystem::path appdata{};  // the data root; empty: home / "appdata"
  SongService service = SongService::Nowhere;
  // The data folder exactly as the test left it, even without a web.cfg: for a start that
  // must change nothing there.
  bool dataAsLeft = false;
  Env env{};                        // laid over all of the above
  std::vector<std::string> args{};  // after the program's name
  std::string binary{};             // empty: this build's widget
  std::string stderrFile{};         // where its standard error goes; empty: the test's own
};

// The real widget started on `x`'s display with the X11 platform and no leak report for the
// toolkit's own allocations. Let go of, it is killed by its PID and reaped. Not asked to end
// first: a clean end right before the next case's start has crashed Xvfb in the gesture suite,
// and a case that checks a clean end asks for it itself.
class Widget {
 public:
  Widget(const XServer& x, const WidgetOptions& options);
  // In a Wayland session, as its user: through XWayland as the widget chooses by itself, or
  // natively on the toolkit's Wayland platform. `home` is handed to the session's user.
  Widget(const WaylandSession& session, const WidgetOptions& options, bool native);
  ~Widget() { Kill(); }
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // Waits until exactly one window titled "Vindaro" is mapped on the display (in a Wayland
  // session: shown by the compositor); its id (in a session: its shell), or empty. The
  // display must still be there.
  std::string WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  pid_t Pid() const { return process_.Pid(); }
  bool Running() { return process_.Running(); }
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_.Wait(timeout); }
  void Signal(int signal) { process_.Signal(signal); }
  void Kill() { process_.Kill(); }  // SIGKILL and reap

 private:
  const XServer* x_ = nullptr;
  const WaylandSession* session_ = nullptr;
  Process process_;
};

// Points the widget's searches and player at `origin`, whose answers name `domain`.
void WriteWebConfig(const std::filesystem::path& appdata, const std::string& origin,
                    const std::string& domain);

}  // namespace testsupport
