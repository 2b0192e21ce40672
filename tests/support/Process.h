// Child processes for desktop tests: started with an argument vector, never a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Env = std::map<std::string, std::string>;

class Process {
 public:
  // `env` is laid over this process's environment. `keepFd` stays open in the child.
  // `stderrFile` and `stdoutFile`, when given, receive what the child writes there.
  static Process Start(const std::vector<std::string>& argv, const Env& env = {}, int keepFd = -1,
                       const std::string& stderrFile = {}, const std::string& stdoutFile = {});

  Process() = default;
  Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Process& operator=(Process&& other) noexcept;
  ~Process();

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit code (128 + signal when killed), or nothing when still running at the deadline.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal);
  void Kill();  // SIGKILL and reap

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts a program that announces it is ready by writing one line to a descriptor whose number
// it is told on its command line: `makeArgv` gets that number. `line` receives the line, or
// stays empty when none came within `timeout`.
Process StartAnnounced(const std::function<std::vector<std::string>(int fd)>& makeArgv,
                       std::string& line, std::chrono::milliseconds timeout);

// A session bus of the test's own (dbus-daemon); `address` receives its address, or stays
// empty when none started. Ended by its PID like any other process.
Process StartSessionBus(std::string& address);

struct Output {
  int exitCode = -1;
  std::string out;
};

// Runs a command to its end (killed after `timeout`) and returns what it printed.
Output Run(const std::vector<std::string>& argv, const Env& env = {},
           std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace testsupport
