// The hidden player's one rule: which URLs start the sound. Shared by both back-ends.
#pragma once

#include <string_view>

namespace rules {

// Whether a player URL asks to start playing at once: "autoplay=1" as a whole parameter of
// its query (after "?" or "&", ended by "&" or the URL's end). Letter case counts.
bool AsksForAutoplay(std::string_view url);

}  // namespace rules
