// The real vindaro-songs over real HTTP against clients that are not the widget: web pages that
// reach it through a name of their own (DNS rebinding), clients that hold connections without
// finishing a request or without reading the answer, heads too big to keep, and song files
// that are pipes or sockets. Loopback only; every load is a few connections for a few seconds.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "rules/Text.h"
#include "tests/songs/SongsSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::Entries;
using songstest::MakeSong;
using songstest::SongsProcess;
using songstest::TempFolder;
using songstest::Titles;
using Strings = std::vector<std::string>;

namespace {

// A client connection to 127.0.0.1, closed with the object.
class Socket {
 public:
  // A small `receiveBuffer` makes a client that stops reading stop the sender soon.
  explicit Socket(int port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Ok() const { return fd_ >= 0; }

  // Writes all of `data`; false once the service has closed or reset the connection.
  bool Send(std::string_view data) const {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // What arrives until `most` bytes came, the service closed the connection, or `timeout`.
  std::string Read(std::size_t most, std::chrono::milliseconds timeout,
                   bool* ended = nullptr) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<char> buffer(64 * 1024);
    if (ended != nullptr) *ended = false;
    while (got.size() < most) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer.data(), std::min(buffer.size(), most - got.size()), 0);
      if (n <= 0) {
        if (ended != nullptr) *ended = true;
        break;
      }
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string ReadToEnd(std::chrono::milliseconds timeout) const {
    return Read(std::string::npos, timeout);
  }

  // Whether the service still holds the connection: neither its end nor a reset has arrived
  // (for a connection with no data waiting).
  bool HeldOpen() const {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
    char c;
    return (p.revents & POLLIN) == 0 || ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

 private:
  int fd_;
};

struct Answer {
  int status = 0;  // 0: no status line came
  std::string head, body;
};

Answer Parse(const std::string& raw) {
  Answer a;
  const auto end = raw.find("\r\n\r\n");
  a.head = raw.substr(0, end);
  if (end != std::string::npos) a.body = raw.substr(end + 4);
  if (raw.rfind("HTTP/1.", 0) == 0 && raw.size() >= 12) a.status = std::stoi(raw.substr(9, 3));
  return a;
}

// One request written exactly as given, on a connection of its own that the service closes.
Answer Exchange(int port, const std::string& request) {
  Socket s(port);
  if (!s.Ok() || !s.Send(request)) return {};
  return Parse(s.ReadToEnd(20s));
}

bool OpensCrossOriginReads(const std::string& head) {
  return rules::FindNoCase(head, "access-control-") != std::string::npos;
}

// The service's resident memory in KiB, from /proc.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string IdOf(const SongsProcess& service, const std::string& q) {
  const auto entries = Entries(service.Search(q));
  return entries.empty() ? std::string() : entries.front().id;
}

}  // namespace

// A short tagged song and a long one (32 MiB, sparse: no disk space, no time to make).
class HostileClientTest : public ::testing::Test {
 protected:
  static constexpr std::uintmax_t kLongSize = 32u << 20;

  void SetUp() override {
    MakeSong(library_ / "harbour.wav", {"Harbour Lights", "Quayside", "Tides"});
    std::ofstream(library_ / "long.wav").close();
    fs::resize_file(library_ / "long.wav", kLongSize);
    harbour_ = songstest::ReadFile(library_ / "harbour.wav");
    service_.emplace(library_.Path());
    ASSERT_TRUE(service_->Ok());
    port_ = service_->Port();
    harbourId_ = IdOf(*service_, "harbour");
    longId_ = IdOf(*service_, "long");
    ASSERT_FALSE(harbourId_.empty());
    ASSERT_FALSE(longId_.empty());
  }

  // A search as the widget makes it is answered with the song it asks for.
  void ExpectSearchAnswered() const {
    EXPECT_EQ(Titles(service_->Search("harbour")), Strings{"Harbour Lights"});
  }

