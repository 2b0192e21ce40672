#include "songs/online/SourceRule.h"

#include <algorithm>

#include "rules/Text.h"
#include "songs/library/Text.h"

namespace songs {

Source ChooseSource(const Query& query, std::size_t localMatches, bool online) {
  if (localMatches > 0) return Source::kLocal;
  if (query.words.empty() || !online) return Source::kNothing;
  return Source::kOnline;
}

std::string OnlineSearchTextWithSuffix(std::string_view typed) {
  std::string text = CutUtf8(typed, kMostOnlineText);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

std::string OnlineSearchText(std::string_view typed) {
  // The widget ends every search with " -vevo": on the video site that leaves out the labels'
  // own uploads, which are often the very song asked for.
  constexpr std::string_view kWidgetSuffix = "-vevo";
  if (typed.size() >= kWidgetSuffix.size() &&
      rules::EqualsNoCase(typed.substr(typed.size() - kWidgetSuffix.size()), kWidgetSuffix)) {
    const std::string_view before = typed.substr(0, typed.size() - kWidgetSuffix.size());
    if (before.empty() || before.back() == ' ') {
      typed = before;
      while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    }
  }
  return OnlineSearchTextWithSuffix(typed);
}

bool IsVideoId(std::string_view id) {
  return id.size() == 11 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

}  // namespace songs
