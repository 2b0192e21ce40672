/*
 * Drives the widget's song search from a key press or click to its visible results, against a
 * simulated desktop. A test scripts web answers under the exact address that will be requested,
 * raises an event on the form, then reads back what was fetched, which movies were loaded, which
 * messages were shown and what the form holds. Answers have to be scripted before the event,
 * because the search has run to its end when Raise returns. The records in sim::Desktop() grow
 * through a test, so a comparison with a whole list covers each search made so far. The later
 * fixtures build on PlaySongTest for typing and for reading the button's picture.
 */
#include <algorithm>
#include <fstream>

#include "platform/Files.h"
#include "platform/Runtime.h"
#include "tests/app/SimFixture.h"

namespace fs = std::filesystem;
using platform::Integer;
using platform::Raise;

namespace {
// Scripted answers are looked up by the whole address, so this has to match the program's request
// character for character; an address with no answer counts as a failed fetch.
constexpr const char* kSearch = "http://127.0.0.1:24780/feeds/api/videos?max-results=1&format=5&q=";
// Compared as a whole, so that the online question and the other failure messages are not counted
// as "not found".
constexpr const char* kNotFound = "The song name was not found! Please check your input.";

// The search for a text whose encoding is the text itself.
std::string Query(const std::string& encoded) {
  // Nothing is encoded here, so callers pass the encoded form: for "rock & roll" they give
  // "rock+%26+roll", and the address ends in "q=rock+%26+roll+-vevo".
  return kSearch + encoded + "+-vevo";
}
// The id stands between "watch?v=" and "&amp;feature", the two marks the program looks for. The
// link has to be on the first line, which ends at the CR. There is no title, so a song found this
// way is named by the typed text.
std::string Answer(const std::string& id) {
  return "<?xml version='1.0'?><feed><link href='http://127.0.0.1:24780/watch?v=" + id +
         "&amp;feature=youtube_gdata'/></feed>\r\nsecond line\r\n";
}
}  // namespace

class PlaySongTest : public StartedSimTest {
 protected:
  // The user types `text` into the search field and presses Enter.
  Integer TypeAndEnter(const std::string& text) {
    Form().txtFind.SetText(text);
    // The handler can change the key through this variable: Enter comes back as 0 when swallowed,
    // while another key keeps its code.
    Integer key = 13;
    Raise(Form().txtFind.KeyPress, key);
    return key;
  }
  // The button has no state of its own to ask for; what it shows is told by which of the two
  // stored pictures it now carries.
  bool ShowsStop() { return Form().pctControl.Picture() == Form().pctStop.Picture(); }
  bool ShowsPlay() { return Form().pctControl.Picture() == Form().pctPlay.Picture(); }
  int NotFoundMessages() {
    int n = 0;
    for (const auto& m : sim::Desktop().session.messageBoxes) {
      // The title is checked on every box, including those not counted below, so a call that
      // expects 0 still checks something.
      EXPECT_EQ(m.title, "Vindaro");
      if (m.prompt != kNotFound) continue;
      EXPECT_EQ(m.buttons, 64);
      ++n;
    }
    return n;
  }
};

TEST_F(PlaySongTest, EnterSearchesAndPlaysTheFirstMatch) {
  sim::Desktop().web.answers[Query("blue+monday")] = Answer("bm01");

  EXPECT_EQ(TypeAndEnter("blue monday"), 0);  // Enter is swallowed

  EXPECT_EQ(sim::Desktop().web.fetched, std::vector<std::string>{Query("blue+monday")});
  // The watch address is rewritten to the "/v/" form. StopUrl is the same address without
  // "&autoplay=1", and loading it is how a song is stopped.
  EXPECT_EQ(sim::Desktop().shell.movies,
            std::vector<std::string>{"http://127.0.0.1:24780/v/bm01&autoplay=1"});
  EXPECT_EQ(Form().PlayUrl, "http://127.0.0.1:24780/v/bm01&autoplay=1");
  EXPECT_EQ(Form().StopUrl, "http://127.0.0.1:24780/v/bm01");
  EXPECT_EQ(Form().WatchUrl, "http://127.0.0.1:24780/watch?v=bm01");
  // PlayState is 0 while a song plays and 1 when stopped.
  EXPECT_EQ(Form().PlayState, 0);
  EXPECT_TRUE(ShowsStop());
  EXPECT_TRUE(Form().lblWeb.Visible());
  // The answer passes through this file in the data folder, and it has to be gone once the search
  // is over.
  EXPECT_FALSE(fs::exists(DataFolderPath() / "gdata.xml.dat"));
  EXPECT_EQ(NotFoundMessages(), 0);
}

