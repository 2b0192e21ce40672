// Online songs as a person meets them, the real widget over its song service under Xvfb, with a
// stand-in yt-dlp that prints what the real one prints: each failure ends in the word for its
// cause, "not found" only for a search that truly matched nothing, a yt-dlp slower than the
// widget's patience still ends in the song, and the readiness check never runs yt-dlp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Process.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A display of its own for each test: a widget whose message box was answered leaves the
// keyboard's focus on a window that is gone.
class OnlineDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<testsupport::XServer>();
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    // The user said yes to online search before.
    fs::create_directories(appdata_ / "Vindaro");
    std::ofstream(appdata_ / "Vindaro" / "options.cfg", std::ios::binary)
        << "[AUH]=0\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=10\r\n[ONL]=1\r\n";
  }
  testsupport::Output X(std::vector<std::string> argv) const {
    return testsupport::Run(argv, {{"DISPLAY", x_->Display()}});
  }
  std::string Diagnostics() const { return ReadText(home_ / "stderr"); }

  // Starts the widget on `options` with its diagnostics in home/stderr, types `text` and Enter.
  std::string StartAndSearch(testsupport::WidgetOptions options, const std::string& text) {
    options.home = home_.Path();
    options.appdata = appdata_;
    options.args = {"-v"};
    options.stderrFile = (home_ / "stderr").string();
    widget_.emplace(*x_, options);
    const std::string window = widget_->WaitForWindow();
    if (window.empty()) return window;
    const auto g = x_->GeometryOf(window);
    X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
    X({"xdotool", "type", "--delay", "20", text});
    X({"xdotool", "key", "Return"});
    return window;
  }
  // A window of the program's besides `widget`: a message box.
  bool AwaitBox(const std::string& widget) const {
    return testsupport::Eventually(
        [&] {
          for (const auto& w : x_->VisibleWindows("Vindaro"))
            if (w != widget) return true;
          return false;
        },
        60s, 50ms);
  }
  bool AwaitDiagnostic(const std::string& line) const {
    return testsupport::Eventually([&] { return Diagnostics().find(line) != std::string::npos; },
                                   60s, 50ms);
  }

  std::unique_ptr<testsupport::XServer> x_;
  songstest::TempFolder home_{"online-desktop"};
  fs::path appdata_ = home_ / "appdata";
  songstest::StandInYtDlp standIn_{home_ / "bin"};
  std::optional<testsupport::Widget> widget_;
};

struct FailureCase {
  const char* name;
  const char* err;    // what yt-dlp printed on stderr
  const char* cause;  // what the widget was told
};

class OnlineFailureTest : public OnlineDesktopTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OnlineFailureTest, EndsInTheWordForItsCause) {
  standIn_.Fail(GetParam().err);
  songstest::SongsProcess service(VINDARO_DEMO_SONGS, {"--yt-dlp", standIn_.Program().string()});
  ASSERT_TRUE(service.Ok());
  testsupport::WriteWebConfig(appdata_, service.Origin(), service.Domain());

  const std::string window = StartAndSearch({}, "Zebra Crossing Nowhere");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitBox(window)) << "the search ended without a word\n" << Diagnostics();
  const std::string said = Diagnostics();
  EXPECT_NE(said.find(std::string("online search failed: ") + GetParam().cause), std::string::npos)
      << said;
  EXPECT_EQ(standIn_.Runs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OnlineFailureTest,
    ::testing::Values(
        FailureCase{"no_js_runtime",
                    "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube "
                    "extraction without a JS runtime has been deprecated, and some formats may "
                    "be missing.\nERROR: [youtube] dQw4w9WgXcQ: Requested format is not "
                    "available. Use --list-formats for a list of available formats",
                    "no-js-runtime"},
        FailureCase{"refused",
                    "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
                    "--cookies-from-browser or --cookies for the authentication.",
                    "refused"},
        FailureCase{"no_network",
                    "ERROR: [youtube:search] Unable to download API page: <urlopen error "
                    "[Errno -3] Temporary failure in name resolution>",
                    "no-network"}),
    [](const auto& info) { return std::string(info.param.name); });

