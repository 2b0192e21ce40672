// Whether the desktop shows its diagnostics (platform::Trace) anywhere.
#pragma once

namespace platform::desktop {

// False until a diagnostics switch is wired to Trace; helpers' output follows it.
bool DiagnosticsShown();

}  // namespace platform::desktop
