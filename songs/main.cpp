// vindaro-songs: serves a folder of songs to the widget on 127.0.0.1.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "songs/CommandLine.h"
#include "songs/Log.h"
#include "songs/http/Server.h"
#include "songs/online/Online.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

songs::ServiceEnvironment ReadEnvironment() {
  return {Variable("HOME"), Variable("XDG_CACHE_HOME"), Variable("VINDARO_SONGS_OFFLINE"),
          Variable("VINDARO_SONGS_TEST_HOLD_SCAN"), Variable("VINDARO_SONGS_TEST_WARM_IDLE")};
}

// The warm yt-dlp's helper lies beside the service, installed and in the build tree alike.
std::filesystem::path WarmHelper() {
  std::error_code ec;
  const auto beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() /
                      "vindaro-songs-warm-yt-dlp.py";
  return !ec && std::filesystem::is_regular_file(beside, ec) ? beside : std::filesystem::path();
}

// Signals are taken by the main thread alone (sigwait); threads started after this inherit
// the mask and never see them.
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a listener that hangs up is no reason to end
  return stopSignals;
}

// Each connection is a descriptor: take all the system lets this process have.
void RaiseDescriptorLimit() {
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

void TellServing(songs::SongService& service, int port) {
  const songs::Catalogue& catalogue = service.Songs();
  const bool scanning = catalogue.FirstScanRunning();
  std::string what = scanning ? std::string("scanning ")
                              : std::to_string(catalogue.Current()->Size()) + " songs from ";
  what += catalogue.Library().string();
  if (catalogue.StartedFromSavedIndex())
    what += " (saved index, checked in the background)";
  else if (scanning)
    what += " for the first time (searches find the songs found so far)";
  what += " on http://127.0.0.1:" + std::to_string(port);
  what += ", " + service.Online().Summary();
  songs::Log(what);
}

// The port and a line feed to `fd`, which is then closed: the starter knows it is served.
void TellReady(int fd, int port) {
  if (fd < 0) return;
  const std::string line = std::to_string(port) + "\n";
  if (::write(fd, line.data(), line.size()) < 0) std::perror("vindaro-songs: --ready-fd");
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  songs::ServiceCommand command = songs::ReadServiceCommand(
      std::vector<std::string_view>(argv + 1, argv + argc), ReadEnvironment());
  switch (command.action) {
    case songs::ServiceCommand::Action::kHelp:
      std::fputs(songs::kServiceUsage, stdout);
      return 0;
    case songs::ServiceCommand::Action::kVersion:
      std::fputs(songs::ServiceVersion().c_str(), stdout);
      return 0;
    case songs::ServiceCommand::Action::kCheckOnline: {
      const songs::OnlineCheck check = songs::CheckOnline(command.online);
      std::fputs(check.report.c_str(), stdout);
      return check.works ? 0 : 1;
    }
    case songs::ServiceCommand::Action::kRefuse:
      songs::Log(command.problem);
      std::fputs(songs::kServiceUsage, stderr);
      return songs::kServiceUsageExitCode;
    case songs::ServiceCommand::Action::kServe:
      break;
  }

  command.online.warmHelper = WarmHelper();
  const sigset_t stopSignals = BlockStopSignals();
  std::optional<songs::SongService> service;
  try {
    service.emplace(command.library, command.catalogue, command.online);
  } catch (const std::exception& e) {
    songs::Log("cannot read the library " + command.library.string() + ": " + e.what());
    return 1;
  }
  service->ServeNotice(command.notice);
  const int port = service->Bind(command.port);
  if (port <= 0) {
    songs::Log("cannot listen on 127.0.0.1:" + std::to_string(command.port));
    return 1;
  }
  RaiseDescriptorLimit();
  if (!service->Start()) {
    songs::Log("the server did not start");
    return 1;
  }
  // Ready first: the first line asks yt-dlp its version, which the widget need not wait for.
  TellReady(command.readyFd, port);
  TellServing(*service, port);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  service->Stop();
  return 0;
}
