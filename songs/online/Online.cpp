/*
 * Answers song searches through yt-dlp and supplies the stream and picture of what was found. A
 * search goes to AnswerHere first and then to Ask, which calls Run; a video that comes back
 * without a stream goes to a background thread (ResolveLater, Resolve), and StreamOf waits for
 * that thread or resolves the id itself. The shared state is split between runsMutex_ (run count
 * and stop flag), foundMutex_ (songs found, resolves under way, problems) and resolversMutex_ (the
 * threads). The threads use this object, so Stop joins them before the members go. CheckOnline
 * stands apart and only reports on the tools.
 */
#include "songs/online/Online.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "songs/Log.h"
#include "songs/online/Runner.h"
#include "songs/online/SourceRule.h"
#include "songs/online/Versions.h"

namespace songs {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the songs found and the problems separately: the 257th id in either pushes out the one
// that entered first.
constexpr std::size_t kMostFound = 256;
// Stream addresses of the video site expire after some hours; well before, they are resolved
// anew.
constexpr auto kFreshFor = std::chrono::hours(1);
constexpr auto kArtConnectTime = std::chrono::seconds(5);

// Keeps a text on one log line: a newline becomes a backslash and an n, any other control byte a
// question mark. Quotes inside are left as they are, so the result is for reading, not for parsing
// back.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Pads with zeros, so 5 March 2025 gives 2025.03.05. The 16 bytes hold these ten characters and
// the end mark.
std::string Day(std::chrono::year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d.%02u.%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

Problem NoYtDlp(const YtDlpFound& found) {
  return {Cause::kNoYtDlp, "no yt-dlp " + found.Where()};
}

}  // namespace

// The pipe is made before warm_, which is given its read end. If it cannot be made, both ends stay
// -1 and Stop has nothing to write to.
OnlineSource::OnlineSource(OnlineOptions options) : options_(std::move(options)) {
  if (!options_.cacheFolder.empty()) cache_.emplace(options_.cacheFolder, options_.mostCacheBytes);
  // Close-on-exec keeps both ends from being inherited by the programs started later.
  if (int ends[2]; ::pipe2(ends, O_CLOEXEC) == 0) {
    stopRead_ = ends[0];
    stopWrite_ = ends[1];
    tools_.StopWith(stopRead_);
  }
  warm_.emplace(options_.warmHelper, stopRead_, options_.warmIdle);
}

// Stop has joined the resolver threads by the time the descriptors are closed, and warm_ goes
// first because it was given the read end.
OnlineSource::~OnlineSource() {
  Stop();
  warm_.reset();
  if (stopRead_ >= 0) ::close(stopRead_);
  if (stopWrite_ >= 0) ::close(stopWrite_);
}

// The flag is set under runsMutex_, which is let go before the joins: the resolver threads take it
// in Run and could not end otherwise. A second call returns at once, so the destructor may follow
// an explicit Stop.
void OnlineSource::Stop() {
  {
    std::lock_guard lock(runsMutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Wakes the runs waiting for a free place; they see stopped_ and give up instead of waiting out
  // their deadline.
  runFreed_.notify_all();
  // Never read: it stays readable for every run there is and will be.
  if (stopWrite_ >= 0 && ::write(stopWrite_, "x", 1) < 0) Log("could not stop the yt-dlp runs");
  warm_->Stop();
  // Their runs are cut: they end at once.
  std::lock_guard lock(resolversMutex_);
  // Joining with resolversMutex_ held cannot block the threads, as Resolve and what it calls in
  // this class never take that mutex.
  for (auto& [resolving, thread] : resolvers_) thread.join();
  resolvers_.clear();
}

// One deadline covers both the wait for a free place and the run itself: with a time-out of 20 s,
// 5 s spent waiting leave yt-dlp 15 s. An answer with neither video nor problem means that nothing
// matched.
OnlineAnswer OnlineSource::Run(const std::vector<std::string>& argv, const std::string& what,
                               const YtDlpFound& found, const std::vector<std::string>& warmArgv) {
  const YtDlpState state = found.State();
  const auto deadline = Clock::now() + options_.timeout;
  {
    std::unique_lock lock(runsMutex_);
    // False only when the deadline passed with the places still full and no stop; a stop also ends
    // the wait, hence the second check of stopped_ below.
    if (!runFreed_.wait_until(lock, deadline,
                              [&] { return stopped_ || running_ < options_.mostRuns; })) {
      const std::string busy =
          "not asked, as " + std::to_string(running_) + " yt-dlp runs are busy";
      Log(what + ": " + busy);
      return {std::nullopt, Problem{Cause::kTimedOut, busy}};
    }
    if (stopped_) return {std::nullopt, Problem{Cause::kFailed, "the service is ending"}};
    ++running_;
  }
  RunLimits limits;
  limits.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  limits.stopFd = stopRead_;
  const auto started = Clock::now();
  // When the warm one gives no result, the program is started with `argv`, never with `warmArgv`.
  // Both tries share the same limits, and the time logged covers both.
  auto warm = warm_->Run(found, warmArgv.empty() ? argv : warmArgv, limits);
  const bool wasWarm = warm.has_value();
  const RunResult run = wasWarm ? std::move(*warm) : RunProgram(argv, limits);
  {
    std::lock_guard lock(runsMutex_);
    --running_;
  }
  // One place came free, so waking one waiter is enough.
  runFreed_.notify_one();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  const std::string after = " after " + std::to_string(ms) + " ms";

  std::string unread;
  // Output that ReadVideo cannot turn into a video falls through to DiagnoseRun with its `unread`
  // text. Blank output leaves `unread` empty, which after exit code 0 counts as nothing matched.
  if (run.Succeeded() && !Blank(run.out)) {
    if (auto video = ReadVideo(run.out, unread)) {
      Log(what + ": found " + video->id + " " + Quoted(video->title) + " in " + std::to_string(ms) +
          " ms" + (wasWarm ? " (warm)" : "") + (video->stream ? "" : ", with no stream named"));
      return {std::move(video), std::nullopt};
    }
  }
  auto problem = DiagnoseRun(run, unread, state);
  if (!problem) {
    Log(what + ": nothing matched" + after);
    return {};
  }
  Log(what + ": " + std::string(CauseName(problem->cause)) + ", yt-dlp " + run.Describe() +
      (unread.empty() ? "" : ", " + unread) + after);
  return {std::nullopt, std::move(problem)};
}

// The order decides the answer: the cache comes before both checks, so a kept song is found even
// when `allow` is false, and offline comes before `allow`, so an offline service says "not found"
// rather than online-off. An empty outer optional means that Ask is needed.
std::optional<OnlineAnswer> OnlineSource::AnswerHere(std::string_view typed, bool allow) {
  const std::string text = OnlineSearchText(typed);
  // A song heard before answers its search again from the cache, offline too: nothing leaves
  // the machine.
  if (cache_) {
    // Searches kept while the widget's " -vevo" was still passed on were kept with it.
    for (const std::string& key : {text, OnlineSearchTextWithSuffix(typed)}) {
      // Both lookups must succeed: a search whose song is no longer known falls through to the
      // next key and then to the checks below.
      if (const auto id = cache_->SearchedBefore(key)) {
        if (auto video = cache_->Known(*id)) {
          Log("online search " + Quoted(text) + ": " + *id + " from the cache");
          return OnlineAnswer{std::move(video), std::nullopt};
        }
      }
    }
  }
  if (options_.offline) return OnlineAnswer{};
  if (!allow)
    return OnlineAnswer{std::nullopt,
                        Problem{Cause::kOnlineOff, "the search was not allowed online"}};
  return std::nullopt;
}

OnlineAnswer OnlineSource::Ask(std::string_view typed) {
  const std::string text = OnlineSearchText(typed);
  const std::string what = "online search " + Quoted(text);
  const YtDlpFound found = tools_.Find(options_.ytDlp);
  if (found.program.empty()) {
    Log(what + ": no yt-dlp " + found.Where());
    return {std::nullopt, NoYtDlp(found)};
  }
  // Warm, the search only finds the video (--flat-playlist), so that the widget has its answer
  // while the stream is resolved. A process per search finds both in one run: another would
  // cost more than it saves.
  auto flat = found.RuntimeOptions();
  flat.push_back("--flat-playlist");
  // The first argument list is for a process of its own, the one with the flat option for the warm
  // yt-dlp.
  auto answer = Run(SearchArguments(found.program.string(), text, found.RuntimeOptions()), what,
                    found, SearchArguments(found.program.string(), text, flat));
  if (answer.video) {
    // Keep comes before ResolveLater, because Resolve adds the stream only to an entry that found_
    // already holds.
    Keep(*answer.video);
    // Kept under the cleaned text, not the typed one, which is the first key AnswerHere tries.
    if (cache_) cache_->RememberSearch(text, answer.video->id);
    if (!answer.video->stream) ResolveLater(*answer.video, found);
  }
  return answer;
}

// The id enters resolving_ before its thread starts, so a StreamOf that comes at once has
// something to wait for. An id already there is left to its own thread: two searches that find the
// same video cost one resolve.
void OnlineSource::ResolveLater(const Video& video, const YtDlpFound& found) {
  auto resolving = std::make_shared<Resolving>();
  {
    std::lock_guard lock(foundMutex_);
    if (resolving_.contains(video.id)) return;
    resolving_[video.id] = resolving;
  }
  std::lock_guard lock(resolversMutex_);
  // Threads of resolves that ended are joined here, at once.
  for (auto it = resolvers_.begin(); it != resolvers_.end();) {
    bool ended = false;
    {
      std::lock_guard endedLock(it->first->mutex);
      ended = it->first->ended;
    }
    if (!ended) {
      ++it;
      continue;
    }
    // Waits for next to nothing: `ended` is set in the last steps of Resolve, with only the
    // wake-up after it.
    it->second.join();
    it = resolvers_.erase(it);
  }
  {
    // Checked with resolversMutex_ held. Stop sets the flag before it takes that mutex, so a
    // thread is either in the list when Stop joins or never started.
    std::lock_guard stopLock(runsMutex_);
    if (stopped_) {
      std::lock_guard foundLock(foundMutex_);
      resolving_.erase(video.id);
      return;
    }
  }
  // The thread has its own copies of the id and the tools and a share in `resolving`, since the
  // caller's `video` and `found` may be gone before it ends.
  resolvers_.emplace_back(resolving, std::thread([this, resolving, id = video.id, found] {
                            Resolve(id, found, *resolving);
                          }));
}

// On success the stream enters found_ and the id leaves resolving_ under one lock, so StreamOf
// sees one or the other. Those already waiting hold `resolving` by shared pointer and get the
// result from it, even though the table no longer lists it.
void OnlineSource::Resolve(const std::string& id, const YtDlpFound& found, Resolving& resolving) {
  auto answer = Run(ResolveArguments(found.program.string(), id, found.RuntimeOptions()),
                    "stream of " + id, found);
  std::optional<Stream> stream;
  std::optional<Problem> problem;
  if (answer.video && answer.video->id == id && answer.video->stream) {
    stream = answer.video->stream;
  } else {
    // A run may end without a problem and still bring no stream, or another video; the waiting
    // player is then given a cause all the same.
    problem = answer.problem.value_or(Problem{Cause::kFailed, "yt-dlp named no stream to play"});
  }
  {
    std::lock_guard lock(foundMutex_);
    // The id may have been pushed out of found_ meanwhile; those waiting still get the stream. The
    // time is set anew, as freshness counts from the resolve and not from the search.
    if (const auto it = found_.find(id); stream && it != found_.end()) {
      it->second.video.stream = stream;
      it->second.when = Clock::now();
    }
    resolving_.erase(id);
  }
  if (stream && cache_) cache_->Remember(*answer.video);
  {
    std::lock_guard lock(resolving.mutex);
    resolving.stream = std::move(stream);
    resolving.problem = std::move(problem);
    resolving.ended = true;
  }
  resolving.done.notify_all();
}

// A song found again gets its new details and time but keeps its place in foundOrder_, so the song
// first found longest ago goes first. Each id stands in the list once, which keeps it in step with
// found_.
void OnlineSource::Keep(const Video& video) {
  {
    std::lock_guard lock(foundMutex_);
    if (found_.find(video.id) == found_.end()) {
      foundOrder_.push_back(video.id);
      if (foundOrder_.size() > kMostFound) {
        found_.erase(foundOrder_.front());
        foundOrder_.pop_front();
      }
    }
    found_[video.id] = {video, Clock::now()};
  }
  if (cache_) cache_->Remember(video);
}

// The id's form is checked before it reaches the table or the cache, where ids name files. The
// cache comes second, for songs that memory no longer holds.
std::optional<Video> OnlineSource::Known(std::string_view id) {
  if (!IsVideoId(id)) return std::nullopt;
  {
    std::lock_guard lock(foundMutex_);
    if (const auto it = found_.find(std::string(id)); it != found_.end()) return it->second.video;
  }
  if (cache_) return cache_->Known(id);
  return std::nullopt;
}

// Clears `problem` first, so that the caller cannot mistake one left from an earlier call for this
// one's.
std::optional<Stream> OnlineSource::StreamOf(std::string_view id, std::optional<Problem>& problem) {
  problem.reset();
  if (!IsVideoId(id)) return std::nullopt;
  std::shared_ptr<Resolving> resolving;
  {
    std::lock_guard lock(foundMutex_);
    // A stream found 59 minutes ago is handed out, one of 60 minutes is not. Both tables are read
    // under one lock, so a resolve that ends in between cannot be missed.
    if (const auto it = found_.find(std::string(id));
        it != found_.end() && it->second.video.stream && Clock::now() - it->second.when < kFreshFor)
      return it->second.video.stream;
    if (const auto it = resolving_.find(std::string(id)); it != resolving_.end())
      resolving = it->second;
  }
  // Its search found it a moment ago and its stream is on the way.
  if (resolving) {
    // foundMutex_ must be free here: Resolve takes it before it sets `ended`, so waiting with it
    // held would never finish.
    std::unique_lock lock(resolving->mutex);
    resolving->done.wait(lock, [&] { return resolving->ended; });  // its run is bounded
    if (resolving->stream) return resolving->stream;
    problem = resolving->problem;
    return std::nullopt;
  }
  if (options_.offline || !Known(id)) return std::nullopt;
  const std::string what = "stream of " + std::string(id);
  const YtDlpFound found = tools_.Find(options_.ytDlp);
  if (found.program.empty()) {
    Log(what + ": no yt-dlp to resolve it");
    problem = NoYtDlp(found);
    return std::nullopt;
  }
  auto answer =
      Run(ResolveArguments(found.program.string(), id, found.RuntimeOptions()), what, found);
  // The id is compared so that another video's stream is not kept or played under this one.
  if (answer.video && answer.video->id == id && answer.video->stream) {
    Keep(*answer.video);
    return answer.video->stream;
  }
  problem = answer.problem.value_or(Problem{Cause::kFailed, "yt-dlp named no stream to play"});
  return std::nullopt;
}

std::optional<Art> OnlineSource::ArtOf(std::string_view id, Relays& relays) {
  const auto video = Known(id);
  if (!video) return std::nullopt;
  if (cache_)
    if (auto kept = cache_->ArtOf(id)) return kept;
  if (options_.offline || video->thumbnail.empty()) return std::nullopt;
  auto hold = relays.Enter(std::string(id));
  if (hold == nullptr) return std::nullopt;
  const std::string what = "picture of " + std::string(id);
  auto relay = Relay::Open(Stream{video->thumbnail, {}, {}}, {}, kArtConnectTime, relays, hold);
  if (relay == nullptr || relay->Status() != 200) {
    Log(what + ": not fetched" + (relay ? ", status " + std::to_string(relay->Status()) : ""));
    return std::nullopt;
  }
  Art art;
  char buffer[64 * 1024];
  // The size is checked after each read, so at most one buffer of 64 KiB is held beyond the limit.
  for (long n; (n = relay->Read(buffer, sizeof buffer)) > 0;) {
    art.bytes.append(buffer, static_cast<std::size_t>(n));
    if (art.bytes.size() > kMostArtBytes) {
      Log(what + ": larger than " + std::to_string(kMostArtBytes) + " bytes");
      return std::nullopt;
    }
  }
  // The type is told from the bytes themselves, not from what the host claims.
  art.mime = std::string(ImageMime(art.bytes));
  // The loop ends alike at the end and on a failed read, and a picture cut short can still begin
  // like an image, so completeness is asked separately.
  if (!relay->Complete() || art.mime.empty()) {
    Log(what + (relay->Complete() ? ": no image" : ": cut short"));
    return std::nullopt;
  }
  if (cache_) cache_->KeepArt(id, art);
  return art;
}

// Only the stream is dropped. The video stays known, which StreamOf requires before it resolves
// the id again.
void OnlineSource::Forget(std::string_view id) {
  std::lock_guard lock(foundMutex_);
  if (const auto it = found_.find(std::string(id)); it != found_.end())
    it->second.video.stream.reset();
}

// Bounded as in Keep but with an order list of its own, so problems never push out songs. A
// repeated id replaces its problem in place; a second list entry would let the older one erase the
// newer problem.
void OnlineSource::RememberProblem(std::string_view id, const Problem& problem) {
  std::lock_guard lock(foundMutex_);
  const std::string key(id);
  if (problems_.find(key) == problems_.end()) {
    problemOrder_.push_back(key);
    if (problemOrder_.size() > kMostFound) {
      problems_.erase(problemOrder_.front());
      problemOrder_.pop_front();
    }
  }
  problems_[key] = problem;
}

std::optional<Problem> OnlineSource::LastProblem(std::string_view id) {
  std::lock_guard lock(foundMutex_);
  if (const auto it = problems_.find(std::string(id)); it != problems_.end()) return it->second;
  return std::nullopt;
}

// Tells only the first thing lacking, from the most basic on: no yt-dlp, no version, too old, no
// runtime.
std::string OnlineSource::Summary() {
  if (options_.offline) return "offline";
  const YtDlpFound found = tools_.Find(options_.ytDlp);
  if (found.program.empty())
    return "online search off: no yt-dlp " + found.Where() + " (--check-online tells more)";
  std::string text = "online search through " + found.program.string();
  if (!found.version) return text + " (its version could not be read)";
  text += " " + Day(*found.version);
  if (found.old) return text + ", which is too old for the video site (--check-online tells more)";
  if (found.runtime) return text + " with " + found.runtime->name;
  if (found.LacksRuntime())
    return text + ", which finds no JavaScript runtime (--check-online tells more)";
  return text;
}

// Works with its own Tools, so no OnlineSource is needed. Unlike Summary it goes on after a lack:
// each one is added to `missing` as well as told in the report, and `works` means that the list
// stayed empty.
OnlineCheck CheckOnline(const OnlineOptions& options) {
  Tools tools;
  const YtDlpFound found = tools.Find(options.ytDlp);
  OnlineCheck check;
  std::vector<std::string> missing;
  std::string& report = check.report;
  if (found.program.empty()) {
    report += "yt-dlp: none found " + found.Where() + "\n";
    missing.push_back("a yt-dlp");
  } else {
    report += "yt-dlp: " + found.program.string() + "\n";
    if (!found.version) {
      report += "yt-dlp version: unknown (--version said \"" + found.versionLine + "\")\n";
      missing.push_back("a yt-dlp that tells its version");
    } else {
      report += "yt-dlp version: " + Day(*found.version);
      if (found.old) {
        report += ", too old: the video site needs one released in the last " +
                  std::to_string(kYtDlpFreshFor.count()) + " days\n";
        missing.push_back("a current yt-dlp");
      } else {
        report += ", current\n";
      }
    }
  }
  // A runtime counts as missing only for a yt-dlp that knows of runtimes; one with a readable
  // version that does not is told as not using any, which is no lack.
  if (found.runtime) {
    report +=
        "JavaScript runtime: " + found.runtime->name + " at " + found.runtime->path.string() + "\n";
  } else if (found.KnowsJsRuntimes()) {
    report += "JavaScript runtime: none found on PATH (deno, node " +
              std::to_string(kLeastNodeMajor) + " or later, bun or qjs)";
    if (!found.passedOver.empty()) report += "; " + found.passedOver;
    report += "\n";
    missing.push_back("a JavaScript runtime");
  } else if (!found.program.empty() && found.version) {
    report += "JavaScript runtime: not used by this yt-dlp\n";
  }
  report += options.offline ? "online search: off (--offline or VINDARO_SONGS_OFFLINE)\n"
                            : "online search: on\n";
  if (options.offline) missing.push_back("the service not to be offline");
  check.works = missing.empty();
  if (check.works) {
    report += "Online search can work.\n";
  } else {
    report += "Online search cannot work: it needs ";
    // Three lacks read "a current yt-dlp, a JavaScript runtime and the service not to be offline";
    // two are joined by "and" alone.
    for (std::size_t i = 0; i < missing.size(); ++i)
      report += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    report += ".\n";
  }
  return check;
}

}  // namespace songs
