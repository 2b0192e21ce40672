#include "presence/Circle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using circle::Point;
using circle::Ring;

namespace {

// Positions on a circle, `perTurn` to a turn; clockwise as seen on the screen (y down).
std::vector<Point> Circle(Point c, double radius, int perTurn, double turns, bool clockwise = true,
                          double startAngle = 0.1) {
  std::vector<Point> out;
  const int n = static_cast<int>(std::lround(perTurn * turns));
  for (int i = 0; i < n; ++i) {
    const double a = startAngle + (clockwise ? 1 : -1) * 2 * M_PI * i / perTurn;
    out.push_back({c.x + static_cast<int>(std::lround(radius * std::cos(a))),
                   c.y + static_cast<int>(std::lround(radius * std::sin(a)))});
  }
  return out;
}

// Runs the sampler's recording over the whole of `path`; the index and centre of the first
// summon, and the ring as it stood then.
struct Summon {
  std::size_t index;
  Point centre;
  Ring ring;
};
std::optional<Summon> Draw(Ring& ring, const std::vector<Point>& path) {
  std::optional<Summon> first;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!circle::Record(ring, path[i])) continue;
    const Point centre = circle::Centroid(ring);
    if (!first && circle::Judge(ring, centre).Summons()) first = Summon{i, centre, ring};
  }
  return first;
}

TEST(Record, NewestStandsTwiceAndTheOldestDrops) {
  Ring ring{};
  for (int i = 1; i <= 81; ++i) ASSERT_TRUE(circle::Record(ring, {i, -i}));
  EXPECT_EQ(ring[0].x, 81);
  EXPECT_EQ(ring[1].x, 81);
  EXPECT_EQ(ring[2].x, 80);
  EXPECT_EQ(ring[79].x, 3);
  EXPECT_FALSE(circle::Record(ring, {81, -81}));  // unmoved: nothing recorded
  EXPECT_EQ(ring[2].x, 80);
}

TEST(Quadrant, CentreLinesCountAsRightAndLower) {
  const Point c{100, 100};
  struct Case {
    Point p;
    int code;
  };
  for (const Case& k : {Case{{101, 99}, 1}, Case{{99, 99}, 2}, Case{{99, 101}, 3},
                        Case{{101, 101}, 4}, Case{{100, 99}, 1}, Case{{100, 101}, 4},
                        Case{{99, 100}, 3}, Case{{101, 100}, 4}, Case{{100, 100}, 4}}) {
    EXPECT_EQ(circle::Quadrant(k.p, c), k.code) << k.p.x << "," << k.p.y;
  }
}

TEST(Uneven, Boundaries) {
  struct Case {
    int deviation, mean;
    bool uneven;
  };
  for (const Case& k : {Case{3, 10, false}, Case{4, 13, true}, Case{0, 1, false},
                        Case{0, 180, false}, Case{0, 181, true}, Case{54, 180, false},
                        Case{55, 180, true}, Case{0, 0, true}, Case{1, 0, true}}) {
    EXPECT_EQ(circle::Uneven(k.deviation, k.mean), k.uneven) << k.deviation << "/" << k.mean;
  }
}

TEST(Gesture, ClockwiseTwoTurnsOfRadius50SummonsAtTheCentroid) {
  Ring ring{};
  const auto summon = Draw(ring, Circle({400, 300}, 50, 36, 2.3));
  ASSERT_TRUE(summon.has_value());
  // The ring spans a little over two turns, which pulls its centroid a few pixels aside.
  EXPECT_NEAR(summon->centre.x, 400, 6);
  EXPECT_NEAR(summon->centre.y, 300, 6);
  EXPECT_EQ(summon->centre.x, circle::Centroid(summon->ring).x);
  EXPECT_EQ(summon->centre.y, circle::Centroid(summon->ring).y);
  const auto verdict = circle::Judge(summon->ring, summon->centre);
  EXPECT_GE(verdict.steps, 8);
  EXPECT_NEAR(verdict.meanRadius, 50, 1);
}

TEST(Gesture, CounterClockwiseNeverSummons) {
  Ring ring{};
  EXPECT_FALSE(Draw(ring, Circle({400, 300}, 50, 36, 6, false)).has_value());
}

struct RadiusCase {
  double radius;
  bool summons;
};
class GestureRadius : public ::testing::TestWithParam<RadiusCase> {};
TEST_P(GestureRadius, MeanRadiusAbove180NeverSummons) {
  Ring ring{};
  EXPECT_EQ(Draw(ring, Circle({600, 500}, GetParam().radius, 38, 5)).has_value(),
            GetParam().summons);
}
INSTANTIATE_TEST_SUITE_P(Radii, GestureRadius,
                         ::testing::Values(RadiusCase{8, true}, RadiusCase{179, true},
                                           RadiusCase{181, false}, RadiusCase{400, false}));

struct SpeedCase {
  int perTurn;
  bool summons;
};
class GestureSpeed : public ::testing::TestWithParam<SpeedCase> {};
TEST_P(GestureSpeed, TwoTurnsMustFitTheRing) {
  Ring ring{};
  EXPECT_EQ(Draw(ring, Circle({500, 500}, 60, GetParam().perTurn, 10)).has_value(),
            GetParam().summons);
}
INSTANTIATE_TEST_SUITE_P(PositionsPerTurn, GestureSpeed,
                         ::testing::Values(SpeedCase{12, true}, SpeedCase{40, true},
                                           SpeedCase{46, false}, SpeedCase{60, false}));

