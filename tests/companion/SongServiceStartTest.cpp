// The widget starts its own song service at start-up: when, from where, on which folder, and
// the first searches wait for it.
#include <fstream>

#include "companion/Places.h"
#include "companion/mdlSongService.h"
#include "tests/app/SimFixture.h"

namespace fs = std::filesystem;
using companion::Holding;

namespace {
// The readiness question: a page of the service, never a search.
const std::string kProbe = "http://127.0.0.1:24780/blog/download";

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}
}  // namespace

class SongServiceStart : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The widget in a build tree beside its service and demo tunes, and a home of its own.
    sim::Desktop().registry.ownPath = (Bin() / "vindaro").string();
    Touch(Bin() / "vindaro-songs");
    fs::create_directories(Bin() / "songs" / "demo");
    fs::create_directories(Home() / "Music");
    sim::Desktop().session.environment["HOME"] = Home().string();
  }
  fs::path Bin() const { return root_.Path() / "build"; }
  fs::path Home() const { return root_.Path() / "home"; }
  // One service started: `program` serving `library` on the built-in port.
  static std::vector<std::vector<std::string>> ServiceOn(const fs::path& program,
                                                         const fs::path& library) {
    return {{program.string(), "--library", library.string(), "--port", "24780"}};
  }
  const std::vector<std::vector<std::string>>& Started() const {
    return sim::Desktop().companions.started;
  }
  bool Traced(const std::string& area) const {
    for (const auto& [a, text] : sim::Desktop().session.traces)
      if (a == area) return true;
    return false;
  }
  void TypeAndEnter(const std::string& text) {
    Form().txtFind.SetText(text);
    platform::Integer key = 13;
    platform::Raise(Form().txtFind.KeyPress, key);
  }
};

TEST_F(SongServiceStart, NothingAnsweringStartsTheBuiltServiceOnTheDemoTunes) {
  ASSERT_FALSE(Start());

  EXPECT_EQ(sim::Desktop().companions.probed, std::vector<std::string>{kProbe});
  EXPECT_EQ(Started(), ServiceOn(Bin() / "vindaro-songs", Bin() / "songs" / "demo"));
  EXPECT_TRUE(App().SongServiceStarting);
  EXPECT_TRUE(Form().Visible());
}

TEST_F(SongServiceStart, MusicFolderWithSongsIsServed) {
  Touch(Home() / "Music" / "Artist" / "Album" / "01 Song.FLAC");

  ASSERT_FALSE(Start());

  EXPECT_EQ(Started(), ServiceOn(Bin() / "vindaro-songs", Home() / "Music"));
}

TEST_F(SongServiceStart, MusicFolderOfTheUserDirsFile) {
  const fs::path config = root_.Path() / "config";
  sim::Desktop().session.environment["XDG_CONFIG_HOME"] = config.string();
  Touch(config / "user-dirs.dirs");
  std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
  Touch(Home() / "Musik" / "a.ogg");
  Touch(Home() / "Music" / "b.ogg");  // not the one the user named

  ASSERT_FALSE(Start());

  EXPECT_EQ(Started(), ServiceOn(Bin() / "vindaro-songs", Home() / "Musik"));
}

