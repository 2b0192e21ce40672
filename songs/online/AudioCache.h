// The audio of online songs heard before, kept on disk so that a replay needs neither the
// network nor yt-dlp. Bounded: once the files pass the size limit, the songs played longest ago
// go first. Each song is ID.audio (whole, never a part) beside ID.json (its title, uploader,
// length, type and picture's address) and ID.art (its picture, when it has one); a song being
// fetched is written to a file of its own and renamed when whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "songs/library/Art.h"
#include "songs/online/YtDlp.h"

namespace songs {

class AudioCache {
 public:
  AudioCache(std::filesystem::path folder, std::uint64_t mostBytes);

  const std::filesystem::path& Folder() const { return folder_; }

  // What is known of an online song heard or found before: its title and type, or nothing.
  std::optional<Video> Known(std::string_view id) const;
  // Keeps what is known of a song found online (its title, uploader, length, stream type and
  // picture's address).
  void Remember(const Video& video);

  // The picture kept for `id`: only a regular file (never through a link) of at most
  // kMostArtBytes that opens as an image; nothing otherwise.
  std::optional<Art> ArtOf(std::string_view id) const;
  // Keeps `art` (checked as ArtOf checks it) as the picture of a song it knows.
  void KeepArt(std::string_view id, const Art& art);

  struct Hit {
    int fd = -1;  // the caller's to close
    std::uint64_t size = 0;
    std::string mime;
  };
  // The cached audio of `id`, opened, and marked as just played; nothing when there is none.
  std::optional<Hit> Open(std::string_view id);

  // Writes one song's audio as it is relayed; nothing is kept unless Finish() is called after
  // the last byte. At most one writer per song at a time.
  class Writer {
   public:
    ~Writer();
    // False once it gave up (disk full, over the limit): later bytes are ignored.
    bool Append(std::string_view bytes);
    // The song is whole: it joins the cache, and the oldest songs go while over the limit.
    void Finish();

   private:
    friend class AudioCache;
    Writer(AudioCache& cache, std::string id, std::filesystem::path part, int fd);
    AudioCache& cache_;
    std::string id_;
    std::filesystem::path part_;
    int fd_;
    std::uint64_t written_ = 0;
  };
  // Nothing when the song is being written already, or no file could be made.
  std::unique_ptr<Writer> Begin(std::string_view id);

  // Searches answered online, so that the same search for a song heard before is answered
  // again with no network and no yt-dlp: the id `text` found, while its audio is kept.
  void RememberSearch(std::string_view text, std::string_view id);
  std::optional<std::string> SearchedBefore(std::string_view text) const;

  // Removes the songs played longest ago until the cache holds at most the limit.
  void Trim();

 private:
  std::filesystem::path folder_;
  std::uint64_t mostBytes_;
  mutable std::mutex mutex_;  // guards writing_ and the trimming
  std::set<std::string, std::less<>> writing_;
};

// $XDG_CACHE_HOME/vindaro-songs/online (or the home's .cache), under the service's cache.
std::filesystem::path OnlineCacheFolder(const std::filesystem::path& serviceCache);

}  // namespace songs
