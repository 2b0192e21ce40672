// Tells what changed in a library folder: each folder is watched (inotify); where watches run
// out (the system's limit or ours), those folders are looked at every pollInterval instead.
// What changed is gathered here until it is due and taken by the rescan, which in turn tells
// the watcher which folders it found and which are gone. Used from one thread only.
#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "songs/library/Catalogue.h"

namespace songs {

// What to look at again: folders to walk ("" for the whole library) and single names.
struct Changes {
  std::set<std::string> trees;
  std::set<std::string> entries;
};

class Watcher {
 public:
  using Clock = std::chrono::steady_clock;

  Watcher(const std::filesystem::path& library, const CatalogueOptions& options);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The inotify descriptor to wait on, -1 when the library cannot be watched.
  int Events() const { return inotify_; }
  // What the watches tell, read from Events() once it is ready.
  void ReadEvents();
  // Folders without a watch: those whose time changed are walked again; now and then all are.
  void Poll();
  Clock::time_point NextPoll() const { return nextPoll_; }

  // The whole library is to be walked again, now.
  void ChangedAll();
  // When what changed is to be looked at; max() while nothing did.
  Clock::time_point Due() const;
  // What changed, handed over once; gathering starts anew.
  Changes Take();

  // For the rescan: `relative` was found a folder, last changed at `modified`.
  void Watch(const std::string& relative, std::int64_t modified);
  // Lets go of `tree` and everything below it but the folders in `keep`.
  void Forget(const std::string& tree, const std::set<std::string>& keep = {});
  bool Knows(const std::string& relative) const { return folders_.contains(relative); }
  // The library folder itself is gone (or back): it is looked at until it comes back.
  void LibraryMissing(bool missing) { rootMissing_ = missing; }

 private:
  struct Folder {
    int watch = -1;  // -1: looked at every pollInterval instead
    std::int64_t modified = 0;
  };

  std::filesystem::path PathOf(std::string_view relative) const;
  void Note(const inotify_event& e);

  const std::filesystem::path library_;
  const CatalogueOptions options_;
  int inotify_ = -1;

  std::map<std::string, Folder> folders_;  // known folders, by path inside the library
  std::unordered_map<int, std::string> folderOfWatch_;
  std::size_t watches_ = 0;
  bool rootMissing_ = false;
  bool toldOfLimit_ = false;

  Changes changes_;
  Clock::time_point firstEvent_ = Clock::time_point::max();
  Clock::time_point due_ = Clock::time_point::max();
  Clock::time_point nextPoll_, nextPolledFilesCheck_;
};

// A file time as the index keeps it and folders are compared by.
inline std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace songs
