// The settings window over the headless desktop: the options file, applying the options, the
// history editor and the ways the window closes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/Files.h"
#include "search/SearchAnswer.h"
#include "tests/app/SimFixture.h"

namespace fs = std::filesystem;
using platform::Integer;

namespace {

// Tests put their files in place before Start, because the start reads them and fills the settings
// window. After that they act on the controls and check three places that must agree: the files,
// the window's fields and the program's settings in App().
class SettingsTest : public SimTest {
 protected:
  fs::path Options() const { return DataFolderPath() / "options.cfg"; }
  fs::path PlayList() const { return DataFolderPath() / "playlist.txt"; }
  // The data folder may not exist before the start, so it is made here. Binary mode keeps each CR
  // and LF exactly as the test spelled it.
  void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& file) {
    return platform::ReadWholeFile(file).value_or("<none>");
  }
  frmInfo& Info() { return *Prog().Info; }
  // Clearing the recorded calls after the start lets a test count only those its own actions
  // cause.
  void StartAndClearCalls() {
    ASSERT_FALSE(Start());
    sim::Desktop().calls.clear();
  }
  // A search for `text` that the service answers, typed and entered.
  void Play(const std::string& text) {
    // The answer has to be registered before the key press below, because raising the event runs
    // the search at once.
    sim::Desktop().web.answers[SearchUrl("http://127.0.0.1:24780", text)] =
        "127.0.0.1:24780/watch?v=x&amp;feature";
    Form().txtFind.SetText(text);
    // 13 is the carriage return that the Enter key sends. It sits in a variable because the event
    // takes the key as an argument that can be assigned to.
    Integer key = 13;
    platform::Raise(Form().txtFind.KeyPress, key);
  }
  void OpenSettings() { platform::Raise(Form().pctInfo.Click); }
};

// --- the options file at start ---

