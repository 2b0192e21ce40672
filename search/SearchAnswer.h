// Reading the video search: the query URL and the id cut out of the answer's first line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The search text goes in as typed: the fetch turns spaces into word separators, and an "&"
// in it ends the query parameter.
std::string SearchUrl(std::string_view searchApiOrigin, std::string_view searchText);

// The id between videoSiteDomain + "/watch?v=" and the next "&amp;feature", letters compared
// without regard to case; nothing when either marker is missing.
std::optional<std::string> CutVideoId(std::string_view firstLine, std::string_view videoSiteDomain);
