#include "songs/http/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "rules/Text.h"
#include "songs/Sound.h"
#include "songs/http/Pages.h"
#include "songs/http/Request.h"
#include "songs/library/NearMatch.h"
#include "songs/library/Ranking.h"
#include "songs/library/Text.h"
#include "songs/online/SourceRule.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.1";

// What one client may hold (Server.h).
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr unsigned kIdleSeconds = 10;
constexpr unsigned kStreamIdleSeconds = 60;
// A search that finds nothing while the library is first scanned waits this long at most for
// the next songs the scan hands on.
constexpr auto kFirstScanWait = std::chrono::seconds(1);
constexpr std::size_t kMostRequestLine = 8 * 1024;
constexpr std::size_t kMostHeaderBytes = 64 * 1024;
constexpr std::size_t kMostHeaders = 100;
// Above the limits just named, with room for the answer's own head: a head that does not
// fit is refused by libmicrohttpd itself (414 or 431) before it is ever read whole.
constexpr std::size_t kConnectionMemory = 128 * 1024;
// Every local program comes from 127.0.0.1, the widget too, so a limit per address would be one
// limit for all. The connections' budget is the process's descriptors, less those kept for song
// files, relays and yt-dlp, and at most this many (a thread each).
constexpr unsigned kMostConnections = 16384;
constexpr unsigned kDescriptorReserve = 128;
// When the connections come within this of the budget, the one that has waited longest for a
// request head is cut, so a new one (the widget's search) always finds room.
constexpr unsigned kConnectionHeadroom = 32;
constexpr Clock::time_point kNever = Clock::time_point::max();
// While an online search runs, its answer gets a line feed at least this often.
constexpr auto kKeepFlowing = std::chrono::seconds(2);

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

// What every answer starts with, up to its entries.
std::string FeedHead(const std::string& origin) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n";
  xml += "<feed xmlns='http://www.w3.org/2005/Atom'>\n";
  xml += "<id>" + origin + "/feeds/api/videos</id>\n";
  xml += "<updated>" + Rfc3339(Now()) + "</updated>\n";
  xml += "<title type='text'>Vindaro songs</title>\n";
  xml += "<generator>vindaro-songs</generator>\n";
  return xml;
}

// How long a song plays and where its picture is, in the forms the video site's feeds used.
std::string LengthAndArt(std::int64_t seconds, bool art, const std::string& origin,
                         std::string_view id) {
  std::string xml;
  if (seconds > 0)
    xml += "<yt:duration xmlns:yt='http://gdata.youtube.com/schemas/2007' seconds='" +
           std::to_string(seconds) + "'/>\n";
  if (art)
    xml += "<media:thumbnail xmlns:media='http://search.yahoo.com/mrss/' url='" + origin +
           "/art?v=" + std::string(id) + "'/>\n";
  return xml;
}

// Line feeds only: the widget reads the answer up to its first carriage return, and the first
// entry's link must lie before that. The link leads each entry so that no title, however odd,
// comes before it.
std::string Feed(const Index& index, const std::vector<std::size_t>& songs,
                 const std::string& origin) {
  std::string xml = FeedHead(origin);
  for (const std::size_t song : songs) {
    const std::string id = index.Id(song);
    const std::string player = origin + "/v/" + id;
    const std::string_view artist = index.Artist(song);
    const std::string_view album = index.Album(song);
    const std::string type(AudioMime(index.FileName(song)));
    xml += "<entry>\n<link rel='alternate' type='text/html' href='" + origin + "/watch?v=" + id +
           "&amp;feature=vindaro'/>\n";
    xml += "<id>" + origin + "/feeds/api/videos/" + id + "</id>\n";
    xml += "<updated>" + Rfc3339(index.Modified(song)) + "</updated>\n";
    xml += "<title type='text'>" + EscapeMarkup(index.Title(song)) + "</title>\n";
    xml +=
        "<author><name>" + EscapeMarkup(artist.empty() ? "Unknown" : artist) + "</name></author>\n";
    if (!album.empty()) xml += "<summary type='text'>" + EscapeMarkup(album) + "</summary>\n";
    xml += LengthAndArt(index.Seconds(song), index.HasArt(song), origin, id);
    xml += "<link rel='enclosure' type='" + type + "' href='" + player + "'/>\n";
    xml += "<content type='" + type + "' src='" + player + "'/>\n";
    xml += "</entry>\n";
  }
  xml += "</feed>\n";
  return xml;
}

