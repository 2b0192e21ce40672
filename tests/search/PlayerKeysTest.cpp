// The desktop's player controls (media keys, the media panel) and the end of a song, through
// the headless desktop.
#include <fstream>

#include "search/SearchAnswer.h"
#include "tests/app/SimFixture.h"

using platform::Raise;
using sim::MediaKey;

namespace {

// Builds on SimTest and not on a started widget, so a test can write the history or take the media
// panel away before Start runs.
class PlayerKeysTest : public SimTest {
 protected:
  // Starts the widget over a history, newest first; every search is answered.
  void StartWith(const std::vector<std::string>& history) {
    std::filesystem::create_directories(DataFolderPath());
    std::ofstream file(DataFolderPath() / "playlist.txt", std::ios::binary);
    for (const auto& entry : history) file << entry << "\r\n";
    // Closed by hand so that the entries are on disk before Start reads them.
    file.close();
    ASSERT_FALSE(Start());
    // Forgets what the start itself recorded, so later checks see the test's own actions.
    sim::Desktop().calls.clear();
    sim::Desktop().web.fetched.clear();
  }
  // The title comes after the CRLF, outside the line that holds the link. Tests still expect it as
  // the song's title, so the title is looked for further than the link is.
  void Answer(const std::string& text, const std::string& id) {
    sim::Desktop().web.answers[SearchUrl("http://127.0.0.1:24780", text)] =
        "127.0.0.1:24780/watch?v=" + id + "&amp;feature\r\n<entry><title>Song " + id +
        "</title></entry>\r\n";
  }
  void Enter(const std::string& text) {
    Form().txtFind.SetText(text);
    platform::Integer key = 13;
    platform::Raise(Form().txtFind.KeyPress, key);
  }
  // The widget says a song plays, in every place that says it.
  bool ShowsPlaying() {
    // The visible link, the button's picture and the state told to the media panel are each
    // compared with PlayState. A test that calls this to learn the state therefore also fails when
    // they disagree.
    const bool playing = Form().PlayState == 0;
    EXPECT_EQ(Form().lblWeb.Visible(), playing);
    EXPECT_EQ(Form().pctControl.Picture() ==
                  (playing ? Form().pctStop.Picture() : Form().pctPlay.Picture()),
              true);
    EXPECT_EQ(Form().PlayerKeys.Playing(), playing);
    return playing;
  }
  // Cuts each fetched URL just behind "q=". The texts stay encoded and keep the suffix, so a
  // search for "tram" comes back as "tram+-vevo".
  std::vector<std::string> Searched() const {
    std::vector<std::string> texts;
    for (const auto& url : sim::Desktop().web.fetched)
      texts.push_back(url.substr(url.find("q=") + 2));
    return texts;
  }
};

TEST_F(PlayerKeysTest, StartOffersTheKeysAndTellsStopped) {
  // The keys are offered while the window loads, so before StartWith nothing may be registered.
  ASSERT_EQ(sim::Desktop().mediaKeys.offered, nullptr);  // not before the window loads
  StartWith({});
  EXPECT_EQ(sim::Desktop().mediaKeys.offered, &Form().PlayerKeys);
  EXPECT_FALSE(Form().PlayerKeys.Playing());
  // Number 0 means that no song has played yet.
  EXPECT_EQ(Form().PlayerKeys.Song(), 0u);
}

TEST_F(PlayerKeysTest, NoPanelOnTheDesktopChangesNothing) {
  // Has to be set before the start, which is when the widget offers itself to the panel.
  sim::Desktop().mediaKeys.available = false;
  StartWith({"tram"});
  Answer("tram", "t1");
  sim::PressMediaKey(MediaKey::PlayPause);  // no panel: nobody can press
  EXPECT_TRUE(Searched().empty());
  Enter("tram");
  EXPECT_TRUE(ShowsPlaying());
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
}

// At most one of `searches` and `stops` is true in a case, as the expected movie is chosen from
// them in turn.
struct KeyCase {
  const char* name;
  bool playingBefore;
  MediaKey key;
  bool searches;  // the field's text is searched again
  bool stops;     // the player is told to stop
  bool playingAfter;
};

class PlayerKeyCases : public PlayerKeysTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PlayerKeyCases, DoWhatThePlayButtonDoes) {
  const KeyCase& c = GetParam();
  StartWith({"tram"});
  Answer("tram", "t1");
  // The history has already put "tram" in the field; Enter is pressed only for the cases that
  // begin with a playing song.
  if (c.playingBefore) Enter("tram");
  ASSERT_EQ(ShowsPlaying(), c.playingBefore);
  // Drops the search and the load that set up the case, so what is compared below comes from the
  // key alone.
  sim::Desktop().web.fetched.clear();
  sim::Desktop().shell.movies.clear();

