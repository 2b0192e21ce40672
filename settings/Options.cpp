/*
 * Reads and writes the options text, one "[KEY]=value" line per setting. ReadOptions returns the
 * values and, apart from them, which keys occurred; OptionsToAppend takes those flags and supplies
 * default lines for absent keys. A changed setting can simply be added at the end, because the
 * last line with a key wins on reading. The history length stays text until HistoryLength makes a
 * number of it.
 */
#include "settings/Options.h"

#include <optional>

#include "rules/Number.h"
#include "rules/Text.h"

namespace {

constexpr std::string_view kAutoHide = "[AUH]";
constexpr std::string_view kOnTop = "[SOT]";
constexpr std::string_view kStartup = "[WSU]";
constexpr std::string_view kPlayListSize = "[PLH]";
constexpr std::string_view kOnlineSearch = "[ONL]";
constexpr std::string_view kNotifySongs = "[NTF]";
// Must agree with the 10 in HistoryLength and the "[PLH]=10" line in OptionsToAppend.
constexpr std::string_view kDefaultSize = "10";

// A check box from the seventh character: "0" or "1" as it is, anything else the fallback.
int CheckBoxValue(std::string_view line, int fallback) {
  // In "[AUH]=1" the key fills positions 0 to 4, "=" is 5 and the value 6, so a shorter line has
  // no value to read.
  if (line.size() < 7) return fallback;
  if (line[6] == '0') return 0;
  if (line[6] == '1') return 1;
  return fallback;
}

// Whether the text begins with a number as rules::LeadingNumber reads one (which reads 0
// alike for "0" and for no number at all): blanks, a sign, then a digit or a point and a digit.
bool HoldsNumber(std::string_view text) {
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  const auto digit = [&] { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  skipBlanks();
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  skipBlanks();
  if (digit()) return true;
  // ".5" and "- .5" get past this test; a lone "-" or "abc" does not.
  if (at >= text.size() || text[at] != '.') return false;
  ++at;
  skipBlanks();
  return digit();
}

std::optional<platform::Integer> ReadableLength(std::string_view sizeText) {
  if (!HoldsNumber(sizeText)) return std::nullopt;
  return rules::ToInteger16(rules::LeadingNumber(sizeText));
}

}  // namespace

OptionsRead ReadOptions(std::string_view text) {
  OptionsRead read;
  OptionValues& values = read.values;
  OptionsSeen& seen = read.seen;
  for (std::string_view rest = text, raw; rules::NextLine(rest, raw);) {
    const std::string_view line = rules::Trim(raw, " ");
    const std::string_view key = line.substr(0, 5);
    if (key == kAutoHide) {
      // Set even when the value is unreadable, so OptionsToAppend adds no second line for a key
      // that is there.
      seen.autoHide = true;
      values.autoHide = CheckBoxValue(line, 0);
    } else if (key == kOnTop) {
      seen.onTop = true;
      values.onTop = CheckBoxValue(line, 1);
    } else if (key == kStartup) {
      seen.startup = true;
      values.startup = CheckBoxValue(line, 1);
    } else if (key == kPlayListSize) {
      seen.playListSize = true;
      const std::string_view value = line.size() > 6 ? line.substr(6) : std::string_view{};
      values.playListSize = value.empty() ? kDefaultSize : value;
    } else if (key == kOnlineSearch) {
      seen.onlineSearch = true;
      values.onlineSearch = CheckBoxValue(line, OptionValues::kNotAsked);
    } else if (key == kNotifySongs) {
      seen.notifySongs = true;
      values.notifySongs = CheckBoxValue(line, 1);
    }
  }
  return read;
}

std::string DefaultOptionsText() {
  return OptionsToAppend({}, OptionsSeen{});
}

// A missing online search line is not filled in: 0 or 1 would count as the user's answer, and
// PlaySong asks only while the value is kNotAsked.
std::string OptionsToAppend(std::string_view text, const OptionsSeen& seen) {
  std::vector<std::string> lines;
  if (!seen.autoHide) lines.push_back("[AUH]=0");
  if (!seen.onTop) lines.push_back("[SOT]=1");
  if (!seen.startup) lines.push_back("[WSU]=1");
  if (!seen.playListSize) lines.push_back("[PLH]=10");
  if (!seen.notifySongs) lines.push_back("[NTF]=1");
  if (lines.empty()) return {};
  return OptionLineToAppend(text, rules::JoinLines(lines));
}

std::string OptionLineToAppend(std::string_view text, std::string_view line) {
  // Without the leading break the new line would run into an unfinished last one: after "[AUH]=0",
  // "[ONL]=1" becomes "\r\n[ONL]=1\r\n". A lone "\n" at the end still counts as open.
  const bool lineOpen = !text.empty() && text.back() != '\r' && !text.ends_with("\r\n");
  std::string out = lineOpen ? "\r\n" : "";
  out += line;
  if (!out.ends_with("\r\n")) out += "\r\n";
  return out;
}

std::string OnlineSearchLine(bool allowed) {
  return std::string(kOnlineSearch) + (allowed ? "=1" : "=0");
}

std::string SavedOptionsText(const OptionValues& values) {
  std::vector<std::string> lines = {std::string(kAutoHide) + "=" + std::to_string(values.autoHide),
                                    std::string(kOnTop) + "=" + std::to_string(values.onTop),
                                    std::string(kStartup) + "=" + std::to_string(values.startup),
                                    std::string(kPlayListSize) + "=" + values.playListSize};
  // An unanswered question is saved as no line at all.
  if (values.onlineSearch == 0 || values.onlineSearch == 1)
    lines.push_back(OnlineSearchLine(values.onlineSearch == 1));
  lines.push_back(std::string(kNotifySongs) + "=" + (values.notifySongs == 0 ? "0" : "1"));
  return rules::JoinLines(lines);
}

platform::Integer HistoryLength(std::string_view sizeText) {
  return ReadableLength(sizeText).value_or(10);
}

// Text that begins with a number is kept whole, not reduced to the number; "abc" becomes "10", the
// length HistoryLength gives for it.
std::string AppliedSizeText(std::string_view sizeText) {
  return std::string(ReadableLength(sizeText) ? sizeText : kDefaultSize);
}
