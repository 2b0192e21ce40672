// Text handling for the song service: words for matching, and text made safe to send.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace songs {

// Splits UTF-8 text into lower-case words with Latin accents removed ("Björk" → "bjork",
// "Straße" → "strasse"). Letters and digits make words; apostrophes join ("don't" → "dont");
// everything else separates. Letters outside Latin-1 and Latin Extended-A stay as they are.
std::vector<std::string> FoldWords(std::string_view utf8);

// `text` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// Escaped for XML or HTML text and attribute values. Control characters go, except tab and
// line feed; a carriage return is written as a character reference, so the answer stays one
// line for readers that stop at the first CR.
std::string EscapeMarkup(std::string_view text);

}  // namespace songs
