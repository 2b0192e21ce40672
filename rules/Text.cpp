/*
 * Cuts, joins and compares text byte by byte, without regard to the locale. SplitLines repeats
 * NextLine until nothing is left, and the comparisons that ignore case all go through SameNoCase.
 * The views returned point into the caller's text, which must outlive them.
 */
#include "rules/Text.h"

#include <algorithm>

namespace rules {

namespace {
char Lower(char c) {
  // Only A to Z change, so the bytes of a multi-byte UTF-8 character pass through untouched.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool SameNoCase(char a, char b) {
  return Lower(a) == Lower(b);
}
}  // namespace

bool NextLine(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  const auto end = rest.find('\r');
  // Without a CR, end is npos and substr takes all that is left as the last line.
  line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
    return true;
  }
  rest.remove_prefix(end + 1);
  // Makes CR LF one line end. "a\r\r" still yields two lines, "a" and an empty one.
  if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line; NextLine(text, line);) lines.push_back(line);
  return lines;
}

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find('\r'));
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  // The 2 is for the CR LF after each line, so the reserved size is exact.
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameNoCase);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                              what.begin(), what.end(), SameNoCase);
  // An empty what with from at the text's end also gives end(), and there it means found.
  if (it == text.end() && !what.empty()) return std::string_view::npos;
  return static_cast<std::size_t>(it - text.begin());
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

}  // namespace rules
