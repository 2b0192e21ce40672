// A stand-in for yt-dlp that never reaches the internet: it records each run's argument vector,
// prints the answer the test gave it, and plays the failures the service must take calmly.
// A search holding "hang" sleeps until killed (its pids written to hung.pid and sleep.pid),
// A search holding "stray" prints its answer and ends, leaving two sleeps that hold its stdout,
// one in its process group and one in a session of its own (child.pid, stray.pid).
// "garbage" prints no JSON, "refused" fails as yt-dlp does on a video it may not have.
// `--version` prints the version given (today's date unless told), as yt-dlp's own does, and
// is counted apart from the runs. A test may also make every run wait, or fail with the lines
// the real program prints.
// Alongside, a stream server of the test that hands out audio only to requests carrying the
// headers the answer told the service to send.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HttpServer.h"

namespace songstest {

class StandInYtDlp {
 public:
  // How the stand-in is made: a shell script (which can only be run as a process), or a
  // Python program over a stand-in module named yt_dlp whose main() does what the script
  // does, laid out as Debian's package (the module in ../lib/python3/dist-packages), as the
  // single-file zip program, or as a pip install (a venv's interpreter in the first line).
  enum class Kind { kScript, kDebian, kZip, kPip };
  explicit StandInYtDlp(const std::filesystem::path& folder, Kind kind = Kind::kScript);

  const std::filesystem::path& Program() const { return program_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // What each run prints on stdout.
  void Answer(const std::string& json) const;
  // The argument vectors of the runs so far (argv[0] left out), in no particular order.
  std::vector<std::vector<std::string>> Runs() const;
  // The processes the runs so far ran in (a module's runs: one for all those run warm).
  std::set<pid_t> RunPids() const;
  // What the module prints for a search with --flat-playlist (the video, without its stream)
  // from now on; without, it prints the answer.
  void FlatAnswer(const std::string& json) const;
  // The module's resolves of a video's page wait from now on, until let go.
  void HoldResolves(bool hold) const;
  // What the module's version says from now on when it is run warm (another module than the
  // program's); empty: the same as the program's.
  void ModuleVersion(const std::string& version) const;
  // A pid the hanging run wrote (`name`: "hung" or "sleep"), once written.
  std::optional<pid_t> Pid(const std::string& name) const;
  // What `--version` prints from now on ("2023.03.04").
  void Version(const std::string& version) const;
  // How many times `--version` was asked.
  int VersionsAsked() const;
  // Each run from now on first waits this long.
  void Delay(std::chrono::milliseconds wait) const;
  // Each run from now on writes `err` to stderr and exits with `code`, printing no answer;
  // an empty `err` ends that.
  void Fail(const std::string& err, int code = 1) const;

 private:
  void MakeScript();
  void MakeModuleProgram(Kind kind);
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

// The headers the canned answer names; the stream server refuses requests without them.
inline constexpr const char* kStreamAgent = "StandIn/1.0 (audio)";
inline constexpr const char* kStreamToken = "t0ken; with=odd \"chars\"";

// A -j answer as yt-dlp prints it (one line): a video with an http stream at `url` that needs
// the headers above.
// With `thumbnail`, it names that picture too.
std::string CannedAnswer(const std::string& id, const std::string& title, const std::string& url,
                         const std::string& ext = "wav", const std::string& thumbnail = "");

// A --flat-playlist answer: the video's page as a reference, with no stream.
std::string FlatAnswer(const std::string& id, const std::string& title);

// Serves `audio` at /audio (byte ranges too) to requests with the right headers; others get
// 403. Counts what it served and what it refused.
class StreamServer {
 public:
  explicit StreamServer(std::string audio);
  bool Ok() const { return ok_; }
  std::string Url() const { return server_.Origin() + "/audio"; }
  // Where every request is refused with 403, as the video site's stream hosts refuse an
  // address bound to another client or expired.
  std::string RefusingUrl() const { return server_.Origin() + "/refusing"; }
  int Served() const { return served_; }
  int Refused() const { return refused_; }
  std::string LastRange() const;

 private:
  std::string audio_;
  testsupport::HttpServer server_;
  bool ok_ = false;
  std::atomic<int> served_{0}, refused_{0};
  mutable std::mutex mutex_;
  std::string lastRange_;
};

// A stream host of the plainest kind on 127.0.0.1: each request is answered 200 with
// `contentType` and `body`, then the connection is closed. Without `tellLength` the answer
// carries no Content-Length, so its end is only the close: a body cut short looks whole.
class PlainStreamServer {
 public:
  PlainStreamServer(std::string contentType, std::string body, bool tellLength);
  ~PlainStreamServer();
  PlainStreamServer(const PlainStreamServer&) = delete;
  PlainStreamServer& operator=(const PlainStreamServer&) = delete;
  bool Ok() const { return listener_ >= 0; }
  std::string Url() const;
  int Served() const { return served_; }

 private:
  void Serve();
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// Ended: no such process, or one only waiting to be reaped.
bool Gone(pid_t pid);

}  // namespace songstest
