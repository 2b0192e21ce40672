// Why an online search failed, read from yt-dlp's run as the real program prints it, and how
// old a yt-dlp is: pure rules, with lines as yt-dlp and libcurl write them.
#include <gtest/gtest.h>

#include <string>

#include "songs/online/Problem.h"
#include "songs/online/Versions.h"

namespace {

using songs::Cause;
using songs::RunResult;
using namespace std::chrono;

// Builds the result of a run that ended by itself, so a case need only give its exit code and what
// it printed. The error text comes before the output because nearly every case prints only errors.
RunResult Exited(int code, std::string err, std::string out = "") {
  RunResult run;
  // The outcome has to be set here: a RunResult left at its defaults is diagnosed as a run that
  // did not start, and its code and text would then not decide the cause.
  run.outcome = RunResult::kExited;
  run.code = code;
  run.err = std::move(err);
  run.out = std::move(out);
  return run;
}

// Turns an absent problem into a word of its own, so runs that should give no problem can stand in
// the same table as those that should, and an empty optional is never read.
std::string Name(const std::optional<songs::Problem>& problem) {
  return problem ? std::string(songs::CauseName(problem->cause)) : "(none)";
}

// The cases also fix which cause wins when several fit. A lost network beats an old yt-dlp, and an
// old yt-dlp beats a refusal: the same 403 line gives "refused" with the current state but
// "old-yt-dlp" with the old one. A missing format alone is only "failed", unless the state says
// that no runtime was found.
TEST(OnlineProblemRuleTest, YtDlpsLinesGiveTheirCause) {
  // The first flag marks an old yt-dlp, the second a runtime that was needed and not found. The
  // default state has neither, so there the cause comes from the printed lines and the exit code
  // alone.
  const songs::YtDlpState current{}, old{true, false}, runtimeless{false, true};
  const struct {
    const char* what;
    RunResult run;
    songs::YtDlpState state;
    const char* cause;
    const char* detail;  // empty: not checked
  } cases[] = {
      {"bot check",
       Exited(1,
              "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
              "--cookies-from-browser or --cookies for the authentication.\n"),
       current, "refused",
       "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
       "--cookies-from-browser or --cookies for the authentication."},
      {"forbidden", Exited(1, "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"),
       current, "refused", "ERROR: unable to download video data: HTTP Error 403: Forbidden"},
      {"too many requests",
       Exited(1,
              "ERROR: [youtube:search] Unable to download API page: HTTP Error 429: Too Many "
              "Requests (caused by <HTTPError 429: Too Many Requests>)\n"),
       current, "refused", ""},
      {"name resolution",
       Exited(1,
              "ERROR: [youtube:search] Unable to download API page: <urlopen error [Errno -3] "
              "Temporary failure in name resolution> (caused by URLError(gaierror(-3, "
              "'Temporary failure in name resolution')))\n"),
       current, "no-network", ""},
      {"unreachable",
       Exited(1,
              "WARNING: [youtube] Unable to download webpage: [Errno 101] Network is "
              "unreachable\nERROR: [youtube] abc: Unable to download API page: [Errno 101] "
              "Network is unreachable\n"),
       current, "no-network", ""},
      {"curl's resolver in a newer yt-dlp",
       Exited(1,
              "ERROR: [youtube:search] Unable to download API page: Failed to resolve "
              "'www.youtube.com' ([Errno -2] Name or service not known)\n"),
       current, "no-network", ""},
      // No network explains the failure better than the version does.
      {"no network with an old yt-dlp",
       Exited(1,
              "ERROR: Unable to download webpage: <urlopen error [Errno -3] Temporary failure "
              "in name resolution>\n"),
       old, "no-network", ""},
      {"runtime warning before the error",
       Exited(1,
              "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube "
              "extraction without a JS runtime has been deprecated, and some formats may be "
              "missing. See  https://github.com/yt-dlp/yt-dlp/wiki/EJS  for details\n"
              "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use "
              "--list-formats for a list of available formats\n"),
       current, "no-js-runtime",
       "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube "
       "extraction without a JS runtime has been deprecated, and some formats may be "
       "missing. See  https://github.com/yt-dlp/yt-dlp/wiki/EJS  for details"},
      {"n challenge",
       Exited(1,
              "WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may "
              "be missing. Ensure you have a supported JavaScript runtime and challenge "
              "solver script distribution installed.\nERROR: [youtube] dQw4w9WgXcQ: "
              "Requested format is not available\n"),
       current, "no-js-runtime", ""},
      {"formats missing where a runtime was needed and none found",
       Exited(1,
              "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use "
              "--list-formats for a list of available formats\n"),
       runtimeless, "no-js-runtime", ""},
      {"formats missing with a runtime",
       Exited(1,
              "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use "
              "--list-formats for a list of available formats\n"),
       current, "failed",
       "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats "
       "for a list of available formats"},
      {"signature with an old yt-dlp",
       Exited(1,
              "WARNING: [youtube] dQw4w9WgXcQ: Signature extraction failed: Some formats may "
              "be missing\nERROR: [youtube] dQw4w9WgXcQ: Requested format is not "
              "available\n"),
       old, "old-yt-dlp", "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available"},
      {"unable to extract with an old yt-dlp",
       Exited(1,
              "ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id; please report "
              "this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
              "appropriate issue template.\n"),
       old, "old-yt-dlp", ""},
      {"unable to extract with a current yt-dlp",
       Exited(1, "ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id\n"), current,
       "failed", "ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id"},
      {"a refusal to an old yt-dlp: the version first",
       Exited(1, "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"), old,
       "old-yt-dlp", ""},
      {"a crash", Exited(1, "Traceback (most recent call last):\nKeyError: 'contents'\n"), current,
       "failed", "KeyError: 'contents'"},
      {"its interpreter missing",
       Exited(127, "/usr/bin/env: 'python3': No such file or directory\n"), current, "no-yt-dlp",
       ""},
      {"silent failure", Exited(2, ""), current, "failed", "exited with 2"},
  };
  for (const auto& c : cases) {
    // The detail is one line without its line break, and not always the last or the first: the
    // runtime warning is kept over the error after it, while the signature case keeps the error
    // and not its warning. A crash gives its last line, and a run that printed nothing gives its
    // exit code, as in "exited with 2".
    const auto problem = songs::DiagnoseRun(c.run, "", c.state);
    EXPECT_EQ(Name(problem), c.cause) << c.what;
    // The check above doesn't stop the test when it fails, so the problem is tested again before
    // its detail is read.
    if (problem && *c.detail) {
      EXPECT_EQ(problem->detail, c.detail) << c.what;
    }
  }
}

// A run's outcome is judged first, then its text: a search that was cut off may have printed an
// error that had nothing to do with its end.
TEST(OnlineProblemRuleTest, HowTheRunEndedComesBeforeWhatItSaid) {
  // The outcome keeps its default here, which is what marks the run as not started.
  RunResult notStarted;
  notStarted.problem = "/opt/yt-dlp: No such file or directory";
  // The 403 line is there to mislead: in a run that exited it would give "refused", but once the
  // outcome is a timeout the answer must be "timed-out".
  RunResult timedOut = Exited(-1, "ERROR: HTTP Error 403: Forbidden\n");
  timedOut.outcome = RunResult::kTimedOut;
  RunResult killed = Exited(9, "");
  killed.outcome = RunResult::kKilled;
  const struct {
    const char* what;
    RunResult run;
    // What went wrong when the output was read, empty if nothing did. It turns a run with exit
    // code 0 into a failure, which empty output alone does not.
    std::string unread;
    const char* cause;
  } cases[] = {
      {"not started", notStarted, "", "no-yt-dlp"},
      {"timed out", timedOut, "", "timed-out"},
      {"killed", killed, "", "failed"},
      {"found", Exited(0, "", "{\"id\": \"dQw4w9WgXcQ\"}"), "", "(none)"},
      // A search that matched nothing: yt-dlp ends well and prints nothing.
      {"nothing matched", Exited(0, ""), "", "(none)"},
      {"garbage", Exited(0, "", "Traceback {"), "the answer is not JSON", "failed"},
  };
  // Both flags are set on purpose. Neither an old yt-dlp nor a missing runtime may replace the
  // cause that the outcome gives, nor make a problem of a search that went well.
  for (const auto& c : cases)
    EXPECT_EQ(Name(songs::DiagnoseRun(c.run, c.unread, {true, true})), c.cause) << c.what;
  EXPECT_EQ(songs::DiagnoseRun(notStarted, "", {})->detail,
            "did not start: /opt/yt-dlp: No such file or directory");
}

// A status from the host decides by itself; with status 0 no HTTP answer came, and the message
// decides. "Connection refused" therefore gives "no-network" and not "refused", which is kept for
// a host that answered and declined.
TEST(OnlineProblemRuleTest, AStreamsHostRefusingOrUnreachable) {
  const struct {
    long status;
    const char* problem;
    const char* cause;
  } cases[] = {
      {403, "", "refused"},
      {429, "", "refused"},
      {0, "Could not resolve host: rr3---sn-4g5e6nsz.googlevideo.com", "no-network"},
      {0, "Failed to connect to 127.0.0.1 port 9: Connection refused", "no-network"},
      {0, "SSL certificate problem: unable to get local issuer certificate", "failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songs::CauseName(songs::StreamProblem(c.status, c.problem).cause), c.cause)
        << c.status << " " << c.problem;
}

TEST(OnlineProblemRuleTest, TheProblemLineIsOneEscapedLineOfBoundedSize) {
  const std::string head = "<vindaro:problem xmlns:vindaro='urn:vindaro:songs' cause='refused'>";
  // The carriage return and the line feed each become one space, hence the two spaces before the
  // "d", and the element stays on one line.
  EXPECT_EQ(songs::ProblemElement({Cause::kRefused, "a <b> & 'c'\r\nd"}),
            head + "a &lt;b&gt; &amp; &#39;c&#39;  d</vindaro:problem>\n");
  // Cut before the bound at a whole reference or character, never inside one.
  const std::string line =
      songs::ProblemElement({Cause::kRefused, std::string(297, 'x') + "&\u00e9\u00e9"});
  // The size is counted after escaping: 297 letters and the five bytes of "&amp;" make 302, too
  // many, so the reference is dropped whole. The text ends there, although the two-byte letter
  // after it would have fitted.
  EXPECT_EQ(line, head + std::string(297, 'x') + "</vindaro:problem>\n");
  // Here the first accented letter brings the text to 298 + 2 = 300 bytes and stays; the second
  // would make 302 and is left out.
  const std::string wide =
      songs::ProblemElement({Cause::kRefused, std::string(298, 'x') + "\u00e9\u00e9"});
  EXPECT_EQ(wide, head + std::string(298, 'x') + "\u00e9</vindaro:problem>\n");
  // An empty detail still gives an element that names its cause. The causes are listed by hand, so
  // a new one is tested only once it is added here.
  for (const Cause cause :
       {Cause::kOnlineOff, Cause::kNoYtDlp, Cause::kOldYtDlp, Cause::kNoJsRuntime,
        Cause::kNoNetwork, Cause::kRefused, Cause::kTimedOut, Cause::kFailed})
    EXPECT_NE(songs::ProblemElement({cause, ""})
                  .find("cause='" + std::string(songs::CauseName(cause)) + "'"),
              std::string::npos);
}

TEST(OnlineProblemRuleTest, VersionsAsTheProgramsPrintThem) {
  // A fixed day keeps the ages below the same whenever the test runs.
  const year_month_day today{year(2026), December, day(18)};
  const struct {
    const char* line;
    // When this is false, the two answers after it are not looked at.
    bool reads;
    bool old;
    bool knowsRuntimes;
  } cases[] = {
      {"2023.03.04\n", true, true, false},  // Debian 12's package
      {"2025.11.12", true, true, true},     // the first that knows --js-runtimes
      {"2025.11.11", true, true, false},
      {"2026.09.19", true, false, true},         // 90 days before today
      {"2026.09.18", true, true, true},          // 91
      {"2026.12.08.232851", true, false, true},  // a nightly
      {"2026.12.8", true, false, true},
      {"2026.13.01", false, false, false},
      {"2026.12.08-dev", false, false, false},
      {"yt-dlp 2026.12.08", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    const auto version = songs::ReadYtDlpVersion(c.line);
    // This must stop the test on a mismatch, since the lines below read the version. Once it
    // holds, only lines that were meant to be unreadable are skipped.
    ASSERT_EQ(version.has_value(), c.reads) << c.line;
    if (!version) continue;
    // Old means more than 90 days: from 19 September to 18 December is 11 + 31 + 30 + 18 = 90,
    // still current, and one day earlier is old.
    EXPECT_EQ(songs::IsOldYtDlp(*version, today), c.old) << c.line;
    // This depends on the release date alone and not on age: 2025.11.12 is old by now and still
    // knows the option.
    EXPECT_EQ(songs::KnowsJsRuntimes(*version), c.knowsRuntimes) << c.line;
  }
  // Only the number between the "v" and the first dot counts, and a line break at the end does no
  // harm.
  EXPECT_EQ(songs::ReadNodeMajor("v20.19.2\n"), 20);
  EXPECT_EQ(songs::ReadNodeMajor("v18.19.0"), 18);
  EXPECT_EQ(songs::ReadNodeMajor("20.1.0"), std::nullopt);
  // A "v" with no digits gives no value, not a major of 0.
  EXPECT_EQ(songs::ReadNodeMajor("v"), std::nullopt);
}

}  // namespace