// A song found online: one entry in the same form as the library's, its links on this
// service.
std::string OnlineEntry(const Video& video, const std::string& origin) {
  const std::string player = origin + "/v/" + video.id;
  const std::string type = video.stream ? video.stream->mime : "application/octet-stream";
  std::string xml = "<entry>\n<link rel='alternate' type='text/html' href='" + origin +
                    "/watch?v=" + video.id + "&amp;feature=vindaro'/>\n";
  xml += "<id>" + origin + "/feeds/api/videos/" + video.id + "</id>\n";
  xml += "<updated>" + Rfc3339(Now()) + "</updated>\n";
  xml += "<title type='text'>" + EscapeMarkup(video.title) + "</title>\n";
  xml += "<author><name>" + EscapeMarkup(video.uploader.empty() ? "Unknown" : video.uploader) +
         "</name></author>\n";
  xml += LengthAndArt(video.seconds, !video.thumbnail.empty(), origin, video.id);
  xml += "<link rel='enclosure' type='" + EscapeMarkup(type) + "' href='" + player + "'/>\n";
  xml += "<content type='" + EscapeMarkup(type) + "' src='" + player + "'/>\n";
  xml += "</entry>\n";
  return xml;
}

// What follows the feed's head in an online search's answer: the song, or why there is none
// (nothing at all when the search matched nothing), and the feed's end.
std::string OnlineTail(const OnlineAnswer& answer, const std::string& origin) {
  std::string xml;
  if (answer.video) {
    xml = OnlineEntry(*answer.video, origin);
  } else if (answer.problem) {
    xml = ProblemElement(*answer.problem);
  }
  return xml + "</feed>\n";
}

// The path of a player's request for a song: "/v/ID" or "/v/ID&autoplay=1" (the '&' belongs to
// the path); the ID, or nothing.
std::optional<std::string_view> SoundId(std::string_view path) {
  constexpr std::string_view kPrefix = "/v/";
  constexpr std::size_t kIdLength = 11;
  if (!path.starts_with(kPrefix) || path.size() < kPrefix.size() + kIdLength) return std::nullopt;
  const std::string_view id = path.substr(kPrefix.size(), kIdLength);
  const std::string_view rest = path.substr(kPrefix.size() + kIdLength);
  if (!IsVideoId(id)) return std::nullopt;
  if (!rest.empty() && (rest.front() != '&' || rest.find('/') != std::string_view::npos))
    return std::nullopt;
  return id;
}

// A query argument's value as sent (decoded, NULs kept); nothing when the argument is absent,
// empty when it has no value ("?max-results").
std::optional<std::string_view> Argument(MHD_Connection* connection, const char* name) {
  const char* value = nullptr;
  std::size_t size = 0;
  if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, name, std::strlen(name),
                                    &value, &size) != MHD_YES)
    return std::nullopt;
  return value == nullptr ? std::string_view() : std::string_view(value, size);
}

struct Header {
  const char* name;
  std::string value;
};

