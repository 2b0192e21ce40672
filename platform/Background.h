// Work that must not hold up the windows: done on a thread of its own, its result handed back
// between window messages.
#pragma once

#include <chrono>
#include <functional>

#include "platform/Types.h"

namespace platform {

// Fetches `url` into the file `path` as URLDownloadToFileA does (0 when stored; the file
// exists afterwards only if the answer was stored whole), but away from the windows, giving up
// after `most`. Returns at once; `then` gets the result later, on the windows' thread, between
// other window messages (also inside a message box's wait). It never runs once the program
// has ended.
void URLDownloadToFileLater(const std::string& url, const std::string& path,
                            std::chrono::milliseconds most, std::function<void(Long)> then);

}  // namespace platform
