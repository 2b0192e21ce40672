// The relay never fetches from the service itself: a stream address (or a redirect) that leads
// back to it is an error for the player, not a relay of a relay without end, nor the service's
// own feed played as a song. And an id is relayed to a few players at once, no more.
#include <gtest/gtest.h>

#include <future>

#include "tests/songs/SilentHost.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"

using namespace std::chrono_literals;
using songstest::Entries;
using songstest::SongsProcess;
using songstest::TempFolder;

namespace {

constexpr const char* kId = "Zb7-_q0cRsX";

// The service's threads, as the kernel counts them.
int Threads(pid_t pid) {
  const std::string status = songstest::ReadFile("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("Threads:");
  return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8));
}

}  // namespace

class SelfRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    songstest::MakeSong(library_ / "1.wav", {"Blue Harbour", "Quayside", "Tides"});
  }
  std::vector<std::string> Args() const {
    return {"--yt-dlp", standIn_.Program().string(), "--cache", cache_.Path().string()};
  }

  TempFolder library_{"self-library"};
  TempFolder cache_{"self-cache"};
  TempFolder bin_{"self-bin"};
  songstest::StandInYtDlp standIn_{bin_.Path()};
};

TEST_F(SelfRelay, StreamsLeadingBackToTheServiceAreErrorsAndItGoesOn) {
  testsupport::HttpServer stream;  // a stream host that sends the player on, to `redirect`
  std::string redirect;
  stream.Routes().Get("/audio", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(redirect);
  });
  ASSERT_TRUE(stream.Start());
  standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", stream.Origin() + "/audio"));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const std::string port = std::to_string(service.Port());
  const std::string own = "/v/" + std::string(kId);
  const std::string search = "/feeds/api/videos?q=blue+harbour";
  // The stream the search finds is the first case's; each later one is resolved anew.
  redirect = "http://127.0.0.1:" + port + search;
  ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
  const int threadsBefore = Threads(service.Pid());

  struct Case {
    std::string name, stream, redirect;  // the stream yt-dlp names; where its host sends on
  };
  const Case cases[] = {
      {"redirect to the own search", stream.Origin() + "/audio",
       "http://127.0.0.1:" + port + search},
      {"own /v/ID", "http://127.0.0.1:" + port + own, ""},
      {"own /v/ID through localhost", "http://localhost:" + port + own, ""},
      {"own port on 127.0.0.2", "http://127.0.0.2:" + port + own, ""},
      {"own port as a mapped address", "http://[::ffff:127.0.0.1]:" + port + own, ""},
      {"own port on the unspecified address", "http://0.0.0.0:" + port + own, ""},
      {"redirect to the own song through localhost", stream.Origin() + "/audio",
       "http://localhost:" + port + own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    redirect = c.redirect;
    standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", c.stream));
    const auto played = service.Get(own);
    ASSERT_TRUE(played) << "no answer at all";
    EXPECT_EQ(played->status, 502);
    EXPECT_EQ(played->body.find("<feed"), std::string::npos) << "the service's feed was played";
    const auto why = service.Get("/problem?v=" + std::string(kId));
    ASSERT_TRUE(why);
    EXPECT_NE(why->body.find("this service's own"), std::string::npos) << why->body;
    EXPECT_LT(Threads(service.Pid()), threadsBefore + 8);
  }
  EXPECT_EQ(Entries(service.Search("blue+harbour")).size(), 1u) << "the service stopped answering";
  // A stream host on another port of the loopback is as good as any.
  testsupport::HttpServer good;
  good.Routes().Get("/audio", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("RIFF-ish", "audio/wav");
  });
  ASSERT_TRUE(good.Start());
  standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", good.Origin() + "/audio"));
  const auto heard = service.Get(own);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->status, 200);
  EXPECT_EQ(heard->body, "RIFF-ish");
}

TEST_F(SelfRelay, AnIdIsRelayedToAFewPlayersAtOnceAndTheNextIsToldBusy) {
  songstest::SilentHost silent;
  ASSERT_TRUE(silent.Ok());
  standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", silent.Url()));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
  const std::string own = "/v/" + std::string(kId);

  std::vector<std::future<httplib::Result>> players;
  for (int i = 0; i < 4; ++i) {
    players.push_back(std::async(std::launch::async, [&] { return service.Get(own); }));
    ASSERT_TRUE(silent.Accept(10s)) << "relay " << i << " never reached the stream host";
  }
  const auto fifth = service.Get(own);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->status, 503);
  EXPECT_EQ(Entries(service.Search("blue+harbour")).size(), 1u);

  // Once the host hangs up, the relays end and the id may be played again.
  silent.Close();
  for (auto& player : players) {
    ASSERT_EQ(player.wait_for(30s), std::future_status::ready);
    const auto res = player.get();
    EXPECT_TRUE(!res || res->status != 200);
  }
  testsupport::HttpServer good;
  good.Routes().Get("/audio", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("RIFF-ish", "audio/wav");
  });
  ASSERT_TRUE(good.Start());
  standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", good.Origin() + "/audio"));
  const auto heard = service.Get(own);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->status, 200);
}
