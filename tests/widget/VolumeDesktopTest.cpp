// The volume bar on the real widget under Xvfb, over a private PulseAudio null sink: pressed
// and dragged with XTest device input, read back with pactl and from the screen's pixels.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "tests/support/DeviceInput.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, True …) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Widget;
using testsupport::XServer;

namespace {

// Where the bar sits in the widget, and its size.
constexpr int kBarLeft = 102, kBarTop = 8, kBarWidth = 40, kBarHeight = 5;
constexpr unsigned long kWhite = 0xFFFFFF, kDarkGrey = 0x404040;

// A private sound server for one suite, started and ended by the project's script.
class SoundServer {
 public:
  SoundServer() : folder_("sound") {
    ok_ = Script("start").exitCode == 0;
    if (ok_) pid_ = std::stoi(platform::ReadWholeFile(folder_.Path() / "pid").value_or("-1"));
  }
  ~SoundServer() { Script("stop"); }
  bool Ok() const { return ok_; }
  std::string Address() const { return "unix:" + (folder_.Path() / "native").string(); }
  pid_t Pid() const { return pid_; }

  // Every channel's raw volume of the default sink; empty when it cannot be read.
  std::vector<long> Volume() const {
    const auto out = Pactl({"get-sink-volume", "@DEFAULT_SINK@"});
    std::vector<long> channels;
    static const std::regex channel(R"(:\s*(\d+) /)");
    for (std::sregex_iterator it(out.begin(), out.end(), channel), end; it != end; ++it)
      channels.push_back(std::stol((*it)[1]));
    return channels;
  }
  bool SetVolume(const std::string& volume) const {
    return testsupport::Run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", volume},
                            {{"PULSE_SERVER", Address()}})
               .exitCode == 0;
  }
  // Waits until every channel reads `value`; the last reading.
  std::vector<long> WaitForVolume(long value, std::chrono::milliseconds timeout) const {
    std::vector<long> now;
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
      now = Volume();
      if (!now.empty() && std::all_of(now.begin(), now.end(), [&](long v) { return v == value; }))
        break;
    }
    return now;
  }

 private:
  testsupport::Output Script(const std::string& command) const {
    return testsupport::Run({"bash", SOUND_SERVER_SCRIPT, command, folder_.Path().string()});
  }
  std::string Pactl(std::vector<std::string> args) const {
    args.insert(args.begin(), "pactl");
    return testsupport::Run(args, {{"PULSE_SERVER", Address()}}).out;
  }

  testsupport::TempFolder folder_;
  bool ok_ = false;
  pid_t pid_ = -1;
};

}  // namespace

class VolumeDesktopTest : public ::testing::Test {
 protected:
  static void StartSuite(bool windowManager) {
    x_ = new XServer();
    if (x_->Ok() && windowManager) x_->StartWindowManager();
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    folder_ = std::make_unique<testsupport::TempFolder>("volume");
    home_ = folder_->Path();
    fs::create_directories(home_ / "appdata");
    input_.emplace(x_->Display());
    ASSERT_TRUE(input_->Ok()) << "no XTest on the display";
    display_ = input_->Raw();
  }
  void TearDown() override {
    started_.clear();
    input_.reset();
    folder_.reset();
  }

  void Launch(const testsupport::Env& extra) {
    started_.emplace_back(*x_, testsupport::WidgetOptions{.home = home_, .env = extra});
  }
  // The widget's window once it is the only one of its title; its top left corner.
  bool WaitForWidget(XServer::Geometry& where) {
    const std::string window = started_.back().WaitForWindow();
    if (window.empty()) return false;
    where = x_->GeometryOf(window);
    return true;
  }

  // A hand on the mouse: device motion and buttons, each step flushed.
  void MoveTo(int x, int y) {
    input_->Move(x, y);
    std::this_thread::sleep_for(15ms);
  }
  void Button(bool down) {
    input_->Button(1, down);
    std::this_thread::sleep_for(15ms);
  }
  void Key(KeySym key) { input_->Key(key); }
  // A press at `x` pixels into the bar, released where it was pressed.
  void PressBar(const XServer::Geometry& g, int x) {
    MoveTo(g.x + kBarLeft + x, g.y + kBarTop + 2);
    Button(true);
    Button(false);
  }

