// The service's diagnostics: one line at a time on stderr, whole even when threads write at
// once. Every room writes here and nowhere else.
#pragma once

#include <string_view>

namespace songs {

// Writes "vindaro-songs: `line`" and a line feed in one piece.
void Log(std::string_view line);

}  // namespace songs
