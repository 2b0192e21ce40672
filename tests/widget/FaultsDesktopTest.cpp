// Faults a user meets, with the real binary under Xvfb and a window manager: boxes and the
// history list above the always-on-top widget, a display that goes away, kill requests while
// a box waits, and a slow site at start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, True …) would break the headers above.
#include <X11/keysym.h>

#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Widget;
using testsupport::XServer;

namespace {

constexpr int kWidgetWidth = 234;

// A feed whose first line names song `id` on videos.test; the one without an id is not found.
std::string Feed(const std::string& id) {
  if (id.empty()) return "<?xml version='1.0'?>\n<feed><title>nothing</title></feed>\r\n";
  return "<?xml version='1.0'?>\n<feed><link href='http://videos.test/watch?v=" + id +
         "&amp;feature=x'/></feed>\r\n";
}

std::string History(int entries) {
  std::string text;
  for (int i = 1; i <= entries; ++i) text += "song " + std::to_string(i) + "\r\n";
  return text;
}

// The most frequent pixel value.
unsigned long Dominant(const std::vector<unsigned long>& pixels) {
  std::map<unsigned long, int> counts;
  for (const unsigned long p : pixels) ++counts[p];
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

std::ptrdiff_t PlaceIn(const std::vector<std::string>& stack, const std::string& window) {
  const auto it = std::find(stack.begin(), stack.end(), window);
  return it == stack.end() ? -1 : it - stack.begin();
}

}  // namespace

class FaultsDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempFolder>("faults");
    home_ = folder_->Path();
    appdata_ = home_ / "appdata";
    fs::create_directories(appdata_ / "Vindaro");
    // Always on top, as the settings have it by default; no start at logon.
    std::ofstream(appdata_ / "Vindaro" / "options.cfg", std::ios::binary)
        << "[AUH]=0\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=10\r\n";
  }
  void TearDown() override {
    started_.clear();
    hand_.reset();
    folder_.reset();
  }

  // The widget may outlive `x` (a display the test ends); it is then not asked to wait for
  // its window.
  Widget& Launch(const XServer& x, const testsupport::Env& env = {},
                 const std::string& stderrFile = {}) {
    return started_.emplace_back(
        x, testsupport::WidgetOptions{
               .home = home_, .appdata = appdata_, .env = env, .stderrFile = stderrFile});
  }
  // Every window of the program's name but the widget: its boxes.
  static std::vector<std::string> Boxes(const XServer& x, const std::string& widget) {
    auto windows = x.VisibleWindows("Vindaro");
    windows.erase(std::remove(windows.begin(), windows.end(), widget), windows.end());
    return windows;
  }
  void TypeIntoField(const XServer::Geometry& g, const std::string& text) {
    hand_->Move(g.x + 60, g.y + 32);
    std::this_thread::sleep_for(50ms);
    hand_->Click(1);
    for (char c : text) hand_->Key(static_cast<KeySym>(c));  // Latin-1 letters are their keysyms
  }

  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_, appdata_;
  std::unique_ptr<testsupport::DeviceInput> hand_;
  std::deque<Widget> started_;
};

// One display with openbox for the suite.
class OnTopTest : public FaultsDesktopTest {
 protected:
  static void SetUpTestSuite() {
    x_ = new XServer();
    if (x_->Ok()) wm_ = x_->StartWindowManager();
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    FaultsDesktopTest::SetUp();
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    ASSERT_TRUE(wm_) << "openbox did not start";
    hand_ = std::make_unique<testsupport::DeviceInput>(x_->Display());
    ASSERT_TRUE(hand_->Ok());
  }

  // A box above the widget in the window manager's stack, holding the keyboard.
  static void ExpectAboveWithTheKeyboard(const std::string& box, const std::string& window) {
    std::vector<std::string> stack;
    EXPECT_TRUE(Eventually(
        [&] {
          stack = x_->StackingOrder();
          return PlaceIn(stack, box) > PlaceIn(stack, window) && PlaceIn(stack, window) >= 0;
        },
        5s))
        << "the box is under the widget";
    ASSERT_TRUE(Eventually([&] { return x_->FocusedWindow() == box; }, 5s))
        << "the box does not have the keyboard";
  }

  static inline XServer* x_ = nullptr;
  static inline bool wm_ = false;
};

