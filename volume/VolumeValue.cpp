#include "volume/VolumeValue.h"

#include <cmath>

#include "rules/Number.h"

namespace volume {

std::int32_t ValueForPosition(float x, int width, std::int32_t lMinimum, std::int32_t lMaximum) {
  if (width <= 0 || std::isnan(x)) return lMinimum;
  // Kept within the bar before it becomes a whole pixel, so a drag far off the bar cannot
  // overflow; within the bar this is rounding first and comparing after.
  double xi = rules::RoundHalfEven(static_cast<double>(x));
  if (xi > width) xi = width;
  if (xi < 0) xi = 0;
  const double span = static_cast<double>(lMaximum) - static_cast<double>(lMinimum);
  const double value = rules::RoundHalfEven(lMinimum + xi * span / width);
  // xi is within 0…width, so the value lies between the bounds and fits.
  return static_cast<std::int32_t>(value);
}

}  // namespace volume
