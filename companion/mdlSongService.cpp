#include "companion/mdlSongService.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/Companion.h"
#include "platform/Files.h"
#include "platform/Runtime.h"

namespace mdlSongService {

namespace fs = std::filesystem;
using companion::Holding;

namespace {

// A look into the music folder must not hold up start-up: a tree larger than this is taken as
// a library without looking further.
constexpr std::size_t kMostEntries = 20000;
constexpr std::chrono::milliseconds kMostLookTime{300};
// How long a search waits for a service that is still starting.
constexpr std::chrono::milliseconds kMostWait{3000};
// Whether something already serves: a refused connection answers at once; this bounds a port
// that accepts and then says nothing.
constexpr std::chrono::milliseconds kProbeTime{500};

fs::path FirstThere(const std::vector<fs::path>& places, bool folder) {
  for (const fs::path& place : places) {
    std::error_code ec;
    if (folder ? fs::is_directory(place, ec) : fs::is_regular_file(place, ec)) return place;
  }
  return {};
}

fs::path UserMusicFolder() {
  const std::string home = platform::Environ("HOME");
  companion::MusicDir dir;
  const fs::path userDirs = companion::UserDirsFile(platform::Environ("XDG_CONFIG_HOME"), home);
  if (!userDirs.empty())
    if (const auto text = platform::ReadWholeFile(userDirs))
      dir = companion::ReadMusicDir(*text, home);
  return companion::MusicFolder(dir, home);
}

}  // namespace

Holding SongsIn(const fs::path& folder, std::size_t mostEntries,
                std::chrono::milliseconds mostTime) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return Holding::NoFolder;
  const auto deadline = std::chrono::steady_clock::now() + mostTime;
  std::size_t seen = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (++seen > mostEntries || std::chrono::steady_clock::now() > deadline)
      return Holding::Unknown;
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // A link to a song counts; links to folders are not followed (they may loop).
    if (companion::IsSongFileName(name) && it->is_regular_file(ec)) return Holding::Songs;
  }
  return Holding::NoSongs;
}

namespace {

// How many times in a run a service that answered and then went away is started again.
constexpr platform::Integer kMostRestarts = 3;

enum class Launch { Started, Missing, Failed };

Launch LaunchService() {
  const fs::path own = platform::OwnPath();
  const fs::path program = FirstThere(companion::ServicePlaces(own), false);
  if (program.empty()) {
    platform::Trace("songs", "vindaro-songs is not beside " + own.string() +
                                 ": searches find nothing until a song service runs");
    return Launch::Missing;
  }
  const fs::path music = UserMusicFolder();
  const fs::path library =
      companion::ChooseLibrary(music, SongsIn(music, kMostEntries, kMostLookTime),
                               FirstThere(companion::DemoPlaces(own), true));
  if (library.empty()) {
    platform::Trace("songs", "no music folder and no demo tunes to serve");
    return Launch::Failed;
  }
  std::string problem;
  if (!platform::StartCompanion(
          program.string(),
          {"--library", library.string(), "--port", std::to_string(companion::kPort)}, problem)) {
    platform::Trace("songs", "vindaro-songs did not start: " + problem);
    return Launch::Failed;
  }
  platform::Trace("songs", "started " + program.string() + " on " + library.string());
  return Launch::Started;
}

void Note(AppState& app, Launch launch) {
  app.SongServiceStarting = launch == Launch::Started ? platform::True : platform::False;
  if (launch == Launch::Missing) app.SongServiceMissing = platform::True;
}

void TellOnce(AppState& app) {
  if (app.SongServiceTold) return;
  app.SongServiceTold = platform::True;
  platform::Trace("songs", "the widget's own song service does not run");
  if (app.SongServiceMissing) {
    platform::MsgBox(
        "Vindaro cannot search for songs: its song service (vindaro-songs) is missing. "
        "Please install Vindaro again.",
        platform::vbCritical | platform::vbOKOnly, "Vindaro");
  } else {
    platform::MsgBox(
        "Vindaro cannot search for songs: its song service stopped and could not "
        "be started again. Another program may be using port " +
            std::to_string(companion::kPort) +
            ". Close that program, or restart the computer, then start Vindaro "
            "again.",
        platform::vbCritical | platform::vbOKOnly, "Vindaro");
  }
}

}  // namespace

void StartSongService(AppState& app) {
  app.SongServiceStarting = platform::False;
  if (!companion::UsesBuiltInOrigins(app.Web)) return;  // the user's own service
  if (platform::WebAnswers(companion::ProbeUrl(app.Web), kProbeTime)) return;
  app.SongServiceOwned = platform::True;
  Note(app, LaunchService());
}

void AwaitSongService(AppState& app) {
  if (!app.SongServiceStarting) return;
  if (platform::AwaitCompanion(companion::ProbeUrl(app.Web), kMostWait)) {
    app.SongServiceStarting = platform::False;  // it answers: no search waits again
    app.SongServiceAnswered = platform::True;
  } else if (!platform::CompanionRuns()) {
    app.SongServiceStarting = platform::False;  // it ended before it ever answered
  }
}

platform::Boolean ReviveSongService(AppState& app) {
  if (!app.SongServiceOwned) return platform::False;
  // Still running: slow, or the search failed for another reason; nothing to say.
  if (platform::CompanionRuns()) return platform::False;
  // Searches had answers from a service that is not the one this widget started (it never
  // answered): that one is not ours to judge.
  if (app.SearchAnswered && !app.SongServiceAnswered && app.SongServiceRestarts == 0)
    return platform::False;
  if (app.SongServiceAnswered && app.SongServiceRestarts < kMostRestarts) {
    ++app.SongServiceRestarts;
    app.SongServiceAnswered = platform::False;  // it must answer again to earn another start
    platform::Trace("songs", "the song service has gone: starting it again");
    Note(app, LaunchService());
    AwaitSongService(app);
    if (app.SongServiceAnswered) return platform::True;
  } else if (!app.SongServiceAnswered && app.SongServiceRestarts == 0 && !app.SongServiceMissing &&
             !app.SongServiceRetried && platform::LocalPortFree(companion::kPort)) {
    // It never answered, most likely as another program held its port (an earlier service
    // still ending). Now that the port is free it may run: started again, once.
    app.SongServiceRetried = platform::True;
    platform::Trace("songs", "the song service's port is free now: starting it again");
    Note(app, LaunchService());
    AwaitSongService(app);
    if (app.SongServiceAnswered) return platform::True;
  }
  TellOnce(app);
  return platform::False;
}

}  // namespace mdlSongService
