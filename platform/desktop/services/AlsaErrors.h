#pragma once

namespace platform::desktop {

// libasound prints its own errors to stderr (a machine without a sound card has many): they go
// to the diagnostics instead, once the library is loaded, by whoever loaded it (the mixer, when
// no sound server answers, or the player library, which links it). `library` is a dlopen handle
// whose scope holds libasound; nothing happens when it does not.
void RouteAlsaErrors(void* library);

}  // namespace platform::desktop
