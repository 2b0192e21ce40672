// The widget's own song service: started at start-up when the widget relies on the built-in
// origins and nothing answers there, and waited for (a bounded time) by the first searches.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "app/AppState.h"
#include "companion/Places.h"
#include "platform/Types.h"

namespace mdlSongService {

// Starts vindaro-songs on the built-in port, serving the user's music folder or else the demo
// tunes, unless web.cfg moved the origins or a service already answers there. Notes in `app`
// whether the widget relies on a service of its own and whether it started one. Says why not
// through platform::Trace("songs", …) where that is news.
void StartSongService(AppState& app);

// Before a search: while the service this widget started has not answered yet, waits for it a
// bounded time (it may still be reading the library).
void AwaitSongService(AppState& app);

// After a search that had no answer: when the widget's own service has gone, starts it again
// and waits for it; true when it answers now, so the search may go on. A service that went
// away after answering is started again a few times in a run, never in a loop; one that ends
// before it ever answered is started again once, when its port is free by then (another
// program held it), else not. Then the user is told once, in a message box, what is wrong and
// what to do. Silent for a service the user runs.
platform::Boolean ReviveSongService(AppState& app);

// Whether `folder` holds a song anywhere under it (hidden files and folders aside, as the
// service leaves them), looking at no more than `mostEntries` entries and for no longer than
// `mostTime`; beyond that the answer is Unknown.
companion::Holding SongsIn(const std::filesystem::path& folder, std::size_t mostEntries,
                           std::chrono::milliseconds mostTime);

}  // namespace mdlSongService