// What is playing is named by the answer's first entry, or by what the user typed.
// An online search takes seconds: the pointer is busy while the widget waits for the answer,
// found or not, and only then.
TEST_F(PlaySongTest, PointerIsBusyWhileTheSearchWaits) {
  sim::Desktop().web.answers[Query("blue+monday")] = Answer("bm01");
  TypeAndEnter("blue monday");
  TypeAndEnter("nowhere");  // no answer
  EXPECT_EQ(sim::Desktop().web.fetched.size(), 2u);
  EXPECT_EQ(sim::Desktop().web.pointerWhileFetching,
            (std::vector<int>{platform::vbHourglass, platform::vbHourglass}));
  // Each search sets the hourglass and then restores the default, which gives two pairs here. The
  // second pair shows that a failed fetch restores the pointer too.
  EXPECT_EQ(sim::Desktop().screen.mousePointers,
            (std::vector<int>{platform::vbHourglass, platform::vbDefault, platform::vbHourglass,
                              platform::vbDefault}));
  EXPECT_EQ(platform::Screen::MousePointer(), platform::vbDefault);
  EXPECT_EQ(NotFoundMessages(), 0);
}

TEST_F(PlaySongTest, TheSongIsNamedByTheAnswersTitleElseBySearchText) {
  // The feed has a title of its own, which must not be taken for the song's; the entry's title is
  // used, with "&amp;" turned back into "&". The line breaks are LF alone, so the entry still
  // belongs to the first line.
  sim::Desktop().web.answers[Query("tram")] =
      "<feed><title>Vindaro songs</title>\n<entry><link href='http://127.0.0.1:24780/watch?v=mt01"
      "&amp;feature=x'/>\n<title type='text'>Morning Tram &amp; Bus</title></entry></feed>\n";
  sim::Desktop().web.answers[Query("blue+monday")] = Answer("bm01");

  TypeAndEnter("tram");
  EXPECT_EQ(Form().SongTitle, "Morning Tram & Bus");
  TypeAndEnter("blue monday");
  EXPECT_EQ(Form().SongTitle, "blue monday");
}

TEST_F(PlaySongTest, SearchTextArrivesWholeInTheQuery) {
  // No answers are scripted, as only the requests matter. An empty text is still searched, outer
  // spaces are kept as "+", and the one letter "ö" becomes its two UTF-8 bytes, "%C3%B6".
  for (const std::string text : {"rock and roll", "rock & roll", "", " björk "}) {
    TypeAndEnter(text);
  }
  EXPECT_EQ(sim::Desktop().web.fetched,
            (std::vector<std::string>{Query("rock+and+roll"), Query("rock+%26+roll"), Query(""),
                                      Query("+bj%C3%B6rk+")}));
}

TEST_F(PlaySongTest, OriginsComeFromWebCfg) {
  std::ofstream(DataFolderPath() / "web.cfg")
      << "SearchApiOrigin=http://127.0.0.1:9000\r\nVideoSiteOrigin=http://127.0.0.1:9001\r\n"
         "VideoSiteDomain=videos.test\r\n";
  // The program is made anew so that it starts with web.cfg in place. The old one goes before the
  // simulation is reset, and appdata is set again before the new one is made, so that it looks
  // under the same root.
  program_.reset();
  sim::Reset();
  sim::Desktop().session.appdata = root_.Path().string();
  program_ = std::make_unique<Program>();
  ASSERT_FALSE(Start());
  // Each setting shows in a different place: port 9000 in the request, "videos.test" as the mark
  // sought in the answer, and port 9001 in the movie's address.
  sim::Desktop()
      .web.answers["http://127.0.0.1:9000/feeds/api/videos?max-results=1&format=5&q=x+-vevo"] =
      "videos.test/watch?v=zz&amp;feature";

  TypeAndEnter("x");

  EXPECT_EQ(sim::Desktop().shell.movies,
            std::vector<std::string>{"http://127.0.0.1:9001/v/zz&autoplay=1"});
}

