#include "songs/Log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace songs {

void Log(std::string_view line) {
  std::string whole = "vindaro-songs: ";
  whole.append(line);
  whole += '\n';
  // One write for the line, under one lock: neither another thread's line nor a partial write
  // cuts into it.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  for (std::string_view rest = whole; !rest.empty();) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to tell it: not a reason to stop serving
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace songs
