#include "search/PlayList.h"

#include <algorithm>

std::vector<std::string> ReadPlayList(std::string_view text) {
  std::vector<std::string> entries;
  while (!text.empty()) {
    const auto end = text.find('\r');
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(' ') != std::string_view::npos) entries.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  }
  return entries;
}

std::string WritePlayList(const std::string& newEntry, const std::vector<std::string>& earlier,
                          int playListSize) {
  const int count = std::clamp(playListSize, 0, static_cast<int>(earlier.size()));
  std::string file = newEntry + "\r\n";
  for (int i = 0; i < count; ++i)
    if (earlier[static_cast<std::size_t>(i)] != newEntry)
      file += earlier[static_cast<std::size_t>(i)] + "\r\n";
  return file;
}
