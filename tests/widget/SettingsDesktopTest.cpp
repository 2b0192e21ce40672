// The settings window as a user of a light or a dark desktop sees it: every text readable
// against what is behind it, measured from the screen's pixels, and Esc as Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// X headers last: their macros clash with GoogleTest's names.
#include <X11/keysym.h>

#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::DeviceInput;
using testsupport::Eventually;
using testsupport::Widget;

namespace {

constexpr const char* kSettings = ":: Vindaro - Info - Settings ::";

// WCAG 2's relative luminance of a 0xRRGGBB pixel, and the contrast ratio of two.
double Luminance(unsigned long pixel) {
  const auto linear = [](unsigned long channel) {
    const double c = static_cast<double>(channel & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(pixel >> 16) + 0.7152 * linear(pixel >> 8) + 0.0722 * linear(pixel);
}
double Contrast(unsigned long a, unsigned long b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text on its background in a patch of the screen: the background is the patch's most
// common colour, the text's colour the one that stands out from it most (a glyph's core;
// its smoothed edges lie between the two).
struct Reading {
  unsigned long background = 0, text = 0;
  int inked = 0;  // pixels plainly not background: there is a text at all
  double Ratio() const { return Contrast(text, background); }
};
Reading Read(const std::vector<unsigned long>& pixels) {
  std::map<unsigned long, int> counts;
  for (const unsigned long p : pixels) ++counts[p & 0xFFFFFF];
  Reading r;
  r.background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                   return a.second < b.second;
                 })->first;
  r.text = r.background;
  for (const auto& [colour, count] : counts) {
    if (Contrast(colour, r.background) > Contrast(r.text, r.background)) r.text = colour;
    if (Contrast(colour, r.background) >= 1.5) r.inked += count;
  }
  return r;
}

// Where each text of the settings window is, in its pixels: the labels, the check boxes'
// captions (their boxes left out), the frame's title, the fields' insides and the buttons'
// faces inside their borders.
struct Patch {
  const char* text;
  int x, y, width, height;
};
constexpr Patch kTexts[] = {
    {"Current version", 8, 6, 110, 16},
    {"Autohide Vindaro on idle", 28, 32, 150, 17},
    {"Always show Vindaro on top", 28, 51, 200, 19},
    {"Automatically start Vindaro", 28, 72, 200, 17},
    {"Search the video site", 28, 92, 200, 17},
    {"Playlist History", 10, 116, 90, 14},
    {"Keep history for", 16, 132, 74, 16},
    {"10 (the size box)", 99, 135, 19, 13},
    {"last songs", 128, 132, 49, 16},
    {"You can edit your playlist right here:", 16, 155, 170, 16},
    {"Blue Harbour (the editor)", 19, 175, 120, 14},
    {"Share it online with your friends", 16, 284, 140, 16},
    {"Share", 171, 287, 35, 11},
    {"Quit Vindaro", 11, 327, 75, 19},
    {"Save", 139, 327, 51, 19},
    {"Cancel", 211, 327, 51, 19},
};

}  // namespace

class SettingsDesktopTest : public testsupport::DisplaySuite<> {
 protected:
  static void SetUpTestSuite() {
    DisplaySuite::SetUpTestSuite();
    if (x_->Ok()) wmOk_ = x_->StartWindowManager();
  }

  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    ASSERT_TRUE(wmOk_) << "openbox did not start";
    hand_.emplace(x_->Display());
    ASSERT_TRUE(hand_->Ok());
    folder_ = std::make_unique<testsupport::TempFolder>("settings");
    home_ = folder_->Path();
    data_ = home_ / "appdata" / "Vindaro";
    fs::create_directories(data_);
    std::ofstream(data_ / "playlist.txt", std::ios::binary) << "Blue Harbour\r\nMorning Tram\r\n";
  }
  void TearDown() override {
    started_.clear();
    hand_.reset();
    folder_.reset();
  }

  // The widget on a desktop of `env`'s theme, its settings window opened from the info button
  // with the pointer: the window's id, or empty.
  std::string OpenSettings(testsupport::Env env = {}) {
    Widget& widget = started_.emplace_back(
        *x_, testsupport::WidgetOptions{.home = home_, .env = std::move(env)});
    const std::string window = widget.WaitForWindow();
    if (window.empty()) return {};
    const auto g = x_->GeometryOf(window);
    // The button lights up under the pointer: the widget has heard of it, and takes the click.
    const auto button = [&] { return hand_->Pixels(g.x + 196, g.y + 42, 12, 12); };
    const auto resting = button();
    hand_->Move(g.x + 203, g.y + 49);
    Eventually([&] { return button() != resting; }, 2s);
    hand_->Click(1);
    const std::string dialog = x_->WaitForWindow(kSettings, 10s);
    if (dialog.empty()) return {};
    // Placed, framed and painted: the window stays put and its pixels stop changing.
    std::vector<unsigned long> last;
    Eventually(
        [&] {
          const auto d = x_->GeometryOf(dialog);
          auto now = hand_->Pixels(d.x, d.y, d.width, d.height);
          const bool settled = !now.empty() && now == last;
          last = std::move(now);
          return settled;
        },
        5s, 200ms);
    return dialog;
  }

