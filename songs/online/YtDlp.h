// What the service asks yt-dlp and how it reads the answer. One run both finds the video and
// resolves its audio stream (-j with -f), so the first sound needs no second run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace songs {

// Where the video site's pages are; an online song's watch link leads there.
constexpr std::string_view kVideoSiteOrigin = "https://www.youtube.com";

struct Stream {
  std::string url;                                           // http or https only
  std::vector<std::pair<std::string, std::string>> headers;  // as yt-dlp says to send them
  std::string mime;                                          // by the format's extension
};

struct Video {
  std::string id;  // checked: IsVideoId
  std::string title;
  std::string uploader;      // may be empty
  std::int64_t seconds = 0;  // how long it lasts; 0 when not told
  std::optional<Stream> stream;
  std::string thumbnail;  // the picture's http(s) address; empty when not told
};

// The argument vectors: the options first (ours, then `options`, the service's own such as
// the JavaScript runtime), then "--", then one argument that is the search ("ytsearch1:" +
// text, whatever the text holds) or the video's page for a checked id.
// --ignore-config: no configuration file of the user's may add options (an --exec, say).
std::vector<std::string> SearchArguments(const std::string& program, std::string_view text,
                                         const std::vector<std::string>& options = {});
// Empty when `id` is no video id.
std::vector<std::string> ResolveArguments(const std::string& program, std::string_view id,
                                          const std::vector<std::string>& options = {});

// The video in yt-dlp's -j output (one JSON object per line; the first that reads is taken),
// or nothing with `problem` saying why: not JSON, no usable id, no title. A stream whose URL is
// not http(s) is dropped (the video is still found), as is the page a flat answer (--flat-playlist,
// "_type": "url") names; header lines that could split a request
// (CR, LF, NUL, a name that is not a token) are dropped.
std::optional<Video> ReadVideo(std::string_view output, std::string& problem);

// The Content-Type of an audio format by yt-dlp's extension name.
std::string MimeOfExtension(std::string_view ext);

}  // namespace songs
