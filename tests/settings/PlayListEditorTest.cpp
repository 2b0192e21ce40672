/*
 * Table-driven checks of the text rules behind the history editor, run without a window. The
 * stored file goes through PlayListEditorText to become the text shown, and edited text goes
 * through PlayListEditorLines to become the lines saved, cut to a size. PlayListLinesToSave picks
 * between the two sources at Save: the current history when the shown text was left alone, the
 * edited text otherwise. SizeFieldKey is separate and filters single key codes. A row's name field
 * becomes the last part of its test's name.
 */
#include "settings/PlayListEditor.h"

#include <gtest/gtest.h>

#include "rules/Text.h"
#include "search/PlayList.h"

namespace {

using List = std::vector<std::string>;

// Ten different words, so a cut at the wrong place or from the wrong end shows up in the
// comparison.
const List kTen{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};

// Count must lie between 0 and 10: beyond that the range runs past the end of kTen.
List First(std::ptrdiff_t count) {
  return List(kTen.begin(), kTen.begin() + count);
}

// The name goes to the test framework, which takes only letters, digits and underscores and needs
// it unique within the table.
struct TextCase {
  const char* name;
  std::string file;
  std::string text;
};

class PlayListEditorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlayListEditorTextTest, ShowsEveryKeptEntryEndedByCrLf) {
  EXPECT_EQ(PlayListEditorText(GetParam().file), GetParam().text);
}

