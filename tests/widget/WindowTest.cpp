// The real binary on a private Xvfb display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Widget;
using testsupport::XServer;

namespace {

// What a folder holds, with each file's size and change time.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    const auto time = fs::last_write_time(e.path(), ec).time_since_epoch().count();
    out[e.path().string()] =
        std::to_string(e.is_regular_file() ? e.file_size() : 0) + "@" + std::to_string(time);
  }
  return out;
}

std::string ReadText(const fs::path& file) {
  return platform::ReadWholeFile(file).value_or("");
}

bool LockedByOthers(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

}  // namespace

// One display per suite; each test gets its own home, data root and runtime folder.
class WidgetFixture : public ::testing::Test {
 protected:
  static void StartDisplay(bool windowManager) {
    x_ = new XServer();
    if (x_->Ok() && windowManager) wmOk_ = x_->StartWindowManager();
  }
  static void StopDisplay() {
    delete x_;
    x_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    folder_ = std::make_unique<testsupport::TempFolder>("desktop");
    home_ = folder_->Path();
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    appdata_ = home_ / "appdata";
    fs::create_directories(appdata_);
  }
  void TearDown() override {
    started_.clear();
    folder_.reset();
  }

  testsupport::WidgetOptions Options(testsupport::Env env = {}) const {
    return {.home = home_, .appdata = appdata_, .env = std::move(env)};
  }
  Widget& Launch(testsupport::Env env = {}) {
    return started_.emplace_back(*x_, Options(std::move(env)));
  }
  // A window manager frames and places a window after it maps: its place once it stays put.
  static XServer::Geometry SettledGeometry(const std::string& window) {
    auto g = x_->GeometryOf(window);
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(150ms);
      const auto now = x_->GeometryOf(window);
      if (now.x == g.x && now.y == g.y && i > 0) break;
      g = now;
    }
    return g;
  }
  // A search service on 127.0.0.1 whose every answer is one song, a sine tone, with the
  // widget pointed at it; `query` receives what each search asked for.
  bool ServeOneSong(testsupport::HttpServer& service, std::string& query, double frequency,
                    double seconds) {
    service.Routes().Get("/feeds/api/videos",
                         [&query](const httplib::Request& req, httplib::Response& res) {
                           query = req.get_param_value("q");
                           res.set_content(
                               "<?xml version='1.0'?>\n<feed><link href='http://"
                               "videos.test/watch?v=t1&amp;feature=x'/></feed>\r\n",
                               "application/atom+xml");
                         });
    service.Routes().Get(R"(/v/t1(&.*)?)", [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(testsupport::SineWav(frequency, seconds), "audio/wav");
    });
    if (!service.Start()) return false;
    testsupport::WriteWebConfig(appdata_, service.Origin(), "videos.test");
    return true;
  }
  // What the player wrote to `sound` once it holds `seconds` of audio, or after ten seconds.
  static testsupport::Sound HearAtLeast(const fs::path& sound, double seconds) {
    testsupport::Sound heard;
    for (int i = 0; i < 100 && heard.Seconds() < seconds; ++i) {
      std::this_thread::sleep_for(100ms);
      heard = testsupport::ReadWav(sound.string());
    }
    return heard;
  }

 public:
  testsupport::Output X(std::vector<std::string> argv) const {
    return testsupport::Run(argv, {{"DISPLAY", x_->Display()}});
  }
  fs::path LockFolder() const { return home_ / "run" / "vindaro"; }

  static XServer* x_;
  static bool wmOk_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_;
  fs::path appdata_;
  std::deque<Widget> started_;  // deque: references stay valid as it grows
};

XServer* WidgetFixture::x_ = nullptr;
bool WidgetFixture::wmOk_ = false;

// A bare X server: no window manager.
class WindowTest : public WidgetFixture {
 protected:
  static void SetUpTestSuite() { StartDisplay(false); }
  static void TearDownTestSuite() { StopDisplay(); }
};

TEST_F(WindowTest, MapsOneWindowCentredOnTheScreen) {
  const std::string window = Launch().WaitForWindow();
  ASSERT_FALSE(window.empty());

  const auto g = x_->GeometryOf(window);
  EXPECT_EQ(g.width, 234);
  EXPECT_EQ(g.height, 66);
  EXPECT_EQ(g.x, (1280 - 234) / 2);
  EXPECT_EQ(g.y, (1024 - 66) / 2);
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u);
  EXPECT_TRUE(fs::is_directory(appdata_ / "Vindaro"));
  EXPECT_TRUE(LockedByOthers(LockFolder() / "VindaroRun"));
}

