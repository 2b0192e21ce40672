/*
 * Checks the plain functions behind the tray icon, with no window or desktop needed. On the way
 * out, a tip becomes a fixed 64-character field, goes into a record with a window and an icon
 * handle, and is laid out as the 88 bytes the shell reads. On the way in, a mouse position divided
 * by the screen's scale gives a message code, and the code gives a name. The layout tests expect
 * the tip to begin at byte 24, after six four-byte numbers, so a change to the record's fields
 * moves that offset in several tests.
 */
#include "tray/NotifyIcon.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// `field` is the complete expected result, with the NUL and the padding, so a case also fails when
// only the padding is wrong.
struct TipCase {
  std::string text;
  std::string field;
};

// The longest text that still leaves room for its NUL: 63 + 1 = 64.
const std::string kSixtyThree(63, 'a');

class TipFieldTest : public ::testing::TestWithParam<TipCase> {};

// The NUL ends the text and spaces fill up the rest: "Vindaro" takes 7 characters, its NUL 1 and
// the padding 56. A text of 64 or more characters is cut and has no NUL.
TEST_P(TipFieldTest, HoldsTheTextItsNulAndSpacesInSixtyFourCharacters) {
  EXPECT_EQ(tray::TipField(GetParam().text), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TipFieldTest,
    ::testing::Values(TipCase{"Vindaro", std::string("Vindaro") + '\0' + std::string(56, ' ')},
                      TipCase{"", std::string(1, '\0') + std::string(63, ' ')},
                      TipCase{kSixtyThree, kSixtyThree + '\0'},
                      TipCase{std::string(64, 'b'), std::string(64, 'b')},
                      TipCase{std::string(70, 'c') + "tail", std::string(64, 'c')},
                      // Characters, not bytes: two-byte letters count once.
                      TipCase{"Größe", std::string("Größe") + '\0' + std::string(58, ' ')}));

// The field is counted in characters, so 64 two-byte letters make 128 bytes here; the limit to 64
// bytes comes later, in the record.
TEST(TipField, CutsAfterSixtyFourWholeCharacters) {
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  const std::string field = tray::TipField(accents);
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "é";
  EXPECT_EQ(field, expected);
}

TEST(Record, BytesFollowTheShellsLayout) {
  const auto record = tray::MakeRecord(0x1234, 0xA0B0C0D0, tray::TipField("Vindaro"));
  const auto bytes = tray::RecordBytes(record);
  std::vector<std::uint8_t> expected{88,   0,    0,    0,     // cbSize
                                     0x34, 0x12, 0,    0,     // hWnd
                                     1,    0,    0,    0,     // uID
                                     7,    0,    0,    0,     // NIF_MESSAGE | NIF_ICON | NIF_TIP
                                     0x00, 0x02, 0,    0,     // WM_MOUSEMOVE
                                     0xD0, 0xC0, 0xB0, 0xA0,  // hIcon
                                     'V',  'i',  'n',  'd',  'a', 'r', 'o', 0};
  // The list above holds 24 bytes of numbers and 8 of tip; the remaining 56 are the field's
  // spaces.
  expected.resize(88, ' ');
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST(Record, ATipWithoutNulFillsTheFieldAndASplitCharacterIsLeftOut) {
  const auto full = tray::RecordBytes(tray::MakeRecord(1, 2, tray::TipField(std::string(80, 'z'))));
  EXPECT_EQ(std::string(full.begin() + 24, full.end()), std::string(64, 'z'));

  // 63 one-byte letters then a two-byte one: the 64th character does not fit in 64 bytes.
  const auto cut =
      tray::RecordBytes(tray::MakeRecord(1, 2, tray::TipField(std::string(63, 'y') + "ü")));
  EXPECT_EQ(std::string(cut.begin() + 24, cut.end()), std::string(63, 'y') + '\0');
}

// What plays reaches the shell whole, NUL and all, however long or wide its words.
TEST(PlayingTip, NamesTheSongWithinTheRecordsField) {
  // A tip over 63 bytes is cut to at most 60, at a character's start, and gets three dots. With 58
  // letters, " - abc" makes 64 bytes, so 58 + 2 stay and the dots bring it to 63. With 59 letters
  // the two-byte letter would straddle byte 60, so it goes too, leaving 59 + 3.
  const struct {
    const char* name;
    std::string title, artist, tip;
  } cases[] = {
      {"nothing plays", "", "Quayside", "Vindaro"},
      {"title and artist", "Blue Harbour", "Quayside", "Blue Harbour - Quayside"},
      {"no artist", "Blue Harbour", "", "Blue Harbour"},
      {"63 bytes stay", std::string(57, 't'), "abc", std::string(57, 't') + " - abc"},
      {"64 bytes are cut", std::string(58, 't'), "abc", std::string(58, 't') + " -..."},
      {"a wide character is not split", std::string(59, 't') + "üzzz", "",
       std::string(59, 't') + "..."},
      {"wide characters throughout", std::string(40, 'x') + "日本語の歌", "歌手",
       std::string(40, 'x') + "日本語の歌 - ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tip = tray::PlayingTip(c.title, c.artist);
    EXPECT_EQ(tip, c.tip);
    // One byte of the 64 must stay free for the NUL.
    EXPECT_LE(tip.size(), 63u);
    // In the record as the shell reads it: the whole tip, then its NUL.
    const auto bytes = tray::RecordBytes(tray::MakeRecord(1, 2, tray::TipField(tip)));
    EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 24 + tip.size() + 1), tip + '\0');
  }
}

struct CodeCase {
  double x;
  double twipsPerPixel;
  std::int32_t code;
  std::string name;
};

class ActionTest : public ::testing::TestWithParam<CodeCase> {};

// The position arrives scaled by the twips per pixel: 7710 at 15 is code 514, the left button's
// release.
TEST_P(ActionTest, CodeAndNameOfAPosition) {
  const auto& c = GetParam();
  const auto code = tray::ActionCode(c.x, c.twipsPerPixel);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(tray::ActionName(code), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActionTest,
    ::testing::Values(
        CodeCase{512 * 15, 15, 512, "MOUSEMOVE"}, CodeCase{513 * 15, 15, 513, "LBUTTONDOWN"},
        CodeCase{514 * 15, 15, 514, "LBUTTONUP"}, CodeCase{515 * 15, 15, 515, "LBUTTONDBLCLK"},
        CodeCase{516 * 15, 15, 516, "RBUTTONDOWN"}, CodeCase{517 * 15, 15, 517, "RBUTTONUP"},
        CodeCase{518 * 15, 15, 518, "RBUTTONDBLCLK"}, CodeCase{519 * 15, 15, 519, "MBUTTONDOWN"},
        CodeCase{520 * 15, 15, 520, "MBUTTONUP"}, CodeCase{521 * 15, 15, 521, "MBUTTONDBLCLK"},
        CodeCase{511 * 15, 15, 511, "OTHER....: 511"},
        CodeCase{522 * 15, 15, 522, "OTHER....: 522"},
        CodeCase{1024 * 15, 15, 1024, "OTHER....: 1024"}, CodeCase{0, 15, 0, "OTHER....: 0"},
        CodeCase{-15, 15, -1, "OTHER....: -1"},
        // Rounding: halves to the even neighbour, in either direction.
        CodeCase{514.5 * 15, 15, 514, "LBUTTONUP"}, CodeCase{515.5 * 15, 15, 516, "RBUTTONDOWN"},
        CodeCase{516.4 * 15, 15, 516, "RBUTTONDOWN"}, CodeCase{516.6 * 15, 15, 517, "RBUTTONUP"},
        // Other screens: 12 and 20 twips per pixel.
        CodeCase{517 * 12, 12, 517, "RBUTTONUP"}, CodeCase{512 * 20 + 10, 20, 512, "MOUSEMOVE"},
        CodeCase{512 * 20 + 30, 20, 514, "LBUTTONUP"}));

// Each of these inputs has no usable quotient: not a number, too large for 32 bits, or divided by
// zero. Code 0 is none of the named actions.
TEST(ActionCode, NoNumberOrNoScaleIsNoAction) {
  EXPECT_EQ(tray::ActionCode(std::numeric_limits<double>::quiet_NaN(), 15), 0);
  EXPECT_EQ(tray::ActionCode(1e300, 15), 0);
  EXPECT_EQ(tray::ActionCode(512 * 15, 0), 0);
}

}  // namespace
