// The running instance's door for later starts, for real: sockets in a private folder, asks
// from this user, other users and strangers, a listener that died or does not answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/session/Instance.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::desktop::AskResult;
using platform::desktop::AskToShow;
using platform::desktop::ShowListener;

namespace {

constexpr uid_t kNobody = 65534;

// `path` reached through an open descriptor of its folder: short whatever the temporary
// folder's own path (a socket's path must fit in 108 bytes). One descriptor per folder, open
// for the whole run.
std::string Reachable(const fs::path& path) {
  static std::map<fs::path, int> folders;
  auto [it, made] = folders.try_emplace(path.parent_path(), -1);
  if (made) it->second = ::open(it->first.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return "/proc/self/fd/" + std::to_string(it->second) + "/" + path.filename().string();
}

// A plain socket at `path`: bound, listening only when asked to; -1 when that fails.
int BoundSocket(const fs::path& path, bool listening, int backlog = 0) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string reachable = Reachable(path);
  std::strcpy(address.sun_path, reachable.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(fd, backlog) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection to the socket at `path` as a stranger would make it; -1 when refused.
int Connect(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Reachable(path).c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class ShowListenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "show_listener_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    // Short names: a socket's path must fit in 108 bytes for the tests' own connections.
    folder_ = std::make_unique<testsupport::TempFolder>("sl");
    dir_ = folder_->Path() / "run";
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    socket_ = dir_ / platform::desktop::kShowSocketName;
  }
  void TearDown() override {
    listener_.Close();
    folder_.reset();
  }

  bool Listen() {
    return listener_.Listen(dir_, [this] { ++asked_; });
  }
  // Lets the event loop run for a while (a listener hears nothing without it).
  static void Pump(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(5ms);
    }
  }
  // Runs the loop until `count` asks were heard, or a few seconds passed.
  void PumpUntilAsked(int count) {
    for (int i = 0; i < 300 && asked_ < count; ++i) Pump(10ms);
  }

  static QCoreApplication* app_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path dir_;
  fs::path socket_;
  ShowListener listener_;
  int asked_ = 0;
};
QCoreApplication* ShowListenerTest::app_ = nullptr;

TEST_F(ShowListenerTest, AnAskIsHeardOnceAndTheSocketIsTheOwnersOnly) {
  ASSERT_TRUE(Listen());
  struct stat st {};
  ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());

  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);
  PumpUntilAsked(1);
  Pump(100ms);
  EXPECT_EQ(asked_, 1);

  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);
  PumpUntilAsked(2);
  EXPECT_EQ(asked_, 2);

  listener_.Close();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_))) << "closing removes the socket file";
}

// An instance killed while listening leaves its socket file: a later start gets no answer
// from it (and does not wait forever); the next instance replaces it and is heard.
TEST_F(ShowListenerTest, SocketLeftByADeadInstanceIsReplaced) {
  const int dead = BoundSocket(socket_, false);
  ASSERT_GE(dead, 0);
  ::close(dead);
  ASSERT_TRUE(fs::exists(fs::symlink_status(socket_)));

  EXPECT_EQ(AskToShow(dir_, 200ms), AskResult::NoAnswer);

  ASSERT_TRUE(Listen());
  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);
  PumpUntilAsked(1);
  EXPECT_EQ(asked_, 1);
}

TEST_F(ShowListenerTest, NoSocketAtAllIsNoAnswer) {
  EXPECT_EQ(AskToShow(dir_, 100ms), AskResult::NoAnswer);
}

// A listener whose event loop is stuck: the ask waits in its queue, and is heard once it goes on.
TEST_F(ShowListenerTest, FrozenListenerHoldsTheAskUntilItGoesOn) {
  ASSERT_TRUE(Listen());
  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);  // no event loop ran in between
  EXPECT_EQ(asked_, 0);
  PumpUntilAsked(1);
  EXPECT_EQ(asked_, 1);
}

// A listener that takes no calls and whose queue is full: the asker gives up by its deadline.
TEST_F(ShowListenerTest, ListenerThatTakesNoCallsDoesNotHoldTheAsker) {
  const int stuck = BoundSocket(socket_, true, 0);
  ASSERT_GE(stuck, 0);
  std::vector<int> waiting;
  for (int fd; waiting.size() < 64 && (fd = Connect(socket_)) >= 0;) waiting.push_back(fd);
  ASSERT_LT(waiting.size(), 64u) << "the queue never filled";

  EXPECT_EQ(AskToShow(dir_, 300ms), AskResult::NoAnswer);

  for (int fd : waiting) ::close(fd);
  ::close(stuck);
}

struct Message {
  const char* name;
  std::vector<std::string> parts;  // written one after another
};

// Named in test listings by its name alone.
void PrintTo(const Message& c, std::ostream* os) {
  *os << c.name;
}

class StrangeMessages : public ShowListenerTest, public ::testing::WithParamInterface<Message> {};

