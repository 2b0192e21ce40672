/*
 * Checks the arithmetic that turns a position on the volume bar into a mixer value, without a
 * window or mixer. Each case gives a position, a bar width and the control's bounds, and one
 * parameterised test compares the result with the expected value. The cases cover rounding,
 * positions past the ends, shifted and negative bounds, the full 32-bit span and a bar of no
 * width.
 */
#include "volume/VolumeValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct ValueCase {
  const char* name;
  float x;
  int width;
  std::int32_t minimum, maximum;
  std::int32_t value;
};

// Makes a failing test print the case's name instead of its raw bytes. It must stay in the
// namespace of ValueCase to be found.
void PrintTo(const ValueCase& c, std::ostream* out) {
  *out << c.name;
}

class ValueForPositionTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueForPositionTest, ScalesThePositionOverTheSpan) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(volume::ValueForPosition(c.x, c.width, c.minimum, c.maximum), c.value);
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The scaled offset is added to the minimum before the final rounding. NegativeHalfGoesToEven
// shows it: -3 + 6 * 1 / 4 is -1.5, which gives -2, while rounding the offset 1.5 first would give
// -1. The full span is 4294967295, more than 32 signed bits hold, so it needs a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueForPositionTest,
    ::testing::Values(
        ValueCase{"LeftEdgeIsTheMinimum", 0, 40, 0, 65535, 0},
        ValueCase{"MiddleHalfGoesToEven", 20, 40, 0, 65535, 32768},  // 32767.5
        ValueCase{"QuarterRoundsUp", 10, 40, 0, 65535, 16384},       // 16383.75
        ValueCase{"RightEdgeIsTheMaximum", 40, 40, 0, 65535, 65535},
        ValueCase{"PastTheRightEndIsTheMaximum", 57.3f, 40, 0, 65535, 65535},
        ValueCase{"FarPastTheRightEnd", 1e9f, 40, 0, 65535, 65535},
        ValueCase{"PastTheLeftEndIsTheMinimum", -3, 40, 0, 65535, 0},
        ValueCase{"FarPastTheLeftEnd", -1e9f, 40, 0, 65535, 0},
        // The position is rounded half to even before it scales: 10.5 → 10, 11.5 → 12.
        ValueCase{"PositionHalfDown", 10.5f, 40, 0, 40, 10},
        ValueCase{"PositionHalfUp", 11.5f, 40, 0, 40, 12},
        ValueCase{"JustInsideTheRightEnd", 40.4f, 40, 0, 65535, 65535},
        ValueCase{"SoundServerRange", 20, 40, 0, 65536, 32768},
        // A non-zero minimum: the span is maximum - minimum, and X = 0 is the minimum.
        ValueCase{"RaisedMinimumAtZero", 0, 40, 1000, 5000, 1000},
        ValueCase{"RaisedMinimumInTheMiddle", 20, 40, 1000, 5000, 3000},
        ValueCase{"RaisedMinimumAtTheEnd", 40, 40, 1000, 5000, 5000},
        ValueCase{"NegativeMinimum", 10, 40, -100, 100, -50},
        ValueCase{"NegativeHalfGoesToEven", 1, 4, -3, 3, -2},           // -1.5
        ValueCase{"WholeRangeDoesNotOverflow", 20, 40, kMin, kMax, 0},  // -0.5 → 0
        ValueCase{"WholeRangeAtTheEnd", 40, 40, kMin, kMax, kMax},
        ValueCase{"BarWithoutWidth", 5, 0, 7, 99, 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
