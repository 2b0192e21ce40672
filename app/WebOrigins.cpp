#include "app/WebOrigins.h"

#include <algorithm>

#include "rules/Text.h"

namespace {

using rules::StartsWithNoCase;

std::string_view Trim(std::string_view s) {
  return rules::Trim(s, " \t\r\n");
}

bool Printable(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c != 0x7F; });
}

// Only web addresses: an origin decides what the fetch and the URL opener are handed.
bool WebAddress(std::string_view s) {
  return Printable(s) && ((StartsWithNoCase(s, "http://") && s.size() > 7) ||
                          (StartsWithNoCase(s, "https://") && s.size() > 8));
}

}  // namespace

void ApplyWebConfig(std::string_view text, WebOrigins& origins) {
  // Written by hand on this system: a line feed alone ends a line here too.
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    if (name == "SiteOrigin" && WebAddress(value)) origins.SiteOrigin = value;
    if (name == "SearchApiOrigin" && WebAddress(value)) origins.SearchApiOrigin = value;
    if (name == "VideoSiteOrigin" && WebAddress(value)) origins.VideoSiteOrigin = value;
    if (name == "VideoSiteDomain" && Printable(value)) origins.VideoSiteDomain = value;
  }
}
