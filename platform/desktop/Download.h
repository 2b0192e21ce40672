// Limits of the URL fetch.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::desktop {

struct DownloadLimits {
  std::chrono::milliseconds connect{10000};  // a dead host must not freeze the widget for ever
  std::chrono::milliseconds total{30000};
  std::size_t maxBytes = 16u << 20;  // larger answers are dropped
};

// The limits every fetch uses; tests shorten them.
DownloadLimits& Limits();

}  // namespace platform::desktop
