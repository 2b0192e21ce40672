// The real widget starts its own song service on a private Xvfb display: on the built-in port
// (24780, so these tests hold a lock on it), found beside the widget in the build tree or an
// installed layout, serving the demo tunes of a home without songs, and ending with the widget.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/support/DeviceInput.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testsupport::Eventually;

namespace {

constexpr int kPort = 24780;
const char* const kProbe = "/feeds/api/videos?max-results=1&q=vindaro";

// A search answer from whatever serves the built-in port; nothing when nothing answers.
std::optional<std::string> Ask(const std::string& target) {
  httplib::Client client("127.0.0.1", kPort);
  client.set_connection_timeout(0, 300000);
  client.set_read_timeout(5, 0);
  const auto res = client.Get(target);
  if (!res || res->status != 200) return std::nullopt;
  return res->body;
}
bool PortAnswers() {
  return Ask(kProbe).has_value();
}

struct ProcStat {
  pid_t ppid = 0;
  char state = '?';
  std::string name;
};
std::optional<ProcStat> StatOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat stat;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> stat.state >> stat.ppid;
  return stat;
}
// Ended: no such process, or one that only waits to be reaped.
bool Gone(pid_t pid) {
  const auto stat = StatOf(pid);
  return !stat || stat->state == 'Z';
}
std::vector<pid_t> ServicesStartedBy(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(name);
    const auto stat = StatOf(pid);
    if (stat && stat->ppid == parent && stat->name == "vindaro-songs" && stat->state != 'Z')
      found.push_back(pid);
  }
  return found;
}
std::vector<std::string> CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}
// Services of this build (or of its copies in these tests' folders) on the built-in port,
// whoever started them.
std::vector<pid_t> OurServices() {
  const std::string built = fs::canonical(VINDARO_SONGS_BINARY).string();
  const std::string copies = (fs::temp_directory_path() / "vindaro-songservice-").string();
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(name);
    const auto args = CommandLine(pid);
    if (!args.empty() && (args[0] == built || args[0].starts_with(copies)) &&
        std::find(args.begin(), args.end(), std::to_string(kPort)) != args.end() && !Gone(pid))
      found.push_back(pid);
  }
  return found;
}
std::vector<std::string> ServiceCommand(const fs::path& program, const fs::path& library) {
  return {program.string(), "--library", library.string(), "--port", std::to_string(kPort)};
}

}  // namespace

class SongServiceDesktopTest : public testsupport::DisplaySuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    // A service the last test's widget started may still be ending; one that outlived its
    // widget is a fault, anything else on the port is another program's.
    if (!Eventually([] { return !PortAnswers(); }, 5s)) {
      ASSERT_TRUE(OurServices().empty()) << "a service of this build outlived its widget";
      GTEST_SKIP() << "something else on this machine serves 127.0.0.1:" << kPort;
    }
    fs::create_directories(home_ / "Music");  // empty: the demo tunes are served
    fs::create_directories(home_ / "appdata");
  }
  testsupport::WidgetOptions Options() const {
    return {.home = home_.Path(), .service = testsupport::SongService::BuiltIn};
  }
  // The service the widget started, once there is exactly one.
  pid_t ServiceOf(const testsupport::Widget& widget) {
    std::vector<pid_t> services;
    Eventually([&] { return (services = ServicesStartedBy(widget.Pid())).size() == 1; }, 5s);
    EXPECT_EQ(services.size(), 1u) << "services started by the widget";
    return services.empty() ? -1 : services.front();
  }

  // Clicks into the search field and types `text` (lower-case letters and spaces), then Enter.
  void TypeIntoTheField(const std::string& window, const std::string& text) {
    testsupport::DeviceInput hand(x_->Display());
    ASSERT_TRUE(hand.Ok());
    const auto g = x_->GeometryOf(window);
    hand.Move(g.x + 60, g.y + 32);
    hand.Click(1);
    std::this_thread::sleep_for(200ms);
    for (const char c : text) {
      hand.Key(c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str()));
      std::this_thread::sleep_for(20ms);
    }
    hand.Key(XK_Return);
  }

  testsupport::TempFolder home_{"songservice"};
};

