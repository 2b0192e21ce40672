// The real vindaro-songs with a stand-in yt-dlp and a stream server of the test: searches the
// library cannot answer go online, the audio is relayed with the headers named and kept for
// replays, and every failure is a calm "not found".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "companion/Places.h"
#include "search/SearchAnswer.h"
#include "songs/online/YtDlp.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::Entries;
using songstest::MakeSong;
using songstest::ScopedEnv;
using songstest::SongsProcess;
using songstest::TempFolder;

namespace {

// Eleven characters, with both a dash and an underscore among them, so the id passes the video id
// rule while using its less usual characters.
constexpr const char* kId = "Zb7-_q0cRsX";
constexpr const char* kTitle = "Zebra Crossing (Official Audio)";

// Every byte but the unreserved ones as %XX: the text arrives exactly as typed.
std::string Encoded(std::string_view text) {
  std::string out;
  // The bytes are taken as unsigned because isalnum is undefined for negative values, and a
  // negative char would print as more than two hex digits.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the closing NUL: a space becomes "%20", a
      // newline "%0A".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

class OnlineServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSong(library_ / "1.wav", {"Blue Harbour", "Quayside", "Tides"});
    ASSERT_TRUE(stream_.Ok());
    standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.Url()));
  }
  // The extra options follow the usual ones. The program is given by its full path, so a yt-dlp
  // installed on the machine is not run in its place.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--yt-dlp", standIn_.Program().string(), "--cache",
                                     cache_.Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  fs::path Cached(const std::string& id) const { return cache_ / ("online/" + id + ".audio"); }

  TempFolder library_{"online-library"};
  TempFolder cache_{"online-cache"};
  TempFolder bin_{"online-bin"};
  std::string audio_ = testsupport::SineWav(660, 0.5);
  songstest::StreamServer stream_{audio_};
  songstest::StandInYtDlp standIn_{bin_.Path()};
};

TEST_F(OnlineServiceTest, TitleNotInTheLibraryIsFoundOnlineAndRelayedWithItsHeaders) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());

  // In the library: yt-dlp is never run.
  const auto local = Entries(service.SearchOnline("blue+harbour"));
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front().title, "Blue Harbour");
  EXPECT_TRUE(standIn_.Runs().empty()) << "yt-dlp ran for a song of the library";

  // Not in it: one run finds the video and its stream.
  const std::string feed = service.SearchOnline("zebra+crossing");
  const auto found = Entries(feed);
  ASSERT_EQ(found.size(), 1u) << feed;
  EXPECT_EQ(found.front().id, kId);
  EXPECT_EQ(found.front().title, kTitle);
  EXPECT_EQ(found.front().author, "Stand-in Channel");
  EXPECT_EQ(CutVideoId(feed.substr(0, feed.find('\r')), service.Domain()), kId);
  // What the widget tells the desktop's media panel: by whom, and how long.
  EXPECT_EQ(FirstEntryArtist(feed), "Stand-in Channel");
  EXPECT_EQ(FirstEntryLength(feed), 2);
  EXPECT_NE(feed.find("src='" + service.Origin() + "/v/" + kId + "'"), std::string::npos);
  auto runs = standIn_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].back(), "ytsearch1:zebra crossing");
  EXPECT_NE(std::find(runs[0].begin(), runs[0].end(), "--ignore-config"), runs[0].end());

  // A player's range goes upstream as asked.
  const auto part = service.Get(std::string("/v/") + kId, {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, audio_.substr(100, 100));
  EXPECT_EQ(part->get_header_value("Content-Range"),
            "bytes 100-199/" + std::to_string(audio_.size()));
  EXPECT_EQ(stream_.LastRange(), "bytes=100-199");

  // The whole song, as the widget's player asks for it; it is kept for replays.
  const auto whole = service.Get(std::string("/v/") + kId + "&autoplay=1");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, audio_);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(stream_.Refused(), 0) << "the stream was asked for without the headers named";
  EXPECT_EQ(stream_.Served(), 2);
  EXPECT_EQ(standIn_.Runs().size(), 1u) << "the first sound needed a second yt-dlp run";
  EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(Cached(kId)); }, 10s));

  // The watch link leads to the video's page; a local song keeps its own.
  const auto watch = service.Get(std::string("/watch?v=") + kId + "&feature=vindaro");
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->status, 303);
  EXPECT_EQ(watch->get_header_value("Location"),
            std::string(songs::kVideoSiteOrigin) + "/watch?v=" + kId);
  const auto localPage = service.Get("/watch?v=" + local.front().id);
  ASSERT_TRUE(localPage);
  EXPECT_EQ(localPage->status, 200);

  // An id it never handed out is nobody's: no yt-dlp run for it.
  for (const std::string target : {"/v/AAAAAAAAAAA", "/watch?v=AAAAAAAAAAA"}) {
    const auto res = service.Get(target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << target;
  }
  EXPECT_EQ(standIn_.Runs().size(), 1u);
}

