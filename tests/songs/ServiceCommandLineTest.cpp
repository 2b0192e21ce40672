// The service's command line: what each option sets, what is refused and why, and what the
// environment gives when the line says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/Version.h"
#include "songs/CommandLine.h"

namespace {

using Action = songs::ServiceCommand::Action;
using songs::ReadServiceCommand;
using songs::ServiceCommand;
using songs::ServiceEnvironment;

// The four strings are, in order, the home folder, the XDG cache home, the offline switch and the
// scan's hold path. Only the home is set here, so a default library or cache path in a result has
// to come from it.
const ServiceEnvironment kHome{"/home/ann", "", "", ""};

// The environment is handed in as a value, so a case can try any combination without setenv and
// without leaking into the next test. The arguments start at the first option, without a program
// name: a leading plain word would be refused like the stray "songs" below.
ServiceCommand Read(std::vector<std::string_view> args, const ServiceEnvironment& env = kHome) {
  return ReadServiceCommand(args, env);
}

TEST(ServiceCommandLineTest, WithoutOptionsTheHomeGivesTheLibraryAndCache) {
  const ServiceCommand c = Read({});
  // Asserted first, with the problem as its message: after a refusal the settings checked below
  // would only add noise.
  ASSERT_EQ(c.action, Action::kServe) << c.problem;
  EXPECT_EQ(c.library, "/home/ann/Music");
  EXPECT_EQ(c.port, 24780);
  EXPECT_EQ(c.readyFd, -1);
  EXPECT_TRUE(c.notice.empty());
  EXPECT_EQ(c.catalogue.cacheFolder, "/home/ann/.cache/vindaro-songs");
  EXPECT_EQ(c.online.cacheFolder, "/home/ann/.cache/vindaro-songs/online");
  EXPECT_FALSE(c.online.offline);
  EXPECT_EQ(c.online.ytDlp, "yt-dlp");
  // The size is kept in bytes and counted in MiB: 1024 << 20 is 1073741824, or 1 GiB.
  EXPECT_EQ(c.online.mostCacheBytes, std::uint64_t{1024} << 20);
  EXPECT_EQ(c.catalogue.batchSongs, 0u);
  EXPECT_TRUE(c.catalogue.holdScan.empty());
}

TEST(ServiceCommandLineTest, EachOptionSetsItsValue) {
  // The values differ from the defaults pinned in the test above, so an option that was read but
  // dropped would show. Port 0 has to pass as a real value, as it asks the system for a free port.
  const ServiceCommand c =
      Read({"--library", "/srv/songs", "--port", "0", "--ready-fd", "7", "--cache", "/tmp/c",
            "--most-watches", "12", "--notice", "/tmp/n.dat", "--yt-dlp", "/opt/yt-dlp",
            "--yt-dlp-timeout", "1500", "--most-cache", "3"});
  ASSERT_EQ(c.action, Action::kServe) << c.problem;
  EXPECT_EQ(c.library, "/srv/songs");
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.readyFd, 7);
  EXPECT_EQ(c.catalogue.cacheFolder, "/tmp/c");
  EXPECT_EQ(c.online.cacheFolder, "/tmp/c/online");  // the online cache follows the service's
  EXPECT_EQ(c.catalogue.mostWatches, 12u);
  EXPECT_EQ(c.notice, "/tmp/n.dat");
  EXPECT_EQ(c.online.ytDlp, "/opt/yt-dlp");
  EXPECT_EQ(c.online.timeout, std::chrono::milliseconds(1500));
  // The option is given in MiB, so 3 becomes 3 << 20 = 3145728 bytes.
  EXPECT_EQ(c.online.mostCacheBytes, std::uint64_t{3} << 20);
}

TEST(ServiceCommandLineTest, MistakesAreRefusedWithTheirReason) {
  // The numbers lie just past round limits: 65536 is one more than a 16-bit port can hold, 3600001
  // ms one more than an hour, 16777217 one more than 2^24. A missing value and an empty one are
  // told apart: "--port" at the end of the line is incomplete, while "--port" with "" reaches the
  // port's own check and leaves "bad port " with its trailing space.
  const struct {
    std::vector<std::string_view> args;
    const char* problem;
  } cases[] = {
      {{"--port", "65536"}, "bad port 65536"},
      {{"--port", "-1"}, "bad port -1"},
      {{"--port", "80x"}, "bad port 80x"},
      {{"--port", ""}, "bad port "},
      {{"--port"}, "unknown or incomplete option --port"},
      {{"--ready-fd", "two"}, "bad file descriptor two"},
      {{"--cache", ""}, "no cache folder given"},
      {{"--most-watches", "1e3"}, "bad number of watches 1e3"},
      {{"--notice", ""}, "no notice file given"},
      {{"--yt-dlp", ""}, "no yt-dlp given"},
      {{"--yt-dlp-timeout", "0"}, "bad yt-dlp time-out 0"},
      {{"--yt-dlp-timeout", "3600001"}, "bad yt-dlp time-out 3600001"},
      {{"--most-cache", "16777217"}, "bad cache size 16777217"},
      {{"--loud", "yes"}, "unknown option --loud"},
      {{"songs"}, "unknown or incomplete option songs"},
      {{"--library", ""}, "no library folder: give --library"},
      // The first mistake is the one told, and a later --help does not hide it.
      {{"--port", "x", "--help"}, "bad port x"},
      {{"--port", "x", "--version"}, "bad port x"},
      {{"--check-online", "--yt-dlp", ""}, "no yt-dlp given"},
  };
  for (const auto& c : cases) {
    // Read with the home set, so the row with an empty --library also shows that an empty value
    // replaces the home's default and is then refused, instead of falling back to /home/ann/Music.
    const ServiceCommand command = Read(c.args);
    EXPECT_EQ(command.action, Action::kRefuse) << c.problem;
    EXPECT_EQ(command.problem, c.problem);
  }
}

