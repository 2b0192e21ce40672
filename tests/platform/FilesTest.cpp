// Replacing a file the user may have made or protected by hand.
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::ReadWholeFile;
using platform::ReplaceFile;

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line of a test runs. Binary mode keeps "\r\n" as two bytes on every platform.
void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A failed read becomes a marker that no test expects, so it shows up as a mismatch and cannot
// pass for an empty file.
std::string Read(const fs::path& p) {
  return ReadWholeFile(p).value_or("<unreadable>");
}

// Each test gets a fresh folder. dir_ must stay declared before file_, whose initializer calls
// dir_.Path(). file_ is only a path: nothing exists there until a test makes a file, link or pipe.
class ReplaceFileTest : public ::testing::Test {
 protected:
  testsupport::TempFolder dir_{"files"};
  fs::path file_ = dir_.Path() / "playlist.txt";
};

TEST_F(ReplaceFileTest, OrdinaryFileIsReplacedAndKeepsItsMode) {
  Write(file_, "old\r\n");
  // Mode 0600 differs from the 0644 that a new file gets under the common umask 022, so a
  // replacement that took the default mode would be noticed.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ReplaceFile(file_, "new\r\n"));
  EXPECT_EQ(Read(file_), "new\r\n");
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The file itself is the one entry allowed; a temporary left beside it would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator{}), 1);
}

TEST_F(ReplaceFileTest, MissingFileIsCreated) {
  ASSERT_TRUE(ReplaceFile(file_, "first\r\n"));
  EXPECT_EQ(Read(file_), "first\r\n");
}

