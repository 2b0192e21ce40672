// The order of matches, on songs made in memory.
#include <gtest/gtest.h>

#include "songs/library/Ranking.h"

namespace {

// Checks the order in which songs come out of an index, both for a typed query and for a plain
// list by title. IndexOf turns rows of plain strings into an index in memory, so no audio files
// are needed. Ranked and the lambda in the title test turn the results back into strings, which
// are compared with a whole expected list. A missing, extra or misplaced song therefore fails a
// case.
struct Made {
  std::string relative, title, artist, album;
};

std::shared_ptr<const songs::Index> IndexOf(const std::vector<Made>& made) {
  songs::IndexBuilder builder;
  for (const auto& m : made) builder.Add({m.relative, m.title, m.artist, m.album});
  return builder.Finish();
}

// The default limit of 50 is above the number of songs in each table case, so there a song absent
// from the result was not matched, rather than cut off.
std::vector<std::string> Ranked(const std::shared_ptr<const songs::Index>& index,
                                const std::string& q, std::size_t limit = 50) {
  std::vector<std::string> out;
  for (const auto s : songs::Rank(*index, songs::ParseQuery(q), limit))
    out.push_back(index->Relative(s));
  return out;
}

}  // namespace

TEST(RankTest, OrdersMatchesByWhereAndHowTheWordsMatch) {
  const struct {
    const char* what;
    std::vector<Made> songs;
    std::string q;
    // Relative paths, best first; a song left out must not match. Where rank decides, the paths
    // alone would sort differently: "Trampoline" is "1" and "Tram" is "2", yet "2" is expected
    // first, so falling back to path order cannot pass.
    std::vector<std::string> order;
  } cases[] = {
      {"whole word before a word's beginning",
       {{"1", "Trampoline", "", ""}, {"2", "Tram", "", ""}},
       "tram",
       {"2", "1"}},
      {"a title beginning before a whole artist word",
       {{"1", "Song", "Tram", ""}, {"2", "Trampoline", "", ""}},
       "tram",
       {"2", "1"}},
      {"artist before album before path",
       {{"x/tram.mp3", "", "", ""}, {"1", "", "", "Tram"}, {"2", "", "Tram", ""}},
       "tram",
       {"2", "1", "x/tram.mp3"}},
      {"earlier word before later",
       {{"1", "Last Morning Tram", "", ""}, {"2", "Tram Ride", "", ""}},
       "tram",
       {"2", "1"}},
      {"the words in order before the same words scattered",
       {{"1", "Harbour of Blue", "", ""}, {"2", "Blue Harbour Nights", "", ""}},
       "blue harbour",
       {"2", "1"}},
      {"exactly the title before a longer title",
       {{"1", "Blue Harbour Nights", "", ""}, {"2", "Blue Harbour", "", ""}},
       "blue harbour",
       {"2", "1"}},
      {"equal matches in path order",
       {{"c", "Tram", "", ""}, {"a", "Tram", "", ""}, {"b", "Tram", "", ""}},
       "tram",
       {"a", "b", "c"}},
      {"a word matched in one field, the other in another",
       {{"1", "Harbour", "Blue Band", ""}, {"2", "Harbour", "Red Band", ""}},
       "blue harbour",
       {"1"}},
      {"excluded words count in every field",
       {{"1", "Tram", "", ""}, {"2", "Tram", "", "Live"}, {"live/3", "Tram", "", ""}},
       "tram -live",
       {"1"}},
      {"an excluded word must match whole", {{"1", "Tram", "Lively", ""}}, "tram -live", {"1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Ranked(IndexOf(c.songs), c.q), c.order) << c.what;
}

TEST(RankTest, KeepsTheBestUpToTheLimit) {
  std::vector<Made> many;
  // Counting from 100 keeps the numbers at three digits, s100 to s159, so path order as text is
  // also numeric order.
  for (int i = 0; i < 60; ++i) many.push_back({"s" + std::to_string(100 + i), "Tram Ride", "", ""});
  many[42].title = "Tram";  // the one exact title, deep in path order
  const auto index = IndexOf(many);
  // Index 42 is s142. It leads as the exact title, then the equal "Tram Ride" songs fill the two
  // remaining places in path order.
  EXPECT_EQ(Ranked(index, "tram", 3), (std::vector<std::string>{"s142", "s100", "s101"}));
  EXPECT_EQ(Ranked(index, "tram", 100).size(), 60u);
  EXPECT_TRUE(Ranked(index, "", 10).empty());
  // An excluded word alone selects nothing, although "Tram" lacks "ride".
  EXPECT_TRUE(Ranked(index, "-ride", 10).empty());
}

// The order of the pages' lists: as a person reads titles, whatever the paths.
TEST(FirstByTitleTest, OrdersTitlesAsReadKeepingTheFirstUpToTheLimit) {
  const auto index = IndexOf({{"1", "banana", "", ""},
                              {"2", "Apple", "", ""},
                              {"3", "Track 10", "", ""},
                              {"4", "Éclair", "", ""},
                              {"5", "Track 2", "", ""},
                              {"6", "apple", "", ""},
                              {"7", "Eagle", "", ""},
                              {"8", "Cherry", "", ""},
                              {"z/Zebra.wav", "", "", ""},
                              {"9", "Apple", "", ""}});
  // The path is joined on because titles repeat: it tells Apple@2 from Apple@9.
  const auto first = [&](std::size_t limit) {
    std::vector<std::string> titles;
    for (const auto s : songs::FirstByTitle(*index, limit))
      titles.push_back(index->Title(s) + "@" + index->Relative(s));
    return titles;
  };
  using Strings = std::vector<std::string>;
  // Case and accents do not separate the letters, numbers go by value (2 before 10), and identical
  // titles fall back to path. The untitled song is listed as "Zebra", from its file name.
  const Strings all = {"apple@6", "Apple@2",  "Apple@9",   "banana@1",   "Cherry@8",
                       "Eagle@7", "Éclair@4", "Track 2@5", "Track 10@3", "Zebra@z/Zebra.wav"};
  EXPECT_EQ(first(100), all);
  // Limits must stay within the ten entries of the expected list, or the iterator would run past
  // its end.
  for (const std::size_t limit : {0u, 1u, 3u, 7u, 10u})
    EXPECT_EQ(first(limit), Strings(all.begin(), all.begin() + limit)) << limit;
  EXPECT_TRUE(songs::FirstByTitle(*IndexOf({}), 5).empty());
}
