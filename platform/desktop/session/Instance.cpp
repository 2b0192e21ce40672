#include "platform/desktop/session/Instance.h"

#include "platform/desktop/session/DesktopRules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Runtime.h"

namespace platform::desktop {

namespace {
// Checked and repaired through one descriptor that did not follow a link, so the folder made
// private is the one checked.
bool PrivateFolder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
  if (ok && (st.st_mode & 077) != 0) {
    Trace("instance", "made " + folder.string() + " private again");
    ok = ::fchmod(fd, 0700) == 0;
  }
  ::close(fd);
  return ok;
}

// Whether another holds the lock on `file`, which is not made when missing.
bool HeldByAnother(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of it again
  return held;
}
}  // namespace

std::filesystem::path RuntimeFolder() {
  const auto folder = RuntimeFolderFor(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
  return PrivateFolder(folder) ? folder : std::filesystem::path{};
}

InstanceClaim ClaimInstance(FileLock& lock, const std::filesystem::path& runtimeFolder,
                            const std::filesystem::path& dataFolder) {
  const auto fallback = dataFolder.empty() ? dataFolder : dataFolder / kInstanceLockName;
  if (!runtimeFolder.empty()) {
    if (!fallback.empty() && HeldByAnother(fallback)) return {FileLock::Result::Busy, {}};
    return {lock.Take(runtimeFolder / kInstanceLockName), runtimeFolder};
  }
  if (fallback.empty()) return {};
  ::mkdir(dataFolder.c_str(), 0777);  // as the program makes it, one level
  return {lock.Take(fallback), {}};
}

FileLock::Result FileLock::Take(const std::filesystem::path& path) {
  Remove();
  // Another holder may delete the file as it lets go: a lock on a file that is no longer
  // at the path counts for nothing, so check and try the new file.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? Result::Busy : Result::Failed;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = path;
      return Result::Taken;
    }
    ::close(fd);
  }
  return Result::Failed;
}

void FileLock::Remove() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

namespace {

constexpr char kShowMessage[] = "show\n";
constexpr std::size_t kLongestMessage = 16;  // a caller that says more is not one of ours
constexpr int kPatienceMs = 1000;            // a caller that says nothing in time is let go
constexpr int kMostCallers = 8;

// The folder, opened without following a link, and only when it is this user's and private:
// everything below is reached through this descriptor, so the folder checked is the one used.
class PrivateFolderHandle {
 public:
  enum class State { Ours, NotOurs, Missing };
  explicit PrivateFolderHandle(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0) {
      state_ = State::Ours;
      return;
    }
    state_ = State::NotOurs;
    ::close(fd_);
    fd_ = -1;
  }
  ~PrivateFolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  PrivateFolderHandle(const PrivateFolderHandle&) = delete;
  PrivateFolderHandle& operator=(const PrivateFolderHandle&) = delete;

  State Check() const { return state_; }
  int Fd() const { return fd_; }
  // The socket's address through the open folder: short whatever the folder's own path.
  sockaddr_un Address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path =
        "/proc/self/fd/" + std::to_string(fd_) + "/" + std::string(kShowSocketName);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // far below 108 bytes
    return address;
  }

 private:
  int fd_ = -1;
  State state_ = State::Missing;
};

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// One accepted connection: reads at most a short line, then goes.
class Caller final : public QObject {
 public:
  Caller(int fd, QObject* parent, const std::function<void()>& asked)
      : QObject(parent), fd_(fd), asked_(asked), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(kPatienceMs, this, [this] { Finish(); });
  }
  ~Caller() override {
    notifier_.setEnabled(false);
    ::close(fd_);
  }

 private:
  void Read() {
    char buffer[kLongestMessage];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n > 0) got_.append(buffer, static_cast<std::size_t>(n));
    if (const auto end = got_.find('\n'); end != std::string::npos) {
      const bool show = got_.substr(0, end + 1) == kShowMessage;
      Finish();
      if (show) {
        Trace("instance", "asked to show by a later start");
        asked_();
      } else {
        Trace("instance", "ignored a message that is not \"show\"");
      }
      return;
    }
    if (n <= 0 || got_.size() >= kLongestMessage) Finish();
  }
  // Gone once the event loop comes back: this may run inside the notifier's own signal.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    notifier_.setEnabled(false);
    QMetaObject::invokeMethod(
        parent(), [this] { delete this; }, Qt::QueuedConnection);
  }

  int fd_;
  const std::function<void()>& asked_;
  QSocketNotifier notifier_;
  std::string got_;
  bool finished_ = false;
};

}  // namespace

