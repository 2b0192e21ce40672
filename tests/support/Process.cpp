/*
 * Starts child processes with posix_spawnp and collects their ends with waitpid. Spawn() sets up
 * arguments, environment and redirections for both Process::Start() and Run(), and Decode() turns
 * a wait status into one number. A Process acts on its pid until the end is stored in status_;
 * after that it neither signals nor waits for that pid again. StartAnnounced() adds a pipe on
 * which a child says it is ready, while Run() collects a command's standard output and then reaps
 * it.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {
std::vector<std::string> MergedEnvironment(const Env& extra) {
  // The map settles duplicates: an inherited HOME=/root and an extra HOME=/tmp/a leave the single
  // entry HOME=/tmp/a.
  Env merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : extra) merged[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

// The result points into `strings`, which must outlive it unchanged; the closing null marks the
// end of the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const Env& env, int stdoutFd,
            const std::string& stderrFile = {}, const std::string& stdoutFile = {}) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = MergedEnvironment(env);
  auto argp = Pointers(args);
  auto envp = Pointers(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copy without close-on-exec, so a pipe end made with O_CLOEXEC lives on in the
  // child as its standard output.
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!stderrFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawnp reports failure by its return value; callers see it as pid -1, meaning never
  // started.
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int Decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

Process Process::Start(const std::vector<std::string>& argv, const Env& env, int keepFd,
                       const std::string& stderrFile, const std::string& stdoutFile) {
  // Clearing close-on-exec lets the child inherit the descriptor under the same number. The flag
  // is cleared in this process too, so later children would inherit it until the caller closes it.
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  Process p;
  p.pid_ = Spawn(argv, env, -1, stderrFile, stdoutFile);
  return p;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() {
  Kill();
}

bool Process::Running() {
  return pid_ > 0 && !Wait(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = Decode(status);
      return status_;
    }
    if (r < 0) return -1;
    // Tested after waitpid, so a child that has ended is reported even with a timeout of zero, as
    // Running() needs.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Process::Signal(int signal) {
  // Once reaped, the pid may belong to an unrelated process, so nothing is sent.
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

void Process::Kill() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  status_ = Decode(status);
}

Process StartAnnounced(const std::function<std::vector<std::string>(int fd)>& makeArgv,
                       std::string& line, std::chrono::milliseconds timeout) {
  line.clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  // This process must close its own write end right after the start: otherwise the pipe would
  // never end, and a child that died without a word would be noticed only by the timeout.
  Process process = Process::Start(makeArgv(fds[1]), {}, fds[1]);
  ::close(fds[1]);
  pollfd pfd{fds[0], POLLIN, 0};
  while (::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  ::close(fds[0]);
  return process;
}

Process StartSessionBus(std::string& address) {
  return StartAnnounced(
      [](int fd) {
        return std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                        "--print-address=" + std::to_string(fd)};
      },
      address, std::chrono::seconds(10));
}

Output Run(const std::vector<std::string>& argv, const Env& env,
           std::chrono::milliseconds timeout) {
  Output result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const pid_t pid = Spawn(argv, env, pipeFds[1]);
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left counts as none. A child still running is killed and reports
    // 137, with the output read so far kept.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd pfd{pipeFds[0], POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    // The pipe ends only when every holder of its write end has closed it, children of the child
    // included.
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = Decode(status);
  return result;
}

}  // namespace testsupport