  sim::PressMediaKey(c.key);

  EXPECT_EQ(Searched(),
            c.searches ? std::vector<std::string>{"tram+-vevo"} : std::vector<std::string>{});
  // A stop loads the same video without autoplay and a search loads it with autoplay. A key that
  // asks for the state the widget is already in loads nothing.
  EXPECT_EQ(sim::Desktop().shell.movies,
            c.stops      ? std::vector<std::string>{"http://127.0.0.1:24780/v/t1"}
            : c.searches ? std::vector<std::string>{"http://127.0.0.1:24780/v/t1&autoplay=1"}
                         : std::vector<std::string>{});
  EXPECT_EQ(ShowsPlaying(), c.playingAfter);
}

// Play and Pause each work in one direction and do nothing when their state is already reached,
// while PlayPause switches between the two. Stop acts like Pause.
INSTANTIATE_TEST_SUITE_P(
    , PlayerKeyCases,
    ::testing::Values(
        KeyCase{"PlayWhileStopped", false, MediaKey::Play, true, false, true},
        KeyCase{"PlayWhilePlaying", true, MediaKey::Play, false, false, true},
        KeyCase{"PauseWhilePlaying", true, MediaKey::Pause, false, true, false},
        KeyCase{"PauseWhileStopped", false, MediaKey::Pause, false, false, false},
        KeyCase{"StopWhilePlaying", true, MediaKey::Stop, false, true, false},
        KeyCase{"StopWhileStopped", false, MediaKey::Stop, false, false, false},
        KeyCase{"PlayPauseWhileStopped", false, MediaKey::PlayPause, true, false, true},
        KeyCase{"PlayPauseWhilePlaying", true, MediaKey::PlayPause, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WalkCase {
  const char* name;
  std::string field;  // in the search field before the key
  MediaKey key;
  const char* played;  // the history entry searched and played, or nullptr
};

class HistoryWalk : public PlayerKeysTest, public ::testing::WithParamInterface<WalkCase> {};

// The place in the history is found from the text in the field, as nothing has been played when
// the key is pressed.
TEST_P(HistoryWalk, NextAndPreviousChooseTheNeighbouringEntry) {
  const WalkCase& c = GetParam();
  StartWith({"alpha", "bravo", "charlie"});
  // Each text serves as its own id, so "bravo" is titled "Song bravo" and the title shows which
  // entry was played.
  for (const char* text : {"alpha", "bravo", "charlie"}) Answer(text, text);
  Form().txtFind.SetText(c.field);

  sim::PressMediaKey(c.key);

  // With no neighbour to go to, the key must leave the field as it was and start no search.
  if (c.played == nullptr) {
    EXPECT_TRUE(Searched().empty());
    EXPECT_EQ(Form().txtFind.Text(), c.field);
    EXPECT_FALSE(ShowsPlaying());
    return;
  }
  EXPECT_EQ(Searched(), std::vector<std::string>{std::string(c.played) + "+-vevo"});
  EXPECT_TRUE(ShowsPlaying());
  EXPECT_EQ(Form().txtFind.Text(), c.played);
  EXPECT_EQ(Form().cmbFind.List().front(), c.played);  // as a click in the list: it goes on top
  EXPECT_EQ(Form().PlayerKeys.Title(), std::string("Song ") + c.played);
}

// Next goes down the list to older entries and Previous goes up to newer ones. Neither wraps
// around at the ends, and a text that is not in the list has no neighbours.
INSTANTIATE_TEST_SUITE_P(
    , HistoryWalk,
    ::testing::Values(WalkCase{"NextFromTop", "alpha", MediaKey::Next, "bravo"},
                      WalkCase{"NextFromMiddle", "bravo", MediaKey::Next, "charlie"},
                      WalkCase{"NextAtTheEnd", "charlie", MediaKey::Next, nullptr},
                      WalkCase{"PreviousFromMiddle", "bravo", MediaKey::Previous, "alpha"},
                      WalkCase{"PreviousAtTheTop", "alpha", MediaKey::Previous, nullptr},
                      WalkCase{"NextFromATextNotInTheList", "delta", MediaKey::Next, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerKeysTest, RaiseShowsTheHiddenWidgetWithTheIdleTimer) {
  StartWith({});
  Form().HideWindow();
  ASSERT_FALSE(Form().Visible());
  // Hiding the window also switches this timer off, so the check after the key proves that Raise
  // switched it on again.
  ASSERT_FALSE(Form().tmrHide.Enabled());

  sim::PressMediaKey(MediaKey::Raise);

  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().tmrHide.Enabled());
}

TEST_F(PlayerKeysTest, EachSongIsToldWithItsTitleAndANewNumber) {
  StartWith({});
  Answer("tram", "t1");
  Enter("tram");
  EXPECT_EQ(Form().PlayerKeys.Title(), "Song t1");
  // The number tells one play from another, even when the title is the same.
  const auto first = Form().PlayerKeys.Song();
  EXPECT_NE(first, 0u);

  Enter("tram");  // the same song again is another play of it
  EXPECT_GT(Form().PlayerKeys.Song(), first);
  // Taken after two successful plays, so any update caused by the failed search would raise the
  // count.
  const int updates = sim::Desktop().mediaKeys.updates;

  Enter("nothing answers this");  // no answer: nothing new is told
  EXPECT_EQ(sim::Desktop().mediaKeys.updates, updates);
  EXPECT_TRUE(Form().PlayerKeys.Playing());

  Raise(Form().pctControl.Click);
  EXPECT_FALSE(Form().PlayerKeys.Playing());
  EXPECT_EQ(Form().PlayerKeys.Title(), "Song t1");  // the last song stays named
}

// --- the end of a song ---

TEST_F(PlayerKeysTest, TheSongsEndStopsTheWidgetWithoutLoadingAnything) {
  StartWith({});
  Answer("tram", "t1");
  Enter("tram");
  ASSERT_TRUE(ShowsPlaying());

  // The 0 picks the first movie loaded, which is the song that is playing now.
  sim::MovieEnds(0);

  EXPECT_FALSE(ShowsPlaying());
  // Stopping by the button loads the video again without autoplay. At a song's own end that load
  // is left out, so the count stays at one.
  EXPECT_EQ(sim::Desktop().shell.movies.size(), 1u);  // nothing loaded, stop included
  EXPECT_EQ(Form().txtFind.Text(), "tram");

  // The button now plays again, as after a stop.
  Raise(Form().pctControl.Click);
  EXPECT_TRUE(ShowsPlaying());
}

// In `afterFirst` the word "button" means a click on play/stop; any other text is searched for
// with Enter.
struct StaleCase {
  const char* name;
  std::vector<std::string> afterFirst;  // what the user does after the first song began
  bool playing;                         // the state after the first song's end arrives
};

class StaleEnd : public PlayerKeysTest, public ::testing::WithParamInterface<StaleCase> {};

// The end of a song arrives after the user has moved on, and it must count only for the play it
// belongs to.
TEST_P(StaleEnd, TheEndOfAnEarlierSongStopsNothingLater) {
  StartWith({});
  Answer("tram", "t1");
  Answer("bus", "b1");
  Enter("tram");
  for (const auto& step : GetParam().afterFirst) {
    if (step == "button")
      Raise(Form().pctControl.Click);
    else
      Enter(step);
  }

  sim::MovieEnds(0);  // the first song's end, told late

  EXPECT_EQ(ShowsPlaying(), GetParam().playing);
}

// In StoppedThenPlayedAgain the first click stops the song and the second searches again, so a new
// play of the same video is running when the old end arrives. Comparing titles or addresses could
// not tell these two plays apart. In StoppedByTheButton the widget is already stopped and stays
// so.
INSTANTIATE_TEST_SUITE_P(
    , StaleEnd,
    ::testing::Values(StaleCase{"AnotherSongPlays", {"bus"}, true},
                      StaleCase{"TheSameSongPlaysAgain", {"tram"}, true},
                      StaleCase{"StoppedThenPlayedAgain", {"button", "button"}, true},
                      StaleCase{"StoppedByTheButton", {"button"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What the tray icon's tip says now.
std::string TrayTip() {
  const auto& shown = sim::Desktop().tray.shown;
  return shown.empty() ? "" : shown.begin()->second.tip;
}

}  // namespace

// The field keeps the typed text: the tray's tip and a notification name the song instead.
TEST_F(PlayerKeysTest, TrayTipAndANotificationNameWhatPlays) {
  StartWith({});
  EXPECT_EQ(TrayTip(), "Vindaro");
  sim::Desktop().web.answers[SearchUrl("http://127.0.0.1:24780", "blue")] =
      "127.0.0.1:24780/watch?v=b1&amp;feature\r\n<entry><title>Blue Harbour</title><author>"
      "<name>Quayside</name></author><yt:duration seconds='187'/><media:thumbnail "
      "url='http://127.0.0.1:24780/art?v=b1'/></entry>\r\n";
  Enter("blue");
  ASSERT_TRUE(ShowsPlaying());
  EXPECT_EQ(TrayTip(), "Blue Harbour - Quayside");
  using Shown = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sim::Desktop().notifications, (Shown{{"Blue Harbour", "Quayside"}}));
  EXPECT_EQ(Form().PlayerKeys.Length(), 187);
  EXPECT_EQ(Form().PlayerKeys.ArtUrl(), "http://127.0.0.1:24780/art?v=b1");

  sim::PressMediaKey(MediaKey::Stop);
  EXPECT_FALSE(ShowsPlaying());
  EXPECT_EQ(TrayTip(), "Vindaro");
  EXPECT_EQ(sim::Desktop().notifications.size(), 1u);  // stopping is no news
}

TEST_F(PlayerKeysTest, NotifySwitchOffShowsNoNotification) {
  std::filesystem::create_directories(DataFolderPath());
  std::ofstream(DataFolderPath() / "options.cfg", std::ios::binary)
      << "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=0\r\n";
  StartWith({});
  Answer("tram", "t1");
  Enter("tram");
  ASSERT_TRUE(ShowsPlaying());
  EXPECT_TRUE(sim::Desktop().notifications.empty());
  EXPECT_EQ(TrayTip(), "Song t1");  // the tip names it all the same
}

// The desktop moves the sound only within the song that plays.
TEST_F(PlayerKeysTest, SetPositionMovesTheSoundOnlyWhilePlaying) {
  StartWith({});
  Answer("tram", "t1");
  Enter("tram");
  ASSERT_TRUE(ShowsPlaying());
  EXPECT_TRUE(Form().PlayerKeys.CanSeek());
  Raise(Form().PlayerKeys.SetPosition, std::int64_t{12'500'000});
  EXPECT_EQ(sim::CountCalls("Seek 12500 ms"), 1);
  sim::PressMediaKey(MediaKey::Stop);
  EXPECT_FALSE(Form().PlayerKeys.CanSeek());
  Raise(Form().PlayerKeys.SetPosition, std::int64_t{1'000'000});
  EXPECT_EQ(sim::CountCalls("Seek"), 1);
}
