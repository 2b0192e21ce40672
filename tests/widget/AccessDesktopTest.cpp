// The real widget under Xvfb as a reader sees it: the search field shows a usual title whole at
// every scale, typed with XTest keys and read back from the screen; and a screen reader finds
// every control by its name on a private accessibility bus (AT-SPI).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/DeviceInput.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, True …) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Process;
using testsupport::XServer;

namespace {

// The search field's place and size in the widget, in logical pixels.
constexpr int kFieldLeft = 26, kFieldTop = 25, kFieldWidth = 112, kFieldHeight = 16;
// A spot of bare background under the field: a press there takes the keyboard from the field.
constexpr int kBackgroundX = 100, kBackgroundY = 56;

// A session bus and an accessibility bus of the test's own, ended by their PIDs.
class AccessibilityBus {
 public:
  explicit AccessibilityBus(const fs::path& home) {
    std::string address;
    bus_ = testsupport::StartSessionBus(address);
    if (address.empty()) return;
    address_ = address;
    // Its own bus's socket goes under this home, away from anyone else's.
    fs::create_directories(home / "bus-run");
    fs::permissions(home / "bus-run", fs::perms::owner_all, fs::perm_options::replace);
    launcher_ = Process::Start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                               {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                {"HOME", home.string()},
                                {"XDG_RUNTIME_DIR", (home / "bus-run").string()}});
  }
  ~AccessibilityBus() {
    // The launcher ends the accessibility bus it started, and with it the registry.
    launcher_.Signal(SIGTERM);
    if (!launcher_.Wait(3s)) launcher_.Kill();
    bus_.Kill();
  }
  const std::string& Address() const { return address_; }

 private:
  Process bus_;
  Process launcher_;
  std::string address_;
};

struct Seen {
  std::string role, name, description, value;
};

// What the accessibility tree of the running widget shows, or nothing; then the control called
// `press`, if any, is pressed through its accessible action.
std::vector<Seen> AccessibilityTree(const std::string& busAddress, const std::string& display,
                                    const std::string& press = "", const std::string& setTo = "") {
  std::vector<std::string> argv{"/usr/bin/python3", ATSPI_NAMES_SCRIPT, "Vindaro", "15"};
  if (!press.empty()) argv.push_back(press);
  if (!press.empty() && !setTo.empty()) argv.push_back(setTo);  // its value, not a press
  const auto out =
      testsupport::Run(argv, {{"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"DISPLAY", display}}, 30s);
  std::vector<Seen> seen;
  if (out.exitCode != 0) return seen;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    Seen s;
    std::istringstream fields(line);
    std::getline(fields, s.role, '\t');
    std::getline(fields, s.name, '\t');
    std::getline(fields, s.description, '\t');
    std::getline(fields, s.value, '\t');
    seen.push_back(s);
  }
  return seen;
}

// Ink of the field: for each pixel, whether it is dark text (the field is light grey).
struct Ink {
  int width = 0, height = 0;
  std::vector<bool> dark;
  bool At(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)]; }
  std::optional<int> FirstColumn() const {
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y)
        if (At(x, y)) return x;
    return std::nullopt;
  }
  std::optional<int> LastColumn() const {
    for (int x = width - 1; x >= 0; --x)
      for (int y = 0; y < height; ++y)
        if (At(x, y)) return x;
    return std::nullopt;
  }
  std::optional<int> FirstRow() const {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y)) return y;
    return std::nullopt;
  }
  std::optional<int> LastRow() const {
    for (int y = height - 1; y >= 0; --y)
      for (int x = 0; x < width; ++x)
        if (At(x, y)) return y;
    return std::nullopt;
  }
  int Count() const { return static_cast<int>(std::count(dark.begin(), dark.end(), true)); }
};

}  // namespace

