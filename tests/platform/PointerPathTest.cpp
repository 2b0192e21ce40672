#include "platform/desktop/session/PointerPath.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace platform {

// Failures name the place, not its bytes.
static void PrintTo(const POINTAPI& point, std::ostream* os) {
  *os << "(" << point.x << ", " << point.y << ")";
}

}  // namespace platform

namespace {

using namespace platform;
using namespace platform::desktop;
using Clock = PointerPath::Clock;

// A few places, so that a row reads as the path it makes.
constexpr POINTAPI A{10, 10};
constexpr POINTAPI B{20, 20};
constexpr POINTAPI C{30, 30};
constexpr POINTAPI D{40, 40};
constexpr POINTAPI E{50, 50};

// Our clock's times are milliseconds after an arbitrary start; server times are as sent.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(1));
Clock::time_point At(int ms) {
  return kStart + std::chrono::milliseconds(ms);
}

struct Batch {
  std::vector<PointerPlace> root;    // motion on the root
  std::vector<PointerPlace> stream;  // the RECORD stream
  int takenAt;
  bool moved;         // the path grew
  POINTAPI position;  // then
};

struct Look {
  int at;
  POINTAPI point;  // PositionAt(at)
};

struct PathCase {
  const char* name;
  std::optional<Look> begun;  // where the pointer was asked to be at the start
  std::vector<Batch> batches;
  std::vector<Look> looks;  // once all were taken
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class PointerPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PointerPathTest, TakesBatchesAndReplays) {
  const PathCase& c = GetParam();
  PointerPath path;
  if (c.begun) path.Begin(c.begun->point, At(c.begun->at));
  for (std::size_t i = 0; i < c.batches.size(); ++i) {
    const Batch& batch = c.batches[i];
    SCOPED_TRACE(::testing::Message() << "batch " << i << " taken at " << batch.takenAt);
    EXPECT_EQ(path.Take(batch.root, batch.stream, At(batch.takenAt)), batch.moved);
    EXPECT_EQ(path.Position(), batch.position);
  }
  for (const Look& look : c.looks)
    EXPECT_EQ(path.PositionAt(At(look.at)), look.point) << "at " << look.at;
}

std::string Named(const ::testing::TestParamInfo<PathCase>& info) {
  return info.param.name;
}

// Both sources tell of the same motions, the stream often a batch later.
INSTANTIATE_TEST_SUITE_P(
    TwoSources, PointerPathTest,
    ::testing::Values(
        // Two motions in one millisecond: the second is new though no later, and the stream's
        // copies, a batch late, neither move the pointer back to the first nor count as motion.
        PathCase{"second_motion_in_a_ms_then_late_copies",
                 std::nullopt,
                 {{{{100, A}, {100, B}}, {}, 0, true, B},
                  {{}, {{100, A}}, 3, false, B},
                  {{}, {{100, B}}, 6, false, B}},
                 {{0, B}}},
        // A warp over a listening window reaches the stream alone: after the copy of the
        // root's motion, a further place in the same millisecond is new.
        PathCase{"stream_tells_more_in_the_same_ms",
                 std::nullopt,
                 {{{{100, A}}, {}, 0, true, A}, {{}, {{100, A}, {100, B}}, 4, true, B}},
                 {{0, B}}},
        // Copies in the same batch, the stream one behind: its copy of the first motion
        // does not put the pointer back there, and its copy of the second, next time, neither
        // counts nor hides the motion after it.
        PathCase{"copies_in_the_same_batch",
                 std::nullopt,
                 {{{{100, A}, {100, B}}, {{100, A}}, 0, true, B},
                  {{}, {{100, B}, {105, C}}, 5, true, C}},
                 {{0, B}, {4, B}, {5, C}}},
        // Each millisecond counts its copies afresh: the root's count from an earlier one,
        // where it told of more, does not make its copy of the stream's motion new.
        PathCase{"counts_start_again_each_ms",
                 std::nullopt,
                 {{{{100, A}, {100, B}, {100, C}}, {}, 0, true, C},
                  {{}, {{100, A}, {100, B}, {100, C}, {105, D}, {105, E}}, 5, true, E},
                  {{{105, D}}, {}, 6, false, E}},
                 {{0, C}, {5, E}}},
        // A place older than the last taken moves nothing back.
        PathCase{"source_behind_is_ignored",
                 std::nullopt,
                 {{{{100, A}, {110, B}}, {}, 10, true, B}, {{}, {{105, C}}, 12, false, B}},
                 {{0, A}, {7, A}, {12, B}}},
        // A motion that ends where the path ends is no motion; going back to a place is.
        PathCase{"same_place_not_added_twice",
                 std::nullopt,
                 {{{{100, A}}, {}, 0, true, A},
                  {{{120, A}}, {}, 20, false, A},
                  {{{130, B}}, {}, 30, true, B},
                  {{{140, A}}, {}, 40, true, A}},
                 {{25, A}, {35, B}, {45, A}}}),
    Named);

// The server's milliseconds put on our clock.
INSTANTIATE_TEST_SUITE_P(
    Clocks, PointerPathTest,
    ::testing::Values(
        // The first batch anchors at its newest place: however late it was taken, nothing
        // lands after now.
        PathCase{"first_batch_taken_late",
                 std::nullopt,
                 {{{{1000, A}, {1010, B}}, {}, 50, true, B}},
                 {{39, A}, {40, A}, {49, A}, {50, B}}},
        // A batch taken 30 ms late keeps the anchor of one taken at once: its places land when
        // they happened, not 30 ms on.
        PathCase{"late_batch_keeps_the_anchor",
                 std::nullopt,
                 {{{{1000, A}}, {}, 0, true, A}, {{{1990, B}, {2000, C}}, {}, 1030, true, C}},
                 {{989, A}, {995, B}, {1000, C}, {1030, C}}},
        // The first batch was taken 20 ms late, the second 1 ms: the second anchors, and what
        // it brings lands by it, before now.
        PathCase{"sooner_batch_anchors_again",
                 std::nullopt,
                 {{{{1000, A}}, {}, 20, true, A}, {{{1020, B}, {1030, C}}, {}, 31, true, C}},
                 {{20, A}, {21, B}, {25, B}, {31, C}}},
        // After the anchor period a batch anchors though it came no sooner: the server's clock
        // fell 50 ms behind ours.
        PathCase{"renewed_after_the_anchor_period",
                 std::nullopt,
                 {{{{1000, A}}, {}, 0, true, A},
                  {{{41000, B}}, {}, 40050, true, B},
                  {{{41010, C}}, {}, 40061, true, C}},
                 {{40005, A}, {40049, A}, {40050, B}, {40059, B}, {40060, C}}},
        // What happened before the pointer was first asked for lands at that time, so the
        // path stays in order.
        PathCase{"place_before_the_start",
                 Look{10, E},
                 {{{{1000, A}, {1020, B}}, {}, 20, true, B}},
                 {{5, E}, {10, A}, {19, A}, {20, B}}}),
    Named);

// The server's clock wraps around every 49.7 days.
INSTANTIATE_TEST_SUITE_P(Wrap, PointerPathTest,
                         ::testing::Values(PathCase{"later_across_the_wrap",
                                                    std::nullopt,
                                                    {{{{0xFFFFFFF6u, A}}, {}, 0, true, A},
                                                     {{{0x4u, B}}, {}, 14, true, B}},
                                                    {{0, A}, {13, A}, {14, B}}},
                                           // Merged across the wrap, the older place comes first
                                           // and the anchor is the newer one.
                                           PathCase{"merged_across_the_wrap",
                                                    std::nullopt,
                                                    {{{{0xFFFFFFFEu, A}}, {{0x2u, B}}, 4, true, B}},
                                                    {{0, A}, {3, A}, {4, B}}}),
                         Named);

// A sampler's tick came late and replays the steps it missed.
INSTANTIATE_TEST_SUITE_P(
    Replay, PointerPathTest,
    ::testing::Values(PathCase{
        "steps_of_a_late_tick",
        std::nullopt,
        {{{{1000, A}, {1005, B}, {1010, C}, {1015, D}}, {}, 15, true, D}},
        {{-1, A}, {0, A}, {4, A}, {5, B}, {7, B}, {10, C}, {14, C}, {15, D}, {100, D}}}),
    Named);

// More places than the path keeps: the newest stay, the oldest kept answers for all before.
TEST(PointerPathRing, OverflowKeepsTheNewest) {
  constexpr int kPlaces = static_cast<int>(PointerPath::kSize) + 44;
  PointerPath path;
  for (int i = 0; i < kPlaces; ++i) {
    const PointerPlace place{static_cast<std::uint32_t>(1000 + i), {i, -i}};
    ASSERT_TRUE(path.Take({&place, 1}, {}, At(i))) << i;
  }
  const int oldest = kPlaces - static_cast<int>(PointerPath::kSize);
  EXPECT_EQ(path.PositionAt(At(0)), (POINTAPI{oldest, -oldest}));
  EXPECT_EQ(path.PositionAt(At(oldest)), (POINTAPI{oldest, -oldest}));
  EXPECT_EQ(path.PositionAt(At(oldest + 1)), (POINTAPI{oldest + 1, -oldest - 1}));
  EXPECT_EQ(path.PositionAt(At(200)), (POINTAPI{200, -200}));
  EXPECT_EQ(path.PositionAt(At(kPlaces - 1)), (POINTAPI{kPlaces - 1, 1 - kPlaces}));
  EXPECT_EQ(path.Position(), (POINTAPI{kPlaces - 1, 1 - kPlaces}));
}

}  // namespace
