// Number rules shared by the settings, the volume bar, the registry and the tray.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rules {

// Nearest integer, halves to the even neighbour (2.5 → 2, 3.5 → 4, -2.5 → -2).
double RoundHalfEven(double value);

// The leading numeric part of a text read as a decimal number, as a person would read
// "12 songs": leading blanks skipped, an optional sign, digits with at most one decimal
// point, an optional exponent ("1e3"). Blanks between digits are skipped. A text with no
// leading number is 0.
double LeadingNumber(std::string_view text);

// `value` rounded half to even into a 16-bit or 32-bit signed integer; nothing when the rounded
// value does not fit (or is not a number), so each caller decides what an overflow means.
std::optional<std::int16_t> ToInteger16(double value);
std::optional<std::int32_t> ToInteger32(double value);

}  // namespace rules
