// The circle gesture as plain arithmetic over the ring of recorded cursor positions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace circle {

using Point = platform::POINTAPI;

constexpr int kSlots = 80;
// Slot 0 is the newest position, higher slots are older.
using Ring = std::array<Point, kSlots>;

// Records `p` unless it equals slot 0: written into slot 0, then the ring shifts by one, so
// the newest position stands in slots 0 and 1. False when nothing was recorded.
bool Record(Ring& ring, Point p);

// The slots, oldest first, as "x,y x,y …": what diagnostics tell of a judged ring.
std::string Describe(const Ring& ring);

// The centroid of the 80 slots, rounded.
Point Centroid(const Ring& ring);

// 1 upper right, 2 upper left, 3 lower left, 4 lower right (y grows downward); a point on
// the centre's vertical line counts as right, on its horizontal line as lower.
int Quadrant(Point p, Point centre);

// Radii too far from their mean (ratio over 0.3), a mean over 180 pixels, or a mean of 0.
bool Uneven(std::int32_t deviation, std::int32_t meanRadius);

struct Verdict {
  int steps = 0;  // clockwise quadrant steps before any break
  bool notACircle = false;
  std::int32_t meanRadius = 0;
  std::int32_t deviation = 0;
  bool uneven = false;
  bool Summons() const { return !notACircle && !uneven; }
};

// Judges the ring around `centre`: at least eight clockwise steps with no backward step or
// jump, and radii close to their mean, which must not exceed 180 pixels. A mean radius of 0
// (a ring that mostly sits on one pixel) is uneven: a resting or jittering cursor never summons.
Verdict Judge(const Ring& ring, Point centre);

}  // namespace circle
