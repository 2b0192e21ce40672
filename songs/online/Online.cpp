#include "songs/online/Online.h"

#include <algorithm>

#include "songs/Log.h"
#include "songs/online/Runner.h"
#include "songs/online/SourceRule.h"

namespace songs {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostFound = 256;
// Stream addresses of the video site expire after some hours; well before, they are resolved
// anew.
constexpr auto kFreshFor = std::chrono::hours(1);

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

}  // namespace

OnlineSource::OnlineSource(OnlineOptions options) : options_(std::move(options)) {
  if (!options_.cacheFolder.empty()) cache_.emplace(options_.cacheFolder, options_.mostCacheBytes);
}

std::optional<Video> OnlineSource::Ask(const std::vector<std::string>& argv,
                                       const std::string& what) {
  const auto deadline = Clock::now() + options_.timeout;
  {
    std::unique_lock lock(runsMutex_);
    if (!runFreed_.wait_until(lock, deadline, [&] { return running_ < options_.mostRuns; })) {
      Log(what + ": not asked, as " + std::to_string(running_) +
          " yt-dlp runs are busy; not found");
      return std::nullopt;
    }
    ++running_;
  }
  RunLimits limits;
  limits.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto started = Clock::now();
  const RunResult run = RunProgram(argv, limits);
  {
    std::lock_guard lock(runsMutex_);
    --running_;
  }
  runFreed_.notify_one();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  if (!run.Succeeded()) {
    Log(what + ": yt-dlp " + run.Describe() + " after " + std::to_string(ms) + " ms; not found");
    return std::nullopt;
  }
  std::string problem;
  auto video = ReadVideo(run.out, problem);
  if (!video) {
    Log(what + ": yt-dlp answered, but " + problem + "; not found");
    return std::nullopt;
  }
  Log(what + ": found " + video->id + " " + Quoted(video->title) + " in " + std::to_string(ms) +
      " ms" + (video->stream ? "" : ", with no stream to play"));
  return video;
}

std::optional<Video> OnlineSource::Search(std::string_view typed) {
  const std::string text = OnlineSearchText(typed);
  const std::string what = "online search " + Quoted(text);
  // A song heard before answers its search again from the cache, offline too: nothing leaves
  // the machine.
  if (cache_) {
    // Searches kept while the widget's " -vevo" was still passed on were kept with it.
    for (const std::string& key : {text, OnlineSearchTextWithSuffix(typed)}) {
      if (const auto id = cache_->SearchedBefore(key)) {
        if (auto video = cache_->Known(*id)) {
          Log(what + ": " + *id + " from the cache");
          return video;
        }
      }
    }
  }
  if (options_.offline) return std::nullopt;
  const auto program = FindProgram(options_.ytDlp);
  if (program.empty()) {
    Log(what + ": no yt-dlp " +
        (options_.ytDlp.find('/') == std::string::npos ? "on PATH" : "at " + options_.ytDlp) +
        "; not found");
    return std::nullopt;
  }
  auto video = Ask(SearchArguments(program.string(), text), what);
  if (video) Keep(*video);
  if (video && cache_) cache_->RememberSearch(text, video->id);
  return video;
}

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

std::optional<Video> OnlineSource::Known(std::string_view id) {
  if (!IsVideoId(id)) return std::nullopt;
  {
    std::lock_guard lock(foundMutex_);
    if (const auto it = found_.find(std::string(id)); it != found_.end()) return it->second.video;
  }
  if (cache_) return cache_->Known(id);
  return std::nullopt;
}

std::optional<Stream> OnlineSource::StreamOf(std::string_view id) {
  if (!IsVideoId(id)) return std::nullopt;
  {
    std::lock_guard lock(foundMutex_);
    if (const auto it = found_.find(std::string(id));
        it != found_.end() && it->second.video.stream && Clock::now() - it->second.when < kFreshFor)
      return it->second.video.stream;
  }
  if (options_.offline || !Known(id)) return std::nullopt;
  const std::string what = "stream of " + std::string(id);
  const auto program = FindProgram(options_.ytDlp);
  if (program.empty()) {
    Log(what + ": no yt-dlp to resolve it");
    return std::nullopt;
  }
  auto video = Ask(ResolveArguments(program.string(), id), what);
  if (!video || video->id != id || !video->stream) return std::nullopt;
  Keep(*video);
  return video->stream;
}

void OnlineSource::Forget(std::string_view id) {
  std::lock_guard lock(foundMutex_);
  if (const auto it = found_.find(std::string(id)); it != found_.end())
    it->second.video.stream.reset();
}

}  // namespace songs
