/*
 * Keeps one Python helper process with yt-dlp loaded and hands it searches as JSON lines, one
 * request and one answer at a time. Run claims busy_, has Start launch a helper when none fits,
 * waits for its hello line, writes the request and turns the answer into a RunResult; an empty
 * optional means the search was not answered here. mutex_ guards busy_, stopped_ and cold_, while
 * helper_ belongs to the thread that set busy_. Stop ends an idle helper itself and leaves a busy
 * one to the request that holds it.
 */
#include "songs/online/WarmYtDlp.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "songs/Log.h"
#include "songs/library/Text.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Python's start and the import take about a second; a slow disk may take several.
constexpr auto kMostHello = std::chrono::seconds(20);

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
    // No further blank gives npos, which min turns into the end of the line.
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool IsPythonName(std::string_view name) {
  if (!name.starts_with("python")) return false;
  name.remove_prefix(6);
  // Passes "python", "python3" and "python3.11"; refuses "python3-dbg".
  return name.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Python's own switches that take no value (-c, -m, -W and -X do).
bool IsFlag(std::string_view word) {
  // Joined switches such as "-sE" pass; a lone "-" does not.
  return word.size() >= 2 && word[0] == '-' &&
         word.find_first_not_of("abdEhiIOqsSuvVBPR", 1) == std::string_view::npos;
}

std::string Head(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  std::string head(512, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file that cannot be opened gives an empty head, which ReadWarmHead then refuses.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

std::int64_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6) * 1024;
  return -1;
}

// Writes all of `text`; false when the helper is gone. SIGPIPE is held off meanwhile, so a
// gone reader is an error here, not the service's end.
bool WriteAll(int fd, std::string_view text) {
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  bool ok = true;
  while (ok && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      ok = false;
      if (errno == EPIPE) {
        // The blocked SIGPIPE is still pending on this thread. It is taken off here without
        // waiting, or it would strike as soon as the old mask is back.
        const timespec none{};
        ::sigtimedwait(&pipeSignal, nullptr, &none);
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// The helper's lines are read field by field, of the kind expected or not at all.
bool BoolAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}
std::optional<std::string> StringAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<std::int64_t> IntAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

RunResult Outcome(RunResult::Outcome outcome, std::string problem = {}) {
  RunResult run;
  run.outcome = outcome;
  run.problem = std::move(problem);
  // Describe reports the last stderr line, and a helper that died left none for this run.
  if (outcome == RunResult::kKilled) run.err = "the warm yt-dlp ended in the middle of a run";
  return run;
}

}  // namespace

// Decides from a program's first bytes whether a Python interpreter can load it, and which one; a
// refusal says so in `why`.
WarmHead ReadWarmHead(std::string_view head) {
  WarmHead warm;
  // The literal is in two parts because the E would otherwise be read as a further hex digit of
  // the escape.
  if (head.starts_with("\x7f"
                       "ELF")) {
    warm.why = "a program of its own, not a Python one";
    return warm;
  }
  if (!head.starts_with("#!")) {
    warm.why = "no interpreter line";
    return warm;
  }
  const auto end = head.find('\n');
  if (end == std::string_view::npos) {
    warm.why = "an interpreter line too long";
    return warm;
  }
  std::string_view line = head.substr(2, end - 2);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto words = Words(line);
  // "/usr/bin/env python3" leaves "python3", a bare name that Start looks up on PATH.
  if (!words.empty() && fs::path(words[0]).filename() == "env") {
    words.erase(words.begin());
    if (!words.empty() && words[0].starts_with("-")) words.clear();  // env's own options: no
  }
  // One word of switches at most may follow the interpreter: "/usr/bin/python3 -sE" passes, a
  // third word does not.
  if (words.empty() || words.size() > 2 || !IsPythonName(fs::path(words[0]).filename().string()) ||
      (words.size() == 2 && !IsFlag(words[1]))) {
    warm.why = "not run by Python";
    return warm;
  }
  warm.python = true;
  warm.interpreter = words[0];
  if (words.size() == 2) warm.flag = words[1];
  // A zip archive directly after the interpreter line: the program is itself the archive Python
  // loads from.
  warm.zip = head.substr(end + 1).starts_with("PK\x03\x04");
  return warm;
}

WarmYtDlp::WarmYtDlp(fs::path helper, int stopFd, std::chrono::seconds idle)
    : helperScript_(std::move(helper)), stopFd_(stopFd), idle_(idle) {}

WarmYtDlp::~WarmYtDlp() {
  // This ends the helper only when no request is under way, so Run must have returned before the
  // object is destroyed.
  Stop();
}

void WarmYtDlp::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (!busy_) End();  // a busy one is ended by its request, which the stop cuts
}

void WarmYtDlp::End() {
  // Takes no lock: the caller is either the busy thread or holds mutex_ with busy_ false.
  if (!helper_) return;
  EndProgram(helper_->process);
  helper_.reset();
}

// True means only that the process was started; Run waits for its hello. A refusal puts the key in
// cold_, so this version of the program is not tried again. It takes mutex_ itself, so it is
// called without it.
bool WarmYtDlp::Start(const YtDlpFound& found, const std::string& key) {
  const auto refuse = [&](const std::string& why) {
    Log("yt-dlp " + found.program.string() + " is run as a process per search: " + why);
    std::lock_guard lock(mutex_);
    cold_.insert(key);
    return false;
  };
  std::error_code ec;
  // Links are resolved first, as the folders below are worked out from where the program really
  // lies.
  const fs::path program = fs::canonical(found.program, ec);
  if (ec) return refuse(ec.message());
  const WarmHead head = ReadWarmHead(Head(program));
  if (!head.python) return refuse(head.why);
  const fs::path interpreter = FindProgram(head.interpreter);
  if (interpreter.empty()) return refuse("no " + head.interpreter + " to load it with");
  // The zip program is its own sys.path entry; a script's folder is, and Debian's package
  // keeps the module in a folder beside.
  std::string entry = head.zip ? program.string() : program.parent_path().string(), packages;
  if (!head.zip) {
    // For /usr/bin/yt-dlp this is /usr/lib/python3/dist-packages.
    const fs::path beside = program.parent_path().parent_path() / "lib/python3/dist-packages";
    if (fs::exists(beside / "yt_dlp/__init__.py", ec)) packages = beside.string();
  }
  std::vector<std::string> argv = {interpreter.string()};
  if (!head.flag.empty()) argv.push_back(head.flag);
  // `packages` is passed even when empty, so the arguments after it keep their places.
  argv.insert(argv.end(), {helperScript_.string(), entry, packages, std::to_string(idle_.count())});
  std::string problem;
  Helper helper;
  helper.process = StartProgram(argv, problem);
  if (!helper.process.Running()) return refuse(problem);
  helper.key = key;
  helper.version = found.versionLine;
  // Loading time counts from here, across requests: one that gives up waiting leaves the rest of
  // kMostHello to the next.
  helper.since = Clock::now();
  helper_ = std::move(helper);
  return true;
}

// Gives one line without its newline and keeps what follows it in `pending` for the next call.
WarmYtDlp::Read WarmYtDlp::ReadLine(Helper& helper, Clock::time_point deadline, std::size_t most,
                                    std::string& line) {
  std::string& pending = helper.pending;
  std::size_t looked = 0;
  while (true) {
    if (const auto end = pending.find('\n', looked); end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return Read::kLine;
    }
    // The next search starts at the new bytes, so a long answer is not scanned again with every
    // piece.
    looked = pending.size();
    // Checked once per read, so `pending` can pass the bound by up to one buffer.
    if (pending.size() > most) return Read::kTooLong;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Read::kTimedOut;
    pollfd fds[2] = {{helper.process.out, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int n = ::poll(fds, stopFd_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return Read::kEnded;
    if (n <= 0) continue;
    // The stop comes before output: an answer that is ready at the same moment is left unread.
    if (stopFd_ >= 0 && fds[1].revents != 0) return Read::kStopped;
    if (fds[0].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(helper.process.out, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Read::kEnded;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<RunResult> WarmYtDlp::Run(const YtDlpFound& found,
                                        const std::vector<std::string>& argv,
                                        const RunLimits& limits) {
  // What is no UTF-8 cannot go into a JSON line as it is; a process takes any bytes.
  const bool utf8 =
      std::all_of(argv.begin(), argv.end(), [](const std::string& a) { return ValidUtf8(a) == a; });
  // argv[0] is not sent, so at least one argument must follow it.
  if (helperScript_.empty() || found.program.empty() || argv.size() < 2 ||
      found.versionLine.empty() || !utf8)
    return std::nullopt;
  // One deadline covers the loading, a second attempt and the answer.
  const auto deadline = Clock::now() + limits.timeout;
  const std::string key = found.program.string() + "\n" + found.versionLine;
  {
    std::lock_guard lock(mutex_);
    // A search that finds the helper busy does not wait for it.
    if (stopped_ || busy_ || cold_.contains(key)) return std::nullopt;
    busy_ = true;
  }
  // Only this thread touches the helper while busy.
  const auto done = [&](std::optional<RunResult> result) {
    // busy_ is cleared and stopped_ checked under one lock: a Stop that came during the request
    // left the helper to be ended here.
    std::lock_guard lock(mutex_);
    busy_ = false;
    if (stopped_) End();
    return result;
  };
  // Killed, and a new one started at once, so the next search finds it ready.
  const auto restart = [&](RunResult result, const std::string& why) {
    Log("the warm yt-dlp " + why + ": it is started anew");
    End();
    // The new helper is not waited for. Should Start refuse, the result in hand is still returned.
    Start(found, key);
    return done(std::move(result));
  };

  // Only a failed write leads to the second attempt; a request that was written whole is not sent
  // twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (helper_ && helper_->key != key) End();  // another yt-dlp, or a new version of it
    // One that ended itself, idle, reads as ended before any request is written.
    if (helper_ && helper_->ready) {
      pollfd idle{helper_->process.out, POLLIN, 0};
      // Any event counts, output too: a line nobody asked for would be taken for the next answer.
      if (::poll(&idle, 1, 0) != 0) End();
    }
    if (!helper_ && !Start(found, key)) return done(std::nullopt);
    Helper& helper = *helper_;
    if (!helper.ready) {
      std::string hello;
      const Read read =
          ReadLine(helper, std::min(deadline, helper.since + kMostHello), 65536, hello);
      if (read == Read::kStopped) {
        End();
        return done(Outcome(RunResult::kStopped));
      }
      // Parsing without exceptions: broken JSON gives a value that is no object, which fails the
      // checks below.
      const Json said = read == Read::kLine ? Json::parse(hello, nullptr, false) : Json();
      // Still loading when this request's time is up: it may serve the next one.
      if (read == Read::kTimedOut && Clock::now() < helper.since + kMostHello)
        return done(Outcome(RunResult::kTimedOut));
      std::string why = read == Read::kTimedOut ? "it did not load in time" : "it did not load";
      const auto version = said.is_object() ? StringAt(said, "version") : std::nullopt;
      const auto pid = said.is_object() ? IntAt(said, "pid") : std::nullopt;
      // The loaded module must be of the version the program printed, or searches would run
      // another yt-dlp than the one found. The pid must fit pid_t, as its memory is looked up by
      // it.
      if (said.is_object() && BoolAt(said, "ready") && version == helper.version && pid &&
          *pid > 0 && *pid < (std::int64_t{1} << 31)) {
        helper.ready = true;
        helper.pid = static_cast<pid_t>(*pid);
      } else {
        if (const auto told = said.is_object() ? StringAt(said, "why") : std::nullopt)
          why = "its module does not load (" + *told + ")";
        else if (said.is_object() && BoolAt(said, "ready"))
          why = "its module is of version " + version.value_or("?") + ", not " + helper.version;
        End();
        // Does what done() does, but marks the key cold under the same lock, so the next Run
        // already sees it.
        std::lock_guard lock(mutex_);
        cold_.insert(key);
        Log("yt-dlp " + found.program.string() + " is run as a process per search: " + why);
        busy_ = false;
        if (stopped_) End();
        return std::nullopt;
      }
      // Loading used up the time; the helper is ready and stays for the next search.
      if (Clock::now() >= deadline) return done(Outcome(RunResult::kTimedOut));
    }

    // dump() escapes newlines, so the request is one line, and throws on broken UTF-8, which the
    // check at the top keeps out.
    const Json request = {{"argv", std::vector<std::string>(argv.begin() + 1, argv.end())},
                          {"most_out", limits.mostOut},
                          {"most_err", limits.mostErr}};
    if (!WriteAll(helper.process.in, request.dump() + "\n")) {
      End();  // gone since: once more with a new one
      continue;
    }
    // What it may write: the output bounds, escaped, and a little more.
    const std::size_t most = 2 * limits.mostOut + 6 * limits.mostErr + 65536;
    std::string line;
    switch (ReadLine(helper, deadline, most, line)) {
      case Read::kLine:
        break;
      case Read::kTimedOut:
        return restart(Outcome(RunResult::kTimedOut), "took too long");
      case Read::kTooLong:
        return restart(Outcome(RunResult::kTooMuch), "wrote too much");
      case Read::kStopped:
        End();
        return done(Outcome(RunResult::kStopped));
      case Read::kEnded:
        return restart(Outcome(RunResult::kKilled), "ended in the middle of a run");
    }
    const Json answer = Json::parse(line, nullptr, false);
    const auto code = answer.is_object() ? IntAt(answer, "code") : std::nullopt;
    auto out = answer.is_object() ? StringAt(answer, "out") : std::nullopt;
    auto err = answer.is_object() ? StringAt(answer, "err") : std::nullopt;
    if (!code || !out || !err)
      return restart(Outcome(RunResult::kKilled), "answered what is no answer");
    RunResult run;
    // Cut output is not handed on: `out` stays empty and `code` stays -1.
    if (BoolAt(answer, "over")) {
      run.outcome = RunResult::kTooMuch;
    } else {
      run.outcome = RunResult::kExited;
      run.code = static_cast<int>(std::clamp<std::int64_t>(*code, -1, 255));
      run.out = std::move(*out);
    }
    err->resize(std::min(err->size(), limits.mostErr));
    run.err = std::move(*err);
    // Measured after the answer is taken, so a helper grown too large is replaced without losing
    // this result.
    if (const auto bytes = ResidentBytes(helper.pid);
        bytes > static_cast<std::int64_t>(kMostWarmBytes))
      return restart(std::move(run), "grew to " + std::to_string(bytes >> 20) + " MiB");
    return done(std::move(run));
  }
  // Both writes failed.
  return done(std::nullopt);
}

}  // namespace songs
