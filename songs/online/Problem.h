// Why an online search or stream came to nothing, in the few causes the widget can tell a
// person about, read from how yt-dlp's run ended and the lines it printed. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "songs/online/Runner.h"

namespace songs {

enum class Cause {
  kOnlineOff,    // the request did not allow the search to leave the machine
  kNoYtDlp,      // none found, or it could not be started
  kOldYtDlp,     // it failed, and it is too old for the site anyway
  kNoJsRuntime,  // the site's challenges need a JavaScript runtime it could not use
  kNoNetwork,    // names do not resolve, or the network is unreachable
  kRefused,      // the site would not give the video or its stream
  kTimedOut,     // the run took longer than it may
  kFailed,       // anything else: a crash, an answer that does not read
};

// The name the answers carry: "online-off", "no-yt-dlp", "old-yt-dlp", "no-js-runtime",
// "no-network", "refused", "timed-out", "failed".
std::string_view CauseName(Cause cause);

struct Problem {
  Cause cause = Cause::kFailed;
  std::string detail;  // one line for logs
};

// What is known of the yt-dlp that ran, beside the run itself.
struct YtDlpState {
  bool old = false;           // released long enough ago (Versions.h: IsOldYtDlp)
  bool lacksRuntime = false;  // it needs a JavaScript runtime and none was found for it
};

// Why one run of yt-dlp found no video. Nothing when it ran well: it found one, or it exited
// well with nothing on stdout (the search matched nothing). `unread` is why its output could
// not be read as a video (empty when it could, or when there was none).
std::optional<Problem> DiagnoseRun(const RunResult& run, std::string_view unread,
                                   const YtDlpState& state);

// Why a stream's host gave no audio: `status` is its HTTP status (0 when none came), `problem`
// the transfer's own words.
Problem StreamProblem(long status, std::string_view problem);

// The line a search answer carries after its feed's head, the detail escaped and cut.
constexpr std::size_t kMostProblemDetail = 300;
std::string ProblemElement(const Problem& problem);

}  // namespace songs
