/*
 * Brings up Xvfb, a session bus, sway with XWayland as a client of that Xvfb, and a sound server,
 * in that order. The constructor stops at the first failure and leaves the reason in problem_;
 * Ok() goes by xwayland_, which is filled in once sway is up. Config, sockets and logs live in
 * folder_, which the destructor removes after stopping the servers. AsUser() wraps commands for
 * the session's user, and Swaymsg() and Views() question the running sway through its IPC socket.
 */
#include "tests/support/WaylandSession.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "platform/Files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testsupport {
namespace {

constexpr const char* kUser = "65534";  // nobody
constexpr const char* kPath = "PATH=/usr/local/bin:/usr/bin:/bin";

// A missing file reads as empty, just like one not yet written to, so the constructor's loop
// simply tries again.
std::string ReadTrimmed(const fs::path& file) {
  std::string text = platform::ReadWholeFile(file).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

WaylandSession::WaylandSession(const std::string& soundServer)
    : soundServer_(soundServer), root_(geteuid() == 0) {
  std::error_code ignored;
  char pattern[] = "/tmp/vindaro-wayland.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    problem_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  fs::create_directories(folder_ / "run", ignored);
  fs::permissions(folder_ / "run", fs::perms::owner_all, ignored);
  // The outer display lets the session's user in: sway is its client.
  std::string number;
  xvfb_ = StartAnnounced(
      [](int fd) {
        // -displayfd lets Xvfb pick a free display and write its number to the pipe; -noreset
        // keeps it from resetting when its last client leaves.
        return std::vector<std::string>{
            "Xvfb", "-displayfd", std::to_string(fd), "-noreset", "-nolisten",
            "tcp",  "-ac",        "-screen",          "0",        "1024x768x24"};
      },
      number, 10s);
  if (number.empty()) {
    problem_ = "Xvfb did not start";
    return;
  }
  devices_ = ":" + number;
  // sway tells its programs the XWayland display it made; the first one writes it down. Its
  // bar at the bottom holds a tray (StatusNotifierItem, over the session's bus).
  std::ofstream(folder_ / "config") << "output * resolution 1024x768\n"
                                       "xwayland force\n"
                                       "exec sh -c 'echo \"$DISPLAY\" > "
                                    << (folder_ / "xwayland").string()
                                    << "'\n"
                                       "bar {\n  position bottom\n  tray_output *\n}\n";
  // The user may not reach the runner's tree (a clone in root's home): a copy of its own.
  fs::copy_file(soundServer_, folder_ / "sound-server.sh", ignored);
  soundServer_ = (folder_ / "sound-server.sh").string();
  // Must come after the config and the script are written, as chown reaches only what exists, and
  // before the bus, which makes its socket in `run` as that user.
  GiveToUser(folder_);
  bus_ = StartAnnounced(
      [&](int fd) {
        return AsUser({"dbus-daemon", "--session", "--nofork",
                       "--address=unix:path=" + (folder_ / "run" / "bus").string(),
                       "--print-address=" + std::to_string(fd)},
                      {{"HOME", folder_.string()}});
      },
      busAddress_, 10s);
  if (busAddress_.empty()) {
    problem_ = "no session bus";
    return;
  }
  // sway's environment is part of the command AsUser() builds, so Start() is given none. The x11
  // backend makes sway's output a window on the Xvfb, and pixman renders without a GPU.
  sway_ = Process::Start(AsUser({"sway", "-c", (folder_ / "config").string()},
                                {{"HOME", folder_.string()},
                                 {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
                                 {"DISPLAY", devices_},
                                 {"WLR_BACKENDS", "x11"},
                                 {"WLR_RENDERER", "pixman"},
                                 {"WLR_X11_OUTPUTS", "1"},
                                 {"DBUS_SESSION_BUS_ADDRESS", busAddress_}}),
                         {}, -1, (folder_ / "sway.log").string());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && xwayland_.empty()) {
    // If sway exits early the wait ends at once; xwayland_ stays empty and sway's log becomes the
    // problem.
    if (!sway_.Running()) break;
    if (fs::exists(folder_ / "run" / "wayland-1", ignored))
      xwayland_ = ReadTrimmed(folder_ / "xwayland");
    if (xwayland_.empty()) std::this_thread::sleep_for(50ms);
  }
  if (xwayland_.empty()) {
    problem_ = "sway did not start: " + platform::ReadWholeFile(folder_ / "sway.log").value_or("");
    return;
  }
  // The session's own sound server: the user's programs cannot reach the runner's.
  const auto sound = Run(AsUser({"bash", soundServer_, "start", (folder_ / "sound").string()},
                                {{"HOME", folder_.string()}}));
  if (sound.exitCode != 0) {
    problem_ = "no sound server: " + sound.out;
    // sway is running, but emptying this makes Ok() report the whole session as failed.
    xwayland_.clear();
  }
}

WaylandSession::~WaylandSession() {
  if (!folder_.empty())
    Run(AsUser({"bash", soundServer_, "stop", (folder_ / "sound").string()},
               {{"HOME", folder_.string()}}));
  // Clients go before the servers they use. Kill() waits for each end and does nothing for a
  // process never started.
  sway_.Kill();
  bus_.Kill();
  xvfb_.Kill();
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

Env WaylandSession::SessionEnv() const {
  // An absolute path is used as it is, so a client may have an XDG_RUNTIME_DIR of its own.
  return {{"WAYLAND_DISPLAY", WaylandSocket()},
          {"SWAYSOCK", SwaySocket()},
          {"DISPLAY", xwayland_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
          {"PULSE_SERVER", "unix:" + (folder_ / "sound" / "native").string()}};
}

// As root, {"test", "-x", "/a"} becomes setpriv --reuid=65534 --regid=65534 --clear-groups env -i
// PATH=... test -x /a; otherwise it begins at env. setpriv and env each replace themselves with
// the next program, so the pid a Process holds becomes the program's own and Kill() reaches it.
std::vector<std::string> WaylandSession::AsUser(const std::vector<std::string>& argv,
                                                const Env& env) const {
  std::vector<std::string> out;
  if (root_)
    out = {"setpriv", std::string("--reuid=") + kUser, std::string("--regid=") + kUser,
           "--clear-groups"};
  out.insert(out.end(), {"env", "-i", kPath});
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::string WaylandSession::ProgramForUser(const std::string& program) const {
  // Tried as the user, because a parent folder the user may not enter fails this just as a missing
  // execute bit does.
  if (Run(AsUser({"test", "-x", program}, {})).exitCode == 0) return program;
  const fs::path copy = folder_ / "bin" / fs::path(program).filename();
  std::error_code ignored;
  fs::create_directories(copy.parent_path(), ignored);
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ignored);
  GiveToUser(copy.parent_path());
  return copy.string();
}

void WaylandSession::GiveToUser(const fs::path& path) const {
  if (!root_) return;
  Run({"chown", "-R", std::string(kUser) + ":" + kUser, path.string()});
}

std::string WaylandSession::SwaySocket() const {
  std::error_code ignored;
  std::string socket;
  for (const auto& entry : fs::directory_iterator(folder_ / "run", ignored))
    if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path().string();
  return socket;
}

std::string WaylandSession::Swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The exit code is dropped: when swaymsg cannot be started the text is empty, and Views() then
  // finds no windows.
  return Run(argv, {{"SWAYSOCK", SwaySocket()}}).out;
}

std::vector<WaylandSession::View> WaylandSession::Views() const {
  std::vector<View> views;
  const auto tree = nlohmann::json::parse(Swaymsg({"-t", "get_tree"}), nullptr, false);
  if (tree.is_discarded()) return views;
  const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
    // Windows are the nodes that carry a `shell`; outputs, workspaces and split containers are
    // only walked through.
    if (node.contains("shell") && node["shell"].is_string()) {
      View v;
      v.title = node.value("name", "");
      // app_id is null for X11 windows, and null does not convert to a string; appId then stays
      // empty.
      if (node.contains("app_id") && node["app_id"].is_string()) v.appId = node["app_id"];
      v.shell = node["shell"];
      const auto& rect = node["rect"];
      v.x = rect.value("x", 0);
      v.y = rect.value("y", 0);
      v.width = rect.value("width", 0);
      v.height = rect.value("height", 0);
      v.focused = node.value("focused", false);
      // A hidden window is left out though its children are still walked; a node without `visible`
      // counts as shown.
      if (node.value("visible", true)) views.push_back(v);
    }
    for (const char* key : {"nodes", "floating_nodes"})
      if (node.contains(key))
        for (const auto& child : node[key]) walk(child);
  };
  walk(tree);
  return views;
}

}  // namespace testsupport
