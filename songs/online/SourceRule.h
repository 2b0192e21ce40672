// Where a search is answered from: the library on disk first, the video site only when the
// library has nothing and online search may be used. Pure rules, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "songs/library/Ranking.h"

namespace songs {

enum class Source {
  kLocal,    // answered from the library
  kOnline,   // asked of the video site
  kNothing,  // answered "not found" without asking anyone
};

// `localMatches`: how many songs of the library match every word of `query` (Rank). A search
// that some local song matches stays local; one with no words to look for (empty, or only
// "-word" exclusions) is asked of no one; the rest go online when `online` says it may.
Source ChooseSource(const Query& query, std::size_t localMatches, bool online);

// The text handed to the video site's search: as typed, but without the widget's closing
// " -vevo", with broken UTF-8 mended and NULs (which no program argument can hold) as spaces,
// cut to kMostOnlineText bytes at a character's start.
constexpr std::size_t kMostOnlineText = 512;
std::string OnlineSearchText(std::string_view typed);
// The same with the widget's " -vevo" kept, as searches remembered by earlier versions read.
std::string OnlineSearchTextWithSuffix(std::string_view typed);

// Whether `id` has the form of a video id: exactly 11 of [A-Za-z0-9_-]. Nothing else is ever
// passed on to yt-dlp as an id.
bool IsVideoId(std::string_view id);

}  // namespace songs