// A case with no message and no movie means that the search ends silently, as with an empty
// answer.
struct AnswerCase {
  const char* name;
  std::string body;
  int notFound;        // messages shown
  const char* loaded;  // the movie loaded, or nullptr
};

// PlaySongTest is already a test fixture, so only the parameter interface is added; a second
// fixture base would make the test class ambiguous.
class AnswerShapes : public PlaySongTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerShapes, ReadsOnlyTheFirstLine) {
  sim::Desktop().web.answers[Query("song")] = GetParam().body;

  TypeAndEnter("song");

  EXPECT_EQ(NotFoundMessages(), GetParam().notFound);
  if (GetParam().loaded)
    EXPECT_EQ(sim::Desktop().shell.movies, std::vector<std::string>{GetParam().loaded});
  else
    EXPECT_TRUE(sim::Desktop().shell.movies.empty());
  // The answer file is removed whatever the answer held, also when no movie was loaded.
  EXPECT_FALSE(fs::exists(DataFolderPath() / "gdata.xml.dat"));
}

// A CR ends the first line, alone or before an LF, but an LF alone does not. The marks match in
// either case while the id keeps its own, so "V=Ab1&AMP;" gives "Ab1". A bare "&feature" does not
// end an id. An empty id is still loaded, but one of 3072 characters is reported as not found. An
// empty first line is silent, while a first line with text but no link is "not found".
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerShapes,
    ::testing::Values(
        AnswerCase{"marker_in_other_case", "HTTP://127.0.0.1:24780/WATCH?V=Ab1&AMP;FEATURE", 0,
                   "http://127.0.0.1:24780/v/Ab1&autoplay=1"},
        AnswerCase{"lf_only_read_whole",
                   "<?xml version='1.0'?>\n<feed>\n127.0.0.1:24780/watch?v=lf&amp;feature\n", 0,
                   "http://127.0.0.1:24780/v/lf&autoplay=1"},
        AnswerCase{"xml_declaration_alone",
                   "<?xml version='1.0'?>\r\n127.0.0.1:24780/watch?v=x&amp;feature", 1, nullptr},
        AnswerCase{"cr_alone_ends_the_line", "<?xml?>\r127.0.0.1:24780/watch?v=x&amp;feature", 1,
                   nullptr},
        AnswerCase{"no_end_marker", "127.0.0.1:24780/watch?v=abc&feature=x", 1, nullptr},
        AnswerCase{"empty_id", "127.0.0.1:24780/watch?v=&amp;feature", 0,
                   "http://127.0.0.1:24780/v/&autoplay=1"},
        AnswerCase{"empty_answer", "", 0, nullptr},
        AnswerCase{"empty_first_line", "\r\n127.0.0.1:24780/watch?v=x&amp;feature", 0, nullptr},
        AnswerCase{"absurd_3_KiB_id",
                   "127.0.0.1:24780/watch?v=" + std::string(3072, 'i') + "&amp;feature", 1,
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaySongTest, FailedFetchChangesNothing) {
  sim::Desktop().web.answers[Query("first")] = Answer("one");
  TypeAndEnter("first");

  TypeAndEnter("unknown");  // no answer: the fetch fails

  // Still the one load from the first search: the failure neither stopped the song nor loaded it
  // again.
  EXPECT_EQ(sim::Desktop().shell.movies.size(), 1u);
  EXPECT_EQ(Form().PlayUrl, "http://127.0.0.1:24780/v/one&autoplay=1");
  EXPECT_EQ(Form().PlayState, 0);
  // Not dropped silently: the user hears that no answer came, not that the name was wrong.
  ASSERT_EQ(sim::Desktop().session.messageBoxes.size(), 1u);
  EXPECT_NE(sim::Desktop().session.messageBoxes[0].prompt.find("no answer"), std::string::npos);
  EXPECT_EQ(NotFoundMessages(), 0);
  // Only the picture the trigger set stays: play, while the song goes on.
  EXPECT_TRUE(ShowsPlay());
  EXPECT_TRUE(Form().lblWeb.Visible());
}

TEST_F(PlaySongTest, LeftoverAnswerFileIsReplaced) {
  // The two ids differ, so the movie loaded shows whether the old file or the new answer was read.
  std::ofstream(DataFolderPath() / "gdata.xml.dat") << Answer("stale");
  sim::Desktop().web.answers[Query("fresh")] = Answer("new");

  TypeAndEnter("fresh");

  EXPECT_EQ(sim::Desktop().shell.movies,
            std::vector<std::string>{"http://127.0.0.1:24780/v/new&autoplay=1"});
}

TEST_F(PlaySongTest, OtherKeysPassAndCloseTheList) {
  // Idle time and list start away from their resting values, so that the handler's resets can be
  // seen.
  Form().IdleTime = 900;
  Form().cmbFind.SetDroppedDown(true);
  Integer key = 'a';

  Raise(Form().txtFind.KeyPress, key);

  EXPECT_EQ(key, 'a');
  EXPECT_EQ(Form().IdleTime, 0);
  EXPECT_FALSE(Form().cmbFind.DroppedDown());
  EXPECT_TRUE(sim::Desktop().web.fetched.empty());
}

TEST_F(PlaySongTest, PickingAnEntryStopsFirstThenSearches) {
  sim::Desktop().web.answers[Query("old")] = Answer("o");
  TypeAndEnter("old");
  Form().IdleTime = 500;

  // This text has no answer on purpose. A failed fetch leaves PlayState alone, so the 1 below can
  // only come from the stop made before the search.
  Form().cmbFind.SetText("missing song");
  Raise(Form().cmbFind.Click);

  EXPECT_EQ(Form().IdleTime, 0);
  EXPECT_EQ(Form().txtFind.Text(), "missing song");
  EXPECT_EQ(sim::Desktop().web.fetched.back(), Query("missing+song"));
  EXPECT_EQ(Form().PlayState, 1);
  EXPECT_TRUE(ShowsPlay());
  EXPECT_FALSE(Form().lblWeb.Visible());
}

TEST_F(PlaySongTest, EnterInTheListSearchesItsText) {
  sim::Desktop().web.answers[Query("listed")] = Answer("l");
  // The two fields hold different texts and only "listed" has an answer, so a search for the wrong
  // one would load nothing.
  Form().txtFind.SetText("field");
  Form().cmbFind.SetText("listed");
  Form().cmbFind.SetDroppedDown(true);
  Integer key = 13;

  Raise(Form().cmbFind.KeyPress, key);

  EXPECT_EQ(key, 0);
  EXPECT_FALSE(Form().cmbFind.DroppedDown());
  EXPECT_EQ(sim::Desktop().shell.movies,
            std::vector<std::string>{"http://127.0.0.1:24780/v/l&autoplay=1"});
  EXPECT_EQ(Form().PlayState, 0);
}

TEST_F(PlaySongTest, PlayStopButton) {
  sim::Desktop().web.answers[Query("song")] = Answer("s1");
  sim::Desktop().web.answers[Query("edited")] = Answer("s2");
  TypeAndEnter("song");

  Raise(Form().pctControl.Click);  // playing: stop
  EXPECT_EQ(Form().PlayState, 1);
  EXPECT_TRUE(ShowsPlay());
  EXPECT_FALSE(Form().lblWeb.Visible());
  // Stopping loads the same song without autoplay, so it counts as a load of its own.
  EXPECT_EQ(sim::Desktop().shell.movies.back(), "http://127.0.0.1:24780/v/s1");

  Form().txtFind.SetText("edited");
  Raise(Form().pctControl.Click);  // stopped: a new search for what the field holds now
  EXPECT_EQ(sim::Desktop().shell.movies.back(), "http://127.0.0.1:24780/v/s2&autoplay=1");
  EXPECT_EQ(Form().PlayState, 0);
  EXPECT_TRUE(ShowsStop());
  // Three loads: s1 played, s1 stopped, s2 played.
  EXPECT_EQ(sim::Desktop().shell.movies.size(), 3u);
}

TEST_F(PlaySongTest, WatchLinkStopsAndOpensExactlyThePage) {
  // Shell signs, quotes, a line feed and a bare "&" all belong to this id. Neither the LF nor "&h"
  // ends it, and it has to reach the opened page unchanged, as one address in a single call.
  const std::string id = "a;b $(touch pwned) `id` 'q' \"d\" e\nf|g&h";
  sim::Desktop().web.answers[Query("song")] = "127.0.0.1:24780/watch?v=" + id + "&amp;feature";
  TypeAndEnter("song");

  Raise(Form().lblWeb.MouseMove, Integer{0}, Integer{0}, 1.f, 1.f);
  EXPECT_EQ(Form().lblWeb.Caption(), ":: watch on youtube ::");
  Raise(Form().lblWeb.Click);

  EXPECT_EQ(sim::Desktop().shell.movies.back(), "http://127.0.0.1:24780/v/" + id);
  EXPECT_EQ(sim::Desktop().shell.opened,
            std::vector<std::string>{"http://127.0.0.1:24780/watch?v=" + id});
  EXPECT_EQ(sim::CountCalls("ShellExecuteA open "), 1);
  EXPECT_EQ(Form().PlayState, 1);
  EXPECT_FALSE(Form().lblWeb.Visible());
  EXPECT_TRUE(ShowsPlay());
}

TEST_F(PlaySongTest, NestedSearchRunsToItsEndAndTheLaterLoadWins) {
  sim::Desktop().web.answers[Query("outer")] = Answer("out");
  sim::Desktop().web.answers[Query("inner")] = Answer("in");
  // A second Enter waits while the first search fetches.
  sim::Desktop().session.pending.push_back([this] { TypeAndEnter("inner"); });

  TypeAndEnter("outer");

  // The outer request goes out first, and the inner search runs completely during its wait. The
  // loads therefore come in the reverse order, "in" and then "out", and the form is left with the
  // outer song.
  EXPECT_EQ(sim::Desktop().web.fetched, (std::vector<std::string>{Query("outer"), Query("inner")}));
  EXPECT_EQ(sim::Desktop().shell.movies,
            (std::vector<std::string>{"http://127.0.0.1:24780/v/in&autoplay=1",
                                      "http://127.0.0.1:24780/v/out&autoplay=1"}));
  EXPECT_EQ(Form().PlayUrl, "http://127.0.0.1:24780/v/out&autoplay=1");
  EXPECT_EQ(Form().PlayState, 0);
}

// While a song plays, the play/stop button and the watch link name it; every way of stopping
// gives them back their plain words.
class WhatPlaysTest : public PlaySongTest {
 protected:
  void StartTram() {
    sim::Desktop().web.answers[Query("tram")] =
        "<feed>\n<entry><link href='http://127.0.0.1:24780/watch?v=mt01&amp;feature=x'/>\n"
        "<title type='text'>Morning Tram &amp; Bus</title></entry></feed>\n";
    TypeAndEnter("tram");
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(Form().PlayState, 0);
  }
  // The play/stop button's name and tooltip, and the watch link's tooltip.
  std::vector<std::string> Words() {
    return {Form().pctControl.AccessibleName(), Form().pctControl.ToolTipText(),
            Form().lblWeb.ToolTipText()};
  }
  // In the order of Words(): button name, button tooltip, link tooltip.
  const std::vector<std::string> kStopped{"Play", "Play", "Watch the song's page"};
};

TEST_F(WhatPlaysTest, PlayingNamesTheSongAndStoppingForgetsIt) {
  EXPECT_EQ(Words(), kStopped) << "after start-up";

  StartTram();
  // The accessible name is the action alone; the title goes into the tooltips.
  EXPECT_EQ(Words(), (std::vector<std::string>{"Stop", "Stop: Morning Tram & Bus",
                                               "Watch: Morning Tram & Bus"}));

  Raise(Form().pctControl.Click);  // stop
  EXPECT_EQ(Form().PlayState, 1);
  EXPECT_EQ(Words(), kStopped);
}

TEST_F(WhatPlaysTest, EveryOtherWayOfStoppingForgetsTheSongToo) {
  // Each way is run on a freshly started song, so that one stop cannot hide a fault in the next.
  const std::vector<std::pair<const char*, std::function<void()>>> stops{
      {"the watch link", [&] { Raise(Form().lblWeb.Click); }},
      // A history entry stops first; the search for it finds nothing.
      {"a history pick", [&] {
         Form().cmbFind.SetText("nowhere");
         Raise(Form().cmbFind.Click);
       }}};
  for (const auto& [way, stop] : stops) {
    StartTram();
    stop();
    EXPECT_EQ(Form().PlayState, 1) << way;
    EXPECT_EQ(Words(), kStopped) << way;
  }
}

// A search that finds nothing leaves the playing song named, as it goes on playing.
TEST_F(WhatPlaysTest, AFailedSearchKeepsThePlayingSongNamed) {
  StartTram();
  TypeAndEnter("unknown");
  EXPECT_EQ(Form().pctControl.ToolTipText(), "Stop: Morning Tram & Bus");
}

// --- searches that may go to the video site ---

namespace {
// The permission to search online is a suffix on the usual address, so the same text can have one
// answer with it and another without.
std::string Online(const std::string& encoded) {
  return Query(encoded) + "&online=1";
}
// A feed with no entry, only a problem element whose cause attribute decides what the user is
// told.
std::string Problem(const std::string& cause) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<feed xmlns='http://www.w3.org/2005/Atom'>\n"
         "<vindaro:problem xmlns:vindaro='urn:vindaro:songs' cause='" +
         cause + "'>detail</vindaro:problem>\n</feed>\n";
}
}  // namespace

