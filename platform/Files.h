// Whole-file reads and writes that never leave a half-written file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces the file with `contents`: written to a temporary file beside it, flushed to disk
// and renamed over it, so that at every moment the path holds the old file or the new one,
// whole. False, with the old file untouched, when any step fails.
bool ReplaceFile(const std::filesystem::path& path, const std::string& contents);

}  // namespace platform
