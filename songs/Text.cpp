/*
 * Turns UTF-8 of any quality into two forms: lower-case words for matching, and text fit to stand
 * inside XML or HTML. Both paths walk the input through one decoder, which reports a length of at
 * least one byte even for a broken sequence, so the loops end on any input. Folding treats broken
 * bytes as word breaks, while escaping first has them replaced and then works byte by byte. No
 * state is kept between calls.
 */
#include "songs/Text.h"

#include <array>
#include <cstdint>

namespace songs {

namespace {

// ASCII spelling of U+00C0..U+017F; empty for the signs among them (× ÷), which separate.
constexpr std::array<const char*, 0x180 - 0xC0> kLatin = {
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // U+00C0
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // U+00D0
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // U+00E0
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // U+00F0
    "a", "a", "a",  "a",  "a", "a", "c",  "c", "c", "c", "c", "c", "c", "c", "d",  "d",   // U+0100
    "d", "d", "e",  "e",  "e", "e", "e",  "e", "e", "e", "e", "e", "g", "g", "g",  "g",   // U+0110
    "g", "g", "g",  "g",  "h", "h", "h",  "h", "i", "i", "i", "i", "i", "i", "i",  "i",   // U+0120
    "i", "i", "ij", "ij", "j", "j", "k",  "k", "k", "l", "l", "l", "l", "l", "l",  "l",   // U+0130
    "l", "l", "l",  "n",  "n", "n", "n",  "n", "n", "n", "n", "n", "o", "o", "o",  "o",   // U+0140
    "o", "o", "oe", "oe", "r", "r", "r",  "r", "r", "r", "s", "s", "s", "s", "s",  "s",   // U+0150
    "s", "s", "t",  "t",  "t", "t", "t",  "t", "u", "u", "u", "u", "u", "u", "u",  "u",   // U+0160
    "u", "u", "u",  "u",  "w", "w", "y",  "y", "y", "z", "z", "z", "z", "z", "z",  "s",   // U+0170
};

// Lies above U+10FFFF, so no decoded character can equal it, and above 0x7F, so FoldWords never
// takes it for ASCII.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at `at`, and how many bytes it takes; kInvalid and 1 for a broken sequence.
char32_t Decode(std::string_view s, std::size_t at, std::size_t& length) {
  // Unchecked read: `at` must lie inside `s`, and later bytes may be read only once the length has
  // been compared with the end of the text.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char lead = byte(0);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t n = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return kInvalid;
  }
  if (at + n > s.size()) return kInvalid;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // The least code point that needs n bytes; anything lower is an overlong form. C0 AF decodes to
  // 0x2F with n = 2, below 0x80, and is refused. `length` is still 1 on each refusal, so the
  // caller resumes at the very next byte.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  length = n;
  return cp;
}

bool IsApostrophe(char32_t cp) {
  return cp == '\'' || cp == 0x2019;
}
bool IsCombiningMark(char32_t cp) {
  return cp >= 0x300 && cp <= 0x36F;  // accents of decomposed (NFD) names
}
// Marks, spaces and punctuation outside ASCII that only separate words.
bool IsSeparator(char32_t cp) {
  // U+2019 also falls within 0x2000 to 0x206F, so the caller must test for apostrophes first, or
  // “don’t” would split in two.
  return (cp >= 0x80 && cp < 0xC0) || (cp >= 0x2000 && cp <= 0x206F) || cp == 0x3000 ||
         cp == 0xFEFF || cp == 0xFFFD;
}

}  // namespace

std::vector<std::string> FoldWords(std::string_view utf8) {
  std::vector<std::string> words;
  std::string word;
  // Runs of separators add no empty words. The clear() matters after the move, which leaves the
  // string's content unspecified.
  const auto endWord = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    const char32_t cp = Decode(utf8, at, length);
    if (cp < 0x80) {
      const char c = static_cast<char>(cp);
      if (c >= 'A' && c <= 'Z')
        word += static_cast<char>(c - 'A' + 'a');
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        word += c;
      else if (!IsApostrophe(cp))
        endWord();
    } else if (cp >= 0xC0 && cp < 0x180) {
      // é is U+00E9: 0xE9 - 0xC0 = 41, which holds "e". × is U+00D7, index 23, whose empty entry
      // ends the word.
      const char* ascii = kLatin[cp - 0xC0];
      if (*ascii == '\0')
        endWord();
      else
        word += ascii;
    } else if (IsApostrophe(cp) || IsCombiningMark(cp)) {
      // joins: "don’t" is one word, an accent written apart belongs to its letter
    } else if (cp == kInvalid || IsSeparator(cp)) {
      endWord();
    } else {
      // Copied as its original bytes with no case folding, so a Cyrillic capital and its small
      // letter stay different.
      word.append(utf8.substr(at, length));
    }
    at += length;
  }
  endWord();
  return words;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    // One replacement for each byte refused: a three-byte character cut off after two bytes at the
    // end of the text becomes two U+FFFD.
    if (Decode(text, at, length) == kInvalid)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string EscapeMarkup(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size() + 16);
  for (const char c : valid) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // Bytes of multi-byte characters are all 0x80 or higher; without the cast they would be
        // negative where char is signed, and would be dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

}  // namespace songs
