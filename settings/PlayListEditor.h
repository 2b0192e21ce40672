// The history editor of the settings window: the history file as editable text, and the
// lines its Save writes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

// The editor's text for the history file `file`: every entry the history reader keeps, as
// read, each followed by CR LF.
std::string PlayListEditorText(std::string_view file);

// The lines Save writes from the editor's text: the text cut at every CR LF into pieces (none
// for an empty text; a text ending in CR LF has an empty last piece). When `size` is smaller
// than the last piece's number, the first `size` pieces, else every piece, so the usual text
// keeps its first `size` lines, or all of them and one empty line, which readers skip.
std::vector<std::string> PlayListEditorLines(std::string_view editorText, platform::Integer size);

// What Save writes when the editor showed `shownText` and now holds `editorText`, and the
// history file's entries are `currentEntries`. Text the user changed is written as the
// editor's; text left as shown would write back a history older than the songs played since,
// so the current history is written instead, under the same count rule.
std::vector<std::string> PlayListLinesToSave(std::string_view shownText,
                                             std::string_view editorText,
                                             const std::vector<std::string>& currentEntries,
                                             platform::Integer size);

// The size field's key filter: digits, the full stop and backspace pass; any other typed
// character is cancelled (0), so nothing is inserted.
platform::Integer SizeFieldKey(platform::Integer keyAscii);
