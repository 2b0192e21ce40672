// The player for real: a tone served over 127.0.0.1, its sound written to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include "platform/Control.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "platform/desktop/services/MpvLibrary.h"
#include "tests/support/HttpServer.h"
#include "tests/support/OffscreenSession.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The player library's encoder, which makes one test's songs, leaves a few small blocks of
// libavutil's to the end of the process (seen without any playing at all). It is no part of
// the widget; LeakSanitizer is told so here, for this test program alone.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:av_malloc\n";
}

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

// `wav` encoded into `file` by the player library's own encoder, as container `format` with
// `codec`; false when it could not.
bool Encode(const fs::path& wav, const fs::path& file, const char* format, const char* codec) {
  const platform::desktop::MpvApi* api = platform::desktop::Mpv();
  if (api == nullptr) return false;
  mpv_handle* mpv = api->create();
  if (mpv == nullptr) return false;
  for (auto [name, value] : {std::pair{"config", "no"},
                             {"terminal", "no"},
                             {"vid", "no"},
                             {"o", file.c_str()},
                             {"of", format},
                             {"oac", codec}})
    api->setOptionString(mpv, name, value);
  bool ok = api->initialize(mpv) >= 0;
  const char* command[] = {"loadfile", wav.c_str(), nullptr};
  ok = ok && api->commandAsync(mpv, 0, command) >= 0;
  while (ok) {
    const mpv_event* event = api->waitEvent(mpv, 20);  // nothing for 20 s: given up
    if (event->event_id == MPV_EVENT_END_FILE) {
      ok = static_cast<const mpv_event_end_file*>(event->data)->reason == MPV_END_FILE_REASON_EOF;
      break;
    }
    if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN) ok = false;
  }
  api->terminateDestroy(mpv);  // the file is finished here
  std::error_code ec;
  return ok && fs::file_size(file, ec) > 0 && !ec;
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
    // A song of songs_, by its kind.
    server_.Routes().Get(R"(/v/kind-(\w+)(&.*)?)",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           const auto song = songs_.find(req.matches[1]);
                           if (song == songs_.end()) {
                             res.status = 404;
                             return;
                           }
                           res.set_content(song->second.first, song->second.second);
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

  // Lets the player work until its output (`out`, else out_) has not grown for `quiet`.
  std::uintmax_t RunUntilQuiet(std::chrono::milliseconds quiet, std::chrono::seconds limit,
                               fs::path out = {}) {
    if (out.empty()) out = out_;
    std::uintmax_t last = 0;
    auto stableSince = std::chrono::steady_clock::now();
    const auto deadline = stableSince + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      platform::DoEvents();
      std::error_code ec;
      const auto size = fs::file_size(out, ec);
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
  std::map<std::string, std::pair<std::string, std::string>> songs_;  // bytes and type, by kind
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

// Every kind of file the song service serves, and the video site's WebM, plays whole: the
// player finds each one's stream from its header.
TEST_F(PlayerTest, EveryKindOfSongPlaysWhole) {
  struct Kind {
    const char *name, *format, *codec, *type;
  };
  const Kind kinds[] = {
      {"ogg", "ogg", "libvorbis", "audio/ogg"}, {"opus", "ogg", "libopus", "audio/ogg"},
      {"flac", "flac", "flac", "audio/flac"},   {"mp3", "mp3", "libmp3lame", "audio/mpeg"},
      {"m4a", "ipod", "aac", "audio/mp4"},      {"webm", "webm", "libopus", "audio/webm"},
      {"wav", "wav", "pcm_s16le", "audio/wav"}};
  const testsupport::TempFolder folder("kinds");
  const fs::path tone = folder.Path() / "tone.wav";
  std::ofstream(tone, std::ios::binary) << testsupport::SineWav(440, 1.5);
  // Each kind plays on a player of its own, made with its own output.
  const platform::desktop::MpvApi* api = platform::desktop::Mpv();  // loaded, its player made
  ASSERT_NE(api, nullptr);
  if (mpv_handle* ready = platform::desktop::TakePreparedPlayer()) api->terminateDestroy(ready);
  for (const Kind& kind : kinds) {
    const fs::path song = folder.Path() / (std::string("song.") + kind.name);
    ASSERT_TRUE(Encode(tone, song, kind.format, kind.codec)) << kind.name;
    songs_[kind.name] = {platform::ReadWholeFile(song).value_or(""), kind.type};
    const fs::path out = folder.Path() / (std::string(kind.name) + ".out.wav");
    ::setenv("VINDARO_AUDIO_OUTPUT", ("pcm:" + out.string()).c_str(), 1);
    PlayerHost host;
    host.Load();
    host.Flash.LoadMovie(0, server_.Origin() + "/v/kind-" + kind.name + "&autoplay=1");
    RunFor(20s, [&] { return host.ended > 0; });
    RunUntilQuiet(500ms, 10s, out);
    EXPECT_EQ(host.ended, 1) << kind.name;
    EXPECT_FALSE(host.Flash.EndedInFailure()) << kind.name;
    host.Unload();

    const auto sound = testsupport::ReadWav(out.string());
    ASSERT_TRUE(sound.ok) << kind.name;
    // The encoders pad the tone's ends a little, each its own way.
    EXPECT_GT(sound.Seconds(), 1.4) << kind.name;
    EXPECT_LT(sound.Seconds(), 2.0) << kind.name;
    EXPECT_GT(sound.Rms(), 0.2) << kind.name;  // a 0.5 sine holds 0.35
  }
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
