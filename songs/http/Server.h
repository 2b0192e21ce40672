// The song service over HTTP on 127.0.0.1: search answers as Atom feeds, the songs' sound
// with byte ranges, a small page per song, the pages the widget's buttons open (the library,
// sharing, getting Vindaro: Pages.h), the widget's update notice, and why an online song could
// not be played (/problem?v=ID). What a song's id plays is decided apart (Sound.h); this face
// turns it into an answer.
//
// Other programs on this machine, and web pages in its browser, reach the port too, so it
// answers only requests addressed to itself and bounds what one client can hold:
// - Host must name 127.0.0.1, localhost or [::1] with the port; anything else gets 421 and
//   no body (Request.h), and no answer carries CORS headers.
// - A request head has 10 s to arrive whole; an idle connection is closed after 10 s (60 s
//   while a song streams, as a player with a full buffer pauses reading).
// - Request line at most 8 KiB (414), header block at most 64 KiB and 100 fields (431);
//   a connection's memory is capped at 128 KiB whatever it sends.
// - Every local client comes from 127.0.0.1, the widget too: no limit per address. The
//   connections may use the process's descriptors (main raises their soft limit to the hard
//   one) less a reserve, at most 16384. Near that budget, the connection that has waited longest
//   for a request head is cut to make room; streams may hold at most half of it, the one
//   flowing longest cut first. So searches and pages are answered however many connections
//   others hold, idle, dripping or not reading a song.
// - Each connection has its own thread, and songs stream without blocking writes, so slow
//   or stuck clients cost a connection each, never a search's answer.
// - Only regular files are opened, never waiting on a pipe or device (O_NONBLOCK).
// - A search the library cannot answer may go to the video site (online/Online.h), only when
//   the request says so (online=1). yt-dlp runs on a thread of its own while the answer
//   flows: its head at once, a line feed every 2 s, then the song or why there is none.
//   Other searches are answered meanwhile.
// - A relayed song never comes from this service itself (online/Relay.h).
// - Stopping lets go of the port first, then cuts what is in flight (yt-dlp runs, relays), so
//   the process ends within about a second and a service started next can listen at once.
//
// The HTTP layer is libmicrohttpd: it bounds what it reads of a head while reading it, which
// cpp-httplib 0.11 cannot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "songs/library/Catalogue.h"
#include "songs/online/Online.h"
#include "songs/online/Relay.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace songs {

class SongService {
 public:
  static constexpr int kDefaultPort = 24780;
  static constexpr std::size_t kDefaultResults = 25;
  static constexpr std::size_t kMostResults = 50;

  // Reads the saved index of `library` or scans it (library/Catalogue.h); throws
  // std::filesystem::filesystem_error when it is no readable folder.
  // Searches that no song of the library answers go to `online` (online/Online.h) unless it is
  // offline, as it is by default.
  explicit SongService(const std::filesystem::path& library, CatalogueOptions options = {},
                       OnlineOptions online = {});
  ~SongService();
  SongService(const SongService&) = delete;
  SongService& operator=(const SongService&) = delete;

  // Serves `file` as the update notice (/images/synch.dat), read anew at each request; before
  // Start(). Without one, or while it cannot be read, the notice is not found.
  void ServeNotice(const std::filesystem::path& file);

  // Binds 127.0.0.1:`port` (0: any free port); the port bound, or -1.
  int Bind(int port);
  // Serves on threads of its own until Stop(); false when it could not start.
  bool Start();
  // Lets go of the port at once, then ends what is in flight (yt-dlp runs killed, relays cut),
  // closes every connection and waits for the server's threads; may be called again.
  void Stop();

  const Catalogue& Songs() const { return catalogue_; }
  OnlineSource& Online() { return online_; }

  // One open connection, known from its start to its end.
  struct Client;
  // One search sent to the video site, run on a thread of its own.
  struct OnlineSearch;

 private:
  friend struct Http;  // the HTTP layer's callbacks, in Server.cpp

  // Cuts the connections whose request head is overdue, until Stop().
  void WatchHeads();
  // Starts asking the video site for `text`; null once the service is stopping.
  std::shared_ptr<OnlineSearch> StartOnlineSearch(std::string text);

  Catalogue catalogue_;
  OnlineSource online_;
  Relays relays_;  // knows the port once bound: no relay fetches from it
  int listenFd_ = -1;
  int port_ = -1;
  std::string origin_;            // "http://127.0.0.1:PORT", as the links in answers begin
  std::filesystem::path notice_;  // empty: none
  MHD_Daemon* daemon_ = nullptr;

  unsigned connectionLimit_ = 0;         // set at Start() from the descriptors there are
  std::mutex clientsMutex_;              // guards clients_, their head deadlines and stopping_
  std::unordered_set<Client*> clients_;  // owned: made when a connection starts, freed at its end
  std::condition_variable stopWatching_;
  bool stopping_ = false;
  std::thread watcher_;

  std::mutex searchesMutex_;  // guards searches_ and searchesStopped_
  std::list<std::pair<std::shared_ptr<OnlineSearch>, std::thread>> searches_;
  bool searchesStopped_ = false;
};

}  // namespace songs
