// Reading the video search: the query URL and the id cut out of the answer's first line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A text as one query value: unreserved characters (letters, digits, "-._~") as they are, a
// space as "+", every other byte of its UTF-8 as %XX. Whatever the user typed arrives whole.
std::string EncodeQueryValue(std::string_view text);

// The video search for `searchText`, encoded as one query value.
std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText);

// Longer than any real video id by far: an answer that holds more is no song.
constexpr std::size_t kMaxVideoIdLength = 2048;

// The id between videoSiteDomain + "/watch?v=" and the next "&amp;feature", letters compared
// without regard to case; nothing when either marker is missing or the id is longer than
// kMaxVideoIdLength.
std::optional<std::string> CutVideoId(std::string_view firstLine, std::string_view videoSiteDomain);