class OnlineSearchTest : public PlaySongTest {
 protected:
  std::string OptionsText() const {
    return platform::ReadWholeFile(DataFolderPath() / "options.cfg").value_or("<none>");
  }
  // This is the live list, not a copy: it grows with later searches and is emptied by a clear().
  const std::vector<sim::MessageBoxShown>& Boxes() const {
    return sim::Desktop().session.messageBoxes;
  }
  std::size_t Questions() const {
    // The low three bits hold the set of buttons; icon and default button lie above them. vbYesNo
    // with vbDefaultButton2 is 4 + 256 = 260, and 260 & 7 is 4, while a plain 64 gives 0 and is
    // not counted.
    return std::count_if(Boxes().begin(), Boxes().end(),
                         [](const auto& b) { return (b.buttons & 7) == platform::vbYesNo; });
  }
};

TEST_F(OnlineSearchTest, AskedOnceAYesSearchesAgainOnlineAndIsKept) {
  sim::Desktop().web.answers[Query("zebra")] = Problem("online-off");
  sim::Desktop().web.answers[Online("zebra")] = Answer("zb01");
  sim::Desktop().web.answers[Online("quagga")] = Answer("qg01");
  // One answer is enough, as only one question may be asked in the whole test.
  sim::Desktop().session.messageBoxAnswers = {platform::vbYes};

  TypeAndEnter("zebra");

  ASSERT_EQ(Questions(), 1u);
  EXPECT_NE(Boxes()[0].prompt.find("\"zebra\" is not in your music library"), std::string::npos);
  EXPECT_NE(Boxes()[0].buttons & platform::vbDefaultButton2, 0) << "Enter must not say yes";
  EXPECT_EQ(sim::Desktop().web.fetched,
            (std::vector<std::string>{Query("zebra"), Online("zebra")}));
  EXPECT_EQ(sim::Desktop().shell.movies,
            std::vector<std::string>{"http://127.0.0.1:24780/v/zb01&autoplay=1"});
  EXPECT_NE(OptionsText().find("[ONL]=1\r\n"), std::string::npos) << OptionsText();

  // From now on searches carry the permission from the start, and nothing is asked again.
  TypeAndEnter("quagga");
  EXPECT_EQ(sim::Desktop().web.fetched.back(), Online("quagga"));
  EXPECT_EQ(Questions(), 1u);
  EXPECT_EQ(NotFoundMessages(), 0);
}

