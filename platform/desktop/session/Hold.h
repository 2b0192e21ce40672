// While the windows' thread waits for a fetch, the windows live on (they are painted, answer
// the window manager, and the desktop may read what the program last said) but the program is
// not entered: what would reach it meanwhile is kept and handed over once the wait is over,
// from the event loop, in the order it came. Input stays in the window system's queue and
// comes after.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace platform::desktop {

// Whether the windows' thread is waiting for a fetch now.
bool Holding();

// The program is held for as long as this lives; holds nest. Windows' thread only.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Keeps `what` for the end of the hold, under `owner`: DropHeld(owner), called as that goes,
// forgets what it still has kept. A null owner lasts as long as the session.
void Keep(const void* owner, std::function<void()> what);
void DropHeld(const void* owner);

// Waits `pause`: on the windows' thread as a fetch waits (the windows living on, the program
// held), elsewhere asleep.
void PauseHeld(std::chrono::milliseconds pause);

// Runs `what` now, or keeps it under `owner` while the program is held.
template <typename What>
void WhenFree(const void* owner, What&& what) {
  if (Holding())
    Keep(owner, std::forward<What>(what));
  else
    what();
}

}  // namespace platform::desktop
