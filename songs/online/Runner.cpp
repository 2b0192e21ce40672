#include "songs/online/Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// What the keeper tells the service, in one write.
struct Report {
  enum Kind : int { kEnded, kNotStarted };
  int kind = kEnded;
  int value = 0;  // kEnded: the program's wait status; kNotStarted: the errno of its exec
};

struct KeeperFds {
  int in, out, err, report, life;  // `in` and `err` may be /dev/null
};

// From here on, in the forked child of a threaded service: system calls only, no allocation.

void CloseRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  rlimit open{};
  const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : 1024;
  for (rlim_t fd = first; fd <= last && fd < std::min<rlim_t>(most, 65536); ++fd)
    ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up but `a` and `b`.
void CloseAllBut(int a, int b) {
  if (a > b) std::swap(a, b);
  CloseRange(3, static_cast<unsigned>(a) - 1);
  CloseRange(static_cast<unsigned>(a) + 1, static_cast<unsigned>(b) - 1);
  CloseRange(static_cast<unsigned>(b) + 1, ~0u);
}

void Signals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &action, nullptr);
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Kills the keeper's children: the program's orphans come to it, as it is their subreaper.
// False when the kernel does not list them.
bool KillChildren() {
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  pid_t pid = 0;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
      } else {
        if (pid > 0) ::kill(pid, SIGKILL);
        pid = 0;
      }
    }
  }
  if (pid > 0) ::kill(pid, SIGKILL);
  ::close(fd);
  return true;
}

// The keeper: starts the program in a process group of its own and, once the program ended or
// the service is gone (its life pipe closed, also when the service was killed), kills the
// group and every process the program left behind, reaps them and ends. Apart from the service
// it is what makes sure no process of a run outlives it.
[[noreturn]] void Keep(char* const* args, KeeperFds fds) {
  Signals(SIG_IGN);  // the keeper heeds only its life pipe
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t program = ::_Fork();
  if (program == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Signals(SIG_DFL);
    ::dup2(fds.in, 0);
    ::dup2(fds.out, 1);
    ::dup2(fds.err, 2);
    CloseAllBut(fds.report, fds.report);
    ::fcntl(fds.report, F_SETFD, FD_CLOEXEC);
    ::execve(args[0], args, environ);
    const Report failed{Report::kNotStarted, errno};
    (void)!::write(fds.report, &failed, sizeof failed);
    ::_exit(127);
  }
  if (program > 0) ::setpgid(program, program);
  // Nothing of the service's stays open in the keeper, its stderr neither.
  const int devNull = ::open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) ::dup2(devNull, fd);
  CloseAllBut(fds.report, fds.life);
  if (program < 0) {
    const Report failed{Report::kNotStarted, errno};
    (void)!::write(fds.report, &failed, sizeof failed);
    ::_exit(1);
  }
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(program, &status, WNOHANG);
    if (done == program) {
      const Report ended{Report::kEnded, status};
      (void)!::write(fds.report, &ended, sizeof ended);
      break;
    }
    if (done < 0 && errno != EINTR) break;
    pollfd watch[2] = {{fds.life, POLLIN, 0}, {pidFd, POLLIN, 0}};
    // Without a pidfd (before Linux 5.3) the program's end is looked for now and then.
    if (::poll(watch, pidFd >= 0 ? 2 : 1, pidFd >= 0 ? -1 : 20) > 0 && watch[0].revents != 0) break;
  }
  // Everything the program started goes with it: the group, then whatever left it.
  while (true) {
    ::kill(-program, SIGKILL);
    const bool listed = KillChildren();
    const pid_t reaped = ::waitpid(-1, nullptr, listed ? 0 : WNOHANG);
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped <= 0) break;
  }
  ::_exit(0);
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
  int pipes[4][2];  // stdout, stderr, the keeper's reports, the service's life
  for (auto& p : pipes) p[0] = p[1] = -1;
  bool piped = true;
  for (auto& p : pipes) piped = piped && ::pipe2(p, O_CLOEXEC) == 0;
  Fd outRead(pipes[0][0]), outWrite(pipes[0][1]), errRead(pipes[1][0]), errWrite(pipes[1][1]),
      reportRead(pipes[2][0]), reportWrite(pipes[2][1]), lifeRead(pipes[3][0]),
      lifeWrite(pipes[3][1]), devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!piped || devNull.fd < 0) {
    result.problem = std::strerror(errno);
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t keeper = ::fork();
  if (keeper < 0) {
    result.problem = argv[0] + ": " + std::strerror(errno);
    return result;
  }
  if (keeper == 0)
    Keep(args.data(), {devNull.fd, outWrite.fd, errWrite.fd, reportWrite.fd, lifeRead.fd});
  outWrite.Close();
  errWrite.Close();
  reportWrite.Close();
  lifeRead.Close();
  devNull.Close();

  const auto deadline = Clock::now() + limits.timeout;
  bool outOpen = true, errOpen = true, ended = false, tooMuch = false, errOver = false,
       stopped = false;
  Report report{};
  while (!ended && !tooMuch && !stopped) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[4];
    nfds_t n = 0;
    if (limits.stopFd >= 0) fds[n++] = {limits.stopFd, POLLIN, 0};
    if (outOpen) fds[n++] = {outRead.fd, POLLIN, 0};
    if (errOpen) fds[n++] = {errRead.fd, POLLIN, 0};
    fds[n++] = {reportRead.fd, POLLIN, 0};
    if (::poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == limits.stopFd) {
        stopped = true;
      } else if (outOpen && fds[i].fd == outRead.fd) {
        outOpen = Drain(outRead.fd, result.out, limits.mostOut, tooMuch);
      } else if (errOpen && fds[i].fd == errRead.fd) {
        errOpen = Drain(errRead.fd, result.err, limits.mostErr, errOver);
      } else if (fds[i].fd == reportRead.fd) {
        // The program ended (or the keeper did, with no word: as if killed).
        if (::read(reportRead.fd, &report, sizeof report) != sizeof report)
          report = {Report::kEnded, SIGKILL};
        ended = true;
      }
    }
  }
  // What the program wrote before it ended is in the pipes now; a child of it that still holds
  // them open is not waited for.
  for (bool more = ended; more;) {
    pollfd fds[2];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outRead.fd, POLLIN, 0};
    if (errOpen) fds[n++] = {errRead.fd, POLLIN, 0};
    more = n > 0 && ::poll(fds, n, 0) > 0 && !tooMuch;
    for (nfds_t i = 0; more && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == outRead.fd) outOpen = Drain(outRead.fd, result.out, limits.mostOut, tooMuch);
      if (fds[i].fd == errRead.fd) errOpen = Drain(errRead.fd, result.err, limits.mostErr, errOver);
    }
  }
  // The keeper ends the run's every process as the life pipe closes.
  lifeWrite.Close();
  int keeperStatus = 0;
  while (::waitpid(keeper, &keeperStatus, 0) < 0 && errno == EINTR) {
  }

  if (ended && report.kind == Report::kNotStarted) {
    result.problem = argv[0] + ": " + std::strerror(report.value);
    return result;
  }
  if (!ended || tooMuch) {
    result.outcome = stopped   ? RunResult::kStopped
                     : tooMuch ? RunResult::kTooMuch
                               : RunResult::kTimedOut;
    return result;
  }
  if (WIFEXITED(report.value)) {
    result.outcome = RunResult::kExited;
    result.code = WEXITSTATUS(report.value);
  } else {
    result.outcome = RunResult::kKilled;
    result.code = WIFSIGNALED(report.value) ? WTERMSIG(report.value) : -1;
  }
  return result;
}

