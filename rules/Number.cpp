/*
 * Rounds doubles, reads doubles out of text and narrows them to integers. LeadingNumber neither
 * rounds nor limits what it reads; its result can go on to ToInteger16 or ToInteger32, which share
 * Fit and through it RoundHalfEven.
 */
#include "rules/Number.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace rules {

double RoundHalfEven(double value) {
  const double down = std::floor(value);
  // floor goes toward minus infinity, so the fraction is not negative below zero either: -2.5
  // gives down = -3 and 0.5, and as -3 is odd the result is -2.
  const double fraction = value - down;
  if (fraction > 0.5) return down + 1;
  if (fraction < 0.5) return down;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

double LeadingNumber(std::string_view text) {
  // Blanks anywhere in the number are skipped; what is left is read as far as it goes.
  std::string number;
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  const auto digits = [&] {
    bool any = false;
    for (skipBlanks(); at < text.size() && text[at] >= '0' && text[at] <= '9'; skipBlanks()) {
      number += text[at++];
      any = true;
    }
    return any;
  };
  skipBlanks();
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
  bool mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    number += text[at++];
    // digits() must stand first: the other way round, || would skip it once whole digits were
    // found, and "1.5" would lose its 5.
    mantissa = digits() || mantissa;
  }
  if (!mantissa) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    // Gathered apart and joined only when a digit follows, so "2em" still reads as 2.
    std::string exponent = "e";
    std::size_t after = at + 1;
    if (after < text.size() && (text[after] == '+' || text[after] == '-'))
      exponent += text[after++];
    if (after < text.size() && text[after] >= '0' && text[after] <= '9') {
      while (after < text.size() && text[after] >= '0' && text[after] <= '9')
        exponent += text[after++];
      number += exponent;
    }
  }
  return std::strtod(number.c_str(), nullptr);  // too large: ±HUGE_VAL, which fits nothing
}

namespace {
template <typename T>
std::optional<T> Fit(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = RoundHalfEven(value);
  // Tested after rounding: for 16 bits, 32767.4 becomes 32767 and fits, while 32767.5 becomes
  // 32768 and does not. The cast below is defined only for values in range.
  if (rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(rounded);
}
}  // namespace

std::optional<std::int16_t> ToInteger16(double value) {
  return Fit<std::int16_t>(value);
}

std::optional<std::int32_t> ToInteger32(double value) {
  return Fit<std::int32_t>(value);
}

}  // namespace rules
