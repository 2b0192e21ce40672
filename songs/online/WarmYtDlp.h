// A warm yt-dlp: one helper process (WarmYtDlp.py, beside the service) that imported the
// yt_dlp module of the yt-dlp found once and runs yt-dlp's own main() per request, with the
// same arguments a process would get. It saves Python's start and the import on every search.
// Where the program cannot be loaded as a module (a frozen one-file build, no Python, an
// import that fails, a module of another version) the caller runs a process as before.
// The helper is killed with all it started when a request passes its time-out, writes too
// much or the helper grows past kMostWarmBytes, and started again; it ends itself after
// kWarmIdle without a request (the next search starts it anew), and with the service.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "songs/online/Runner.h"
#include "songs/online/Tools.h"

namespace songs {

constexpr std::chrono::seconds kWarmIdle{5 * 60};
constexpr std::size_t kMostWarmBytes = std::size_t{512} << 20;  // its resident memory

// How a program's first bytes say to load it as a module. Pure.
struct WarmHead {
  bool python = false;      // false: `why` says why not
  std::string interpreter;  // a path, or a name to look up on PATH (after /usr/bin/env)
  std::string flag;         // one option the first line gives the interpreter; may be empty
  bool zip = false;         // the single-file program: a zip behind its first line
  std::string why;
};
WarmHead ReadWarmHead(std::string_view head);

class WarmYtDlp {
 public:
  // `helper`: the helper script; empty, none is started. `stopFd`: once it reads, a request
  // out is cut (RunLimits::stopFd).
  WarmYtDlp(std::filesystem::path helper, int stopFd, std::chrono::seconds idle = kWarmIdle);
  ~WarmYtDlp();
  WarmYtDlp(const WarmYtDlp&) = delete;
  WarmYtDlp& operator=(const WarmYtDlp&) = delete;

  // `argv` (argv[0] the program `found` names) run warm, or nothing: the program cannot be
  // had warm, or the warm one is busy with another request; then a process is run instead.
  std::optional<RunResult> Run(const YtDlpFound& found, const std::vector<std::string>& argv,
                               const RunLimits& limits);
  // The service ends: the helper is killed, and none starts again.
  void Stop();

 private:
  struct Helper {
    Started process;
    std::string key;      // the program and its version line
    std::string version;  // as the program's --version prints it
    pid_t pid = -1;       // the helper's own, once it said it is ready
    bool ready = false;
    std::chrono::steady_clock::time_point since;  // started
    std::string pending;                          // what it wrote past the last line read
  };
  enum class Read { kLine, kTimedOut, kStopped, kEnded, kTooLong };
  Read ReadLine(Helper& helper, std::chrono::steady_clock::time_point deadline, std::size_t most,
                std::string& line);
  bool Start(const YtDlpFound& found, const std::string& key);
  void End();

  std::filesystem::path helperScript_;
  int stopFd_ = -1;
  std::chrono::seconds idle_;
  std::mutex mutex_;
  bool busy_ = false, stopped_ = false;
  std::optional<Helper> helper_;
  std::set<std::string> cold_;  // keys that could not be had warm
};

}  // namespace songs
