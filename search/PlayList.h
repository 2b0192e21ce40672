// The search history file: one search a line, newest first, CR LF line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The entries of a history file: lines end at CR or CR LF (a lone LF stays in its line);
// lines that are empty or hold only spaces are left out; the rest are kept exactly as read.
std::vector<std::string> ReadPlayList(std::string_view text);

// The file after a search for `newEntry`: it on top, then at most `playListSize` of the
// earlier entries in order, leaving out those exactly equal to it.
std::string WritePlayList(const std::string& newEntry, const std::vector<std::string>& earlier,
                          int playListSize);
