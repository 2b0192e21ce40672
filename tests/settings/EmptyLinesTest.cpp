// Files made of millions of empty lines (20 MB of CR each): the widget starts with what they
// hold, and reading them keeps no list of their lines. Measured in a child process of its own,
// so nothing else this suite did counts; the bound is generous (a list of the lines cost over
// 25 times the files' size).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/Program.h"
#include "platform/Runtime.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(EmptyLines, TwentyMegabytesOfCarriageReturnsLoadInASmallMultipleOfTheirSize) {
  constexpr std::size_t kSize = 20 << 20;
  testsupport::TempFolder root("empty-lines");
  const fs::path data = root / "Vindaro";
  fs::create_directories(data);
  {
    const std::string crs(kSize, '\r');
    std::ofstream(data / "options.cfg", std::ios::binary) << "[AUH]=1\r" << crs;
    std::ofstream(data / "playlist.txt", std::ios::binary) << crs << "last\r\n";
  }

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const long before = PeakKilobytes();
    sim::Reset();
    sim::Desktop().session.appdata = root.Path().string();
    long result[3] = {0, 0, 0};
    {
      Program program;
      program.Main->Load();
      platform::DoEvents();
      result[0] = program.App.AutoHide == platform::True;
      result[1] = program.Main->cmbFind.List() == std::vector<std::string>{"last"};
    }
    result[2] = PeakKilobytes() - before;
    (void)!::write(report[1], result, sizeof result);
    ::_exit(0);
  }
  ::close(report[1]);
  long result[3] = {0, 0, 0};
  const bool reported = ::read(report[0], result, sizeof result) == sizeof result;
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reported) << "the child ended early, status " << status;
  EXPECT_EQ(result[0], 1) << "the option on the first line";
  EXPECT_EQ(result[1], 1) << "the one entry after the empty lines";
  const long files = 2 * kSize / 1024;
  std::cout << "peak grew by " << result[2] / 1024 << " MB for " << files / 1024
            << " MB of files\n";
  // Under AddressSanitizer every allocation carries red zones and a quarantine: only a plain
  // build's figure says what the readers keep.
  if (::dlsym(RTLD_DEFAULT, "__asan_init") != nullptr) return;
  EXPECT_LT(result[2], 4 * files);
}

}  // namespace
