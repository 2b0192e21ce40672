// The widget in a Wayland session, for real: sway on its own display with XWayland, the
// widget as the session's user through XWayland (its own choice) and natively, a person's
// pointer and keys as sway's devices (XTest on the display sway reads them from).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaylandSession.h"
#include "tests/support/Widget.h"

// X headers last: their macros (None, Bool, Status) clash with GoogleTest's names.
#include <X11/keysym.h>

#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::WaylandSession;

namespace {

enum class Mode { XWayland, Native };

std::string Name(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::XWayland ? "XWayland" : "Native";
}

class WaylandDesktopTest : public ::testing::TestWithParam<Mode> {
 protected:
  static void SetUpTestSuite() { session_ = new WaylandSession(SOUND_SERVER_SCRIPT); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(session_->Ok()) << session_->Problem();
    hand_.emplace(session_->DeviceDisplay());
    ASSERT_TRUE(hand_->Ok()) << "no XTest on sway's device display";
    hand_->Move(handX_, handY_);
    service_.Routes().Get("/feeds/api/videos",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard lock(mutex_);
                            queries_.push_back(req.get_param_value("q"));
                            res.set_content("<feed/>", "application/atom+xml");
                          });
    ASSERT_TRUE(service_.Start());
    testsupport::WriteWebConfig(appdata_, service_.Origin(), "videos.test");
    std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary)
        << "Blue Harbour\r\nMorning Tram\r\n";
  }
  void TearDown() override {
    widget_.reset();
    service_.Stop();
  }

  void Options(const std::string& lines) {
    std::ofstream(appdata_ / "Vindaro" / "options.cfg", std::ios::binary) << lines;
  }
  testsupport::Widget& Start(std::vector<std::string> args = {}, std::string stderrFile = {}) {
    widget_.emplace(*session_,
                    testsupport::WidgetOptions{.home = home_.Path(),
                                               .appdata = appdata_,
                                               .args = std::move(args),
                                               .stderrFile = std::move(stderrFile)},
                    GetParam() == Mode::Native);
    return *widget_;
  }
  // The widget as sway shows it, once it is shown.
  std::optional<WaylandSession::View> Shown() const {
    std::optional<WaylandSession::View> found;
    for (const auto& view : session_->Views())
      if (view.title == "Vindaro" && view.width == 234) found = view;
    return found;
  }
  // Shown, given the keyboard as a new window is, and its history dropped down (which the
  // field's focus brings): ready for the hand. A person acts once the list has dropped;
  // sway 1.7 was seen to drop the clicks of a pointer that came onto the widget in the
  // moment before the list's pop-up mapped.
  std::optional<WaylandSession::View> AwaitShown() const {
    std::optional<WaylandSession::View> view;
    Eventually([&] { return (view = Shown()).has_value() && view->focused && ListShows(*view); },
               20s);
    return view;
  }
  // Most of a strip across the list's first row is the list's light background, where the
  // widget is dark.
  bool ListShows(const WaylandSession::View& view) const {
    const auto strip = hand_->Pixels(view.x + 22, view.y + 52, 40, 1);
    int light = 0;
    for (const unsigned long p : strip)
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 150) ++light;
    return light > 20;
  }
  // The widget's menu while it shows: natively the one window sway shows (the widget is
  // hidden); through XWayland an X pop-up of its own, which sway does not list.
  struct Menu {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Menu> MenuShown() const;
  std::vector<std::string> Queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  void Type(const std::string& text) {
    for (const char c : text) hand_->Key(c == ' ' ? XK_space : static_cast<KeySym>(c));
  }
  void SelectAll() {
    XTestKey(XK_Control_L, true);
    hand_->Key(XK_a);
    XTestKey(XK_Control_L, false);
  }
  void XTestKey(KeySym key, bool down);
  // The hand glides to (x, y) as a hand does, through the places between; a pointer that
  // jumped from the bare desktop onto a window with one motion was seen to lose the press
  // that followed at once.
  void Glide(int x, int y) {
    for (int i = 1; i <= 8; ++i)
      hand_->Move(handX_ + (x - handX_) * i / 8, handY_ + (y - handY_) * i / 8);
    handX_ = x;
    handY_ = y;
  }
  // Its close button clicked: the widget, and so every window of the session, gone.
  bool HideWithItsButton(const WaylandSession::View& view) {
    Glide(view.x + 204, view.y + 17);
    hand_->Click(1);
    return Eventually([&] { return session_->Views().empty(); }, 10s);
  }
  // Shown again at `place`'s corner: sway shows it in the middle first, then the widget asks
  // to go back. `now`: where it was seen last.
  bool ComesBackTo(const WaylandSession::View& place, std::optional<WaylandSession::View>& now) {
    return Eventually([&] { return (now = Shown()) && now->x == place.x && now->y == place.y; },
                      10s);
  }
  // Drags the widget by its background by (dx, dy), checked; where it is then.
  std::optional<WaylandSession::View> DragBy(const WaylandSession::View& view, int dx, int dy) {
    int x = view.x + 225, y = view.y + 33;
    Glide(x, y);
    hand_->Button(1, true);
    std::optional<WaylandSession::View> now;
    const bool follows = Eventually(
        [&] {
          Glide(--x, y);
          now = Shown();
          return now && now->x != view.x;
        },
        10s, 100ms);
    EXPECT_TRUE(follows) << "the widget does not follow the pointer";
    if (!follows) return std::nullopt;
    const int fromX = now->x, fromY = now->y, handX = x, handY = y;
    for (int i = 1; i <= 20; ++i) Glide(x = handX + dx * i / 20, y = handY + dy * i / 20);
    hand_->Button(1, false);
    EXPECT_TRUE(Eventually(
        [&] {
          now = Shown();
          return now && now->x == fromX + dx && now->y == fromY + dy;
        },
        5s))
        << "the widget is at " << (now ? now->x : -1) << "," << (now ? now->y : -1) << ", not at "
        << fromX + dx << "," << fromY + dy;
    return now;
  }
  // The environment of a second start in the same session, as the widget's.
  testsupport::Env Relaunched() const;

  static inline WaylandSession* session_ = nullptr;
  testsupport::TempFolder home_{"wayland"};
  fs::path appdata_ = home_.Path() / "appdata";
  testsupport::HttpServer service_;
  std::mutex mutex_;
  std::vector<std::string> queries_;
  std::optional<testsupport::DeviceInput> hand_;
  int handX_ = 512, handY_ = 384;  // where Xvfb starts its pointer
  std::optional<testsupport::Widget> widget_;
};

}  // namespace