TEST_F(SettingsTest, NoFileGetsTheFiveDefaultsAndTheWindowShowsThem) {
  ASSERT_FALSE(Start());

  EXPECT_EQ(Read(Options()), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  // The start loads the window without showing it, so its fields already hold the options before
  // the user opens it for the first time.
  EXPECT_TRUE(Info().Loaded());
  EXPECT_FALSE(Info().Visible());
  EXPECT_EQ(Info().chkAutohide.Value(), 0);
  EXPECT_EQ(Info().chkOnTop.Value(), 1);
  EXPECT_EQ(Info().chkStartup.Value(), 1);
  EXPECT_EQ(Info().txtPlayListSize.Text(), "10");
  EXPECT_EQ(App().AutoHide, platform::False);
  EXPECT_EQ(App().StayOnTop, platform::True);
  EXPECT_EQ(App().PlayListSize, 10);
  EXPECT_EQ(Info().lblVersion.Caption(), "Current version: 1.0.0");
  EXPECT_EQ(Info().OptionsPath, Options());
}

// `file` is the options file before the start and `fileAfter` its full text afterwards. The
// original lines stay untouched at the top, even the unusable ones, and only missing keys are
// added at the end.
struct FileCase {
  const char* name;
  std::string file;
  int autoHide, onTop, startup;
  std::string size;
  std::string fileAfter;
};

class OptionsAtStart : public SettingsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(OptionsAtStart, FillsTheWindowAndAppendsWhatIsMissing) {
  const FileCase& c = GetParam();
  Write(Options(), c.file);
  ASSERT_FALSE(Start());
  EXPECT_EQ(Info().chkAutohide.Value(), c.autoHide);
  EXPECT_EQ(Info().chkOnTop.Value(), c.onTop);
  EXPECT_EQ(Info().chkStartup.Value(), c.startup);
  EXPECT_EQ(Info().txtPlayListSize.Text(), c.size);
  EXPECT_EQ(Read(Options()), c.fileAfter);
}

// What a file holding only [SOT] still lacks, in the order it is appended.
const std::string kRest = "[AUH]=0\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n";
// In LastLineWithoutEnd the expected text gains a CRLF after "[SOT]=0" before the new lines, so
// the first of them is not glued to it. In BadAutoHideValuesFallBack three unusable [AUH] lines
// still count as the key being present, so only [NTF] is added.
INSTANTIATE_TEST_SUITE_P(
    Files, OptionsAtStart,
    ::testing::Values(
        FileCase{"OnTopOffRestAppendedInOrder", "[SOT]=0\r\n", 0, 0, 1, "10",
                 "[SOT]=0\r\n" + kRest},
        FileCase{"LastLineWithoutEnd", "[SOT]=0", 0, 0, 1, "10", "[SOT]=0\r\n" + kRest},
        FileCase{"SpacesAround", "   [SOT]=0  \r\n", 0, 0, 1, "10", "   [SOT]=0  \r\n" + kRest},
        FileCase{"BadAutoHideValuesFallBack",
                 "[AUH]=5\r\n[AUH]=x\r\n[AUH]\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=25\r\n", 0, 1, 0, "25",
                 "[AUH]=5\r\n[AUH]=x\r\n[AUH]\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=25\r\n[NTF]=1\r\n"},
        FileCase{"LowerCaseKeyIsNoKey", "[auh]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n", 0, 1, 1,
                 "10", "[auh]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[AUH]=0\r\n[NTF]=1\r\n"},
        FileCase{"EmptySizeIsTenAndSeen", "[AUH]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=\r\n", 1, 1, 1,
                 "10", "[AUH]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=\r\n[NTF]=1\r\n"},
        FileCase{"KeyTwiceLastWins", "[AUH]=1\r\n[AUH]=0\r\n[SOT]=0\r\n[WSU]=1\r\n[PLH]=7\r\n", 0,
                 0, 1, "7", "[AUH]=1\r\n[AUH]=0\r\n[SOT]=0\r\n[WSU]=1\r\n[PLH]=7\r\n[NTF]=1\r\n"},
        FileCase{"BlankAndForeignLines", "\r\n# mine\r\n[WSU]=0\r\n", 0, 1, 0, "10",
                 "\r\n# mine\r\n[WSU]=0\r\n[AUH]=0\r\n[SOT]=1\r\n[PLH]=10\r\n[NTF]=1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes that cannot be read, or that do not fit 16 bits, are 10: the field shows what is in
// force, and nothing ends the program.
class SizeFromFile : public SettingsTest,
                     public ::testing::WithParamInterface<std::pair<std::string, Integer>> {};

TEST_P(SizeFromFile, GivesTheHistoryLength) {
  Write(Options(), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=" + GetParam().first + "\r\n");
  ASSERT_FALSE(Start());
  EXPECT_EQ(App().PlayListSize, GetParam().second);
  // A text that gives 10 is shown as "10", whatever it was: "abc" and "99999" are both replaced.
  // Other texts stay as written, so "2.5" remains in the field while 2 is in force.
  EXPECT_EQ(Info().txtPlayListSize.Text(),
            GetParam().second == 10 ? std::string("10") : GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeFromFile,
                         ::testing::Values(std::pair<std::string, Integer>{"25", 25},
                                           std::pair<std::string, Integer>{"2.5", 2},
                                           std::pair<std::string, Integer>{"3.5", 4},
                                           std::pair<std::string, Integer>{".", 10},
                                           std::pair<std::string, Integer>{"99999", 10},
                                           std::pair<std::string, Integer>{"-99999", 10},
                                           std::pair<std::string, Integer>{"1e9", 10},
                                           std::pair<std::string, Integer>{"abc", 10}));

TEST_F(SettingsTest, AFolderNamedLikeTheFileGivesTheDefaultsAndIsLeftAlone) {
  fs::create_directories(Options());
  ASSERT_FALSE(Start());
  EXPECT_EQ(Info().chkOnTop.Value(), 1);
  EXPECT_EQ(App().PlayListSize, 10);
  // The path is taken, so the defaults are used from memory only. The folder must neither be
  // replaced by a file nor have anything written into it.
  EXPECT_TRUE(fs::is_directory(Options()));
  EXPECT_TRUE(fs::is_empty(Options()));
}

// --- applying ---

TEST_F(SettingsTest, OnTopOptionPicksTheTopmostGroupOnSave) {
  StartAndClearCalls();
  // Without an options file [SOT] defaults to 1, so the widget starts topmost and the toggle below
  // switches that off.
  ASSERT_TRUE(Form().Topmost());
  OpenSettings();
  sim::Toggle(Info().chkOnTop);
  sim::Press(Info().cmdSave);
  EXPECT_EQ(sim::CountCalls("SetWindowPos frmMain HWND_NOTOPMOST 0 0 0 0 3"), 1);
  EXPECT_FALSE(Form().Topmost());
  EXPECT_EQ(App().StayOnTop, platform::False);
}

TEST_F(SettingsTest, AutoHideOnHidesTheWidgetAfterFiveSecondsAway) {
  Write(Options(), "[AUH]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n");
  ASSERT_FALSE(Start());
  ASSERT_EQ(App().AutoHide, platform::True);
  // The cursor has to be away from the widget, because only time spent away counts towards hiding.
  sim::Desktop().screen.cursor = {5, 5};  // far from the centred widget
  // After 49 ticks the widget must still be there, and the fiftieth hides it, so the test pins the
  // exact tick and not just the fact that it hides.
  for (int tick = 0; tick < 49; ++tick) sim::FireTimer(Form().tmrHide);
  EXPECT_TRUE(Form().Visible());
  sim::FireTimer(Form().tmrHide);
  EXPECT_FALSE(Form().Visible());
}

// The start ran with auto-hide off, so hiding after 50 ticks shows that Save applies the new value
// at once, with no restart.
TEST_F(SettingsTest, TickingAutoHideAndSavingMakesTheWidgetHideItself) {
  ASSERT_FALSE(Start());
  OpenSettings();
  sim::Toggle(Info().chkAutohide);
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(Options()), "[AUH]=1\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  sim::Desktop().screen.cursor = {5, 5};
  for (int tick = 0; tick < 50; ++tick) sim::FireTimer(Form().tmrHide);
  EXPECT_FALSE(Form().Visible());
}

// The close button both hides the widget and stops its timer. With auto-hide off nothing else in
// this test would bring it back, so Save has to show it and restart the timer.
TEST_F(SettingsTest, SaveWithAutoHideOffShowsAHiddenWidget) {
  ASSERT_FALSE(Start());
  platform::Raise(Form().pctEnd.Click);  // the close button hides it
  ASSERT_FALSE(Form().Visible());
  ASSERT_FALSE(Form().tmrHide.Enabled());
  OpenSettings();
  sim::Press(Info().cmdSave);
  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().tmrHide.Enabled());
}

// The size counts the earlier entries and not the new one: with size 2 the list ends up with
// three, and "c" and "d" drop out.
TEST_F(SettingsTest, SizeLimitsTheNextHistoryWrite) {
  Write(PlayList(), "a\r\nb\r\nc\r\nd\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  Info().txtPlayListSize.SetText("2");
  sim::Press(Info().cmdSave);
  EXPECT_EQ(App().PlayListSize, 2);
  Play("new");
  // The new entry, then at most two earlier ones.
  EXPECT_EQ(Form().cmbFind.List(), (std::vector<std::string>{"new", "a", "b"}));
}

TEST_F(SettingsTest, UpdateButtonShowsWhenANoticeIsPending) {
  ASSERT_FALSE(Start());
  EXPECT_FALSE(Info().cmdUpdate.Visible());
  App().SyncNewVersion = "1.2.3";
  App().UpdatePending = platform::True;
  // The notice is set directly in App(), so the window learns of it only when its settings are
  // applied again.
  Info().ApplySettings();
  EXPECT_TRUE(Info().cmdUpdate.Visible());
  EXPECT_EQ(Info().cmdUpdate.Caption(), "Update to v1.2.3");
}

// --- online search: the user's to decide ---

TEST_F(SettingsTest, OnlineSearchStaysUnaskedUntilTheUserSetsTheBox) {
  ASSERT_FALSE(Start());
  // -1 means that the user has not answered yet. The box can only show it as unticked, the same as
  // a no, so the two have to be told apart by App() and by whether the file has an [ONL] line.
  EXPECT_EQ(App().OnlineSearch, -1);
  OpenSettings();
  EXPECT_EQ(Info().chkOnline.Value(), 0);
  sim::Press(Info().cmdSave);  // saved without touching the box: still not asked
  EXPECT_EQ(Read(Options()), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  EXPECT_EQ(App().OnlineSearch, -1);

  OpenSettings();
  sim::Toggle(Info().chkOnline);
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(Options()), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[ONL]=1\r\n[NTF]=1\r\n");
  EXPECT_EQ(App().OnlineSearch, 1);
  Play("blue");
  // The last argument of SearchUrl asks for an online search, so the answer just saved must
  // already shape the very next request.
  EXPECT_EQ(sim::Desktop().web.fetched.back(), SearchUrl("http://127.0.0.1:24780", "blue", true));

  OpenSettings();
  // Save unloaded the window, so opening it loads it again and the tick comes from the file.
  EXPECT_EQ(Info().chkOnline.Value(), 1);
  sim::Toggle(Info().chkOnline);
  sim::Press(Info().cmdSave);
  // Unticking gives 0 and not -1: once the box has been used, the question counts as answered and
  // the [ONL] line stays in the file.
  EXPECT_EQ(App().OnlineSearch, 0);
  EXPECT_NE(Read(Options()).find("[ONL]=0\r\n"), std::string::npos);
}

// Here the box is unticked because the user said no. Saving without touching it must keep
// "[ONL]=0", where an unasked program would write no such line.
TEST_F(SettingsTest, AnAnswerInTheFileIsShownAndKept) {
  Write(Options(), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[ONL]=0\r\n");
  ASSERT_FALSE(Start());
  EXPECT_EQ(App().OnlineSearch, 0);
  OpenSettings();
  EXPECT_EQ(Info().chkOnline.Value(), 0);
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(Options()), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[ONL]=0\r\n[NTF]=1\r\n");
}

// --- Save, Cancel, Quit ---

TEST_F(SettingsTest, SaveWritesTheFiveLinesInOrderAndUnloads) {
  Write(Options(), "# mine\r\n[PLH]=10\r\n[WSU]=1\r\n[SOT]=1\r\n[AUH]=0\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  sim::Toggle(Info().chkAutohide);
  sim::Toggle(Info().chkStartup);
  // The field is emptied first because typing adds to what it holds and stops at three characters,
  // so the old "10" would otherwise stay part of the size.
  Info().txtPlayListSize.SetText("");
  sim::Type(Info().txtPlayListSize, "25");
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(Options()), "[AUH]=1\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=25\r\n[NTF]=1\r\n");
  EXPECT_FALSE(Info().Loaded());
  EXPECT_FALSE(Info().Visible());
}

TEST_F(SettingsTest, SaveLeavesNoTemporaryFiles) {
  ASSERT_FALSE(Start());
  OpenSettings();
  sim::Press(Info().cmdSave);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(DataFolderPath()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The whole folder is compared, so a temporary left under any name would fail the test.
  // playlist.txt is there although this test never wrote one.
  EXPECT_EQ(names, (std::vector<std::string>{"options.cfg", "playlist.txt"}));
}

TEST_F(SettingsTest, CancelWritesNothingAndDropsTheEdits) {
  Write(Options(), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n");
  Write(PlayList(), "a\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  // One option and the history are both edited, so the two files and the running settings each
  // have something to lose if Cancel saved anything.
  sim::Toggle(Info().chkAutohide);
  Info().txtPlayList.SetText("edited\r\n");
  sim::Press(Info().cmdCancel);
  EXPECT_FALSE(Info().Loaded());
  // As the start left it: the missing [NTF] line appended, nothing of the edits.
  EXPECT_EQ(Read(Options()), "[AUH]=0\r\n[SOT]=1\r\n[WSU]=1\r\n[PLH]=10\r\n[NTF]=1\r\n");
  EXPECT_EQ(Read(PlayList()), "a\r\n");
  EXPECT_EQ(App().AutoHide, platform::False);
}

TEST_F(SettingsTest, QuitEndsTheProgramAndReleasesTheInstance) {
  ASSERT_FALSE(Start());
  // The handle is copied before quitting, so that the mutex can still be looked up once the
  // program has ended.
  const platform::HANDLE mutex = App().InstanceMutex;
  OpenSettings();
  EXPECT_TRUE(Ends([&] { sim::Press(Info().cmdEnd); }));
  EXPECT_TRUE(sim::Mutex(mutex)->closed);
}

TEST_F(SettingsTest, ALoadedWindowKeepsItsValuesAnUnloadedOneRereadsTheFile) {
  ASSERT_FALSE(Start());
  // The file changes behind a loaded window: showing it does not read it again.
  Write(Options(), "[AUH]=1\r\n[SOT]=0\r\n[WSU]=0\r\n[PLH]=3\r\n");
  // The click shows the window that the start had already loaded, so its fields keep the values
  // from that time and not those now in the file.
  OpenSettings();
  EXPECT_TRUE(Info().Visible());
  EXPECT_EQ(Info().chkAutohide.Value(), 0);
  EXPECT_EQ(Info().txtPlayListSize.Text(), "10");
  // After Cancel it is unloaded; showing it again loads it, which reads and applies the file.
  Info().txtPlayList.SetText("forgotten");
  sim::Press(Info().cmdCancel);
  OpenSettings();
  EXPECT_TRUE(Info().Visible());
  EXPECT_EQ(Info().chkAutohide.Value(), 1);
  EXPECT_EQ(Info().chkOnTop.Value(), 0);
  EXPECT_EQ(Info().txtPlayListSize.Text(), "3");
  // The history is empty, so loading the window again replaces the abandoned text with nothing.
  EXPECT_EQ(Info().txtPlayList.Text(), "");
  EXPECT_EQ(App().PlayListSize, 3);
  EXPECT_EQ(App().AutoHide, platform::True);
}

TEST_F(SettingsTest, TheWindowOpensCentredAtItsSize) {
  ASSERT_FALSE(Start());
  OpenSettings();
  EXPECT_EQ(Info().Caption(), ":: Vindaro - Info - Settings ::");
  EXPECT_EQ(Info().BorderStyle(), platform::Form::Border::FixedDialog);
  EXPECT_EQ(Info().Width(), 4080);
  EXPECT_EQ(Info().Height(), 5292);  // a row taller for the online search box
  // The position is half the screen less half the window, in twips at 15 to the pixel: 1280 * 15 /
  // 2 - 4080 / 2 = 9600 - 2040 = 7560 across, and 7680 - 2646 = 5034 down.
  EXPECT_EQ(Info().Left(), 1280 * 15 / 2 - 4080 / 2);
  EXPECT_EQ(Info().Top(), 1024 * 15 / 2 - 5292 / 2);
  EXPECT_EQ(Info().chkAutohide.Caption(), "Autohide Vindaro on idle ");
}

// The expected place of one control, found by its name. Left and top count from the control's
// container, which for the history fields is the frame and not the window.
struct Placement {
  const char* control;
  int left, top, width, height;
};

TEST_F(SettingsTest, ControlsSitWhereTheLayoutPutsThem) {
  ASSERT_FALSE(Start());
  // Pixels at 15 twips a pixel; the frame's controls in pixels of the frame.
  const std::vector<Placement> expected = {
      {"cmdUpdate", 160, 8, 105, 25},         {"chkAutohide", 8, 32, 185, 17},
      {"chkOnTop", 8, 48, 241, 25},           {"chkStartup", 8, 72, 257, 17},
      {"chkOnline", 8, 92, 257, 17},          {"framePlaylist", 8, 116, 257, 193},
      {"txtPlayListSize", 88, 16, 25, 19},    {"txtPlayList", 8, 56, 241, 105},
      {"cmdSharePlayList", 160, 168, 41, 17}, {"cmdEnd", 8, 324, 81, 25},
      {"cmdSave", 136, 324, 57, 25},          {"cmdCancel", 208, 324, 57, 25}};
  for (const Placement& p : expected) {
    const auto found = std::find_if(Info().Controls().begin(), Info().Controls().end(),
                                    [&](auto* c) { return c->Name() == p.control; });
    // This has to be a fatal check, because the iterator is dereferenced on the next line.
    ASSERT_NE(found, Info().Controls().end()) << p.control;
    const platform::Control& c = **found;
    EXPECT_EQ((std::vector<int>{c.Left(), c.Top(), c.Width(), c.Height()}),
              (std::vector<int>{p.left, p.top, p.width, p.height}))
        << p.control;
  }
  // The positions above mean what they say only if the field really sits inside the frame, so its
  // container is checked as well.
  EXPECT_EQ(Info().txtPlayList.Container(), &Info().framePlaylist);
  EXPECT_EQ(Info().txtPlayList.ScrollBars(), platform::TextBox::Bars::Both);
  EXPECT_TRUE(Info().txtPlayList.MultiLine());
}

TEST_F(SettingsTest, ShareOpensTheSharingPage) {
  // The address is written before the start, so that the program takes its site from here. The
  // button then adds the fixed path "/blog/playlists/" to it.
  Write(DataFolderPath() / "web.cfg", "SiteOrigin=http://127.0.0.1:9000\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  sim::Press(Info().cmdSharePlayList);
  EXPECT_EQ(sim::Desktop().shell.opened,
            std::vector<std::string>{"http://127.0.0.1:9000/blog/playlists/"});
}

// --- the history editor ---

TEST_F(SettingsTest, EditorShowsTheNonBlankLinesEachEndedByCrLf) {
  // The second line is empty and the fourth holds only spaces, so both are left out. The spaces
  // around "b" belong to the entry and must survive.
  Write(PlayList(), "a\r\n\r\n  b  \r\n   \r\n");
  ASSERT_FALSE(Start());
  EXPECT_EQ(Info().txtPlayList.Text(), "a\r\n  b  \r\n");
}

// The start loaded the window while the history was still empty. Unlike the option fields, which
// keep their values while loaded, the editor must be refreshed when the window is shown.
TEST_F(SettingsTest, EditorShowsTheHistoryAsItIsWhenShown) {
  ASSERT_FALSE(Start());
  Play("first");
  OpenSettings();
  EXPECT_EQ(Info().txtPlayList.Text(), "first\r\n");
}

// `edited` and `size` are what the user leaves in the two fields. `file` is the history written by
// Save, and `list` is what the search box then offers.
struct EditorCase {
  const char* name;
  std::string edited;
  std::string size;
  std::string file;
  std::vector<std::string> list;
};

class EditorSave : public SettingsTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(EditorSave, WritesTheEditedLinesTheSizeKeeps) {
  const EditorCase& c = GetParam();
  // An earlier entry is in place, so an edit that was not written would show up as "old" in the
  // result.
  Write(PlayList(), "old\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  Info().txtPlayList.SetText(c.edited);
  Info().txtPlayListSize.SetText(c.size);
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(PlayList()), c.file);
  EXPECT_EQ(Form().cmbFind.List(), c.list);
}

// Here the size counts all lines, so size 3 keeps the first three of ten. When it reaches past the
// last line, the file gets one more line end ("a\r\nb\r\n\r\n"), which the list does not show as
// an entry. A size of "." counts as 10 and so gives the same result.
INSTANTIATE_TEST_SUITE_P(
    Texts, EditorSave,
    ::testing::Values(
        EditorCase{"TenLinesSizeThree",
                   "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
                   "3",
                   "1\r\n2\r\n3\r\n",
                   {"1", "2", "3"}},
        EditorCase{"TwoLinesSizeTen", "a\r\nb\r\n", "10", "a\r\nb\r\n\r\n", {"a", "b"}},
        EditorCase{"Empty", "", "10", "", {}},
        EditorCase{"NoNumberCountsTen", "a\r\nb\r\n", ".", "a\r\nb\r\n\r\n", {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The editor still shows the history as it was on opening. Writing that text back would erase the
// song played since, so Save must leave an unedited history to what was recorded meanwhile.
TEST_F(SettingsTest, UneditedHistoryKeepsTheSongsPlayedWhileTheWindowWasOpen) {
  Write(PlayList(), "a\r\nb\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  Play("played meanwhile");
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(PlayList()), "played meanwhile\r\na\r\nb\r\n\r\n");
  EXPECT_EQ(Form().cmbFind.List()[0], "played meanwhile");
}

// Once the user has changed the text it replaces the whole history, so the song played meanwhile
// and the removed "a" are both gone.
TEST_F(SettingsTest, EditedHistoryIsWrittenAsTheUserLeftIt) {
  Write(PlayList(), "a\r\nb\r\n");
  ASSERT_FALSE(Start());
  OpenSettings();
  Play("played meanwhile");
  Info().txtPlayList.SetText("b\r\n");
  sim::Press(Info().cmdSave);
  EXPECT_EQ(Read(PlayList()), "b\r\n\r\n");
}

TEST_F(SettingsTest, SizeFieldTakesDigitsPointAndBackspaceUpToThree) {
  ASSERT_FALSE(Start());
  OpenSettings();
  Info().txtPlayListSize.SetText("");
  // The "a" and the "-" are refused and "7.1" fills the three places, so the final 2 is dropped.
  // The two backspaces below then leave "7", and the 5 makes it "75".
  sim::Type(Info().txtPlayListSize, "a-7.12");
  EXPECT_EQ(Info().txtPlayListSize.Text(), "7.1");
  sim::Type(Info().txtPlayListSize, "\b\b5");
  EXPECT_EQ(Info().txtPlayListSize.Text(), "75");
}

// --- a data folder the user made read-only ---

TEST_F(SettingsTest, ReadOnlyDataFolderWorksWithDefaultsAndSaveLosesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere: run as a normal user to check this";
  Write(PlayList(), "a\r\n");
  // Read and execute rights let existing files be opened, but no file can be created, renamed or
  // removed in the folder.
  fs::permissions(DataFolderPath(), fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_FALSE(Start());
  EXPECT_FALSE(fs::exists(Options()));
  EXPECT_EQ(Info().chkOnTop.Value(), 1);
  EXPECT_EQ(App().PlayListSize, 10);
  OpenSettings();
  EXPECT_EQ(Info().txtPlayList.Text(), "a\r\n");
  Info().txtPlayList.SetText("b\r\n");
  sim::Toggle(Info().chkAutohide);
  sim::Press(Info().cmdSave);
  EXPECT_FALSE(Info().Loaded());
  // The file itself is still writable here. Its old text survives because a save that cannot put a
  // new file into the folder must not fall back to overwriting the old one.
  EXPECT_EQ(Read(PlayList()), "a\r\n");
  EXPECT_FALSE(fs::exists(Options()));
  // Write permission is given back so that the test's folder can be emptied and removed
  // afterwards.
  fs::permissions(DataFolderPath(), fs::perms::owner_all);
}

TEST_F(SettingsTest, ReadOnlyOptionsFileIsReadAndKept) {
  // All five default keys are present, so the start has nothing to append and Save is the only
  // step that would change the file.
  Write(Options(), "[AUH]=0\r\n[SOT]=0\r\n[WSU]=1\r\n[PLH]=4\r\n[NTF]=1\r\n");
  // On POSIX systems, replacing a file by renaming another over it needs rights on the folder and
  // not on the file. The file's own read-only mode therefore has to be respected by the save
  // itself.
  fs::permissions(Options(), fs::perms::owner_read);
  ASSERT_FALSE(Start());
  EXPECT_EQ(App().PlayListSize, 4);
  OpenSettings();
  sim::Toggle(Info().chkAutohide);
  sim::Press(Info().cmdSave);
  fs::permissions(Options(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read(Options()), "[AUH]=0\r\n[SOT]=0\r\n[WSU]=1\r\n[PLH]=4\r\n[NTF]=1\r\n");
}

}  // namespace
