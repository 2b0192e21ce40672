#include "search/SearchAnswer.h"

#include <algorithm>
#include <cctype>

namespace {
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                              what.begin(), what.end(), [](char a, char b) {
                                return std::tolower(static_cast<unsigned char>(a)) ==
                                       std::tolower(static_cast<unsigned char>(b));
                              });
  return it == text.end() && !what.empty() ? std::string_view::npos
                                           : static_cast<std::size_t>(it - text.begin());
}
}  // namespace

std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText) {
  std::string url(searchApiOrigin);
  url += "/feeds/api/videos?max-results=1&format=5&q=";
  url += searchText;
  url += "+-vevo";
  return url;
}

std::optional<std::string> CutVideoId(std::string_view firstLine,
                                      std::string_view videoSiteDomain) {
  const std::string startMarker = std::string(videoSiteDomain) + "/watch?v=";
  constexpr std::string_view endMarker = "&amp;feature";

  const auto start = FindNoCase(firstLine, startMarker, 0);
  if (start == std::string_view::npos) return std::nullopt;
  // Searched from where the start marker begins, as the answer format has it.
  const auto end = FindNoCase(firstLine, endMarker, start);
  const auto idStart = start + startMarker.size();
  // An end marker that overlaps the start marker leaves no id to cut.
  if (end == std::string_view::npos || end < idStart) return std::nullopt;
  return std::string(firstLine.substr(idStart, end - idStart));
}
