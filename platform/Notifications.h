// Desktop notifications: a short message the desktop shows on its own for a while, as players
// name the song that starts. Where the desktop has no notification service, nothing happens
// and nothing is said.
#pragma once

#include <string>

namespace platform {

// Shows `summary` with `body` below it (may be empty), in place of the one this program
// showed last while that one is still up. Returns at once: the desktop is never waited for.
void ShowNotification(const std::string& summary, const std::string& body);

}  // namespace platform
