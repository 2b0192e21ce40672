#include "presence/Circle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "rules/Number.h"

namespace circle {

namespace {
// Clamped to the 32-bit range: a radius from corner to corner of a 32-bit plane exceeds it, and
// converting such a double is undefined. Anything that large is far over 180 pixels anyway.
std::int32_t RoundHalfEven(double value) {
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rules::RoundHalfEven(value), kLow, kHigh));
}
}  // namespace

bool Record(Ring& ring, Point p) {
  if (p.x == ring[0].x && p.y == ring[0].y) return false;
  ring[0] = p;
  for (int k = kSlots - 1; k >= 1; --k) ring[k] = ring[k - 1];
  return true;
}

std::string Describe(const Ring& ring) {
  std::string text;
  for (int k = kSlots - 1; k >= 0; --k) {
    text += std::to_string(ring[k].x) + ',' + std::to_string(ring[k].y);
    if (k > 0) text += ' ';
  }
  return text;
}

Point Centroid(const Ring& ring) {
  // Wider than the 32-bit sums of the classic arithmetic: the same result wherever those do
  // not overflow, and no failure where they would.
  std::int64_t sx = 0;
  std::int64_t sy = 0;
  for (const Point& p : ring) {
    sx += p.x;
    sy += p.y;
  }
  return {RoundHalfEven(static_cast<double>(sx) / kSlots),
          RoundHalfEven(static_cast<double>(sy) / kSlots)};
}

int Quadrant(Point p, Point c) {
  const bool right = p.x >= c.x;
  const bool lower = p.y >= c.y;
  if (right) return lower ? 4 : 1;
  return lower ? 3 : 2;
}

namespace {
// For a newer code a and an older code b: +1 a clockwise step, 0 stay, -1 a break.
constexpr int kTransition[5][5] = {
    {0, 0, 0, 0, 0},   {0, 0, 1, -1, -1},  // a = 1
    {0, -1, 0, 1, -1},                     // a = 2
    {0, -1, -1, 0, 1},                     // a = 3
    {0, 1, -1, -1, 0},                     // a = 4
};
}  // namespace

bool Uneven(std::int32_t deviation, std::int32_t meanRadius) {
  return meanRadius == 0 || meanRadius > 180 || static_cast<double>(deviation) / meanRadius > 0.3;
}

Verdict Judge(const Ring& ring, Point centre) {
  Verdict v;
  std::array<int, kSlots> code{};
  std::array<std::int32_t, kSlots> radius{};
  std::int64_t radiusSum = 0;
  for (int i = 0; i < kSlots; ++i) {
    code[i] = Quadrant(ring[i], centre);
    const double dx = static_cast<double>(ring[i].x) - centre.x;
    const double dy = static_cast<double>(ring[i].y) - centre.y;
    radius[i] = RoundHalfEven(std::sqrt(dx * dx + dy * dy));
    radiusSum += radius[i];
  }

  for (int j = 1; j < kSlots; ++j) {
    const int t = kTransition[code[j - 1]][code[j]];
    if (t < 0) {
      v.notACircle = true;
      break;
    }
    v.steps += t;
  }
  if (v.steps < 8) v.notACircle = true;

  v.meanRadius = RoundHalfEven(static_cast<double>(radiusSum) / kSlots);
  // In doubles: 80 squares of 32-bit differences overflow 64 bits; exact while they fit 2^53.
  double squares = 0;
  for (std::int32_t r : radius) {
    const double d = static_cast<double>(r) - v.meanRadius;
    squares += d * d;
  }
  v.deviation = RoundHalfEven(std::sqrt(squares / kSlots));
  v.uneven = Uneven(v.deviation, v.meanRadius);
  return v;
}

}  // namespace circle
