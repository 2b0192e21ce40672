// A history rewrite killed at any moment leaves the old history or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "search/PlayList.h"
#include "tests/support/Process.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const std::string& stem) {
  std::vector<std::string> out;
  for (int i = 0; i < 2000; ++i) out.push_back(stem + " song number " + std::to_string(i));
  return out;
}

std::string Read(const fs::path& p) {
  return platform::ReadWholeFile(p).value_or("");
}

TEST(InterruptedRewrite, LeavesOldOrNewWhole) {
  const fs::path dir = fs::temp_directory_path() / ("vindaro-kill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "playlist.txt";
  const std::string a = WritePlayList("first", Entries("old"), 2000);
  const std::string b = WritePlayList("second", Entries("new"), 2000);
  std::ofstream(file, std::ios::binary) << a;

  std::mt19937 random(7);
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 40; ++round) {
    auto writer = testsupport::Process::Start({HISTORY_WRITER, file.string()});
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    writer.Kill();
    const std::string now = Read(file);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    (now == a ? sawA : sawB)++;
  }
  // Leftover temporary files of killed writers are harmless, but the history itself is whole.
  EXPECT_GT(sawA + sawB, 0);
  fs::remove_all(dir);
}

}  // namespace