TEST(ServiceCommandLineTest, HelpAndVersionWinOverWhatFollowsThem) {
  // The line is settled from left to right by whichever comes first: a mistake, --help or
  // --version. So "--port x" after --help goes unnoticed, though before it the same pair is
  // refused. --check-online settles nothing by itself, and a later --version still wins.
  const struct {
    std::vector<std::string_view> args;
    Action action;
  } cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--offline", "--help", "--port", "x"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--check-online", "--version", "--port", "x"}, Action::kVersion},
      {{"--version", "--help"}, Action::kVersion},
  };
  // The first argument labels the case, so each row needs at least one: front() on an empty vector
  // is undefined.
  for (const auto& c : cases) EXPECT_EQ(Read(c.args).action, c.action) << c.args.front();
  EXPECT_EQ(songs::ServiceVersion(), "vindaro-songs " + version::Text() + "\n");
}

// --check-online judges the online options as serving would have them, and needs no library.
TEST(ServiceCommandLineTest, CheckOnlineReadsTheOnlineOptions) {
  // The online options count on either side of --check-online: --yt-dlp is tried before it and
  // --offline after it. The row without a home passes here, while serving with that same
  // environment is refused in the next test for want of a library.
  const struct {
    const char* what;
    ServiceEnvironment env;
    std::vector<std::string_view> args;
    const char* ytDlp;
    bool offline;
  } cases[] = {
      {"alone", kHome, {"--check-online"}, "yt-dlp", false},
      {"no home", {"", "", "", ""}, {"--check-online"}, "yt-dlp", false},
      {"a yt-dlp named before it",
       kHome,
       {"--yt-dlp", "/opt/yt-dlp", "--check-online"},
       "/opt/yt-dlp",
       false},
      {"offline by the line", kHome, {"--check-online", "--offline"}, "yt-dlp", true},
      {"offline by the environment",
       {"/home/ann", "", "1", ""},
       {"--check-online"},
       "yt-dlp",
       true},
  };
  for (const auto& c : cases) {
    const ServiceCommand command = Read(c.args, c.env);
    ASSERT_EQ(command.action, Action::kCheckOnline) << c.what << ": " << command.problem;
    EXPECT_EQ(command.online.ytDlp, c.ytDlp) << c.what;
    EXPECT_EQ(command.online.offline, c.offline) << c.what;
  }
}

TEST(ServiceCommandLineTest, TheEnvironmentGivesDefaultsTheLineMayOverrule) {
  // For the offline switch, "1" turns it on while "0" and an empty string leave it off, and
  // --offline on the line prevails over "0".
  const struct {
    const char* what;
    ServiceEnvironment env;
    std::vector<std::string_view> args;
    Action action;
    const char* library;
    const char* cache;
    bool offline;
  } cases[] = {
      {"XDG_CACHE_HOME wins",
       {"/home/ann", "/var/cache/ann", "", ""},
       {},
       Action::kServe,
       "/home/ann/Music",
       "/var/cache/ann/vindaro-songs",
       false},
      {"a relative XDG_CACHE_HOME is ignored",
       {"/home/ann", "cache", "", ""},
       {},
       Action::kServe,
       "/home/ann/Music",
       "/home/ann/.cache/vindaro-songs",
       false},
      {"no home: no library unless given", {"", "", "", ""}, {}, Action::kRefuse, "", "", false},
      {"no home, a library given, no cache",
       {"", "", "", ""},
       {"--library", "/srv"},
       Action::kServe,
       "/srv",
       "",
       false},
      {"offline by the environment",
       {"/home/ann", "", "1", ""},
       {},
       Action::kServe,
       "/home/ann/Music",
       "/home/ann/.cache/vindaro-songs",
       true},
      {"0 is not offline",
       {"/home/ann", "", "0", ""},
       {},
       Action::kServe,
       "/home/ann/Music",
       "/home/ann/.cache/vindaro-songs",
       false},
      {"--offline on the line",
       {"/home/ann", "", "0", ""},
       {"--offline"},
       Action::kServe,
       "/home/ann/Music",
       "/home/ann/.cache/vindaro-songs",
       true},
  };
  for (const auto& c : cases) {
    const ServiceCommand command = Read(c.args, c.env);
    ASSERT_EQ(command.action, c.action) << c.what << ": " << command.problem;
    // In a refused row the library, cache and offline columns are mere fillers, so only the action
    // is compared.
    if (c.action != Action::kServe) continue;
    EXPECT_EQ(command.library, c.library) << c.what;
    EXPECT_EQ(command.catalogue.cacheFolder, c.cache) << c.what;
    // Without a cache folder the online one must be empty too: simply appending "/online" to an
    // empty path would give a folder at the root of the file system.
    EXPECT_EQ(command.online.cacheFolder.empty(), std::string(c.cache).empty()) << c.what;
    EXPECT_EQ(command.online.offline, c.offline) << c.what;
  }
}

TEST(ServiceCommandLineTest, TheTestSeamHoldsTheFirstScanAfterEachSong) {
  // The fourth string sets two fields at once: its path becomes holdScan and the batch size goes
  // to 1. Without it, the first test expects an empty path and 0.
  const ServiceCommand c = Read({}, {"/home/ann", "", "", "/tmp/hold"});
  EXPECT_EQ(c.catalogue.batchSongs, 1u);
  EXPECT_EQ(c.catalogue.holdScan, "/tmp/hold");
}

}  // namespace
