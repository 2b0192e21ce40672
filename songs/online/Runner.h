// Runs a helper program (yt-dlp) the safe way: an argument vector handed to execve, never a
// shell; no descriptor of the service but the two pipes reaches it; its output is bounded; and
// a run ends with everything it started: a keeper process between the service and the
// program kills the program's group, and whatever left the group, once the program ends, the
// run is cut, or the service is gone, however it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace songs {

struct RunLimits {
  std::chrono::milliseconds timeout{20000};
  std::size_t mostOut = 8u << 20;   // stdout beyond this ends the run: no answer is that long
  std::size_t mostErr = 16u << 10;  // stderr beyond this is read and dropped
  // Once this descriptor reads (the service is ending), the run is killed; -1: none.
  int stopFd = -1;
};

struct RunResult {
  enum Outcome {
    kExited,      // `code` is its exit code
    kKilled,      // ended by a signal not ours (`code` is the signal)
    kTimedOut,    // killed at the time-out
    kTooMuch,     // killed for writing more than mostOut
    kStopped,     // killed as stopFd became readable
    kNotStarted,  // `problem` says why
  };
  Outcome outcome = kNotStarted;
  int code = -1;
  std::string out;
  std::string err;  // at most mostErr bytes, the first ones
  std::string problem;

  bool Succeeded() const { return outcome == kExited && code == 0; }
  // One line for the diagnostics: how the run ended and the last line it wrote to stderr.
  std::string Describe() const;
};

// Runs `argv` (argv[0] a path) with stdin from /dev/null, in a process group of its own, and
// waits for its end or the time-out; its output is read only until it ends, not until every
// process holding the pipes let go.
RunResult RunProgram(const std::vector<std::string>& argv, const RunLimits& limits);

// A program that stays, started as RunProgram starts one (through a keeper, in a group of its
// own), its stdin and stdout pipes of ours and its stderr /dev/null.
struct Started {
  pid_t keeper = -1;
  int in = -1;    // the program's stdin, ours to write
  int out = -1;   // its stdout, ours to read
  int life = -1;  // once closed, the keeper kills the program and all it started
  bool Running() const { return keeper > 0; }
};
// Not Running() when it could not be started, with `problem` set.
Started StartProgram(const std::vector<std::string>& argv, std::string& problem);
// Kills the program with all it started, reaps its keeper and closes the pipes.
void EndProgram(Started& started);

// `name` when it holds a '/', else the first executable regular file of that name in the
// folders of $PATH; empty when there is none.
std::filesystem::path FindProgram(const std::string& name);

}  // namespace songs
