// Text rules shared by every file the program reads or writes, and by the back-ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// The lines of a text: a line ends at CR LF or at CR alone; a line feed alone stays inside
// its line. A text that ends with a line end has no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text);

// Takes the first line of `rest` (as SplitLines cuts them) into `line` and leaves the text
// after it in `rest`; false when no line is left. Readers of files walk them with it, keeping
// only what they use: a file of millions of empty lines costs no list of them.
bool NextLine(std::string_view& rest, std::string_view& line);

// The text up to its first line end (CR LF or CR), without it.
std::string_view FirstLine(std::string_view text);

// The lines joined as a file holds them: each one followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Without the leading and trailing characters of `blanks`.
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");

// ASCII letters compared without regard to case; other bytes as they are.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Where `what` first occurs in `text` at or after `from`; npos when nowhere (also when `from`
// lies beyond the text). An empty `what` is found at `from`.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0);
std::string ToLowerAscii(std::string_view text);

}  // namespace rules
