// The programs online search runs, as found now: yt-dlp (a path, or a name on PATH), its
// version, and the JavaScript runtime it may use for the video site's challenges. Looked up at
// each search, so that one installed later counts; each program's version is read once and
// read again only when its file changes.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "songs/online/Problem.h"

namespace songs {

struct JsRuntime {
  std::string name;  // as --js-runtimes names it: deno, node, bun, quickjs
  std::filesystem::path path;
};

struct YtDlpFound {
  std::string asked;              // what the options name: a path or a name on PATH
  std::filesystem::path program;  // empty: none found
  std::string versionLine;        // what --version printed first; empty when nothing
  std::optional<std::chrono::year_month_day> version;
  bool old = false;  // more than kYtDlpFreshFor before today
  std::optional<JsRuntime> runtime;
  std::string passedOver;  // a runtime on PATH that cannot be used, and why; may be empty

  bool KnowsJsRuntimes() const;
  // It needs a runtime for the video site and none was found.
  bool LacksRuntime() const { return KnowsJsRuntimes() && !runtime; }
  YtDlpState State() const { return {old, LacksRuntime()}; }
  // What to add to its options: the runtime found, when this yt-dlp knows the option.
  std::vector<std::string> RuntimeOptions() const;
  // "on PATH" or "at PATH", for messages about a missing one.
  std::string Where() const;
};

class Tools {
 public:
  // `ytDlp` as the options name it; a runtime is looked for only when it knows --js-runtimes.
  YtDlpFound Find(const std::string& ytDlp);
  // Once `fd` reads, a --version run is killed (RunLimits::stopFd): the service is ending.
  void StopWith(int fd) { stopFd_ = fd; }

 private:
  // The first line `program --version` prints, read once per version of its file.
  std::string VersionLine(const std::filesystem::path& program);
  std::optional<JsRuntime> FindRuntime(std::string& passedOver);

  struct Read {
    std::int64_t changed = 0;  // the file's mtime in ns, with its size and inode below
    std::uint64_t size = 0, inode = 0;
    std::string line;
  };
  std::mutex mutex_;
  std::map<std::string, Read> versions_;  // by path
  int stopFd_ = -1;
};

}  // namespace songs