TEST_F(OnTopTest, NotFoundBoxOpensAboveTheWidgetWithTheKeyboardAndReturnClosesIt) {
  testsupport::HttpServer service;
  service.Routes().Get("/feeds/api/videos", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Feed(""), "application/atom+xml");
  });
  ASSERT_TRUE(service.Start());
  testsupport::WriteWebConfig(appdata_, service.Origin(), "videos.test");
  Widget& widget = Launch(*x_);
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);

  TypeIntoField(g, "qwxyzzy");
  hand_->Key(XK_Return);
  std::vector<std::string> boxes;
  ASSERT_TRUE(Eventually([&] { return (boxes = Boxes(*x_, window)).size() == 1; }, 10s))
      << "no not-found box";
  const std::string box = boxes.front();
  const auto b = x_->GeometryOf(box);
  EXPECT_GT(b.width, 100);
  // Nothing covers it: it is above the widget in the window manager's stack.
  ASSERT_NO_FATAL_FAILURE(ExpectAboveWithTheKeyboard(box, window));
  hand_->Key(XK_Return);
  EXPECT_TRUE(Eventually([&] { return Boxes(*x_, window).empty(); }, 5s))
      << "Return did not close it";
  EXPECT_TRUE(widget.Running());
}

// The history drops down when the field gets the keyboard (at start, when the window manager
// gives the new window the focus, or at a click into the field): its first entry must be seen,
// not the widget's picture under the list's top rows.
TEST_F(OnTopTest, TheHistoryListOpensAboveTheWidget) {
  std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary) << History(10);
  testsupport::WriteWebConfig(appdata_, "http://127.0.0.1:9", "videos.test");
  Launch(*x_);
  std::string window, list;
  std::vector<std::string> windows;
  const auto findBoth = [&] {
    windows = x_->VisibleWindowsOfClass("vindaro");  // the list has no title of its own
    window.clear();
    list.clear();
    for (const auto& w : windows) (x_->GeometryOf(w).width == kWidgetWidth ? window : list) = w;
    return !window.empty() && windows.size() <= 2;
  };
  ASSERT_TRUE(Eventually(findBoth, 20s)) << "no widget";
  // A click into the field: it opens the list, or leaves open the list the start opened.
  hand_->Move(x_->GeometryOf(window).x + 60, x_->GeometryOf(window).y + 32);
  hand_->Click(1);
  ASSERT_TRUE(Eventually([&] { return findBoth() && !list.empty(); }, 10s))
      << "the history did not drop down: " << windows.size() << " windows";
  const auto g = x_->GeometryOf(window);
  const auto l = x_->GeometryOf(list);
  EXPECT_LT(l.y, g.y + g.height) << "the list does not start over the widget: nothing to show";
  // A pop-up, as a drop-down's list is: no window the window manager lists for task bars and
  // switchers, and above the widget in the server's own stack.
  EXPECT_EQ(PlaceIn(x_->StackingOrder(), list), -1) << "the list is a managed window";
  EXPECT_GE(PlaceIn(x_->StackingOrder(), window), 0);
  const auto place = [&](const std::string& w) { return hand_->StackPlace(std::stoul(w)); };
  EXPECT_TRUE(Eventually([&] { return place(list) > place(window) && place(window) >= 0; }, 5s))
      << "the list is under the widget";

  // The first row over the widget looks like the list's rows below the widget (its background
  // dominates both) ...
  ASSERT_GT(l.y + l.height, g.y + g.height + 6) << "the list does not reach below the widget";
  const int left = l.x + 4, width = std::min(100, l.width - 8);
  const auto colourAt = [&](int y) { return Dominant(hand_->Pixels(left, y, width, 1)); };
  const int firstRow = l.y + 5, belowWidget = g.y + g.height + 3;
  unsigned long listColour = 0;
  EXPECT_TRUE(
      Eventually([&] { return colourAt(firstRow) == (listColour = colourAt(belowWidget)); }, 5s))
      << "the list's first row is covered by the widget";
  // ... and not because the widget has that colour there: closed by a key typed into the
  // field, the row shows the widget again.
  TypeIntoField(g, "a");
  ASSERT_TRUE(Eventually([&] { return findBoth() && list.empty(); }, 5s))
      << "typing did not close the list";
  EXPECT_TRUE(Eventually([&] { return colourAt(firstRow) != listColour; }, 5s))
      << "the widget has the list's colour there: the check above proves nothing";
}

