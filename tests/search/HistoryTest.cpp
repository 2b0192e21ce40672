/*
 * Runs the widget over a real data folder and a simulated desktop to check how playlist.txt is
 * loaded at the start and rewritten by a search. A test writes the file before Start, because the
 * start fills the list and the field from it. Search then plants an answer and raises Enter, after
 * which the file, the list and the field are compared. The last group repeats this with a history
 * that is unreadable, read-only or a symbolic link.
 */
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "search/SearchAnswer.h"
#include "tests/app/SimFixture.h"

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file reads as empty text, so a test that expects entries fails on the
// comparison instead of throwing.
std::string Read(const fs::path& p) {
  return platform::ReadWholeFile(p).value_or("");
}

class HistoryTest : public SimTest {
 protected:
  fs::path PlayList() const { return DataFolderPath() / "playlist.txt"; }
  // Creates the folder itself because it runs before Start. Binary mode keeps the line ends
  // exactly as given, and the temporary stream is closed at the end of its statement, so the text
  // is on disk before the widget reads it.
  void WriteHistory(const std::string& text) {
    fs::create_directories(DataFolderPath());
    std::ofstream(PlayList(), std::ios::binary) << text;
  }
  // What the data folder holds, sorted: the history and the options file the start made.
  std::vector<std::string> DataFolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(DataFolderPath()))
      names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted before being compared
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A search for `text` that the service answers.
  void Search(const std::string& text) {
    // Answers are looked up by URL, so this key has to be the same URL the widget builds for
    // `text`.
    sim::Desktop().web.answers[SearchUrl("http://127.0.0.1:24780", text)] =
        "127.0.0.1:24780/watch?v=x&amp;feature";
    Form().txtFind.SetText(text);
    platform::Integer key = 13;
    platform::Raise(Form().txtFind.KeyPress, key);
  }
};

// The empty line and the line of three spaces are dropped, while the leading spaces of "  spaced"
// stay. The first entry also goes into the field.
TEST_F(HistoryTest, StartFillsTheListAndTheField) {
  WriteHistory("newest\r\n\r\n  spaced\r\n   \r\nolder\r\n");
  ASSERT_FALSE(Start());
  EXPECT_EQ(Form().cmbFind.List(), (std::vector<std::string>{"newest", "  spaced", "older"}));
  EXPECT_EQ(Form().txtFind.Text(), "newest");
}

TEST_F(HistoryTest, MissingFileLeavesTheFieldAlone) {
  ASSERT_FALSE(Start());
  Form().txtFind.SetText("typed");
  // Loads a second time, after the user has typed, with no history file there: the list stays
  // empty and the typed text is not cleared.
  Form().LoadPlayList();
  EXPECT_EQ(Form().cmbFind.ListCount(), 0);
  EXPECT_EQ(Form().txtFind.Text(), "typed");
}

TEST_F(HistoryTest, SuccessfulSearchGoesOnTop) {
  WriteHistory("b\r\na\r\n");
  ASSERT_FALSE(Start());
  Search("  c");
  EXPECT_EQ(Read(PlayList()), "  c\r\nb\r\na\r\n");
  EXPECT_EQ(Form().cmbFind.List()[0], "  c");
  EXPECT_EQ(Form().txtFind.Text(), "  c");
  // "a" is already the third entry, so it moves to the top instead of appearing twice, and the
  // file still has three lines.
  Search("a");
  EXPECT_EQ(Read(PlayList()), "a\r\n  c\r\nb\r\n");
}

TEST_F(HistoryTest, FailedSearchIsNotRecorded) {
  WriteHistory("b\r\n");
  ASSERT_FALSE(Start());
  // No answer is planted for this text, so the fetch fails and the file must keep its bytes.
  Form().txtFind.SetText("nowhere");
  platform::Integer key = 13;
  platform::Raise(Form().txtFind.KeyPress, key);
  EXPECT_EQ(Read(PlayList()), "b\r\n");
}

TEST_F(HistoryTest, SizeCountsEarlierEntries) {
  ASSERT_FALSE(Start());
  // The limit leaves out the new entry: "4" is written with the two before it, "3" and "2", which
  // makes three lines, and "1" drops out.
  App().PlayListSize = 2;
  for (const char* s : {"1", "2", "3", "4"}) Search(s);
  EXPECT_EQ(Read(PlayList()), "4\r\n3\r\n2\r\n");
}

TEST_F(HistoryTest, BlankEntryIsWrittenAndSkippedOnLoading) {
  WriteHistory("older\r\n");
  ASSERT_FALSE(Start());
  // The empty text is written as an empty line, but loading skips it. The field therefore changes
  // from empty to "older", the first entry that is left.
  Search("");
  EXPECT_EQ(Read(PlayList()), "\r\nolder\r\n");
  EXPECT_EQ(Form().txtFind.Text(), "older");
  EXPECT_EQ(Form().cmbFind.ListCount(), 1);
}