TEST_F(OnlineServiceTest, TextWithShellSyntaxReachesYtDlpAsExactlyOneArgument) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const fs::path pwned = bin_ / "pwned";
  const std::string text = "-rf zebra; touch " + pwned.string() + " \"dq\" 'sq' $(touch " +
                           pwned.string() + ") `touch " + pwned.string() +
                           "` --exec 'touch x'\n-o /tmp/x\nlast & | > <";
  const auto found = Entries(service.SearchOnline(Encoded(text)));
  ASSERT_EQ(found.size(), 1u);
  const auto runs = standIn_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].back(), "ytsearch1:" + text);
  // The service's own options may name a JavaScript runtime found on this machine.
  std::vector<std::string> runtime;
  if (const auto at = std::find(runs[0].begin(), runs[0].end(), "--js-runtimes");
      at != runs[0].end() && at + 1 != runs[0].end())
    runtime = {*at, *(at + 1)};
  EXPECT_EQ(runs[0].size() + 1, songs::SearchArguments("yt-dlp", text, runtime).size())
      << "the text was split or grew arguments";
  EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(OnlineServiceTest, HungYtDlpIsNotFoundAtTheTimeOutWhileOtherSearchesAreAnswered) {
  SongsProcess service(library_.Path(), Args({"--yt-dlp-timeout", "4000"}));
  ASSERT_TRUE(service.Ok());
  auto hung = std::async(std::launch::async, [&] { return service.SearchOnline("hang+on"); });
  ASSERT_TRUE(testsupport::Eventually([&] { return standIn_.Pid("hung").has_value(); }, 20s));
  ASSERT_TRUE(testsupport::Eventually([&] { return standIn_.Pid("sleep").has_value(); }, 20s));

  const auto local = Entries(service.Search("blue+harbour"));
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front().title, "Blue Harbour");
  const auto online = Entries(service.SearchOnline("zebra"));
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online.front().id, kId);
  EXPECT_NE(hung.wait_for(0s), std::future_status::ready)
      << "the hung search was answered before the others";

  const std::string answer = hung.get();
  EXPECT_NE(answer.find("</feed>"), std::string::npos) << "not the usual answer";
  EXPECT_TRUE(Entries(answer).empty()) << answer;
  const auto problem = songstest::ProblemOf(answer);
  ASSERT_TRUE(problem) << answer;
  EXPECT_EQ(problem->cause, "timed-out");
  // Killed, with the process it started.
  EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(*standIn_.Pid("hung")); }, 10s));
  EXPECT_TRUE(
      testsupport::Eventually([&] { return songstest::Gone(*standIn_.Pid("sleep")); }, 10s));
}

TEST_F(OnlineServiceTest, FailuresAreNotFoundWithTheirCauseAndTheServiceGoesOn) {
  // The stream the answer names is gone: found, but not played.
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.Url() + "/gone"));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const struct {
    const char* q;
    const char* cause;  // empty: a plain "not found"
  } cases[] = {
      {"garbage+answer", "failed"},
      {"refused+video", "refused"},
      {"-only+-exclusions", ""},  // no words to look for: asked of no one
  };
  for (const auto& c : cases) {
    const std::string answer = service.SearchOnline(c.q);
    EXPECT_NE(answer.find("</feed>"), std::string::npos) << c.q;
    EXPECT_TRUE(Entries(answer).empty()) << c.q;
    const auto problem = songstest::ProblemOf(answer);
    EXPECT_EQ(problem ? problem->cause : "", c.cause) << c.q << "\n" << answer;
  }
  ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
  const auto sound = service.Get(std::string("/v/") + kId);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->status, 502);
  EXPECT_FALSE(fs::exists(Cached(kId)));
  EXPECT_EQ(Entries(service.Search("blue+harbour")).size(), 1u);

  // No yt-dlp where it is said to be.
  SongsProcess missing(library_.Path(), {"--yt-dlp", (bin_ / "none").string()});
  ASSERT_TRUE(missing.Ok());
  const std::string answer = missing.SearchOnline("zebra");
  EXPECT_NE(answer.find("</feed>"), std::string::npos);
  EXPECT_TRUE(Entries(answer).empty());
  const auto problem = songstest::ProblemOf(answer);
  ASSERT_TRUE(problem) << answer;
  EXPECT_EQ(problem->cause, "no-yt-dlp");
}

