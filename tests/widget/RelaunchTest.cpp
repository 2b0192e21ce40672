// The real binary started again, on a Wayland-like desktop, and with its diagnostics on or off,
// on a private Xvfb display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, True …) would break the headers above.
#include <X11/keysym.h>

#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Widget;
using testsupport::XServer;

namespace {

// A file that cannot be read gives an empty string, so a test can start polling a widget's stderr
// file before there is anything in it.
std::string ReadText(const fs::path& file) {
  return platform::ReadWholeFile(file).value_or("");
}

// Everything a folder holds: each entry's kind, mode, size, change time and bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  // Keyed by path, so two snapshots compare equal only if the same entries exist with the same
  // details. The change time is kept to the nanosecond: a file rewritten with identical bytes
  // still differs.
  std::map<std::string, std::string> out;
  // With an error code given, a folder that cannot be opened yields an empty map instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    // lstat describes a symbolic link itself, so a link put in place of a file shows up as a
    // changed mode.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::ostringstream entry;
    entry << std::oct << st.st_mode << std::dec << " " << st.st_size << " " << st.st_mtim.tv_sec
          << "." << st.st_mtim.tv_nsec;
    // Only regular files are read; opening a pipe could block and a socket cannot be opened as a
    // file.
    if (S_ISREG(st.st_mode)) entry << " " << ReadText(e.path());
    out[e.path().string()] = entry.str();
  }
  return out;
}

// The lines of `text` that hold every one of `parts`.
std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& parts) {
  // The result keeps repeated lines, so a caller that expects a size of 1 also catches a message
  // printed twice. The parts may stand in any order within the line.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

}  // namespace

