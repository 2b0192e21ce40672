// The tray icon of the real widget under Xvfb, docked in a real tray host (trayer), driven
// with device input (XTest) and looked at on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
// Before DeviceInput.h: X headers' macros break the HTTP library.
#include "tests/support/HttpServer.h"

#include "tests/support/DeviceInput.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, True …) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::Widget;
using testsupport::XServer;

using testsupport::Eventually;

namespace {

constexpr int kScreenHeight = 1024;
constexpr int kWidgetWidth = 234, kWidgetHeight = 66;

}  // namespace

class TrayDesktopTest : public ::testing::Test {
 protected:
  // One display for the suite: a window manager and a tray host along the bottom edge.
  static void SetUpTestSuite() {
    x_ = new XServer();
    if (!x_->Ok() || !x_->StartWindowManager()) return;
    tray_ = new Process(
        Process::Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                        "--width", "120", "--height", "32", "--SetDockType", "true"},
                       {{"DISPLAY", x_->Display()}}));
    // The host owns the tray's selection once it is ready.
    Display* display = XOpenDisplay(x_->Display().c_str());
    if (display == nullptr) return;
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    trayOk_ = Eventually([&] { return XGetSelectionOwner(display, selection) != 0; }, 5s);
    XCloseDisplay(display);
  }
  static void TearDownTestSuite() {
    delete tray_;
    tray_ = nullptr;
    delete x_;
    x_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    ASSERT_TRUE(trayOk_) << "no tray host";
    folder_ = std::make_unique<testsupport::TempFolder>("tray");
    home_ = folder_->Path();
    fs::create_directories(home_ / "appdata");
    input_.emplace(x_->Display());
    ASSERT_TRUE(input_->Ok()) << "no XTest on the display";
    display_ = input_->Raw();
    // The display outlives each test: the pointer starts away from the tray, wherever the last
    // test left it, or a new icon docks under it already hovered.
    MoveTo(400, 300);
    // Windows come and go while the tree is walked: a vanished one is simply not there.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    started_.clear();
    input_.reset();
    folder_.reset();
  }

  Widget& Launch() { return started_.emplace_back(*x_, testsupport::WidgetOptions{.home = home_}); }

  // The program's viewable windows (by their class), anywhere in the tree (a docked icon is
  // a child of the tray host's window): the widget by its size, the icon by its place in the
  // tray along the bottom edge.
  void Collect(Window window, std::vector<XServer::Geometry>& found) const {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) != 0 &&
        attributes.map_state == IsViewable && XGetClassHint(display_, window, &hint) != 0 &&
        hint.res_name != nullptr && std::string(hint.res_name) == "vindaro") {
      XServer::Geometry g{0, 0, attributes.width, attributes.height};
      Window child = 0;
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y,
                            &child);
      found.push_back(g);
    }
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned i = 0; i < count; ++i) Collect(children[i], found);
    if (children != nullptr) XFree(children);
  }
  std::optional<XServer::Geometry> FindWindow(bool icon) const {
    std::vector<XServer::Geometry> found;
    Collect(DefaultRootWindow(display_), found);
    for (const auto& g : found) {
      const bool isWidget = g.width == kWidgetWidth && g.height == kWidgetHeight;
      const bool docked = g.width > 0 && g.width < 64 && g.y >= kScreenHeight - 40;
      if (icon ? docked : isWidget) return g;
    }
    return std::nullopt;
  }
  XServer::Geometry WaitForIcon() {
    std::optional<XServer::Geometry> icon;
    Eventually([&] { return (icon = FindWindow(true)).has_value(); }, 20s);
    return icon.value_or(XServer::Geometry{});
  }
  bool WidgetShown() const { return FindWindow(false).has_value(); }

  // A hand on the mouse and keyboard: device input through XTest.
  void MoveTo(int x, int y) { input_->Move(x, y); }
  void ClickAt(int x, int y, unsigned button) {
    MoveTo(x, y);
    std::this_thread::sleep_for(100ms);
    input_->Click(button);
  }
  void Key(KeySym symbol) {
    input_->Key(symbol);
    std::this_thread::sleep_for(100ms);
  }
  static int CentreX(const XServer::Geometry& g) { return g.x + g.width / 2; }
  static int CentreY(const XServer::Geometry& g) { return g.y + g.height / 2; }

  // The screen's pixels in a rectangle, as the server has them.
  std::vector<unsigned long> Pixels(int x, int y, int width, int height) {
    return input_->Pixels(x, y, width, height);
  }

  // Whether a popup menu of the program's shows: a window of its own straight on the root,
  // placed by the program itself (override-redirect), that is not a tooltip.
  bool MenuShown() const {
    static const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    static const Atom tooltip = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    const auto isTooltip = [&](Window window) {
      Atom actual = 0;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      bool found = false;
      if (XGetWindowProperty(display_, window, type, 0, 8, False, XA_ATOM, &actual, &format, &count,
                             &left, &data) == Success &&
          data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, tooltip) != atoms + count;
      }
      if (data != nullptr) XFree(data);
      return found;
    };
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
      return false;
    bool shown = false;
    for (unsigned i = 0; i < count && !shown; ++i) {
      XWindowAttributes attributes{};
      XClassHint hint{};
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable || !attributes.override_redirect)
        continue;
      if (XGetClassHint(display_, children[i], &hint) != 0) {
        shown = hint.res_name != nullptr && std::string(hint.res_name) == "vindaro" &&
                !isTooltip(children[i]);
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
    return shown;
  }

  // Right click on the icon, then the menu's items by keyboard: the `n`th item (separators are
  // skipped) is chosen.
  void ChooseFromMenu(const XServer::Geometry& icon, int n) {
    ClickAt(CentreX(icon), CentreY(icon), 3);
    ASSERT_TRUE(Eventually([&] { return MenuShown(); }, 10s)) << "no menu";
    for (int i = 0; i < n; ++i) Key(XK_Down);
    Key(XK_Return);
  }

  static XServer* x_;
  static Process* tray_;
  static bool trayOk_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_;
  std::optional<testsupport::DeviceInput> input_;
  Display* display_ = nullptr;  // input_'s connection
  std::deque<Widget> started_;
};

