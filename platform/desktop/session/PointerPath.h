// The pointer's path as the X server tells it, put on our own clock: which places are new when
// two sources tell of the same motion, the server's clock against ours, and where the pointer
// was at a past step. Free of X and of threads: the caller passes the time it took each batch,
// and locks.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Types.h"

namespace platform::desktop {

// A place the server named, at the server's time: milliseconds that wrap around at 2^32.
struct PointerPlace {
  std::uint32_t time = 0;
  POINTAPI point;
};

class PointerPath {
 public:
  using Clock = std::chrono::steady_clock;
  // A second of a fast mouse, for replayed steps.
  static constexpr std::size_t kSize = 256;
  // The clocks are compared again this often, should they drift apart.
  static constexpr auto kAnchorFor = std::chrono::seconds(30);

  // Where the pointer was when asked, at `now`, without the server's time: the path's start.
  void Begin(POINTAPI point, Clock::time_point now);

  // What was taken at `now`: the places of motion on the root and those of the RECORD stream,
  // each source in order of time. Both sources tell of the same motions, the stream often a
  // batch later. Whether the path grew.
  bool Take(std::span<const PointerPlace> root, std::span<const PointerPlace> stream,
            Clock::time_point now);

  // The last new place; (0, 0) before any.
  POINTAPI Position() const { return position_; }
  // Where the pointer was at `when`: the last position learnt by then (the oldest kept when
  // `when` is older still; Position() when nothing was learnt).
  POINTAPI PositionAt(Clock::time_point when) const;

 private:
  struct Sourced {
    PointerPlace place;
    int source;  // 0 the root, 1 the stream
  };
  bool Newer(const Sourced& place);
  void Anchor(std::uint32_t newest, Clock::time_point now);
  bool Sighted(Clock::time_point at, POINTAPI point);

  POINTAPI position_;
  std::vector<Sourced> merged_;  // kept to spare an allocation a batch

  // The newest server time taken; how many places each source told of at it, and how many of
  // them were new.
  bool known_ = false;
  std::uint32_t lastTime_ = 0;
  std::array<int, 2> toldAtLast_{};
  int takenAtLast_ = 0;

  // A server time and the time on our clock it is taken to be.
  bool anchored_ = false;
  std::uint32_t anchorTime_ = 0;
  Clock::time_point anchorAt_;

  struct Sighting {
    Clock::time_point at;
    POINTAPI point;
  };
  std::array<Sighting, kSize> path_{};
  std::size_t pathEnd_ = 0;
  std::size_t pathSize_ = 0;
};

}  // namespace platform::desktop