TEST_F(SongServiceStart, DisabledMusicFolderGetsTheDemoTunes) {
  Touch(Home() / ".config" / "user-dirs.dirs");
  std::ofstream(Home() / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/\"\n";
  Touch(Home() / "song.mp3");  // the home itself is never searched for songs

  ASSERT_FALSE(Start());

  EXPECT_EQ(Started(), ServiceOn(Bin() / "vindaro-songs", Bin() / "songs" / "demo"));
}

TEST_F(SongServiceStart, HiddenOrOtherFilesAreNoSongs) {
  Touch(Home() / "Music" / ".trash" / "old.mp3");
  Touch(Home() / "Music" / ".hidden.mp3");
  Touch(Home() / "Music" / "cover.jpg");
  fs::create_directories(Home() / "Music" / "folder.mp3");  // a folder, not a file

  ASSERT_FALSE(Start());

  EXPECT_EQ(Started(), ServiceOn(Bin() / "vindaro-songs", Bin() / "songs" / "demo"));
}

TEST_F(SongServiceStart, InstalledLayoutComesFirst) {
  const fs::path prefix = root_.Path() / "usr";
  sim::Desktop().registry.ownPath = (prefix / "bin" / "vindaro").string();
  Touch(prefix / "bin" / "vindaro-songs");
  fs::create_directories(prefix / "bin" / "songs" / "demo");
  Touch(prefix / "libexec" / "vindaro" / "vindaro-songs");
  fs::create_directories(prefix / "share" / "vindaro" / "demo");

  ASSERT_FALSE(Start());

  EXPECT_EQ(Started(), ServiceOn(prefix / "libexec" / "vindaro" / "vindaro-songs",
                                 prefix / "share" / "vindaro" / "demo"));
}

TEST_F(SongServiceStart, WebConfigOriginsStartNothing) {
  fs::create_directories(DataFolderPath());
  std::ofstream(DataFolderPath() / "web.cfg") << "SearchApiOrigin=http://127.0.0.1:9000\r\n";

  ASSERT_FALSE(Start());

  EXPECT_TRUE(Started().empty());
  EXPECT_TRUE(sim::Desktop().companions.probed.empty());
  EXPECT_FALSE(App().SongServiceStarting);
}

TEST_F(SongServiceStart, SecondInstanceStartsNothing) {
  sim::Desktop().session.otherInstance = true;

  EXPECT_TRUE(Start());

  EXPECT_TRUE(Started().empty());
  EXPECT_TRUE(sim::Desktop().companions.probed.empty());
}

TEST_F(SongServiceStart, AnsweringServiceIsUsedAsItIs) {
  sim::Desktop().web.answers[kProbe] = "<html></html>";

  ASSERT_FALSE(Start());

  EXPECT_TRUE(Started().empty());
  EXPECT_FALSE(App().SongServiceStarting);
  TypeAndEnter("tune");
  EXPECT_TRUE(sim::Desktop().companions.awaited.empty());  // nothing of ours to wait for
}

TEST_F(SongServiceStart, MissingServiceStillStartsTheWidgetAndSaysSo) {
  fs::remove(Bin() / "vindaro-songs");

  ASSERT_FALSE(Start());

  EXPECT_TRUE(Started().empty());
  EXPECT_TRUE(Traced("songs"));
  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
}

TEST_F(SongServiceStart, ServiceThatWouldNotStartIsSaidAndNotWaitedFor) {
  sim::Desktop().companions.startable = false;

  ASSERT_FALSE(Start());

  EXPECT_TRUE(Traced("songs"));
  EXPECT_FALSE(App().SongServiceStarting);
}

TEST_F(SongServiceStart, SearchesWaitUntilTheServiceHasAnswered) {
  ASSERT_FALSE(Start());

  TypeAndEnter("tune");  // too early: it does not answer yet
  EXPECT_EQ(sim::Desktop().companions.awaited, std::vector<std::string>{kProbe});
  EXPECT_EQ(sim::Desktop().web.fetched.size(), 2u);  // the notice at start, then the search

  sim::Desktop().web.answers[kProbe] = "<html></html>";
  TypeAndEnter("tune");
  TypeAndEnter("tune");
  EXPECT_EQ(sim::Desktop().companions.awaited.size(), 2u);  // once it answered, never again
  EXPECT_FALSE(App().SongServiceStarting);
}

// A huge tree is not looked through at start-up: what the look did not reach may be songs.
TEST(SongsIn, BoundedLook) {
  testsupport::TempFolder folder("songs-in");
  for (int i = 0; i < 30; ++i) Touch(folder / ("d" + std::to_string(i)) / "notes.txt");
  const auto look = [&](std::size_t most) {
    return mdlSongService::SongsIn(folder.Path(), most, std::chrono::seconds(10));
  };
  EXPECT_EQ(look(1000), Holding::NoSongs);
  EXPECT_EQ(look(10), Holding::Unknown);
  Touch(folder / "d7" / "x" / "y.opus");
  EXPECT_EQ(look(1000), Holding::Songs);
  EXPECT_EQ(mdlSongService::SongsIn(folder / "none", 1000, std::chrono::seconds(10)),
            Holding::NoFolder);
  EXPECT_EQ(mdlSongService::SongsIn(folder / "d7" / "x" / "y.opus", 1000, std::chrono::seconds(10)),
            Holding::NoFolder);
}

// The widget owns the service it started: gone under a search, it is started again once and
// the search goes on; one that cannot run is said once, in a box.
class OwnSongService : public SongServiceStart {
 protected:
  static std::string Search(const std::string& text) {
    return "http://127.0.0.1:24780/feeds/api/videos?max-results=1&format=5&q=" + text + "+-vevo";
  }
  static std::string Feed(const std::string& id) {
    return "<feed><link href='http://127.0.0.1:24780/watch?v=" + id +
           "&amp;feature=x'/></feed>\r\n";
  }
  // Started, and its service answered a first search.
  void StartAndSearchOnce() {
    ASSERT_FALSE(Start());
    auto& web = sim::Desktop().web;
    web.answers[kProbe] = "<html></html>";
    web.answers[Search("tune")] = Feed("t1");
    TypeAndEnter("tune");
    ASSERT_EQ(sim::Desktop().shell.movies.size(), 1u);
  }
  // The service ends under the widget; `comesBack`: started again, it answers.
  void ServiceEnds(bool comesBack) {
    auto& companions = sim::Desktop().companions;
    companions.running = false;
    auto& web = sim::Desktop().web;
    web.answers.erase(kProbe);
    web.answers.erase(Search("rock"));
    companions.diesAtOnce = !comesBack;
    if (comesBack)
      companions.answersOnStart = {{kProbe, "<html></html>"}, {Search("rock"), Feed("r1")}};
  }
  const std::vector<sim::MessageBoxShown>& Boxes() const {
    return sim::Desktop().session.messageBoxes;
  }
};

TEST_F(OwnSongService, GoneUnderASearchItIsStartedAgainAndTheSearchGoesOn) {
  StartAndSearchOnce();
  ServiceEnds(true);

  TypeAndEnter("rock");

  EXPECT_EQ(Started().size(), 2u);
  ASSERT_EQ(sim::Desktop().shell.movies.size(), 2u);
  EXPECT_NE(sim::Desktop().shell.movies.back().find("/v/r1"), std::string::npos);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OwnSongService, OneThatKeepsDyingIsNotStartedInALoopAndIsSaidOnce) {
  StartAndSearchOnce();
  ServiceEnds(false);

  TypeAndEnter("rock");
  TypeAndEnter("rock");
  TypeAndEnter("pop");

  EXPECT_EQ(Started().size(), 2u) << "started again once, not at every search";
  // Said in full once; each later search ends with a short word, never silently.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_NE(Boxes()[0].prompt.find("port 24780"), std::string::npos) << Boxes()[0].prompt;
  for (std::size_t i : {1u, 2u})
    EXPECT_NE(Boxes()[i].prompt.find("still cannot search"), std::string::npos)
        << Boxes()[i].prompt;
  EXPECT_EQ(sim::Desktop().shell.movies.size(), 1u);
}

// Each a service that never answers: the program is missing, or it ends at once (another
// program holds its port). Nothing is said at start; the first search says it, once.
TEST_F(OwnSongService, OneThatCannotRunIsSaidOnceAtTheFirstSearch) {
  struct Case {
    const char* name;
    bool missing;
    const char* words;
  };
  for (const Case& c :
       {Case{"missing", true, "install Vindaro again"}, Case{"port held", false, "port 24780"}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.missing) fs::remove(Bin() / "vindaro-songs");
    sim::Desktop().companions.diesAtOnce = !c.missing;
    sim::Desktop().companions.portHeld = !c.missing;

    ASSERT_FALSE(Start());
    EXPECT_TRUE(Boxes().empty()) << "nothing is said at start";
    TypeAndEnter("rock");
    TypeAndEnter("rock");

    EXPECT_LE(Started().size(), 1u) << "no new start for a service that never answered";
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_NE(Boxes()[0].prompt.find(c.words), std::string::npos) << Boxes()[0].prompt;
    EXPECT_NE(Boxes()[1].prompt.find("still cannot search"), std::string::npos)
        << Boxes()[1].prompt;
  }
}

// Its port was held when it started (an earlier service still ending): once the port is free,
// a search starts it again and goes on. One that ends at once with the port free is started
// again once, not at every search.
TEST_F(OwnSongService, OneThatFoundItsPortHeldIsStartedOnceThePortIsFree) {
  auto& companions = sim::Desktop().companions;
  companions.diesAtOnce = true;
  companions.portHeld = true;
  ASSERT_FALSE(Start());
  TypeAndEnter("rock");  // still held: said, not started again
  EXPECT_EQ(Started().size(), 1u);
  ASSERT_EQ(Boxes().size(), 1u);

  companions.portHeld = false;
  companions.diesAtOnce = false;
  companions.answersOnStart = {{kProbe, "<html></html>"}, {Search("rock"), Feed("r1")}};
  TypeAndEnter("rock");

  EXPECT_EQ(Started().size(), 2u);
  ASSERT_EQ(sim::Desktop().shell.movies.size(), 1u);
  EXPECT_NE(sim::Desktop().shell.movies.back().find("/v/r1"), std::string::npos);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(OwnSongService, OneThatDiesWithItsPortFreeIsStartedAgainOnlyOnce) {
  sim::Desktop().companions.diesAtOnce = true;
  ASSERT_FALSE(Start());

  TypeAndEnter("rock");
  TypeAndEnter("rock");
  TypeAndEnter("pop");

  EXPECT_EQ(Started().size(), 2u);
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_NE(Boxes()[0].prompt.find("port 24780"), std::string::npos) << Boxes()[0].prompt;
  EXPECT_TRUE(sim::Desktop().shell.movies.empty());
}

// A service the user runs is theirs: nothing is started, nor said of it; a search it does not
// answer only says that no answer came.
TEST_F(OwnSongService, TheUsersOwnServiceIsNeverStartedNorSaid) {
  sim::Desktop().web.answers[kProbe] = "<html></html>";  // something answers at start
  ASSERT_FALSE(Start());
  sim::Desktop().web.answers.erase(kProbe);
  TypeAndEnter("rock");
  EXPECT_TRUE(Started().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].prompt.find("got no answer"), std::string::npos) << Boxes()[0].prompt;
}
