// The real vindaro-songs telling why an online search or stream came to nothing, with stand-in
// yt-dlps that print what the real program prints in each case; searches that leave the
// machine only when asked to; answers that keep flowing while yt-dlp runs; a refused stream
// resolved again once; and the command line's --version and --check-online.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "rules/Version.h"
#include "songs/online/Runner.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Process.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::Entries;
using songstest::MakeSong;
using songstest::ProblemOf;
using songstest::ScopedEnv;
using songstest::SongsProcess;
using songstest::TempFolder;

namespace {

constexpr const char* kId = "Zb7-_q0cRsX";
constexpr const char* kTitle = "Zebra Crossing (Official Audio)";

// A program for the tests' PATH that prints `line` and ends well.
fs::path Script(const fs::path& folder, const std::string& name, const std::string& line = "") {
  fs::create_directories(folder);
  const fs::path file = folder / name;
  std::ofstream(file) << "#!/bin/sh\n" << (line.empty() ? "" : "echo '" + line + "'\n");
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// An answer read as it arrives: the pieces in the order they came.
struct Streamed {
  int status = 0;
  std::string body;
  std::vector<std::string> pieces;

  // What had come before the piece that ended the feed.
  std::string BeforeTheEnd() const {
    std::string before;
    for (const std::string& piece : pieces) {
      if ((before + piece).find("</feed>") != std::string::npos) break;
      before += piece;
    }
    return before;
  }
};

Streamed ReadAsItComes(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);
  client.set_read_timeout(60s);
  Streamed streamed;
  const auto res = client.Get(target.c_str(), [&](const char* data, std::size_t size) {
    streamed.pieces.emplace_back(data, size);
    streamed.body.append(data, size);
    return true;
  });
  if (res) streamed.status = res->status;
  return streamed;
}

// More than the feed's head came, and only whitespace, before the answer's end.
void ExpectKeptFlowing(const Streamed& answer) {
  const std::string before = answer.BeforeTheEnd();
  constexpr std::string_view kHeadEnd = "</generator>\n";
  const auto head = before.find(kHeadEnd);
  ASSERT_NE(head, std::string::npos) << "the head did not come first:\n" << answer.body;
  const std::string more = before.substr(head + kHeadEnd.size());
  EXPECT_FALSE(more.empty()) << "nothing came between the head and the end";
  EXPECT_EQ(more.find_first_not_of(" \n"), std::string::npos) << more;
}

}  // namespace

class OnlineProblemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSong(library_ / "1.wav", {"Blue Harbour", "Quayside", "Tides"});
    ASSERT_TRUE(stream_.Ok());
    standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.Url()));
  }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--yt-dlp", standIn_.Program().string(), "--cache",
                                     cache_.Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The answer's status, type and body, for a search of `q` with `extra` query arguments.
  httplib::Result Ask(const SongsProcess& service, const std::string& q,
                      const std::string& extra = "&online=1") const {
    return service.Get("/feeds/api/videos?max-results=1&format=5&q=" + q + extra);
  }

  TempFolder library_{"problem-library"};
  TempFolder cache_{"problem-cache"};
  TempFolder bin_{"problem-bin"};
  TempFolder tools_{"problem-tools"};
  std::string audio_ = testsupport::SineWav(660, 0.5);
  songstest::StreamServer stream_{audio_};
  songstest::StandInYtDlp standIn_{bin_.Path()};
};

// The widget asks leave of its user before a search leaves the machine, and says so with
// online=1; without it, a search the library cannot answer goes nowhere.
TEST_F(OnlineProblemTest, ASearchWithoutLeaveNeverRunsYtDlp) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  for (const std::string extra : {"", "&online=0", "&online=yes", "&online"}) {
    const auto res = Ask(service, "zebra+crossing", extra);
    ASSERT_TRUE(res) << extra;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/atom+xml");
    EXPECT_TRUE(Entries(res->body).empty()) << extra;
    const auto problem = ProblemOf(res->body);
    ASSERT_TRUE(problem) << extra << "\n" << res->body;
    EXPECT_EQ(problem->cause, "online-off");
    EXPECT_NE(res->body.find("</feed>"), std::string::npos);
  }
  // The library's songs need no leave.
  EXPECT_EQ(Entries(Ask(service, "blue+harbour", "")->body).size(), 1u);
  EXPECT_TRUE(standIn_.Runs().empty()) << "yt-dlp ran without leave";
  // With leave, the same search goes out.
  EXPECT_EQ(Entries(Ask(service, "zebra+crossing")->body).size(), 1u);
  EXPECT_EQ(standIn_.Runs().size(), 1u);
}

