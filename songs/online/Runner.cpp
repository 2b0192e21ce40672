#include "songs/online/Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fs = std::filesystem;

namespace songs {

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads what is there into `into`, keeping at most `most` bytes (`over` is set when more
// came); false at the end of the stream.
bool Drain(int fd, std::string& into, std::size_t most, bool& over) {
  char buffer[16384];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const std::size_t room = most > into.size() ? most - into.size() : 0;
  into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  if (static_cast<std::size_t>(n) > room) over = true;
  return true;
}

}  // namespace

std::string RunResult::Describe() const {
  std::string what;
  switch (outcome) {
    case kExited:
      what = "exited with " + std::to_string(code);
      break;
    case kKilled:
      what = "ended by signal " + std::to_string(code);
      break;
    case kTimedOut:
      what = "took too long and was stopped";
      break;
    case kTooMuch:
      what = "wrote too much and was stopped";
      break;
    case kStopped:
      what = "was stopped as the service ends";
      break;
    case kNotStarted:
      return "did not start: " + problem;
  }
  std::string_view last = err;
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.remove_suffix(1);
  if (const auto cut = last.rfind('\n'); cut != std::string_view::npos) last.remove_prefix(cut + 1);
  if (last.size() > 300) last = last.substr(0, 300);
  if (!last.empty()) what += " (" + std::string(last) + ")";
  return what;
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunLimits& limits) {
  RunResult result;
  if (argv.empty()) {
    result.problem = "no program";
    return result;
  }
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    result.problem = std::strerror(errno);
    return result;
  }
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    result.problem = std::strerror(errno);
    return result;
  }
  Fd errRead(errPipe[0]), errWrite(errPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  // Sockets of clients must not live on in the helper, whatever flags they were opened with.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that a kill reaches whatever it started; no signal blocked or
  // ignored as the service has them (SIGPIPE, the stop signals).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    result.problem = argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  outWrite.Close();
  errWrite.Close();

  // The child's end is seen on a pidfd where the kernel has them (Linux 5.3), else by polling.
  Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = Clock::now() + limits.timeout;
  bool outOpen = true, errOpen = true, exited = false, tooMuch = false, errOver = false,
       stopped = false;
  int status = 0;
  while (true) {
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited && !outOpen && !errOpen) break;
    if (tooMuch || stopped) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[4];
    nfds_t n = 0;
    if (limits.stopFd >= 0) fds[n++] = {limits.stopFd, POLLIN, 0};
    if (outOpen) fds[n++] = {outRead.fd, POLLIN, 0};
    if (errOpen) fds[n++] = {errRead.fd, POLLIN, 0};
    const bool watchPid = !exited && pidFd.fd >= 0;
    if (watchPid) fds[n++] = {pidFd.fd, POLLIN, 0};
    const bool blind = !exited && pidFd.fd < 0;
    const int wait = static_cast<int>(blind ? std::min<long long>(left, 20) : left);
    if (::poll(fds, n, wait) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == limits.stopFd) {
        stopped = true;
      } else if (outOpen && fds[i].fd == outRead.fd) {
        outOpen = Drain(outRead.fd, result.out, limits.mostOut, tooMuch);
      } else if (errOpen && fds[i].fd == errRead.fd) {
        errOpen = Drain(errRead.fd, result.err, limits.mostErr, errOver);
      }
    }
  }
  if (!exited) {
    ::kill(-pid, SIGKILL);  // the group's leader is not reaped yet, so the group is still its
    ::waitpid(pid, &status, 0);
    result.outcome = stopped   ? RunResult::kStopped
                     : tooMuch ? RunResult::kTooMuch
                               : RunResult::kTimedOut;
    result.code = -1;
    return result;
  }
  if (tooMuch || outOpen || errOpen) {
    // It ended, but left something behind that holds its pipes, or wrote too much.
    ::kill(-pid, SIGKILL);
    result.outcome = stopped   ? RunResult::kStopped
                     : tooMuch ? RunResult::kTooMuch
                               : RunResult::kTimedOut;
    return result;
  }
  if (WIFEXITED(status)) {
    result.outcome = RunResult::kExited;
    result.code = WEXITSTATUS(status);
  } else {
    result.outcome = RunResult::kKilled;
    result.code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  return result;
}

fs::path FindProgram(const std::string& name) {
  const auto runnable = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return runnable(name) ? fs::path(name) : fs::path();
  const char* path = std::getenv("PATH");
  std::string_view folders = path == nullptr ? "/usr/local/bin:/usr/bin:/bin" : path;
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {  // a relative entry would depend on our cwd
      const fs::path candidate = fs::path(folder) / name;
      if (runnable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace songs
