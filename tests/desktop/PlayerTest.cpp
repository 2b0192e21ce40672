// The player for real: a tone served over 127.0.0.1, its sound written to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "tests/support/HttpServer.h"
#include "tests/support/OffscreenSession.h"
#include "tests/support/Process.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PlayerHost : public platform::Form {
 public:
  PlayerHost() : Form("host") {
    Flash.SongEnded = [this] { ++ended; };
  }
  platform::PlayerControl Flash{*this, "Flash"};
  int ended = 0;  // SongEnded raised
};

// Lets the player work for `time`, or until `done` holds.
template <typename Done>
void RunFor(std::chrono::milliseconds time, Done done) {
  for (const auto until = std::chrono::steady_clock::now() + time;
       std::chrono::steady_clock::now() < until && !done();) {
    platform::DoEvents();
    std::this_thread::sleep_for(20ms);
  }
}

class PlayerTest : public testsupport::OffscreenSessionTest {
 protected:
  void SetUp() override {
    out_ = fs::temp_directory_path() / ("vindaro-sound-" + std::to_string(::getpid()) + ".wav");
    fs::remove(out_);
    ::setenv("VINDARO_AUDIO_OUTPUT", ("pcm:" + out_.string()).c_str(), 1);

    server_.Routes().Get(R"(/v/tone(&.*)?)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(testsupport::SineWav(440, 1.5), "audio/wav");
    });
    // Thirty seconds of tone, sent no faster than it plays.
    testsupport::ServeToneInRealTime(server_, R"(/v/long(&.*)?)", 30);
    ASSERT_TRUE(server_.Start());
    host_.Load();
  }
  void TearDown() override {
    host_.Unload();  // the player lets go of the output file
    server_.Stop();
    fs::remove(out_);
  }

  // Lets the player work until its output has not grown for `quiet`.
  std::uintmax_t RunUntilQuiet(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    std::uintmax_t last = 0;
    auto stableSince = std::chrono::steady_clock::now();
    const auto deadline = stableSince + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      platform::DoEvents();
      std::error_code ec;
      const auto size = fs::file_size(out_, ec);
      if (!ec && size != last) {
        last = size;
        stableSince = std::chrono::steady_clock::now();
      } else if (last > 0 && std::chrono::steady_clock::now() - stableSince > quiet) {
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return last;
  }

  testsupport::HttpServer server_;
  PlayerHost host_;
  fs::path out_;
};

TEST_F(PlayerTest, AutoplayUrlPlaysTheSoundItServes) {
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/tone&autoplay=1");
  RunUntilQuiet(1500ms, 20s);

  const auto sound = testsupport::ReadWav(out_.string());
  ASSERT_TRUE(sound.ok);
  EXPECT_NEAR(sound.Seconds(), 1.5, 0.25);
  EXPECT_NEAR(sound.ZeroCrossingFrequency(), 440, 15);
  EXPECT_GT(sound.Rms(), 0.2);  // a 0.5 sine holds 0.35
}

TEST_F(PlayerTest, StopUrlSilencesIt) {
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long&autoplay=1");
  // Let about a second of sound come out.
  for (auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until;) {
    platform::DoEvents();
    std::error_code ec;
    if (fs::file_size(out_, ec) > 88200 && !ec) break;
    std::this_thread::sleep_for(20ms);
  }

  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long");
  const auto atStop = RunUntilQuiet(1000ms, 10s);
  std::this_thread::sleep_for(1s);
  platform::DoEvents();

  const auto sound = testsupport::ReadWav(out_.string());
  ASSERT_TRUE(sound.ok);
  EXPECT_EQ(fs::file_size(out_), atStop);  // nothing more came out
  EXPECT_GT(sound.Seconds(), 0.5);
  EXPECT_LT(sound.Seconds(), 5.0);  // far short of the thirty seconds served
}

TEST_F(PlayerTest, MissingMediaIsQuiet) {
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/none&autoplay=1");
  RunUntilQuiet(500ms, std::chrono::seconds(3));
  EXPECT_EQ(testsupport::ReadWav(out_.string()).samples.size(), 0u);
}

// The end of a song is told once it played out or could not be had; a song that was stopped
// or replaced, however it then ends in the player, is not over for the program.
TEST_F(PlayerTest, TellsTheEndOfTheLatestSongOnly) {
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/tone&autoplay=1");
  RunFor(20s, [&] { return host_.ended > 0; });
  EXPECT_EQ(host_.ended, 1);

  host_.Flash.LoadMovie(0, server_.Origin() + "/v/none&autoplay=1");  // 404
  RunFor(20s, [&] { return host_.ended > 1; });
  EXPECT_EQ(host_.ended, 2);

  // A short song replaced at once, then the long one stopped: neither is over.
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/tone&autoplay=1");
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long&autoplay=1");
  RunFor(3s, [] { return false; });
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long");
  RunFor(2s, [] { return false; });
  EXPECT_EQ(host_.ended, 2);
}

// A short song that has played out while a newer one is asked for: its end, still on its way,
// does not end the newer one.
TEST_F(PlayerTest, AnEarlierSongsLateEndDoesNotEndTheNewerOne) {
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/tone&autoplay=1");
  // The tone is written faster than real time: it is over well within this wait, but no
  // event of the player's has been handled yet.
  std::this_thread::sleep_for(3s);
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long&autoplay=1");
  RunFor(3s, [] { return false; });
  EXPECT_EQ(host_.ended, 0);
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long");
  RunFor(1s, [] { return false; });
  EXPECT_EQ(host_.ended, 0);
}

// On a sound server, the mixer lists the stream as Vindaro's.
TEST_F(PlayerTest, TheSoundServerNamesTheStreamVindaro) {
  if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no private sound server";
  ::setenv("VINDARO_AUDIO_OUTPUT", "pulse", 1);
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long&autoplay=1");
  std::string streams;
  RunFor(10s, [&] {
    streams = testsupport::Run({"pactl", "list", "sink-inputs"}).out;
    return streams.find("application.name") != std::string::npos;
  });
  host_.Flash.LoadMovie(0, server_.Origin() + "/v/long");
  RunFor(500ms, [] { return false; });
  EXPECT_NE(streams.find("application.name = \"Vindaro\""), std::string::npos) << streams;
  EXPECT_EQ(streams.find("mpv"), std::string::npos) << streams;
}

}  // namespace
