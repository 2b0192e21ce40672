#include "search/SearchAnswer.h"

#include "rules/Text.h"

std::string EncodeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText) {
  std::string url(searchApiOrigin);
  url += "/feeds/api/videos?max-results=1&format=5&q=";
  url += EncodeQueryValue(searchText);
  url += "+-vevo";
  return url;
}

std::optional<std::string> CutVideoId(std::string_view firstLine,
                                      std::string_view videoSiteDomain) {
  const std::string startMarker = std::string(videoSiteDomain) + "/watch?v=";
  constexpr std::string_view endMarker = "&amp;feature";

  const auto start = rules::FindNoCase(firstLine, startMarker);
  if (start == std::string_view::npos) return std::nullopt;
  // Searched from where the start marker begins, as the answer format has it.
  const auto end = rules::FindNoCase(firstLine, endMarker, start);
  const auto idStart = start + startMarker.size();
  // An end marker that overlaps the start marker leaves no id to cut.
  if (end == std::string_view::npos || end < idStart) return std::nullopt;
  if (end - idStart > kMaxVideoIdLength) return std::nullopt;
  return std::string(firstLine.substr(idStart, end - idStart));
}
