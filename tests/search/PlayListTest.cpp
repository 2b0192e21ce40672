/*
 * Checks the two conversions between history text and a list of entries, newest first, without
 * touching a file. Reading goes from text to entries; writing takes a new entry, the earlier ones
 * and a size, and gives the text to store. Both run from tables, and the expected text is built by
 * a small local helper.
 */
#include "search/PlayList.h"

#include <gtest/gtest.h>

namespace {

using List = std::vector<std::string>;

List Numbered(int n) {
  List out;
  for (int i = 1; i <= n; ++i) out.push_back("song " + std::to_string(i));
  return out;
}

// Ends each entry with CRLF, the last one too, which is the form WritePlayList must produce.
std::string Lines(const List& entries) {
  std::string out;
  for (const auto& e : entries) out += e + "\r\n";
  return out;
}

struct ReadCase {
  const char* name;
  std::string text;
  List entries;
};

class ReadPlayListTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPlayListTest, Reads) {
  EXPECT_EQ(ReadPlayList(GetParam().text), GetParam().entries);
}

// Blank means empty or made of spaces: the line of three spaces is skipped, but a lone tab is an
// entry. Spaces around a text are kept.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadPlayListTest,
    ::testing::Values(ReadCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      ReadCase{"cr_alone_ends_a_line", "a\rb", {"a", "b"}},
                      ReadCase{"lf_only_is_one_entry", "a\nb\nc\n", {"a\nb\nc\n"}},
                      ReadCase{"blank_and_space_lines_skipped", "\r\n   \r\na\r\n\r\n", {"a"}},
                      ReadCase{"spaces_kept", "  lead\r\ntrail  \r\n", {"  lead", "trail  "}},
                      ReadCase{"tab_is_not_blank", "\t\r\n", {"\t"}},
                      ReadCase{"no_final_line_end", "a\r\nb", {"a", "b"}},
                      ReadCase{"empty", "", {}}, ReadCase{"utf8", "Björk\r\n", {"Björk"}}),
    [](const auto& info) { return std::string(info.param.name); });

// `size` limits the earlier entries and leaves out `newEntry`, so size 10 allows eleven lines.
struct WriteCase {
  const char* name;
  std::string newEntry;
  List earlier;
  int size;
  List written;
};

class WritePlayListTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritePlayListTest, Writes) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(WritePlayList(c.newEntry, c.earlier, c.size), Lines(c.written));
}

// Works on its own copy of the list: With(Numbered(2), {"new"}) gives "new", "song 1", "song 2".
List With(List list, std::initializer_list<std::string> front) {
  list.insert(list.begin(), front);
  return list;
}

// In next_drops_oldest the eleven earlier entries are "new" and songs 1 to 10. Ten of them fit, so
// song 10 goes and "newer" stands on top. A negative size acts like zero and still writes the new
// entry. Entries are the same only when they match exactly: another case or a leading space makes
// a separate one.
INSTANTIATE_TEST_SUITE_P(
    Additions, WritePlayListTest,
    ::testing::Values(
        // ten earlier and a new one: eleven lines, the oldest kept
        WriteCase{"ten_plus_new", "new", Numbered(10), 10, With(Numbered(10), {"new"})},
        // eleven earlier (the file after that): the oldest drops
        WriteCase{"next_drops_oldest", "newer", With(Numbered(10), {"new"}), 10,
                  With(With(Numbered(9), {"new"}), {"newer"})},
        WriteCase{"size_zero", "only", Numbered(4), 0, {"only"}},
        WriteCase{"negative_size", "only", Numbered(4), -3, {"only"}},
        // equal to entry 3: it moves to the top and one earlier entry fewer is written
        WriteCase{"duplicate_moves_up",
                  "song 4",
                  Numbered(10),
                  10,
                  {"song 4", "song 1", "song 2", "song 3", "song 5", "song 6", "song 7", "song 8",
                   "song 9", "song 10"}},
        WriteCase{"other_case_kept", "Song 1", Numbered(2), 10, {"Song 1", "song 1", "song 2"}},
        WriteCase{"spaces_count", " song 1", Numbered(1), 10, {" song 1", "song 1"}},
        WriteCase{"blank_entry_written", "", Numbered(2), 10, {"", "song 1", "song 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
