/*
 * Pins down how text becomes a number and a number becomes an integer: LeadingNumber reads a
 * double, RoundHalfEven rounds it, and the ToInteger functions round the same way but return
 * nullopt when the result is out of range.
 */
#include "rules/Number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

struct RoundCase {
  double value;
  double rounded;
};

class RoundHalfEvenTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(rules::RoundHalfEven(GetParam().value), GetParam().rounded);
}

// The last value is 2^52 + 1, where doubles have no fractions left; adding 0.5 and taking the
// floor would turn it into the next even number.
INSTANTIATE_TEST_SUITE_P(Values, RoundHalfEvenTest,
                         ::testing::Values(RoundCase{0.5, 0}, RoundCase{1.5, 2}, RoundCase{2.5, 2},
                                           RoundCase{3.5, 4}, RoundCase{-0.5, 0},
                                           RoundCase{-1.5, -2}, RoundCase{-2.5, -2},
                                           RoundCase{2.4999, 2}, RoundCase{2.5001, 3},
                                           RoundCase{32767.5, 32768}, RoundCase{-7, -7},
                                           RoundCase{4503599627370497.0, 4503599627370497.0}));

struct LeadingCase {
  const char* text;
  double value;
};

class LeadingNumberTest : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumberTest, ReadsAsFarAsTheNumberGoes) {
  EXPECT_DOUBLE_EQ(rules::LeadingNumber(GetParam().text), GetParam().value);
}

// Blanks are skipped even between digits, so "1 2 3" gives 123. Reading stops at the first
// character that cannot continue the number, and an exponent without digits is dropped: "1e+"
// gives 1. Text with no number at its start gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingNumberTest,
    ::testing::Values(LeadingCase{"10", 10}, LeadingCase{"  25 songs", 25}, LeadingCase{"", 0},
                      LeadingCase{"songs", 0}, LeadingCase{"-3", -3}, LeadingCase{"+7", 7},
                      LeadingCase{"1 2 3", 123}, LeadingCase{"\t4", 4}, LeadingCase{"2.5", 2.5},
                      LeadingCase{".5", 0.5}, LeadingCase{"5.", 5}, LeadingCase{"1.2.3", 1.2},
                      LeadingCase{"1e3", 1000}, LeadingCase{"1e", 1}, LeadingCase{"1e+", 1},
                      LeadingCase{"2E-1x", 0.2}, LeadingCase{"-", 0}, LeadingCase{".", 0},
                      LeadingCase{"0x10", 0}, LeadingCase{"007", 7}, LeadingCase{"--1", 0}));

// An overflowing text must stay distinguishable from one without a number, so that the conversion
// can refuse it.
TEST(LeadingNumber, TooLargeIsInfiniteNotZero) {
  EXPECT_TRUE(std::isinf(rules::LeadingNumber("1e999")));
  EXPECT_EQ(rules::ToInteger16(rules::LeadingNumber("1e999")), std::nullopt);
}

struct FitCase {
  double value;
  std::optional<std::int16_t> fits;
};

class ToInteger16Test : public ::testing::TestWithParam<FitCase> {};

TEST_P(ToInteger16Test, RoundsHalfEvenAndSaysWhenItDoesNotFit) {
  EXPECT_EQ(rules::ToInteger16(GetParam().value), GetParam().fits);
}

// The range applies after rounding: 32767.5 goes to 32768 and does not fit, while -32768.5 goes to
// the even -32768 and does.
INSTANTIATE_TEST_SUITE_P(
    Values, ToInteger16Test,
    ::testing::Values(FitCase{0, 0}, FitCase{10.5, 10}, FitCase{11.5, 12}, FitCase{-2.5, -2},
                      FitCase{32767, 32767}, FitCase{32767.4, 32767},
                      FitCase{32767.5, std::nullopt}, FitCase{-32768, -32768},
                      FitCase{-32768.5, -32768}, FitCase{-32769, std::nullopt},
                      FitCase{1e10, std::nullopt},
                      FitCase{std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                      FitCase{std::numeric_limits<double>::infinity(), std::nullopt}));

TEST(ToInteger32, EdgesOfTheRange) {
  EXPECT_EQ(rules::ToInteger32(2147483647.0), 2147483647);
  EXPECT_EQ(rules::ToInteger32(2147483647.5), std::nullopt);
  EXPECT_EQ(rules::ToInteger32(-2147483648.5), -2147483648);
  EXPECT_EQ(rules::ToInteger32(4294967296.0), std::nullopt);
}

}  // namespace
