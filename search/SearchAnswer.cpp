#include "search/SearchAnswer.h"

#include <algorithm>

#include "rules/Text.h"

std::string EncodeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Enough for the worst case, in which every byte becomes %XX.
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, because a plain char may be negative from 0x80 up and the shift would then index
    // before kHex. The two bytes C3 A9 become "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText, bool online) {
  std::string url(searchApiOrigin);
  url += "/feeds/api/videos?max-results=1&format=5&q=";
  url += EncodeQueryValue(searchText);
  url += "+-vevo";
  if (online) url += "&online=1";
  return url;
}

namespace {
// A cause as the song service names one: 1 to 32 of [a-z0-9-].
std::optional<std::string> CauseOf(std::string_view value) {
  constexpr std::size_t kMostCause = 32;
  if (value.empty() || value.size() > kMostCause) return std::nullopt;
  for (const char c : value)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  return std::string(value);
}
}  // namespace

std::optional<std::string> AnswerProblem(std::string_view answer) {
  constexpr std::string_view kElement = "<vindaro:problem ";
  constexpr std::string_view kCause = "cause='";
  const std::size_t element = answer.find(kElement);
  if (element == std::string_view::npos) return std::nullopt;
  const std::size_t end = answer.find('>', element);
  const std::string_view tag =
      answer.substr(element, end == std::string_view::npos ? end : end - element);
  const std::size_t cause = tag.find(kCause);
  if (cause == std::string_view::npos) return std::nullopt;
  const std::string_view rest = tag.substr(cause + kCause.size());
  const std::size_t close = rest.find('\'');
  if (close == std::string_view::npos) return std::nullopt;
  return CauseOf(rest.substr(0, close));
}

std::optional<std::string> ProblemCause(std::string_view body) {
  return CauseOf(body.substr(0, body.find('\n')));
}

std::optional<std::string> CutVideoId(std::string_view firstLine,
                                      std::string_view videoSiteDomain) {
  const std::string startMarker = std::string(videoSiteDomain) + "/watch?v=";
  constexpr std::string_view endMarker = "&amp;feature";

  const auto start = rules::FindNoCase(firstLine, startMarker);
  if (start == std::string_view::npos) return std::nullopt;
  // Searched from where the start marker begins, as the answer format has it.
  const auto end = rules::FindNoCase(firstLine, endMarker, start);
  const auto idStart = start + startMarker.size();
  // An end marker that overlaps the start marker leaves no id to cut.
  if (end == std::string_view::npos || end < idStart) return std::nullopt;
  if (end - idStart > kMaxVideoIdLength) return std::nullopt;
  // Markers that directly adjoin give an empty id, which is not the same as nothing.
  return std::string(firstLine.substr(idStart, end - idStart));
}

namespace {

// One UTF-8 sequence for a code point; nothing for what is no character.
std::string Utf8(unsigned long cp) {
  std::string out;
  // Zero, surrogates and values beyond Unicode give an empty string, so a reference such as "&#0;"
  // vanishes from the text.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // The lead byte takes the top four bits and two continuation bytes take six each: 0x20AC
    // becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The character a reference between '&' and ';' stands for; the reference as it stands when
// it is none XML knows.
std::string Reference(std::string_view name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  // The limit of 10 characters leaves at most 8 hexadecimal or 9 decimal digits, so cp cannot
  // overflow even where unsigned long has 32 bits.
  if (name.size() >= 2 && name.front() == '#' && name.size() <= 10) {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    unsigned long cp = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
      // Stays -1 for a character that is no digit in this base. That clears ok for good, and the
      // reference is returned as it stands, as with "#12a". For "#x41", cp goes from 4 to 4 * 16 +
      // 1 = 65, the letter A.
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
      if (value < 0) ok = false;
      if (ok) cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(value);
    }
    if (ok) return Utf8(cp);
  }
  return "&" + std::string(name) + ";";
}

}  // namespace

