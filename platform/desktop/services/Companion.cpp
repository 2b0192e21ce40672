// Companion programs: started with fork and exec, so the child can ask the kernel for SIGTERM
// when the widget dies (PR_SET_PDEATHSIG) before it runs anything. posix_spawn cannot do that,
// and QProcess (6.4) keeps pipes to the child that closing every inherited descriptor would
// break; nor can it let a child outlive its QProcess object.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/Companion.h"
#include "platform/Runtime.h"
#include "platform/desktop/services/Companion.h"
#include "platform/desktop/services/Download.h"
#include "platform/desktop/session/Diagnostics.h"
#include "platform/desktop/session/Hold.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace platform {

namespace {

struct Companion {
  pid_t pid = -1;
  std::string name;
  bool ended = false;
  QSocketNotifier* notifier = nullptr;  // on its pidfd: reaps it the moment it ends
};
Companion gCompanion;
std::atomic<pid_t> gRunningPid{-1};  // for ending it from any thread

void Reaped(int status) {
  gCompanion.ended = true;
  gRunningPid = -1;
  if (gCompanion.notifier != nullptr) {
    const int fd = static_cast<int>(gCompanion.notifier->socket());
    gCompanion.notifier->setEnabled(false);
    gCompanion.notifier->deleteLater();
    gCompanion.notifier = nullptr;
    ::close(fd);
  }
  const std::string how = WIFSIGNALED(status)
                              ? "was ended by signal " + std::to_string(WTERMSIG(status))
                              : "ended with " + std::to_string(WEXITSTATUS(status));
  Trace("companion", gCompanion.name + " " + how);
}

bool CompanionRunning() {
  if (gCompanion.pid <= 0 || gCompanion.ended) return false;
  int status = 0;
  if (::waitpid(gCompanion.pid, &status, WNOHANG) == gCompanion.pid) Reaped(status);
  return !gCompanion.ended;
}

// Reaps the companion as soon as it ends, so no zombie waits for the next question.
void WatchEnd(pid_t pid) {
  if (QCoreApplication::instance() == nullptr) return;  // asked about when it matters instead
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
  if (fd < 0) return;
  gCompanion.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(gCompanion.notifier, &QSocketNotifier::activated, [] { CompanionRunning(); });
}

// `fd` moved above the standard descriptors (close-on-exec), so that setting up the child's
// standard input, output and error cannot overwrite it, whatever this program was started with.
int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

}  // namespace

bool WebAnswers(const std::string& url, std::chrono::milliseconds timeout) {
  return desktop::WebAnswersDirectly(url, timeout);
}

bool LocalPortFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As the song service binds it: connections of an earlier one that linger do not count.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

bool StartCompanion(const std::string& program, const std::vector<std::string>& args,
                    std::string& problem) {
  if (program.empty() || program.front() != '/') {
    problem = "not a full path: " + program;
    return false;
  }
  // The kernel ends the child when the thread that forked it ends: only the main thread lasts
  // as long as the program.
  if (::syscall(SYS_gettid) != ::getpid()) {
    problem = "not started from the main thread";
    return false;
  }
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const bool quiet = !desktop::Tracing("songs");
  const int null = AboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC));
  int report[2];  // the child's errno when exec fails; closed by a successful exec
  if (null < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    problem = std::strerror(errno);
    if (null >= 0) ::close(null);
    return false;
  }
  report[0] = AboveStandard(report[0]);
  report[1] = AboveStandard(report[1]);
  if (report[0] < 0 || report[1] < 0) {
    problem = std::strerror(errno);
    for (int fd : {null, report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);  // the widget died before the line above took hold
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &plain, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(null, STDIN_FILENO);
    if (quiet) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    // Nothing else of the widget's goes along: not its instance lock (a later launch would
    // think the widget still runs), not its X connection or sockets.
    if (::syscall(SYS_close_range, 3U, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) {
      const long most = ::sysconf(_SC_OPEN_MAX);
      for (int fd = 3; fd < (most > 0 ? most : 65536); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (::chdir("/") != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    const int error = errno;
    [[maybe_unused]] auto n = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(null);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    problem = std::strerror(forkError);
    return false;
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    problem = program + ": " + std::strerror(error);
    return false;
  }
  if (gCompanion.pid > 0 && !gCompanion.ended) CompanionRunning();  // one at a time is asked of
  gCompanion = {pid, program.substr(program.rfind('/') + 1)};
  gRunningPid = pid;
  WatchEnd(pid);
  return true;
}

bool CompanionRuns() {
  return CompanionRunning();
}

bool AwaitCompanion(const std::string& url, std::chrono::milliseconds most) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kAsk{250};
  constexpr std::chrono::milliseconds kPause{50};
  const auto deadline = Clock::now() + most;
  for (;;) {
    const bool running = CompanionRunning();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (WebAnswers(url, std::clamp(left, std::chrono::milliseconds(1), kAsk))) return true;
    if (!running || Clock::now() + kPause >= deadline) return false;
    desktop::PauseHeld(kPause);  // the windows live on meanwhile, as during a fetch
  }
}

namespace desktop {
void EndCompanionAtOnce() {
  // Not yet reaped, so the number is still the child's.
  if (const pid_t pid = gRunningPid.load(); pid > 0) ::kill(pid, SIGTERM);
}
}  // namespace desktop

}  // namespace platform
