// What happens on the desktop that a resting cursor sampler must not sleep through:
// pointer motion anywhere on the screen, and every event handed to the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>

#include "platform/Control.h"
#include "platform/Win32.h"
#include "platform/desktop/session/Hold.h"

namespace platform::desktop {

// Starts following the pointer on a thread of its own, woken by the X server whenever the
// pointer moves (XInput2 raw motion, motion on the root, the RECORD extension's stream), so
// its position is known without asking. False when the display cannot tell: then no sampler
// may rest and the position is asked for each time.
bool WatchPointer();
void StopWatchingPointer();
std::uint64_t PointerMotions();
// The pointer's last known position; false when it is not being followed. While a step is
// replayed (below), the position it had at that step's time.
bool WatchedPointer(POINTAPI& point);

// A sampler that looks at the pointer every step holds the follower while it runs: the
// follower's thread then sleeps through motion, and each step catches up on what the server
// sent (whether the pointer moved), so a moving pointer costs one wake-up a step.
void HoldPointer(const void* owner);
void ReleasePointer(const void* owner);
bool CatchUpPointer();
// Wakes those waiting for activity: a sampler that caught up saw the pointer move.
void PointerMoved();

// A sampler whose tick came late replays each step it missed, seeing the pointer where it
// was then, so a busy machine judges the same path as an idle one.
void ReplayPointerAt(std::chrono::steady_clock::time_point when);
void EndPointerReplay();

// The program is given an event.
void NoteActivity();
std::uint64_t Activity();

// Calls `wake` once, at the next pointer motion or activity.
void WakeOnActivity(const void* owner, std::function<void()> wake);
void CancelWake(const void* owner);

// Raises a program event, noting it as activity. While a fetch holds the program the event
// is kept, with copies of its arguments, under `owner` (the peer or widget that raised it,
// which drops it should it go first).
template <typename Event, typename... Args>
void Deliver(const void* owner, const Event& event, Args&&... args) {
  NoteActivity();
  if (!Holding()) {
    Raise(event, std::forward<Args>(args)...);
    return;
  }
  Keep(owner, [&event, kept = std::make_tuple(std::decay_t<Args>(args)...)]() mutable {
    std::apply([&event](auto&... values) { Raise(event, values...); }, kept);
  });
}

}  // namespace platform::desktop
