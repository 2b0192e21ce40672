// The real widget for desktop tests: its environment in a private home on a test display, and
// the web.cfg that points it at a test server.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/Process.h"

namespace testsupport {

// DISPLAY, appdata, a private XDG_RUNTIME_DIR under `home` (made here), HOME and
// XDG_CONFIG_HOME and XDG_CACHE_HOME under it, the X11 platform,
// and no leak report for the toolkit's own allocations.
Env WidgetEnvironment(const std::string& display, const std::filesystem::path& home,
                      const std::filesystem::path& appdata);

// Points the widget's searches and player at `origin`, whose answers name `domain`.
void WriteWebConfig(const std::filesystem::path& appdata, const std::string& origin,
                    const std::string& domain);

}  // namespace testsupport
