#include "songs/online/SourceRule.h"

#include <algorithm>

#include "songs/library/Text.h"

namespace songs {

Source ChooseSource(const Query& query, std::size_t localMatches, bool online) {
  if (localMatches > 0) return Source::kLocal;
  if (query.words.empty() || !online) return Source::kNothing;
  return Source::kOnline;
}

std::string OnlineSearchText(std::string_view typed) {
  std::string text = CutUtf8(typed, kMostOnlineText);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

bool IsVideoId(std::string_view id) {
  return id.size() == 11 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

}  // namespace songs
