/*
 * Judges two request headers from their text alone, keeping no state between calls. A Host value
 * is split into name and port, and both must match. A Range value is narrowed step by step, from
 * unit to single element to the two sides of its dash, and whatever fails to parse falls back to
 * the whole file. A kPart result has at least one byte and lies inside the file, so first + length
 * - 1 cannot wrap.
 */
#include "songs/http/Request.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "rules/Text.h"

namespace songs {

namespace {

// Decimal digits only; a number too large for 64 bits saturates (it lies past any file).
std::optional<std::uint64_t> Digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so nothing wraps; once at kMost, it stays there for any further
    // digit.
    value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
  }
  return value;
}

}  // namespace

bool IsOwnHost(std::string_view host, int port) {
  std::string_view name = host;
  std::string_view portText;
  const auto colon = host.rfind(':');
  const auto bracket = host.rfind(']');
  // In a bare "[::1]" the last colon lies inside the brackets, so it starts no port.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    name = host.substr(0, colon);
    portText = host.substr(colon + 1);
    // An exact decimal port: "24780", not "024780" or "+24780".
    if (portText != std::to_string(port)) return false;
  } else if (port != 80) {
    return false;
  }
  static constexpr std::array<std::string_view, 3> kNames = {"127.0.0.1", "localhost", "[::1]"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&](std::string_view own) { return rules::EqualsNoCase(name, own); });
}

ByteRange ReadRange(std::string_view header, std::uint64_t size) {
  const ByteRange whole;
  const auto equals = header.find('=');
  if (equals == std::string_view::npos ||
      !rules::EqualsNoCase(rules::Trim(header.substr(0, equals)), "bytes"))
    return whole;
  // A list may hold empty elements ("0-9, "); exactly one range must remain.
  std::string_view spec;
  int ranges = 0;
  for (std::string_view rest = header.substr(equals + 1);;) {
    const auto comma = rest.find(',');
    if (const auto element = rules::Trim(rest.substr(0, comma)); !element.empty()) {
      spec = element;
      ++ranges;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (ranges != 1) return whole;

  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = spec.substr(0, dash);
  const std::string_view lastText = spec.substr(dash + 1);
  if (firstText.empty()) {  // the last n bytes
    const auto n = Digits(lastText);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {ByteRange::kUnsatisfiable};
    // "-500" of a 200-byte file gives all 200 bytes from 0.
    const std::uint64_t length = std::min(*n, size);
    return {ByteRange::kPart, size - length, length};
  }
  const auto first = Digits(firstText);
  const auto last = lastText.empty() ? std::optional<std::uint64_t>(size - 1) : Digits(lastText);
  // An open "500-" of 100 bytes has last 99; it skips the order test to end as unsatisfiable, not
  // whole.
  if (!first || !last || (!lastText.empty() && *last < *first)) return whole;
  if (*first >= size) return {ByteRange::kUnsatisfiable};
  // "200-999" of 500 bytes: last becomes 499, length 300.
  return {ByteRange::kPart, *first, std::min(*last, size - 1) - *first + 1};
}

}  // namespace songs