  TempFolder library_{"hostile"};
  std::string harbour_;
  std::optional<SongsProcess> service_;
  int port_ = -1;
  std::string harbourId_, longId_;
};

TEST_F(HostileClientTest, ItsOwnHostInEachSpellingIsAnswered) {
  const std::string port = std::to_string(port_);
  for (const std::string& host :
       Strings{"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port}) {
    const struct {
      std::string target;
      std::string has;
    } cases[] = {
        {"/feeds/api/videos?q=harbour", "<title type='text'>Harbour Lights</title>"},
        {"/v/" + harbourId_ + "&autoplay=1", harbour_},
        {"/watch?v=" + harbourId_, "<h1>Harbour Lights</h1>"},
        {"/blog/", ">Harbour Lights</a>"},
    };
    for (const auto& c : cases) {
      // A page of another origin may send its Origin; it gets no CORS header back.
      const Answer a = Exchange(port_, "GET " + c.target + " HTTP/1.1\r\nHost: " + host +
                                           "\r\nOrigin: http://attacker.example\r\n"
                                           "Connection: close\r\n\r\n");
      EXPECT_EQ(a.status, 200) << host << c.target;
      EXPECT_NE(a.body.find(c.has), std::string::npos) << host << c.target;
      EXPECT_FALSE(OpensCrossOriginReads(a.head)) << host << c.target << "\n" << a.head;
    }
  }
}

// A web page whose name was made to point at 127.0.0.1 sends its own name as the Host.
TEST_F(HostileClientTest, AnotherOrMissingHostIsRefusedWithoutABody) {
  const std::string port = std::to_string(port_);
  const struct {
    std::string version, hostLines;
  } cases[] = {
      {"HTTP/1.1", "Host: attacker.example\r\n"},
      {"HTTP/1.1", "Host: attacker.example:" + port + "\r\n"},
      {"HTTP/1.1", "Host: 127.0.0.1.attacker.example:" + port + "\r\n"},
      {"HTTP/1.1", "Host: 127.0.0.1\r\n"},  // the same address, another port (80)
      {"HTTP/1.1", "Host: localhost:" + std::to_string(port_ + 1) + "\r\n"},
      {"HTTP/1.1", "Host: \r\n"},
      {"HTTP/1.1", ""},
      {"HTTP/1.0", ""},
      {"HTTP/1.1", "Host: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n"},
      {"HTTP/1.1", "Host: attacker.example\r\nHost: 127.0.0.1:" + port + "\r\n"},
  };
  for (const std::string& target :
       Strings{"/feeds/api/videos?q=harbour", "/v/" + harbourId_, "/watch?v=" + harbourId_, "/",
               "/blog/", "/blog/playlists/", "/images/synch.dat", "/no/such/page"}) {
    for (const auto& c : cases) {
      const Answer a = Exchange(port_, "GET " + target + " " + c.version + "\r\n" + c.hostLines +
                                           "Origin: http://attacker.example\r\n\r\n");
      EXPECT_EQ(a.status, 421) << target << " " << c.version << " " << c.hostLines;
      EXPECT_TRUE(a.body.empty()) << target << " " << c.hostLines << a.body.size();
      EXPECT_FALSE(OpensCrossOriginReads(a.head)) << target << " " << c.hostLines;
    }
  }
  ExpectSearchAnswered();
}

// Nothing here takes a body: it is refused at the head, never read.
TEST_F(HostileClientTest, OnlyGetAndHeadWithoutABodyAreAnswered) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string song = "/v/" + harbourId_;
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"POST " + song + " HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 405},
      {"DELETE " + song + " HTTP/1.1\r\n" + host + "\r\n", 405},
      {"GET " + song + " HTTP/1.1\r\n" + host + "Content-Length: 1000000000\r\n\r\nabc", 413},
      {"GET " + song + " HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       413},
      {"GET " + song + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\nConnection: close\r\n\r\n",
       200},
  };
  for (const auto& c : cases) {
    const Answer a = Exchange(port_, c.request);
    EXPECT_EQ(a.status, c.status) << c.request;
    if (c.status != 200) {
      EXPECT_EQ(a.body.find("RIFF"), std::string::npos) << c.request;
    }
  }
  // HEAD tells the song's length and sends none of it.
  const Answer head =
      Exchange(port_, "HEAD " + song + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: " + std::to_string(harbour_.size())), std::string::npos)
      << head.head;
  EXPECT_TRUE(head.body.empty());
}

// Ten clients that send their heads a byte at a time and ten that stopped reading a long song
// once held every search until they left. Now each costs one connection and nothing more.
TEST_F(HostileClientTest, SlowAndStuckClientsAreHeldWhileSearchesAreAnswered) {
  constexpr int kEach = 10;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  std::vector<Socket> slow, stuck;
  for (int i = 0; i < kEach; ++i) {
    slow.emplace_back(port_);
    ASSERT_TRUE(slow.back().Send("GET /feeds/api/videos?q=harbour HTTP/1.1\r\n" + host + "X-"));
  }
  for (int i = 0; i < kEach; ++i) {
    stuck.emplace_back(port_, 4096);
    ASSERT_TRUE(stuck.back().Send("GET /v/" + longId_ + " HTTP/1.1\r\n" + host + "\r\n"));
    ASSERT_EQ(Parse(stuck.back().Read(12, 20s)).status, 200);  // then it reads no more
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (const Socket& s : slow) s.Send("a");
      std::this_thread::sleep_for(100ms);
    }
  });
  for (int i = 0; i < 5; ++i) ExpectSearchAnswered();
  const Answer page = Exchange(
      port_, "GET /watch?v=" + harbourId_ + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  done = true;
  trickle.join();

  // They were held, not dropped to make room.
  for (const Socket& s : slow) EXPECT_TRUE(s.HeldOpen());
  for (const Socket& s : stuck) {
    // Reading again, it gets the song onward, past anything the sockets' buffers could hold.
    bool ended = false;
    EXPECT_EQ(s.Read(8u << 20, 20s, &ended).size(), 8u << 20);
    EXPECT_FALSE(ended);
  }
}

// Every local client comes from 127.0.0.1: a thousand connections of each hostile kind (silent,
// dripping a head, not reading a song), each made again when the service cuts it, leave the
// widget's searches answered. Counted: searches answered within a second each.
TEST_F(HostileClientTest, SearchesAreAnsweredWhileThousandsOfLocalConnectionsAreHeld) {
  constexpr int kEach = 1000;
  constexpr int kSearches = 100;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < 3 * kEach + 256) GTEST_SKIP() << "too few descriptors: " << files.rlim_max;
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string dripHead = "GET /feeds/api/videos?q=harbour HTTP/1.1\r\n" + host + "X-";
  const std::string streamHead = "GET /v/" + longId_ + " HTTP/1.1\r\n" + host + "\r\n";
  const auto silent = [&] { return Socket(port_); };
  const auto dripping = [&] {
    Socket s(port_);
    s.Send(dripHead);
    return s;
  };
  const auto stream = [&] {
    Socket s(port_, 4096);
    s.Send(streamHead);
    return s;
  };
  struct Kind {
    std::function<Socket()> make;
    std::vector<Socket> held;
  };
  std::vector<Kind> kinds(3);
  kinds[0].make = silent;
  kinds[1].make = dripping;
  kinds[2].make = stream;
  for (Kind& kind : kinds)
    for (int i = 0; i < kEach; ++i) kind.held.push_back(kind.make());

