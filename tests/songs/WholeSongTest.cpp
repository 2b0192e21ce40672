// When relayed bytes make a whole song that the cache may keep for replays.
#include <gtest/gtest.h>

#include <optional>

#include "songs/online/WholeSong.h"

namespace {

using songs::Wholeness;

TEST(WholeSongTest, TheAnswerHeadTellsWhetherTheWholeSongPasses) {
  constexpr auto kNone = std::nullopt;
  const struct {
    const char* what;
    long status;
    const char* range;
    std::optional<std::uint64_t> length;
    const char* contentRange;
    bool whole;
  } cases[] = {
      {"a plain request answered whole", 200, "", 20000, "", true},
      {"from the start, answered whole", 200, "bytes=0-", 20000, "", true},
      {"length untold", 200, "", kNone, "", true},
      {"a range from the middle the server ignored", 200, "bytes=100-", 20000, "", false},
      {"a range with an end the server ignored", 200, "bytes=0-99", 20000, "", false},
      {"206 from 0 to the end", 206, "bytes=0-", 20000, "bytes 0-19999/20000", true},
      {"206 of the first part only", 206, "bytes=0-", 100, "bytes 0-99/20000", false},
      {"206 from the middle", 206, "bytes=100-", 19900, "bytes 100-19999/20000", false},
      {"206 of an unknown total", 206, "bytes=0-", 20000, "bytes 0-19999/*", false},
      {"206 with no length", 206, "bytes=0-", kNone, "bytes 0-19999/20000", false},
      {"206 with no Content-Range", 206, "bytes=0-", 20000, "", false},
      {"a refusal", 403, "", 512, "", false},
      {"not found", 404, "", kNone, "", false},
      {"out of range", 416, "bytes=99999-", kNone, "bytes */20000", false},
  };
  for (const auto& c : cases) {
    const Wholeness w = songs::RelayedWholeness(c.status, c.range, c.length, c.contentRange);
    EXPECT_EQ(w.whole, c.whole) << c.what;
    if (w.whole) {
      EXPECT_EQ(w.length, c.length) << c.what;
    }
  }
}

TEST(WholeSongTest, BytesAreKeptOnlyOnceTheWholeSongPassed) {
  const Wholeness known{true, 20000};
  const Wholeness untold{true, std::nullopt};
  const Wholeness part{false, 100};
  const struct {
    const char* what;
    Wholeness wholeness;
    std::uint64_t delivered;
    bool ended;
    bool keep;
  } cases[] = {
      {"the last byte of a known length", known, 20000, false, true},
      {"short of the length", known, 19999, false, false},
      {"ended short of the length", known, 10000, true, false},
      {"more than the length", known, 20001, true, false},
      {"length untold, still flowing", untold, 10000, false, false},
      {"length untold, ended well", untold, 10000, true, true},
      {"a part, whatever came", part, 100, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songs::MayKeep(c.wholeness, c.delivered, c.ended), c.keep) << c.what;
}

}  // namespace
