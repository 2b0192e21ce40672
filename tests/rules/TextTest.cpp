/*
 * Checks the line, trimming and case-folding helpers in rules with literal inputs. Line splitting
 * and case-insensitive search run from tables of named or numbered cases, and the rest from direct
 * expectations. Split lines are first copied into owned strings, so a result can be compared with
 * a plain vector of strings.
 */
#include "rules/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The copies are made while `text` is still alive, so a caller may pass a temporary, as the
// JoinLines test does.
Lines Split(std::string_view text) {
  Lines out;
  for (auto line : rules::SplitLines(text)) out.emplace_back(line);
  return out;
}

struct LinesCase {
  const char* name;
  std::string text;
  Lines lines;
};

class SplitLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesTest, CrLfOrCrEndsALineLfAloneDoesNot) {
  EXPECT_EQ(Split(GetParam().text), GetParam().lines);
}

// A final line end adds no empty line after it. CR with LF behind it is one end, so "\r\n\r\r\n"
// reads as CRLF, CR, CRLF and gives three empty lines. nul_inside passes the length 4 because a
// plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesTest,
    ::testing::Values(LinesCase{"empty", "", {}}, LinesCase{"no_end", "a", {"a"}},
                      LinesCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      LinesCase{"cr_alone", "a\rb\r", {"a", "b"}},
                      LinesCase{"lf_stays_inside", "a\nb\r\nc", {"a\nb", "c"}},
                      LinesCase{"lf_after_crlf_begins_next", "a\r\n\nb", {"a", "\nb"}},
                      LinesCase{"empty_lines_kept", "\r\n\r\r\n", {"", "", ""}},
                      LinesCase{"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}},
                      LinesCase{"nul_inside", std::string("a\0b\r", 4), {std::string("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinLines, EveryLineEndsWithCrLfAndSplitsBack) {
  EXPECT_EQ(rules::JoinLines({}), "");
  EXPECT_EQ(rules::JoinLines({"a", "", "b\nc"}), "a\r\n\r\nb\nc\r\n");
  // The entry "\n" survives the round trip because LF alone ends no line.
  const Lines lines{"x", "y z", "\n"};
  EXPECT_EQ(Split(rules::JoinLines(lines)), lines);
  EXPECT_EQ(rules::FirstLine("one\r\ntwo"), "one");
  EXPECT_EQ(rules::FirstLine("one\ntwo"), "one\ntwo");
}

TEST(Trim, BlanksAtBothEndsOnly) {
  EXPECT_EQ(rules::Trim("  a b \t"), "a b");
  EXPECT_EQ(rules::Trim(" \t "), "");
  EXPECT_EQ(rules::Trim(""), "");
  EXPECT_EQ(rules::Trim("\na\n"), "\na\n");  // only the blanks asked for
  EXPECT_EQ(rules::Trim("\na\r\n", "\r\n"), "a");
}

// `from` and `found` are byte offsets into `text`; `found` is npos when there is no match.
struct NoCaseCase {
  const char* text;
  const char* what;
  std::size_t from;
  std::size_t found;
};

class FindNoCaseTest : public ::testing::TestWithParam<NoCaseCase> {};

TEST_P(FindNoCaseTest, AsciiLettersMatchInAnyCase) {
  const auto& c = GetParam();
  EXPECT_EQ(rules::FindNoCase(c.text, c.what, c.from), c.found);
}

constexpr auto npos = std::string_view::npos;
// Starting at 1, "abcABC" skips the match at 0 and finds the one at 3. An empty `what` is found at
// `from` itself, but a start of 4 in a text of length 3 gives npos. In the UTF-8 case the accented
// capital at 0 does not match its small form, which begins at byte 3.
INSTANTIATE_TEST_SUITE_P(Cases, FindNoCaseTest,
                         ::testing::Values(NoCaseCase{"Hello World", "WORLD", 0, 6},
                                           NoCaseCase{"abcABC", "abc", 1, 3},
                                           NoCaseCase{"abc", "abcd", 0, npos},
                                           NoCaseCase{"abc", "", 2, 2},
                                           NoCaseCase{"abc", "a", 4, npos},
                                           NoCaseCase{"\xC3\x89t\xC3\xA9", "\xC3\xA9", 0, 3},
                                           NoCaseCase{"[x]", "{X}", 0, npos}));

TEST(EqualsNoCase, OnlyAsciiLettersFold) {
  EXPECT_TRUE(rules::EqualsNoCase("AppData", "APPDATA"));
  EXPECT_FALSE(rules::EqualsNoCase("appdata", "appdata "));
  EXPECT_FALSE(rules::EqualsNoCase("@", "`"));  // 0x40 and 0x60 differ in the case bit only
  EXPECT_FALSE(rules::EqualsNoCase("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(rules::StartsWithNoCase("HTTP://x", "http://"));
  EXPECT_FALSE(rules::StartsWithNoCase("http", "http://"));
  EXPECT_EQ(rules::ToLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");
}

}  // namespace
