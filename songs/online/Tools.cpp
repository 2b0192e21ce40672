/*
 * Looks up yt-dlp and a JavaScript runtime afresh at each Find, remembering only the version lines
 * the programs printed. Find resolves the path, has VersionLine run the program or recall its
 * answer, reads the date out of that line, and goes on to FindRuntime only for a yt-dlp that knows
 * the option; FindRuntime comes back to VersionLine for node. The mutex guards the remembered
 * lines, not stopFd_, so StopWith belongs before the first concurrent Find.
 */
#include "songs/online/Tools.h"

#include <sys/stat.h>

#include "songs/online/Runner.h"
#include "songs/online/Versions.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

// A --version that takes longer than this is no working program.
constexpr auto kVersionTime = std::chrono::seconds(10);

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line.substr(0, 200);
}

}  // namespace

bool YtDlpFound::KnowsJsRuntimes() const {
  return version && songs::KnowsJsRuntimes(*version);
}

std::vector<std::string> YtDlpFound::RuntimeOptions() const {
  if (!runtime || !KnowsJsRuntimes()) return {};
  return {"--js-runtimes", runtime->name + ":" + runtime->path.string()};
}

std::string YtDlpFound::Where() const {
  return asked.find('/') == std::string::npos ? "on PATH" : "at " + asked;
}

std::string Tools::VersionLine(const fs::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return {};
  // Seconds and nanoseconds as one number: 5 s and 7 ns give 5'000'000'007. stat follows links, so
  // a link's new target counts as a changed file.
  const std::int64_t changed = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  const auto same = [&](const Read& r) {
    return r.changed == changed && r.size == static_cast<std::uint64_t>(st.st_size) &&
           r.inode == static_cast<std::uint64_t>(st.st_ino);
  };
  // Held while the program runs: searches at once (the first line's and the first search)
  // wait for the one reading instead of running it again.
  std::lock_guard lock(mutex_);
  if (const auto it = versions_.find(program.string()); it != versions_.end() && same(it->second))
    return it->second.line;
  RunLimits limits;
  limits.timeout = kVersionTime;
  limits.mostOut = 4096;
  limits.stopFd = stopFd_;
  const RunResult run = RunProgram({program.string(), "--version"}, limits);
  const std::string line = run.Succeeded() ? FirstLine(run.out) : std::string();
  if (run.outcome == RunResult::kStopped) return line;  // not known: nothing to remember
  // A failed run is remembered too, as an empty line, so a broken program is not run again until
  // its file changes.
  versions_[program.string()] = {changed, static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::uint64_t>(st.st_ino), line};
  return line;
}

std::optional<JsRuntime> Tools::FindRuntime(std::string& passedOver) {
  // yt-dlp's own order of preference.
  for (const auto& [name, file] :
       {std::pair{"deno", "deno"}, {"node", "node"}, {"bun", "bun"}, {"quickjs", "qjs"}}) {
    const fs::path path = FindProgram(file);
    if (path.empty()) continue;
    if (std::string_view(name) == "node") {
      const std::string line = VersionLine(path);
      const auto major = ReadNodeMajor(line);
      // A line that cannot be read counts as too old. The loop goes on to bun, and passedOver
      // stays set even when a later runtime is found.
      if (!major || *major < kLeastNodeMajor) {
        passedOver = "node at " + path.string() + " is " +
                     (line.empty() ? "of no known version" : line) + ", older than " +
                     std::to_string(kLeastNodeMajor);
        continue;
      }
    }
    return JsRuntime{name, path};
  }
  return std::nullopt;
}

YtDlpFound Tools::Find(const std::string& ytDlp) {
  YtDlpFound found;
  found.asked = ytDlp;
  found.program = FindProgram(ytDlp);
  if (found.program.empty()) return found;
  found.versionLine = VersionLine(found.program);
  found.version = ReadYtDlpVersion(found.versionLine);
  found.old = found.version && IsOldYtDlp(*found.version, Today());
  // Without a readable version this is false, so no runtime is looked for.
  if (found.KnowsJsRuntimes()) found.runtime = FindRuntime(found.passedOver);
  return found;
}

}  // namespace songs