  // The bar's middle row as the screen shows it, 0xRRGGBB per pixel.
  std::vector<unsigned long> BarRow(const XServer::Geometry& g) {
    std::vector<unsigned long> row =
        input_->Pixels(g.x + kBarLeft, g.y + kBarTop + 2, kBarWidth, 1);
    for (auto& pixel : row) pixel &= 0xFFFFFF;
    return row;
  }
  // Waits until the row shows white up to `edge` and dark grey past it; the last row seen.
  std::vector<unsigned long> WaitForBar(const XServer::Geometry& g, int edge) {
    std::vector<unsigned long> row;
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(20ms)) {
      row = BarRow(g);
      bool match = row.size() == kBarWidth;
      for (int x = 0; match && x < kBarWidth; ++x)
        if (x != edge) match = row[x] == (x < edge ? kWhite : kDarkGrey);
      if (match) break;
    }
    return row;
  }

  static XServer* x_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_;
  std::optional<testsupport::DeviceInput> input_;
  Display* display_ = nullptr;  // input_'s connection
  std::deque<Widget> started_;
};

XServer* VolumeDesktopTest::x_ = nullptr;

// A bare display and a sound server of its own.
class NullSinkTest : public VolumeDesktopTest {
 protected:
  static void SetUpTestSuite() {
    StartSuite(false);
    sound_ = new SoundServer();
  }
  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
    VolumeDesktopTest::TearDownTestSuite();
  }
  void SetUp() override {
    VolumeDesktopTest::SetUp();
    ASSERT_TRUE(sound_->Ok()) << "the sound server did not start";
    ASSERT_TRUE(sound_->SetVolume("30%"));  // not where the widget leaves it
  }
  void LaunchWithSound() { Launch({{"PULSE_SERVER", sound_->Address()}}); }

  static SoundServer* sound_;
};

SoundServer* NullSinkTest::sound_ = nullptr;

std::string Row(const std::vector<unsigned long>& row) {
  std::string text;
  for (unsigned long p : row) text += p == kWhite ? 'W' : p == kDarkGrey ? 'g' : p == 0 ? 'k' : '?';
  return text;
}

TEST_F(NullSinkTest, StartPutsTheSinkAtFullAndAMiddlePressAtHalf) {
  LaunchWithSound();
  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g));
  EXPECT_EQ(sound_->WaitForVolume(65536, 5s), (std::vector<long>{65536, 65536}));

  PressBar(g, 20);

  EXPECT_EQ(sound_->WaitForVolume(32768, 5s), (std::vector<long>{32768, 32768}));  // 50 %
  const auto row = WaitForBar(g, 20);
  EXPECT_EQ(Row(row), std::string(20, 'W') + "k" + std::string(19, 'g'));
}

TEST_F(NullSinkTest, ADragFromLeftToRightEndsAtFull) {
  LaunchWithSound();
  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g));
  ASSERT_EQ(sound_->WaitForVolume(65536, 5s), (std::vector<long>{65536, 65536}));

  const int y = g.y + kBarTop + 2;
  MoveTo(g.x + kBarLeft, y);
  Button(true);
  EXPECT_EQ(sound_->WaitForVolume(0, 5s), (std::vector<long>{0, 0}));
  for (int x = 0; x <= kBarWidth + 10; x += 2) MoveTo(g.x + kBarLeft + x, y);  // past the end
  Button(false);

  EXPECT_EQ(sound_->WaitForVolume(65536, 5s), (std::vector<long>{65536, 65536}));
  EXPECT_EQ(Row(WaitForBar(g, kBarWidth)), std::string(kBarWidth, 'W'));
}