class AccessDesktopTest : public testsupport::DisplaySuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    folder_ = std::make_unique<testsupport::TempFolder>("access");
    home_ = folder_->Path();
    fs::create_directories(home_ / "appdata");
    input_.emplace(x_->Display());
    ASSERT_TRUE(input_->Ok()) << "no XTest on the display";
  }
  void TearDown() override {
    started_.clear();
    input_.reset();
    folder_.reset();
  }

  void Launch(const testsupport::Env& extra) {
    started_.emplace_back(*x_, testsupport::WidgetOptions{.home = home_, .env = extra});
  }
  bool WaitForWidget(XServer::Geometry& where) {
    const std::string window = started_.back().WaitForWindow();
    if (window.empty()) return false;
    where = x_->GeometryOf(window);
    std::this_thread::sleep_for(500ms);  // painted
    return true;
  }

  // A press and release of the left button at a point of the screen.
  void ClickAt(int x, int y) {
    input_->Move(x, y);
    std::this_thread::sleep_for(30ms);
    input_->Click(1);
    std::this_thread::sleep_for(100ms);
  }
  // Key by key, as a keyboard types it: Shift held for capitals.
  void Type(const std::string& text) {
    Display* d = input_->Raw();
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (const char c : text) {
      const bool capital = c >= 'A' && c <= 'Z';
      const KeySym symbol = c == ' ' ? XK_space : static_cast<KeySym>(capital ? c - 'A' + 'a' : c);
      if (capital) XTestFakeKeyEvent(d, shift, True, CurrentTime);
      const KeyCode code = XKeysymToKeycode(d, symbol);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      if (capital) XTestFakeKeyEvent(d, shift, False, CurrentTime);
      XFlush(d);
      std::this_thread::sleep_for(20ms);
    }
  }

  // The search field's pixels on the screen; `darkest` counts as ink at or below it (0…255).
  Ink FieldInk(const XServer::Geometry& g, double scale, int darkest) const {
    Ink ink;
    const int left = g.x + static_cast<int>(std::lround(kFieldLeft * scale));
    const int top = g.y + static_cast<int>(std::lround(kFieldTop * scale));
    ink.width = static_cast<int>(std::lround(kFieldWidth * scale));
    ink.height = static_cast<int>(std::lround(kFieldHeight * scale));
    for (const unsigned long pixel : input_->Pixels(left, top, ink.width, ink.height)) {
      const int r = (pixel >> 16) & 0xFF, gr = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      ink.dark.push_back(std::max({r, gr, b}) <= darkest);
    }
    return ink;
  }

  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_;
  std::optional<testsupport::DeviceInput> input_;
  std::deque<testsupport::Widget> started_;
};

class FieldAtScale : public AccessDesktopTest, public ::testing::WithParamInterface<const char*> {};

// The field shows the whole title: what it shows with the cursor after the last letter is what
// it shows from the first letter on, nothing cut at either end, the line in the middle.
TEST_P(FieldAtScale, ShowsAUsualTitleWhole) {
  const double scale = std::stod(GetParam());
  Launch({{"QT_SCALE_FACTOR", GetParam()}});
  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g));
  ASSERT_NEAR(g.width, 234 * scale, 1) << "the scale factor did not take";

  // The empty field shows its hint, grey: lighter than text, darker than the field.
  const Ink hint = FieldInk(g, scale, 0xA0);
  EXPECT_GT(hint.Count() - FieldInk(g, scale, 0x30).Count(), 20) << "no grey hint";

  const int fieldX = g.x + static_cast<int>(std::lround((kFieldLeft + 20) * scale));
  const int fieldY = g.y + static_cast<int>(std::lround((kFieldTop + kFieldHeight / 2) * scale));
  ClickAt(fieldX, fieldY);
  Type("Bohemian Rhapsody");
  // The keyboard leaves the field, so no cursor blinks in the pictures.
  ClickAt(g.x + static_cast<int>(kBackgroundX * scale),
          g.y + static_cast<int>(kBackgroundY * scale));
  std::this_thread::sleep_for(300ms);
  const Ink atEnd = FieldInk(g, scale, 0x60);
  ASSERT_GT(atEnd.Count(), 100) << "nothing typed arrived";

  ClickAt(fieldX, fieldY);
  input_->Key(XK_Home);
  std::this_thread::sleep_for(100ms);
  ClickAt(g.x + static_cast<int>(kBackgroundX * scale),
          g.y + static_cast<int>(kBackgroundY * scale));
  std::this_thread::sleep_for(300ms);
  const Ink atStart = FieldInk(g, scale, 0x60);

  EXPECT_TRUE(atEnd.dark == atStart.dark) << "the text scrolled: it is wider than the field shows";
  const auto first = atStart.FirstColumn(), last = atStart.LastColumn();
  const auto top = atStart.FirstRow(), bottom = atStart.LastRow();
  ASSERT_TRUE(first && last && top && bottom);
  // The first letter's stem stands just inside the field's margin; the last letter ends clear
  // of the right edge.
  EXPECT_GE(*first / scale, 1.5);
  EXPECT_LE(*first / scale, 5);
  EXPECT_LE(*last / scale, kFieldWidth - 4);
  EXPECT_GE(*last - *first, 90 * scale) << "too little of the title shows";
  // Ascenders and descenders both clear of the edges, about as far from each.
  const double above = *top / scale, below = (atStart.height - 1 - *bottom) / scale;
  EXPECT_GE(above, 1);
  EXPECT_GE(below, 1);
  EXPECT_LE(std::abs(above - below), 2.5) << "above " << above << ", below " << below;
}

