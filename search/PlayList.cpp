/*
 * Converts the history between file text and a list of entries, newest first; reading and writing
 * the file itself is left to the caller.
 */
#include "search/PlayList.h"

#include <algorithm>

#include "rules/Text.h"

std::vector<std::string> ReadPlayList(std::string_view text) {
  std::vector<std::string> entries;
  for (std::string_view line; rules::NextLine(text, line);)
    if (line.find_first_not_of(' ') != std::string_view::npos) entries.emplace_back(line);
  return entries;
}

std::string WritePlayList(const std::string& newEntry, const std::vector<std::string>& earlier,
                          int playListSize) {
  // A negative size counts as 0 and one beyond the list as its length, which keeps the end
  // iterator below in range.
  const auto count =
      static_cast<std::size_t>(std::clamp(playListSize, 0, static_cast<int>(earlier.size())));
  std::vector<std::string> lines{newEntry};
  // The limit applies before duplicates drop out: with size 2, new entry b and earlier a, b, c,
  // the result is b, a.
  std::copy_if(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(count),
               std::back_inserter(lines), [&](const std::string& e) { return e != newEntry; });
  return rules::JoinLines(lines);
}
