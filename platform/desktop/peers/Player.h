// The hidden player over libmpv, audio only.
#pragma once

#include <memory>

#include "platform/Control.h"
#include "platform/Form.h"

namespace platform::desktop {

// Audio output: see NewPlayer (platform/desktop/services/MpvLibrary.h). The end of a song is told
// to `control` (backend::Access::MovieEnded).
std::unique_ptr<PlayerPeer> CreatePlayer(PlayerControl& control);

// The user is about to search in `form` (typing, the history list): a window with a player
// starts loading the player library now, so that Enter finds it ready.
void WarmPlayerOf(const Form& form);

}  // namespace platform::desktop