#include <X11/extensions/XTest.h>

void WaylandDesktopTest::XTestKey(KeySym key, bool down) {
  XTestFakeKeyEvent(hand_->Raw(), XKeysymToKeycode(hand_->Raw(), key), down ? 1 : 0, 0);
  XFlush(hand_->Raw());
}

std::optional<WaylandDesktopTest::Menu> WaylandDesktopTest::MenuShown() const {
  if (GetParam() == Mode::Native) {
    const auto views = session_->Views();
    if (views.size() != 1) return std::nullopt;
    return Menu{views[0].x, views[0].y, views[0].width, views[0].height};
  }
  // Asked as the session's user: its X server takes no one else.
  const auto listed = testsupport::Run(
      session_->AsUser({"sh", "-c",
                        "for w in $(xdotool search --onlyvisible --classname vindaro); do "
                        "xdotool getwindowgeometry --shell \"$w\"; done"},
                       {{"DISPLAY", session_->XWaylandDisplay()}}));
  std::optional<Menu> found;
  Menu at;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") at.x = value;
    if (key == "Y") at.y = value;
    if (key == "WIDTH") at.width = value;
    if (key == "HEIGHT") at.height = value;
    // The menu, not a tip (one row) nor the widget.
    if (key == "SCREEN" && at.height > 40 && !(at.width == 234 && at.height == 66)) found = at;
  }
  return found;
}