MHD_Result Send(MHD_Connection* connection, unsigned status, MHD_Response* response,
                std::initializer_list<Header> headers) {
  if (response == nullptr) return MHD_NO;  // out of memory: drop the connection
  for (const Header& h : headers) MHD_add_response_header(response, h.name, h.value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result Send(MHD_Connection* connection, unsigned status, std::string_view body,
                const char* type, std::initializer_list<Header> headers = {}) {
  MHD_Response* response =
      body.empty() ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                   : MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                     MHD_RESPMEM_MUST_COPY);
  if (response != nullptr && type != nullptr)
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  return Send(connection, status, response, headers);
}

MHD_Result NotFound(MHD_Connection* connection, std::string_view what = "No such song.\n") {
  return Send(connection, MHD_HTTP_NOT_FOUND, what, "text/plain; charset=utf-8");
}

MHD_Result Html(MHD_Connection* connection, const std::string& page) {
  return Send(connection, MHD_HTTP_OK, page, "text/html; charset=utf-8");
}

// The notice file opened for reading when it is a regular file, without waiting, as songs are.
int OpenNotice(const fs::path& file, struct stat& st) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct SongService::Client {
  int fd = -1;
  // When the request head that is being read must have arrived; kNever while a request is
  // being answered.
  Clock::time_point headDeadline = kNever;
  std::size_t targetLength = 0;            // of the request being read
  Clock::time_point streamSince = kNever;  // while a song is being sent: since when
  bool cut = false;                        // shut down to make room; its thread closes it
};

struct SongService::OnlineSearch {
  // The answer, once there is one within `wait`.
  std::optional<OnlineAnswer> Await(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    if (!given.wait_for(lock, wait, [&] { return answer.has_value(); })) return std::nullopt;
    return answer;
  }
  void Give(OnlineAnswer a) {
    {
      std::lock_guard lock(mutex);
      answer = std::move(a);
    }
    given.notify_all();
  }
  // Its thread has nothing more to do (the answer given, the picture fetched).
  bool Done() {
    std::lock_guard lock(mutex);
    return finished;
  }
  void Finished() {
    std::lock_guard lock(mutex);
    finished = true;
  }

  std::mutex mutex;
  std::condition_variable given;
  std::optional<OnlineAnswer> answer;
  bool finished = false;
};

namespace {
// Shuts the client's socket down: its thread wakes and closes it as a client that went away.
// Under the clients' lock, so the descriptor is still the client's.
void Cut(SongService::Client* client) {
  ::shutdown(client->fd, SHUT_RDWR);
  client->cut = true;
  client->headDeadline = kNever;
  client->streamSince = kNever;
}

// The client that has waited longest by `key` (kNever: not a candidate), or null.
template <typename Key>
SongService::Client* Oldest(const std::unordered_set<SongService::Client*>& clients, Key key) {
  SongService::Client* oldest = nullptr;
  for (SongService::Client* c : clients)
    if (!c->cut && key(c) != kNever && (oldest == nullptr || key(c) < key(oldest))) oldest = c;
  return oldest;
}
}  // namespace

// libmicrohttpd's callbacks. With a thread per connection, each runs on that connection's
// thread, except the start of a connection, which comes from the accepting thread.
struct Http {
  static SongService::Client* ClientOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<SongService::Client*>(info->socket_context);
  }

  static void Connection(void* cls, MHD_Connection* connection, void** socketContext,
                         MHD_ConnectionNotificationCode code) {
    auto& service = *static_cast<SongService*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      auto* client = new SongService::Client;
      client->fd = info == nullptr ? -1 : info->connect_fd;
      client->headDeadline = Clock::now() + kHeadTime;
      std::lock_guard lock(service.clientsMutex_);
      // Full: the connection idle longest without a request makes room. Streams have a budget
      // of their own, so some always wait for a head while others ask for pages and searches.
      if (service.clients_.size() + kConnectionHeadroom >= service.connectionLimit_)
        if (auto* idle = Oldest(service.clients_, [](auto* c) { return c->headDeadline; }))
          Cut(idle);
      service.clients_.insert(client);
      *socketContext = client;
    } else if (auto* client = static_cast<SongService::Client*>(*socketContext)) {
      // Called before libmicrohttpd closes the socket: once the client is out of the set,
      // the watcher can no longer touch a descriptor that may be reused.
      {
        std::lock_guard lock(service.clientsMutex_);
        service.clients_.erase(client);
      }
      delete client;
      *socketContext = nullptr;
    }
  }

  // Called once the request line is read, with its target as sent.
  static void* LogUri(void*, const char* uri, MHD_Connection* connection) {
    if (auto* client = ClientOf(connection)) client->targetLength = std::strlen(uri);
    return nullptr;
  }

  // An answer was sent (or the request ended): the next request's head is timed from now.
  static void Completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    auto& service = *static_cast<SongService*>(cls);
    if (auto* client = ClientOf(connection)) {
      std::lock_guard lock(service.clientsMutex_);
      if (client->cut) return;
      client->headDeadline = Clock::now() + kHeadTime;
      client->streamSince = kNever;
    }
  }

  // Called first when a request's head has arrived, then again for each piece of its body and
  // once more at its end. An answer given at the first call closes the connection after it
  // (libmicrohttpd 0.9.75), which suits refusals; songs and searches are answered at the end,
  // so the connection can carry the next request.
  static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char*,
                           std::size_t* uploadSize, void** requestContext) {
    auto& service = *static_cast<SongService*>(cls);
    static int headRead;
    if (*requestContext != &headRead) {
      *requestContext = &headRead;
      return Refuse(service, connection, method, version).value_or(MHD_YES);
    }
    if (*uploadSize != 0) return MHD_NO;  // bodies were refused at the head
    const std::string_view path = url;
    if (path == "/feeds/api/videos") return Search(service, connection);
    if (const auto id = SoundId(path)) return SoundAnswer(service, connection, *id);
    if (path == "/watch") return Page(service, connection);
    if (path == "/problem") return LastProblem(service, connection);
    if (path == "/art") return ArtAnswer(service, connection);
    // The pages the widget's buttons open, and its update notice.
    if (path == "/" || path == kLibraryPath)
      return Html(connection, LibraryPage(*service.catalogue_.Current(),
                                          Argument(connection, "q").value_or(std::string_view()),
                                          service.catalogue_.FirstScanRunning()));
    if (path == "/blog/playlists/")
      return Html(connection, SharingPage(*service.catalogue_.Current()));
    if (path == "/blog/download") return Html(connection, DownloadPage());
    if (path == "/images/synch.dat") return Notice(service, connection);
    return NotFound(connection, "No such page.\n");
  }

  // The refusal of a request by its head alone, or nothing when it may be answered.
  static std::optional<MHD_Result> Refuse(SongService& service, MHD_Connection* connection,
                                          std::string_view method, std::string_view version) {
    std::size_t targetLength = 0;
    if (auto* client = ClientOf(connection)) {
      std::lock_guard lock(service.clientsMutex_);
      client->headDeadline = kNever;  // the head is here
      targetLength = client->targetLength;
    }

    // libmicrohttpd refuses a head that overflows the connection's memory; below that, these
    // are the limits.
    if (method.size() + 1 + targetLength + 1 + version.size() > kMostRequestLine)
      return Send(connection, MHD_HTTP_URI_TOO_LONG, "", nullptr);
    std::size_t headerBytes = 0;
    const int headers = MHD_get_connection_values_n(
        connection, MHD_HEADER_KIND,
        [](void* total, MHD_ValueKind, const char*, std::size_t keySize, const char*,
           std::size_t valueSize) {
          *static_cast<std::size_t*>(total) += keySize + 2 + valueSize + 2;  // "K: V" CR LF
          return MHD_YES;
        },
        &headerBytes);
    if (headers < 0 || static_cast<std::size_t>(headers) > kMostHeaders ||
        headerBytes > kMostHeaderBytes)
      return Send(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "", nullptr);

    // Only requests addressed to this service: one Host, naming it.
    struct Hosts {
      int count = 0;
      std::string_view value;
    } hosts;
    MHD_get_connection_values_n(
        connection, MHD_HEADER_KIND,
        [](void* found, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
           std::size_t valueSize) {
          if (rules::EqualsNoCase(std::string_view(key, keySize), "host")) {
            auto& h = *static_cast<Hosts*>(found);
            ++h.count;
            h.value = value == nullptr ? std::string_view() : std::string_view(value, valueSize);
          }
          return MHD_YES;
        },
        &hosts);
    if (hosts.count != 1 || !IsOwnHost(hosts.value, service.port_))
      return Send(connection, MHD_HTTP_MISDIRECTED_REQUEST, "", nullptr);

    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
      return Send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "", nullptr, {{"Allow", "GET, HEAD"}});
    // Nothing here takes a body; one would only be read to be thrown away.
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                    MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr)
      return Send(connection, MHD_HTTP_CONTENT_TOO_LARGE, "", nullptr);
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        length != nullptr && std::string_view(length) != "0")
      return Send(connection, MHD_HTTP_CONTENT_TOO_LARGE, "", nullptr);
    return std::nullopt;
  }

  static MHD_Result Search(SongService& service, MHD_Connection* connection) {
    std::size_t limit = SongService::kDefaultResults;
    if (const auto text = Argument(connection, "max-results")) {
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), limit);
      if (ec != std::errc() || end != text->data() + text->size() || limit < 1 ||
          limit > SongService::kMostResults)
        return Send(connection, MHD_HTTP_BAD_REQUEST,
                    "max-results must be a number from 1 to " +
                        std::to_string(SongService::kMostResults) + ".\n",
                    "text/plain; charset=utf-8");
    }
    // Answered from the index as it is: the updater keeps it current (Catalogue.h).
    auto index = service.catalogue_.Current();
    const std::string_view text = Argument(connection, "q").value_or(std::string_view());
    const Query query = ParseQuery(text);
    auto best = Rank(*index, query, limit);
    // While the library is first scanned, a song not found yet may still be in it: the next
    // songs the scan hands on (a small library is read whole in a moment) are waited for a
    // little, and none of the library's songs may be searched for on the video site.
    const Catalogue& songs = service.catalogue_;
    const auto until = std::chrono::steady_clock::now() + kFirstScanWait;
    while (best.empty() && songs.AwaitNewer(index, until)) {
      index = songs.Current();
      best = Rank(*index, query, limit);
    }
    // A near miss of a song the user has plays that song, not a stranger's upload.
    if (best.empty())
      if (const auto near = NearQuery(*index, query)) best = Rank(*index, *near, limit);
    // Offline or not is the online source's to judge: a song heard before still answers from
    // its cache, and only a request that allows it sends the search out.
    if (ChooseSource(query, best.size(), !songs.FirstScanRunning()) == Source::kOnline) {
      const bool allow = Argument(connection, "online") == std::string_view("1");
      const auto here = service.online_.AnswerHere(text, allow);
      if (!here) return OnlineSearch(service, connection, std::string(text));
      if (here->video || here->problem)
        return Send(connection, MHD_HTTP_OK,
                    FeedHead(service.origin_) + OnlineTail(*here, service.origin_),
                    "application/atom+xml");
    }
    return Send(connection, MHD_HTTP_OK, Feed(*index, best, service.origin_),
                "application/atom+xml");
  }

  // A search sent to the video site: the answer's head goes at once, a line feed about every
  // kKeepFlowing while yt-dlp runs (the widget drops a fetch in which no byte moved for 10 s),
  // then the song or the problem. yt-dlp runs on a thread of its own, so the service's end
  // need not wait for it here.
  struct Flowing {
    std::shared_ptr<SongService::OnlineSearch> search;
    std::string origin;
    std::string out;  // to send, from `sent`
    std::size_t sent = 0;
    bool last = false;  // `out` is the answer's end
  };

  static MHD_Result OnlineSearch(SongService& service, MHD_Connection* connection,
                                 std::string text) {
    auto search = service.StartOnlineSearch(std::move(text));
    if (search == nullptr) return Send(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "", nullptr);
    auto* flowing = new Flowing{std::move(search), service.origin_, FeedHead(service.origin_)};
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 4096,
        [](void* self, std::uint64_t, char* buffer, std::size_t most) -> ssize_t {
          auto& f = *static_cast<Flowing*>(self);
          if (f.sent == f.out.size()) {
            if (f.last) return MHD_CONTENT_READER_END_OF_STREAM;
            f.sent = 0;
            if (const auto answer = f.search->Await(kKeepFlowing)) {
              f.out = OnlineTail(*answer, f.origin);
              f.last = true;
            } else {
              f.out = "\n";  // whitespace between elements: readers pass over it
            }
          }
          const std::size_t n = std::min(most, f.out.size() - f.sent);
          std::memcpy(buffer, f.out.data() + f.sent, n);
          f.sent += n;
          return static_cast<ssize_t>(n);
        },
        flowing, [](void* self) { delete static_cast<Flowing*>(self); });
    if (response == nullptr) {
      delete flowing;
      return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/atom+xml");
    return Send(connection, MHD_HTTP_OK, response, {});
  }

  // Why an online song last could not be played: "CAUSE\nDETAIL\n", for ids this service
  // handed out.
  static MHD_Result LastProblem(SongService& service, MHD_Connection* connection) {
    const std::string_view id = Argument(connection, "v").value_or(std::string_view());
    const auto problem = service.online_.Known(id) ? service.online_.LastProblem(id) : std::nullopt;
    if (!problem) return NotFound(connection, "No problem.\n");
    return Send(connection, MHD_HTTP_OK,
                std::string(CauseName(problem->cause)) + "\n" + problem->detail + "\n",
                "text/plain; charset=utf-8");
  }

  // A song's picture, as an image of a checked kind; 404 when it has none.
  static MHD_Result ArtAnswer(SongService& service, MHD_Connection* connection) {
    const std::string_view id = Argument(connection, "v").value_or(std::string_view());
    const auto art = ArtFor(service.catalogue_, service.online_, service.relays_, id);
    if (!art) return NotFound(connection, "No picture.\n");
    return Send(connection, MHD_HTTP_OK, art->bytes, art->mime.c_str(),
                {{"Cache-Control", "max-age=3600"}, {"X-Content-Type-Options", "nosniff"}});
  }

  // A player's request for a song: what the id plays is decided apart (Sound.h); here it
  // becomes an answer.
  static MHD_Result SoundAnswer(SongService& service, MHD_Connection* connection,
                                std::string_view id) {
    const char* rangeHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range");
    const std::string_view range = rangeHeader == nullptr ? "" : rangeHeader;
    Sound sound = WhatPlays(service.catalogue_, service.online_, service.relays_, id, range);
    switch (sound.What()) {
      case Sound::Kind::kNothing:
        return NotFound(connection);
      case Sound::Kind::kLibraryFile:
      case Sound::Kind::kCachedSong:
        return FileSound(service, connection, sound.TakeFile(), sound.Size(), sound.Mime());
      case Sound::Kind::kOutOfRange:
        return Send(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, "", nullptr,
                    {{"Accept-Ranges", "bytes"}, {"Content-Range", sound.ContentRange()}});
      case Sound::Kind::kRelayed:
        return RelayedSound(service, connection, sound);
      case Sound::Kind::kUnavailable:
        return Send(connection, MHD_HTTP_BAD_GATEWAY,
                    "The song's stream could not be had: " +
                        std::string(CauseName(sound.Why().cause)) + ".\n",
                    "text/plain; charset=utf-8");
      case Sound::Kind::kBusy:
        return Send(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "The song is busy.\n",
                    "text/plain; charset=utf-8");
    }
    return NotFound(connection);
  }

  // A song's bytes from an open file, the range a player asks for; the answer owns `fd`.
  // A song starts to flow on `connection`. Streams may hold at most half the connections: past
  // that, the one that has flowed longest is cut (a player that still wants it asks again with a
  // range). A player with a full buffer stops reading for a while; within that budget it is no
  // reason to cut it off.
  static void StreamStarts(SongService& service, MHD_Connection* connection) {
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, kStreamIdleSeconds);
    auto* client = ClientOf(connection);
    if (client == nullptr) return;
    std::lock_guard lock(service.clientsMutex_);
    std::size_t streams = 0;
    for (const auto* c : service.clients_) streams += !c->cut && c->streamSince != kNever;
    if (streams >= service.connectionLimit_ / 2)
      if (auto* longest = Oldest(service.clients_, [](auto* c) { return c->streamSince; }))
        Cut(longest);
    client->streamSince = Clock::now();
  }

  static MHD_Result FileSound(SongService& service, MHD_Connection* connection, int fd,
                              std::uint64_t size, const std::string& type) {
    const char* range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range");
    const ByteRange part = ReadRange(range == nullptr ? "" : range, size);
    if (part.kind == ByteRange::kUnsatisfiable) {
      ::close(fd);
      return Send(
          connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, "", nullptr,
          {{"Accept-Ranges", "bytes"}, {"Content-Range", "bytes */" + std::to_string(size)}});
    }
    const bool whole = part.kind == ByteRange::kWhole;
    const std::uint64_t first = whole ? 0 : part.first;
    const std::uint64_t length = whole ? size : part.length;
    // The file is sent from its descriptor as the client reads, never more than the socket
    // takes at a time; the response owns and closes the descriptor.
    MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, fd, first);
    if (response == nullptr) {
      ::close(fd);
      return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    StreamStarts(service, connection);
    if (whole) return Send(connection, MHD_HTTP_OK, response, {{"Accept-Ranges", "bytes"}});
    return Send(
        connection, MHD_HTTP_PARTIAL_CONTENT, response,
        {{"Accept-Ranges", "bytes"},
         {"Content-Range", "bytes " + std::to_string(first) + "-" +
                               std::to_string(first + length - 1) + "/" + std::to_string(size)}});
  }

  // The video site's stream as it is relayed; the response owns the relayed song.
  static MHD_Result RelayedSound(SongService& service, MHD_Connection* connection, Sound& sound) {
    std::unique_ptr<RelayedSong> relayed = sound.TakeRelayed();
    const bool part = relayed->Upstream().Status() == MHD_HTTP_PARTIAL_CONTENT;
    const std::uint64_t size = relayed->Upstream().Length().value_or(MHD_SIZE_UNKNOWN);
    MHD_Response* response = MHD_create_response_from_callback(
        size, 64 * 1024,
        [](void* self, std::uint64_t, char* buffer, std::size_t most) -> ssize_t {
          const long n = static_cast<RelayedSong*>(self)->Read(buffer, most);
          if (n > 0) return n;
          return n == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
        },
        relayed.get(), [](void* self) { delete static_cast<RelayedSong*>(self); });
    if (response == nullptr) return MHD_NO;
    relayed.release();  // the response's now
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, sound.Mime().c_str());
    StreamStarts(service, connection);
    if (!part) return Send(connection, MHD_HTTP_OK, response, {{"Accept-Ranges", "bytes"}});
    return Send(connection, MHD_HTTP_PARTIAL_CONTENT, response,
                {{"Accept-Ranges", "bytes"}, {"Content-Range", sound.ContentRange()}});
  }

  static MHD_Result Page(SongService& service, MHD_Connection* connection) {
    const auto index = service.catalogue_.Current();
    const std::string_view id = Argument(connection, "v").value_or(std::string_view());
    const auto song = index->Find(id);
    if (!song && service.online_.Known(id))  // checked: an id of the usual form
      return Send(connection, MHD_HTTP_SEE_OTHER, "", nullptr,
                  {{"Location", std::string(kVideoSiteOrigin) + "/watch?v=" + std::string(id)}});
    if (!song) return NotFound(connection);
    return Html(connection, WatchPage(*index, *song));
  }

  // The notice file as it is now, bytes unchanged; none given, or none readable, is no notice.
  static MHD_Result Notice(SongService& service, MHD_Connection* connection) {
    struct stat st {};
    const int fd = service.notice_.empty() ? -1 : OpenNotice(service.notice_, st);
    if (fd < 0) return NotFound(connection, "No notice.\n");
    MHD_Response* response =
        MHD_create_response_from_fd_at_offset64(static_cast<std::uint64_t>(st.st_size), fd, 0);
    if (response == nullptr) {
      ::close(fd);
      return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
    return Send(connection, MHD_HTTP_OK, response, {{"Cache-Control", "no-cache"}});
  }
};

