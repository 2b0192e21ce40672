// The song service's pure rules: the user-dirs file, the folder to serve, where the service is,
// and when the widget relies on it.
#include "companion/Places.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using companion::Holding;
using companion::MusicDir;
using Kind = MusicDir::Kind;

namespace {

// Rows that expect Disabled or Unset leave `path` out; it is then empty, and the test also checks
// that no path comes back with those kinds.
struct UserDirsCase {
  const char* name;
  std::string text;
  Kind kind;
  std::string path = {};
};

// The rows are read with /home/ann as the home, so "$HOME/Musik" must come back as
// /home/ann/Musik. Disabled is for a value that comes to the home itself, however it is spelled;
// Unset means that no line could be used. A later good line replaces an earlier one, but a bad one
// does not undo it: "/a" followed by the relative "b" still gives /a.
const std::vector<UserDirsCase> kUserDirs = {
    {"as_written",
     "# This file is written by "
     "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
     Kind::Folder, "/home/ann/Music"},
    {"translated_name", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", Kind::Folder, "/home/ann/Musik"},
    {"braced_home", "XDG_MUSIC_DIR=\"${HOME}/Tunes\"", Kind::Folder, "/home/ann/Tunes"},
    {"absolute", "XDG_MUSIC_DIR=\"/srv/music\"\n", Kind::Folder, "/srv/music"},
    {"trailing_slashes_dropped", "XDG_MUSIC_DIR=\"/srv/music//\"", Kind::Folder, "/srv/music"},
    {"home_alone_is_disabled", "XDG_MUSIC_DIR=\"$HOME/\"\n", Kind::Disabled},
    {"home_without_slash_is_disabled", "XDG_MUSIC_DIR=\"$HOME\"\n", Kind::Disabled},
    {"home_written_out_is_disabled", "XDG_MUSIC_DIR=\"/home/ann\"\n", Kind::Disabled},
    {"relative_skipped", "XDG_MUSIC_DIR=\"Music\"\n", Kind::Unset},
    {"relative_after_good_keeps_good", "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"b\"\n", Kind::Folder,
     "/a"},
    {"last_line_wins", "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"\n", Kind::Folder,
     "/home/ann/b"},
    {"commented_out", "# XDG_MUSIC_DIR=\"/srv/music\"\n", Kind::Unset},
    {"comment_after_value", "XDG_MUSIC_DIR=\"/srv/music\" # mine\n", Kind::Folder, "/srv/music"},
    {"other_names_only", "XDG_MUSIC_DIRS=\"/x\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n", Kind::Unset},
    {"empty_file", "", Kind::Unset},
    {"crlf_lines", "XDG_MUSIC_DIR=\"$HOME/Music\"\r\n", Kind::Folder, "/home/ann/Music"},
    {"blanks_around", "  \tXDG_MUSIC_DIR = \"/srv/m\"  \n", Kind::Folder, "/srv/m"},
    {"exported", "export XDG_MUSIC_DIR=\"/srv/m\"\n", Kind::Folder, "/srv/m"},
    {"unquoted", "XDG_MUSIC_DIR=$HOME/Music\n", Kind::Folder, "/home/ann/Music"},
    {"escaped_quote_and_dollar", "XDG_MUSIC_DIR=\"$HOME/My \\\"Best\\\" \\$ongs\"\n", Kind::Folder,
     "/home/ann/My \"Best\" $ongs"},
    {"space_inside_quotes", "XDG_MUSIC_DIR=\"$HOME/My Music\"\n", Kind::Folder,
     "/home/ann/My Music"},
    {"single_quotes_keep_dollar", "XDG_MUSIC_DIR='$HOME/Music'\n", Kind::Unset},
    {"single_quoted_absolute", "XDG_MUSIC_DIR='/srv/$x'\n", Kind::Folder, "/srv/$x"},
    {"other_variable_skipped", "XDG_MUSIC_DIR=\"$MUSIC/x\"\n", Kind::Unset},
    {"longer_name_not_home", "XDG_MUSIC_DIR=\"$HOMEDIR/x\"\n", Kind::Unset},
    {"command_skipped", "XDG_MUSIC_DIR=\"$(echo /x)\"\n", Kind::Unset},
    {"backquote_skipped", "XDG_MUSIC_DIR=\"`echo /x`\"\n", Kind::Unset},
    {"open_quote_skipped", "XDG_MUSIC_DIR=\"/srv/music\n", Kind::Unset},
    {"second_word_skipped", "XDG_MUSIC_DIR=/srv/music rm\n", Kind::Unset},
    {"no_equals", "XDG_MUSIC_DIR \"/srv/music\"\n", Kind::Unset},
    {"no_line_end", "XDG_MUSIC_DIR=\"/srv/m\"", Kind::Folder, "/srv/m"},
};

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

}  // namespace

TEST_P(UserDirs, MusicFolderRead) {
  const MusicDir dir = companion::ReadMusicDir(GetParam().text, "/home/ann");
  EXPECT_EQ(dir.kind, GetParam().kind);
  EXPECT_EQ(dir.path, GetParam().path);
}

// The row's name becomes part of the test's name, so a new row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, UserDirs, ::testing::ValuesIn(kUserDirs),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty or relative home cannot turn $HOME into an absolute path, so such a line counts as not
// there. A value that is already absolute needs no home and is still read.
TEST(UserDirsHome, WithoutAHomeItsValuesAreSkipped) {
  EXPECT_EQ(companion::ReadMusicDir("XDG_MUSIC_DIR=\"$HOME/Music\"", "").kind, Kind::Unset);
  EXPECT_EQ(companion::ReadMusicDir("XDG_MUSIC_DIR=\"$HOME/Music\"", "relative").kind, Kind::Unset);
  EXPECT_EQ(companion::ReadMusicDir("XDG_MUSIC_DIR=\"/srv/m\"", "").path, "/srv/m");
  // A home given with a slash at its end is the same home.
  EXPECT_EQ(companion::ReadMusicDir("XDG_MUSIC_DIR=\"$HOME/\"", "/home/ann/").kind, Kind::Disabled);
  // Joining must leave one slash: "/home/ann/" and "/M" give /home/ann/M.
  EXPECT_EQ(companion::ReadMusicDir("XDG_MUSIC_DIR=\"$HOME/M\"", "/home/ann/").path, "/home/ann/M");
}

TEST(UserDirsFile, ConfigHomeWhenAbsoluteElseHome) {
  EXPECT_EQ(companion::UserDirsFile("/cfg", "/home/ann"), fs::path("/cfg/user-dirs.dirs"));
  EXPECT_EQ(companion::UserDirsFile("", "/home/ann"), fs::path("/home/ann/.config/user-dirs.dirs"));
  // A relative XDG_CONFIG_HOME is treated as if it were not set.
  EXPECT_EQ(companion::UserDirsFile("cfg", "/home/ann"),
            fs::path("/home/ann/.config/user-dirs.dirs"));
  // With neither folder known the result is an empty path, not one that would be looked up from
  // the working folder.
  EXPECT_EQ(companion::UserDirsFile("", ""), fs::path());
}

// Here the difference between the two kinds without a path matters: Unset falls back to Music in
// the home, while Disabled gives no folder even though the home is known. Unset without a home has
// nothing to fall back on.
TEST(MusicFolder, NamedElseHomeMusicElseNone) {
  EXPECT_EQ(companion::MusicFolder({Kind::Folder, "/srv/m"}, "/home/ann"), fs::path("/srv/m"));
  EXPECT_EQ(companion::MusicFolder({Kind::Unset, ""}, "/home/ann"), fs::path("/home/ann/Music"));
  EXPECT_EQ(companion::MusicFolder({Kind::Disabled, ""}, "/home/ann"), fs::path());
  EXPECT_EQ(companion::MusicFolder({Kind::Unset, ""}, ""), fs::path());
}

// ".wav" must count as a song, although std::filesystem's extension() is empty for a name whose
// only dot comes first. A rule built on that call alone would fail here.
TEST(SongFileName, AudioExtensionsInAnyCase) {
  for (const char* name : {"a.mp3", "a.OGG", "b.c.opus", "x.Flac", ".wav", "song.m4a"})
    EXPECT_TRUE(companion::IsSongFileName(name)) << name;
  // The last ending decides, so "a.mp3.txt" is no song, and "mp3" without a dot is a name, not an
  // ending.
  for (const char* name : {"mp3", "a.mp4", "a.mp3.txt", "a.", "cover.jpg", "a.wma"})
    EXPECT_FALSE(companion::IsSongFileName(name)) << name;
}

// Unknown means that the look at the folder stopped before it could tell. It is treated like
// Songs, so a large music folder is not passed over for the demo tunes.
TEST(ChooseLibrary, MusicWhenItHoldsSongsElseDemo) {
  const fs::path music = "/home/ann/Music", demo = "/opt/v/share/vindaro/demo";
  EXPECT_EQ(companion::ChooseLibrary(music, Holding::Songs, demo), music);
  EXPECT_EQ(companion::ChooseLibrary(music, Holding::Unknown, demo), music);
  EXPECT_EQ(companion::ChooseLibrary(music, Holding::NoSongs, demo), demo);
  EXPECT_EQ(companion::ChooseLibrary(music, Holding::NoFolder, demo), demo);
  // Without demo tunes an empty music folder is still served: songs put there are found.
  EXPECT_EQ(companion::ChooseLibrary(music, Holding::NoSongs, ""), music);
  // With neither a music folder nor demo tunes there is nothing to serve, which the empty path
  // tells the caller.
  EXPECT_EQ(companion::ChooseLibrary(music, Holding::NoFolder, ""), fs::path());
  EXPECT_EQ(companion::ChooseLibrary("", Holding::NoFolder, demo), demo);
}

// The order of the results is the order of preference. For /usr/bin/vindaro the first place is
// found from the parent of bin, /usr, and the second lies beside the program itself, as in a build
// folder.
TEST(ServicePlaces, InstalledLayoutFirstThenBuildTree) {
  EXPECT_EQ(
      companion::ServicePlaces("/usr/bin/vindaro"),
      (std::vector<fs::path>{"/usr/libexec/vindaro/vindaro-songs", "/usr/bin/vindaro-songs"}));
  EXPECT_EQ(companion::DemoPlaces("/usr/bin/vindaro"),
            (std::vector<fs::path>{"/usr/share/vindaro/demo", "/usr/bin/songs/demo"}));
  EXPECT_EQ(companion::ServicePlaces("/home/ann/src/vindaro/build/vindaro")[1],
            fs::path("/home/ann/src/vindaro/build/vindaro-songs"));
  // Never the current folder.
  EXPECT_TRUE(companion::ServicePlaces("vindaro").empty());
  // An unknown own path gives no places at all, just like a bare program name.
  EXPECT_TRUE(companion::ServicePlaces("").empty());
  EXPECT_TRUE(companion::DemoPlaces("").empty());
}

// The port is written out as 24780 in the probe address and in the web.cfg line below, so a change
// of kPort has to be made there too.
TEST(BuiltInOrigins, OnlyTheDefaultsCount) {
  WebOrigins web;
  EXPECT_TRUE(companion::UsesBuiltInOrigins(web));
  EXPECT_EQ(web.SearchApiOrigin, "http://127.0.0.1:" + std::to_string(companion::kPort));
  EXPECT_EQ(companion::ProbeUrl(web), "http://127.0.0.1:24780/blog/download");
  // The list holds pointers to members, so one loop can move each origin in turn. A single moved
  // field must be enough to stop the widget from relying on its own service.
  for (auto field : {&WebOrigins::SiteOrigin, &WebOrigins::SearchApiOrigin,
                     &WebOrigins::VideoSiteOrigin, &WebOrigins::VideoSiteDomain}) {
    // A fresh object for each pass keeps the other three fields at their defaults; with a shared
    // one, later passes would prove nothing about their own field.
    WebOrigins moved;
    moved.*field = "http://127.0.0.1:9000";
    EXPECT_FALSE(companion::UsesBuiltInOrigins(moved)) << moved.*field;
  }
  // web.cfg repeating the defaults changes nothing.
  WebOrigins same;
  ApplyWebConfig("SearchApiOrigin=http://127.0.0.1:24780\r\n", same);
  EXPECT_TRUE(companion::UsesBuiltInOrigins(same));
}
