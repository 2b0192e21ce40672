// The real widget and the real song service on a private Xvfb display: a demo tune's title
// typed into the search field is heard.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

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

struct Tune {
  std::string title;
  testsupport::Sound sound;
};

// Every demo tune, decoded by sox as a reference.
std::vector<Tune> DemoTunes(const fs::path& scratch) {
  std::vector<Tune> tunes;
  for (const auto& entry : fs::directory_iterator(VINDARO_DEMO_SONGS)) {
    if (entry.path().filename().string().front() == '.') continue;
    const TagLib::FileRef ref(entry.path().c_str(), false);
    if (ref.isNull()) continue;
    const fs::path wav = scratch / (entry.path().stem().string() + ".wav");
    testsupport::Run({"sox", entry.path().string(), "-b", "16", wav.string()});
    tunes.push_back({ref.tag()->title().to8Bit(true), testsupport::ReadWav(wav.string())});
  }
  return tunes;
}

}  // namespace

// Each test has a display of its own: one whose dialogs were answered leaves the keyboard's
// focus on a window that is gone, and a later widget would not hear its typing.
class DemoSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<testsupport::XServer>();
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
  }
  testsupport::Output X(std::vector<std::string> argv) const {
    return testsupport::Run(argv, {{"DISPLAY", x_->Display()}});
  }

  std::unique_ptr<testsupport::XServer> x_;
  songstest::TempFolder home_{"desktop"};
};

TEST_F(DemoSongTest, TypedDemoTitleIsFoundAndHeard) {
  const auto tunes = DemoTunes(home_.Path());
  ASSERT_GE(tunes.size(), 2u);
  for (const auto& t : tunes) ASSERT_GT(t.sound.Seconds(), 1.0) << t.title;
  const Tune& wanted = *std::min_element(tunes.begin(), tunes.end(), [](auto& a, auto& b) {
    return a.sound.Seconds() < b.sound.Seconds();
  });

  songstest::SongsProcess service(VINDARO_DEMO_SONGS);
  ASSERT_TRUE(service.Ok());
  const fs::path appdata = home_ / "appdata";
  testsupport::WriteWebConfig(appdata, service.Origin(), service.Domain());
  const fs::path heardFile = home_ / "sound.wav";

  testsupport::Widget widget(
      *x_, {.home = home_.Path(), .env = {{"VINDARO_AUDIO_OUTPUT", "pcm:" + heardFile.string()}}});
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
  X({"xdotool", "type", "--delay", "20", wanted.title});
  X({"xdotool", "key", "Return"});

  // Wait for the whole tune, then a moment more, in case more follows than should.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  testsupport::Sound heard;
  while (std::chrono::steady_clock::now() < deadline &&
         heard.Seconds() < wanted.sound.Seconds() - 0.3) {
    std::this_thread::sleep_for(100ms);
    heard = testsupport::ReadWav(heardFile.string());
  }
  for (int still = 0; still < 10 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    const double before = heard.Seconds();
    heard = testsupport::ReadWav(heardFile.string());
    still = heard.Seconds() == before ? still + 1 : 0;
  }
  widget.Kill();

  ASSERT_TRUE(heard.ok) << "nothing was heard";
  RecordProperty("tune", wanted.title);
  RecordProperty("heard_ms", static_cast<int>(heard.Seconds() * 1000));
  RecordProperty("pitch_hz", static_cast<int>(heard.ZeroCrossingFrequency()));
  RecordProperty("wanted_pitch_hz", static_cast<int>(wanted.sound.ZeroCrossingFrequency()));
  EXPECT_NEAR(heard.Seconds(), wanted.sound.Seconds(), 0.5);
  EXPECT_GT(heard.Rms(), 0.3 * wanted.sound.Rms());
  // The pitch tells the tunes apart: it must be the wanted one's, and nearest to it.
  const double pitch = heard.ZeroCrossingFrequency();
  EXPECT_NEAR(pitch, wanted.sound.ZeroCrossingFrequency(),
              0.05 * wanted.sound.ZeroCrossingFrequency());
  for (const auto& other : tunes) {
    if (&other == &wanted) continue;
    EXPECT_GT(std::abs(pitch - other.sound.ZeroCrossingFrequency()),
              std::abs(pitch - wanted.sound.ZeroCrossingFrequency()))
        << "sounds like " << other.title;
  }
}