  std::atomic<bool> done{false};
  std::atomic<int> remade{0};
  std::thread keeper([&] {
    while (!done) {
      for (Kind& kind : kinds)
        for (Socket& s : kind.held) {
          if (&kind == &kinds[1]) s.Send("a");
          if (!s.HeldOpen()) {
            s = kind.make();
            ++remade;
          }
        }
      std::this_thread::sleep_for(100ms);
    }
  });

  // Once the service has taken them all in (it accepts in order), each search is counted.
  ExpectSearchAnswered();
  int answered = 0;
  for (int i = 0; i < kSearches; ++i) {
    Socket s(port_);
    if (!s.Ok() || !s.Send("GET /feeds/api/videos?q=harbour HTTP/1.1\r\n" + host +
                           "Connection: close\r\n\r\n"))
      continue;
    const Answer a = Parse(s.Read(std::string::npos, 1s));
    answered += a.status == 200 && a.body.find("Harbour Lights") != std::string::npos;
  }
  done = true;
  keeper.join();
  int open = 0;
  for (const Kind& kind : kinds)
    for (const Socket& s : kind.held) open += s.HeldOpen();
  std::cout << answered << " of " << kSearches << " searches answered within 1 s beside " << open
            << " held connections (" << remade << " made again)\n";
  EXPECT_GE(answered, kSearches * 99 / 100);
  EXPECT_GE(open, 3 * kEach * 9 / 10) << "the hostile connections were held, not refused";
}