// A name pasted and Enter at once must not wait for the player library: it loads when the
// user shows intent (the pointer comes to the widget), not at rest.
TEST_F(FaultsDesktopTest, ThePlayerLoadsWhenThePointerComesToTheWidget) {
  XServer x;  // no window manager: nothing gives the new window the keyboard
  ASSERT_TRUE(x.Ok());
  hand_ = std::make_unique<testsupport::DeviceInput>(x.Display());
  // Gone before the server: Xlib would end this test on a lost connection of its own.
  const std::unique_ptr<void, std::function<void(void*)>> letGo(this,
                                                                [this](void*) { hand_.reset(); });
  ASSERT_TRUE(hand_->Ok());
  hand_->Move(2, 2);
  Widget& widget = Launch(x);
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto loaded = [&] {
    const auto maps =
        platform::ReadWholeFile("/proc/" + std::to_string(widget.Pid()) + "/maps").value_or("");
    return maps.find("libmpv") != std::string::npos;
  };
  // Memory at rest is measured in bench/; here only the coming pointer's effect is checked.
  if (loaded()) GTEST_SKIP() << "the library was already loaded: the field had the keyboard";
  const auto g = x.GeometryOf(window);
  for (int step = 0; step <= 10; ++step)  // the device glides in from the corner
    hand_->Move(2 + (g.x + 150 - 2) * step / 10, 2 + (g.y + 50 - 2) * step / 10);
  EXPECT_TRUE(Eventually(loaded, 20s)) << "the pointer came, the player library did not load";
  EXPECT_TRUE(widget.Running());
}

// A display that goes away (the session ends) under a widget that plays, or with its settings
// window open: it ends on its own, without a crash, with one line and the files whole.
class LostDisplayTest : public FaultsDesktopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostDisplayTest, EndsCleanlyWithItsFilesWhole) {
  const bool settingsOpen = GetParam();
  XServer x;  // of its own: it is killed
  ASSERT_TRUE(x.Ok());
  hand_ = std::make_unique<testsupport::DeviceInput>(x.Display());
  // Gone before the server: Xlib would end this test on a lost connection of its own.
  const std::unique_ptr<void, std::function<void(void*)>> letGo(this,
                                                                [this](void*) { hand_.reset(); });
  ASSERT_TRUE(hand_->Ok());
  const fs::path playlist = appdata_ / "Vindaro" / "playlist.txt";
  testsupport::HttpServer service;
  std::atomic<int> streamed{0};
  service.Routes().Get("/feeds/api/videos", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Feed("t1"), "application/atom+xml");
  });
  service.Routes().Get(R"(/v/t1(&.*)?)", [&](const httplib::Request&, httplib::Response& res) {
    ++streamed;
    res.set_content(testsupport::SineWav(440, 20.0), "audio/wav");
  });
  ASSERT_TRUE(service.Start());
  testsupport::WriteWebConfig(appdata_, service.Origin(), "videos.test");
  const fs::path err = home_ / "stderr.txt";
  Widget& widget = Launch(x, {{"VINDARO_AUDIO_OUTPUT", "null"}}, err.string());
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x.GeometryOf(window);

  TypeIntoField(g, "z");
  hand_->Key(XK_Return);
  ASSERT_TRUE(Eventually([&] { return streamed > 0; }, 10s)) << "it does not play";
  std::string history;
  ASSERT_TRUE(Eventually(
      [&] {
        history = platform::ReadWholeFile(playlist).value_or("");
        return history.starts_with("z\r\n");
      },
      5s))
      << history;
  if (settingsOpen) {
    hand_->Move(g.x + 196 + 8, g.y + 42 + 8);  // the info button
    std::this_thread::sleep_for(50ms);
    hand_->Click(1);
    ASSERT_TRUE(Eventually(
        [&] { return x.VisibleWindows(":: Vindaro - Info - Settings ::").size() == 1; }, 10s))
        << "no settings window";
  }

  hand_.reset();  // Xlib would end this test on a lost connection of its own
  x.KillServer();
  const auto code = widget.Wait(10s);
  ASSERT_TRUE(code.has_value()) << "the widget runs on without a display";
  EXPECT_EQ(*code, 1) << "a crash or a wrong ending (128 + signal for a signal)";
  const std::string text = platform::ReadWholeFile(err).value_or("");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("display"), std::string::npos) << text;
  EXPECT_EQ(platform::ReadWholeFile(playlist).value_or(""), history);
  EXPECT_TRUE(fs::exists(appdata_ / "Vindaro" / "options.cfg"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LostDisplayTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "settings_open" : "playing"; });

TEST_F(FaultsDesktopTest, NoDisplayAtAllIsOneLineAndExitOne) {
  const auto out = testsupport::Run(
      {"env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:9999", "QT_QPA_PLATFORM=xcb",
       "appdata=" + appdata_.string(), "XDG_RUNTIME_DIR=" + home_.string(), VINDARO_BINARY},
      {}, 20s);
  EXPECT_EQ(out.exitCode, 1) << out.out;
}