TEST_F(OnlineServiceTest, ReplayComesFromTheCacheWithoutYtDlpOrNetwork) {
  {
    SongsProcess first(library_.Path(), Args());
    ASSERT_TRUE(first.Ok());
    ASSERT_EQ(Entries(first.SearchOnline("zebra")).size(), 1u);
    const auto heard = first.Get(std::string("/v/") + kId, {{"Range", "bytes=0-"}});
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->body, audio_);
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(Cached(kId)); }, 10s));
  }
  fs::remove(standIn_.Program());
  const int served = stream_.Served();

  SongsProcess again(library_.Path(), Args());
  ASSERT_TRUE(again.Ok());
  const auto whole = again.Get(std::string("/v/") + kId + "&autoplay=1");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, audio_);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
  const auto part = again.Get(std::string("/v/") + kId, {{"Range", "bytes=10-19"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, audio_.substr(10, 10));
  EXPECT_EQ(stream_.Served(), served) << "the replay went to the network";
  const auto watch = again.Get(std::string("/watch?v=") + kId);
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->status, 303);
  // The widget replays by searching again: the same search is answered from the cache, offline
  // too, and without leave to go online (nothing leaves the machine); another one is not found.
  const auto replayed = Entries(again.Search("zebra"));
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed.front().id, kId);
  EXPECT_EQ(replayed.front().title, kTitle);
  EXPECT_TRUE(Entries(again.SearchOnline("zebra+crossing")).empty());
  SongsProcess offline(library_.Path(), Args({"--offline"}));
  ASSERT_TRUE(offline.Ok());
  ASSERT_EQ(Entries(offline.Search("zebra")).size(), 1u);
  EXPECT_EQ(offline.Get(std::string("/v/") + kId)->body, audio_);
}

TEST_F(OnlineServiceTest, CacheKeepsTheSongsPlayedLastWithinItsLimit) {
  // Two songs of 0.7 MB each; the cache holds 1 MB.
  const std::string big = testsupport::SineWav(440, 8.0);
  songstest::StreamServer bigStream(big);
  ASSERT_TRUE(bigStream.Ok());
  SongsProcess service(library_.Path(), Args({"--most-cache", "1"}));
  ASSERT_TRUE(service.Ok());
  const std::string ids[] = {"AAAAAAAAAA1", "BBBBBBBBBB2"};
  for (const std::string& id : ids) {
    standIn_.Answer(songstest::CannedAnswer(id, "Song " + id, bigStream.Url()));
    ASSERT_EQ(Entries(service.SearchOnline("zebra+" + id)).front().id, id);
    const auto heard = service.Get("/v/" + id);
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->body.size(), big.size());
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(Cached(id)); }, 10s)) << id;
  }
  EXPECT_FALSE(fs::exists(Cached(ids[0]))) << "the song played first should have gone";
  // Gone from the cache, it is relayed again.
  const auto again = service.Get("/v/" + ids[0]);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, big);
}

// Offline wins over what a request allows: a plain "not found", no problem to tell.
TEST_F(OnlineServiceTest, OfflineNeverRunsYtDlp) {
  {
    SongsProcess offline(library_.Path(), Args({"--offline"}));
    ASSERT_TRUE(offline.Ok());
    const std::string answer = offline.SearchOnline("zebra");
    EXPECT_NE(answer.find("</feed>"), std::string::npos);
    EXPECT_TRUE(Entries(answer).empty());
    EXPECT_FALSE(songstest::ProblemOf(answer)) << answer;
    EXPECT_EQ(Entries(offline.SearchOnline("blue+harbour")).size(), 1u);
  }
  {
    // The widget's users switch it off in the environment the widget starts the service with.
    ScopedEnv off("VINDARO_SONGS_OFFLINE", "1");
    SongsProcess offline(library_.Path(), Args());
    ASSERT_TRUE(offline.Ok());
    const std::string answer = offline.SearchOnline("zebra");
    EXPECT_TRUE(Entries(answer).empty());
    EXPECT_FALSE(songstest::ProblemOf(answer)) << answer;
  }
  EXPECT_TRUE(standIn_.Runs().empty());
}