// A home with an empty music folder: the demo tunes are served, and a demo title typed at once
// (before the service may answer) is heard.
TEST_F(SongServiceDesktopTest, DemoTunesAreServedAndATypedTitleIsHeard) {
  std::vector<std::pair<std::string, testsupport::Sound>> tunes;  // by file stem, decoded by sox
  for (const auto& entry : fs::directory_iterator(VINDARO_DEMO_SONGS)) {
    if (entry.path().filename().string().front() == '.') continue;
    const fs::path wav = home_ / (entry.path().stem().string() + ".wav");
    testsupport::Run({"sox", entry.path().string(), "-b", "16", wav.string()});
    tunes.emplace_back(entry.path().stem().string(), testsupport::ReadWav(wav.string()));
  }
  const auto wanted = std::find_if(tunes.begin(), tunes.end(),
                                   [](const auto& t) { return t.first == "morning-tram"; });
  ASSERT_NE(wanted, tunes.end());
  ASSERT_GT(wanted->second.Seconds(), 1.0);

  const fs::path heardFile = home_ / "sound.wav";
  auto options = Options();
  options.env["VINDARO_AUDIO_OUTPUT"] = "pcm:" + heardFile.string();
  testsupport::Widget widget(*x_, options);
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());

  TypeIntoTheField(window, "morning tram");

  const pid_t service = ServiceOf(widget);
  EXPECT_EQ(CommandLine(service),
            ServiceCommand(fs::canonical(VINDARO_SONGS_BINARY), fs::canonical(VINDARO_DEMO_SONGS)));
  // It took nothing of the widget's along: its standard files lead nowhere, and no descriptor
  // holds the instance lock (a later launch would think the widget still ran).
  const fs::path fds = "/proc/" + std::to_string(service) + "/fd";
  for (const auto& fd : fs::directory_iterator(fds)) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (std::stoi(fd.path().filename()) <= 2) {
      EXPECT_EQ(target, "/dev/null") << fd.path();
    }
    EXPECT_FALSE(target.starts_with(home_.Path().string())) << fd.path() << " -> " << target;
  }

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  testsupport::Sound heard;
  while (std::chrono::steady_clock::now() < deadline &&
         heard.Seconds() < wanted->second.Seconds() - 0.3) {
    std::this_thread::sleep_for(100ms);
    heard = testsupport::ReadWav(heardFile.string());
  }
  const auto answer = Ask("/feeds/api/videos?max-results=5&q=lantern");
  widget.Kill();

  ASSERT_TRUE(answer.has_value()) << "the service does not answer";
  EXPECT_NE(answer->find("Lantern Parade"), std::string::npos);
  ASSERT_TRUE(heard.ok) << "nothing was heard";
  EXPECT_NEAR(heard.Seconds(), wanted->second.Seconds(), 0.5);
  const double pitch = heard.ZeroCrossingFrequency();
  for (const auto& [name, sound] : tunes) {
    if (name == wanted->first) continue;
    EXPECT_GT(std::abs(pitch - sound.ZeroCrossingFrequency()),
              std::abs(pitch - wanted->second.ZeroCrossingFrequency()))
        << "sounds like " << name;
  }
}

// However the widget ends, its service ends with it.
class ServiceEndsWithTheWidget : public SongServiceDesktopTest,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(ServiceEndsWithTheWidget, WithinTwoSeconds) {
  testsupport::Widget widget(*x_, Options());
  ASSERT_FALSE(widget.WaitForWindow().empty());
  const pid_t service = ServiceOf(widget);
  ASSERT_GT(service, 0);
  ASSERT_TRUE(Eventually(PortAnswers, 10s)) << "the service never answered";

  widget.Signal(GetParam());
  EXPECT_TRUE(widget.Wait(10s).has_value()) << "the widget did not end";
  EXPECT_TRUE(Eventually([&] { return Gone(service); }, 2s)) << "the service outlived the widget";
  EXPECT_TRUE(Eventually([] { return !PortAnswers(); }, 2s));

