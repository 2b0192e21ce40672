// Near misses of the library's own words: "blue harbor" for a song called "Blue Harbour", a
// letter dropped, doubled, changed or two swapped. A search that no song matches as typed is
// tried once more with such words mended, so that a song the user has is played rather than
// a stranger's upload found online. Pure rules over an index, no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "songs/library/Index.h"
#include "songs/library/Ranking.h"

namespace songs {

// How many edits a word of `letters` letters may be away from a word of the library: none
// below five letters (too many short words are a letter apart: "love" and "live"), one up to
// eight, two from nine.
std::size_t AllowedEdits(std::size_t letters);

// The edits (a letter inserted, deleted, changed, or two neighbours swapped) that turn `a`
// into `b`, both UTF-8, counted in letters; any count above `most` is given as most + 1.
std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t most);

// `query` with each word that begins no word of the library replaced by the library's word
// nearest to it, within AllowedEdits (the first in sorted order among equals). Nothing when
// no word needed it, or one that did has no word near enough.
std::optional<Query> NearQuery(const Index& index, const Query& query);

}  // namespace songs
