// The player for real: a tone served over 127.0.0.1, its sound written to a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PlayerHost : public platform::Form {
 public:
  PlayerHost() : Form("host") {}
  platform::PlayerControl Flash{*this, "Flash"};
};

class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "player_test";
    static char* argv[] = {name, nullptr};
    session_ = new platform::Session(1, argv);
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    out_ = fs::temp_directory_path() / ("vindaro-sound-" + std::to_string(::getpid()) + ".wav");
    fs::remove(out_);
    ::setenv("VINDARO_AUDIO_OUTPUT", ("pcm:" + out_.string()).c_str(), 1);

    server_.Routes().Get(R"(/v/tone(&.*)?)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(testsupport::SineWav(440, 1.5), "audio/wav");
    });
    // Thirty seconds of tone, sent no faster than it plays.
    server_.Routes().Get(R"(/v/long(&.*)?)", [this](const httplib::Request&,
                                                    httplib::Response& res) {
      res.set_content_provider("audio/wav", [this](std::size_t offset, httplib::DataSink& sink) {
        if (server_.Stopping() || offset > 30 * 88200) return false;
        const double at = offset == 0 ? 0 : static_cast<double>(offset - 44) / 88200;
        std::string chunk = offset == 0 ? testsupport::StreamingWavHeader() : "";
        chunk += testsupport::SineSamples(440, at, 0.1);
        if (offset != 0) std::this_thread::sleep_for(100ms);
        return sink.write(chunk.data(), chunk.size());
      });
    });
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

  static platform::Session* session_;
  testsupport::HttpServer server_;
  PlayerHost host_;
  fs::path out_;
};

platform::Session* PlayerTest::session_ = nullptr;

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

}  // namespace