testsupport::Env WaylandDesktopTest::Relaunched() const {
  testsupport::Env env = session_->SessionEnv();
  env["HOME"] = home_.Path().string();
  env["XDG_RUNTIME_DIR"] = (home_.Path() / "run").string();
  env["XDG_CONFIG_HOME"] = (home_.Path() / ".config").string();
  env["XDG_CACHE_HOME"] = (home_.Path() / ".cache").string();
  env["appdata"] = appdata_.string();
  env["VINDARO_SONGS_OFFLINE"] = "1";
  if (GetParam() == Mode::Native) env["QT_QPA_PLATFORM"] = "wayland";
  return env;
}

namespace {

// With a history the drop-down opens as the field gets the keyboard; typing still goes into
// the field and Enter searches what was typed.
TEST_P(WaylandDesktopTest, TypingWithAHistoryReachesTheField) {
  Start();
  const auto view = AwaitShown();
  ASSERT_TRUE(view) << "the widget did not show";
  Glide(view->x + 60, view->y + 32);
  hand_->Click(1);
  std::this_thread::sleep_for(300ms);
  SelectAll();
  Type("lantern parade");
  hand_->Key(XK_Return);
  EXPECT_TRUE(Eventually([&] { return !Queries().empty(); }, 10s)) << "Enter searched nothing";
  EXPECT_EQ(Queries(), std::vector<std::string>{"lantern parade -vevo"});
  EXPECT_TRUE(widget_->Running());
}

// Where the widget cannot stay on top it says so, once: sway offers X windows no "above" state,
// and a native Wayland window has no way to ask.
TEST_P(WaylandDesktopTest, TheLogSaysOnceThatTheWidgetCannotStayOnTop) {
  const fs::path log = home_.Path() / "stderr.txt";
  Start({"--verbose"}, log.string());
  ASSERT_TRUE(AwaitShown()) << "the widget did not show";
  std::string text;
  ASSERT_TRUE(Eventually(
      [&] {
        text = platform::ReadWholeFile(log).value_or("");
        return text.find("Wayland session") != std::string::npos;
      },
      10s))
      << text;
  std::vector<std::string> said;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find("on top") != std::string::npos) said.push_back(line);
  ASSERT_EQ(said.size(), 1u) << text;
  EXPECT_NE(
      said[0].find(GetParam() == Mode::Native ? "no way to stay on top"
                                              : "the window manager offers no staying on top"),
      std::string::npos)
      << said[0];
  EXPECT_TRUE(widget_->Running());
}

// Auto-hide judges the pointer as it truly is: a pointer resting on the widget keeps it, one
// that left it for the desktop hides it (XWayland's own pointer stays where it last was over
// an X window, natively the toolkit knows the pointer only over its windows).
TEST_P(WaylandDesktopTest, AutoHideKeepsTheWidgetUnderARestingPointerAndHidesItOnceLeft) {
  Options("[AUH]=1\r\n");
  Start();
  const auto view = AwaitShown();
  ASSERT_TRUE(view) << "the widget did not show";
  Glide(view->x + 100, view->y + 10);
  Glide(view->x + 110, view->y + 12);
  // Five seconds away hide it: twice that resting on it must not.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 10s) {
    ASSERT_TRUE(Shown()) << "hidden from under a resting pointer";
    std::this_thread::sleep_for(250ms);
  }
  Glide(view->x - 100, view->y - 100);
  Glide(60, 60);
  EXPECT_TRUE(Eventually([&] { return !Shown(); }, 20s)) << "not hidden once the pointer left";
}

// A person drags the widget by its background. Only the compositor moves a window, from when
// it gets the widget's request: the hand edges on until the widget follows, and from then on
// the widget keeps exactly to the hand.
TEST_P(WaylandDesktopTest, DraggingTheBackgroundMovesTheWidget) {
  Start();
  const auto view = AwaitShown();
  ASSERT_TRUE(view) << "the widget did not show";
  DragBy(*view, -150, 100);
}

