// Reading the video search: the query URL, the id cut out of the answer's first line and the
// title, artist, length and picture of its first entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A text as one query value: unreserved characters (letters, digits, "-._~") as they are, a
// space as "+", every other byte of its UTF-8 as %XX. Whatever the user typed arrives whole.
std::string EncodeQueryValue(std::string_view text);

// The video search for `searchText`, encoded as one query value. `online`: the user lets a
// search the library cannot answer go to the video site ("&online=1"); without it the song
// service sends nothing anywhere.
std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText,
                      bool online = false);

// Why the song service could not search online, as its answer names it in
// <vindaro:problem cause='CAUSE'>: "online-off", "no-yt-dlp", "old-yt-dlp", "no-js-runtime",
// "no-network", "refused", "timed-out", "failed" or a cause of a later service (letters, digits
// and '-', at most 32); nothing when the answer names none.
std::optional<std::string> AnswerProblem(std::string_view answer);

// The cause on the first line of the song service's /problem answer ("CAUSE\nDETAIL\n"), as
// AnswerProblem reads one; nothing when the line holds none.
std::optional<std::string> ProblemCause(std::string_view body);

// Longer than any real video id by far: an answer that holds more is no song.
constexpr std::size_t kMaxVideoIdLength = 2048;

// The id between videoSiteDomain + "/watch?v=" and the next "&amp;feature", letters compared
// without regard to case; nothing when either marker is missing or the id is longer than
// kMaxVideoIdLength.
std::optional<std::string> CutVideoId(std::string_view firstLine, std::string_view videoSiteDomain);

// Longer than any title a user reads in a tooltip.
constexpr std::size_t kMaxTitleLength = 200;

// The text of the first <title> inside the answer's first <entry>, with XML's character
// references decoded, runs of white space made one space and cut to kMaxTitleLength bytes at a
// character boundary; nothing when the answer has no entry, no title or an empty one.
std::optional<std::string> FirstEntryTitle(std::string_view answer);

// The name of the first entry's author, read as the title is; nothing when it has none.
std::optional<std::string> FirstEntryArtist(std::string_view answer);

// More digits than any song's length in seconds.
constexpr std::size_t kMaxLengthDigits = 9;

// The seconds of the first entry's <yt:duration seconds='N'/>; nothing when it has none, or N is
// no whole number of 1 to kMaxLengthDigits digits above zero.
std::optional<std::int64_t> FirstEntryLength(std::string_view answer);

// Longer than any picture's address the song service gives.
constexpr std::size_t kMaxArtUrlLength = 2048;

// The url of the first entry's <media:thumbnail url='…'/> ("&amp;" read as "&"): only an
// http(s) address of printable characters, at most kMaxArtUrlLength; nothing otherwise.
std::optional<std::string> FirstEntryArt(std::string_view answer);