namespace {

// Where the element `tag` opens at or after `from`: "<tag" followed by '>' or a blank, so
// "<titles>" is not taken for "<title>"; npos when there is none before `before`.
std::size_t OpenTag(std::string_view answer, std::string_view tag, std::size_t from,
                    std::size_t before = std::string_view::npos) {
  const std::string open = "<" + std::string(tag);
  // before limits only where the tag opens; its end may lie beyond. A hit with the wrong character
  // after it is passed over and the search resumes one position on.
  for (auto at = rules::FindNoCase(answer, open, from); at != std::string_view::npos && at < before;
       at = rules::FindNoCase(answer, open, at + 1)) {
    const auto after = at + open.size();
    if (after < answer.size() &&
        (answer[after] == '>' || answer[after] == ' ' || answer[after] == '\t' ||
         answer[after] == '\n' || answer[after] == '\r'))
      return at;
  }
  return std::string_view::npos;
}

// The text of the element `tag` that opens at or after `from`, with XML's character references
// decoded, runs of white space made one space and cut to kMaxTitleLength bytes at a character
// boundary; nothing when there is none before `before`, it is self-closed, unclosed or empty.
std::optional<std::string> ElementText(std::string_view answer, std::string_view tag,
                                       std::size_t from,
                                       std::size_t before = std::string_view::npos) {
  const auto open = OpenTag(answer, tag, from, before);
  if (open == std::string_view::npos) return std::nullopt;
  const auto start = answer.find('>', open);
  // The '>' lies after the '<' at open, so start - 1 is in range.
  if (start == std::string_view::npos || answer[start - 1] == '/') return std::nullopt;
  const auto end = rules::FindNoCase(answer, "</" + std::string(tag) + ">", start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view raw = answer.substr(start + 1, end - start - 1);

  std::string text;
  bool blank = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string piece;
    const char c = raw[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // White space is only noted here. The space is written before the next piece, and only if
      // text already holds something, so blanks at either end disappear: "  a \n b " becomes "a
      // b".
      blank = true;
      continue;
    }
    if (c == '&') {
      const auto semicolon = raw.find(';', i);
      // An '&' with no ';' within 12 characters is taken as plain text, as in "Tom & Jerry",
      // rather than paired with a distant semicolon.
      if (semicolon != std::string_view::npos && semicolon - i <= 12) {
        piece = Reference(raw.substr(i + 1, semicolon - i - 1));
        // Continues after the semicolon, so decoded text is not decoded again: "&amp;lt;" ends as
        // "&lt;", not as "<".
        i = semicolon;
      } else {
        piece = "&";
      }
    } else {
      piece = c;
    }
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += piece;
    // Stops as soon as the limit is passed, so a very long element is not decoded to its end. The
    // surplus is kept for now because the cut below has to look at the first byte it drops.
    if (text.size() > kMaxTitleLength) break;
  }
  if (text.size() > kMaxTitleLength) {
    // Bytes of the form 10xxxxxx continue a character. While the first dropped byte is one, the
    // cut moves back to the lead byte: a two-byte character at 199 and 200 is dropped whole,
    // leaving 199 bytes.
    std::size_t cut = kMaxTitleLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// The first entry: where it opens, and where it ends (npos when it does not).
struct Entry {
  std::size_t open, end;
};
std::optional<Entry> FirstEntry(std::string_view answer) {
  const auto open = OpenTag(answer, "entry", 0);
  if (open == std::string_view::npos) return std::nullopt;
  return Entry{open, rules::FindNoCase(answer, "</entry>", open)};
}

}  // namespace

std::optional<std::string> FirstEntryTitle(std::string_view answer) {
  const auto entry = FirstEntry(answer);
  if (!entry) return std::nullopt;
  return ElementText(answer, "title", entry->open + 1);
}

std::optional<std::string> FirstEntryArtist(std::string_view answer) {
  const auto entry = FirstEntry(answer);
  if (!entry) return std::nullopt;
  const auto author = OpenTag(answer, "author", entry->open, entry->end);
  if (author == std::string_view::npos) return std::nullopt;
  const auto authorEnd = rules::FindNoCase(answer, "</author>", author);
  // Either end may be npos, the largest value, so min picks the one that was found. The bound
  // keeps a name that opens after this author from being taken for the artist.
  return ElementText(answer, "name", author, std::min(authorEnd, entry->end));
}

namespace {
// The value of `attribute` in the first entry's element `tag`, quoted either way; nothing
// when the entry, the element or the attribute is missing.
std::optional<std::string_view> FirstEntryAttribute(std::string_view answer, std::string_view tag,
                                                    std::string_view attribute) {
  const auto entry = FirstEntry(answer);
  if (!entry) return std::nullopt;
  const auto element = OpenTag(answer, tag, entry->open, entry->end);
  if (element == std::string_view::npos) return std::nullopt;
  const auto close = answer.find('>', element);
  const std::string_view head = answer.substr(element, close - element);
  const std::string name = " " + std::string(attribute) + "=";
  const auto at = rules::FindNoCase(head, name);
  const auto valueAt = at + name.size() + 1;
  if (at == std::string_view::npos || valueAt > head.size()) return std::nullopt;
  const char quote = head[valueAt - 1];
  if (quote != '\'' && quote != '"') return std::nullopt;
  const auto valueEnd = head.find(quote, valueAt);
  if (valueEnd == std::string_view::npos) return std::nullopt;
  return head.substr(valueAt, valueEnd - valueAt);
}
}  // namespace

std::optional<std::int64_t> FirstEntryLength(std::string_view answer) {
  const auto value = FirstEntryAttribute(answer, "yt:duration", "seconds");
  if (!value) return std::nullopt;
  const std::string_view digits = *value;
  if (digits.empty() || digits.size() > kMaxLengthDigits) return std::nullopt;
  std::int64_t seconds = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds == 0) return std::nullopt;
  return seconds;
}

std::optional<std::string> FirstEntryArt(std::string_view answer) {
  const auto value = FirstEntryAttribute(answer, "media:thumbnail", "url");
  if (!value) return std::nullopt;
  std::string url;
  for (std::string_view rest = *value; !rest.empty();) {
    if (rest.starts_with("&amp;")) {
      url += '&';
      rest.remove_prefix(5);
      continue;
    }
    const char c = rest.front();
    // Printable ASCII only, and nothing a reference could hide: the desktop fetches it as is.
    if (c <= ' ' || c > '~' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
      return std::nullopt;
    url += c;
    rest.remove_prefix(1);
  }
  const bool web =
      rules::FindNoCase(url, "http://") == 0 || rules::FindNoCase(url, "https://") == 0;
  if (!web || url.size() > kMaxArtUrlLength) return std::nullopt;
  return url;
}