// The real service hands out an update notice: the widget alerts, the settings window offers
// the update, and its button opens the service's own download page.
TEST_F(DemoSongTest, NoticeFromTheServiceOffersTheUpdate) {
  const fs::path notice = home_ / "synch.dat";
  std::ofstream(notice, std::ios::binary)
      << "[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=Version 1.0.1 is out.\r\n[ACT]=NOP\r\n";
  songstest::SongsProcess service(VINDARO_DEMO_SONGS, {"--notice", notice.string()});
  ASSERT_TRUE(service.Ok());
  const fs::path appdata = home_ / "appdata";
  testsupport::WriteWebConfig(appdata, service.Origin(), service.Domain());
  std::ofstream(appdata / "Vindaro" / "web.cfg", std::ios::app)
      << "SiteOrigin=" << service.Origin() << "\r\n";
  // Stands in for xdg-open: records its arguments, NUL-ended.
  fs::create_directories(home_ / "bin");
  const fs::path opened = home_ / "opened";
  std::ofstream(home_ / "bin" / "xdg-open")
      << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << opened.string()
      << "'\n";
  fs::permissions(home_ / "bin" / "xdg-open", fs::perms::owner_all);

  testsupport::Widget widget(
      *x_, {.home = home_.Path(),
            .env = {{"PATH", (home_ / "bin").string() + ":" + std::getenv("PATH")}}});
  const std::string alert = x_->WaitForWindow("Vindaro v1.0.0 alert", 20s);
  ASSERT_FALSE(alert.empty()) << "no alert";
  X({"xdotool", "key", "--window", alert, "Return"});
  for (int i = 0; i < 50 && !x_->VisibleWindows("Vindaro v1.0.0 alert").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(x_->VisibleWindows("Vindaro v1.0.0 alert").empty()) << "OK did not close it";
  EXPECT_FALSE(fs::exists(appdata / "Vindaro" / "sync.dat")) << "the notice is deleted once read";

  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 203), std::to_string(g.y + 49), "sleep", "0.2",
     "click", "1"});
  const std::string dialog = x_->WaitForWindow(":: Vindaro - Info - Settings ::", 10s);
  ASSERT_FALSE(dialog.empty());
  const auto d = x_->GeometryOf(dialog);
  X({"xdotool", "mousemove", std::to_string(d.x + 212), std::to_string(d.y + 20), "click", "1"});
  std::string recorded;
  for (int i = 0; i < 50 && recorded.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream in(opened, std::ios::binary);
    recorded.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(recorded, service.Origin() + "/blog/download" + std::string(1, '\0'));
  // The page it opens is there.
  const auto page = service.Get("/blog/download");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

// A title that is in no library: the service asks the (stand-in) yt-dlp, relays the stream the
// answer names from a server of the test, with the headers it names, and the widget plays it.
TEST_F(DemoSongTest, TitleFoundOnlineIsHeard) {
  const std::string title = "Sunset Over Nowhere";
  const std::string tone = testsupport::SineWav(660, 1.5);
  const testsupport::Sound wanted = [&] {
    std::ofstream(home_ / "tone.wav", std::ios::binary) << tone;
    return testsupport::ReadWav((home_ / "tone.wav").string());
  }();
  songstest::StreamServer stream(tone);
  ASSERT_TRUE(stream.Ok());
  songstest::StandInYtDlp standIn(home_ / "bin");
  standIn.Answer(songstest::CannedAnswer("Sunset_0ver", title + " (Official Audio)", stream.Url()));
  songstest::SongsProcess service(
      VINDARO_DEMO_SONGS,
      {"--yt-dlp", standIn.Program().string(), "--cache", (home_ / "songs-cache").string()});
  ASSERT_TRUE(service.Ok());
  const fs::path appdata = home_ / "appdata";
  testsupport::WriteWebConfig(appdata, service.Origin(), service.Domain());
  const fs::path heardFile = home_ / "sound.wav";

  testsupport::Widget widget(
      *x_, {.home = home_.Path(), .env = {{"VINDARO_AUDIO_OUTPUT", "pcm:" + heardFile.string()}}});
  const std::string window = widget.WaitForWindow();
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  X({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32), "click", "1"});
  X({"xdotool", "type", "--delay", "20", title});
  X({"xdotool", "key", "Return"});

  // The song is not in the library: before anything leaves the machine the user is asked once,
  // and says yes.
  std::string box;
  ASSERT_TRUE(testsupport::Eventually(
      [&] {
        for (const auto& w : x_->VisibleWindows("Vindaro"))
          if (w != window) box = w;
        return !box.empty();
      },
      20s, 50ms))
      << "no question came";
  EXPECT_TRUE(standIn.Runs().empty()) << "yt-dlp ran before the user said yes";
  X({"xdotool", "key", "--window", box, "alt+y"});

  testsupport::Sound heard;
  testsupport::Eventually(
      [&] {
        heard = testsupport::ReadWav(heardFile.string());
        return heard.Seconds() >= wanted.Seconds() - 0.3;
      },
      60s, 100ms);
  // A moment more, in case more follows than should.
  for (int still = 0; still < 10;) {
    std::this_thread::sleep_for(100ms);
    const double before = heard.Seconds();
    heard = testsupport::ReadWav(heardFile.string());
    still = heard.Seconds() == before ? still + 1 : 0;
  }
  widget.Kill();

  const auto runs = standIn.Runs();
  ASSERT_EQ(runs.size(), 1u);
  std::ifstream optionsFile(appdata / "Vindaro" / "options.cfg", std::ios::binary);
  const std::string options((std::istreambuf_iterator<char>(optionsFile)),
                            std::istreambuf_iterator<char>());
  EXPECT_NE(options.find("[ONL]=1\r\n"), std::string::npos) << "the answer was not kept";
  // As typed: the widget's " -vevo" would leave the labels' own uploads out.
  EXPECT_EQ(runs[0].back(), "ytsearch1:" + title);
  EXPECT_EQ(stream.Refused(), 0);
  ASSERT_TRUE(heard.ok) << "nothing was heard";
  RecordProperty("heard_ms", static_cast<int>(heard.Seconds() * 1000));
  RecordProperty("pitch_hz", static_cast<int>(heard.ZeroCrossingFrequency()));
  EXPECT_NEAR(heard.Seconds(), wanted.Seconds(), 0.5);
  EXPECT_GT(heard.Rms(), 0.3 * wanted.Rms());
  EXPECT_NEAR(heard.ZeroCrossingFrequency(), 660, 0.05 * 660);
}