// The widget asks whether its own service is up at every start: that question is no search,
// so it never reaches the video site and never waits on yt-dlp.
TEST_F(OnlineServiceTest, TheWidgetsReadinessQuestionNeverRunsYtDlp) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  WebOrigins web;
  web.SearchApiOrigin = service.Origin();
  const std::string url = companion::ProbeUrl(web);
  ASSERT_TRUE(url.starts_with(service.Origin())) << url;
  for (int i = 0; i < 3; ++i) {
    const auto res = service.Get(url.substr(service.Origin().size()));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  EXPECT_TRUE(standIn_.Runs().empty());
}

// A near miss of a library title plays the library's song: nothing goes to the video site.
TEST_F(OnlineServiceTest, ANearMissOfALibraryTitleStaysLocal) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const auto found = Entries(service.SearchOnline("blue+harbor"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().title, "Blue Harbour");
  EXPECT_TRUE(standIn_.Runs().empty());
}

TEST_F(OnlineServiceTest, YtDlpIsFoundOnPath) {
  ScopedEnv path("PATH", bin_.Path().string() + ":" + std::getenv("PATH"));
  SongsProcess service(library_.Path(), {"--yt-dlp", "yt-dlp", "--cache", cache_.Path().string()});
  ASSERT_TRUE(service.Ok());
  const auto found = Entries(service.SearchOnline("zebra"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().id, kId);
  ASSERT_EQ(standIn_.Runs().size(), 1u);
}

TEST_F(OnlineServiceTest, StreamThatBreaksMidSongEndsItAndIsNotKept) {
  // Announces the whole song, sends half, and hangs up.
  testsupport::HttpServer broken;
  broken.Routes().Get("/audio", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(audio_.size(), "audio/wav",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= audio_.size() / 2) return false;
                               sink.write(audio_.data(), audio_.size() / 2);
                               return true;
                             });
  });
  ASSERT_TRUE(broken.Start());
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, broken.Origin() + "/audio"));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
  const auto heard = service.Get(std::string("/v/") + kId);
  // The player sees the song end early (the connection closes short of its length).
  EXPECT_TRUE(!heard || heard->body.size() < audio_.size());
  EXPECT_FALSE(fs::exists(Cached(kId)));
  EXPECT_EQ(Entries(service.Search("blue+harbour")).size(), 1u);
  EXPECT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
}

TEST_F(OnlineServiceTest, OnlyAWholeSongOfAudioIsKept) {
  // A host that cuts its answer half-way, with no length to tell; and one that answers an error
  // page with 200.
  const struct {
    const char* what;
    const char* type;
    std::string body;
    bool tellLength;
  } hosts[] = {
      {"an answer of untold length cut half-way", "audio/wav", audio_.substr(0, audio_.size() / 2),
       false},
      {"a page answered 200", "text/html; charset=utf-8",
       "<!DOCTYPE html>\n<html><body>Sorry, something went wrong.</body></html>\n", true},
  };
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.what);
    songstest::PlainStreamServer plain(host.type, host.body, host.tellLength);
    ASSERT_TRUE(plain.Ok());
    TempFolder cache("online-cache");
    standIn_.Answer(songstest::CannedAnswer(kId, kTitle, plain.Url()));
    SongsProcess service(library_.Path(), {"--yt-dlp", standIn_.Program().string(), "--cache",
                                           cache.Path().string()});
    ASSERT_TRUE(service.Ok());
    const std::size_t runs = standIn_.Runs().size();
    ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
    const auto heard = service.Get(std::string("/v/") + kId + "&autoplay=1");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->body, host.body);
    const fs::path kept = cache / ("online/" + std::string(kId) + ".audio");
    EXPECT_FALSE(fs::exists(kept));

    // Nothing was kept, so the next play and the same search go out again.
    const auto again = service.Get(std::string("/v/") + kId + "&autoplay=1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, host.body);
    EXPECT_EQ(plain.Served(), 2);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
    EXPECT_EQ(standIn_.Runs().size(), runs + 2) << "the search was answered from the cache";
  }
}