TEST_P(StrangeMessages, OnlyTheShowLineCounts) {
  ASSERT_TRUE(Listen());
  const int fd = Connect(socket_);
  ASSERT_GE(fd, 0);
  for (const auto& part : GetParam().parts) {
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(part.size()));
    Pump(30ms);
  }
  ::close(fd);
  Pump(200ms);
  EXPECT_EQ(asked_, 0);

  // The listener goes on hearing real asks.
  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);
  PumpUntilAsked(1);
  EXPECT_EQ(asked_, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrangeMessages,
                         ::testing::Values(Message{"other_word", {"hello\n"}},
                                           Message{"capitals", {"SHOW\n"}},
                                           Message{"longer_word", {"shows\n"}},
                                           Message{"carriage_return", {"show\r\n"}},
                                           Message{"no_line_end", {"show"}}, Message{"nothing", {}},
                                           Message{"leading_space", {" show\n"}},
                                           Message{"flood", {std::string(4096, 'x') + "\nshow\n"}},
                                           Message{"nul_inside", {std::string("sh\0w\n", 5)}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowListenerTest, ShowLineInPiecesCounts) {
  ASSERT_TRUE(Listen());
  const int fd = Connect(socket_);
  ASSERT_GE(fd, 0);
  for (const char* part : {"sh", "ow", "\n"}) {
    ASSERT_EQ(::send(fd, part, std::strlen(part), MSG_NOSIGNAL),
              static_cast<ssize_t>(std::strlen(part)));
    Pump(30ms);
  }
  PumpUntilAsked(1);
  ::close(fd);
  EXPECT_EQ(asked_, 1);
}

// A caller that connects and says nothing is let go; it does not block those after it.
TEST_F(ShowListenerTest, SilentCallersDoNotBlockTheNextAsk) {
  ASSERT_TRUE(Listen());
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i)
    if (const int fd = Connect(socket_); fd >= 0) silent.push_back(fd);
  Pump(1500ms);  // longer than a caller is given

  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);
  PumpUntilAsked(1);
  EXPECT_EQ(asked_, 1);
  for (int fd : silent) ::close(fd);
}

TEST_F(ShowListenerTest, FolderOpenToOthersIsNeitherListenedInNorAsked) {
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  EXPECT_FALSE(Listen());
  EXPECT_EQ(AskToShow(dir_, 100ms), AskResult::Refused);
}

// A link in the socket's place is never followed, even to a socket of this user's.
TEST_F(ShowListenerTest, LinkInTheSocketsPlaceIsNotFollowed) {
  const fs::path elsewhere = folder_->Path() / "real.sock";
  const int real = BoundSocket(elsewhere, true, 4);
  ASSERT_GE(real, 0);
  fs::create_symlink(elsewhere, socket_);

  EXPECT_EQ(AskToShow(dir_, 100ms), AskResult::Refused);
  const int flags = ::fcntl(real, F_GETFL);
  ::fcntl(real, F_SETFL, flags | O_NONBLOCK);
  EXPECT_LT(::accept(real, nullptr, nullptr), 0) << "the asker reached the link's target";
  ::close(real);
}

// What only root can set up: files and callers of another user.
class OtherUserTest : public ShowListenerTest {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ShowListenerTest::SetUp();
  }
};

TEST_F(OtherUserTest, SocketOfAnotherUserIsNeverUsed) {
  ASSERT_TRUE(Listen());
  ASSERT_EQ(::lchown(socket_.c_str(), kNobody, kNobody), 0);

  EXPECT_EQ(AskToShow(dir_, 200ms), AskResult::Refused);
  Pump(200ms);
  EXPECT_EQ(asked_, 0);
}

TEST_F(OtherUserTest, FolderOfAnotherUserIsNeverUsed) {
  ASSERT_TRUE(Listen());
  ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);

  EXPECT_EQ(AskToShow(dir_, 200ms), AskResult::Refused);
  Pump(200ms);
  EXPECT_EQ(asked_, 0);
  listener_.Close();
  EXPECT_FALSE(Listen());
}

// Were the folder and the socket opened to everyone, a caller of another user would still be
// turned away by its credentials.
TEST_F(OtherUserTest, CallerOfAnotherUserIsIgnored) {
  ASSERT_TRUE(Listen());
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  fs::permissions(folder_->Path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The other user cannot use this process's descriptors: the path itself, when it fits.
  if (socket_.string().size() >= sizeof address.sun_path) GTEST_SKIP() << "path too long";
  std::strcpy(address.sun_path, socket_.c_str());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // only system calls from here on
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    static const char kAsk[] = "show\n";
    ::_exit(::send(fd, kAsk, 5, MSG_NOSIGNAL) == 5 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's ask did not even reach the socket";
  Pump(300ms);
  EXPECT_EQ(asked_, 0);

  // The listener goes on hearing its own user, once the folder is private again.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(AskToShow(dir_, 1s), AskResult::Asked);
  PumpUntilAsked(1);
  EXPECT_EQ(asked_, 1);
}

}  // namespace