SongService::SongService(const fs::path& library, CatalogueOptions options, OnlineOptions online)
    : catalogue_(library, std::move(options)), online_(std::move(online)) {}

SongService::~SongService() {
  Stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (Client* client : clients_) delete client;  // none: the daemon's end closed them all
}

void SongService::ServeNotice(const fs::path& file) {
  std::error_code ec;
  notice_ = file.empty() ? file : fs::absolute(file, ec);
  if (ec) notice_ = file;
}

int SongService::Bind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Only a lingering old connection may share the port; a second service must fail.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kHost, &address.sin_addr);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = fd;
  port_ = ntohs(address.sin_port);
  relays_.OwnPort(port_);
  origin_ = "http://" + std::string(kHost) + ":" + std::to_string(port_);
  return port_;
}

bool SongService::Start() {
  if (listenFd_ < 0 || daemon_ != nullptr) return false;
  // A thread per connection: a search never waits behind another client, whatever that one
  // does; the limits below bound how many threads there can be.
  rlimit files{};
  const rlim_t descriptors = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
  connectionLimit_ = static_cast<unsigned>(std::min<rlim_t>(
      kMostConnections,
      descriptors > 2 * kDescriptorReserve ? descriptors - kDescriptorReserve : descriptors / 2));
  daemon_ = MHD_start_daemon(
      // ITC: so that Stop() can take the listening socket back (MHD_quiesce_daemon).
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC,
      0, nullptr, nullptr, &Http::Answer, this, MHD_OPTION_LISTEN_SOCKET, listenFd_,
      MHD_OPTION_CONNECTION_LIMIT, connectionLimit_, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
      &Http::Connection, this, MHD_OPTION_NOTIFY_COMPLETED, &Http::Completed, this,
      MHD_OPTION_URI_LOG_CALLBACK, &Http::LogUri, this, MHD_OPTION_END);
  if (daemon_ == nullptr) return false;
  listenFd_ = -1;  // the daemon's now: it closes it when stopped
  {
    std::lock_guard lock(clientsMutex_);
    stopping_ = false;
  }
  watcher_ = std::thread([this] { WatchHeads(); });
  return true;
}

