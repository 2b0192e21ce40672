// vindaro-songs: serves a folder of songs to the widget on 127.0.0.1.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

#include "songs/http/Server.h"

namespace {

constexpr const char* kUsage =
    "usage: vindaro-songs [--library DIR] [--port N] [--ready-fd FD] [--cache DIR]\n"
    "                     [--most-watches N] [--notice FILE] [--offline] [--yt-dlp PROGRAM]\n"
    "                     [--yt-dlp-timeout MS] [--most-cache MB]\n"
    "  --library DIR     the folder of songs (mp3, ogg, opus, flac, wav, m4a); default ~/Music\n"
    "  --port N          the port on 127.0.0.1; default 24780, 0 for any free port\n"
    "  --ready-fd FD     once serving, write the port and a line feed to FD and close it\n"
    "  --cache DIR       where the library's index is saved between runs; default\n"
    "                    $XDG_CACHE_HOME/vindaro-songs or ~/.cache/vindaro-songs\n"
    "  --most-watches N  folders watched for changes at most (default 65536); the others\n"
    "                    are looked at every second\n"
    "  --notice FILE     the widget's update notice, served as it is at /images/synch.dat\n"
    "                    (read at each request); without it there is no notice\n"
    "Online songs: a search that no song of the library matches is sent to the video site\n"
    "through yt-dlp, and the video's audio is relayed and kept in the cache.\n"
    "  --offline         never: every search stays local (so does VINDARO_SONGS_OFFLINE=1)\n"
    "  --yt-dlp PROGRAM  the yt-dlp to run, a path or a name looked up on PATH; default yt-dlp\n"
    "  --yt-dlp-timeout MS  how long one yt-dlp run may take; default 20000\n"
    "  --most-cache MB   the online songs' cache holds at most this much; default 1024\n";

std::optional<int> Number(std::string_view text, int most) {
  int value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > most)
    return std::nullopt;
  return value;
}

// Widget users switch online search off here: the widget starts the service with its own
// environment.
bool OfflineByEnvironment() {
  const char* value = std::getenv("VINDARO_SONGS_OFFLINE");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

int Usage(const std::string& problem) {
  std::cerr << "vindaro-songs: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
  if (const char* home = std::getenv("HOME"); home != nullptr)
    library = std::string(home) + "/Music";
  int port = songs::SongService::kDefaultPort;
  int readyFd = -1;
  std::string notice;
  songs::CatalogueOptions options;
  options.cacheFolder = songs::DefaultCacheFolder();
  songs::OnlineOptions online;
  online.offline = OfflineByEnvironment();
  int mostCacheMb = 1024;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--offline") {
      online.offline = true;
      continue;
    }
    if (i + 1 >= argc) return Usage("unknown or incomplete option " + std::string(arg));
    const std::string_view value = argv[++i];
    if (arg == "--library") {
      library = value;
    } else if (arg == "--port") {
      const auto n = Number(value, 65535);
      if (!n) return Usage("bad port " + std::string(value));
      port = *n;
    } else if (arg == "--ready-fd") {
      const auto n = Number(value, 1 << 20);
      if (!n) return Usage("bad file descriptor " + std::string(value));
      readyFd = *n;
    } else if (arg == "--cache") {
      if (value.empty()) return Usage("no cache folder given");
      options.cacheFolder = value;
    } else if (arg == "--most-watches") {
      const auto n = Number(value, 1 << 30);
      if (!n) return Usage("bad number of watches " + std::string(value));
      options.mostWatches = static_cast<std::size_t>(*n);
    } else if (arg == "--notice") {
      if (value.empty()) return Usage("no notice file given");
      notice = value;
    } else if (arg == "--yt-dlp") {
      if (value.empty()) return Usage("no yt-dlp given");
      online.ytDlp = value;
    } else if (arg == "--yt-dlp-timeout") {
      const auto n = Number(value, 3'600'000);
      if (!n || *n == 0) return Usage("bad yt-dlp time-out " + std::string(value));
      online.timeout = std::chrono::milliseconds(*n);
    } else if (arg == "--most-cache") {
      const auto n = Number(value, 1 << 24);
      if (!n) return Usage("bad cache size " + std::string(value));
      mostCacheMb = *n;
    } else {
      return Usage("unknown option " + std::string(arg));
    }
  }
  // A seam for the tests: they hold a first scan after its first song (Catalogue.h).
  if (const char* hold = std::getenv("VINDARO_SONGS_TEST_HOLD_SCAN"); hold != nullptr && *hold) {
    options.batchSongs = 1;
    options.holdScan = hold;
  }
  if (!options.cacheFolder.empty())
    online.cacheFolder = songs::OnlineCacheFolder(options.cacheFolder);
  online.mostCacheBytes = static_cast<std::uint64_t>(mostCacheMb) << 20;
  if (library.empty()) return Usage("no library folder: give --library");

  // Signals are taken by this thread alone, below; the server's threads (started later, so
  // they inherit the mask) never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a listener that hangs up is no reason to end

  std::optional<songs::SongService> service;
  try {
    service.emplace(library, options, online);
  } catch (const std::exception& e) {
    std::cerr << "vindaro-songs: cannot read the library " << library << ": " << e.what() << "\n";
    return 1;
  }
  service->ServeNotice(notice);
  const int bound = service->Bind(port);
  if (bound <= 0) {
    std::cerr << "vindaro-songs: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  // Each connection is a descriptor: take all the system lets this process have.
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (!service->Start()) {
    std::cerr << "vindaro-songs: the server did not start\n";
    return 1;
  }
  const songs::Catalogue& catalogue = service->Songs();
  const bool scanning = catalogue.FirstScanRunning();
  std::cerr << "vindaro-songs: "
            << (scanning ? std::string("scanning ")
                         : std::to_string(catalogue.Current()->Size()) + " songs from ")
            << catalogue.Library().string()
            << (catalogue.StartedFromSavedIndex() ? " (saved index, checked in the background)"
                : scanning ? " for the first time (searches find the songs found so far)"
                           : "")
            << " on http://127.0.0.1:" << bound
            << (online.offline ? ", offline" : ", online search through " + online.ytDlp) << "\n";
  if (readyFd >= 0) {
    const std::string line = std::to_string(bound) + "\n";
    if (::write(readyFd, line.data(), line.size()) < 0) std::perror("vindaro-songs: --ready-fd");
    ::close(readyFd);
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  service->Stop();
  return 0;
}
