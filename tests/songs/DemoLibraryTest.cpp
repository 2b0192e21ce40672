// The demo library made at build time: a few short, tagged, different tunes the service finds.
#include <gtest/gtest.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/songs/SongsSupport.h"

namespace fs = std::filesystem;

// Reads each demo tune's tags and length straight from disk, then searches the running service for
// its title and expects that title as the first result.
TEST(DemoLibraryTest, HoldsAFewShortTaggedTunesThatAreFoundByTitle) {
  songstest::SongsProcess service(VINDARO_DEMO_SONGS);
  ASSERT_TRUE(service.Ok());
  std::set<std::string> titles;
  for (const auto& entry : fs::directory_iterator(VINDARO_DEMO_SONGS)) {
    if (entry.path().filename().string().front() == '.') continue;
    const TagLib::FileRef ref(entry.path().c_str());
    ASSERT_FALSE(ref.isNull()) << entry.path();
    const std::string title = ref.tag()->title().to8Bit(true);
    EXPECT_FALSE(title.empty()) << entry.path();
    EXPECT_FALSE(ref.tag()->artist().isEmpty()) << entry.path();
    EXPECT_FALSE(ref.tag()->album().isEmpty()) << entry.path();
    // Dividing by 1000.0 keeps the fraction: 20400 ms gives 20.4 and fails the upper bound, where
    // whole seconds would pass.
    const double seconds = ref.audioProperties()->lengthInMilliseconds() / 1000.0;
    EXPECT_GE(seconds, 10) << title;
    EXPECT_LE(seconds, 20) << title;
    titles.insert(title);

    std::string q = title;
    // Only spaces are encoded here, so a title with & or % would reach the service as a different
    // query.
    std::replace(q.begin(), q.end(), ' ', '+');
    const auto entries = songstest::Entries(service.Search(q + "+-vevo"));
    ASSERT_FALSE(entries.empty()) << title;
    EXPECT_EQ(entries.front().title, title);
  }
  // The set counts a repeated title once: five files, two of them with the same title, give 4.
  EXPECT_GE(titles.size(), 4u);
  EXPECT_LE(titles.size(), 6u);
}