std::shared_ptr<SongService::OnlineSearch> SongService::StartOnlineSearch(std::string text) {
  auto search = std::make_shared<OnlineSearch>();
  std::lock_guard lock(searchesMutex_);
  if (searchesStopped_) return nullptr;
  // The threads of searches answered are done with: joined here, at once.
  for (auto it = searches_.begin(); it != searches_.end();) {
    if (!it->first->Done()) {
      ++it;
      continue;
    }
    it->second.join();
    it = searches_.erase(it);
  }
  searches_.emplace_back(search, std::thread([this, search, text = std::move(text)] {
                           OnlineAnswer answer = online_.Ask(text);
                           const std::optional<Video> video = answer.video;
                           search->Give(std::move(answer));
                           // The picture is kept with the song while it starts to play.
                           if (video && !video->thumbnail.empty())
                             online_.ArtOf(video->id, relays_);
                           search->Finished();
                         }));
  return search;
}

void SongService::Stop() {
  // The port goes first: a service started next (a widget started again) can listen at once,
  // and no new connection waits in a queue nobody reads any more.
  if (daemon_ != nullptr) {
    const MHD_socket listening = MHD_quiesce_daemon(daemon_);
    if (listening != MHD_INVALID_SOCKET) ::close(listening);
  }
  {
    std::lock_guard lock(searchesMutex_);
    searchesStopped_ = true;
  }
  // yt-dlp runs and relays end next, so that the connections' threads waiting on them end too.
  online_.Stop();
  relays_.CutAll();
  if (daemon_ != nullptr) {
    MHD_stop_daemon(daemon_);  // closes every connection and joins their threads
    daemon_ = nullptr;
  }
  {
    std::lock_guard lock(clientsMutex_);
    stopping_ = true;
  }
  stopWatching_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard lock(searchesMutex_);
  for (auto& [search, thread] : searches_) thread.join();
  searches_.clear();
}

// A client that trickles its head, or sends none, would otherwise hold its connection as long
// as it keeps a byte coming within the idle time. Shutting the socket down wakes the
// connection's thread, which then closes it as a client that went away.
void SongService::WatchHeads() {
  std::unique_lock lock(clientsMutex_);
  while (!stopping_) {
    stopWatching_.wait_for(lock, std::chrono::milliseconds(250));
    const auto now = Clock::now();
    for (Client* client : clients_)
      if (client->headDeadline <= now) Cut(client);
  }
}

}  // namespace songs
