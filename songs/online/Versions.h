// What the service reads from the helpers' version lines: how old a yt-dlp is, whether it
// knows --js-runtimes, and whether a Node.js is new enough for it. Pure: the lines are read
// elsewhere (Tools.h).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace songs {

// yt-dlp's versions are release dates: "2025.11.12", nightlies "2025.11.12.232851".
std::optional<std::chrono::year_month_day> ReadYtDlpVersion(std::string_view line);

// The video site changes often; a yt-dlp released more than this before today is taken as
// too old once a run of it fails.
constexpr std::chrono::days kYtDlpFreshFor{90};
bool IsOldYtDlp(std::chrono::year_month_day version, std::chrono::year_month_day today);

// The first release that runs the site's JavaScript challenges in an outside runtime, and
// with that the first that knows --js-runtimes (and needs a runtime for the site).
constexpr std::chrono::year_month_day kFirstJsRuntimeYtDlp{
    std::chrono::year(2025), std::chrono::November, std::chrono::day(12)};
bool KnowsJsRuntimes(std::chrono::year_month_day version);

// The major number of `node --version` ("v20.11.1" → 20), or nothing.
std::optional<int> ReadNodeMajor(std::string_view line);
// yt-dlp runs its challenges only with Node.js 20 or later.
constexpr int kLeastNodeMajor = 20;

// The system clock's day, in UTC.
std::chrono::year_month_day Today();

}  // namespace songs
