// Diagnostics on the desktop: one Qt logging category per area ("vindaro.fetch" …), off unless
// the user turns them on (--verbose, or QT_LOGGING_RULES="vindaro.*=true"), written to stderr.
#pragma once

#include <string>

namespace platform::desktop {

// Whether lines about `area` are written now; lets a caller skip gathering what nobody reads.
bool Tracing(const std::string& area);

// Turns every area on (--verbose). QT_LOGGING_RULES still has the last word.
void TraceEverything();

}  // namespace platform::desktop