TEST_F(OnlineProblemTest, EachFailureOfYtDlpIsAnsweredWithItsCause) {
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const struct {
    const char* what;
    std::string err;
    const char* cause;
    const char* detail;
  } cases[] = {
      {"a current yt-dlp without a runtime",
       "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube extraction "
       "without a JS runtime has been deprecated, and some formats may be missing. See  "
       "https://github.com/yt-dlp/yt-dlp/wiki/EJS  for details on installing one\n"
       "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats "
       "for a list of available formats",
       "no-js-runtime",
       "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube extraction "
       "without a JS runtime has been deprecated, and some formats may be missing. See  "
       "https://github.com/yt-dlp/yt-dlp/wiki/EJS  for details on installing one"},
      {"the site's bot check",
       "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
       "--cookies-from-browser or --cookies for the authentication. <odd & marked>",
       "refused",
       "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
       "--cookies-from-browser or --cookies for the authentication. <odd & marked>"},
      {"no network",
       "ERROR: [youtube:search] Unable to download API page: <urlopen error [Errno -3] "
       "Temporary failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary "
       "failure in name resolution')))",
       "no-network", nullptr},
      {"a crash", "Traceback (most recent call last):\nKeyError: 'contents'", "failed",
       "KeyError: 'contents'"},
  };
  int n = 0;
  for (const auto& c : cases) {
    standIn_.Fail(c.err);
    const auto res = Ask(service, "zebra+" + std::to_string(++n));
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 200) << c.what;
    EXPECT_TRUE(Entries(res->body).empty()) << c.what;
    const auto problem = ProblemOf(res->body);
    ASSERT_TRUE(problem) << c.what << "\n" << res->body;
    EXPECT_EQ(problem->cause, c.cause) << c.what;
    if (c.detail != nullptr) {
      EXPECT_EQ(problem->detail, c.detail) << c.what;
    }
    // One line after the head (and the line feeds that keep the answer flowing), then the
    // feed's end.
    const std::string& body = res->body;
    const auto head = body.find("</generator>\n");
    const auto line = body.find("<vindaro:problem");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(body.find_first_not_of('\n', head + 13), line) << body;
    EXPECT_EQ(body.find('\n', line) + 1, body.find("</feed>")) << body;
  }
  // A search it ran well that matched nothing: "not found" is the truth then.
  standIn_.Fail("");
  standIn_.Answer("");
  const auto none = Ask(service, "zebra+nowhere");
  ASSERT_TRUE(none);
  EXPECT_TRUE(Entries(none->body).empty());
  EXPECT_FALSE(ProblemOf(none->body)) << none->body;
  EXPECT_NE(none->body.find("</feed>"), std::string::npos);
  EXPECT_EQ(standIn_.Runs().size(), std::size(cases) + 1);
}

// An old yt-dlp fails on the site in many ways; the person is told to update it, unless the
// network explains the failure. It is handed no runtime: it would not know the option.
TEST_F(OnlineProblemTest, AnOldYtDlpIsToldAsSuchAndGetsNoRuntime) {
  Script(tools_ / "runtimes", "deno");
  ScopedEnv path("PATH", (tools_ / "runtimes").string() + ":" + std::getenv("PATH"));
  standIn_.Version("2023.03.04");
  standIn_.Fail(
      "ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id; please report this issue "
      "on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
      "template. Confirm you are on the latest version using  yt-dlp -U");
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const auto old = ProblemOf(Ask(service, "zebra")->body);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->cause, "old-yt-dlp");
  standIn_.Fail(
      "ERROR: [youtube:search] Unable to download API page: [Errno 101] Network is unreachable");
  const auto offNet = ProblemOf(Ask(service, "zebra+crossing")->body);
  ASSERT_TRUE(offNet);
  EXPECT_EQ(offNet->cause, "no-network");
  for (const auto& run : standIn_.Runs())
    EXPECT_EQ(std::find(run.begin(), run.end(), "--js-runtimes"), run.end());
}

