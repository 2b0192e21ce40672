// The widget's own song service (vindaro-songs): when the widget starts it, where its files are
// and which folder of songs it serves. Pure rules; companion/mdlSongService does the start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/WebOrigins.h"

namespace companion {

// The port the built-in origins name.
constexpr int kPort = 24780;

// True when every origin is the built-in one: the widget then relies on a service of its own.
// Any origin that web.cfg changed means the user runs their own.
bool UsesBuiltInOrigins(const WebOrigins& web);

// The question that tells whether a service answers: a page it serves at once, never a
// search, which could leave the machine and wait on the video site.
std::string ProbeUrl(const WebOrigins& web);

// What a user-dirs file (xdg-user-dirs) says of the music folder.
struct MusicDir {
  enum class Kind {
    Unset,     // no usable XDG_MUSIC_DIR line
    Disabled,  // the home folder itself: the user has no music folder
    Folder,
  };
  Kind kind = Kind::Unset;
  std::string path;  // absolute, without a trailing slash, for Folder
};

// Reads `text`, written the shell's way: XDG_MUSIC_DIR="$HOME/Music" or ="/abs/path", with
// comments, blank lines and shell escapes inside double quotes. A value must be absolute or
// start with $HOME; others are skipped, as xdg-user-dirs itself skips them. The last usable
// line wins. Without a home, $HOME values are skipped.
MusicDir ReadMusicDir(std::string_view text, std::string_view home);

// Where the user-dirs file is: under $XDG_CONFIG_HOME when that is an absolute path, else under
// home/.config; empty when neither is known.
std::filesystem::path UserDirsFile(std::string_view configHome, std::string_view home);

// The folder whose songs the user has: the one the user-dirs file names, else home/Music; empty
// when the user disabled it or there is no home.
std::filesystem::path MusicFolder(const MusicDir& dir, std::string_view home);

// A file name with an audio extension the service serves (any letter case).
bool IsSongFileName(std::string_view name);

// What a look into the music folder found.
enum class Holding {
  NoFolder,
  NoSongs,
  Songs,
  Unknown,  // too large to look through at start-up
};

// The folder to serve: the music folder when it holds songs (or may: a tree too large to look
// through is taken as the user's library), else the demo tunes, else an empty music folder
// all the same (songs put there later are found); empty when there is nothing to serve.
std::filesystem::path ChooseLibrary(const std::filesystem::path& music, Holding holding,
                                    const std::filesystem::path& demo);

// Where the service and the demo tunes may be, beside the widget's own file, in the order to
// try: the installed layout (<bindir>/../libexec/vindaro, <bindir>/../share/vindaro), then the
// build tree. Nothing without an absolute own path.
std::vector<std::filesystem::path> ServicePlaces(const std::filesystem::path& ownPath);
std::vector<std::filesystem::path> DemoPlaces(const std::filesystem::path& ownPath);

}  // namespace companion
