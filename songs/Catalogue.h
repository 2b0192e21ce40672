// The songs of a library folder: found by walking it, described by their tags, known by
// ids that stay the same for the same file across restarts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace songs {

struct Song {
  std::string id;
  std::filesystem::path file;  // as found inside the library
  std::string relative;        // path inside the library, '/'-separated, as on disk
  std::string title;           // valid UTF-8; the file name when the tags have none
  std::string artist;          // valid UTF-8, may be empty
  std::string album;           // valid UTF-8, may be empty
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  // Words for matching, folded (Text.h).
  std::vector<std::string> titleWords, artistWords, albumWords, pathWords;
};

// Fills the word lists from the song's title, artist, album and relative path. A title that
// only repeats the file name is set after folding, so it counts as the path, not as a title.
void FoldSong(Song& song);

// 11 URL-safe characters derived from the path inside the library.
std::string SongId(std::string_view relative);

// The Content-Type of a song file by its extension; empty when it is no song.
std::string_view AudioMime(const std::filesystem::path& file);

// Whether `path` lies below `folder`; both canonical.
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// One scan's result; never changed once made, so searches share it without locking.
struct Index {
  std::vector<Song> songs;  // sorted by relative path
  std::unordered_map<std::string, std::size_t> byId;
  const Song* Find(std::string_view id) const;
};

class Catalogue {
 public:
  // Scans `library` (made canonical) at once; throws std::filesystem::filesystem_error when
  // it is no readable folder.
  explicit Catalogue(const std::filesystem::path& library);

  const std::filesystem::path& Library() const { return library_; }
  std::shared_ptr<const Index> Current() const;

  // Walks the library again, reading tags only of new or changed files; true when anything
  // changed. Files reached through links that lead out of the library are left out.
  bool Rescan();
  // Rescan() unless the last one began less than `interval` ago or one is running now.
  void RescanIfDue(std::chrono::steady_clock::duration interval);

 private:
  bool ScanHoldingLock();

  std::filesystem::path library_;
  mutable std::mutex indexMutex_;
  std::shared_ptr<const Index> index_;
  std::mutex scanMutex_;  // one scan at a time; guards lastScan_
  std::chrono::steady_clock::time_point lastScan_;
};

}  // namespace songs
