// libmpv, loaded when the user first shows an intent to play rather than at start: a widget
// that never plays maps none of it, and one that does finds it ready by Enter.
#pragma once

#include <mpv/client.h>

namespace platform::desktop {

// The functions the player uses, resolved once.
struct MpvApi {
  decltype(&mpv_create) create;
  decltype(&mpv_initialize) initialize;
  decltype(&mpv_terminate_destroy) terminateDestroy;
  decltype(&mpv_set_option_string) setOptionString;
  decltype(&mpv_set_property_async) setPropertyAsync;
  decltype(&mpv_command_async) commandAsync;
  decltype(&mpv_get_property) getProperty;
  decltype(&mpv_set_wakeup_callback) setWakeupCallback;
  decltype(&mpv_wait_event) waitEvent;
  decltype(&mpv_request_log_messages) requestLogMessages;
  decltype(&mpv_error_string) errorString;
};

// Starts loading the library on a thread of its own, once, where a player is then also made
// ready; returns at once.
void PreloadMpv();

// Makes the pages of the player's probe buffer ready in the heap, on a thread of its own, when
// they are not already; returns at once. Called wherever a song may be coming.
void WarmHeapAhead();

// Hands the heap's free pages back to the system, the probe buffer's among them: called once
// a song plays.
void LetTheHeapGo();

// The library's functions once it is loaded, waiting for a load under way (and starting one
// when none was). Null when it cannot be loaded; one line on stderr then says why.
// VINDARO_PLAYER_LIBRARY names another file to load.
const MpvApi* Mpv();

// A new player with the program's options, initialized; null when mpv refuses. Audio output:
// VINDARO_AUDIO_OUTPUT unset means the system's; "pcm:FILE" writes the samples to FILE as WAV
// (faster than real time); any other value names an mpv output.
mpv_handle* NewPlayer(const MpvApi& api);

// The player made ready on the loading thread, once; null when there is none (yet).
mpv_handle* TakePreparedPlayer();

// At the session's end: waits for a load under way and lets go of the player it made ready,
// so that no player of ours still runs while the process takes itself down.
void ReleaseMpv();

// Writes what `event` tells of trouble and of a song's end to the "player" diagnostics (mpv's
// own log lines when they are on, failed requests, the end of a file and why); returns it.
const mpv_event* Traced(const MpvApi& api, const mpv_event* event);

}  // namespace platform::desktop