// Write-protected by the user: kept whole, also for an administrator who could write it.
TEST_F(ReplaceFileTest, ReadOnlyFileIsLeftAlone) {
  Write(file_, "mine\r\n");
  // Renaming over a file needs write permission on the folder, not on the file, so mode 0444 alone
  // would not stop a replacement. The refusal has to come from ReplaceFile looking at the mode.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(ReplaceFile(file_, "new\r\n"));
  EXPECT_EQ(Read(file_), "mine\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator{}), 1);
}

TEST_F(ReplaceFileTest, UnreadableFileIsLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file: run as a normal user to check this";
  Write(file_, "secret\r\n");
  fs::permissions(file_, fs::perms::owner_write);  // -w-------
  EXPECT_FALSE(ReplaceFile(file_, "new\r\n"));
  // Reading is allowed again before the check; otherwise Read would return its marker and the
  // comparison would fail although the content was kept.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read(file_), "secret\r\n");
}

struct LinkCase {
  const char* name;
  bool relative;      // the link names its target relative to its own folder
  bool targetExists;  // a dangling link makes the file it names
};

// The folder comes from ReplaceFileTest and only the parameter from WithParamInterface.
// TestWithParam would bring in a second ::testing::Test base.
class ReplaceThroughLink : public ReplaceFileTest,
                           public ::testing::WithParamInterface<LinkCase> {};

// A history kept in a dotfiles folder: the link stays, the file it points to is replaced in
// its own folder.
TEST_P(ReplaceThroughLink, LinkSurvivesAndItsTargetIsReplaced) {
  const fs::path dotfiles = dir_.Path() / "dotfiles";
  fs::create_directory(dotfiles);
  const fs::path target = dotfiles / "history.txt";
  // In the dangling case the dotfiles folder exists but history.txt does not, so ReplaceFile has
  // to create it through the link.
  if (GetParam().targetExists) Write(target, "old\r\n");
  // A relative target is resolved from the folder holding the link, not from the working
  // directory: "dotfiles/history.txt" in dir_ leads to the same file as the absolute path.
  fs::create_symlink(GetParam().relative ? fs::path("dotfiles/history.txt") : target, file_);

  ASSERT_TRUE(ReplaceFile(file_, "new\r\n"));
  // symlink_status looks at the link itself, where status would follow it. A plain rename onto
  // file_ would have put a regular file in the link's place.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
  EXPECT_EQ(Read(target), "new\r\n");
  EXPECT_EQ(Read(file_), "new\r\n");
  // Nothing left over in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator{}), 1);
}

// The name field becomes the test's suffix, so it may hold only letters, digits and underscores
// and must be unique in this list.
INSTANTIATE_TEST_SUITE_P(Links, ReplaceThroughLink,
                         ::testing::Values(LinkCase{"absolute", false, true},
                                           LinkCase{"relative", true, true},
                                           LinkCase{"dangling", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplaceFileTest, LinkToAProtectedFileLeavesItAlone) {
  const fs::path target = dir_.Path() / "kept.txt";
  Write(target, "kept\r\n");
  // The protection sits on the target, so ReplaceFile must judge the file the link leads to and
  // not the link.
  fs::permissions(target, fs::perms::owner_read);
  fs::create_symlink(target, file_);
  EXPECT_FALSE(ReplaceFile(file_, "new\r\n"));
  EXPECT_EQ(Read(target), "kept\r\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
}

TEST_F(ReplaceFileTest, LinkLoopAndFolderAreRefusedCalmly) {
  // playlist.txt points to b and b points back to playlist.txt, so following the links never
  // reaches a file.
  fs::create_symlink(dir_.Path() / "b", file_);
  fs::create_symlink(file_, dir_.Path() / "b");
  EXPECT_FALSE(ReplaceFile(file_, "x"));

  const fs::path folder = dir_.Path() / "options.cfg";
  fs::create_directory(folder);
  EXPECT_FALSE(ReplaceFile(folder, "x"));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ReplaceFileTest, FifoIsNeitherReadNorReplaced) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(ReplaceFile(file_, "x"));  // returns at once: nothing opens the pipe and waits
  EXPECT_EQ(fs::status(file_).type(), fs::file_type::fifo);
}

struct NameCase {
  const char* name;
  bool leftover;
};

// The name check takes two strings and touches no disk, so this suite needs no folder.
class ReplacementNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReplacementNames, OnlyTheWritersOwnTemporaryNames) {
  EXPECT_EQ(platform::IsReplacementName(GetParam().name, "playlist.txt"), GetParam().leftover);
}

// A leftover's name is the file's name, a dot and exactly six letters or digits. "a1B2c3" fits;
// "a1B2c3d" has seven, "a1B2c" five, and "a1-2c3" holds a dash. The file's name must match from
// the first character and in letter case.
INSTANTIATE_TEST_SUITE_P(
    Names, ReplacementNames,
    ::testing::Values(NameCase{"playlist.txt.a1B2c3", true}, NameCase{"playlist.txt.XXXXXX", true},
                      NameCase{"playlist.txt", false}, NameCase{"playlist.txt.bak", false},
                      NameCase{"playlist.txt.a1B2c3d", false},
                      NameCase{"playlist.txt.a1B2c", false}, NameCase{"playlist.txt.a1-2c3", false},
                      NameCase{"playlist.txtxa1B2c3", false},
                      NameCase{"Playlist.txt.a1B2c3", false},
                      NameCase{"my playlist.txt.a1B2c3", false}));

TEST_F(ReplaceFileTest, LeftoversOfKilledWritersGoAndNothingElse) {
  const fs::path d = dir_.Path();
  // Only the first two names should go. "options.cfg.Ab12Cd" has the right ending, but its base is
  // not in the list passed to the cleanup, so it stays.
  for (const char* name : {"playlist.txt.Ab12Cd", "gdata.xml.dat.zz99ZZ", "playlist.txt",
                           "playlist.txt.bak", "options.cfg.Ab12Cd", "notes.txt"})
    Write(d / name, "x");
  fs::create_directory(d / "gdata.xml.dat.dir123");  // a folder of that shape is not ours
  // "lnk123" is a valid six-character ending, so it is being a link, not its name, that must save
  // this entry. The same holds for the folder ending in "dir123".
  fs::create_symlink(d / "notes.txt", d / "playlist.txt.lnk123");

  platform::RemoveReplacementLeftovers(d, {"playlist.txt", "gdata.xml.dat"});

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename().string());
  // directory_iterator gives entries in no set order, so the names are sorted before they are
  // compared with the sorted list.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"gdata.xml.dat.dir123", "notes.txt", "options.cfg.Ab12Cd",
                                      "playlist.txt", "playlist.txt.bak", "playlist.txt.lnk123"}));
  platform::RemoveReplacementLeftovers(d / "missing", {"playlist.txt"});  // calm when no folder
}

// A write in progress is no leftover: its temporary stays, and the
// file is committed whole afterwards.
TEST_F(ReplaceFileTest, AWriteInProgressIsNoLeftover) {
  const fs::path d = dir_.Path();
  platform::ReplacementFile live(d / "playlist.txt");
  ASSERT_TRUE(live.Open());
  ASSERT_TRUE(live.Write("new\r\n"));
  // This name has the same shape as the live writer's temporary, so the cleanup cannot tell the
  // two apart by name.
  Write(d / "playlist.txt.Zz09aB", "killed");  // no writer holds this one

  platform::RemoveReplacementLeftovers(d, {"playlist.txt"});

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename().string());
  // playlist.txt does not exist before Commit, so the single entry left must be the live
  // temporary. Its ending is not known in advance, so the checks below test its shape and that it
  // is not the killed one.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(platform::IsReplacementName(left[0], "playlist.txt")) << left[0];
  EXPECT_NE(left[0], "playlist.txt.Zz09aB");
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Read(d / "playlist.txt"), "new\r\n");
}

}  // namespace