// A current yt-dlp is handed the runtime found on PATH; its version is read once, and again
// when its file changes.
TEST_F(OnlineProblemTest, ACurrentYtDlpIsHandedTheRuntimeFound) {
  const fs::path deno = Script(tools_ / "runtimes", "deno");
  ScopedEnv path("PATH", (tools_ / "runtimes").string() + ":" + std::getenv("PATH"));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(Ask(service, "zebra")->body).size(), 1u);
  ASSERT_EQ(Entries(Ask(service, "zebra+crossing")->body).size(), 1u);
  const auto runs = standIn_.Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    const auto at = std::find(run.begin(), run.end(), "--js-runtimes");
    ASSERT_NE(at, run.end());
    ASSERT_NE(at + 1, run.end());
    EXPECT_EQ(*(at + 1), "deno:" + deno.string());
    EXPECT_LT(at - run.begin(), std::find(run.begin(), run.end(), "--") - run.begin());
  }
  EXPECT_EQ(standIn_.VersionsAsked(), 1);
  fs::last_write_time(standIn_.Program(),
                      fs::last_write_time(standIn_.Program()) - std::chrono::hours(1));
  ASSERT_EQ(Entries(Ask(service, "zebra+again")->body).size(), 1u);
  EXPECT_EQ(standIn_.VersionsAsked(), 2) << "a changed yt-dlp's version was not read again";
}

// The widget drops a fetch in which nothing moved for 10 s: the answer's head goes at once and
// line feeds follow while yt-dlp runs, however long that is within its limit.
TEST_F(OnlineProblemTest, AYtDlpSlowerThanTheWidgetsPatienceStillGivesTheSong) {
  standIn_.Delay(10500ms);
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  const Streamed answer =
      ReadAsItComes(service.Port(), "/feeds/api/videos?max-results=1&format=5&q=zebra&online=1");
  EXPECT_EQ(answer.status, 200);
  const auto found = Entries(answer.body);
  ASSERT_EQ(found.size(), 1u) << answer.body;
  EXPECT_EQ(found.front().id, kId);
  ExpectKeptFlowing(answer);
}

TEST_F(OnlineProblemTest, AYtDlpPastItsLimitEndsTheFlowingAnswerAsTimedOut) {
  SongsProcess service(library_.Path(), Args({"--yt-dlp-timeout", "5000"}));
  ASSERT_TRUE(service.Ok());
  const Streamed answer =
      ReadAsItComes(service.Port(), "/feeds/api/videos?max-results=1&format=5&q=hang+on&online=1");
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(Entries(answer.body).empty());
  const auto problem = ProblemOf(answer.body);
  ASSERT_TRUE(problem) << answer.body;
  EXPECT_EQ(problem->cause, "timed-out");
  ExpectKeptFlowing(answer);
}

TEST_F(OnlineProblemTest, TheServiceEndingEndsAFlowingAnswerAndItsYtDlp) {
  SongsProcess service(library_.Path(), Args({"--yt-dlp-timeout", "600000"}));
  ASSERT_TRUE(service.Ok());
  auto answer = std::async(std::launch::async, [&] {
    return ReadAsItComes(service.Port(),
                         "/feeds/api/videos?max-results=1&format=5&q=hang+on&online=1");
  });
  ASSERT_TRUE(testsupport::Eventually([&] { return standIn_.Pid("sleep").has_value(); }, 20s));
  EXPECT_EQ(service.Stop(), 0);
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(Entries(answer.get().body).empty());
  EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(*standIn_.Pid("hung")); }, 10s));
  EXPECT_TRUE(
      testsupport::Eventually([&] { return songstest::Gone(*standIn_.Pid("sleep")); }, 10s));
}

// The stream host refuses an address that expired or is bound to another client: yt-dlp is
// asked for a new one, once.
TEST_F(OnlineProblemTest, AStreamRefusedOnceIsResolvedAgainAndPlays) {
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.RefusingUrl()));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(Ask(service, "zebra")->body).size(), 1u);
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.Url()));
  const auto heard = service.Get(std::string("/v/") + kId + "&autoplay=1");
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->status, 200);
  EXPECT_EQ(heard->body, audio_);
  EXPECT_EQ(stream_.Refused(), 1);
  const auto runs = standIn_.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                          [](const auto& run) { return run.back().ends_with(kId); }),
            1)
      << "the stream was not resolved by its video's page";
  const auto problem = service.Get(std::string("/problem?v=") + kId);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->status, 404);
}

