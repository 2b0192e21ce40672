// Near misses of a song the user has play it; true misses still go online.
#include <gtest/gtest.h>

#include "songs/library/NearMatch.h"
#include "songs/online/SourceRule.h"

namespace {

TEST(NearMatchTest, EditsAreCountedInLetters) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"harbor", "harbour", 1},     // a letter left out
      {"harbour", "harbor", 1},     // one too many
      {"bohemain", "bohemian", 1},  // two swapped
      {"rapsody", "rhapsody", 1},   //
      {"colour", "color", 1},       //
      {"kettle", "kettel", 1},      // swapped at the end
      {"lantren", "lantern", 1},    //
      {"parade", "parody", 2},      //
      {"abc", "xyz", 3},            // the most asked for, plus one
      {"stra\xc3\x9f"
       "e",
       "strase", 1},  // a letter of two bytes is one letter
      {"lullaby", "lullaby", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songs::EditDistance(c.a, c.b, 2), c.distance) << c.a << " / " << c.b;
}

class NearMatchLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    songs::IndexBuilder builder;
    builder.Add({"1.wav", "Blue Harbour", "Quayside", "Tides"});
    builder.Add({"2.wav", "Morning Tram", "Lantern Parade", ""});
    builder.Add({"3.wav", "Copper Kettle Waltz", "", ""});
    builder.Add({"4.wav", "Bohemian Rhapsody", "Queen", ""});
    builder.Add({"5.wav", "Live Song", "", ""});
    builder.Add({"6.wav", "Snowfield Lullaby", "", ""});
    index_ = builder.Finish();
  }

  // Where the search is answered from, and the title that answers it locally.
  std::pair<songs::Source, std::string> Answer(const char* typed) const {
    const songs::Query query = songs::ParseQuery(typed);
    auto best = songs::Rank(*index_, query, 25);
    if (best.empty())
      if (const auto near = songs::NearQuery(*index_, query))
        best = songs::Rank(*index_, *near, 25);
    const songs::Source source = songs::ChooseSource(query, best.size(), true);
    return {source, best.empty() ? "" : index_->Title(best.front())};
  }

  std::shared_ptr<const songs::Index> index_;
};

TEST_F(NearMatchLibraryTest, NearMissesPlayTheSongTheUserHas) {
  const struct {
    const char* typed;
    const char* title;
  } cases[] = {
      {"blue harbor", "Blue Harbour"},
      {"Blue Harbor", "Blue Harbour"},
      {"bohemain rapsody", "Bohemian Rhapsody"},
      {"coper kettle", "Copper Kettle Waltz"},  // five letters: one edit
      {"kettel waltz", "Copper Kettle Waltz"},
      {"morning tram lantren", "Morning Tram"},
      {"snowfeild lulaby", "Snowfield Lullaby"},
  };
  for (const auto& c : cases) {
    const auto [source, title] = Answer(c.typed);
    EXPECT_EQ(source, songs::Source::kLocal) << c.typed;
    EXPECT_EQ(title, c.title) << c.typed;
  }
}

TEST_F(NearMatchLibraryTest, TrueMissesStillGoOnline) {
  for (const char* typed : {
           "love song",           // a short word is never mended: "love" is not "live"
           "blue harbinger",      // too far from any word
           "never gonna give",    // nothing like it
           "harbour zebra",       // one word matches, the other is no near miss
           "blue harbor -tides",  // mended, but the song holds an excluded word
           "rhapsody parade",     // every word is a word of the library, no one song has both
       }) {
    EXPECT_EQ(Answer(typed).first, songs::Source::kOnline) << typed;
  }
}

}  // namespace
