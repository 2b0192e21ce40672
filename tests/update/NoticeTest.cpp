/*
 * Runs ReadNotice over small notice files held in strings and compares the four fields it returns,
 * and NoticeComplete's verdict on them, with what the case expects. The running version is fixed
 * at 1.0.0, so a case steers the outcome through its file text alone. The table covers block
 * matching, line ends, short lines and repeated blocks; a separate test passes earlier values in.
 */
#include "update/Notice.h"

#include <gtest/gtest.h>

namespace {

struct NoticeCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string file;
  Notice expected;
  // True where all four fields of expected hold text; one empty field is enough for false.
  bool complete;
};

class ReadNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(ReadNoticeTest, TakesTheBlocksForTheRunningVersion) {
  const NoticeCase& c = GetParam();
  // No earlier values are passed, so a field the file does not supply stays empty.
  const Notice read = ReadNotice(c.file, "1.0.0");
  EXPECT_EQ(read.version, c.expected.version);
  EXPECT_EQ(read.newVersion, c.expected.newVersion);
  EXPECT_EQ(read.message, c.expected.message);
  EXPECT_EQ(read.action, c.expected.action);
  EXPECT_EQ(NoticeComplete(read), c.complete);
}

const std::string kExample =
    "[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=Version 1.0.1 is out.\r\n[ACT]=NOP\r\n";
const Notice kExampleNotice{"1.0.0", "1.0.1", "Version 1.0.1 is out.", "NOP"};

// A [VER] line opens a block when the five characters from column seven equal the version. The
// next three lines are then taken by position, and each must also carry its own tag: an empty line
// pushes [NEW] into the message's place, and nothing more is read. ENDLESS gives END because an
// action is three characters long, and 1.0.1xyz gives 1.0.1.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadNoticeTest,
    ::testing::Values(
        NoticeCase{"Empty", "", {}, false},
        NoticeCase{"NoBlockForThisVersion",
                   "[VER]=0.9.0\r\n[NEW]=1.0.1\r\n[MSG]=Old news\r\n[ACT]=NOP\r\n",
                   {},
                   false},
        NoticeCase{"TheExampleBlock", kExample, kExampleNotice, true},
        NoticeCase{"BetweenOtherLines", "hello\r\n\r\n" + kExample + "bye\r\n", kExampleNotice,
                   true},
        NoticeCase{"LastLineWithoutEnd",
                   "[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=Version 1.0.1 is out.\r\n[ACT]=NOP",
                   kExampleNotice, true},
        NoticeCase{"AnyCharacterInColumnSix",
                   "[VER]:1.0.0\r\n[NEW] 1.0.1\r\n[MSG]xVersion 1.0.1 is out.\r\n[ACT]-NOP\r\n",
                   kExampleNotice, true},
        NoticeCase{"BetaMatchesTheFirstFiveColumns",
                   "[VER]=1.0.0-beta\r\n[NEW]=1.0.1xyz\r\n[MSG]=m\r\n[ACT]=ENDLESS\r\n",
                   {"1.0.0", "1.0.1", "m", "END"},
                   true},
        NoticeCase{"ShortVersionDoesNotMatch",
                   "[VER]=1.0\r\n[NEW]=1.0.1\r\n[MSG]=m\r\n[ACT]=NOP\r\n",
                   {},
                   false},
        NoticeCase{"LowerCaseTagIsNoVersionLine",
                   "[ver]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=m\r\n[ACT]=NOP\r\n",
                   {},
                   false},
        NoticeCase{"EmptyLineTakesTheNewPlace",
                   "[VER]=1.0.0\r\n\r\n[NEW]=1.0.1\r\n[MSG]=m\r\n[ACT]=NOP\r\n",
                   {"1.0.0", "", "", ""},
                   false},
        NoticeCase{"SecondBlockReplacesTagByTag",
                   kExample + "[VER]=1.0.0\r\n[NEW]=2.0.0\r\nnot a message\r\n[ACT]=IDL\r\n",
                   {"1.0.0", "2.0.0", "Version 1.0.1 is out.", "IDL"},
                   true},
        NoticeCase{"FileEndsAfterTheVersionLine", "[VER]=1.0.0\r\n", {"1.0.0", "", "", ""}, false},
        NoticeCase{"FileEndsInsideTheBlock",
                   "[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=m",
                   {"1.0.0", "1.0.1", "m", ""},
                   false},
        NoticeCase{"BareMessageTagIsAnEmptyMessage",
                   "[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]\r\n[ACT]=NOP\r\n",
                   {"1.0.0", "1.0.1", "", "NOP"},
                   false},
        NoticeCase{"LineFeedsAloneMakeOneLine",
                   "[VER]=1.0.0\n[NEW]=1.0.1\n[MSG]=m\n[ACT]=NOP\n",
                   {"1.0.0", "", "", ""},
                   false},
        NoticeCase{"CarriageReturnsAloneEndLines",
                   "[VER]=1.0.0\r[NEW]=1.0.1\r[MSG]=m\r[ACT]=NOP\r",
                   {"1.0.0", "1.0.1", "m", "NOP"},
                   true},
        NoticeCase{"ShortLinesAreSafe",
                   "[VER]=1.0.0\r\n[NEW]\r\n[MSG\r\n[ACT]=\r\n",
                   {"1.0.0", "", "", ""},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The third argument seeds the result: the block matches, but its next line is empty, so the new
// version, message and action stay as they were.
TEST(ReadNotice, KeepsWhatEarlierValuesHeld) {
  const Notice earlier{"1.0.0", "1.0.1", "kept", "NOP"};
  EXPECT_EQ(ReadNotice("[VER]=1.0.0\r\n\r\n", "1.0.0", earlier), earlier);
}

}  // namespace
