#include "songs/online/YtDlp.h"

#include <malloc.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "songs/library/Index.h"
#include "songs/library/Text.h"
#include "songs/online/SourceRule.h"

namespace songs {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMostHeaders = 32;
constexpr std::size_t kMostHeaderValue = 8192;
constexpr std::size_t kMostUrl = 16384;
// What yt-dlp prints for one video is a few hundred KiB, nested a handful of levels; a line
// past these bounds is refused unread, as parsing it could take hundreds of MiB.
constexpr std::size_t kMostLine = 4u << 20;
constexpr int kMostDepth = 64;
// After parsing a line this long the freed memory is handed back to the system.
constexpr std::size_t kTrimAfter = 1u << 20;

// Whether arrays and objects nest deeper than `most` anywhere in `line` (brackets inside
// strings do not count).
bool NestsDeeper(std::string_view line, int most) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : line) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > most) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// A plain audio file over HTTP, so that it can be relayed as it is: not a playlist of pieces.
constexpr const char* kFormat = "bestaudio[protocol^=http]/best[protocol^=http]";

// Warnings are kept: what yt-dlp warns of (a JavaScript runtime it lacks) tells why a run
// failed (Problem.h).
std::vector<std::string> Common(const std::string& program, const std::vector<std::string>& more) {
  std::vector<std::string> argv = {
      program, "--ignore-config", "--no-playlist", "--no-progress", "--socket-timeout",
      "10",    "--format",        kFormat,         "--dump-json"};
  argv.insert(argv.end(), more.begin(), more.end());
  argv.push_back("--");
  return argv;
}

bool IsToken(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// An http(s) address that can go into a request as it is.
bool WebAddress(std::string_view url) {
  return (url.starts_with("http://") || url.starts_with("https://")) && url.size() <= kMostUrl &&
         url.find_first_of(std::string_view("\r\n\0 ", 4)) == std::string_view::npos;
}

std::string StringAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<Video> FromJson(const Json& info, std::string& problem) {
  if (!info.is_object()) {
    problem = "the answer is no JSON object";
    return std::nullopt;
  }
  Video video;
  video.id = StringAt(info, "id");
  if (!IsVideoId(video.id)) {
    problem = "the answer has no video id of the usual form";
    return std::nullopt;
  }
  video.title = CutUtf8(StringAt(info, "title"), kMostTagBytes);
  if (video.title.empty()) {
    problem = "the answer has no title";
    return std::nullopt;
  }
  video.uploader = CutUtf8(StringAt(info, "uploader"), kMostTagBytes);
  if (video.uploader.empty()) video.uploader = CutUtf8(StringAt(info, "channel"), kMostTagBytes);
  if (const auto duration = info.find("duration");
      duration != info.end() && duration->is_number()) {
    const double seconds = duration->get<double>();
    if (seconds >= 1 && seconds < 1e8) video.seconds = static_cast<std::int64_t>(seconds + 0.5);
  }

  if (const std::string picture = StringAt(info, "thumbnail"); WebAddress(picture))
    video.thumbnail = picture;
  // A search's flat entries list their pictures only, best last.
  if (const auto pictures = info.find("thumbnails");
      video.thumbnail.empty() && pictures != info.end() && pictures->is_array())
    for (const auto& picture : *pictures)
      if (picture.is_object())
        if (const std::string at = StringAt(picture, "url"); WebAddress(at)) video.thumbnail = at;

  const std::string url = StringAt(info, "url");
  // A reference to the video's page (--flat-playlist), not a stream.
  const std::string type = StringAt(info, "_type");
  if (type == "url" || type == "url_transparent") return video;
  if (WebAddress(url)) {
    Stream stream;
    stream.url = url;
    stream.mime = MimeOfExtension(StringAt(info, "ext"));
    if (const auto headers = info.find("http_headers");
        headers != info.end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (stream.headers.size() >= kMostHeaders) break;
        if (!value.is_string() || !IsToken(name)) continue;
        const std::string text = value.get<std::string>();
        if (text.size() > kMostHeaderValue ||
            text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
          continue;
        stream.headers.emplace_back(name, text);
      }
    }
    video.stream = std::move(stream);
  }
  return video;
}

}  // namespace

std::vector<std::string> SearchArguments(const std::string& program, std::string_view text,
                                         const std::vector<std::string>& options) {
  auto argv = Common(program, options);
  argv.push_back("ytsearch1:" + std::string(text));
  return argv;
}

std::vector<std::string> ResolveArguments(const std::string& program, std::string_view id,
                                          const std::vector<std::string>& options) {
  if (!IsVideoId(id)) return {};
  auto argv = Common(program, options);
  argv.push_back(std::string(kVideoSiteOrigin) + "/watch?v=" + std::string(id));
  return argv;
}

std::optional<Video> ReadVideo(std::string_view output, std::string& problem) {
  problem = "no answer";
  while (!output.empty()) {
    const auto end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (line.size() > kMostLine || NestsDeeper(line, kMostDepth)) {
      problem = "the answer is too large or too deep to be read";
      continue;
    }
    std::optional<Video> video;
    bool json = false;
    {
      const Json info = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
      json = !info.is_discarded();
      if (json) video = FromJson(info, problem);
    }
    if (line.size() > kTrimAfter) ::malloc_trim(0);  // what the parse held goes back
    if (!json) {
      problem = "the answer is not JSON";
      continue;
    }
    if (video) return video;
  }
  return std::nullopt;
}

std::string MimeOfExtension(std::string_view ext) {
  if (ext == "webm") return "audio/webm";
  if (ext == "m4a" || ext == "mp4") return "audio/mp4";
  if (ext == "opus" || ext == "ogg" || ext == "oga") return "audio/ogg";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "flac") return "audio/flac";
  if (ext == "wav") return "audio/wav";
  return "application/octet-stream";
}

}  // namespace songs
