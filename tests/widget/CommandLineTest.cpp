// The widget's command line, with no display at all: help, version and wrong usage end before
// the toolkit would look for one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "rules/Version.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The binary run with `args` where no display can be found: DISPLAY, WAYLAND_DISPLAY and the
// platform choice taken out of the environment.
std::vector<std::string> Headless(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env",
                                "-u",
                                "DISPLAY",
                                "-u",
                                "WAYLAND_DISPLAY",
                                "-u",
                                "QT_QPA_PLATFORM",
                                "-u",
                                "XDG_SESSION_TYPE",
                                VINDARO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

Outcome RunHeadless(const std::vector<std::string>& args) {
  const testsupport::TempFolder folder("cl");
  const fs::path errFile = folder.Path() / "stderr.txt";
  // Any start that got past the command line would need a display, or take the instance lock.
  const testsupport::Env env{{"XDG_RUNTIME_DIR", folder.Path().string()},
                             {"appdata", (folder.Path() / "appdata").string()}};
  Outcome o;
  const auto run = testsupport::Run(Headless(args), env, 20s);
  o.exitCode = run.exitCode;
  o.out = run.out;
  auto p = testsupport::Process::Start(Headless(args), env, -1, errFile.string());
  p.Wait(20s);
  o.err = platform::ReadWholeFile(errFile).value_or("");
  EXPECT_FALSE(fs::exists(folder.Path() / "appdata")) << "the program started";
  EXPECT_FALSE(fs::exists(folder.Path() / "vindaro")) << "the program looked for an instance";
  return o;
}

}  // namespace

TEST(CommandLine, HelpNamesTheOptionsAndEnds) {
  for (const char* option : {"--help", "-h"}) {
    const Outcome o = RunHeadless({option});
    EXPECT_EQ(o.exitCode, 0) << option;
    EXPECT_NE(o.out.find("Usage: vindaro [options]"), std::string::npos) << o.out;
    for (const char* named : {"--help", "--version", "-v, --verbose"})
      EXPECT_NE(o.out.find(named), std::string::npos) << named << " in\n" << o.out;
    EXPECT_EQ(o.err, "");
  }
}

TEST(CommandLine, VersionIsTheBuildsAndEnds) {
  const Outcome o = RunHeadless({"--version"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "Vindaro " + version::Text() + "\n");
  EXPECT_EQ(o.err, "");
}

// Help wins wherever it stands, also beside options that would start the widget.
TEST(CommandLine, HelpBesideOtherOptionsStillOnlyHelps) {
  const Outcome o = RunHeadless({"-v", "-platform", "xcb", "--help"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("Usage:"), std::string::npos);
}

struct Refused {
  const char* name;
  std::vector<std::string> args;
  const char* named;  // what the message names
};

// Named in test listings by its name alone.
void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

class WrongUsage : public ::testing::TestWithParam<Refused> {};

TEST_P(WrongUsage, SaysWhatIsWrongAndEndsWithTwo) {
  const Outcome o = RunHeadless(GetParam().args);
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find(GetParam().named), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.find("\nTry")) << "one line of reason, then the hint";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongUsage,
    ::testing::Values(Refused{"unknown_long", {"--frobnicate"}, "Unknown option 'frobnicate'"},
                      Refused{"unknown_short", {"-x"}, "Unknown option 'x'"},
                      Refused{"letters_run_together", {"-vh"}, "Unknown option 'vh'"},
                      Refused{"value_for_a_switch", {"--verbose=yes"}, "--verbose"},
                      Refused{"platform_without_its_value", {"-platform"}, "platform"},
                      Refused{"song_name", {"blue monday"}, "'blue monday'"},
                      Refused{
                          "unknown_after_a_good_one", {"-v", "--nope"}, "Unknown option 'nope'"}),
    [](const auto& info) { return std::string(info.param.name); });