INSTANTIATE_TEST_SUITE_P(Scales, FieldAtScale, ::testing::Values("1", "1.5", "2"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "x" + name;
                         });

// A screen reader on the desktop's accessibility bus finds every control by name, buttons as
// buttons, each with its tooltip; and it can press a button.
TEST_F(AccessDesktopTest, AScreenReaderFindsEveryControlByName) {
  AccessibilityBus bus(home_);
  ASSERT_FALSE(bus.Address().empty()) << "no session bus";
  // A history, so that the list drops down when the field is clicked.
  fs::create_directories(home_ / "appdata" / "Vindaro");
  std::ofstream(home_ / "appdata" / "Vindaro" / "playlist.txt", std::ios::binary)
      << "Blue Monday\r\nMorning Tram\r\n";
  Launch({{"DBUS_SESSION_BUS_ADDRESS", bus.Address()},
          {"QT_ACCESSIBILITY", "1"},
          {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g));
  ClickAt(g.x + kFieldLeft + 20, g.y + kFieldTop + 8);  // drops the history list
  std::this_thread::sleep_for(300ms);

  const auto tree = AccessibilityTree(bus.Address(), x_->Display(), "Settings");
  ASSERT_FALSE(tree.empty()) << "the widget did not appear on the accessibility bus";
  const auto find = [&](const std::string& name) -> std::optional<Seen> {
    for (const auto& s : tree)
      if (s.name == name) return s;
    return std::nullopt;
  };
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Home page", "push button"}, {"Hide", "push button"},
      {"Settings", "push button"},  {"Play", "push button"},
      {"Volume", "slider"},         {"Search", "text"},
      {"History", "list"},          {"Watch the song's page", "push button"}};
  for (const auto& [name, role] : expected) {
    const auto seen = find(name);
    ASSERT_TRUE(seen) << name << " is not in the accessibility tree";
    if (!role.empty()) {
      EXPECT_EQ(seen->role, role) << name;
    }
    EXPECT_EQ(seen->description, name) << name << ": the tooltip is the description";
  }

  // Pressed by the screen reader, the settings button opens the settings window.
  EXPECT_FALSE(x_->WaitForWindow(":: Vindaro - Info - Settings ::", 10s).empty())
      << "the press did not reach the button";
  // Its two fields inside the history's frame have a name each, not the frame's caption.
  std::vector<Seen> settings;
  std::vector<std::string> fields;
  Eventually(
      [&] {
        settings = AccessibilityTree(bus.Address(), x_->Display());
        fields.clear();
        for (const auto& s : settings)
          if (s.role == "text") fields.push_back(s.name);
        return fields.size() >= 3;
      },
      20s);
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields,
            (std::vector<std::string>{"Search", "Songs kept in the history", "Your playlist"}));
}

// The volume bar is a slider to a screen reader, at the percentage it shows: full at the
// start, a quarter after a press a quarter of the way along it; and the screen reader sets it.
TEST_F(AccessDesktopTest, TheVolumeBarIsASliderAtItsPercentage) {
  AccessibilityBus bus(home_);
  ASSERT_FALSE(bus.Address().empty()) << "no session bus";
  Launch({{"DBUS_SESSION_BUS_ADDRESS", bus.Address()},
          {"QT_ACCESSIBILITY", "1"},
          {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g));
  const auto volume = [&]() -> std::optional<Seen> {
    for (const auto& s : AccessibilityTree(bus.Address(), x_->Display()))
      if (s.name == "Volume") return s;
    return std::nullopt;
  };

  auto seen = volume();
  ASSERT_TRUE(seen) << "the volume bar is not in the accessibility tree";
  EXPECT_EQ(seen->role, "slider");
  EXPECT_EQ(seen->value, "100");

  ClickAt(g.x + 102 + 10, g.y + 10);  // the bar is 40 pixels wide, from x 102
  EXPECT_TRUE(Eventually(
      [&] {
        seen = volume();
        return seen && seen->value == "25";
      },
      20s))
      << (seen ? seen->value : "gone");

  // Set by the screen reader, as a press there would set it.
  ASSERT_FALSE(AccessibilityTree(bus.Address(), x_->Display(), "Volume", "60").empty());
  EXPECT_TRUE(Eventually(
      [&] {
        seen = volume();
        return seen && seen->value == "60";
      },
      20s))
      << (seen ? seen->value : "gone");
}
