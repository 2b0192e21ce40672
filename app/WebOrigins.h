// Where the widget's web services live: built-in defaults (the local song service),
// overridden by the optional, read-only web.cfg in the data folder.
#pragma once

#include <string>
#include <string_view>

struct WebOrigins {
  std::string SiteOrigin = "http://127.0.0.1:24780";       // the product's pages and notices
  std::string SearchApiOrigin = "http://127.0.0.1:24780";  // the video search
  std::string VideoSiteOrigin = "http://127.0.0.1:24780";  // players and watch pages
  std::string VideoSiteDomain = "127.0.0.1:24780";         // as written inside search answers
};

// Lays the "Name=value" lines of `text` over `origins`. Unknown names, and origins that are
// not http(s) addresses, change nothing.
void ApplyWebConfig(std::string_view text, WebOrigins& origins);