XServer* TrayDesktopTest::x_ = nullptr;
Process* TrayDesktopTest::tray_ = nullptr;
bool TrayDesktopTest::trayOk_ = false;

TEST_F(TrayDesktopTest, IconDocksAndALeftClickShowsTheHiddenWidget) {
  Launch();
  const auto icon = WaitForIcon();
  ASSERT_GT(icon.width, 0) << "the icon never docked";
  ASSERT_TRUE(Eventually([&] { return WidgetShown(); }, 10s));

  // The widget's close button hides it.
  const auto widget = *FindWindow(false);
  ClickAt(widget.x + 196 + 8, widget.y + 9 + 8, 1);
  ASSERT_TRUE(Eventually([&] { return !WidgetShown(); }, 5s));

  ClickAt(CentreX(icon), CentreY(icon), 1);
  EXPECT_TRUE(Eventually([&] { return WidgetShown(); }, 5s));
}

TEST_F(TrayDesktopTest, MenuSettingsOpensTheSettingsWindow) {
  Launch();
  const auto icon = WaitForIcon();
  ASSERT_GT(icon.width, 0) << "the icon never docked";

  ChooseFromMenu(icon, 2);  // Show, Settings...

  EXPECT_FALSE(x_->WaitForWindow(":: Vindaro - Info - Settings ::", 5s).empty());
}

// Each item's own key chooses it at once: S shows the hidden widget, T opens the settings.
TEST_F(TrayDesktopTest, MenuItemsAreChosenByTheirOwnKeys) {
  Launch();
  const auto icon = WaitForIcon();
  ASSERT_GT(icon.width, 0) << "the icon never docked";
  ASSERT_TRUE(Eventually([&] { return WidgetShown(); }, 10s));
  const auto widget = *FindWindow(false);
  ClickAt(widget.x + 196 + 8, widget.y + 9 + 8, 1);  // its close button hides it
  ASSERT_TRUE(Eventually([&] { return !WidgetShown(); }, 5s));

  ClickAt(CentreX(icon) - 4, CentreY(icon), 3);
  ASSERT_TRUE(Eventually([&] { return MenuShown(); }, 10s)) << "no menu";
  Key(XK_s);
  EXPECT_TRUE(Eventually([&] { return WidgetShown(); }, 5s)) << "S did not choose Show";
  EXPECT_TRUE(Eventually([&] { return !MenuShown(); }, 5s)) << "the menu stayed open";
  EXPECT_TRUE(x_->VisibleWindows(":: Vindaro - Info - Settings ::").empty());

  // Away from the first click by more than a double click's reach: a second click there, soon
  // after, would be the first's double click, which pops up no menu.
  ClickAt(CentreX(icon) + 8, CentreY(icon), 3);
  ASSERT_TRUE(Eventually([&] { return MenuShown(); }, 10s)) << "no menu";
  Key(XK_t);
  EXPECT_FALSE(x_->WaitForWindow(":: Vindaro - Info - Settings ::", 5s).empty())
      << "T did not choose Settings...";
}

