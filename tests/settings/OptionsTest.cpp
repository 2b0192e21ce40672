/*
 * Checks the text side of the options without any window: options text is parsed into values plus
 * flags for the keys it held, those flags decide which default lines are appended, and the values
 * are turned back into the text that Save writes. Most cases are tables run through ReadOptions
 * and then OptionsToAppend, with the same text passed to both because the end of its last line
 * matters. The rest cover the history length read from the size field, and the [ONL] and [NTF]
 * keys, which follow rules of their own.
 */
#include "settings/Options.h"

#include <gtest/gtest.h>

namespace {

// The flags are positional: auto-hide, on top, startup, list size. The flags for [NTF] and [ONL]
// are not compared by the table below; they have tests of their own further down.
constexpr OptionsSeen kAllSeen{true, true, true, true};

// None of these files holds [NTF]: its default line comes after the others' (after a line end
// first when nothing else is appended to a file whose last line has none).
std::string WithNotifyLine(const std::string& text, const std::string& appended) {
  // A non-empty `appended` already carries the line end that closes an open last line, so only the
  // [NTF] line is added after it.
  if (!appended.empty()) return appended + "[NTF]=1\r\n";
  // Only CR or CRLF closes a line, so a text ending in a lone LF still counts as open. For a file
  // ending in "[SOT]=0" with all four keys seen, the result is "\r\n[NTF]=1\r\n".
  const bool lineOpen = !text.empty() && text.back() != '\r' && !text.ends_with("\r\n");
  return (lineOpen ? "\r\n" : "") + std::string("[NTF]=1\r\n");
}

// One options text with what reading it must give. An empty `{}` for the values means the
// defaults, and for the flags it means that no key was found.
struct ReadCase {
  const char* name;
  std::string text;
  OptionValues values;
  OptionsSeen seen;
  std::string appended;  // what LoadOptions appends afterwards
};

class ReadOptionsTest : public ::testing::TestWithParam<ReadCase> {};

// Values and flags are checked apart because a key can be seen and still hold nothing usable:
// "[AUH]=5" gives the default 0, yet counts as seen, so no second [AUH] line is appended.
TEST_P(ReadOptionsTest, ReadsValuesSeenKeysAndWhatToAppend) {
  const ReadCase& c = GetParam();
  const OptionsRead read = ReadOptions(c.text);
  EXPECT_EQ(read.values.autoHide, c.values.autoHide);
  EXPECT_EQ(read.values.onTop, c.values.onTop);
  EXPECT_EQ(read.values.startup, c.values.startup);
  EXPECT_EQ(read.values.playListSize, c.values.playListSize);
  EXPECT_EQ(read.seen.autoHide, c.seen.autoHide);
  EXPECT_EQ(read.seen.onTop, c.seen.onTop);
  EXPECT_EQ(read.seen.startup, c.seen.startup);
  EXPECT_EQ(read.seen.playListSize, c.seen.playListSize);
  // The flags passed on are the ones just read, not the expected ones, so this line checks the two
  // functions working together as they do on a real file.
  EXPECT_EQ(OptionsToAppend(c.text, read.seen), WithNotifyLine(c.text, c.appended));
}

// Only [AUH] read: the other three keys are appended.
constexpr OptionsSeen kAutoHideSeen{true, false, false, false};
const std::string kRestAfterAutoHide = "[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n";

// The seventh character of "[AUH]=10" is the 1 right after the equals sign, so the box is on and
// the final 0 is ignored. An unusable value goes back to the default and not to an earlier good
// line: "[WSU]=0" followed by "[WSU]=?" gives 1. Missing keys are expected in the fixed order
// [AUH], [SOT], [WSU], [PLH], wherever the present ones stand.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadOptionsTest,
    ::testing::Values(
        ReadCase{
            "defaults_file", "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n", {}, kAllSeen, ""},
        ReadCase{"empty_file", "", {}, {}, "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"only_sot_off",
                 "[SOT]=0\r\n",
                 {0, 0, 1, "10"},
                 {false, true, false, false},
                 "[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"all_set",
                 "[AUH]=1\r\n[SOT]=0\r\n[WSU]=0\r\n[PLH]=25\r\n",
                 {1, 0, 0, "25"},
                 kAllSeen,
                 ""},
        ReadCase{"any_order_other_lines_blank_lines",
                 "\r\n# mine\r\n[PLH]=3\r\n\r\nhello\r\n[WSU]=0\r\n[AUH]=1\r\n[SOT]=0",
                 {1, 0, 0, "3"},
                 kAllSeen,
                 ""},
        // A check box takes the seventh character only, and only "0" or "1".
        ReadCase{"auh_5", "[AUH]=5\r\n", {0, 1, 1, "10"}, kAutoHideSeen, kRestAfterAutoHide},
        ReadCase{"auh_x", "[AUH]=x\r\n", {0, 1, 1, "10"}, kAutoHideSeen, kRestAfterAutoHide},
        ReadCase{"auh_alone", "[AUH]\r\n", {0, 1, 1, "10"}, kAutoHideSeen, kRestAfterAutoHide},
        ReadCase{
            "auh_equals_alone", "[AUH]=\r\n", {0, 1, 1, "10"}, kAutoHideSeen, kRestAfterAutoHide},
        ReadCase{"auh_lower_case_is_no_key",
                 "[auh]=1\r\n",
                 {0, 1, 1, "10"},
                 {},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"sot_bad_falls_back_checked",
                 "[SOT]=x\r\n[WSU]=\r\n",
                 {0, 1, 1, "10"},
                 {false, true, true, false},
                 "[AUH]=0\r\n[PLH]=10\r\n"},
        ReadCase{"sixth_character_not_examined",
                 "[AUH]:1\r\n",
                 {1, 1, 1, "10"},
                 kAutoHideSeen,
                 kRestAfterAutoHide},
        ReadCase{"after_seventh_ignored",
                 "[AUH]=10\r\n",
                 {1, 1, 1, "10"},
                 kAutoHideSeen,
                 kRestAfterAutoHide},
        // Only spaces are stripped; a tab before the key hides it.
        ReadCase{"spaces_around",
                 "   [SOT]=0   \r\n",
                 {0, 0, 1, "10"},
                 {false, true, false, false},
                 "[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"tab_before_key",
                 "\t[SOT]=0\r\n[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n",
                 {0, 1, 1, "10"},
                 {true, false, true, true},
                 "[SOT]=1\r\n"},
        ReadCase{"plh_25",
                 "[PLH]=25\r\n",
                 {0, 1, 1, "25"},
                 {false, false, false, true},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n"},
        ReadCase{"plh_equals_alone_seen",
                 "[PLH]=\r\n",
                 {0, 1, 1, "10"},
                 {false, false, false, true},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n"},
        ReadCase{"plh_alone_seen",
                 "[PLH]\r\n",
                 {0, 1, 1, "10"},
                 {false, false, false, true},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n"},
        // The size field takes the rest unchanged: inner spaces and text stay.
        ReadCase{"plh_rest_unchanged",
                 "  [PLH]= 2.5 songs  \r\n",
                 {0, 1, 1, " 2.5 songs"},
                 {false, false, false, true},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n"},
        ReadCase{"plh_too_large_kept_as_text",
                 "[PLH]=99999\r\n",
                 {0, 1, 1, "99999"},
                 {false, false, false, true},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n"},
        ReadCase{"key_twice_last_wins",
                 "[AUH]=1\r\n[PLH]=5\r\n[AUH]=0\r\n[PLH]=7\r\n",
                 {0, 1, 1, "7"},
                 {true, false, false, true},
                 "[SOT]=1\r\n[WSU]=1\r\n"},
        ReadCase{"bad_after_good_falls_back",
                 "[WSU]=0\r\n[WSU]=?\r\n",
                 {0, 1, 1, "10"},
                 {false, false, true, false},
                 "[AUH]=0\r\n[SOT]=1\r\n[PLH]=10\r\n"},
        // A lone CR ends a line; a lone LF does not, so the [AUH] after it is inside [SOT]'s line.
        ReadCase{"cr_alone_ends_line",
                 "[SOT]=0\r[AUH]=1\r",
                 {1, 0, 1, "10"},
                 {true, true, false, false},
                 "[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"lf_alone_stays_in_line",
                 "[SOT]=0\n[AUH]=1\r\n",
                 {0, 0, 1, "10"},
                 {false, true, false, false},
                 "[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        // An unended last line gets its line end before the appended keys.
        ReadCase{"last_line_unended",
                 "[SOT]=0",
                 {0, 0, 1, "10"},
                 {false, true, false, false},
                 "\r\n[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"last_line_lf_only",
                 "[SOT]=0\n",
                 {0, 0, 1, "10"},
                 {false, true, false, false},
                 "\r\n[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"last_line_cr_only",
                 "[SOT]=0\r",
                 {0, 0, 1, "10"},
                 {false, true, false, false},
                 "[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n"},
        ReadCase{"short_lines",
                 "[\r\n[AU\r\n=\r\n",
                 {},
                 {},
                 "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultOptionsText, TheFiveDefaultLines) {
  EXPECT_EQ(DefaultOptionsText(), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  // Read back, it gives the defaults with every key seen, and nothing more is appended.
  const OptionsRead read = ReadOptions(DefaultOptionsText());
  // Comparing the saved text covers all the values that Save writes in one step, so reader, writer
  // and default text cannot drift apart unnoticed.
  EXPECT_EQ(SavedOptionsText(read.values), DefaultOptionsText());
  EXPECT_EQ(OptionsToAppend(DefaultOptionsText(), read.seen), "");
}

TEST(SavedOptionsText, FiveLinesInOrderFromTheControls) {
  EXPECT_EQ(SavedOptionsText({1, 0, 1, "25"}),
            "[AUH]=1\r\n[SOT]=0\r\n[WSU]=1\r\n[PLH]=25\r\n[NTF]=1\r\n");
  // The size field exactly as typed, even empty or unreadable.
  EXPECT_EQ(SavedOptionsText({0, 1, 0, ""}),
            "[AUH]=0\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=\r\n[NTF]=1\r\n");
  // The writer puts the number down as it is given, even 2, and does no checking of its own;
  // judging values is left to the reader.
  EXPECT_EQ(SavedOptionsText({2, 1, 1, "1."}),
            "[AUH]=2\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=1.\r\n[NTF]=1\r\n");
}

TEST(SavedOptionsText, ReadsBackAsSaved) {
  // Each of these four values differs from its default (0, 1, 1 and "10"), so a value lost on the
  // way and replaced by its default would show.
  const OptionValues saved{1, 0, 0, "3"};
  const OptionsRead read = ReadOptions(SavedOptionsText(saved));
  EXPECT_EQ(read.values.autoHide, 1);
  EXPECT_EQ(read.values.onTop, 0);
  EXPECT_EQ(read.values.startup, 0);
  EXPECT_EQ(read.values.playListSize, "3");
}

// `length` is the 16-bit number in force, while `applied` is the text the field shows afterwards.
// They can differ: "2.5" counts as 2 but stays "2.5" in the field.
struct LengthCase {
  const char* text;
  platform::Integer length;
  const char* applied;  // the size field once applied
};

class HistoryLengthTest : public ::testing::TestWithParam<LengthCase> {};

// The number at the start of the text counts and what follows is ignored, as in "12 songs". Halves
// round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. An exponent belongs to the number:
// "1e9" is too large and gives 10, where reading only its first digit would give 1.
TEST_P(HistoryLengthTest, ReadsTheNumberOrCountsTen) {
  EXPECT_EQ(HistoryLength(GetParam().text), GetParam().length);
  EXPECT_EQ(AppliedSizeText(GetParam().text), GetParam().applied);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HistoryLengthTest,
    ::testing::Values(
        LengthCase{"25", 25, "25"}, LengthCase{"10", 10, "10"}, LengthCase{"0", 0, "0"},
        LengthCase{"000", 0, "000"}, LengthCase{"2.5", 2, "2.5"}, LengthCase{"3.5", 4, "3.5"},
        LengthCase{"1.", 1, "1."}, LengthCase{".5", 0, ".5"}, LengthCase{".0", 0, ".0"},
        LengthCase{"1.5.", 2, "1.5."}, LengthCase{" 7", 7, " 7"},
        LengthCase{"12 songs", 12, "12 songs"}, LengthCase{"-5", -5, "-5"},
        LengthCase{"32767", 32767, "32767"}, LengthCase{"-32768", -32768, "-32768"},
        // No number, or one past 16 bits: 10, and the field says so.
        LengthCase{"", 10, "10"}, LengthCase{".", 10, "10"}, LengthCase{"..", 10, "10"},
        LengthCase{"abc", 10, "10"}, LengthCase{"-", 10, "10"}, LengthCase{"32768", 10, "10"},
        LengthCase{"99999", 10, "10"}, LengthCase{"-99999", 10, "10"}, LengthCase{"1e9", 10, "10"},
        LengthCase{"1e999", 10, "10"}));

}  // namespace

// Whether searches may go online is the user's to say: until then the file holds no [ONL] line,
// none is appended, and Save writes none.
TEST(OnlineSearchOption, NotAskedUntilTheFileSays) {
  // `value` and `seen` are separate because an unusable answer such as "[ONL]=2" is seen and still
  // leaves the question open.
  const struct {
    const char* text;
    int value;
    bool seen;
  } cases[] = {
      {"", OptionValues::kNotAsked, false},
      {"[ONL]=1\r\n", 1, true},
      {"[ONL]=0\r\n", 0, true},
      {"[ONL]=2\r\n", OptionValues::kNotAsked, true},  // no answer the box can hold
      {"[ONL]=\r\n", OptionValues::kNotAsked, true},
      {"[ONL]=1\r\n[ONL]=0\r\n", 0, true},  // the last line wins
      {"[onl]=1\r\n", OptionValues::kNotAsked, false},
  };
  for (const auto& c : cases) {
    const OptionsRead read = ReadOptions(c.text);
    EXPECT_EQ(read.values.onlineSearch, c.value) << c.text;
    EXPECT_EQ(read.seen.onlineSearch, c.seen) << c.text;
    // This must hold for seen and unseen keys alike: appending a default here would answer the
    // question in the user's place.
    EXPECT_EQ(OptionsToAppend(c.text, read.seen).find("[ONL]"), std::string::npos) << c.text;
  }
  EXPECT_EQ(DefaultOptionsText().find("[ONL]"), std::string::npos);
}

TEST(OnlineSearchOption, SavedOnceDecided) {
  // The fifth value is the online answer. While it is kNotAsked the writer leaves the line out
  // altogether instead of writing a marker for it.
  EXPECT_EQ(SavedOptionsText({0, 1, 1, "10", OptionValues::kNotAsked}),
            "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  // Once decided, the [ONL] line stands between [PLH] and [NTF], so [NTF] stays last.
  EXPECT_EQ(SavedOptionsText({0, 1, 1, "10", 1}),
            "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[ONL]=1\r\n[NTF]=1\r\n");
  // 0 is a real answer and must come back as 0, not as kNotAsked; otherwise a refusal would be
  // forgotten at the next start.
  EXPECT_EQ(ReadOptions(SavedOptionsText({0, 1, 1, "10", 0})).values.onlineSearch, 0);
}

// Glued together, "[AUH]=0[ONL]=1" would be a single [AUH] line and the answer would be lost, so
// the function looks at how the text ends and puts a line end first where one is needed.
TEST(OptionLineToAppend, NeverGluedToTheLastLine) {
  const struct {
    const char* text;
    const char* appended;
  } cases[] = {
      {"", "[ONL]=1\r\n"},
      {"[AUH]=0\r\n", "[ONL]=1\r\n"},
      {"[AUH]=0", "\r\n[ONL]=1\r\n"},
      {"[AUH]=0\r", "[ONL]=1\r\n"},
      {"[AUH]=0\n", "\r\n[ONL]=1\r\n"},  // a lone LF ends no line here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OptionLineToAppend(c.text, OnlineSearchLine(true)), c.appended) << c.text;
    const std::string file = std::string(c.text) + c.appended;
    // Reading the joined text back proves that the new line is found as a key of its own, whatever
    // the old ending was.
    EXPECT_EQ(ReadOptions(file).values.onlineSearch, 1) << c.text;
  }
}

// [NTF]: on unless the file says 0; a file without the line gets it, as the other keys'.
TEST(NotifySongsOption, ReadOnByDefaultOffOnlyWhenSaidAndKeptBySave) {
  const struct {
    std::string text;
    int value;
    bool seen;
  } cases[] = {
      {"", 1, false},
      {"[NTF]=0\r\n", 0, true},
      {"[NTF]=1\r\n", 1, true},
      {"[NTF]=x\r\n", 1, true},  // no value a switch can hold: on
      {"[NTF]\r\n", 1, true},
      {"[NTF]=0\r\n[NTF]=1\r\n", 1, true},  // the last line wins
      {"[ntf]=0\r\n", 1, false},
  };
  for (const auto& c : cases) {
    const OptionsRead read = ReadOptions(c.text);
    EXPECT_EQ(read.values.notifySongs, c.value) << c.text;
    EXPECT_EQ(read.seen.notifySongs, c.seen) << c.text;
    // The default line is appended exactly when the key was not seen. "[NTF]=x" therefore gets no
    // second line although its value is unusable, while "[ntf]=0" gets one because keys are
    // case-sensitive.
    EXPECT_EQ(OptionsToAppend(c.text, read.seen).find("[NTF]=1\r\n") != std::string::npos, !c.seen)
        << c.text;
  }
  // Only this one value leaves its default, so the expected text is the default text with its last
  // line changed to 0.
  OptionValues off;
  off.notifySongs = 0;
  EXPECT_EQ(SavedOptionsText(off), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=0\r\n");
  EXPECT_EQ(ReadOptions(SavedOptionsText(off)).values.notifySongs, 0);
}
