// Fetching one URL into one local file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Types.h"

namespace mdlDownload {

// True exactly when no file was at `localPath` just before the fetch and one is there after it.
// With `deleteFirst`, an earlier file is deleted first; one that cannot be deleted means no fetch.
platform::Boolean DownloadFile(const std::string& url, const std::filesystem::path& localPath,
                               platform::Boolean deleteFirst);

}  // namespace mdlDownload
