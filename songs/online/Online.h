// The service's second source: the video site, asked through yt-dlp when the library has no
// song for a search. It finds a video and its audio stream in one run, remembers the streams
// it found for the player's request that follows, and keeps the audio heard in a bounded
// cache (AudioCache.h). Every failure is told in the log (Log.h) and answered with its cause
// (Problem.h); a search that matched nothing is simply "not found".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "songs/library/Art.h"
#include "songs/online/AudioCache.h"
#include "songs/online/Problem.h"
#include "songs/online/Relay.h"
#include "songs/online/Tools.h"
#include "songs/online/WarmYtDlp.h"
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
  // The warm yt-dlp's helper (WarmYtDlp.py beside the service); empty: a process per search.
  std::filesystem::path warmHelper;
  std::chrono::seconds warmIdle = kWarmIdle;  // after which an idle warm one ends
};

// A search's answer from the video site: the video, or why there is none (no problem: the
// search matched nothing, or the service is offline).
struct OnlineAnswer {
  std::optional<Video> video;
  std::optional<Problem> problem;
};

class OnlineSource {
 public:
  explicit OnlineSource(OnlineOptions options);
  ~OnlineSource();
  OnlineSource(const OnlineSource&) = delete;
  OnlineSource& operator=(const OnlineSource&) = delete;

  bool Offline() const { return options_.offline; }

  // The answer for `text` (as typed) that needs no one else: a song heard before (from the
  // cache, offline too), the plain "not found" of an offline service, or online-off when the
  // request did not `allow` the search to leave the machine. Nothing when the site must be
  // asked (Ask).
  std::optional<OnlineAnswer> AnswerHere(std::string_view text, bool allow);
  // Asks the site through yt-dlp; waits at most the time-out, for a free run and the run.
  OnlineAnswer Ask(std::string_view text);

  // A song of the video site that this service found or played before (its id checked), or
  // nothing: ids it never handed out are not looked up.
  std::optional<Video> Known(std::string_view id);

  // The audio stream to relay for a known id: the one the search found while it is fresh,
  // else resolved anew (not when offline). Nothing when it cannot be had, with `problem` set
  // when something went wrong (not when offline or the id is unknown).
  std::optional<Stream> StreamOf(std::string_view id, std::optional<Problem>& problem);
  // The picture of a known song: the one kept in the cache, else (not offline) its thumbnail
  // fetched through `relays` (never from the service itself), checked as an image of at most
  // kMostArtBytes and kept with the song. Nothing when there is none or it cannot be had.
  std::optional<Art> ArtOf(std::string_view id, Relays& relays);

  // Forgets the stream found for `id` (it was refused: the next play resolves it anew).
  void Forget(std::string_view id);

  // Why the song `id` last could not be played, for the widget to ask after it ended at once.
  void RememberProblem(std::string_view id, const Problem& problem);
  std::optional<Problem> LastProblem(std::string_view id);

  // How online search stands, in a few words for the service's first line: where yt-dlp is
  // and what it lacks. Reads yt-dlp's version, which later searches then know.
  std::string Summary();

  // The service ends: yt-dlp runs are killed, and no new one starts.
  void Stop();

  AudioCache* Cache() { return cache_ ? &*cache_ : nullptr; }

 private:
  // Runs yt-dlp with `argv` under the limits: the video, or why not. Through the warm one
  // where it can be had, with `warmArgv` when not empty.
  OnlineAnswer Run(const std::vector<std::string>& argv, const std::string& what,
                   const YtDlpFound& found, const std::vector<std::string>& warmArgv = {});
  // Resolves the stream of `video`, found without one, in the background: the player's
  // request that follows waits for it (StreamOf) instead of asking again.
  void ResolveLater(const Video& video, const YtDlpFound& found);
  void Keep(const Video& video);

  OnlineOptions options_;
  std::optional<AudioCache> cache_;
  Tools tools_;
  int stopRead_ = -1, stopWrite_ = -1;  // a byte written ends the runs (RunLimits::stopFd)
  std::optional<WarmYtDlp> warm_;

  std::mutex runsMutex_;
  std::condition_variable runFreed_;
  std::size_t running_ = 0;
  bool stopped_ = false;

  struct Found {
    Video video;
    std::chrono::steady_clock::time_point when;
  };
  std::mutex foundMutex_;
  std::unordered_map<std::string, Found> found_;       // by id, at most kMostFound
  std::list<std::string> foundOrder_;                  // oldest first
  std::unordered_map<std::string, Problem> problems_;  // by id, at most kMostFound
  std::list<std::string> problemOrder_;                // oldest first

  // Streams being resolved after their search was answered, by id (under foundMutex_).
  struct Resolving {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    std::optional<Stream> stream;
    std::optional<Problem> problem;
  };
  std::unordered_map<std::string, std::shared_ptr<Resolving>> resolving_;
  void Resolve(const std::string& id, const YtDlpFound& found, Resolving& resolving);
  std::mutex resolversMutex_;
  std::list<std::pair<std::shared_ptr<Resolving>, std::thread>> resolvers_;
};

// What --check-online prints, and whether online search can work as `options` have it: a
// yt-dlp is found, is not too old, and has the JavaScript runtime it needs; and the service
// is not offline.
struct OnlineCheck {
  std::string report;
  bool works = false;
};
OnlineCheck CheckOnline(const OnlineOptions& options);

}  // namespace songs