// Moved, hidden by its close button and started again (as a key the compositor binds to
// vindaro would), the widget comes back where it was, with the keyboard.
TEST_P(WaylandDesktopTest, ASecondStartShowsTheHiddenWidgetWhereItWas) {
  Start();
  const auto shown = AwaitShown();
  ASSERT_TRUE(shown) << "the widget did not show";
  // Away from the middle, where sway puts every window it shows.
  const auto view = DragBy(*shown, -200, 150);
  ASSERT_TRUE(view);
  ASSERT_TRUE(HideWithItsButton(*view)) << "the close button did not hide it";

  const auto second =
      testsupport::Run(session_->AsUser({session_->ProgramForUser(VINDARO_BINARY)}, Relaunched()));
  EXPECT_EQ(second.exitCode, 0);
  std::optional<WaylandSession::View> again;
  ASSERT_TRUE(Eventually([&] { return (again = Shown()).has_value(); }, 20s))
      << "the second start did not show the widget";
  EXPECT_TRUE(ComesBackTo(*view, again)) << "the widget is at " << again->x << "," << again->y
                                         << ", not at " << view->x << "," << view->y;
  // Summoned, it has the keyboard again; the close button took it from the field when it was
  // pressed, so a click puts it back there, and what is typed then is searched.
  ASSERT_TRUE(Eventually([&] { return (again = Shown()).has_value() && again->focused; }, 10s))
      << "the widget came back without the keyboard";
  Glide(again->x + 60, again->y + 32);
  hand_->Click(1);
  std::this_thread::sleep_for(300ms);  // a person's pause between the click and typing
  SelectAll();
  Type("morning tram");
  hand_->Key(XK_Return);
  EXPECT_TRUE(Eventually([&] { return !Queries().empty(); }, 10s)) << "Enter searched nothing";
  EXPECT_EQ(Queries(), std::vector<std::string>{"morning tram -vevo"});
}

// Through XWayland the circle is seen where the X server sees the pointer: over an X window.
// Drawn there, it shows the hidden widget on the circle, not where sway would put it (the
// middle of the screen).
TEST_P(WaylandDesktopTest, ACircleOverAnXWindowShowsTheWidgetOnIt) {
  if (GetParam() == Mode::Native) GTEST_SKIP() << "natively no circle can be seen";
  Start();
  const auto view = AwaitShown();
  ASSERT_TRUE(view) << "the widget did not show";
  ASSERT_TRUE(HideWithItsButton(*view)) << "the close button did not hide it";
  // Another program's X window, which sway spreads over the screen.
  testsupport::Process cover = testsupport::Process::Start(
      session_->AsUser({"xmessage", "-name", "cover", "under the circle"},
                       {{"DISPLAY", session_->XWaylandDisplay()}}));
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& v : session_->Views())
          if (v.shell == "xwayland" && v.width > 600) return true;
        return false;
      },
      10s))
      << "the X window did not show";

  constexpr int kCx = 300, kCy = 250, kRadius = 30, kSteps = 40;
  const auto at = [&](int step) {
    const double a = 2 * M_PI * step / kSteps + 0.3;  // clockwise on the screen
    return std::pair<int, int>{kCx + static_cast<int>(std::lround(kRadius * std::cos(a))),
                               kCy + static_cast<int>(std::lround(kRadius * std::sin(a)))};
  };
  Glide(at(0).first, at(0).second);
  std::this_thread::sleep_for(300ms);  // the hand rests before it draws
  std::optional<WaylandSession::View> again;
  // Turns at a hand's pace until the widget shows; a busy machine may lose a step.
  const bool summoned = Eventually(
      [&] {
        for (int step = 1; step <= kSteps; ++step) {
          hand_->Move(handX_ = at(step).first, handY_ = at(step).second);
          std::this_thread::sleep_for(15ms);
        }
        return (again = Shown()).has_value();
      },
      20s, 0ms);
  ASSERT_TRUE(summoned) << "the circle did not show the widget";
  EXPECT_TRUE(Eventually(
      [&] {
        again = Shown();
        return again && std::abs(again->x + 117 - kCx) <= 4 && std::abs(again->y + 33 - kCy) <= 4;
      },
      10s))
      << "the widget is at " << again->x << "," << again->y << ", not on the circle at " << kCx
      << "," << kCy;
  cover.Kill();
}