  // Nothing of the old run holds the widget back: a new one starts and starts a service.
  testsupport::Widget again(*x_, Options());
  ASSERT_FALSE(again.WaitForWindow().empty());
  EXPECT_GT(ServiceOf(again), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServiceEndsWithTheWidget,
                         ::testing::Values(SIGKILL, SIGTERM, SIGSEGV), [](const auto& info) {
                           return info.param == SIGKILL   ? "Killed"
                                  : info.param == SIGTERM ? "Closed"
                                                          : "Crashed";
                         });

TEST_F(SongServiceDesktopTest, AnsweringServiceIsUsedAsItIs) {
  testsupport::TempFolder cache("songservice-cache");
  auto own =
      testsupport::Process::Start({VINDARO_SONGS_BINARY, "--library", VINDARO_DEMO_SONGS, "--port",
                                   std::to_string(kPort), "--cache", cache.Path().string()});
  ASSERT_TRUE(Eventually(PortAnswers, 10s)) << "the test's own service did not answer";

  testsupport::Widget widget(*x_, Options());
  ASSERT_FALSE(widget.WaitForWindow().empty());
  // The window maps after start-up has decided; a moment more for a slow start.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(ServicesStartedBy(widget.Pid()).empty());
  widget.Kill();
  EXPECT_TRUE(own.Running()) << "the widget's end took the test's service along";
}

// Installed by `cmake --install` into a fresh prefix, with no service running before: the
// installed widget starts the installed service on the installed demo tunes and plays one typed
// into it; killed, it leaves no service behind.
TEST_F(SongServiceDesktopTest, InstalledWidgetStartsItsServiceAndPlaysADemoTune) {
  const fs::path prefix = home_ / "prefix";
  const auto install = testsupport::Run(
      {"cmake", "--install", VINDARO_BUILD_DIR, "--prefix", prefix.string()}, {}, 120s);
  ASSERT_EQ(install.exitCode, 0) << install.out;

  const fs::path heardFile = home_ / "sound.wav";
  auto options = Options();
  options.env["VINDARO_AUDIO_OUTPUT"] = "pcm:" + heardFile.string();
  options.binary = (prefix / "bin" / "vindaro").string();
  testsupport::Widget widget(*x_, options);
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const pid_t service = ServiceOf(widget);
  ASSERT_GT(service, 0);
  EXPECT_EQ(CommandLine(service), ServiceCommand(prefix / "libexec" / "vindaro" / "vindaro-songs",
                                                 prefix / "share" / "vindaro" / "demo"));

  TypeIntoTheField(window, "snowfield lullaby");
  testsupport::Sound heard;
  Eventually(
      [&] {
        heard = testsupport::ReadWav(heardFile.string());
        return heard.ok && heard.Seconds() > 1.0;
      },
      60s);
  EXPECT_TRUE(heard.ok && heard.Seconds() > 1.0) << "the demo tune was not heard";
  const auto answer = Ask("/feeds/api/videos?max-results=5&q=snowfield");
  ASSERT_TRUE(answer.has_value()) << "the installed service does not answer";
  EXPECT_NE(answer->find("Snowfield Lullaby"), std::string::npos);

  widget.Signal(SIGKILL);
  EXPECT_TRUE(widget.Wait(10s).has_value());
  EXPECT_TRUE(Eventually([&] { return Gone(service); }, 2s)) << "the service outlived the widget";
  EXPECT_TRUE(Eventually([] { return !PortAnswers(); }, 2s));
}

// Without a service beside it the widget runs all the same, and starts nothing from PATH.
TEST_F(SongServiceDesktopTest, MissingServiceLeavesTheWidgetRunning) {
  const fs::path bin = home_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(VINDARO_BINARY, bin / "vindaro");
  fs::copy_file(VINDARO_SONGS_BINARY, bin / "elsewhere");
  fs::create_directories(home_ / "path");
  fs::create_symlink(VINDARO_SONGS_BINARY, home_ / "path" / "vindaro-songs");
  auto options = Options();
  options.env["PATH"] = (home_ / "path").string() + ":" + std::getenv("PATH");
  options.binary = (bin / "vindaro").string();

  testsupport::Widget widget(*x_, options);
  ASSERT_FALSE(widget.WaitForWindow().empty());
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(widget.Running());
  EXPECT_TRUE(ServicesStartedBy(widget.Pid()).empty());
  EXPECT_FALSE(PortAnswers());
}
