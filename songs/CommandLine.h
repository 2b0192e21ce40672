// The service's command line and the few environment variables it heeds, read into what the
// service is started with. Pure: nothing is opened, bound or started here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "songs/library/Catalogue.h"
#include "songs/online/Online.h"

namespace songs {

// The environment as the service reads it; an unset variable is empty.
struct ServiceEnvironment {
  std::string home;       // HOME
  std::string cacheHome;  // XDG_CACHE_HOME
  // VINDARO_SONGS_OFFLINE: widget users switch online search off here, as the widget starts
  // the service with its own environment.
  std::string offline;
  // VINDARO_SONGS_TEST_HOLD_SCAN: a seam for the tests, which hold a first scan after its
  // first song (Catalogue.h).
  std::string holdScan;
  // VINDARO_SONGS_TEST_WARM_IDLE: a seam for the tests, seconds after which an idle warm
  // yt-dlp ends (WarmYtDlp.h).
  std::string warmIdle;
};

struct ServiceCommand {
  // kCheckOnline: tell whether online search can work (Online.h: CheckOnline) and end.
  enum class Action { kServe, kHelp, kVersion, kCheckOnline, kRefuse };
  Action action = Action::kServe;
  std::string problem;  // kRefuse: why, in one line

  std::filesystem::path library;
  int port = 24780;
  int readyFd = -1;              // once serving, the port is written here
  std::filesystem::path notice;  // empty: no update notice
  CatalogueOptions catalogue;
  OnlineOptions online;
};

// Reads the arguments after the program's name, in order: the first mistake refuses the line,
// and --help (or --version) asks for the usage (the version) unless a mistake came before it.
// --check-online reads the rest of the line as serving would, but needs no library.
ServiceCommand ReadServiceCommand(const std::vector<std::string_view>& args,
                                  const ServiceEnvironment& environment);

// What --help prints, and what follows the problem of a refused line.
extern const char* const kServiceUsage;

// What --version prints: "vindaro-songs VERSION" and a line feed.
std::string ServiceVersion();

// Exit code of a refused command line, as command-line tools use for wrong usage.
constexpr int kServiceUsageExitCode = 2;

}  // namespace songs
