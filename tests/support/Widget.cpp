#include "tests/support/Widget.h"

#include <fstream>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Nothing listens on the discard port: every search and notice check is refused at once.
constexpr const char* kNowhere = "http://127.0.0.1:9";

Env Environment(const std::string& display, const WidgetOptions& options, const fs::path& appdata) {
  const fs::path& home = options.home;
  const fs::path config = appdata / "Vindaro" / "web.cfg";
  std::error_code ec;
  if (options.service == SongService::Nowhere && !options.dataAsLeft && !fs::exists(config, ec)) {
    // A data folder the test made unusable stays so; its widget then uses the built-in origins.
    fs::create_directories(config.parent_path(), ec);
    if (!ec)
      std::ofstream(config, std::ios::binary)
          << "SearchApiOrigin=" << kNowhere << "\r\nVideoSiteOrigin=" << kNowhere
          << "\r\nVideoSiteDomain=127.0.0.1:9\r\nSiteOrigin=" << kNowhere << "\r\n";
  }
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  Env env{{"DISPLAY", display},
          {"appdata", appdata.string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"HOME", home.string()},
          // Start at logon writes under the configuration folder: never the runner's own.
          {"XDG_CONFIG_HOME", (home / ".config").string()},
          // The song service the widget starts keeps its index under the cache folder.
          {"XDG_CACHE_HOME", (home / ".cache").string()},
          // ... and never asks the video site, whatever yt-dlp the machine has.
          {"VINDARO_SONGS_OFFLINE", "1"},
          {"QT_QPA_PLATFORM", "xcb"},
          {"ASAN_OPTIONS", "detect_leaks=0"}};  // leaks inside the toolkit are not ours to judge
  for (const auto& [key, value] : options.env) env[key] = value;
  return env;
}

}  // namespace

Widget::Widget(const XServer& x, const WidgetOptions& options) : x_(&x) {
  const fs::path appdata = options.appdata.empty() ? options.home / "appdata" : options.appdata;
  const Env env = Environment(x.Display(), options, appdata);
  std::vector<std::string> argv{options.binary.empty() ? VINDARO_BINARY : options.binary};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  process_ = Process::Start(argv, env, -1, options.stderrFile);
}

Widget::Widget(const WaylandSession& session, const WidgetOptions& options, bool native)
    : session_(&session) {
  const fs::path appdata = options.appdata.empty() ? options.home / "appdata" : options.appdata;
  Env env = Environment(session.XWaylandDisplay(), options, appdata);
  for (const auto& [key, value] : session.SessionEnv()) env.emplace(key, value);
  if (native)
    env["QT_QPA_PLATFORM"] = "wayland";
  else if (!options.env.contains("QT_QPA_PLATFORM"))
    env.erase("QT_QPA_PLATFORM");  // the widget's own choice
  session.GiveToUser(options.home);
  if (!options.appdata.empty()) session.GiveToUser(options.appdata);
  std::vector<std::string> argv{
      session.ProgramForUser(options.binary.empty() ? VINDARO_BINARY : options.binary)};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  process_ = Process::Start(session.AsUser(argv, env), {}, -1, options.stderrFile);
}

std::string Widget::WaitForWindow(std::chrono::milliseconds timeout) const {
  if (x_ != nullptr) return x_->WaitForWindow("Vindaro", timeout);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> shells;
    for (const auto& view : session_->Views())
      if (view.title == "Vindaro") shells.push_back(view.shell);
    if (shells.size() == 1) return shells.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

void WriteWebConfig(const fs::path& appdata, const std::string& origin, const std::string& domain) {
  fs::create_directories(appdata / "Vindaro");
  std::ofstream(appdata / "Vindaro" / "web.cfg", std::ios::binary)
      << "SearchApiOrigin=" << origin << "\r\nVideoSiteOrigin=" << origin
      << "\r\nVideoSiteDomain=" << domain << "\r\n";
}

}  // namespace testsupport
