// The service's second source: the video site, asked through yt-dlp when the library has no
// song for a search. It finds a video and its audio stream in one run, remembers the streams
// it found for the player's request that follows, and keeps the audio heard in a bounded
// cache (AudioCache.h). Every failure is told in the log (Log.h) and answered as "not found".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "songs/online/AudioCache.h"
#include "songs/online/YtDlp.h"

namespace songs {

struct OnlineOptions {
  bool offline = true;  // nothing is asked of the video site unless the program says so
  // A path, or a name looked up on PATH at each search (so that yt-dlp installed later counts).
  std::string ytDlp = "yt-dlp";
  std::chrono::milliseconds timeout{20000};  // per yt-dlp run
  std::size_t mostRuns = 3;                  // yt-dlp processes at once
  std::filesystem::path cacheFolder;         // the audio cache; empty: none
  std::uint64_t mostCacheBytes = std::uint64_t{1} << 30;
};

class OnlineSource {
 public:
  explicit OnlineSource(OnlineOptions options);

  bool Offline() const { return options_.offline; }

  // The best video for `text` (as typed), or nothing. Runs yt-dlp; waits at most the time-out,
  // for a free run and for the run itself.
  std::optional<Video> Search(std::string_view text);

  // A song of the video site that this service found or played before (its id checked), or
  // nothing: ids it never handed out are not looked up.
  std::optional<Video> Known(std::string_view id);

  // The audio stream to relay for a known id: the one the search found while it is fresh,
  // else resolved anew (not when offline). Nothing when it cannot be had.
  std::optional<Stream> StreamOf(std::string_view id);
  // Forgets the stream found for `id` (it was refused: the next play resolves it anew).
  void Forget(std::string_view id);

  AudioCache* Cache() { return cache_ ? &*cache_ : nullptr; }

 private:
  // Runs yt-dlp with `args` (after the program) under the limits; the video or nothing.
  std::optional<Video> Ask(const std::vector<std::string>& argv, const std::string& what);
  void Keep(const Video& video);

  OnlineOptions options_;
  std::optional<AudioCache> cache_;

  std::mutex runsMutex_;
  std::condition_variable runFreed_;
  std::size_t running_ = 0;

  struct Found {
    Video video;
    std::chrono::steady_clock::time_point when;
  };
  std::mutex foundMutex_;
  std::unordered_map<std::string, Found> found_;  // by id, at most kMostFound
  std::list<std::string> foundOrder_;             // oldest first
};

}  // namespace songs
