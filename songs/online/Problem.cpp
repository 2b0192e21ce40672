/*
 * Turns the way a yt-dlp run or a stream request ended into a Problem, one cause with one line of
 * detail, and writes that as an element for the player. DiagnoseRun goes from the outcome to the
 * exit code and only then to the error output, where the order in which the phrase tables are
 * searched settles which cause wins. StreamProblem does the same from an HTTP status or a message.
 * Nothing is kept between calls.
 */
#include "songs/online/Problem.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "songs/library/Text.h"

namespace songs {

namespace {

// Phrases of yt-dlp's (and libcurl's) own messages, lower case.
constexpr std::array kNetwork = {
    "temporary failure in name resolution",
    "name or service not known",
    "failed to resolve",
    "could not resolve host",
    "getaddrinfo failed",
    "nodename nor servname",
    "network is unreachable",
    "no route to host",
    "connection refused",
    "timed out",
};
constexpr std::array kRuntime = {
    "javascript runtime",          // "No supported JavaScript runtime could be found"
    "n challenge solving failed",  // challenges need a runtime since 2025.11
    "signature solving failed",
    "challenge solver",
};
// Lower case like the others: Said lowers the line but not the phrase, so a capital here would
// never match.
constexpr std::array kRefusal = {
    "http error 401",    "http error 403",     "http error 410",
    "http error 429",    "sign in to confirm", "confirm your age",
    "video unavailable", "private video",      "this video is not available",
    "in your country",   "members-only",       "try again later",
};
// What a yt-dlp that lacks a runtime prints once its warnings are left out: the formats the
// challenges guard are missing.
constexpr std::array kMissingFormats = {
    "requested format is not available",
    "signature extraction failed",
    "only images are available",
};

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// beyond ASCII can be where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The non-blank lines of `text`, in order.
std::vector<std::string_view> Lines(std::string_view text) {
  // These are views into `text`, which must outlive them. A line ending in both \r and \n leaves
  // an empty piece between the two, dropped as blank.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.push_back(line);
    // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be taken off and
    // the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The last line holding one of `phrases`, or nothing.
template <std::size_t N>
std::optional<std::string_view> Said(const std::vector<std::string_view>& lines,
                                     const std::array<const char*, N>& phrases) {
  // Searched from the end, so a later error wins over an earlier warning. The match is made on a
  // lowered copy, but the line comes back as printed.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string lower = Lower(*line);
    for (const char* phrase : phrases)
      if (lower.find(phrase) != std::string::npos) return *line;
  }
  return std::nullopt;
}

// One line: control characters as spaces, blanks trimmed.
std::string OneLine(std::string_view text) {
  // A tab, "ERROR: x" and a newline give "ERROR: x"; text of blanks and control characters alone
  // gives an empty string.
  std::string out;
  for (const char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

Problem Made(Cause cause, std::string_view detail) {
  return {cause, OneLine(detail)};
}

}  // namespace

std::string_view CauseName(Cause cause) {
  switch (cause) {
    case Cause::kOnlineOff:
      return "online-off";
    case Cause::kNoYtDlp:
      return "no-yt-dlp";
    case Cause::kOldYtDlp:
      return "old-yt-dlp";
    case Cause::kNoJsRuntime:
      return "no-js-runtime";
    case Cause::kNoNetwork:
      return "no-network";
    case Cause::kRefused:
      return "refused";
    case Cause::kTimedOut:
      return "timed-out";
    // Leaves the switch for the shared return below. With no default, a compiler that checks enum
    // switches can point out a new cause without a name.
    case Cause::kFailed:
      break;
  }
  return "failed";
}

// Returns nothing only for exit code 0 with `unread` empty, which the caller takes as a search
// that matched nothing. The code and the error output count only for a run that exited by itself.
std::optional<Problem> DiagnoseRun(const RunResult& run, std::string_view unread,
                                   const YtDlpState& state) {
  switch (run.outcome) {
    case RunResult::kNotStarted:
      return Made(Cause::kNoYtDlp, run.Describe());
    case RunResult::kTimedOut:
      return Made(Cause::kTimedOut, run.Describe());
    case RunResult::kExited:
      break;
    case RunResult::kKilled:
    case RunResult::kTooMuch:
    case RunResult::kStopped:
      return Made(Cause::kFailed, run.Describe());
  }
  if (run.code == 0) {
    if (unread.empty()) return std::nullopt;
    return Made(Cause::kFailed, "yt-dlp answered, but " + std::string(unread));
  }
  // The shell's "cannot run" codes: a yt-dlp whose interpreter is missing.
  if (run.code == 126 || run.code == 127) return Made(Cause::kNoYtDlp, run.Describe());

  const auto lines = Lines(run.err);
  const std::string_view last = lines.empty() ? std::string_view() : lines.back();
  // The detail when no phrase matches: the last non-blank line, or the run's description when it
  // printed none.
  const std::string outcome = lines.empty() ? run.Describe() : std::string(last);
  // The network comes before age: an old yt-dlp that failed to resolve a host is told as
  // no-network, since a newer one would fail the same way.
  if (const auto line = Said(lines, kNetwork)) return Made(Cause::kNoNetwork, *line);
  if (const auto line = Said(lines, kRuntime)) return Made(Cause::kNoJsRuntime, *line);
  // Whatever else went wrong, an old yt-dlp is the first thing to mend.
  if (state.old) return Made(Cause::kOldYtDlp, outcome);
  if (const auto line = Said(lines, kRefusal)) return Made(Cause::kRefused, *line);
  // These phrases point to the runtime only when it is known to be lacking; otherwise the run is
  // plainly failed, with its last line as detail.
  if (state.lacksRuntime)
    if (const auto line = Said(lines, kMissingFormats)) return Made(Cause::kNoJsRuntime, *line);
  return Made(Cause::kFailed, outcome);
}

// Any status but 0 counts as a refusal, so 403 gives "the stream's host answered HTTP 403" and
// `problem` is not read. With 0 the message decides.
Problem StreamProblem(long status, std::string_view problem) {
  if (status != 0)
    return {Cause::kRefused, "the stream's host answered HTTP " + std::to_string(status)};
  const std::vector<std::string_view> lines = {problem};
  if (Said(lines, kNetwork)) return Made(Cause::kNoNetwork, problem);
  return Made(Cause::kFailed, problem.empty() ? "the stream's host gave no answer" : problem);
}

std::string ProblemElement(const Problem& problem) {
  // Cut whole characters and whole references, so the cut detail still reads.
  const std::string line = OneLine(problem.detail);
  std::string detail;
  for (std::size_t at = 0; at < line.size();) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a two-byte letter is taken with
    // length 2 and never split.
    std::size_t length = 1;
    while (at + length < line.size() &&
           (static_cast<unsigned char>(line[at + length]) & 0xC0) == 0x80)
      ++length;
    const std::string escaped = EscapeMarkup(std::string_view(line).substr(at, length));
    // The limit counts escaped bytes: a character that escapes to five bytes with three left is
    // dropped whole, and the detail ends there.
    if (detail.size() + escaped.size() > kMostProblemDetail) break;
    detail += escaped;
    at += length;
  }
  // The cause goes in unescaped because it is one of CauseName's fixed words; the detail was
  // escaped above.
  return "<vindaro:problem xmlns:vindaro='urn:vindaro:songs' cause='" +
         std::string(CauseName(problem.cause)) + "'>" + detail + "</vindaro:problem>\n";
}

}  // namespace songs
