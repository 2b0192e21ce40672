#include "search/mdlDownload.h"

#include "platform/Win32.h"

namespace mdlDownload {

namespace {
// Only a plain file counts; a failed test counts as no file.
bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}
}  // namespace

platform::Boolean DownloadFile(const std::string& url, const std::filesystem::path& localPath,
                               platform::Boolean deleteFirst) {
  if (deleteFirst && FileExists(localPath)) {
    std::error_code ignored;
    std::filesystem::remove(localPath, ignored);
  }
  if (FileExists(localPath)) return platform::False;
  platform::URLDownloadToFileA(nullptr, url.c_str(), localPath.c_str(), 0, nullptr);
  return FileExists(localPath) ? platform::True : platform::False;
}

}  // namespace mdlDownload
