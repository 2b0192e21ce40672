#include "songs/online/WholeSong.h"

#include <string>

namespace songs {

Wholeness RelayedWholeness(long status, std::string_view range,
                           std::optional<std::uint64_t> bodyLength, std::string_view contentRange) {
  if (status == 200 && (range.empty() || range == "bytes=0-")) return {true, bodyLength};
  if (status == 206 && contentRange.starts_with("bytes 0-") && bodyLength) {
    const auto slash = contentRange.find('/');
    if (slash != std::string_view::npos &&
        contentRange.substr(slash + 1) == std::to_string(*bodyLength))
      return {true, bodyLength};
  }
  return {};
}

bool MayKeep(const Wholeness& wholeness, std::uint64_t delivered, bool ended) {
  if (!wholeness.whole) return false;
  return wholeness.length ? delivered == *wholeness.length : ended;
}

}  // namespace songs
