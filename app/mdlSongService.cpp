#include "app/mdlSongService.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "platform/Runtime.h"
#include "platform/Service.h"

namespace mdlSongService {

namespace fs = std::filesystem;
using songservice::Holding;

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
  songservice::MusicDir dir;
  const fs::path userDirs = songservice::UserDirsFile(platform::Environ("XDG_CONFIG_HOME"), home);
  if (!userDirs.empty())
    if (const auto text = platform::ReadWholeFile(userDirs))
      dir = songservice::ReadMusicDir(*text, home);
  return songservice::MusicFolder(dir, home);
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
    if (songservice::IsSongFileName(name) && it->is_regular_file(ec)) return Holding::Songs;
  }
  return Holding::NoSongs;
}

platform::Boolean StartSongService(const WebOrigins& web) {
  if (!songservice::UsesBuiltInOrigins(web)) return platform::False;  // the user's own service
  if (platform::WebAnswers(songservice::ProbeUrl(web), kProbeTime)) return platform::False;

  const fs::path own = platform::OwnPath();
  const fs::path program = FirstThere(songservice::ServicePlaces(own), false);
  if (program.empty()) {
    platform::Trace("songs", "vindaro-songs is not beside " + own.string() +
                                 ": searches find nothing until a song service runs");
    return platform::False;
  }
  const fs::path music = UserMusicFolder();
  const fs::path library =
      songservice::ChooseLibrary(music, SongsIn(music, kMostEntries, kMostLookTime),
                                 FirstThere(songservice::DemoPlaces(own), true));
  if (library.empty()) {
    platform::Trace("songs", "no music folder and no demo tunes to serve");
    return platform::False;
  }
  std::string problem;
  if (!platform::StartCompanion(
          program.string(),
          {"--library", library.string(), "--port", std::to_string(songservice::kPort)}, problem)) {
    platform::Trace("songs", "vindaro-songs did not start: " + problem);
    return platform::False;
  }
  platform::Trace("songs", "started " + program.string() + " on " + library.string());
  return platform::True;
}

void AwaitSongService(AppState& app) {
  if (!app.SongServiceStarting) return;
  if (platform::AwaitCompanion(songservice::ProbeUrl(app.Web), kMostWait))
    app.SongServiceStarting = platform::False;  // it answers: no search waits again
}

}  // namespace mdlSongService