TEST_F(TrayDesktopTest, MenuExitEndsTheProgramAndTheIconLeavesTheTray) {
  Widget& widget = Launch();
  const auto icon = WaitForIcon();
  ASSERT_GT(icon.width, 0) << "the icon never docked";

  ChooseFromMenu(icon, 3);  // Show, Settings..., Exit

  const auto code = widget.Wait(10s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(Eventually([&] { return FindWindow(true).has_value(); }, 1s));
}

TEST_F(TrayDesktopTest, HoverChangesTheIconsPixelsForAboutASecond) {
  Launch();
  const auto icon = WaitForIcon();
  ASSERT_GT(icon.width, 0) << "the icon never docked";
  // The pointer comes in at the icon's top edge; a tooltip shows above it, so the lower half
  // stays clear to look at.
  const int lookY = icon.y + icon.height / 2;
  const int lookHeight = icon.height - icon.height / 2;
  const auto look = [&] { return Pixels(icon.x, lookY, icon.width, lookHeight); };
  const auto start = look();

  // The first hover ends with the icon at rest, which is where later hovers come back to.
  MoveTo(CentreX(icon), icon.y + 2);
  ASSERT_TRUE(Eventually([&] { return look() != start; }, 3s)) << "no hover picture";
  MoveTo(400, 300);
  // At rest once the picture has stayed the same for longer than a hover lasts.
  auto rest = look();
  auto still = std::chrono::steady_clock::now();
  Eventually(
      [&] {
        const auto now = look();
        if (now != rest) {
          rest = now;
          still = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still > 1500ms;
      },
      15s, 100ms);

  MoveTo(CentreX(icon) - 1, icon.y + 2);
  const auto entered = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] { return look() != rest; }, 2s)) << "no hover picture";
  const auto hover = look();
  MoveTo(400, 300);
  // Not pixel for pixel the rest seen before: the toolkit may draw the normal picture in its
  // hovered mode when it comes back before the tray has heard that the pointer left.
  ASSERT_TRUE(Eventually([&] { return look() != hover; }, 4s)) << "the hover picture stayed";
  const auto back = std::chrono::steady_clock::now() - entered;
  EXPECT_NE(hover, start);
  EXPECT_GE(back, 700ms);
}

TEST(TrayDesktopWithoutHost, TheWidgetStartsWithoutATrayHost) {
  XServer x;
  ASSERT_TRUE(x.Ok());
  testsupport::TempFolder folder("tray-none");
  fs::create_directories(folder.Path() / "appdata");
  Widget widget(x, {.home = folder.Path()});
  EXPECT_FALSE(widget.WaitForWindow().empty());
  EXPECT_TRUE(widget.Running());
  widget.Kill();
}

// Where the desktop's tray speaks StatusNotifierItem (here a stand-in watcher on a private
// bus), the icon is an item on the bus, driven here as a tray host drives it.
class TrayDesktopOverDBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Ok());
    appdata_ = folder_.Path() / "appdata";
    fs::create_directories(appdata_ / "Vindaro");
    daemon_ = testsupport::StartSessionBus(bus_);
    ASSERT_FALSE(bus_.empty()) << "dbus-daemon did not start";
    onBus_ = {{"DBUS_SESSION_BUS_ADDRESS", bus_}};
    desktop_ = Process::Start({FAKE_DESKTOP, "--tray", record_.string()}, onBus_);
    ASSERT_TRUE(Eventually([&] { return fs::exists(record_); }, 10s)) << "no stand-in watcher";
  }
  void TearDown() override {
    if (widget_) widget_->Kill();
    desktop_.Kill();
    daemon_.Kill();
  }

  // The widget, and the item it registered with the watcher.
  void StartWidget() {
    widget_.emplace(x_, testsupport::WidgetOptions{.home = folder_.Path(),
                                                   .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_},
                                                           {"VINDARO_AUDIO_OUTPUT", "null"}}});
    ASSERT_FALSE(widget_->WaitForWindow().empty());
    ASSERT_TRUE(Eventually(
        [&] {
          const std::string lines = platform::ReadWholeFile(record_).value_or("");
          const auto at = lines.find("tray|");
          if (at == std::string::npos) return false;
          item_ = lines.substr(at + 5, lines.find('\n', at) - at - 5);
          return true;
        },
        10s))
        << "the icon never registered";
  }

  std::string OnItem(const std::string& method, std::vector<std::string> arguments) {
    std::vector<std::string> call = {"gdbus", "call",          "--session",           "--dest",
                                     item_,   "--object-path", "/StatusNotifierItem", "--method",
                                     method};
    call.insert(call.end(), arguments.begin(), arguments.end());
    return testsupport::Run(call, onBus_).out;
  }

  XServer x_;
  testsupport::TempFolder folder_{"tray-sni"};
  fs::path appdata_;
  fs::path record_ = folder_.Path() / "desktop.txt";
  std::string bus_;
  testsupport::Env onBus_;
  Process daemon_;
  Process desktop_;
  std::optional<Widget> widget_;
  std::string item_;
};