struct ShowListener::Door {
  explicit Door(const std::filesystem::path& path) : folder(path) {}
  ~Door() {
    notifier.reset();
    qDeleteAll(callers.children());
    if (fd >= 0) ::close(fd);
    // Only the file this door made: nothing another start may have put there since.
    struct stat now {};
    if (bound && ::fstatat(folder.Fd(), kShowSocketName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
      ::unlinkat(folder.Fd(), kShowSocketName, 0);
  }

  void Accept() {
    for (;;) {
      const int caller = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (caller < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return;
        // Out of descriptors or the like: rest a little rather than spin on a ready socket.
        notifier->setEnabled(false);
        QTimer::singleShot(100, &callers, [this] { notifier->setEnabled(true); });
        return;
      }
      if (!PeerIsThisUser(caller)) {
        Trace("instance", "ignored a caller of another user");
        ::close(caller);
      } else if (callers.children().size() >= kMostCallers) {
        ::close(caller);
      } else {
        new Caller(caller, &callers, asked);
      }
    }
  }

  PrivateFolderHandle folder;
  int fd = -1;
  bool bound = false;
  struct stat made {};
  std::function<void()> asked;
  QObject callers;
  std::unique_ptr<QSocketNotifier> notifier;
};

ShowListener::ShowListener() = default;
ShowListener::~ShowListener() = default;

bool ShowListener::Listen(const std::filesystem::path& folder, std::function<void()> asked) {
  Close();
  auto door = std::make_unique<Door>(folder);
  if (door->folder.Check() != PrivateFolderHandle::State::Ours) return false;
  // The caller holds the instance lock: a socket file here is one that a dead instance left.
  ::unlinkat(door->folder.Fd(), kShowSocketName, 0);
  door->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (door->fd < 0) return false;
  const sockaddr_un address = door->folder.Address();
  const mode_t before = ::umask(0177);  // the socket file is born 0600
  const int bound = ::bind(door->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(before);
  if (bound != 0) return false;
  door->bound =
      ::fstatat(door->folder.Fd(), kShowSocketName, &door->made, AT_SYMLINK_NOFOLLOW) == 0;
  if (::listen(door->fd, kMostCallers) != 0) return false;
  door->asked = std::move(asked);
  door->notifier = std::make_unique<QSocketNotifier>(door->fd, QSocketNotifier::Read);
  Door* raw = door.get();
  QObject::connect(door->notifier.get(), &QSocketNotifier::activated, &door->callers,
                   [raw] { raw->Accept(); });
  door_ = std::move(door);
  return true;
}

void ShowListener::Close() {
  door_.reset();
}

AskResult AskToShow(const std::filesystem::path& folder, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  const PrivateFolderHandle dir(folder);
  if (dir.Check() == PrivateFolderHandle::State::NotOurs) return AskResult::Refused;
  if (dir.Check() == PrivateFolderHandle::State::Missing) return AskResult::Failed;
  const sockaddr_un address = dir.Address();
  for (;;) {
    struct stat st {};
    if (::fstatat(dir.Fd(), kShowSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return AskResult::Refused;
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return AskResult::Failed;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const bool ours = PeerIsThisUser(fd);
        const bool sent = ours && ::send(fd, kShowMessage, sizeof kShowMessage - 1, MSG_NOSIGNAL) ==
                                      static_cast<ssize_t>(sizeof kShowMessage - 1);
        ::close(fd);
        if (!ours) return AskResult::Refused;
        return sent ? AskResult::Asked : AskResult::Failed;
      }
      const int error = errno;
      ::close(fd);
      // A full queue (a listener that does not take calls now), or a socket nobody listens
      // on (a starting instance has not got there yet): try again until the deadline.
      if (error != EAGAIN && error != ECONNREFUSED && error != ENOENT) return AskResult::Failed;
    } else if (errno != ENOENT) {
      return AskResult::Failed;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return AskResult::NoAnswer;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(25)));
  }
}

}  // namespace platform::desktop
