// The companion program (platform/Companion.h) as the desktop session sees it.
#pragma once

namespace platform::desktop {

// Asks the companion started last to end (SIGTERM), without waiting: for a program that
// ends at once. Safe from any thread.
void EndCompanionAtOnce();

}  // namespace platform::desktop