TEST_F(OnlineSearchTest, ANoIsNotFoundKeptAndNeverAskedAgain) {
  sim::Desktop().web.answers[Query("zebra")] = Problem("online-off");
  sim::Desktop().session.messageBoxAnswers = {platform::vbNo};

  TypeAndEnter("zebra");
  // The service reports "online-off" again, but the kept no stands: there is no second question,
  // only a second "not found", and neither request carries "&online=1".
  TypeAndEnter("zebra");

  EXPECT_EQ(Questions(), 1u);
  EXPECT_EQ(NotFoundMessages(), 2);
  EXPECT_EQ(sim::Desktop().web.fetched, (std::vector<std::string>{Query("zebra"), Query("zebra")}));
  EXPECT_TRUE(sim::Desktop().shell.movies.empty());
  EXPECT_NE(OptionsText().find("[ONL]=0\r\n"), std::string::npos) << OptionsText();
}

// Each reason is told in full the first time in a run, then as a short reminder; a search that
// matched nothing is still "not found".
TEST_F(OnlineSearchTest, EachFailureIsToldForWhatItIs) {
  // An unknown cause gets the words of "failed", yet it is told in full although "failed" came
  // just before. What has already been told is thus remembered by cause, not by wording.
  const struct {
    const char* cause;
    const char* words;
  } cases[] = {
      {"no-yt-dlp", "yt-dlp is not installed"},
      {"old-yt-dlp", "too old"},
      {"no-js-runtime", "JavaScript runtime"},
      {"no-network", "could not reach the video site"},
      {"refused", "refused"},
      {"timed-out", "took too long"},
      {"failed", "yt-dlp failed"},
      {"from-a-later-service", "yt-dlp failed"},
  };
  // With the permission already given, the first request carries "&online=1", so the answers are
  // scripted under Online().
  App().OnlineSearch = 1;  // the user said yes before
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    // Emptied for each cause, so that box 0 is the full message and box 1 the reminder.
    sim::Desktop().session.messageBoxes.clear();
    sim::Desktop().web.answers[Online("song")] = Problem(c.cause);
    TypeAndEnter("song");
    TypeAndEnter("song");
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_NE(Boxes()[0].prompt.find(c.words), std::string::npos) << Boxes()[0].prompt;
    EXPECT_NE(Boxes()[1].prompt.find("still not possible"), std::string::npos) << Boxes()[1].prompt;
    EXPECT_EQ(NotFoundMessages(), 0);
  }
  sim::Desktop().session.messageBoxes.clear();
  // Neither an entry nor a problem: the search worked but matched nothing.
  sim::Desktop().web.answers[Online("nothing")] =
      "<?xml version='1.0'?>\n<feed xmlns='http://www.w3.org/2005/Atom'>\n</feed>\n";
  TypeAndEnter("nothing");
  EXPECT_EQ(NotFoundMessages(), 1);
}

// A song that could not be played is not silent: the song service says why, if it knows.
TEST_F(OnlineSearchTest, ASongThatCannotBePlayedSaysWhy) {
  sim::Desktop().web.answers[Query("zebra")] = Answer("zb01");
  // The reason is asked for by song id, and only the cause on the first line selects the message.
  sim::Desktop().web.answers["http://127.0.0.1:24780/problem?v=zb01"] = "refused\nHTTP 403\n";
  TypeAndEnter("zebra");
  sim::MovieEnds(0, true);
  EXPECT_TRUE(ShowsPlay());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].prompt.find("refused to send this song's sound"), std::string::npos)
      << Boxes()[0].prompt;

  // A song that played to its end says nothing; one the service knows nothing of says it could
  // not be played.
  sim::Desktop().web.answers[Query("tram")] = Answer("mt01");
  TypeAndEnter("tram");
  sim::MovieEnds(1);
  EXPECT_EQ(Boxes().size(), 1u);
  TypeAndEnter("tram");
  // No answer is scripted for this song's problem address, so only the general message is left to
  // show.
  sim::MovieEnds(2, true);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].prompt, "The song could not be played.");
}