TEST_F(OnlineProblemTest, AStreamRefusedTwiceIsABadGatewayAndItsCauseIsKept) {
  standIn_.Answer(songstest::CannedAnswer(kId, kTitle, stream_.RefusingUrl()));
  SongsProcess service(library_.Path(), Args());
  ASSERT_TRUE(service.Ok());
  ASSERT_EQ(Entries(Ask(service, "zebra")->body).size(), 1u);
  const auto refused = service.Get(std::string("/v/") + kId);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 502);
  EXPECT_EQ(std::count(refused->body.begin(), refused->body.end(), '\n'), 1) << refused->body;
  EXPECT_EQ(stream_.Refused(), 2);
  EXPECT_EQ(standIn_.Runs().size(), 2u);
  const auto told = service.Get(std::string("/problem?v=") + kId);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->status, 200);
  EXPECT_EQ(told->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(told->body, "refused\nthe stream's host answered HTTP 403\n");

  // Next time yt-dlp cannot resolve it at all: that is the last failure now.
  standIn_.Fail(
      "ERROR: [youtube] Zb7-_q0cRsX: Unable to download webpage: <urlopen error [Errno -3] "
      "Temporary failure in name resolution>");
  EXPECT_EQ(service.Get(std::string("/v/") + kId)->status, 502);
  const auto again = service.Get(std::string("/problem?v=") + kId);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->body.starts_with("no-network\nERROR: [youtube] Zb7-_q0cRsX:")) << again->body;

  // Only ids it handed out.
  for (const std::string target : {"/problem?v=AAAAAAAAAAA", "/problem?v=../../x", "/problem"}) {
    const auto res = service.Get(target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << target;
  }
}

TEST_F(OnlineProblemTest, VersionAndCheckOnlineTellAndEndWithTheirCode) {
  const auto version = testsupport::Run({VINDARO_SONGS_BINARY, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vindaro-songs " + version::Text() + "\n");

  // Each case's PATH holds what it names and the shell's cat, nothing else of this machine.
  const fs::path cat = songs::FindProgram("cat");
  ASSERT_FALSE(cat.empty());
  fs::create_directories(tools_ / "base");
  fs::create_symlink(cat, tools_ / "base" / "cat");
  const std::string current = [&] {
    std::ifstream in(standIn_.Folder() / "version");
    std::string line;
    std::getline(in, line);
    return line;
  }();
  const struct {
    const char* what;
    std::string version;  // of the stand-in; empty: no yt-dlp on PATH
    std::vector<std::pair<std::string, std::string>> runtimes;  // name, --version line
    std::vector<std::string> args;
    int code;
    std::vector<std::string> said;
  } cases[] = {
      {"a current yt-dlp and deno",
       current,
       {{"deno", ""}},
       {},
       0,
       {"JavaScript runtime: deno at ", "online search: on", "Online search can work."}},
      {"node 22", current, {{"node", "v22.12.0"}}, {}, 0, {"JavaScript runtime: node at "}},
      {"deno before node",
       current,
       {{"node", "v22.12.0"}, {"deno", ""}},
       {},
       0,
       {"JavaScript runtime: deno at "}},
      {"qjs", current, {{"qjs", ""}}, {}, 0, {"JavaScript runtime: quickjs at "}},
      {"node 18 is too old",
       current,
       {{"node", "v18.19.0"}},
       {},
       1,
       {"is v18.19.0, older than 20", "needs a JavaScript runtime"}},
      {"no runtime", current, {}, {}, 1, {"JavaScript runtime: none found", "cannot work"}},
      {"Debian 12's yt-dlp",
       "2023.03.04",
       {{"deno", ""}},
       {},
       1,
       {"yt-dlp version: 2023.03.04, too old", "needs a current yt-dlp"}},
      {"no yt-dlp", "", {{"deno", ""}}, {}, 1, {"yt-dlp: none found on PATH", "needs a yt-dlp"}},
      {"offline",
       current,
       {{"deno", ""}},
       {"--offline"},
       1,
       {"online search: off", "needs the service not to be offline"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = tools_ / std::to_string(++n);
    fs::create_directories(folder);
    if (!c.version.empty()) {
      standIn_.Version(c.version);
      fs::create_symlink(standIn_.Program(), folder / "yt-dlp");
    }
    for (const auto& [name, line] : c.runtimes) Script(folder, name, line);
    std::vector<std::string> argv = {VINDARO_SONGS_BINARY, "--check-online"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto check =
        testsupport::Run(argv, {{"PATH", folder.string() + ":" + (tools_ / "base").string()},
                                {"VINDARO_SONGS_OFFLINE", ""}});
    EXPECT_EQ(check.exitCode, c.code) << c.what << "\n" << check.out;
    for (const std::string& words : c.said)
      EXPECT_NE(check.out.find(words), std::string::npos) << c.what << ": " << words << "\n"
                                                          << check.out;
  }
}
