// Limits of the URL fetch, and how a URL is handed to the HTTP client.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::desktop {

struct DownloadLimits {
  std::chrono::milliseconds connect{10000};  // a dead host must not freeze the widget for ever
  std::chrono::milliseconds total{30000};
  std::size_t maxBytes = 16u << 20;  // larger answers are dropped
};

// The limits every fetch uses; tests shorten them.
DownloadLimits& Limits();

// Spaces become word separators: "+" in the query, "%20" before it. Nothing else changes,
// so an "&" still ends a query parameter.
std::string EscapeSpaces(std::string_view url);

}  // namespace platform::desktop
