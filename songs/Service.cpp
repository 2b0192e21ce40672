#include "songs/Service.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <ctime>
#include <memory>

#include "songs/Ranking.h"
#include "songs/Text.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

constexpr const char* kHost = "127.0.0.1";

std::string Rfc3339(std::int64_t nanoseconds) {
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1'000'000'000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// httplib cuts every answer to the Range asked for, error pages too, and trusts the numbers:
// a range past the end gives a wrapped length, several ranges a wrong total. Only the sound
// honours ranges, once checked. The request is a plain object inside httplib's connection
// loop, const only in the handler's signature, so it may be changed here.
httplib::Ranges& RangesOf(const httplib::Request& req) {
  return const_cast<httplib::Ranges&>(req.ranges);
}

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("No such song.\n", "text/plain; charset=utf-8");
}

// Line feeds only: the widget reads the answer up to its first carriage return, and the first
// entry's link must lie before that. The link leads each entry so that no title, however odd,
// comes before it.
std::string Feed(const std::vector<const Song*>& songs, const std::string& origin) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n";
  xml += "<feed xmlns='http://www.w3.org/2005/Atom'>\n";
  xml += "<id>" + origin + "/feeds/api/videos</id>\n";
  xml += "<updated>" + Rfc3339(Now()) + "</updated>\n";
  xml += "<title type='text'>Vindaro songs</title>\n";
  xml += "<generator>vindaro-songs</generator>\n";
  for (const Song* song : songs) {
    const std::string player = origin + "/v/" + song->id;
    xml += "<entry>\n<link rel='alternate' type='text/html' href='" + origin +
           "/watch?v=" + song->id + "&amp;feature=vindaro'/>\n";
    xml += "<id>" + origin + "/feeds/api/videos/" + song->id + "</id>\n";
    xml += "<updated>" + Rfc3339(song->modified) + "</updated>\n";
    xml += "<title type='text'>" + EscapeMarkup(song->title) + "</title>\n";
    xml += "<author><name>" + EscapeMarkup(song->artist.empty() ? "Unknown" : song->artist) +
           "</name></author>\n";
    if (!song->album.empty())
      xml += "<summary type='text'>" + EscapeMarkup(song->album) + "</summary>\n";
    xml += "<link rel='enclosure' type='" + std::string(AudioMime(song->file)) + "' href='" +
           player + "'/>\n";
    xml += "<content type='" + std::string(AudioMime(song->file)) + "' src='" + player + "'/>\n";
    xml += "</entry>\n";
  }
  xml += "</feed>\n";
  return xml;
}

std::string PageFor(const Song& song) {
  const std::string title = EscapeMarkup(song.title);
  std::string about = EscapeMarkup(song.artist);
  if (!song.album.empty()) about += (about.empty() ? "" : " · ") + EscapeMarkup(song.album);
  return "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n<title>" + title +
         " – Vindaro</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" + about +
         "</p>\n<audio controls autoplay src='/v/" + song.id + "'></audio>\n</body>\n</html>\n";
}

struct OpenFile {
  int fd;
  explicit OpenFile(int f) : fd(f) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd); }
};

}  // namespace

SongService::SongService(const fs::path& library,
                         std::chrono::steady_clock::duration rescanInterval)
    : catalogue_(library), rescanInterval_(rescanInterval) {
  server_.Get("/feeds/api/videos",
              [this](const httplib::Request& req, httplib::Response& res) { Search(req, res); });
  // The player asks for "/v/ID&autoplay=1": the '&' belongs to the path.
  server_.Get(R"(/v/([A-Za-z0-9_-]{11})(&[^/]*)?)",
              [this](const httplib::Request& req, httplib::Response& res) { Sound(req, res); });
  server_.Get("/watch",
              [this](const httplib::Request& req, httplib::Response& res) { Page(req, res); });
  server_.set_payload_max_length(64 * 1024);
  // A player with a full buffer stops reading for a while; that is no reason to cut it off.
  server_.set_write_timeout(std::chrono::seconds(60));
  // httplib shares the port with any later listener (SO_REUSEPORT); a second service must
  // fail instead, so only a lingering old connection may be reused.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

int SongService::Bind(int port) {
  if (port == 0)
    port = server_.bind_to_any_port(kHost);
  else if (!server_.bind_to_port(kHost, port))
    port = -1;
  if (port > 0) origin_ = "http://" + std::string(kHost) + ":" + std::to_string(port);
  return port;
}

bool SongService::Listen() {
  return server_.listen_after_bind();
}

void SongService::Search(const httplib::Request& req, httplib::Response& res) {
  RangesOf(req).clear();
  std::size_t limit = kDefaultResults;
  if (req.has_param("max-results")) {
    const std::string text = req.get_param_value("max-results");
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit < 1 ||
        limit > kMostResults) {
      res.status = 400;
      res.set_content(
          "max-results must be a number from 1 to " + std::to_string(kMostResults) + ".\n",
          "text/plain; charset=utf-8");
      return;
    }
  }
  catalogue_.RescanIfDue(rescanInterval_);
  const auto index = catalogue_.Current();
  const auto best = Rank(*index, ParseQuery(req.get_param_value("q")), limit);
  res.set_content(Feed(best, origin_), "application/atom+xml");
}

void SongService::Sound(const httplib::Request& req, httplib::Response& res) {
  httplib::Ranges& ranges = RangesOf(req);
  const auto index = catalogue_.Current();
  const Song* song = index->Find(req.matches[1].str());
  const int fd = song == nullptr ? -1 : ::open(song->file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ranges.clear();
    return NotFound(res);
  }
  auto file = std::make_shared<OpenFile>(fd);
  // Judge what was opened, not the name: a link may have been turned outwards since the scan.
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  struct stat st {};
  if (ec || !IsInside(catalogue_.Library(), opened) || ::fstat(fd, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    ranges.clear();
    return NotFound(res);
  }
  const auto size = static_cast<ssize_t>(st.st_size);
  res.set_header("Accept-Ranges", "bytes");
  if (ranges.size() > 1) ranges.clear();  // players ask for one; several get the whole file
  if (ranges.size() == 1) {
    auto& [first, last] = ranges.front();  // -1 where the request left a bound out
    const bool satisfiable =
        first == -1 ? last > 0 && size > 0 : first < size && (last == -1 || last >= first);
    if (!satisfiable) {
      ranges.clear();
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    if (first != -1 && last >= size) last = size - 1;
  }
  res.set_content_provider(static_cast<std::size_t>(size), std::string(AudioMime(song->file)),
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::array<char, 64 * 1024> buffer;
                             const ssize_t n =
                                 ::pread(file->fd, buffer.data(), std::min(length, buffer.size()),
                                         static_cast<off_t>(offset));
                             if (n <= 0) return false;  // the file shrank: end the answer short
                             sink.write(buffer.data(), static_cast<std::size_t>(n));
                             return true;
                           });
}

void SongService::Page(const httplib::Request& req, httplib::Response& res) {
  RangesOf(req).clear();
  const auto index = catalogue_.Current();
  const Song* song = index->Find(req.get_param_value("v"));
  if (song == nullptr) return NotFound(res);
  res.set_content(PageFor(*song), "text/html; charset=utf-8");
}

}  // namespace songs