// A head that never ends, or never starts, does not hold its connection beyond a bound, however
// steadily its bytes come (the bound is 10 s; this allows far more).
TEST_F(HostileClientTest, AHeadThatTricklesOrNeverComesIsCutOff) {
  Socket silent(port_);
  Socket trickling(port_);
  ASSERT_TRUE(trickling.Send("GET /feeds/api/videos?q=harbour HTTP/1.1\r\nX-"));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool silentCut = false, tricklingCut = false;
  while (!(silentCut && tricklingCut) && std::chrono::steady_clock::now() < deadline) {
    tricklingCut = tricklingCut || !trickling.Send("a") || !trickling.HeldOpen();
    silentCut = silentCut || !silent.HeldOpen();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(silentCut);
  EXPECT_TRUE(tricklingCut);
  EXPECT_EQ(Parse(trickling.ReadToEnd(1s)).status, 0);  // cut, not answered
  ExpectSearchAnswered();
}

// A 256 MiB request line once raised the service to 261 MB, and 126 MiB of headers left it at
// 265 MB after the client had gone. Heads are refused at small sizes, whatever follows.
TEST_F(HostileClientTest, OversizedHeadsAreRefusedAndTheirMemoryIsNotKept) {
  service_->Get("/v/" + longId_, {{"Range", "bytes=0-65535"}});
  ExpectSearchAnswered();
  const long resting = ResidentKiB(service_->Pid());
  ASSERT_GT(resting, 0);

  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string field(1000, 'b');
  const struct {
    std::string what;
    std::size_t lineBytes;      // this many more bytes in the request's target
    std::size_t fields;         // this many "X-Pad-N: " fields of 1000 bytes
    std::size_t smallFields;    // this many "X-N: v" fields
    bool mayBeCutBeforeAnswer;  // still sending when refused: the answer may be lost in a reset
    int status;
  } cases[] = {
      {"16 KiB request line", 16 << 10, 0, 0, false, 414},
      {"256 MiB request line", 256 << 20, 0, 0, true, 414},
      {"70 KiB of headers", 0, 70, 0, false, 431},
      {"126 MiB of headers", 0, 126 << 10, 0, true, 431},
      {"150 headers", 0, 0, 150, false, 431},
  };
  for (const auto& c : cases) {
    Socket s(port_);
    bool sent = s.Send("GET /feeds/api/videos?q=harbour");
    const std::string chunk(1 << 20, 'a');
    for (std::size_t left = c.lineBytes; sent && left > 0; left -= std::min(left, chunk.size()))
      sent = s.Send(std::string_view(chunk).substr(0, std::min(left, chunk.size())));
    sent = sent && s.Send(" HTTP/1.1\r\n" + host);
    std::string fields;
    for (std::size_t i = 0; sent && i < c.fields; ++i) {
      fields += "X-Pad-" + std::to_string(i) + ": " + field + "\r\n";
      if (fields.size() >= (1 << 20) || i + 1 == c.fields) {
        sent = s.Send(fields);
        fields.clear();
      }
    }
    for (std::size_t i = 0; sent && i < c.smallFields; ++i)
      sent = s.Send("X-" + std::to_string(i) + ": v\r\n");
    if (sent) s.Send("\r\n");
    const Answer a = Parse(s.ReadToEnd(20s));
    if (c.mayBeCutBeforeAnswer && a.status == 0) continue;
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body.find("Harbour"), std::string::npos) << c.what;
  }
  ExpectSearchAnswered();
  const long after = ResidentKiB(service_->Pid());
  std::cout << "vindaro-songs resident: " << resting << " KiB resting, " << after
            << " KiB after the oversized heads\n";
  EXPECT_LT(after, resting + 20 * 1024);
}

// A song file replaced by a named pipe once blocked every thread that opened it. Pipes and
// sockets are never songs, whatever their names, and are never opened to find out.
TEST(SpecialFilesTest, PipesAndSocketsAreNeitherIndexedNorServed) {
  TempFolder library("special");
  MakeSong(library / "real.wav", {"Real Song", "Band", "Album"});
  MakeSong(library / "other.wav", {"Other Song", "Band", "Album"});
  ASSERT_EQ(::mkfifo((library / "pipe song.mp3").c_str(), 0600), 0);
  // A socket's path must be short: bound in /tmp, then moved into the library.
  const fs::path shortPath = "/tmp/vindaro-sock-" + std::to_string(::getpid());
  const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", shortPath.c_str());
  fs::remove(shortPath);
  ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::rename(shortPath, library / "socket song.ogg");

  SongsProcess service(library.Path());
  ASSERT_TRUE(service.Ok());
  EXPECT_EQ(Titles(service.Search("pipe")), Strings{});
  EXPECT_EQ(Titles(service.Search("socket")), Strings{});
  EXPECT_EQ(Titles(service.Search("band")), (Strings{"Other Song", "Real Song"}));

  // Replaced by a pipe after the scan: asked for at once by several players.
  const std::string id = IdOf(service, "real");
  ASSERT_FALSE(id.empty());
  fs::remove(library / "real.wav");
  ASSERT_EQ(::mkfifo((library / "real.wav").c_str(), 0600), 0);
  std::vector<std::future<int>> players;
  for (int i = 0; i < 4; ++i)
    players.push_back(std::async(std::launch::async, [&] {
      const auto res = service.Get("/v/" + id);
      return res ? res->status : 0;
    }));
  for (auto& p : players) EXPECT_EQ(p.get(), 404);

  // Searches go on, and the next scan leaves the pipe out.
  Strings found = Titles(service.Search("band"));
  for (int i = 0; i < 100 && found != Strings{"Other Song"}; ++i) {
    std::this_thread::sleep_for(100ms);
    found = Titles(service.Search("band"));
  }
  EXPECT_EQ(found, Strings{"Other Song"});
  ::close(unixSocket);
}
