// The widget's own song service: started at start-up when the widget relies on the built-in
// origins and nothing answers there, and waited for (a bounded time) by the first searches.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "app/AppState.h"
#include "app/SongService.h"
#include "platform/Types.h"

namespace mdlSongService {

// Starts vindaro-songs on the built-in port, serving the user's music folder or else the demo
// tunes, unless web.cfg moved the origins or a service already answers there. True when this
// widget started one. Says why not through platform::Trace("songs", …) where that is news.
platform::Boolean StartSongService(const WebOrigins& web);

// Before a search: while the service this widget started has not answered yet, waits for it a
// bounded time (it may still be reading the library).
void AwaitSongService(AppState& app);

// Whether `folder` holds a song anywhere under it (hidden files and folders aside, as the
// service leaves them), looking at no more than `mostEntries` entries and for no longer than
// `mostTime`; beyond that the answer is Unknown.
songservice::Holding SongsIn(const std::filesystem::path& folder, std::size_t mostEntries,
                             std::chrono::milliseconds mostTime);

}  // namespace mdlSongService