  // Every text of the window: readable (4.5 : 1 at least) and really there.
  void ExpectEveryTextReadable(const std::string& dialog) {
    const auto d = x_->GeometryOf(dialog);
    for (const Patch& p : kTexts) {
      const Reading r = Read(hand_->Pixels(d.x + p.x, d.y + p.y, p.width, p.height));
      EXPECT_GE(r.inked, 8) << "no text where \"" << p.text << "\" should be";
      EXPECT_GE(r.Ratio(), 4.5) << "\"" << p.text << "\": text " << std::hex << r.text << " on "
                                << r.background;
    }
  }
  // The window's own face, below the buttons' row.
  double FaceLuminance(const std::string& dialog) {
    const auto d = x_->GeometryOf(dialog);
    return Luminance(Read(hand_->Pixels(d.x + 100, d.y + 312, 30, 8)).background);
  }

  static inline bool wmOk_ = false;
  std::optional<DeviceInput> hand_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_, data_;
  std::deque<Widget> started_;
};

// Through the toolkit's GTK platform theme, as on a GNOME desktop: light Adwaita, then its dark
// variant, which a user chooses in the desktop's settings.
TEST_F(SettingsDesktopTest, EveryTextIsReadableInALightAndADarkTheme) {
  {
    SCOPED_TRACE("light");
    const std::string dialog =
        OpenSettings({{"QT_QPA_PLATFORMTHEME", "gtk3"}, {"GTK_THEME", "Adwaita"}});
    ASSERT_FALSE(dialog.empty()) << "no settings window";
    EXPECT_GT(FaceLuminance(dialog), 0.5) << "the light theme did not reach the window";
    ExpectEveryTextReadable(dialog);
    started_.clear();
    ASSERT_TRUE(Eventually([] { return x_->VisibleWindows(kSettings).empty(); }, 5s));
  }
  {
    SCOPED_TRACE("dark");
    const std::string dialog =
        OpenSettings({{"QT_QPA_PLATFORMTHEME", "gtk3"}, {"GTK_THEME", "Adwaita:dark"}});
    ASSERT_FALSE(dialog.empty()) << "no settings window";
    EXPECT_LT(FaceLuminance(dialog), 0.1) << "the dark theme did not reach the window";
    ExpectEveryTextReadable(dialog);
  }
}

// Esc leaves as Cancel does: the window closes and a box ticked meanwhile is not saved, also
// with the focus in the size box, which takes only digits.
TEST_F(SettingsDesktopTest, EscClosesTheWindowAsCancelDoes) {
  const std::string dialog = OpenSettings();
  ASSERT_FALSE(dialog.empty()) << "no settings window";
  const std::string before = platform::ReadWholeFile(data_ / "options.cfg").value_or("");
  ASSERT_NE(before.find("[AUH]=0"), std::string::npos) << before;

  const auto d = x_->GeometryOf(dialog);
  hand_->Move(d.x + 16, d.y + 40);  // auto-hide's box
  hand_->Click(1);
  hand_->Move(d.x + 108, d.y + 141);  // the size box
  hand_->Click(1);
  ASSERT_TRUE(Eventually([&] { return x_->FocusedWindow() == dialog; }, 5s))
      << "the window never had the keyboard";
  hand_->Key(XK_Escape);

  EXPECT_TRUE(Eventually([] { return x_->VisibleWindows(kSettings).empty(); }, 10s))
      << "Esc did not close the settings window";
  EXPECT_EQ(platform::ReadWholeFile(data_ / "options.cfg").value_or(""), before);
  EXPECT_FALSE(started_.front().WaitForWindow(2s).empty()) << "the widget goes on";
}

// The window is made only when it is first opened: what the start read from options.cfg is on
// its boxes then. The auto-hide box is drawn unticked, then, with the file saying so, ticked.
TEST_F(SettingsDesktopTest, TheBoxesShowWhatTheOptionsFileSaidAtTheFirstOpening) {
  const auto autoHideBox = [&](const std::string& dialog) {
    const auto d = x_->GeometryOf(dialog);
    return hand_->Pixels(d.x + 8, d.y + 32, 18, 17);
  };
  std::string dialog = OpenSettings();
  ASSERT_FALSE(dialog.empty()) << "no settings window";
  const auto unticked = autoHideBox(dialog);
  started_.clear();
  ASSERT_TRUE(Eventually([] { return x_->VisibleWindows(kSettings).empty(); }, 5s));

  std::string options = platform::ReadWholeFile(data_ / "options.cfg").value_or("");
  const auto at = options.find("[AUH]=0");
  ASSERT_NE(at, std::string::npos) << options;
  options.replace(at, 7, "[AUH]=1");
  std::ofstream(data_ / "options.cfg", std::ios::binary) << options;

  dialog = OpenSettings();
  ASSERT_FALSE(dialog.empty()) << "no settings window";
  const auto ticked = autoHideBox(dialog);
  ASSERT_FALSE(unticked.empty());
  EXPECT_NE(ticked, unticked) << "the box looks the same ticked as unticked";
  EXPECT_GE(Read(ticked).inked, Read(unticked).inked + 4) << "no tick in the box";
}
