// The songs of a library folder: found by walking it once, described by their tags, known by
// ids that stay the same for the same file across restarts, and kept current in the
// background, so that a search never walks the folder.
//
// - Each folder is watched (inotify) and only what changed is looked at again; where watches
//   run out (the system's limit or ours), those folders are looked at every second instead.
// - The index is saved in a cache folder, one file per library, replaced whole. At start it is
//   read back and searches are answered from it at once, while the library is checked in the
//   background; only new files and files whose size or time changed have their tags read. A
//   saved index that is not exactly what this version writes is ignored and made anew.
// - Without a saved index the library is scanned in the background too (a large one takes a
//   minute from a cold disk): searches are answered from the songs found so far, handed on
//   every half second or so as a whole index of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "songs/library/Index.h"

namespace songs {

// Whether `path` lies below `folder`; both canonical.
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// Where saved indexes go unless told: $XDG_CACHE_HOME/vindaro-songs, else
// ~/.cache/vindaro-songs; empty when neither is known. `cacheHome` and `home` as the
// environment has them (empty when unset).
std::filesystem::path DefaultCacheFolder(std::string_view cacheHome, std::string_view home);

struct CatalogueOptions {
  // The folder of saved indexes (made when missing); empty: none is read or kept.
  std::filesystem::path cacheFolder;
  // Folders watched at most; the others are looked at every `pollInterval`.
  std::size_t mostWatches = 65536;
  std::chrono::milliseconds pollInterval{1000};
  // A seam for tests, which cannot make a scan slow otherwise: a first scan hands on the songs
  // found so far after every `batchSongs` of them too (0: by time alone), and while the file
  // `holdScan` exists, it waits after each time it did.
  std::size_t batchSongs = 0;
  std::filesystem::path holdScan;
};

class Catalogue {
 public:
  // Reads the saved index of `library` (made canonical) or else starts scanning it; throws
  // std::filesystem::filesystem_error when it is no readable folder.
  explicit Catalogue(const std::filesystem::path& library, CatalogueOptions options = {});
  ~Catalogue();  // saves the index when it changed since it was last saved
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::filesystem::path& Library() const { return library_; }
  std::shared_ptr<const Index> Current() const;
  // The saved index's file, or empty when none is kept.
  const std::filesystem::path& SavedIndex() const { return savedIndex_; }
  // Whether this start read a saved index.
  bool StartedFromSavedIndex() const { return fromSaved_; }
  // Whether the first scan (without a saved index) still runs: Current() holds the songs found
  // so far.
  bool FirstScanRunning() const { return firstScan_; }
  // Waits until no first scan runs, at most `most`; whether none does.
  bool AwaitFirstScan(std::chrono::milliseconds most) const;
  // Waits while a first scan runs and Current() is still `seen`, at most until `until`;
  // whether Current() is another index now.
  bool AwaitNewer(const std::shared_ptr<const Index>& seen,
                  std::chrono::steady_clock::time_point until) const;

  class Updater;  // Catalogue.cpp

 private:
  void Publish(std::shared_ptr<const Index> next);
  void FirstScanEnded();

  std::filesystem::path library_;
  std::filesystem::path savedIndex_;
  bool fromSaved_ = false;
  mutable std::mutex indexMutex_;  // guards index_ (the pointer; what it points to never changes)
  std::shared_ptr<const Index> index_;
  std::atomic<bool> firstScan_ = false;
  mutable std::condition_variable indexChanged_;  // with indexMutex_: published, or scanned
  std::unique_ptr<Updater> updater_;
  std::thread thread_;
};

}  // namespace songs