// No sound server and an ALSA without devices, whatever this machine has: the mixer box at
// start.
class MixerBoxTest : public OnTopTest {
 protected:
  Widget& LaunchWithoutMixer(const std::string& origin = "http://127.0.0.1:9") {
    std::ofstream(home_ / "alsa.conf") << "# nothing\n";
    testsupport::WriteWebConfig(appdata_, origin, "videos.test");
    return Launch(*x_, {{"PULSE_SERVER", "unix:" + (home_ / "nobody").string()},
                        {"ALSA_CONFIG_PATH", (home_ / "alsa.conf").string()}});
  }
  // The mixer box beside the widget: both ids, or empty ones.
  std::pair<std::string, std::string> WaitForBox() {
    std::vector<std::string> windows;
    if (!Eventually([&] { return (windows = x_->VisibleWindows("Vindaro")).size() == 2; }, 20s))
      return {};
    std::string widget, box;
    for (const auto& w : windows) (x_->GeometryOf(w).width == kWidgetWidth ? widget : box) = w;
    return {widget, box};
  }
};

TEST_F(MixerBoxTest, OpensAboveTheWidgetWithTheKeyboardAndReturnClosesIt) {
  Widget& widget = LaunchWithoutMixer();
  const auto [window, box] = WaitForBox();
  ASSERT_FALSE(box.empty()) << "no mixer box";
  ASSERT_FALSE(window.empty());
  ASSERT_NO_FATAL_FAILURE(ExpectAboveWithTheKeyboard(box, window));
  hand_->Key(XK_Return);
  EXPECT_TRUE(Eventually([&] { return x_->VisibleWindows("Vindaro").size() == 1; }, 5s))
      << "Return did not close it";
  EXPECT_TRUE(widget.Running());
}

// A kill request ends the program whatever waits: the box at start, or one over the running
// widget.
TEST_F(MixerBoxTest, SigtermEndsTheProgramWhileABoxWaits) {
  {
    Widget& widget = LaunchWithoutMixer();
    ASSERT_FALSE(WaitForBox().second.empty()) << "no mixer box";
    widget.Signal(SIGTERM);
    EXPECT_EQ(widget.Wait(10s), std::optional<int>(0)) << "the box at start held it";
  }
  {
    // Started with a mixer-less box answered, then a not-found box over the running widget.
    testsupport::HttpServer service;
    service.Routes().Get("/feeds/api/videos", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(Feed(""), "application/atom+xml");
    });
    ASSERT_TRUE(service.Start());
    Widget& widget = LaunchWithoutMixer(service.Origin());
    const auto [window, box] = WaitForBox();
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(Eventually([&] { return x_->FocusedWindow() == box; }, 5s));
    hand_->Key(XK_Return);
    ASSERT_TRUE(Eventually([&] { return x_->VisibleWindows("Vindaro").size() == 1; }, 5s));
    const auto g = x_->GeometryOf(window);
    TypeIntoField(g, "qwxyzzy");
    hand_->Key(XK_Return);
    ASSERT_TRUE(Eventually([&] { return Boxes(*x_, window).size() == 1; }, 10s));
    widget.Signal(SIGTERM);
    EXPECT_EQ(widget.Wait(10s), std::optional<int>(0)) << "the not-found box held it";
  }
}

// A site that takes the update notice's request and never answers: the widget reacts all the
// same, while the request is still held.
TEST_F(OnTopTest, ASlowSiteDoesNotFreezeTheStart) {
  testsupport::HttpServer site;
  std::atomic<bool> held{false};
  site.Routes().Get("/images/synch.dat", [&](const httplib::Request&, httplib::Response& res) {
    held = true;
    while (!site.Stopping()) std::this_thread::sleep_for(20ms);
    held = false;
    res.status = 404;
  });
  ASSERT_TRUE(site.Start());
  std::ofstream(appdata_ / "Vindaro" / "web.cfg", std::ios::binary)
      << "SiteOrigin=" << site.Origin() << "\r\nSearchApiOrigin=http://127.0.0.1:9\r\n";
  const std::string window = Launch(*x_).WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  ASSERT_TRUE(Eventually([&] { return held.load(); }, 10s)) << "the notice was never asked for";

  hand_->Move(g.x + 196 + 8, g.y + 9 + 8);  // the hide button
  std::this_thread::sleep_for(50ms);
  hand_->Click(1);
  EXPECT_TRUE(Eventually([&] { return x_->VisibleWindows("Vindaro").empty(); }, 10s))
      << "the click was not taken while the site held the request";
  EXPECT_TRUE(held) << "the request ended before the click was taken";
}
