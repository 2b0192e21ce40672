// Limits of the URL fetch.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace platform::desktop {

struct DownloadLimits {
  std::chrono::milliseconds connect{10000};  // a dead host must not freeze the widget for ever
  std::chrono::milliseconds total{30000};
  std::size_t maxBytes = 16u << 20;  // larger answers are dropped
};

// The limits every fetch uses; tests shorten them.
DownloadLimits& Limits();

// Whether `url` (http or https) answers with success within `most`, asked directly, never
// through a proxy; what it answers (up to 1 MiB) is dropped.
bool WebAnswersDirectly(const std::string& url, std::chrono::milliseconds most);

// Once the session ends: fetches in flight give up at once and are waited for, later ones
// fail, and results of work beside the windows (backend::RunBeside) are dropped, so no
// thread still uses the toolkit while it is taken down.
void StopFetches();

}  // namespace platform::desktop
