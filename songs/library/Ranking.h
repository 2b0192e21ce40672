// Which songs answer a search, best first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "songs/library/Index.h"

namespace songs {

struct Query {
  std::vector<std::string> words;     // each must match a word of the song
  std::vector<std::string> excluded;  // from "-word": songs holding one are left out
};

// Reads a search as typed: words separated by spaces, "-word" to exclude.
Query ParseQuery(std::string_view text);

// The best `limit` matches (songs of `index`), best first; equal scores in path order. How well
// a song answers: a word counts most in the title, then the artist, the album and the file's
// path; whole words over beginnings of words, earlier words over later ones; the query as a
// phrase in the title counts extra. Every word must match; a song holding an excluded word
// whole, in any field, is left out.
std::vector<std::size_t> Rank(const Index& index, const Query& query, std::size_t limit);

// The first `limit` songs of `index` as a list of titles reads: by title in Unicode's
// collation order (letters before case and accents, "Track 2" before "Track 10"), equal
// titles in path order. One pass over the library that keeps `limit` songs at a time, so a
// page of a huge library costs no more memory than its list.
std::vector<std::size_t> FirstByTitle(const Index& index, std::size_t limit);

}  // namespace songs