// A line is dropped when it is empty or only spaces, while the spaces around a kept entry stay. A
// CR alone ends a line here, so "a\rb\r" shows two entries, but an LF alone does not, so "a\nb"
// remains one.
INSTANTIATE_TEST_SUITE_P(
    Files, PlayListEditorTextTest,
    ::testing::Values(TextCase{"blank_line_left_out", "a\r\n\r\nb\r\n", "a\r\nb\r\n"},
                      TextCase{"space_line_left_out", "a\r\n   \r\nb", "a\r\nb\r\n"},
                      TextCase{"spaces_kept", " a \r\n", " a \r\n"},
                      TextCase{"cr_alone_ends_a_line", "a\rb\r", "a\r\nb\r\n"},
                      TextCase{"lf_alone_stays", "a\nb\r\n", "a\nb\r\n"}, TextCase{"empty", "", ""},
                      TextCase{"only_blanks", "\r\n \r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The size may be zero or negative, which must give no lines.
struct SaveCase {
  const char* name;
  std::string text;
  platform::Integer size;
  List lines;
};

class PlayListEditorLinesTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(PlayListEditorLinesTest, KeepsTheCountTheSizeAllows) {
  EXPECT_EQ(PlayListEditorLines(GetParam().text, GetParam().size), GetParam().lines);
}

// Cutting at CR LF leaves an empty piece after a final line end, so "a\r\nb\r\n" gives three
// pieces. That last piece is not counted against the size: three ended lines at size 3 keep all
// four pieces, while size 2 keeps just the first two.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlayListEditorLinesTest,
    ::testing::Values(
        SaveCase{"ten_lines_size_3", rules::JoinLines(kTen), 3, First(3)},
        SaveCase{"two_lines_size_10", "a\r\nb\r\n", 10, {"a", "b", ""}},
        SaveCase{"size_equal_to_lines", rules::JoinLines(First(3)), 3, {"one", "two", "three", ""}},
        SaveCase{"size_one_below", rules::JoinLines(First(3)), 2, First(2)},
        SaveCase{"size_two_below", rules::JoinLines(First(3)), 1, First(1)},
        SaveCase{"no_final_line_end", "a\r\nb", 10, {"a", "b"}},
        SaveCase{"no_final_line_end_cut", "a\r\nb\r\nc", 1, {"a"}},
        SaveCase{"empty_text", "", 10, {}}, SaveCase{"size_zero", "a\r\nb\r\n", 0, {}},
        SaveCase{"negative_size", "a\r\nb\r\n", -4, {}},
        SaveCase{"inner_blank_lines_kept", "a\r\n\r\n  \r\nb\r\n", 10, {"a", "", "  ", "b", ""}},
        // Only CR LF cuts: a lone CR or LF stays inside its piece.
        SaveCase{"lone_cr_and_lf_stay", "a\rb\r\nc\nd\r\n", 10, {"a\rb", "c\nd", ""}},
        SaveCase{"lf_cr_is_no_line_end", "a\n\rb", 10, {"a\n\rb"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Joining ends each piece with CR LF, so the empty last piece becomes an extra blank line in the
// file. Reading the history back drops it, and the entries are the same two.
TEST(PlayListEditorLines, TwoLinesSavedShowTwoEntries) {
  const List lines = PlayListEditorLines("a\r\nb\r\n", 10);
  EXPECT_EQ(rules::JoinLines(lines), "a\r\nb\r\n\r\n");
  EXPECT_EQ(ReadPlayList(rules::JoinLines(lines)), (List{"a", "b"}));
}

// No pieces at all join to zero bytes; a single empty piece would have left a CR LF in the file.
TEST(PlayListEditorLines, EmptyEditorEmptiesTheFile) {
  EXPECT_EQ(rules::JoinLines(PlayListEditorLines("", 10)), "");
}

// Shown is the text first put in the editor, now is its text at Save, and current is the history
// at that moment.
struct StaleCase {
  const char* name;
  std::string shown;
  std::string now;
  List current;
  platform::Integer size;
  List lines;
};

class PlayListLinesToSaveTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(PlayListLinesToSaveTest, UnchangedTextKeepsTheSongsPlayedMeanwhile) {
  const StaleCase& c = GetParam();
  EXPECT_EQ(PlayListLinesToSave(c.shown, c.now, c.current, c.size), c.lines);
}

// Two empty texts count as unchanged, so the last row keeps "new", while clearing a filled editor
// saves nothing. The kept history gets the same empty last piece and the same cut as edited text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayListLinesToSaveTest,
    ::testing::Values(
        // Two songs played while the window stood open: they are kept.
        StaleCase{"unchanged_keeps_new_songs",
                  "a\r\nb\r\n",
                  "a\r\nb\r\n",
                  {"new", "a", "b"},
                  10,
                  {"new", "a", "b", ""}},
        // The size still counts over the current history.
        StaleCase{"unchanged_size_applies",
                  "a\r\nb\r\n",
                  "a\r\nb\r\n",
                  {"new", "a", "b"},
                  2,
                  {"new", "a"}},
        StaleCase{"unchanged_size_cuts", "a\r\nb\r\n", "a\r\nb\r\n", {"new", "a", "b"}, 1, {"new"}},
        // The history file went away meanwhile: nothing to keep.
        StaleCase{"unchanged_history_gone", "a\r\n", "a\r\n", {}, 10, {}},
        // What the user edited wins, even over newer songs.
        StaleCase{"edited_wins", "a\r\nb\r\n", "b\r\n", {"new", "a", "b"}, 10, {"b", ""}},
        StaleCase{"edited_to_empty", "a\r\nb\r\n", "", {"new", "a", "b"}, 10, {}},
        StaleCase{"edited_size_applies", "a\r\n", "x\r\ny\r\nz\r\n", {"a"}, 1, {"x"}},
        StaleCase{"nothing_shown_nothing_typed", "", "", {"new"}, 10, {"new", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Passed is the key code the field receives; 0 means the key is swallowed.
struct KeyCase {
  const char* name;
  platform::Integer key;
  platform::Integer passed;
};

class SizeFieldKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SizeFieldKeyTest, DigitsPointAndBackspacePass) {
  EXPECT_EQ(SizeFieldKey(GetParam().key), GetParam().passed);
}

// Slash and colon stand directly before '0' and after '9' in ASCII, so they catch a digit range
// that is one too wide. The codes 233 and -1 check that values outside ASCII are swallowed too.
INSTANTIATE_TEST_SUITE_P(
    Keys, SizeFieldKeyTest,
    ::testing::Values(KeyCase{"digit_0", '0', '0'}, KeyCase{"digit_7", '7', '7'},
                      KeyCase{"digit_9", '9', '9'}, KeyCase{"full_stop", '.', '.'},
                      KeyCase{"backspace", 8, 8}, KeyCase{"letter_a", 'a', 0},
                      KeyCase{"minus", '-', 0}, KeyCase{"plus", '+', 0}, KeyCase{"comma", ',', 0},
                      KeyCase{"slash", '/', 0}, KeyCase{"colon", ':', 0}, KeyCase{"space", ' ', 0},
                      KeyCase{"enter", 13, 0}, KeyCase{"tab", 9, 0}, KeyCase{"escape", 27, 0},
                      KeyCase{"delete", 127, 0}, KeyCase{"latin1_byte", 233, 0},
                      KeyCase{"negative", -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
