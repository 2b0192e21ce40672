// The hidden player over libmpv, audio only.
#pragma once

#include <memory>

#include "platform/Control.h"

namespace platform::desktop {

// Audio output: VINDARO_AUDIO_OUTPUT unset means the system's output; "pcm:FILE" writes
// the samples to FILE as WAV (faster than real time); any other value names an mpv output.
std::unique_ptr<PlayerPeer> CreatePlayer();

}  // namespace platform::desktop