// One bad position among clockwise ones blocks the summon for as long as the transition that
// breaks the circle is inside the ring.
class GestureGlitch : public ::testing::TestWithParam<int> {};
TEST_P(GestureGlitch, BlocksUntilItLeavesTheRing) {
  const Point c{500, 400};
  // Twenty to a turn keeps the ring's centroid within a pixel or two of c, and the positions
  // stay well clear of the quadrant lines.
  auto path = Circle(c, 60, 20, 12, true, 0.2);
  std::size_t at = 100;
  while (circle::Quadrant(path[at - 1], c) == circle::Quadrant(path[at - 2], c)) ++at;
  // path[at - 1] is the first position in a new quadrant.
  const bool backward = GetParam() == 1;
  const Point bad =
      backward ? path[at - 2] : Point{2 * c.x - path[at - 1].x, 2 * c.y - path[at - 1].y};

  Ring ring{};
  ASSERT_TRUE(
      Draw(ring, {path.begin(), path.begin() + static_cast<std::ptrdiff_t>(at)}).has_value());
  std::vector<Point> after{bad};
  after.insert(after.end(), path.begin() + static_cast<std::ptrdiff_t>(at), path.end());
  const auto summon = Draw(ring, after);

  ASSERT_TRUE(summon.has_value());
  // A backward step breaks with the position before it, which leaves the ring one record before
  // the bad one does; a jump to the opposite side breaks with both of its neighbours.
  EXPECT_EQ(summon->index, backward ? 78u : 79u);
}
INSTANTIATE_TEST_SUITE_P(BadPositions, GestureGlitch, ::testing::Values(1, 2),
                         [](const auto& info) {
                           return info.param == 1 ? "backward_step" : "opposite_jump";
                         });

TEST(Gesture, FourPixelLoopSummons) {
  std::vector<Point> loop;
  for (int i = 0; i < 25; ++i)
    for (Point p : {Point{101, 101}, Point{102, 101}, Point{102, 102}, Point{101, 102}})
      loop.push_back(p);
  Ring ring{};
  const auto summon = Draw(ring, loop);
  ASSERT_TRUE(summon.has_value());
  const auto verdict = circle::Judge(summon->ring, summon->centre);
  EXPECT_EQ(verdict.meanRadius, 1);
  EXPECT_EQ(verdict.deviation, 0);
}

TEST(Gesture, MeanRadiusZeroNeverSummons) {
  // A ring sitting on one pixel with a tiny clockwise loop through it: its steps alone would
  // make a circle, but it is no drawn circle.
  const Point c{300, 300};
  Ring ring{};
  std::vector<Point> older;  // oldest first
  for (int turn = 0; turn < 3; ++turn) {
    older.push_back({c.x, c.y - 1});  // upper right
    for (int k = 0; k < 22; ++k) older.push_back(c);
    older.push_back({c.x - 1, c.y});      // lower left
    older.push_back({c.x - 1, c.y - 1});  // upper left
  }
  older.push_back({c.x, c.y - 1});
  ASSERT_EQ(older.size(), 76u);
  for (int i = 0; i < circle::kSlots; ++i)
    ring[i] = older[std::max<int>(0, static_cast<int>(older.size()) - 1 - i)];
  const Point centre = circle::Centroid(ring);
  ASSERT_EQ(centre.x, c.x);
  ASSERT_EQ(centre.y, c.y);
  const auto verdict = circle::Judge(ring, centre);
  EXPECT_FALSE(verdict.notACircle);
  EXPECT_EQ(verdict.meanRadius, 0);
  EXPECT_FALSE(verdict.Summons());
}

TEST(Gesture, HugeCoordinatesDoNotOverflow) {
  Ring ring{};
  for (int i = 0; i < circle::kSlots; ++i)
    ring[i] = {i % 2 ? 2'000'000'000 : -2'000'000'000, 2'000'000'000};
  const auto verdict = circle::Judge(ring, circle::Centroid(ring));
  EXPECT_FALSE(verdict.Summons());
  EXPECT_GT(verdict.meanRadius, 180);
}

// Radii beyond 2^31 (corner to corner of the 32-bit plane) stay within the rounding's range: the
// mean is as large as a radius can be told, and such a ring never summons.
TEST(Gesture, RadiiBeyondTheIntegerRangeAreClamped) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* what;
    Point a, b, centre;
    std::int32_t meanRadius;
  } cases[] = {
      {"opposite corners around the middle", {kMin, kMin}, {kMax, kMax}, {0, 0}, kMax},
      {"one far corner from the other", {kMax, kMax}, {kMax, kMax - 1}, {kMin, kMin}, kMax},
      {"just beyond on one axis", {kMax, 0}, {kMax, 1}, {-2, 0}, kMax},
      {"just within on one axis", {kMax - 2, 0}, {kMax - 2, 1}, {-1, 0}, kMax - 1},
  };
  for (const auto& c : cases) {
    Ring ring{};
    for (int i = 0; i < circle::kSlots; ++i) ring[i] = i % 2 ? c.a : c.b;
    const auto verdict = circle::Judge(ring, c.centre);
    EXPECT_EQ(verdict.meanRadius, c.meanRadius) << c.what;
    EXPECT_GE(verdict.deviation, 0) << c.what;
    EXPECT_FALSE(verdict.Summons()) << c.what;
  }
}

}  // namespace
