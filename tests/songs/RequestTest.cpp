// What the service reads from a request's head: whose it is, and which bytes it asks for.
#include "songs/http/Request.h"

#include <gtest/gtest.h>

#include <string>

using songs::ByteRange;
using songs::IsOwnHost;
using songs::ReadRange;

TEST(OwnHostTest, OnlyTheLoopbackNamesWithThePortAreOwn) {
  const struct {
    std::string host;
    bool own;
  } cases[] = {
      {"127.0.0.1:24780", true},
      {"localhost:24780", true},
      {"[::1]:24780", true},
      {"LocalHost:24780", true},
      {"attacker.example:24780", false},  // a rebound name keeps its own Host
      {"attacker.example", false},
      {"", false},
      {"127.0.0.1", false},  // no port: port 80
      {"localhost", false},
      {"127.0.0.1:47801", false},
      {"127.0.0.1:024780", false},
      {"127.0.0.1:+24780", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:24780:24780", false},
      {"localhost.:24780", false},
      {"localhost.attacker.example:24780", false},
      {"127.0.0.1.attacker.example:24780", false},
      {"attacker.example#127.0.0.1:24780", false},
      {"user@127.0.0.1:24780", false},
      {"127.1:24780", false},
      {"[::1]", false},
      {"::1:24780", false},
      {"[::1:24780", false},
      {"[::ffff:127.0.0.1]:24780", false},
      {std::string("127.0.0.1\0:24780", 16), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnHost(c.host, 24780), c.own) << c.host;

  EXPECT_TRUE(IsOwnHost("localhost", 80));
  EXPECT_TRUE(IsOwnHost("[::1]", 80));
  EXPECT_TRUE(IsOwnHost("127.0.0.1:80", 80));
  EXPECT_FALSE(IsOwnHost("127.0.0.1:80", 24780));
}

TEST(ByteRangeTest, OneRangeIsCutToTheFile) {
  const struct {
    std::string header;
    std::uint64_t size;
    ByteRange::Kind kind;
    std::uint64_t first, length;
  } cases[] = {
      {"bytes=0-0", 1000, ByteRange::kPart, 0, 1},
      {"bytes=100-1123", 2000, ByteRange::kPart, 100, 1024},
      {"bytes=1000-", 2000, ByteRange::kPart, 1000, 1000},
      {"bytes=-300", 2000, ByteRange::kPart, 1700, 300},
      {"bytes=1990-5000", 2000, ByteRange::kPart, 1990, 10},
      {"bytes=-5000", 2000, ByteRange::kPart, 0, 2000},
      {"bytes=0-99999999999999999999999", 2000, ByteRange::kPart, 0, 2000},
      {"bytes=-99999999999999999999999", 2000, ByteRange::kPart, 0, 2000},
      {"Bytes = 5-9", 2000, ByteRange::kPart, 5, 5},
      {"bytes= 5-9 ,", 2000, ByteRange::kPart, 5, 5},  // empty list elements do not count
      {"bytes=1999-1999", 2000, ByteRange::kPart, 1999, 1},
  };
  for (const auto& c : cases) {
    const ByteRange r = ReadRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    EXPECT_EQ(r.first, c.first) << c.header;
    EXPECT_EQ(r.length, c.length) << c.header;
  }
}

TEST(ByteRangeTest, RangesPastTheEndAreUnsatisfiable) {
  const struct {
    std::string header;
    std::uint64_t size;
  } cases[] = {
      {"bytes=2000-", 2000}, {"bytes=2000-2500", 2000}, {"bytes=99999999999999999999999-", 2000},
      {"bytes=-0", 2000},    {"bytes=0-", 0},           {"bytes=-1", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadRange(c.header, c.size).kind, ByteRange::kUnsatisfiable) << c.header;
}

// HTTP lets a server answer in whole what it does not serve in parts; players ask for one
// range, and a Range that cannot be read is no reason to refuse the song.
TEST(ByteRangeTest, NoneSeveralOrUnreadableRangesMeanTheWholeFile) {
  for (const std::string header :
       {"", "bytes=0-1,5-6", "bytes=0-1, 0-1", "bytes=", "bytes=,", "bytes=-", "bytes=5",
        "bytes=9-5", "bytes=a-b", "bytes=0x10-", "bytes=-+5", "bytes=1-2-3", "bytes=5 -9",
        "items=0-9", "0-9", "bytes 0-9"})
    EXPECT_EQ(ReadRange(header, 2000).kind, ByteRange::kWhole) << header;
}
