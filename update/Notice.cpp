#include "update/Notice.h"

#include <vector>

#include "rules/Text.h"

namespace {

// Columns `first` onwards (1-based), at most `count` of them; empty past the line's end.
std::string_view Columns(std::string_view line, std::size_t first,
                         std::size_t count = std::string_view::npos) {
  if (line.size() < first) return {};
  return line.substr(first - 1, count);
}

bool Tagged(std::string_view line, std::string_view tag) {
  return line.substr(0, 5) == tag;
}

}  // namespace

Notice ReadNotice(std::string_view file, std::string_view runningVersion, Notice notice) {
  const std::vector<std::string_view> lines = rules::SplitLines(file);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string_view line = lines[at];
    if (!Tagged(line, "[VER]") || Columns(line, 7, 5) != runningVersion) continue;
    notice.version = Columns(line, 7, 5);
    if (++at == lines.size()) break;
    if (Tagged(lines[at], "[NEW]")) notice.newVersion = Columns(lines[at], 7, 5);
    if (++at == lines.size()) break;
    if (Tagged(lines[at], "[MSG]")) notice.message = Columns(lines[at], 7);
    if (++at == lines.size()) break;
    if (Tagged(lines[at], "[ACT]")) notice.action = Columns(lines[at], 7, 3);
  }
  return notice;
}

bool NoticeComplete(const Notice& notice) {
  return !notice.version.empty() && !notice.newVersion.empty() && !notice.message.empty() &&
         !notice.action.empty();
}
