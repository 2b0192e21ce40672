/*
 * Scans a URL for one exact query parameter, accepting a hit only when delimiters stand on both
 * sides.
 */
#include "rules/Autoplay.h"

namespace rules {

bool AsksForAutoplay(std::string_view url) {
  const auto query = url.find_first_of("?&");
  if (query == std::string_view::npos) return false;
  for (auto at = url.find("autoplay=1", query); at != std::string_view::npos;
       at = url.find("autoplay=1", at + 1)) {
    // The search starts at a '?' or '&', so at is at least 1 here and at - 1 stays inside the URL.
    const char before = url[at - 1];
    const auto after = at + 10;
    if ((before == '?' || before == '&') && (after == url.size() || url[after] == '&')) return true;
  }
  return false;
}

}  // namespace rules
