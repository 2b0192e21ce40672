/*
 * Parses the version lines of yt-dlp and Node.js and judges the dates in them. The readers trim
 * the line, then take numbers and dots off its front one by one, so each step sees only what is
 * left; a missing piece gives nothing. No state is kept.
 */
#include "songs/online/Versions.h"

#include <cctype>
#include <charconv>

namespace songs {

namespace {

// Digits at the front of `text`, taken off it; nothing when there are none or too many.
std::optional<int> TakeNumber(std::string_view& text, std::size_t mostDigits) {
  std::size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  // A run of digits that is too long is refused whole, with `text` untouched. The callers' limits,
  // at most 8 digits, keep the value within an int.
  if (n == 0 || n > mostDigits) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return value;
}

bool TakeDot(std::string_view& text) {
  if (text.empty() || text.front() != '.') return false;
  text.remove_prefix(1);
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::chrono::year_month_day> ReadYtDlpVersion(std::string_view line) {
  std::string_view text = Trimmed(line);
  const auto year = TakeNumber(text, 4);
  if (!year || *year < 2000 || !TakeDot(text)) return std::nullopt;
  const auto month = TakeNumber(text, 2);
  if (!month || !TakeDot(text)) return std::nullopt;
  const auto day = TakeNumber(text, 2);
  if (!day) return std::nullopt;
  // A nightly's build number may follow; nothing else.
  if (!text.empty() && (!TakeDot(text) || !TakeNumber(text, 8) || !text.empty()))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Digits alone do not make a date: 2025.02.30 gets this far and fails here.
  if (!date.ok()) return std::nullopt;
  return date;
}

bool IsOldYtDlp(std::chrono::year_month_day version, std::chrono::year_month_day today) {
  // Exactly 90 days is not old yet: 2025.11.12 turns old on 2026-02-11, day 91. A version dated
  // after today gives a negative span, so it is not old.
  return std::chrono::sys_days(today) - std::chrono::sys_days(version) > kYtDlpFreshFor;
}

bool KnowsJsRuntimes(std::chrono::year_month_day version) {
  return version >= kFirstJsRuntimeYtDlp;
}

std::optional<int> ReadNodeMajor(std::string_view line) {
  std::string_view text = Trimmed(line);
  if (text.empty() || text.front() != 'v') return std::nullopt;
  text.remove_prefix(1);
  const auto major = TakeNumber(text, 4);
  // The dot is required: "v20.11.1" gives 20, a bare "v20" nothing.
  if (!major || !TakeDot(text)) return std::nullopt;
  return major;
}

std::chrono::year_month_day Today() {
  return std::chrono::year_month_day(
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

}  // namespace songs
