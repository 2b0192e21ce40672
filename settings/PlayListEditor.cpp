/*
 * Turns the history file into editor text and that text back into the lines to save.
 * PlayListLinesToSave picks the edited text or the current entries and passes either through
 * PlayListEditorLines, so one count rule holds for both. SizeFieldKey separately filters typed
 * keys.
 */
#include "settings/PlayListEditor.h"

#include <algorithm>

#include "rules/Text.h"
#include "search/PlayList.h"

std::string PlayListEditorText(std::string_view file) {
  return rules::JoinLines(ReadPlayList(file));
}

std::vector<std::string> PlayListEditorLines(std::string_view editorText, platform::Integer size) {
  // Only the exact pair CR LF cuts: a lone CR or LF the user put in stays inside its piece.
  std::vector<std::string> pieces;
  if (!editorText.empty()) {
    for (std::size_t at = 0;;) {
      const std::size_t end = editorText.find("\r\n", at);
      pieces.emplace_back(editorText.substr(at, end - at));
      if (end == std::string_view::npos) break;
      at = end + 2;
    }
  }
  const auto last = static_cast<int>(pieces.size()) - 1;
  // For "a", "b" and an empty last piece, last is 2: size 1 keeps one piece, size 2 all three. A
  // negative size keeps none; without pieces last is -1 and count 0.
  const int count = size < last ? std::max<int>(size, 0) : last + 1;
  pieces.resize(static_cast<std::size_t>(count));
  return pieces;
}

std::vector<std::string> PlayListLinesToSave(std::string_view shownText,
                                             std::string_view editorText,
                                             const std::vector<std::string>& currentEntries,
                                             platform::Integer size) {
  if (editorText != shownText) return PlayListEditorLines(editorText, size);
  // Joined first, so the entries are cut with the same empty last piece as editor text.
  return PlayListEditorLines(rules::JoinLines(currentEntries), size);
}

platform::Integer SizeFieldKey(platform::Integer keyAscii) {
  const bool passes = (keyAscii >= '0' && keyAscii <= '9') || keyAscii == 46 || keyAscii == 8;
  return passes ? keyAscii : platform::Integer{0};
}
