// Looks again at what the watcher says changed and makes the next index from the current one:
// songs found again unchanged are taken as they are; only new and changed files have their tags
// read. The folders walked are handed to the watcher. Also saves the index, a while after its
// last change. Used from one thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "songs/library/Index.h"
#include "songs/library/Watcher.h"

namespace songs {

class Rescan {
 public:
  using Clock = std::chrono::steady_clock;

  // `savedIndex` empty: the index is never saved.
  Rescan(const std::filesystem::path& library, const std::filesystem::path& savedIndex,
         Watcher& watcher);

  // The next index after `changes`, or null when nothing in `old` changed.
  std::shared_ptr<const Index> Apply(const Changes& changes, const Index& old);

  // The index of the whole library, walked when there is none yet. Tags are read by a few
  // threads at once (a cold disk answers several reads faster than one after another); the
  // songs found so far are handed to `partial` every kPartialEvery or so, each a whole index.
  // Null when `stopping` was set meanwhile.
  using Partial = std::function<void(std::shared_ptr<const Index>)>;
  std::shared_ptr<const Index> FirstScan(const CatalogueOptions& options, const Partial& partial,
                                         const std::atomic<bool>& stopping);

  void SaveLater();
  // When the index is due to be saved; max() when it is saved already.
  Clock::time_point SaveAt() const { return saveAt_; }
  void Save(const Index& index);

 private:
  // A song file seen on disk.
  struct Found {
    std::string relative;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
  };

  // Told of each file a walk meets: the open folder, the name in it, whether it is a link,
  // and its path inside the library.
  using FileSink =
      std::function<void(int folder, const char* name, bool link, const std::string& relative)>;

  std::filesystem::path PathOf(std::string_view relative) const;
  void WalkFolder(int fd, std::string& relative, const FileSink& file, std::set<std::string>& seen,
                  int depth);
  void CheckFile(int fd, const char* name, bool link, const std::string& relative,
                 std::vector<Found>& found);
  void WalkTree(const std::string& tree, const FileSink& file);
  void CheckEntry(const std::string& relative, std::vector<Found>& found,
                  std::vector<std::string>& walked);
  void TellSaveFailed(const std::filesystem::path& where, const char* why);

  const std::filesystem::path library_;
  const std::filesystem::path savedIndex_;
  Watcher& watcher_;
  bool toldOfSave_ = false;
  const std::atomic<bool>* stopping_ = nullptr;  // while a first scan runs
  Clock::time_point saveAt_ = Clock::time_point::max();
};

}  // namespace songs
