/*
 * Works out from plain text and paths which folder of songs the service should serve, where its
 * program and the demo tunes may lie, and which address tells whether one answers. Nothing here
 * touches the disk, the environment or the network: mdlSongService passes in the home folder, the
 * file text and the widget's own path, and tests the places returned. The path of UserDirsFile is
 * read there, its text goes through ReadMusicDir to MusicFolder, and ChooseLibrary weighs that
 * folder against the demo tunes. An empty path means "none" at each of these steps.
 */
#include "companion/Places.h"

#include <array>
#include <optional>

#include "rules/Text.h"

namespace companion {

namespace fs = std::filesystem;

bool UsesBuiltInOrigins(const WebOrigins& web) {
  // The comparison is by exact value, so an origin spelled differently counts as changed even if
  // it leads to the same place.
  const WebOrigins builtIn;
  return web.SiteOrigin == builtIn.SiteOrigin && web.SearchApiOrigin == builtIn.SearchApiOrigin &&
         web.VideoSiteOrigin == builtIn.VideoSiteOrigin &&
         web.VideoSiteDomain == builtIn.VideoSiteDomain;
}

std::string ProbeUrl(const WebOrigins& web) {
  // A page of its own, not a search: a search the library cannot answer may go to the video
  // site, and no one searched for anything.
  return web.SearchApiOrigin + "/blog/download";
}

namespace {

// Stops at one character so that the root "/" survives; "/home/ann//" becomes "/home/ann". The
// result is a view into the caller's text.
std::string_view WithoutTrailingSlashes(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Tells where a variable name ends: $HOME/x is the home folder, $HOMEDIR another variable.
bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of one shell word that starts at `s`, with $HOME expanded; nothing for what a shell
// would read otherwise than as a plain assignment (other expansions, open quotes, more words).
std::optional<std::string> ShellWord(std::string_view s, std::string_view home) {
  std::string out;
  bool inDouble = false;
  std::size_t i = 0;
  // $HOME or ${HOME} at `i`: expanded, and `i` moved past it.
  const auto expandHome = [&]() -> bool {
    const std::string_view rest = s.substr(i + 1);
    std::size_t length = 0;
    if (rest.starts_with("{HOME}")) {
      length = 6;
    } else if (rest.starts_with("HOME") && (rest.size() == 4 || !NameChar(rest[4]))) {
      length = 4;
    } else {
      return false;
    }
    // Expanding to nothing would turn "$HOME/Music" into "/Music", which passes the caller's test
    // for an absolute path.
    if (home.empty()) return false;
    out += home;
    i += 1 + length;
    return true;
  };
  // Quoted and bare pieces that touch join into one word: "$HOME"/'My Music' gives /home/ann/My
  // Music.
  while (i < s.size()) {
    const char c = s[i];
    if (inDouble) {
      if (c == '"') {
        inDouble = false;
        ++i;
      } else if (c == '\\' && i + 1 < s.size() &&
                 std::string_view("$`\"\\").find(s[i + 1]) != std::string_view::npos) {
        // Inside double quotes a backslash escapes only these four characters; before any other it
        // is kept as text.
        out += s[i + 1];
        i += 2;
      } else if (c == '$') {
        if (!expandHome()) return std::nullopt;
      } else if (c == '`') {
        return std::nullopt;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c == ' ' || c == '\t') break;
    if (c == '"') {
      inDouble = true;
      ++i;
    } else if (c == '\'') {
      const auto close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      // Taken literally: $HOME between single quotes is not expanded.
      out += s.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '\\') {
      if (i + 1 >= s.size()) return std::nullopt;
      out += s[i + 1];
      i += 2;
    } else if (c == '$') {
      if (!expandHome()) return std::nullopt;
    } else if (std::string_view("`;&|<>()").find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      out += c;
      ++i;
    }
  }
  if (inDouble) return std::nullopt;
  // Only blanks and a comment may follow.
  const std::string_view rest = rules::Trim(s.substr(i), " \t");
  // The loop stops outside quotes only at a blank, so a # inside a word, as in /a#b, belongs to
  // the value.
  if (!rest.empty() && rest.front() != '#') return std::nullopt;
  return out;
}

}  // namespace

MusicDir ReadMusicDir(std::string_view text, std::string_view home) {
  home = WithoutTrailingSlashes(home);
  if (!home.starts_with('/')) home = {};  // a relative home names no place
  MusicDir found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line needs its own case: npos + 1 wraps to 0, which would read the same text again
    // without end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = rules::Trim(line, " \t");
    if (line.starts_with("export ") || line.starts_with("export\t"))
      line = rules::Trim(line.substr(6), " \t");
    constexpr std::string_view kName = "XDG_MUSIC_DIR";
    if (!line.starts_with(kName)) continue;
    line = rules::Trim(line.substr(kName.size()), " \t");
    // Also turns away longer names that merely begin alike, such as XDG_MUSIC_DIR_OLD.
    if (!line.starts_with('=')) continue;
    const auto value = ShellWord(rules::Trim(line.substr(1), " \t"), home);
    if (!value || !value->starts_with('/')) continue;  // relative: skipped, as xdg-user-dirs does

    const std::string_view path = WithoutTrailingSlashes(*value);
    // Both sides have lost their trailing slashes, so "$HOME/" counts as the home folder too.
    if (!home.empty() && path == home)
      found = {MusicDir::Kind::Disabled, {}};
    else
      found = {MusicDir::Kind::Folder, std::string(path)};
  }
  return found;
}

fs::path UserDirsFile(std::string_view configHome, std::string_view home) {
  if (configHome.starts_with('/')) return fs::path(configHome) / "user-dirs.dirs";
  if (home.starts_with('/')) return fs::path(home) / ".config" / "user-dirs.dirs";
  return {};
}

fs::path MusicFolder(const MusicDir& dir, std::string_view home) {
  switch (dir.kind) {
    case MusicDir::Kind::Folder:
      return dir.path;
    case MusicDir::Kind::Disabled:
      return {};
    case MusicDir::Kind::Unset:
      break;
  }
  return home.starts_with('/') ? fs::path(home) / "Music" : fs::path();
}

bool IsSongFileName(std::string_view name) {
  // Only the last extension counts: "tune.mp3.part" is no song.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  static constexpr std::array<std::string_view, 6> kAudio = {"mp3",  "ogg", "opus",
                                                             "flac", "wav", "m4a"};
  for (const std::string_view known : kAudio)
    if (rules::EqualsNoCase(extension, known)) return true;
  return false;
}

fs::path ChooseLibrary(const fs::path& music, Holding holding, const fs::path& demo) {
  switch (holding) {
    case Holding::Songs:
    case Holding::Unknown:
      return music;
    case Holding::NoSongs:
      return demo.empty() ? music : demo;
    case Holding::NoFolder:
      break;
  }
  // `music` may still name a folder that does not exist, so it is not the fallback here.
  return demo;
}

std::vector<fs::path> ServicePlaces(const fs::path& ownPath) {
  if (!ownPath.is_absolute() || !ownPath.has_parent_path()) return {};
  const fs::path bin = ownPath.parent_path();
  // For /usr/bin/vindaro this gives /usr/libexec/vindaro/vindaro-songs, then
  // /usr/bin/vindaro-songs. The ".." is folded in the text alone, without following links.
  return {(bin / ".." / "libexec" / "vindaro" / "vindaro-songs").lexically_normal(),
          bin / "vindaro-songs"};
}

std::vector<fs::path> DemoPlaces(const fs::path& ownPath) {
  if (!ownPath.is_absolute() || !ownPath.has_parent_path()) return {};
  const fs::path bin = ownPath.parent_path();
  return {(bin / ".." / "share" / "vindaro" / "demo").lexically_normal(), bin / "songs" / "demo"};
}

}  // namespace companion
