// The autostart Desktop Entry that stands for a value of the Run key
// ($XDG_CONFIG_HOME/autostart/NAME.desktop): written and read as plain text, tested without Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace platform::desktop {

// A Run value as its entry keeps it.
struct RunValue {
  std::uint32_t type = REG_SZ;     // the registry's type number; REG_SZ is text
  std::vector<std::uint8_t> data;  // the value's bytes; for text, the text and a zero byte
  friend bool operator==(const RunValue&, const RunValue&) = default;
};

// `argument` as one quoted Exec argument, ready to stand as the key's value: inside double
// quotes `"`, backquote, `$` and backslash get a backslash before them and `%` becomes `%%`;
// then every backslash is doubled again, because the value is a string whose own escapes are
// undone before the quoting is. Nothing for a text no entry can hold: a control character
// (newline, tab, carriage return …) or bytes that are not UTF-8.
std::optional<std::string> QuoteExecArgument(std::string_view argument);

// The arguments of an Exec value as it stands in the file: the string escapes undone, then the
// quoting, then `%%`. Arguments are separated by spaces or tabs; other field codes stay as
// written. Nothing when a quote is not closed or a quote stands inside an argument.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec);

// The entry for the value `name`. Text (REG_SZ, the text up to its first zero byte) is the
// program to start: Exec holds it as one quoted argument. Any other type is not started, as a
// session starts only text values: the entry is Hidden and keeps the bytes in hexadecimal under
// X-Vindaro-Value-Data. X-Vindaro-Value-Type keeps the type. Nothing when the name or the text
// cannot be written (see QuoteExecArgument); then there is nothing to change. A text entry
// has TryExec too, so an entry whose program was removed starts nothing. Every key of
// `previous`, the entry it replaces, that the widget does not write itself is kept, in its
// order: the desktop's on/off switches (Hidden, X-GNOME-Autostart-enabled …), so a user who
// turned it off in the desktop's settings keeps it off, and the user's own keys
// (X-GNOME-Autostart-Delay …).
std::optional<std::string> WriteAutostartEntry(std::string_view name, const RunValue& value,
                                               std::string_view previous = {});

// The value an entry stands for: its type from X-Vindaro-Value-Type (REG_SZ without it); for
// text, Exec's arguments joined by spaces and a zero byte, so an entry written above gives back
// exactly its text; for other types, the bytes of X-Vindaro-Value-Data. Nothing for a file that
// is no such entry: no [Desktop Entry] group, a text entry without Exec or with an Exec that
// does not split, a type or data that cannot be read.
std::optional<RunValue> ReadAutostartEntry(std::string_view file);

}  // namespace platform::desktop
