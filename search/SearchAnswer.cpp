#include "search/SearchAnswer.h"

#include "rules/Text.h"

std::string EncodeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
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

std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText) {
  std::string url(searchApiOrigin);
  url += "/feeds/api/videos?max-results=1&format=5&q=";
  url += EncodeQueryValue(searchText);
  url += "+-vevo";
  return url;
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
  return std::string(firstLine.substr(idStart, end - idStart));
}

namespace {

// One UTF-8 sequence for a code point; nothing for what is no character.
std::string Utf8(unsigned long cp) {
  std::string out;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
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
  if (name.size() >= 2 && name.front() == '#' && name.size() <= 10) {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    unsigned long cp = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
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

std::optional<std::string> FirstEntryTitle(std::string_view answer) {
  const auto entry = rules::FindNoCase(answer, "<entry");
  if (entry == std::string_view::npos) return std::nullopt;
  // "<title" followed by '>' or a blank, so "<titles>" is not taken for it.
  auto open = entry;
  for (;;) {
    open = rules::FindNoCase(answer, "<title", open + 1);
    if (open == std::string_view::npos) return std::nullopt;
    const auto after = open + 6;
    if (after < answer.size() &&
        (answer[after] == '>' || answer[after] == ' ' || answer[after] == '\t' ||
         answer[after] == '\n' || answer[after] == '\r'))
      break;
  }
  const auto start = answer.find('>', open);
  if (start == std::string_view::npos || answer[start - 1] == '/') return std::nullopt;
  const auto end = rules::FindNoCase(answer, "</title>", start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view raw = answer.substr(start + 1, end - start - 1);

  std::string title;
  bool blank = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string piece;
    const char c = raw[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (c == '&') {
      const auto semicolon = raw.find(';', i);
      if (semicolon != std::string_view::npos && semicolon - i <= 12) {
        piece = Reference(raw.substr(i + 1, semicolon - i - 1));
        i = semicolon;
      } else {
        piece = "&";
      }
    } else {
      piece = c;
    }
    if (blank && !title.empty()) title += ' ';
    blank = false;
    title += piece;
    if (title.size() > kMaxTitleLength) break;
  }
  if (title.size() > kMaxTitleLength) {
    std::size_t cut = kMaxTitleLength;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title.resize(cut);
  }
  if (title.empty()) return std::nullopt;
  return title;
}
