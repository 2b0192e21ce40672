#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Runtime.h"
#include "platform/desktop/Instance.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using platform::desktop::FileLock;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempFolder>("lock");
    dir_ = folder_->Path();
    saved_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  }
  void TearDown() override {
    if (saved_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    folder_.reset();
  }
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path dir_;
  std::string saved_;
};

TEST_F(FileLockTest, SecondTakerFindsItBusyUntilItIsGone) {
  const auto path = dir_ / "instance.lock";
  FileLock first, second;
  ASSERT_EQ(first.Take(path), FileLock::Result::Taken);
  EXPECT_EQ(second.Take(path), FileLock::Result::Busy);
  EXPECT_FALSE(second.Held());

  first.Remove();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(second.Take(path), FileLock::Result::Taken);
}

TEST_F(FileLockTest, ALockDiesWithItsProcess) {
  const auto path = dir_ / "instance.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    FileLock lock;
    const char ok = lock.Take(path) == FileLock::Result::Taken ? 'y' : 'n';
    [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  FileLock mine;
  EXPECT_EQ(mine.Take(path), FileLock::Result::Busy);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(mine.Take(path), FileLock::Result::Taken);  // the crashed holder's file is reused
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FileLockTest, NoFolderNoLock) {
  FileLock lock;
  EXPECT_EQ(lock.Take(dir_ / "missing" / "instance.lock"), FileLock::Result::Failed);
}

TEST_F(FileLockTest, RuntimeFolderIsPrivate) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  const auto folder = platform::desktop::RuntimeFolder();
  ASSERT_EQ(folder, dir_ / "vindaro");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileLockTest, OpenRuntimeFolderIsNotTrusted) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  fs::create_directory(dir_ / "vindaro");
  fs::permissions(dir_ / "vindaro", fs::perms::all);
  EXPECT_TRUE(platform::desktop::RuntimeFolder().empty());
}

TEST_F(FileLockTest, WithoutRuntimeDirAPrivateFolderUnderTmp) {
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(platform::desktop::RuntimeFolder(),
            fs::path("/tmp/vindaro-" + std::to_string(::getuid())));
}

// A fresh account without ~/.config: "appdata" names a folder that exists, made private, so
// the program's own folder can be made in it.
TEST(AppDataFallback, MakesTheConfigFolderOfAFreshAccount) {
  testsupport::TempFolder home("home");
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string config = savedConfig ? savedConfig : "";
  const char* savedAppdata = std::getenv("appdata");
  const std::string appdata = savedAppdata ? savedAppdata : "";
  ::setenv("HOME", home.Path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("appdata");

  const std::string folder = platform::Environ("appdata");

  ::setenv("HOME", savedHome.c_str(), 1);
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (savedAppdata) ::setenv("appdata", appdata.c_str(), 1);
  EXPECT_EQ(folder, (home.Path() / ".config").string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}
