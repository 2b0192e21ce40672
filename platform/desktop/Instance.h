// Per-user locks that stand for the single-instance test and the named mutex.
#pragma once

#include <filesystem>

namespace platform::desktop {

// A private folder for this user's locks: $XDG_RUNTIME_DIR/vindaro, else /tmp/vindaro-UID.
// Empty when no such folder can be made or trusted (wrong owner or mode).
std::filesystem::path RuntimeFolder();

// An exclusive flock on a file, taken without waiting.
class FileLock {
 public:
  enum class Result { Taken, Busy, Failed };

  FileLock() = default;
  ~FileLock() { Remove(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Result Take(const std::filesystem::path& path);
  bool Held() const { return fd_ >= 0; }
  // Deletes the file while still holding it, then lets go.
  void Remove();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace platform::desktop
