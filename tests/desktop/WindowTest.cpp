// The real binary on a private Xvfb display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>

#include "tests/support/Process.h"
#include "tests/support/XServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::XServer;

namespace {

// What a folder holds, with each file's size and change time.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A missing folder and an empty one both give an empty map, so a test that compares snapshots
  // also notices when a folder appears with something in it.
  if (!fs::exists(folder, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    const auto time = fs::last_write_time(e.path(), ec).time_since_epoch().count();
    // Directories count with size 0, but their change time still tells when an entry in them was
    // added or removed. The top folder itself is not listed.
    out[e.path().string()] =
        std::to_string(e.is_regular_file() ? e.file_size() : 0) + "@" + std::to_string(time);
  }
  return out;
}

// Tries the lock instead of looking for its owner. The file is opened without O_CREAT, so asking
// does not make it, and a missing file counts as not locked.
bool LockedByOthers(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes flock fail at once where it would otherwise wait for the holder. If the lock is
  // free it is taken for a moment, and the close below gives it back.
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

}  // namespace

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x_ = new XServer(); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    // The process id and the test's name keep the folders of parallel runs apart; what an earlier
    // run with the same id left is removed first.
    home_ = fs::temp_directory_path() /
            ("vindaro-desktop-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    appdata_ = home_ / "appdata";
    fs::create_directories(appdata_);
  }
  void TearDown() override {
    // The processes go before the folder does, so that none of them writes into it while it is
    // being removed.
    for (auto& p : started_) p.Kill();
    fs::remove_all(home_);
  }

  testsupport::Env Environment() const {
    return {{"DISPLAY", x_->Display()},
            {"appdata", appdata_.string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"HOME", home_.string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};  // leaks inside the toolkit are not ours to judge
  }
  // Starts the binary in the common environment, where an entry of `env` replaces the one with the
  // same key.
  Process& Launch(testsupport::Env env = {}) {
    auto merged = Environment();
    for (auto& [k, v] : env) merged[k] = v;
    started_.push_back(Process::Start({VINDARO_BINARY}, merged));
    return started_.back();
  }
  std::string WaitForWidget() { return x_->WaitForWindow("Vindaro", 20s); }
  fs::path LockFolder() const { return home_ / "run" / "vindaro"; }

  static XServer* x_;
  fs::path home_;
  fs::path appdata_;
  std::deque<Process> started_;  // deque: references stay valid as it grows
};

XServer* WindowTest::x_ = nullptr;

TEST_F(WindowTest, MapsOneWindowCentredOnTheScreen) {
  Launch();
  const std::string window = WaitForWidget();
  ASSERT_FALSE(window.empty());

  const auto g = x_->GeometryOf(window);
  EXPECT_EQ(g.width, 234);
  EXPECT_EQ(g.height, 66);
  // On a screen of 1280 by 1024 this is x = 523 and, below, y = 479.
  EXPECT_EQ(g.x, (1280 - 234) / 2);
  EXPECT_EQ(g.y, (1024 - 66) / 2);
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u);
  EXPECT_TRUE(fs::is_directory(appdata_ / "Vindaro"));
  EXPECT_TRUE(LockedByOthers(LockFolder() / "VindaroRun"));
}

TEST_F(WindowTest, SecondStartExitsAtOnceAndLeavesNoTrace) {
  Process& first = Launch();
  ASSERT_FALSE(WaitForWidget().empty());
  fs::remove_all(appdata_ / "Vindaro");  // so that any touch would show
  const auto before = Snapshot(appdata_);

  Process& second = Launch();
  // The windows are counted only after the second process has ended.
  const auto code = second.Wait(10s);

  ASSERT_TRUE(code.has_value()) << "the second instance kept running";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u);
  EXPECT_EQ(Snapshot(appdata_), before);
  EXPECT_TRUE(first.Running());
}

TEST_F(WindowTest, AfterClosingNothingIsHeldAndARestartWorks) {
  Process& first = Launch();
  ASSERT_FALSE(WaitForWidget().empty());
  // Checked while the program runs, so that the absence below means removed and not never made.
  ASSERT_TRUE(fs::exists(LockFolder() / "instance.lock"));

  first.Signal(SIGTERM);  // the session ends: the window is closed from outside
  const auto code = first.Wait(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(fs::exists(LockFolder() / "instance.lock"));
  EXPECT_FALSE(fs::exists(LockFolder() / "VindaroRun"));

  // The restart uses the same home and runtime folders, so anything left behind would be in its
  // way.
  Launch();
  EXPECT_FALSE(WaitForWidget().empty());
}

TEST_F(WindowTest, UncreatableDataFolderStillStarts) {
  // Not even root can make a folder under /proc, so creating it fails whoever runs the test.
  Process& p = Launch({{"appdata", "/proc/vindaro-none"}});
  EXPECT_FALSE(WaitForWidget().empty());
  EXPECT_TRUE(p.Running());
}
