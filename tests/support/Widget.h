// The real widget for desktop tests: its environment in a private home on a test display, and
// the web.cfg that points it at a test server.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/Process.h"

namespace testsupport {

// Where the widget searches when the test has not pointed it at a server of its own
// (WriteWebConfig): nowhere, or the built-in song service, which the widget starts on its
// fixed port when nothing answers there. Suites run side by side, so only a suite that holds
// that port (a CTest resource lock) may ask for the built-in one.
enum class SongService { Nowhere, BuiltIn };

// DISPLAY, appdata, a private XDG_RUNTIME_DIR under `home` (made here), HOME and
// XDG_CONFIG_HOME and XDG_CACHE_HOME under it, the X11 platform,
// and no leak report for the toolkit's own allocations.
Env WidgetEnvironment(const std::string& display, const std::filesystem::path& home,
                      const std::filesystem::path& appdata,
                      SongService service = SongService::Nowhere);

// Points the widget's searches and player at `origin`, whose answers name `domain`.
void WriteWebConfig(const std::filesystem::path& appdata, const std::string& origin,
                    const std::string& domain);

}  // namespace testsupport