// Its tip names the song that plays, and "Vindaro" again once nothing does.
TEST_F(TrayDesktopOverDBus, TheTipNamesWhatPlays) {
  // A song that streams in real time for thirty seconds.
  testsupport::HttpServer service;
  service.Routes().Get("/feeds/api/videos", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<feed><link href='http://videos.test/watch?v=blue&amp;feature=x'/>\r\n<entry><title>"
        "Blue Harbour</title><author><name>Quayside</name></author></entry></feed>\r\n",
        "application/atom+xml");
  });
  testsupport::ServeToneInRealTime(service, R"(/v/blue(&.*)?)", 30);
  ASSERT_TRUE(service.Start());
  testsupport::WriteWebConfig(appdata_, service.Origin(), "videos.test");
  std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary) << "blue\r\n";
  StartWidget();

  const auto tip = [&] {
    return OnItem("org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierItem", "ToolTip"});
  };
  const auto says = [&](const std::string& text) {
    return Eventually([&] { return tip().find("'" + text + "'") != std::string::npos; }, 10s);
  };
  EXPECT_TRUE(says("Vindaro")) << tip();

  const auto playerctl = [&](const std::string& what) {
    return testsupport::Run({"playerctl", "-p", "vindaro", what}, onBus_).out;
  };
  playerctl("play");
  EXPECT_TRUE(says("Blue Harbour - Quayside")) << tip();
  playerctl("stop");
  EXPECT_TRUE(says("Vindaro")) << tip();
  EXPECT_TRUE(widget_->Running());
}

// The host names where the click was, and the menu opens there, not where the pointer is:
// a host's panel may be a surface the program never sees the pointer over. The item also
// carries the widget's picture for the host to draw.
TEST_F(TrayDesktopOverDBus, TheMenuOpensWhereTheHostSaysTheClickWas) {
  StartWidget();
  const std::string icon =
      OnItem("org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierItem", "IconPixmap"});
  EXPECT_NE(icon.find("[byte 0x"), std::string::npos) << icon.substr(0, 200);

  testsupport::DeviceInput input(x_.Display());
  ASSERT_TRUE(input.Ok());
  input.Move(40, 40);
  Display* display = input.Raw();
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // The program's menu: a viewable override-redirect window of its own on the root.
  const auto menu = [&]() -> std::optional<XServer::Geometry> {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
      return std::nullopt;
    std::optional<XServer::Geometry> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a{};
      XClassHint hint{};
      if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable ||
          !a.override_redirect || XGetClassHint(display, children[i], &hint) == 0)
        continue;
      // The menu, not the tip: wider than a few letters and with several rows.
      if (hint.res_name != nullptr && std::string(hint.res_name) == "vindaro" && a.height > 40)
        found = XServer::Geometry{a.x, a.y, a.width, a.height};
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    if (children != nullptr) XFree(children);
    return found;
  };
  // Near the bottom right, as a panel there would say: the menu opens upwards from there.
  const int clickX = 900, clickY = kScreenHeight - 10;
  OnItem("org.kde.StatusNotifierItem.ContextMenu",
         {std::to_string(clickX), std::to_string(clickY)});
  std::optional<XServer::Geometry> shown;
  ASSERT_TRUE(Eventually([&] { return (shown = menu()).has_value(); }, 10s)) << "no menu";
  EXPECT_LE(shown->x, clickX);
  EXPECT_GE(shown->x + shown->width, clickX - 2) << "the menu is at x " << shown->x;
  EXPECT_LE(shown->y, clickY);
  EXPECT_GE(shown->y + shown->height, clickY - 2) << "the menu is at y " << shown->y;
  input.Key(XK_Escape);
  EXPECT_TRUE(Eventually([&] { return !menu().has_value(); }, 10s)) << "Esc kept the menu";
  EXPECT_TRUE(widget_->Running());
}