// An answer of untold length that ends with its last chunk is known to be whole: it is kept.
TEST_F(OnlineServiceTest, AChunkedSongThatEndedWellIsKept) {
  testsupport::HttpServer chunked;
  chunked.Routes().Get("/audio", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("audio/wav", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset < audio_.size()) {
        sink.write(audio_.data() + offset, std::min<std::size_t>(4096, audio_.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  ASSERT_TRUE(chunked.Start());
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, chunked.Origin() + "/audio"));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
  const auto heard = service.Get(std::string("/v/") + kId + "&autoplay=1");
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->body, audio_);
  EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(Cached(kId)); }, 10s))
      << "a whole chunked song was not kept";
}

TEST_F(OnlineServiceTest, ALinkInTheCacheIsNoSongOfIt) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
  ASSERT_EQ(service.Get(std::string("/v/") + kId + "&autoplay=1")->body, audio_);
  ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(Cached(kId)); }, 10s));

  // Someone puts a link to another file where the song was kept.
  TempFolder elsewhere("online-elsewhere");
  const std::string secret = "RIFF....WAVE: not the song, and not the cache's to give";
  std::ofstream(elsewhere / "secret", std::ios::binary) << secret;
  fs::remove(Cached(kId));
  fs::create_symlink(elsewhere / "secret", Cached(kId));

  const int served = stream_.Served();
  const auto replay = service.Get(std::string("/v/") + kId + "&autoplay=1");
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->body, audio_) << "the cache served through a link";
  EXPECT_EQ(stream_.Served(), served + 1);
  // The song kept anew replaces the link, and the file it led to is left as it was.
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return fs::is_regular_file(fs::symlink_status(Cached(kId))); }, 10s));
  EXPECT_EQ(songstest::ReadFile(elsewhere / "secret"), secret);
}

TEST_F(OnlineServiceTest, ARunEndsWithItsProgramAndTakesAlongWhatItLeft) {
  // Long enough that a search waiting for the leftovers to let go of yt-dlp's output would end
  // timed out, with nothing found.
  SongsProcess service(library_.Path(), Args({"--yt-dlp-timeout", "30000"}));
  ASSERT_TRUE(service.Ok());
  const std::string feed = service.SearchOnline("zebra+stray");
  const auto found = Entries(feed);
  ASSERT_EQ(found.size(), 1u) << feed;
  EXPECT_EQ(found.front().id, kId);
  for (const char* left : {"child", "stray"}) {
    const auto pid = standIn_.Pid(left);
    ASSERT_TRUE(pid) << left;
    EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(*pid); }, 10s)) << left;
  }
}

TEST_F(OnlineServiceTest, AServiceKilledHardTakesItsRunsAlong) {
  SongsProcess service(library_.Path(), Args({"--yt-dlp-timeout", "600000"}));
  ASSERT_TRUE(service.Ok());
  auto hung = std::async(std::launch::async, [&] { return service.SearchOnline("hang+on"); });
  ASSERT_TRUE(testsupport::Eventually([&] { return standIn_.Pid("hung").has_value(); }, 20s));
  ASSERT_TRUE(testsupport::Eventually([&] { return standIn_.Pid("sleep").has_value(); }, 20s));
  service.KillHard();
  for (const char* run : {"hung", "sleep"}) {
    const pid_t pid = *standIn_.Pid(run);
    EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(pid); }, 10s)) << run;
  }
  EXPECT_EQ(hung.wait_for(20s), std::future_status::ready);
}

TEST_F(OnlineServiceTest, ADeepAnswerIsRefusedInBoundedMemory) {
  const auto residentKiB = [](pid_t pid) {
    const std::string status = songstest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1L : std::stol(status.substr(at + 6));
  };
  // One line of nested arrays just under the output's cap.
  standIn_.Answer(std::string(4'000'000, '[') + std::string(4'000'000, ']'));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const long before = residentKiB(service.Pid());
  const std::string feed = service.SearchOnline("zebra");
  const long after = residentKiB(service.Pid());
  EXPECT_TRUE(Entries(feed).empty());
  const auto problem = songstest::ProblemOf(feed);
  ASSERT_TRUE(problem) << feed.substr(0, 300);
  EXPECT_EQ(problem->cause, "failed");
  ASSERT_GT(before, 0);
  RecordProperty("VmRSSBeforeKiB", std::to_string(before));
  RecordProperty("VmRSSAfterKiB", std::to_string(after));
  EXPECT_LT(after - before, 100L * 1024) << "from " << before << " KiB to " << after << " KiB";
  // And the service answers as before.
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.Url()));
  EXPECT_EQ(Entries(service.SearchOnline("zebra+crossing")).size(), 1u);
}