TEST_F(NullSinkTest, AHungSoundServerDoesNotFreezeTheBar) {
  LaunchWithSound();
  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g));
  ASSERT_EQ(sound_->WaitForVolume(65536, 5s), (std::vector<long>{65536, 65536}));

  ::kill(sound_->Pid(), SIGSTOP);
  PressBar(g, 10);
  PressBar(g, 30);
  const auto row = WaitForBar(g, 30);  // both presses were taken while the server slept
  ::kill(sound_->Pid(), SIGCONT);
  ASSERT_TRUE(started_.back().Running()) << "the widget ended while the server slept";
  EXPECT_EQ(Row(row), std::string(30, 'W') + "k" + std::string(9, 'g'));

  // Once it answers again, so does the widget.
  std::vector<long> volume;
  for (int i = 0; i < 10 && volume != std::vector<long>{16384, 16384}; ++i) {
    PressBar(g, 10);
    volume = sound_->WaitForVolume(16384, 1s);
  }
  EXPECT_EQ(volume, (std::vector<long>{16384, 16384}));
}

// A sound server that hangs before the widget starts costs the start a moment: the widget
// reacts while the server still sleeps, and its bar comes alive once the server answers.
TEST_F(NullSinkTest, AHungSoundServerDoesNotHoldUpTheStart) {
  ::kill(sound_->Pid(), SIGSTOP);
  LaunchWithSound();
  XServer::Geometry g;
  const bool shown = WaitForWidget(g);
  bool hidden = false;
  if (shown) {
    MoveTo(g.x + 196 + 8, g.y + 9 + 8);  // the hide button
    Button(true);
    Button(false);
    for (int i = 0; i < 200 && !hidden; ++i, std::this_thread::sleep_for(50ms))
      hidden = x_->VisibleWindows("Vindaro").empty();
  }
  const bool widgetRuns = started_.back().Running();
  ::kill(sound_->Pid(), SIGCONT);
  ASSERT_TRUE(shown) << "the widget did not map while the server slept";
  EXPECT_TRUE(hidden) << "the hide button did not react while the server slept";
  EXPECT_TRUE(widgetRuns);
  // The start's full volume lands once the server answers.
  EXPECT_EQ(sound_->WaitForVolume(65536, 10s), (std::vector<long>{65536, 65536}));
}

// A window manager gives the message box the keyboard, as on a desktop.
class NoSoundServerTest : public VolumeDesktopTest {
 protected:
  static void SetUpTestSuite() { StartSuite(true); }
};

TEST_F(NoSoundServerTest, TheMessageComesOnceAndClosingItLetsTheWidgetStart) {
  // No server at the address, and an ALSA without devices, whatever this machine has.
  std::ofstream(home_ / "alsa.conf") << "# nothing\n";
  Launch({{"PULSE_SERVER", "unix:" + (home_ / "nobody").string()},
          {"ALSA_CONFIG_PATH", (home_ / "alsa.conf").string()}});

  // The widget is shown before the mixer opens: two windows of the program's name.
  std::vector<std::string> windows;
  for (int i = 0; i < 200 && windows.size() < 2; ++i, std::this_thread::sleep_for(50ms))
    windows = x_->VisibleWindows("Vindaro");
  ASSERT_EQ(windows.size(), 2u) << "no message box";
  std::string box;
  for (const auto& w : windows)
    if (x_->GeometryOf(w).width != 234) box = w;
  ASSERT_FALSE(box.empty());
  const auto b = x_->GeometryOf(box);
  EXPECT_GT(b.width, 100);

  std::this_thread::sleep_for(300ms);  // the box takes the keyboard
  Key(XK_Return);

  XServer::Geometry g;
  ASSERT_TRUE(WaitForWidget(g)) << "the box did not close, or the widget is gone";
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u) << "the message came again";
  EXPECT_TRUE(started_.back().Running());

  // The widget works: the bar paints, with nothing to set.
  PressBar(g, 25);
  EXPECT_EQ(Row(WaitForBar(g, 25)), std::string(25, 'W') + "k" + std::string(14, 'g'));
}
