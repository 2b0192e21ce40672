// Whole-file reads and writes that never leave a half-written file behind.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// The file's first `most` bytes (all of a shorter file); nothing when it cannot be read.
std::optional<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t most);

// A file that appears at its path only when committed, whole: written under a temporary name
// beside it, flushed to disk (see Commit) and renamed over the path, so that at every moment the
// path holds the old file or the new one. Destroyed uncommitted, it leaves nothing behind.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool Open();
  bool Write(std::string_view bytes);
  // Keeps the permissions of the file it replaces (or those a new file gets), then renames.
  // `durable`: the bytes reach the disk before the rename, so a power cut leaves the old file
  // or the new one; without it only a running system is sure to see one or the other.
  bool Commit(bool durable = true);

 private:
  std::filesystem::path path_;
  std::string temporary_;
  int fd_ = -1;
  bool ok_ = false;
};

// Replaces the file at `path` with `contents` (see ReplacementFile). The user's file is theirs:
// a file that exists but cannot be read, or that is write-protected, is left alone; a symbolic
// link is followed and the file it points to is replaced in its own folder, so the link stays.
// False, with the old file untouched, when it was left alone or any step failed.
bool ReplaceFile(const std::filesystem::path& path, const std::string& contents);

// Adds `bytes` to the end of the file at `path`, which is made when missing. Only a regular
// file is written to; false when it is anything else or a step failed.
bool AppendToFile(const std::filesystem::path& path, std::string_view bytes);

// Whether `name` is what a ReplacementFile for `of` is written under before it is renamed:
// `of` + "." + six letters or digits.
bool IsReplacementName(std::string_view name, std::string_view of);

// Removes what replacements of the files `names` in `folder` left behind when the process that
// wrote them was killed: plain files of those temporary names only, nothing else. A temporary
// that a live ReplacementFile is still writing is locked by it and passed over.
void RemoveReplacementLeftovers(const std::filesystem::path& folder,
                                std::initializer_list<std::string_view> names);

}  // namespace platform
