#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "platform/Runtime.h"
#include "platform/desktop/session/Instance.h"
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

// The runtime folder as it may be found, and where the single-instance lock then lives: the
// user's own folder is made private and used; a link, another user's folder or a file is not
// trusted, and the lock falls back to the data folder. Either way a second start finds it busy.
// Named so that run-as-user.sh runs it again as an ordinary user, who cannot write into another
// user's folder as root can.
TEST_F(FileLockTest, RuntimeFoldersFoundOpenAreRepairedOthersLeftAlone) {
  using platform::desktop::ClaimInstance;
  const fs::path runtime = dir_ / "runtime";
  const fs::path found = runtime / "vindaro";
  const fs::path data = dir_ / "data" / "Vindaro";
  // Prepared by run-as-user.sh for an ordinary user: a runtime directory holding a "vindaro"
  // folder of root's.
  const char* foreign = std::getenv("VINDARO_TEST_FOREIGN_RUNTIME");
  const bool root = ::getuid() == 0;
  const struct {
    const char* what;
    std::function<bool()> make;  // false: this case cannot be arranged here
    bool trusted;
  } cases[] = {
      {"missing", [] { return true; }, true},
      {"own, 0755",
       [&] { return ::mkdir(found.c_str(), 0755) == 0 && ::chmod(found.c_str(), 0755) == 0; },
       true},
      {"own, 0777",
       [&] { return ::mkdir(found.c_str(), 0777) == 0 && ::chmod(found.c_str(), 0777) == 0; },
       true},
      {"own, 0700", [&] { return ::mkdir(found.c_str(), 0700) == 0; }, true},
      {"a link to an own private folder",
       [&] {
         fs::create_directory(dir_ / "elsewhere");
         fs::permissions(dir_ / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(dir_ / "elsewhere", found);
         return true;
       },
       false},
      {"a plain file", [&] { return std::ofstream(found).good(); }, false},
      {"another user's, 0755",
       [&] {
         if (foreign != nullptr) {
           ::setenv("XDG_RUNTIME_DIR", foreign, 1);
           return true;
         }
         return root && ::mkdir(found.c_str(), 0755) == 0 &&
                ::chown(found.c_str(), 65534, 65534) == 0;
       },
       false},
  };
  for (const auto& c : cases) {
    fs::remove_all(runtime);
    fs::remove_all(dir_ / "elsewhere");
    fs::remove_all(data.parent_path());
    fs::create_directories(runtime);
    fs::create_directories(data.parent_path());
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (!c.make()) {
      std::cout << "not arranged here: " << c.what << "\n";
      continue;
    }
    const fs::path folder = platform::desktop::RuntimeFolder();
    if (c.trusted) {
      ASSERT_EQ(folder, found) << c.what;
      struct stat st {};
      ASSERT_EQ(::lstat(found.c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    } else {
      EXPECT_TRUE(folder.empty()) << c.what << ": " << folder;
    }
    FileLock first, second;
    const auto claim = ClaimInstance(first, folder, data);
    ASSERT_EQ(claim.result, FileLock::Result::Taken) << c.what;
    EXPECT_EQ(claim.showFolder, c.trusted ? found : fs::path()) << c.what;
    EXPECT_EQ(fs::exists(data / "instance.lock"), !c.trusted) << c.what;
    EXPECT_EQ(ClaimInstance(second, folder, data).result, FileLock::Result::Busy) << c.what;
    // A later start that does find a private runtime folder honours the data folder's lock.
    if (!c.trusted) {
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "fresh").c_str(), 1);
      fs::create_directories(dir_ / "fresh");
      const fs::path fresh = platform::desktop::RuntimeFolder();
      ASSERT_FALSE(fresh.empty()) << c.what;
      EXPECT_EQ(ClaimInstance(second, fresh, data).result, FileLock::Result::Busy) << c.what;
      fs::remove_all(dir_ / "fresh");
    }
    first.Remove();
    EXPECT_EQ(ClaimInstance(second, folder, data).result, FileLock::Result::Taken) << c.what;
  }
}

// Without any place for a lock (no runtime folder, a data folder that cannot be made), the
// claim fails calmly and the program runs.
TEST_F(FileLockTest, NoPlaceForALockFailsCalmly) {
  std::ofstream(dir_ / "file") << "x";
  FileLock lock;
  EXPECT_EQ(platform::desktop::ClaimInstance(lock, {}, dir_ / "file" / "Vindaro").result,
            FileLock::Result::Failed);
  EXPECT_EQ(platform::desktop::ClaimInstance(lock, {}, {}).result, FileLock::Result::Failed);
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
