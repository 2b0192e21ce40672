#include "app/WebOrigins.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

bool Printable(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c != 0x7F; });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Only web addresses: an origin decides what the fetch and the URL opener are handed.
bool WebAddress(std::string_view s) {
  return Printable(s) && ((StartsWithNoCase(s, "http://") && s.size() > 7) ||
                          (StartsWithNoCase(s, "https://") && s.size() > 8));
}

}  // namespace

void ApplyWebConfig(std::string_view text, WebOrigins& origins) {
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

WebOrigins LoadWebOrigins(const std::filesystem::path& file) {
  WebOrigins origins;
  std::ifstream in(file, std::ios::binary);
  if (!in) return origins;
  std::ostringstream text;
  text << in.rdbuf();
  ApplyWebConfig(text.str(), origins);
  return origins;
}
