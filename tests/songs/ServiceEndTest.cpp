// A service told to end lets go of its port at once and ends within a moment, whatever it is
// waiting on: a widget started again right after can start its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <iostream>

#include "tests/songs/SilentHost.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"

using namespace std::chrono_literals;
using songstest::Entries;
using songstest::SongsProcess;
using songstest::TempFolder;

namespace {

constexpr const char* kId = "Zb7-_q0cRsX";
using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Nothing listens on the port: a connection is refused.
bool Refused(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  const bool refused =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// A service started next can listen on the port, as vindaro-songs binds it.
bool Bindable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const sockaddr_in address = Loopback(port);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd, 1) == 0;
  ::close(fd);
  return bound;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

class ServiceEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    songstest::MakeSong(library_ / "1.wav", {"Blue Harbour", "Quayside", "Tides"});
    ASSERT_TRUE(silent_.Ok());
    standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", silent_.Url()));
    warm_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", silent_.Url()));
  }

  TempFolder library_{"end-library"};
  TempFolder bin_{"end-bin"};
  songstest::SilentHost silent_;
  songstest::StandInYtDlp standIn_{bin_.Path()};
  TempFolder warmBin_{"end-warm-bin"};
  // Loaded as a module: the service's warm yt-dlp runs it.
  songstest::StandInYtDlp warm_{warmBin_.Path(), songstest::StandInYtDlp::Kind::kDebian};
};

// Each a service held up by something that would not end by itself for long: a relay whose
// stream host accepted and says nothing (60 s of allowance), a yt-dlp run that hangs (20 s), as
// a process or in the warm yt-dlp.
TEST_F(ServiceEnd, PortIsFreeAndTheProcessEndsAtOnceWhateverIsInFlight) {
  struct Case {
    const char* name;
    const songstest::StandInYtDlp* standIn;
    // Starts the request that hangs, and returns once the service is surely waiting on it.
    std::function<std::future<httplib::Result>(SongsProcess&)> hangUp;
  };
  const Case cases[] = {
      {"relay on a silent stream host", &standIn_,
       [&](SongsProcess& service) {
         EXPECT_EQ(Entries(service.SearchOnline("zebra")).size(), 1u);
         auto play = std::async(std::launch::async,
                                [&service] { return service.Get(std::string("/v/") + kId); });
         EXPECT_TRUE(silent_.Accept(10s)) << "the relay never reached the stream host";
         return play;
       }},
      {"hung yt-dlp", &standIn_,
       [&](SongsProcess& service) {
         auto search = std::async(std::launch::async, [&service] {
           return service.Get("/feeds/api/videos?q=hang+on&online=1");
         });
         EXPECT_TRUE(
             testsupport::Eventually([&] { return standIn_.Pid("sleep").has_value(); }, 10s));
         return search;
       }},
      {"hung warm yt-dlp", &warm_,
       [&](SongsProcess& service) {
         auto search = std::async(std::launch::async, [&service] {
           return service.Get("/feeds/api/videos?q=hang+on&online=1");
         });
         EXPECT_TRUE(testsupport::Eventually([&] { return warm_.Pid("sleep").has_value(); }, 20s));
         return search;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder cache("end-cache");
    SongsProcess service(library_.Path(), {"--yt-dlp", c.standIn->Program().string(), "--cache",
                                           cache.Path().string()});
    ASSERT_TRUE(service.Ok());
    auto hanging = c.hangUp(service);

    const auto told = Clock::now();
    ASSERT_EQ(::kill(service.Pid(), SIGTERM), 0);
    EXPECT_TRUE(testsupport::Eventually([&] { return Refused(service.Port()); }, 10s, 5ms))
        << "the port still takes connections";
    const long long freeAfter = MsSince(told);
    EXPECT_TRUE(Bindable(service.Port())) << "a service started next could not listen";
    EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(service.Pid()); }, 10s, 5ms))
        << "still running";
    const long long endedAfter = MsSince(told);
    std::cout << "[ measured ] " << c.name << ": port free after " << freeAfter
              << " ms, process ended after " << endedAfter << " ms\n";
    // The client's request ends with the service, without an answer to play.
    ASSERT_EQ(hanging.wait_for(10s), std::future_status::ready);
    const auto answer = hanging.get();
    EXPECT_TRUE(!answer || answer->status != 200 || Entries(answer->body).empty());
    if (const auto hung = c.standIn->Pid("hung"))
      EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(*hung); }, 10s));
    if (const auto sleeping = c.standIn->Pid("sleep"))
      EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(*sleeping); }, 10s));
  }
}