// Where the desktop portal has global shortcuts (a stand-in portal on the session's bus here),
// its shortcut shows the hidden widget where it was, as a second start does.
TEST_P(WaylandDesktopTest, ThePortalsShortcutShowsTheHiddenWidgetWhereItWas) {
  const fs::path record = home_.Path() / "portal.txt";
  session_->GiveToUser(home_.Path());
  testsupport::Process portal = testsupport::Process::Start(
      session_->AsUser({session_->ProgramForUser(FAKE_DESKTOP), "--portal=ok", record.string()},
                       session_->SessionEnv()));
  ASSERT_TRUE(Eventually([&] { return fs::exists(record); }, 10s)) << "no stand-in portal";
  Start();
  const auto shown = AwaitShown();
  ASSERT_TRUE(shown) << "the widget did not show";
  ASSERT_TRUE(Eventually(
      [&] {
        return platform::ReadWholeFile(record).value_or("").find("bind|ours|show|Show Vindaro|") !=
               std::string::npos;
      },
      20s))
      << "no shortcut was asked for: " << platform::ReadWholeFile(record).value_or("");
  const auto view = DragBy(*shown, 180, -120);
  ASSERT_TRUE(view);
  ASSERT_TRUE(HideWithItsButton(*view)) << "the close button did not hide it";

  const auto pressed = testsupport::Run(
      session_->AsUser({"dbus-send", "--session", "--print-reply",
                        "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "org.vindaro.FakePortal.Activate", "string:show", "string:"},
                       session_->SessionEnv()));
  ASSERT_EQ(pressed.exitCode, 0) << pressed.out;
  std::optional<WaylandSession::View> again;
  ASSERT_TRUE(Eventually([&] { return (again = Shown()).has_value(); }, 20s))
      << "the shortcut did not show the widget";
  EXPECT_TRUE(ComesBackTo(*view, again)) << "the widget is at " << again->x << "," << again->y
                                         << ", not at " << view->x << "," << view->y;
  portal.Kill();
}

// The tray's menu with the widget hidden opens at the tray, where the tray says the click was.
// Natively it is a window of its own (it has no shown window to hang from), which a tiling
// compositor must not stretch over the screen, and which sway puts where it is asked. Through
// XWayland it is an X pop-up: the X server last saw the pointer over the widget, far from the
// bar.
TEST_P(WaylandDesktopTest, TheTrayMenuOfAHiddenWidgetOpensAtTheTray) {
  Start();
  const auto view = AwaitShown();
  ASSERT_TRUE(view) << "the widget did not show";
  ASSERT_TRUE(HideWithItsButton(*view)) << "the close button did not hide it";
  // The bar's tray is at the bottom right; the icon docks there once the tray has it.
  const int iconX = 1024 - 12, iconY = 768 - 12;
  const auto iconShown = [&] {
    const auto strip = hand_->Pixels(iconX - 6, iconY, 12, 1);
    int light = 0;
    for (const unsigned long p : strip)
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 100) ++light;
    return light > 2;
  };
  ASSERT_TRUE(Eventually(iconShown, 20s)) << "the icon never docked in the bar's tray";

  std::optional<Menu> menu;
  const bool opened = Eventually(
      [&] {
        Glide(iconX - 1, iconY);
        Glide(iconX, iconY);
        hand_->Click(3);
        return Eventually([&] { return (menu = MenuShown()).has_value(); }, 2s);
      },
      20s, 0ms);
  ASSERT_TRUE(opened) << "no menu came";
  EXPECT_LT(menu->width, 400) << "the menu is " << menu->width << " wide";
  EXPECT_LT(menu->height, 300) << "the menu is " << menu->height << " high";
  // Its corner nearest the bar within reach of the icon (natively sway shows it in the middle
  // first, and the widget asks it to put the menu there).
  EXPECT_TRUE(Eventually(
      [&] {
        const auto now = MenuShown();
        if (now) menu = now;
        return now && now->x + now->width >= iconX - 40 && now->y + now->height >= iconY - 40;
      },
      10s))
      << "the menu is at " << menu->x << "," << menu->y;
  hand_->Key(XK_Escape);
  EXPECT_TRUE(Eventually([&] { return !MenuShown(); }, 10s)) << "Esc kept the menu";
  EXPECT_TRUE(widget_->Running());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, WaylandDesktopTest, ::testing::Values(Mode::XWayland, Mode::Native),
                         Name);