// Every widget a test launches shares one home and one data folder, so a second Launch is the same
// user starting the program again. Both folders are new for each test.
class RelaunchTest : public testsupport::DisplaySuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    folder_ = std::make_unique<testsupport::TempFolder>("rl");
    home_ = folder_->Path();
    appdata_ = home_ / "appdata";
    fs::create_directories(appdata_);
    hand_ = std::make_unique<testsupport::DeviceInput>(x_->Display());
    ASSERT_TRUE(hand_->Ok()) << "no XTest on the test display";
  }
  void TearDown() override {
    // The widgets go first, while the display connection and the folder they were given as home
    // still exist.
    started_.clear();
    hand_.reset();
    folder_.reset();
  }

  Widget& Launch(const testsupport::Env& env = {}, const std::vector<std::string>& args = {},
                 const std::string& stderrFile = {}) {
    // The reference stays usable until TearDown clears the deque, so a test can hold the first
    // widget while it launches a second.
    return started_.emplace_back(*x_, testsupport::WidgetOptions{.home = home_,
                                                                 .appdata = appdata_,
                                                                 .env = env,
                                                                 .args = args,
                                                                 .stderrFile = stderrFile});
  }
  bool WaitUntilHidden() const {
    // Polls for about 5 seconds (100 times 50 ms). It looks for any window of that name on the
    // display, so a leftover window of another widget counts as not hidden.
    for (int i = 0; i < 100 && !x_->VisibleWindows("Vindaro").empty(); ++i)
      std::this_thread::sleep_for(50ms);
    return x_->VisibleWindows("Vindaro").empty();
  }
  // The pointer onto the widget's close button, and a click: it hides the widget.
  void HideWithItsButton(const XServer::Geometry& g) {
    // The button's picture has its top left corner at 196,9 in the widget, and 8 more each way
    // lands on it. For a widget at 100,50 the pointer goes to 304,67.
    hand_->Move(g.x + 196 + 8, g.y + 9 + 8);
    std::this_thread::sleep_for(100ms);
    hand_->Click(1);
  }
  // Waits until `file` holds `part`; what it holds then.
  static std::string WaitForText(const fs::path& file, const std::string& part) {
    // Gives up after about 10 seconds and returns the last text read, so the caller's own checks
    // fail with that text in the message.
    std::string text;
    for (int i = 0; i < 100; ++i) {
      text = ReadText(file);
      if (text.find(part) != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    return text;
  }
  fs::path RuntimeFolder() const { return home_ / "run" / "vindaro"; }

  std::unique_ptr<testsupport::TempFolder> folder_;
  std::unique_ptr<testsupport::DeviceInput> hand_;
  fs::path home_;
  fs::path appdata_;
  std::deque<Widget> started_;  // deque: references stay valid as it grows
};

TEST_F(RelaunchTest, StartedAgainTheHiddenWidgetComesBackAndTheSecondStartLeavesNoTrace) {
  {
    // Gives the data folder something to lose or change before the snapshots are compared.
    fs::create_directories(appdata_ / "Vindaro");
    std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary) << "old song\r\n";
  }
  Widget& first = Launch();
  const std::string window = first.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  HideWithItsButton(g);
  ASSERT_TRUE(WaitUntilHidden()) << "the close button did not hide the widget";
  std::this_thread::sleep_for(300ms);  // whatever hiding writes is written
  // Taken only after the hiding has settled, so any difference found later comes from the second
  // start.
  const auto before = Contents(appdata_);

  Widget& second = Launch();
  // Wait gives no value if the process is still running after 10 seconds, which the next check
  // tells apart from a wrong exit code.
  const auto code = second.Wait(10s);

  ASSERT_TRUE(code.has_value()) << "the second start kept running";
  EXPECT_EQ(*code, 0);
  const std::string again = first.WaitForWindow();
  ASSERT_FALSE(again.empty()) << "the running widget did not come back";
  // The same window id shows that the first process raised its own window, rather than the second
  // start opening one.
  EXPECT_EQ(again, window) << "the running widget's own window comes back";
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u);
  const auto h = x_->GeometryOf(again);
  EXPECT_EQ(h.x, g.x);
  EXPECT_EQ(h.y, g.y);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(Contents(appdata_), before) << "the second start touched the data folder";

  // The door is its owner's only, in the owner's private folder.
  struct stat st {};
  ASSERT_EQ(::lstat((RuntimeFolder() / "instance.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
  // clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());
  ASSERT_EQ(::lstat(RuntimeFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A widget killed outright leaves its socket file behind; the next one replaces it, and a
// later start still finds that one.
TEST_F(RelaunchTest, SocketLeftByAKilledWidgetIsReplacedByTheNext) {
  Widget& killed = Launch();
  ASSERT_FALSE(killed.WaitForWindow().empty());
  killed.Kill();
  // Without a leftover socket file the rest of the test would prove nothing about replacing one.
  ASSERT_TRUE(fs::exists(fs::symlink_status(RuntimeFolder() / "instance.sock")));
  // Waits up to 2.5 seconds for the killed widget's window to go, so that the window found next
  // belongs to the new one.
  for (int i = 0; i < 50 && !x_->VisibleWindows("Vindaro").empty(); ++i)
    std::this_thread::sleep_for(50ms);

  Widget& first = Launch();
  const std::string window = first.WaitForWindow();
  ASSERT_FALSE(window.empty());
  // Hidden first, because only a window that comes back shows that the later start was heard.
  HideWithItsButton(x_->GeometryOf(window));
  ASSERT_TRUE(WaitUntilHidden());

  Widget& second = Launch();
  EXPECT_EQ(second.Wait(10s), std::optional<int>(0));
  EXPECT_FALSE(first.WaitForWindow().empty()) << "the new widget did not hear the later start";
  EXPECT_TRUE(first.Running());
}

// On a Wayland desktop the widget runs through XWayland unless the user chose a platform.
struct SessionCase {
  const char* name;
  testsupport::Env env;
  std::vector<std::string> args;
  // The text expected right after "window system: " in the diagnostics.
  const char* windowSystem;
  bool throughXWayland;
};

// Named in test listings by its name alone.
void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << c.name;
}

class WaylandSession : public RelaunchTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(WaylandSession, RunsOnXWaylandUnlessTheUserChose) {
  const SessionCase& c = GetParam();
  const fs::path err = home_ / "stderr.txt";
  // The case's own settings come first and the Wayland ones are added to them, so every case looks
  // like the same Wayland session.
  testsupport::Env env = c.env;
  env["XDG_SESSION_TYPE"] = "wayland";
  env["WAYLAND_DISPLAY"] = "wayland-vindaro-test";  // no compositor: only X11 can work here
  std::vector<std::string> args{"--verbose"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Widget& widget = Launch(env, args, err.string());

  const std::string text = WaitForText(err, "window system:");
  // The name and the value must be on one line, and that line must appear exactly once.
  EXPECT_EQ(
      LinesWith(text, {"vindaro.session", std::string("window system: ") + c.windowSystem}).size(),
      1u)
      << text;
  EXPECT_EQ(LinesWith(text, {"vindaro.session", "XWayland"}).size(), c.throughXWayland ? 1u : 0u)
      << text;
  // Qt's offscreen platform opens no X window, so only the XWayland case can be checked for one.
  if (c.throughXWayland) {
    EXPECT_FALSE(widget.WaitForWindow().empty());
  }
}

// In argument_chose the command line becomes "--verbose -platform offscreen", so the diagnostics
// must name offscreen and hold no line about XWayland.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandSession,
    ::testing::Values(
        SessionCase{"nothing_chosen", {{"QT_QPA_PLATFORM", ""}}, {}, "xcb", true},
        SessionCase{
            "environment_chose", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, "offscreen", false},
        SessionCase{"argument_chose",
                    {{"QT_QPA_PLATFORM", ""}},
                    {"-platform", "offscreen"},
                    "offscreen",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// A song played from a local service through the sound server, as a user plays one: the
// terminal stays clean, unless diagnostics were asked for, which then tell the fetch and the song.
class Diagnostics : public RelaunchTest, public ::testing::WithParamInterface<bool> {};

// Typing a letter and Enter makes the widget fetch the feed, take the id t1 from its link and ask
// for /v/t1, which answers with half a second of sound.
TEST_P(Diagnostics, NormalPlayIsQuietUnlessAskedFor) {
  const bool verbose = GetParam();
  testsupport::HttpServer service;
  // Atomic because the server's handler counts on another thread while the test polls.
  std::atomic<int> streamed{0};
  service.Routes().Get("/feeds/api/videos", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<?xml version='1.0'?>\n<feed><link href='http://videos.test/watch?v=t1&amp;feature=x'/>"
        "</feed>\r\n",
        "application/atom+xml");
  });
  // Matches /v/t1 alone or with parameters joined on by an ampersand, as in /v/t1&a=b.
  service.Routes().Get(R"(/v/t1(&.*)?)", [&](const httplib::Request&, httplib::Response& res) {
    ++streamed;
    res.set_content(testsupport::SineWav(440, 0.5), "audio/wav");
  });
  ASSERT_TRUE(service.Start());
  testsupport::WriteWebConfig(appdata_, service.Origin(), "videos.test");
  const fs::path err = home_ / "stderr.txt";
  const fs::path sound = home_ / "sound.wav";

  Widget& widget =
      Launch({{"VINDARO_AUDIO_OUTPUT", "pcm:" + sound.string()}},
             verbose ? std::vector<std::string>{"-v"} : std::vector<std::string>{}, err.string());
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  // This point lies in the search field, and the click gives it the keyboard before the keys are
  // sent.
  hand_->Move(g.x + 60, g.y + 32);
  std::this_thread::sleep_for(100ms);
  hand_->Click(1);
  std::this_thread::sleep_for(200ms);
  // One letter is enough, since the feed route gives the same answer whatever was searched for.
  hand_->Key(XK_z);
  hand_->Key(XK_Return);
  for (int i = 0; i < 100 && streamed == 0; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_GT(streamed, 0) << "the player never asked for the song";

  if (verbose) {
    // The end of the file comes after the fetch and the finding of the id, so once it is logged
    // the other two lines can be counted.
    const std::string text = WaitForText(err, "vindaro.player: end of file");
    EXPECT_EQ(LinesWith(text, {"vindaro.fetch", "/feeds/api/videos", "HTTP 200"}).size(), 1u)
        << text;
    EXPECT_EQ(LinesWith(text, {"vindaro.songs", "video id t1"}).size(), 1u) << text;
    EXPECT_EQ(LinesWith(text, {"vindaro.player", "end of file"}).size(), 1u) << text;
  } else {
    // 0.45 of the 0.5 seconds leaves a little room at the end of the recording.
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return testsupport::ReadWav(sound.string()).Seconds() >= 0.45; }, 10s))
        << "the half-second song was not played to its end";
    std::this_thread::sleep_for(300ms);  // whatever its end would make it say is said
    // Ended before stderr is read, so anything the widget prints while closing down also breaks
    // the silence.
    widget.Signal(SIGTERM);
    EXPECT_EQ(widget.Wait(10s), std::optional<int>(0));
    EXPECT_EQ(ReadText(err), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Verbosity, Diagnostics, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "verbose" : "quiet"; });
