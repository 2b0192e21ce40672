#include "update/Notice.h"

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
  // A block is the version's line and the three after it, whatever they hold.
  std::string_view line;
  while (rules::NextLine(file, line)) {
    if (!Tagged(line, "[VER]") || Columns(line, 7, 5) != runningVersion) continue;
    notice.version = Columns(line, 7, 5);
    if (!rules::NextLine(file, line)) break;
    if (Tagged(line, "[NEW]")) notice.newVersion = Columns(line, 7, 5);
    if (!rules::NextLine(file, line)) break;
    if (Tagged(line, "[MSG]")) notice.message = Columns(line, 7);
    if (!rules::NextLine(file, line)) break;
    if (Tagged(line, "[ACT]")) notice.action = Columns(line, 7, 3);
  }
  return notice;
}

bool NoticeComplete(const Notice& notice) {
  return !notice.version.empty() && !notice.newVersion.empty() && !notice.message.empty() &&
         !notice.action.empty();
}