// Later starts while the widget shows: each exits at once, nothing changes, nothing is added.
TEST_F(WindowTest, SecondStartsExitAtOnceChangeNothingAndLeaveNoTrace) {
  // The first widget's start goes on after its window shows; its last touch of the data
  // folder is the update notice's fetch, which this site refuses.
  testsupport::HttpServer site;
  std::atomic<bool> asked{false};
  site.Routes().Get("/images/synch.dat", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    res.status = 404;
  });
  ASSERT_TRUE(site.Start());
  fs::create_directories(appdata_ / "Vindaro");
  std::ofstream(appdata_ / "Vindaro" / "web.cfg", std::ios::binary)
      << "SearchApiOrigin=http://127.0.0.1:9\r\nVideoSiteOrigin=http://127.0.0.1:9\r\n"
      << "VideoSiteDomain=127.0.0.1:9\r\nSiteOrigin=" << site.Origin() << "\r\n";
  Widget& first = Launch();
  const std::string window = first.WaitForWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Eventually([&] { return asked.load(); }, 20s)) << "the start never asked";
  // Until the refused answer's replacement file ("sync.dat.XXXXXX") has gone.
  const auto replacing = [&] {
    std::error_code ec;
    for (auto it = fs::directory_iterator(appdata_ / "Vindaro", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().rfind("sync.dat.", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(Eventually([&] { return !replacing(); }, 10s));

  testsupport::WidgetOptions later = Options();
  later.dataAsLeft = true;
  fs::remove_all(appdata_ / "Vindaro");  // so that any touch would show
  const auto before = Snapshot(appdata_);

  for (int i = 0; i < 3; ++i) {
    started_.emplace_back(*x_, later);
    const auto code = started_.back().Wait(10s);
    ASSERT_TRUE(code.has_value()) << "the second instance kept running";
    EXPECT_EQ(*code, 0);
  }

  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(x_->VisibleWindows("Vindaro"), std::vector<std::string>{window});
  EXPECT_EQ(Snapshot(appdata_), before);
  EXPECT_TRUE(first.Running());
}

TEST_F(WindowTest, UncreatableDataFolderStillStarts) {
  Widget& p = Launch({{"appdata", "/proc/vindaro-none"}});
  EXPECT_FALSE(p.WaitForWindow().empty());
  EXPECT_TRUE(p.Running());
}

TEST_F(WindowTest, SearchFieldTakesTyping) {
  const std::string window = Launch().WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);

  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
  X({"xdotool", "type", "--delay", "20", "blue monday"});
  X({"xdotool", "key", "ctrl+a", "ctrl+c"});

  std::string pasted;
  for (int i = 0; i < 50 && pasted != "blue monday"; ++i) {
    pasted = X({"xclip", "-o", "-selection", "clipboard"}).out;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(pasted, "blue monday");
}

// A history far longer than any the settings allow, kept by hand: the widget starts, takes
// a search and plays it as with a short one (a list rebuilt per entry took minutes here).
TEST_F(WindowTest, HugeHistoryStillPlaysATypedSongPromptly) {
  testsupport::HttpServer service;
  std::string query;
  ASSERT_TRUE(ServeOneSong(service, query, 440, 0.5));
  {
    std::ofstream history(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary);
    for (int i = 0; i < 50000; ++i) history << "old song " << i << "\r\n";
  }
  const fs::path sound = home_ / "sound.wav";

  const std::string window =
      Launch({{"VINDARO_AUDIO_OUTPUT", "pcm:" + sound.string()}}).WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
  X({"xdotool", "key", "ctrl+a"});
  X({"xdotool", "type", "--delay", "20", "new song"});
  X({"xdotool", "key", "Return"});

  const testsupport::Sound heard = HearAtLeast(sound, 0.4);
  EXPECT_EQ(query, "new song -vevo");
  EXPECT_NEAR(heard.Seconds(), 0.5, 0.15);
  // The history keeps the new search on top and the settings' length of the old ones.
  std::ifstream history(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary);
  std::string first;
  std::getline(history, first, '\r');
  EXPECT_EQ(first, "new song");
}

bool MapsPlayerLibrary(int pid) {
  return ReadText("/proc/" + std::to_string(pid) + "/maps").find("libmpv") != std::string::npos;
}

// Enter right after the first key plays, whether or not the player library has finished
// loading (it starts when the pointer comes or the field gets the keyboard).
TEST_F(WindowTest, PlayerLibraryLoadsWhenTypingStartsAndEnterAtOnceStillPlays) {
  testsupport::HttpServer service;
  std::string query;
  ASSERT_TRUE(ServeOneSong(service, query, 440, 0.5));
  const fs::path sound = home_ / "sound.wav";
  Widget& p = Launch({{"VINDARO_AUDIO_OUTPUT", "pcm:" + sound.string()}});
  const std::string window = p.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
  X({"xdotool", "key", "ctrl+a", "type", "z"});
  X({"xdotool", "key", "Return"});
  const testsupport::Sound heard = HearAtLeast(sound, 0.4);
  EXPECT_EQ(query, "z -vevo");
  EXPECT_NEAR(heard.Seconds(), 0.5, 0.15);
  EXPECT_TRUE(MapsPlayerLibrary(p.Pid()));
}

// Without the player library a search still runs; only the sound is missing.
TEST_F(WindowTest, MissingPlayerLibraryLeavesSearchingWorking) {
  testsupport::HttpServer service;
  std::string query;
  ASSERT_TRUE(ServeOneSong(service, query, 440, 0.5));
  Widget& p = Launch({{"VINDARO_PLAYER_LIBRARY", (home_ / "no-such-library.so").string()}});
  const std::string window = p.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1",
     "key", "ctrl+a", "type", "lost tune"});
  X({"xdotool", "key", "Return"});
  for (int i = 0; i < 50 && query.empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(query, "lost tune -vevo");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(p.Running()) << "the widget goes on without sound";
  EXPECT_FALSE(x_->VisibleWindows("Vindaro").empty());
}

// Moves the pointer around (cx, cy) for a little over two turns, one position every 15 ms.
void DrawCircle(const WidgetFixture& f, int cx, int cy, int radius, bool clockwise) {
  std::vector<std::string> argv{"xdotool"};
  for (int i = 0; i < 84; ++i) {
    const double a = (clockwise ? 1 : -1) * 2 * M_PI * i / 36 + 0.3;
    argv.insert(
        argv.end(),
        {"mousemove", std::to_string(cx + static_cast<int>(std::lround(radius * std::cos(a)))),
         std::to_string(cy + static_cast<int>(std::lround(radius * std::sin(a)))), "sleep",
         "0.015"});
  }
  f.X(argv);
}

// Where the window comes to rest near (x, y): a busy machine may handle the last steps late.
XServer::Geometry RestingPlace(const XServer& x, const std::string& window, int wantX, int wantY) {
  XServer::Geometry h;
  Eventually(
      [&] {
        h = x.GeometryOf(window);
        return std::abs(h.x - wantX) <= 1 && std::abs(h.y - wantY) <= 1;
      },
      5s);
  return h;
}

// A whole session as a person has it, in one run: start, type a title and hear it, hide the
// widget, summon it with a circle (a counter-clockwise one does not), end it from outside as
// the session's end does, and start it again.
TEST_F(WindowTest, AWholeSessionTypeHearHideSummonEndAndStartAgain) {
  testsupport::HttpServer service;
  std::string query;
  ASSERT_TRUE(ServeOneSong(service, query, 660, 1.0));
  const fs::path sound = home_ / "sound.wav";

  Widget& first = Launch({{"VINDARO_AUDIO_OUTPUT", "pcm:" + sound.string()}});
  const std::string window = first.WaitForWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(fs::exists(LockFolder() / "instance.lock"));
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
  // Every character the user typed reaches the service.
  X({"xdotool", "type", "--delay", "20", "Simon & Garfunkel #1 100%"});
  X({"xdotool", "key", "Return"});

  const testsupport::Sound heard = HearAtLeast(sound, 0.9);
  EXPECT_EQ(query, "Simon & Garfunkel #1 100% -vevo");
  EXPECT_NEAR(heard.Seconds(), 1.0, 0.2);
  EXPECT_NEAR(heard.ZeroCrossingFrequency(), 660, 20);
  EXPECT_FALSE(fs::exists(appdata_ / "Vindaro" / "gdata.xml.dat"));

  X({"xdotool", "mousemove", std::to_string(g.x + 196 + 8), std::to_string(g.y + 9 + 8), "click",
     "1"});
  EXPECT_TRUE(Eventually([] { return x_->VisibleWindows("Vindaro").empty(); }, 5s))
      << "the close button did not hide the widget";

  X({"xdotool", "mousemove", "200", "200"});
  std::this_thread::sleep_for(300ms);  // the sampler comes to rest
  DrawCircle(*this, 400, 300, 60, false);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(x_->VisibleWindows("Vindaro").empty()) << "summoned by a counter-clockwise circle";

  std::this_thread::sleep_for(300ms);
  DrawCircle(*this, 400, 300, 60, true);
  const std::string again = first.WaitForWindow();
  ASSERT_FALSE(again.empty()) << "a clockwise circle did not summon the widget";
  const auto h = x_->GeometryOf(again);
  EXPECT_NEAR(h.x + h.width / 2, 400, 8);
  EXPECT_NEAR(h.y + h.height / 2, 300, 8);

  first.Signal(SIGTERM);  // the session ends: the window is closed from outside
  const auto code = first.Wait(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(fs::exists(LockFolder() / "instance.lock"));
  EXPECT_FALSE(fs::exists(LockFolder() / "VindaroRun"));

  EXPECT_FALSE(Launch().WaitForWindow().empty());
}

// Presses on the background at window-relative (x, y) and drags by (dx, dy) in small steps.
// Presses at (x, y) of the window and moves the pointer by (dx, dy) in steps of `step` pixels
// along each axis, as a hand makes them, then lets go.
void Drag(const WidgetFixture& f, const XServer::Geometry& g, int x, int y, int dx, int dy,
          int step) {
  std::vector<std::string> argv{"xdotool",
                                "mousemove",
                                std::to_string(g.x + x),
                                std::to_string(g.y + y),
                                "sleep",
                                "0.1",
                                "mousedown",
                                "1",
                                "sleep",
                                "0.1"};
  const int steps = std::max(std::abs(dx), std::abs(dy)) / step;
  for (int i = 1; i <= steps; ++i)
    argv.insert(argv.end(), {"mousemove", std::to_string(g.x + x + dx * i / steps),
                             std::to_string(g.y + y + dy * i / steps), "sleep", "0.01"});
  argv.insert(argv.end(), {"sleep", "0.1", "mouseup", "1"});
  f.X(argv);
}

// The window ends exactly where the pointer's movement puts it, whatever the step size.
class DragWithoutWindowManager : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(DragWithoutWindowManager, WindowFollowsThePointerExactly) {
  const std::string window = Launch().WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);

  Drag(*this, g, 225, 33, -150, 120, GetParam());

  const auto h = RestingPlace(*x_, window, g.x - 150, g.y + 120);
  EXPECT_NEAR(h.x, g.x - 150, 1);
  EXPECT_NEAR(h.y, g.y + 120, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, DragWithoutWindowManager, ::testing::Values(2, 10));

// A busy widget gets to a press late, when the hand has already moved on: the window still
// follows from where the button went down. The widget is held still (SIGSTOP) over the press
// and the first half of the move, so it is late every time.
TEST_F(WindowTest, APressHandledLateStillMovesTheWindowExactly) {
  Widget& widget = Launch();
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  const auto moveTo = [&](int i) {  // step i of 20 from the press to 150 left, 120 down
    return std::vector<std::string>{"xdotool", "mousemove",
                                    std::to_string(g.x + 225 - 150 * i / 20),
                                    std::to_string(g.y + 33 + 120 * i / 20)};
  };

  X(moveTo(0));
  widget.Signal(SIGSTOP);
  X({"xdotool", "mousedown", "1"});
  for (int i = 1; i <= 10; ++i) X(moveTo(i));
  widget.Signal(SIGCONT);
  for (int i = 11; i <= 20; ++i) X(moveTo(i));
  X({"xdotool", "mouseup", "1"});

  const auto h = RestingPlace(*x_, window, g.x - 150, g.y + 120);
  EXPECT_NEAR(h.x, g.x - 150, 1);
  EXPECT_NEAR(h.y, g.y + 120, 1);
}

// Under a window manager, as on a desktop.
class ManagedWindowTest : public WidgetFixture {
 protected:
  static void SetUpTestSuite() { StartDisplay(true); }
  static void TearDownTestSuite() { StopDisplay(); }
  void SetUp() override {
    WidgetFixture::SetUp();
    ASSERT_TRUE(wmOk_) << "openbox did not start";
  }
};

TEST_F(ManagedWindowTest, HasATaskbarEntryCaptionedVindaro) {
  const std::string window = Launch().WaitForWindow();
  ASSERT_FALSE(window.empty());

  const auto name = X({"xprop", "-id", window, "_NET_WM_NAME"}).out;
  EXPECT_NE(name.find("\"Vindaro\""), std::string::npos) << name;
  const auto state = X({"xprop", "-id", window, "_NET_WM_STATE"}).out;
  EXPECT_EQ(state.find("SKIP_TASKBAR"), std::string::npos) << state;
  // Taskbars list the clients the window manager announces.
  const auto clients = X({"xprop", "-root", "_NET_CLIENT_LIST"}).out;
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(window));
  EXPECT_NE(clients.find(hex), std::string::npos) << clients;
  const auto g = x_->GeometryOf(window);
  EXPECT_EQ(g.width, 234);
  EXPECT_EQ(g.height, 66);
}

TEST_F(ManagedWindowTest, CloseKeystrokeEndsTheProgram) {
  Widget& p = Launch();
  const std::string window = p.WaitForWindow();
  ASSERT_FALSE(window.empty());

  // A keystroke that comes before the window manager has given the window the focus is lost,
  // as it would be for a hand: press again, as a hand would.
  std::optional<int> code;
  for (int attempt = 0; attempt < 3 && !code; ++attempt) {
    X({"xdotool", "windowactivate", "--sync", window});
    X({"xdotool", "key", "--clearmodifiers", "alt+F4"});
    code = p.Wait(5s);
  }
  ASSERT_TRUE(code.has_value()) << "still running after the close keystroke";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(x_->VisibleWindows("Vindaro").empty());
  EXPECT_FALSE(fs::exists(LockFolder() / "instance.lock"));
  EXPECT_FALSE(fs::exists(LockFolder() / "VindaroRun"));
}

class DragUnderAWindowManager : public ManagedWindowTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(DragUnderAWindowManager, WindowFollowsThePointerExactly) {
  const std::string window = Launch().WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);

  Drag(*this, g, 225, 33, 160, -140, GetParam());

  const auto h = RestingPlace(*x_, window, g.x + 160, g.y - 140);
  EXPECT_NEAR(h.x, g.x + 160, 1);
  EXPECT_NEAR(h.y, g.y - 140, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, DragUnderAWindowManager, ::testing::Values(2, 10));

TEST_F(ManagedWindowTest, HistoryDropsDownUnderTheFieldAndTypingGoesOn) {
  testsupport::HttpServer service;
  std::string query;
  service.Routes().Get("/feeds/api/videos",
                       [&](const httplib::Request& req, httplib::Response& res) {
                         query = req.get_param_value("q");
                         res.set_content("<feed/>", "application/atom+xml");
                       });
  ASSERT_TRUE(service.Start());
  fs::create_directories(appdata_ / "Vindaro");
  std::ofstream(appdata_ / "Vindaro" / "web.cfg")
      << "SearchApiOrigin=" << service.Origin() << "\r\n";
  std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary)
      << "Blue Harbour\r\nMorning Tram\r\nQuiet Lanterns\r\n";

  Widget& p = Launch();
  const std::string window = p.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  const auto others = [&] {
    std::vector<std::string> ids;
    const auto out =
        X({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(p.Pid()), "."}).out;
    std::istringstream lines(out);
    // Only what is still there once measured: the toolkit's own short-lived windows come and go.
    for (std::string id; std::getline(lines, id);)
      if (!id.empty() && id != window && x_->GeometryOf(id).width > 1) ids.push_back(id);
    return ids;
  };

  X({"xdotool", "mousemove", std::to_string(g.x + 100), std::to_string(g.y + 32), "click", "1"});
  std::vector<std::string> lists;
  for (int i = 0; i < 50 && lists.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    lists = others();
  }
  ASSERT_EQ(lists.size(), 1u) << "the history list did not drop down";
  const auto l = x_->GeometryOf(lists[0]);
  EXPECT_EQ(l.x, g.x + 20);
  EXPECT_EQ(l.y, g.y + 40);
  EXPECT_EQ(l.width, 118);

  X({"xdotool", "key", "ctrl+a", "BackSpace", "type", "--delay", "20", "new words"});
  for (int i = 0; i < 30 && !others().empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(others().empty()) << "typing did not close the list";
  X({"xdotool", "key", "ctrl+a", "ctrl+c"});
  std::string pasted;
  for (int i = 0; i < 30 && pasted != "new words"; ++i) {
    std::this_thread::sleep_for(100ms);
    pasted = X({"xclip", "-o", "-selection", "clipboard"}).out;
  }
  EXPECT_EQ(pasted, "new words");

  // Focus comes back: the list drops again, and the keyboard picks an entry.
  X({"xdotool", "mousemove", std::to_string(g.x + 225), std::to_string(g.y + 60), "click", "1"});
  X({"xdotool", "mousemove", std::to_string(g.x + 100), std::to_string(g.y + 32), "click", "1"});
  for (int i = 0; i < 30 && others().empty(); ++i) std::this_thread::sleep_for(100ms);
  X({"xdotool", "key", "Down", "Down", "Return"});
  for (int i = 0; i < 50 && query.empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(query, "Morning Tram -vevo");

  // The pop-up takes the pointer too: a click on its last row plays that entry (once the box
  // saying the first was not found is closed).
  ASSERT_TRUE(Eventually([] { return x_->VisibleWindows("Vindaro").size() == 2; }, 10s));
  X({"xdotool", "key", "Return"});
  ASSERT_TRUE(Eventually([] { return x_->VisibleWindows("Vindaro").size() == 1; }, 10s));
  query.clear();
  X({"xdotool", "mousemove", std::to_string(g.x + 225), std::to_string(g.y + 60), "click", "1"});
  X({"xdotool", "mousemove", std::to_string(g.x + 100), std::to_string(g.y + 32), "click", "1"});
  for (int i = 0; i < 30 && others().empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(others().size(), 1u) << "the history list did not drop down again";
  const auto m = x_->GeometryOf(others()[0]);
  X({"xdotool", "mousemove", std::to_string(m.x + 30), std::to_string(m.y + m.height * 5 / 6),
     "click", "1"});
  for (int i = 0; i < 50 && query.empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(query, "Quiet Lanterns -vevo");
}

// The settings window, worked with the pointer and keys as a user would.
TEST_F(ManagedWindowTest, SettingsOpenFromTheInfoButtonAndSaveAutoHide) {
  const fs::path data = appdata_ / "Vindaro";
  fs::create_directories(data);
  std::ofstream(data / "playlist.txt", std::ios::binary) << "Blue Harbour\r\n\r\nMorning Tram\r\n";

  const std::string widget = Launch().WaitForWindow();
  ASSERT_FALSE(widget.empty());
  const auto g = x_->GeometryOf(widget);
  X({"xdotool", "mousemove", std::to_string(g.x + 203), std::to_string(g.y + 49), "sleep", "0.2",
     "click", "1"});
  const std::string dialog = x_->WaitForWindow(":: Vindaro - Info - Settings ::", 10s);
  ASSERT_FALSE(dialog.empty()) << "the info button opened no settings window";
  const auto d = SettledGeometry(dialog);
  EXPECT_EQ(d.width, 272);
  EXPECT_EQ(d.height, 353);
  // Centred; the window manager's frame may push the client down by its title bar.
  EXPECT_NEAR(d.x + d.width / 2, 640, 8);
  EXPECT_NEAR(d.y + d.height / 2, 512, 40);

  // The editor shows the history file: copied out of it as a user would.
  const auto at = [&](int x, int y) {
    return std::vector<std::string>{"mousemove", std::to_string(d.x + x), std::to_string(d.y + y)};
  };
  std::vector<std::string> copy{"xdotool"};
  for (auto part : {at(60, 200), {"click", "1", "key", "ctrl+a", "ctrl+c"}})
    copy.insert(copy.end(), part.begin(), part.end());
  X(copy);
  std::string pasted;
  for (int i = 0; i < 30 && pasted != "Blue Harbour\nMorning Tram\n"; ++i) {
    std::this_thread::sleep_for(100ms);
    pasted = X({"xclip", "-o", "-selection", "clipboard"}).out;
  }
  EXPECT_EQ(pasted, "Blue Harbour\nMorning Tram\n");

  // Tick auto-hide, then Save.
  std::vector<std::string> save{"xdotool"};
  for (auto part : {at(16, 40), {"click", "1", "sleep", "0.2"}, at(164, 336), {"click", "1"}})
    save.insert(save.end(), part.begin(), part.end());
  X(save);
  std::string options;
  for (int i = 0; i < 50 && options != "[AUH]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n";
       ++i) {
    std::this_thread::sleep_for(100ms);
    options = ReadText(data / "options.cfg");
  }
  EXPECT_EQ(options, "[AUH]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  for (int i = 0; i < 30 && !x_->VisibleWindows(":: Vindaro - Info - Settings ::").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(x_->VisibleWindows(":: Vindaro - Info - Settings ::").empty()) << "Save closes it";
  EXPECT_EQ(ReadText(data / "playlist.txt"), "Blue Harbour\r\nMorning Tram\r\n\r\n");

  // Start at logon is on by default: the entry starts this very binary.
  const std::string entry = ReadText(home_ / ".config" / "autostart" / "Vindaro.desktop");
  EXPECT_NE(entry.find("Exec="), std::string::npos) << entry;
  EXPECT_NE(entry.find(fs::canonical(VINDARO_BINARY).string()), std::string::npos) << entry;

  // Away from the widget, it hides itself within the idle time.
  X({"xdotool", "mousemove", "5", "5"});
  for (int i = 0; i < 100 && !x_->VisibleWindows("Vindaro").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(x_->VisibleWindows("Vindaro").empty()) << "auto-hide did not hide the widget";
}

// An update notice from the site: the alert, however long its message, stays on the screen;
// then the settings window offers the update and its button opens the download page.
TEST_F(ManagedWindowTest, UpdateNoticeAlertsAndTheButtonOpensTheDownloadPage) {
  const std::string message = "Version 1.0.1 is out. <b>" + std::string(5000, 'x') + "</b>";
  testsupport::HttpServer site;
  site.Routes().Get("/images/synch.dat", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=" + message + "\r\n[ACT]=NOP\r\n",
                    "text/plain");
  });
  ASSERT_TRUE(site.Start());
  fs::create_directories(appdata_ / "Vindaro");
  std::ofstream(appdata_ / "Vindaro" / "web.cfg") << "SiteOrigin=" << site.Origin() << "\r\n";
  // Stands in for xdg-open: records its arguments, NUL-ended.
  fs::create_directories(home_ / "bin");
  const fs::path opened = home_ / "opened";
  std::ofstream(home_ / "bin" / "xdg-open")
      << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << opened.string()
      << "'\n";
  fs::permissions(home_ / "bin" / "xdg-open", fs::perms::owner_all);

  Widget& program = Launch({{"PATH", (home_ / "bin").string() + ":" + std::getenv("PATH")}});
  const std::string alert = x_->WaitForWindow("Vindaro v1.0.0 alert", 20s);
  ASSERT_FALSE(alert.empty()) << "no alert";
  const auto a = x_->GeometryOf(alert);
  EXPECT_LE(a.width, 1280);
  EXPECT_LE(a.height, 1024);
  X({"xdotool", "windowactivate", "--sync", alert, "key", "Return"});
  for (int i = 0; i < 50 && !x_->VisibleWindows("Vindaro v1.0.0 alert").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(x_->VisibleWindows("Vindaro v1.0.0 alert").empty()) << "OK did not close it";

  const std::string widget = program.WaitForWindow();
  ASSERT_FALSE(widget.empty()) << "the widget goes on after the alert";
  const auto g = x_->GeometryOf(widget);
  X({"xdotool", "mousemove", std::to_string(g.x + 203), std::to_string(g.y + 49), "sleep", "0.2",
     "click", "1"});
  const std::string dialog = x_->WaitForWindow(":: Vindaro - Info - Settings ::", 10s);
  ASSERT_FALSE(dialog.empty());
  const auto d = SettledGeometry(dialog);
  X({"xdotool", "mousemove", std::to_string(d.x + 212), std::to_string(d.y + 20), "click", "1"});
  std::string recorded;
  for (int i = 0; i < 50 && recorded.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    recorded = ReadText(opened);
  }
  EXPECT_EQ(recorded, site.Origin() + "/blog/download" + std::string(1, '\0'));
}

// Where xdg-open is missing (a source install without xdg-utils): the home button opens the
// page through the toolkit's own way to a browser, $BROWSER here, as one argument.
TEST_F(ManagedWindowTest, WithoutXdgOpenTheHomeButtonOpensThroughTheBrowserVariable) {
  fs::create_directories(home_ / "bin");
  const fs::path opened = home_ / "opened";
  const fs::path browser = home_ / "browser";
  std::ofstream(browser) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '"
                         << opened.string() << "'\n";
  fs::permissions(browser, fs::perms::owner_all);

  Widget& program = Launch({{"PATH", (home_ / "bin").string()},  // no xdg-open, no browser
                            {"BROWSER", browser.string()},
                            {"DEFAULT_BROWSER", ""}});
  const std::string widget = program.WaitForWindow();
  ASSERT_FALSE(widget.empty());
  const auto g = x_->GeometryOf(widget);
  X({"xdotool", "mousemove", std::to_string(g.x + 25), std::to_string(g.y + 9), "sleep", "0.2",
     "click", "1"});

  std::string recorded;
  EXPECT_TRUE(Eventually([&] { return !(recorded = ReadText(opened)).empty(); }, 10s))
      << "the home page was not opened";
  EXPECT_EQ(recorded, "http://127.0.0.1:9/blog/" + std::string(1, '\0'));
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u) << "a box came up though the page opened";
}

// With no way at all to a browser, the first press says so in plain words, once; a later
// press tries again and says nothing.
TEST_F(ManagedWindowTest, WithNoBrowserAtAllTheHomeButtonSaysSoOnce) {
  fs::create_directories(home_ / "bin");
  const fs::path log = home_ / "stderr";
  Widget& program = started_.emplace_back(
      *x_, testsupport::WidgetOptions{
               .home = home_,
               .appdata = appdata_,
               .env = {{"PATH", (home_ / "bin").string()},
                       {"BROWSER", ""},
                       {"DEFAULT_BROWSER", ""},
                       {"QT_LOGGING_RULES", "vindaro.shell=true;vindaro.box=true"}},
               .stderrFile = log.string()});
  const std::string widget = program.WaitForWindow();
  ASSERT_FALSE(widget.empty());
  const auto g = x_->GeometryOf(widget);
  const auto pressHome = [&] {
    X({"xdotool", "mousemove", std::to_string(g.x + 25), std::to_string(g.y + 9), "sleep", "0.2",
       "click", "1"});
  };
  const auto boxes = [&] {
    auto ids = x_->VisibleWindows("Vindaro");
    std::erase(ids, widget);
    return ids;
  };
  const auto tries = [&] {
    const std::string text = ReadText(log);
    int count = 0;
    for (auto at = text.find("no browser could be started"); at != std::string::npos;
         at = text.find("no browser could be started", at + 1))
      ++count;
    return count;
  };

  pressHome();
  std::vector<std::string> shown;
  ASSERT_TRUE(Eventually([&] { return (shown = boxes()).size() == 1; }, 10s)) << "no word";
  // The box's words, as the diagnostics give what the user was told.
  EXPECT_NE(ReadText(log).find(
                "Vindaro: No web browser could be started to open http://127.0.0.1:9/blog/"),
            std::string::npos)
      << ReadText(log);
  X({"xdotool", "windowactivate", "--sync", shown[0], "key", "Return"});
  ASSERT_TRUE(Eventually([&] { return boxes().empty(); }, 10s)) << "OK did not close the box";

  pressHome();
  EXPECT_TRUE(Eventually([&] { return tries() == 2; }, 10s)) << "the second press tried nothing";
  EXPECT_FALSE(Eventually([&] { return !boxes().empty(); }, 1s)) << "said twice";
  EXPECT_TRUE(program.Running());
}
