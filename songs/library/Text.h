// Text handling for the song service: words for matching, and text made safe to send.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace songs {

// Splits UTF-8 text into words folded by Unicode's rules (ICU), the same for the index and
// the query: case-free and accent-free in every script ("БЕЛЫЕ" → "белые", "Ωραία" → "ωραια",
// "Sơn Tùng" → "son", "tung", "Straße" → "strasse", "İstanbul" → "istanbul", "Işık" → "isik").
// Letters, marks and digits make words; apostrophes join ("don't" → "dont"); everything else
// separates, '+' too: "AC+DC", "AC/DC" and "AC DC" are the same two words, as a person
// searching for the band means, and "C#" is "c", "100%" is "100". Broken UTF-8 separates.
std::vector<std::string> FoldWords(std::string_view utf8);

// `text` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// `text` as ValidUtf8 makes it, cut to at most `most` bytes at a character's start.
std::string CutUtf8(std::string_view text, std::size_t most);

// Escaped for XML or HTML text and attribute values. Control characters go, except tab and
// line feed; a carriage return is written as a character reference, so the answer stays one
// line for readers that stop at the first CR.
std::string EscapeMarkup(std::string_view text);

}  // namespace songs
