// The desktop's URL opener: one address, one argument, no shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "platform/Win32.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts a script named xdg-open first in PATH, has ShellExecuteA open a URL, and checks from the
// script's logs that it ran once with the whole URL. The working directory moves into the scratch
// folder, so files made by a shell reading the URL would turn up there. Both settings belong to
// the whole process, so PATH is restored and the folder left before it is removed.
TEST(Opener, AddressFullOfShellCharactersIsOneArgument) {
  const fs::path dir = fs::temp_directory_path() / ("vindaro-opener-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  const fs::path log = dir / "argv.log";
  // Stands in for xdg-open: records each argument on a line of its own, NUL-ended.
  {
    std::ofstream script(dir / "bin" / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << log.string()
           << "'\necho run >> '" << (dir / "runs").string() << "'\n";
  }
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH");
  ::setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
  ::chdir(dir.c_str());  // where a stray "touch pwned" would land

  const std::string url =
      "http://127.0.0.1:24780/watch?v=a;b $(touch pwned) `touch pwned2` 'q' \"d\" e\nf|g&h>x";
  platform::ShellExecuteA(0, "open", url.c_str(), nullptr, nullptr, platform::SW_SHOWNORMAL);

  std::string recorded;
  // The script logs its arguments before its run line, so once runs exists argv.log is complete.
  for (int i = 0; i < 100 && !fs::exists(dir / "runs"); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(200ms);
  recorded = platform::ReadWholeFile(log).value_or("");
  ::setenv("PATH", savedPath.c_str(), 1);

  // A URL split at its first space would have a NUL after a;b too.
  EXPECT_EQ(recorded, url + std::string(1, '\0'));
  std::ifstream runs(dir / "runs");
  std::string line;
  int count = 0;
  while (std::getline(runs, line)) ++count;
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
  EXPECT_FALSE(fs::exists(dir / "x"));
  ::chdir("/");
  fs::remove_all(dir);
}