// A search yt-dlp ran well that matched nothing is "not found", and only that.
TEST_F(OnlineDesktopTest, ATrueNoMatchIsNotFound) {
  standIn_.Answer("");
  songstest::SongsProcess service(VINDARO_DEMO_SONGS, {"--yt-dlp", standIn_.Program().string()});
  ASSERT_TRUE(service.Ok());
  testsupport::WriteWebConfig(appdata_, service.Origin(), service.Domain());

  const std::string window = StartAndSearch({}, "Zebra Crossing Nowhere");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitBox(window)) << Diagnostics();
  ASSERT_TRUE(AwaitDiagnostic("no video id")) << Diagnostics();
  EXPECT_EQ(Diagnostics().find("online search failed"), std::string::npos) << Diagnostics();
  EXPECT_EQ(standIn_.Runs().size(), 1u);
}

// yt-dlp takes longer than the widget waits for a byte: the service keeps the answer flowing,
// and the search ends in the song, not in silence.
TEST_F(OnlineDesktopTest, AYtDlpSlowerThanTheWidgetsPatienceStillEndsInTheSong) {
  songstest::StreamServer stream(testsupport::SineWav(660, 1.0));
  ASSERT_TRUE(stream.Ok());
  standIn_.Answer(songstest::CannedAnswer("Slow_0nline", "Slow Song", stream.Url()));
  standIn_.Delay(12000ms);
  songstest::SongsProcess service(VINDARO_DEMO_SONGS, {"--yt-dlp", standIn_.Program().string()});
  ASSERT_TRUE(service.Ok());
  testsupport::WriteWebConfig(appdata_, service.Origin(), service.Domain());

  const std::string window = StartAndSearch({}, "Slow Song");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(AwaitDiagnostic("video id Slow_0nline found")) << Diagnostics();
  EXPECT_EQ(Diagnostics().find("no answer"), std::string::npos) << Diagnostics();
}

// The widget's own service, with a yt-dlp on PATH that takes seconds: checking at the start that
// the service is up runs no yt-dlp, and a library song is found without it.
TEST_F(OnlineDesktopTest, TheStartRunsNoYtDlpAndALibrarySongNeedsNone) {
  standIn_.Delay(5000ms);
  const char* path = std::getenv("PATH");
  const std::string window =
      StartAndSearch({.service = testsupport::SongService::BuiltIn,
                      .env = {{"PATH", standIn_.Folder().string() + ":" + (path ? path : "")},
                              {"VINDARO_SONGS_OFFLINE", ""}}},
                     "Blue Harbour");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitDiagnostic("found for \"Blue Harbour\"")) << Diagnostics();
  for (const auto& run : standIn_.Runs())
    for (const auto& arg : run)
      EXPECT_EQ(arg.find("ytsearch"), std::string::npos) << "a search went to yt-dlp";
}

// Through the warm yt-dlp (a stand-in module laid out as Debian's package): the search finds
// only the video, the widget starts its player while the stream is resolved, and the song is
// heard.
TEST_F(OnlineDesktopTest, AnOnlineSongIsHeardThroughTheWarmYtDlp) {
  const std::string tone = testsupport::SineWav(660, 1.0);
  songstest::StreamServer stream(tone);
  ASSERT_TRUE(stream.Ok());
  const songstest::StandInYtDlp warm(home_ / "warm", songstest::StandInYtDlp::Kind::kDebian);
  warm.Answer(songstest::CannedAnswer("Warm_0nline", "Warm Song", stream.Url()));
  warm.FlatAnswer(songstest::FlatAnswer("Warm_0nline", "Warm Song"));
  songstest::SongsProcess service(VINDARO_DEMO_SONGS, {"--yt-dlp", warm.Program().string()});
  ASSERT_TRUE(service.Ok());
  testsupport::WriteWebConfig(appdata_, service.Origin(), service.Domain());
  const fs::path heardFile = home_ / "sound.wav";

  const std::string window =
      StartAndSearch({.env = {{"VINDARO_AUDIO_OUTPUT", "pcm:" + heardFile.string()}}}, "Warm Song");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitDiagnostic("video id Warm_0nline found")) << Diagnostics();
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return testsupport::ReadWav(heardFile.string()).Seconds() >= 0.7; }, 60s, 100ms))
      << "the song was not heard\n"
      << Diagnostics();
  EXPECT_GT(testsupport::ReadWav(heardFile.string()).ZeroCrossingFrequency(), 600);
  // A flat search and the stream's resolve, both in one warm yt-dlp.
  EXPECT_EQ(warm.Runs().size(), 2u);
  EXPECT_EQ(warm.RunPids().size(), 1u);
}
