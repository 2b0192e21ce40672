// The options Save killed at any moment: options.cfg stays whole, and the next start removes
// the temporaries the killed writes left, and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "app/Program.h"
#include "platform/Files.h"
#include "platform/sim/Sim.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The writer saves the sizes 11 and 10 by turns, so once its first Save is done the file must hold
// exactly one of these two texts. Any other content means a write was cut in the middle.
const std::string kTen = "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n";
const std::string kEleven = "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=11\r\n[NTF]=1\r\n";

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // directory_iterator gives the entries in no set order, so sorting keeps the result the same
  // from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

bool Leftover(const std::string& name) {
  return platform::IsReplacementName(name, "options.cfg") ||
         platform::IsReplacementName(name, "playlist.txt");
}

TEST(InterruptedOptionsSave, OptionsStayWholeAndTheNextStartRemovesOnlyTheLeftovers) {
  testsupport::TempFolder root("options-kill");
  const fs::path data = root / "Vindaro";
  const fs::path options = data / "options.cfg";

  // The fixed seed repeats the same series of delays on every run, though the exact step each kill
  // interrupts still depends on the machine.
  std::mt19937 random(5);
  for (int round = 0; round < 25; ++round) {
    std::string line;
    auto writer = testsupport::StartAnnounced(
        [&](int fd) {
          return std::vector<std::string>{OPTIONS_WRITER, root.Path().string(), std::to_string(fd)};
        },
        line, std::chrono::seconds(20));
    // The writer announces itself only after its first Save, so from here on a missing options.cfg
    // is a failure and not a slow start.
    ASSERT_EQ(line, "saving") << "round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    writer.Kill();
    const std::string now = platform::ReadWholeFile(options).value_or("<none>");
    ASSERT_TRUE(now == kTen || now == kEleven) << "round " << round << ": " << now;
  }
  const auto before = Names(data);
  // This count is printed and not asserted, since a kill that lands between two writes leaves no
  // temporary behind.
  const auto killed = std::count_if(before.begin(), before.end(), Leftover);
  std::cout << killed << " temporaries left by 25 killed writers\n";

  // Names of the same shape that are not the writers' own, and one leftover for certain.
  const std::vector<std::string> others = {"options.cfg.bak",     "options.cfg.Ab12C",
                                           "options.cfg.Ab12Cd7", "options.cfg.Ab-2Cd",
                                           "xoptions.cfg.Ab12Cd", "Options.cfg.Ab12Cd"};
  for (const auto& name : others) std::ofstream(data / name) << "mine";
  std::ofstream(data / "options.cfg.Zz09aB") << "[AUH]=0\r\n[SO";

  sim::Reset();
  sim::Desktop().session.appdata = root.Path().string();
  {
    Program program;
    program.Main->Load();
    // The size the program loaded picks the expected text, 10 for kTen and otherwise kEleven, so
    // this start must have read the surviving file and left its bytes as they were.
    EXPECT_EQ(program.App.PlayListSize == 10 ? kTen : kEleven,
              platform::ReadWholeFile(options).value_or("<none>"));
  }
  const auto after = Names(data);
  EXPECT_EQ(std::count_if(after.begin(), after.end(), Leftover), 0);
  for (const auto& name : others)
    EXPECT_TRUE(std::find(after.begin(), after.end(), name) != after.end()) << name;
  const std::string now = platform::ReadWholeFile(options).value_or("<none>");
  EXPECT_TRUE(now == kTen || now == kEleven) << now;
}

}  // namespace