// Without a CR the whole text is a single line, so the LFs remain inside the entry, the last one
// included.
TEST_F(HistoryTest, LfOnlyFileIsOneEntry) {
  WriteHistory("a\nb\n");
  ASSERT_FALSE(Start());
  EXPECT_EQ(Form().cmbFind.List(), std::vector<std::string>{"a\nb\n"});
}

TEST_F(HistoryTest, UnreadableAndUnwritableHistoryIsNoHarm) {
  // A folder where the file should be: it can be neither read nor replaced, even by root.
  fs::create_directories(PlayList() / "in the way");
  ASSERT_FALSE(Start());
  EXPECT_EQ(Form().cmbFind.ListCount(), 0);

  Search("song");

  EXPECT_EQ(Form().PlayState, 0);  // the song plays all the same
  EXPECT_EQ(sim::Desktop().shell.movies.size(), 1u);
  EXPECT_TRUE(fs::is_directory(PlayList() / "in the way"));
  EXPECT_EQ(Form().cmbFind.ListCount(), 0);
  // Here playlist.txt is the folder that stands in the way. The exact list also shows that the
  // failed rewrite left no file of its own behind.
  EXPECT_EQ(DataFolderNames(), (std::vector<std::string>{"options.cfg", "playlist.txt"}));
}

TEST_F(HistoryTest, RewriteLeavesNoTemporaryFiles) {
  WriteHistory("a\r\n");
  ASSERT_FALSE(Start());
  Search("b");
  // A temporary file left by the rewrite would show up here as a third name.
  EXPECT_EQ(DataFolderNames(), (std::vector<std::string>{"options.cfg", "playlist.txt"}));
}

TEST_F(HistoryTest, RewriteKeepsTheFilePermissions) {
  WriteHistory("a\r\n");
  fs::permissions(PlayList(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(Start());
  Search("b");
  // The mask keeps the permission bits alone, so the comparison is with owner read and write
  // exactly. A replacement that took on wider default permissions would fail it.
  EXPECT_EQ(fs::status(PlayList()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The user's history file is theirs: what the widget cannot read, or must not write, it
// leaves whole; a link to it stays a link. The song plays in every case.
enum class Kept { Unreadable, ReadOnly, Linked };

class HistoryTheUserKeeps : public HistoryTest, public ::testing::WithParamInterface<Kept> {};

TEST_P(HistoryTheUserKeeps, SongPlaysAndTheFileIsRespected) {
  // The link's target lies outside the data folder, so the final listing of that folder still
  // holds two names.
  const fs::path target = root_.Path() / "dotfiles" / "history.txt";
  switch (GetParam()) {
    case Kept::Unreadable:
      if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file: run as a normal user to check this";
      WriteHistory("one\r\ntwo\r\n");
      fs::permissions(PlayList(), fs::perms::none);
      break;
    case Kept::ReadOnly:
      WriteHistory("one\r\ntwo\r\n");
      fs::permissions(PlayList(), fs::perms::owner_read | fs::perms::group_read);
      break;
    case Kept::Linked:
      fs::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary) << "one\r\ntwo\r\n";
      fs::create_directories(DataFolderPath());
      fs::create_symlink(target, PlayList());
      break;
  }
  ASSERT_FALSE(Start());
  Search("three");
  EXPECT_EQ(Form().PlayState, 0);

  // Lets the check itself read the file again after Kept::Unreadable took every permission away.
  // `add` leaves the other bits as they are, and on the link it acts on the target.
  fs::permissions(PlayList(), fs::perms::owner_read, fs::perm_options::add);
  switch (GetParam()) {
    case Kept::Unreadable:
    case Kept::ReadOnly:
      EXPECT_EQ(Read(PlayList()), "one\r\ntwo\r\n");
      break;
    case Kept::Linked:
      // symlink_status looks at the link itself, where status would follow it. A rewrite that put
      // a plain file in its place would fail here, even with the right text.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(PlayList())));
      EXPECT_EQ(Read(target), "three\r\none\r\ntwo\r\n");
      EXPECT_EQ(Form().cmbFind.List()[0], "three");
      break;
  }
  // Nothing was left beside the file.
  EXPECT_EQ(DataFolderNames(), (std::vector<std::string>{"options.cfg", "playlist.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Files, HistoryTheUserKeeps,
                         ::testing::Values(Kept::Unreadable, Kept::ReadOnly, Kept::Linked),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kept::Unreadable:
                               return std::string("Unreadable");
                             case Kept::ReadOnly:
                               return std::string("ReadOnly");
                             case Kept::Linked:
                               return std::string("Linked");
                           }
                           // Not reached for the three values above; it gives the lambda a result
                           // on every path.
                           return std::string();
                         });

}  // namespace