Started StartProgram(const std::vector<std::string>& argv, std::string& problem) {
  Started started;
  if (argv.empty()) {
    problem = "no program";
    return started;
  }
  int pipes[3][2];  // stdin, stdout, the service's life
  for (auto& p : pipes) p[0] = p[1] = -1;
  bool piped = true;
  for (auto& p : pipes) piped = piped && ::pipe2(p, O_CLOEXEC) == 0;
  Fd inRead(pipes[0][0]), inWrite(pipes[0][1]), outRead(pipes[1][0]), outWrite(pipes[1][1]),
      lifeRead(pipes[2][0]), lifeWrite(pipes[2][1]),
      devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!piped || devNull.fd < 0) {
    problem = std::strerror(errno);
    return started;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t keeper = ::fork();
  if (keeper < 0) {
    problem = argv[0] + ": " + std::strerror(errno);
    return started;
  }
  // Its report goes nowhere: a program that did not start is an output that ends at once.
  if (keeper == 0) Keep(args.data(), {inRead.fd, outWrite.fd, devNull.fd, devNull.fd, lifeRead.fd});
  started.keeper = keeper;
  std::swap(started.in, inWrite.fd);
  std::swap(started.out, outRead.fd);
  std::swap(started.life, lifeWrite.fd);
  return started;
}

void EndProgram(Started& started) {
  for (int* fd : {&started.life, &started.in, &started.out}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (started.keeper > 0)
    while (::waitpid(started.keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
  started.keeper = -1;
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
