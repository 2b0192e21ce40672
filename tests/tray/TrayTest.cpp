// The tray window over the headless desktop: its records, the hover and its revert, the clicks,
// the menu and every way out.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "platform/common/Backend.h"
#include "tests/app/SimFixture.h"
#include "tray/NotifyIcon.h"

using namespace platform;

namespace {

// The bytes a record must have when it carries the tray window's handle, the given picture and the
// start-up tip. It fits only as long as the tip has not been changed.
std::vector<std::uint8_t> Expected(const FrmSysTray& tray, const StdPicture& picture) {
  const auto bytes = tray::RecordBytes(
      tray::MakeRecord(static_cast<std::uint32_t>(tray.hWnd()),
                       static_cast<std::uint32_t>(picture.Handle()), tray::TipField("Vindaro")));
  return {bytes.begin(), bytes.end()};
}

// The picture a record hands over.
StdPicture PictureIn(const sim::State::Tray::Record& record) {
  // A record of another size has no icon handle at a known place, so it yields an empty picture.
  if (record.bytes.size() != 88) return {};
  std::int32_t handle = 0;
  // The handle is at bytes 20 to 23, lowest byte first, so reading starts from the top: bytes 5,
  // 1, 0, 0 give 0x105.
  for (int i = 3; i >= 0; --i) handle = (handle << 8) | record.bytes[20 + i];
  return backend::PictureOf(handle);
}

// Points into the desktop's own list, so the result holds only while that icon stays; the tests
// ask again after an action. Null means that no icon is shown.
const backend::TrayIcon* ShownIcon() {
  const auto& shown = sim::Desktop().tray.shown;
  return shown.empty() ? nullptr : &shown.begin()->second;
}

}  // namespace

class TrayStartTest : public SimTest {};

TEST_F(TrayStartTest, AddsTheIconWithTheWindowsOwnPictureAndTheTip) {
  // The two counters place the hook and the first pending event among the records: the hook runs
  // before the first record, the event between the second and the third.
  std::vector<std::size_t> recordsAtTIcon;
  std::size_t recordsAtPendingEvent = 0;
  // Set before Start(), because the tray window loads during it and the hook would otherwise miss
  // that load.
  Prog().SysTray->TIcon = [&](FrmSysTray&) {
    recordsAtTIcon.push_back(sim::Desktop().tray.records.size());
  };
  // Waits for the first DoEvents after the tray window has loaded.
  sim::Desktop().session.pending.push_back(
      [&] { recordsAtPendingEvent = sim::Desktop().tray.records.size(); });

  ASSERT_FALSE(Start());

  FrmSysTray& tray = *Prog().SysTray;
  EXPECT_TRUE(tray.Loaded());
  EXPECT_FALSE(tray.Visible());
  const auto& records = sim::Desktop().tray.records;
  ASSERT_EQ(records.size(), 3u);  // Load adds and modifies, start-up modifies again
  EXPECT_EQ(records[0].message, NIM_ADD);
  EXPECT_EQ(records[1].message, NIM_MODIFY);
  EXPECT_EQ(records[2].message, NIM_MODIFY);
  for (const auto& record : records) EXPECT_EQ(record.bytes, Expected(tray, tray.Icon()));
  EXPECT_EQ(recordsAtTIcon, std::vector<std::size_t>{0});  // first thing in Load
  EXPECT_EQ(recordsAtPendingEvent, 2u);

  const backend::TrayIcon* icon = ShownIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->picture.Name(), "tray_window");
  EXPECT_EQ(icon->picture.Width(), 32);
  EXPECT_EQ(icon->tip, "Vindaro");
  // The window keeps the padded 64-character field, while the shown tip above ends at the NUL.
  EXPECT_EQ(tray.Tooltip(), tray::TipField("Vindaro"));
}

// Adding the icon fails here, yet the tray window stays loaded and the main window appears: the
// icon is not a condition for starting.
TEST_F(TrayStartTest, WithoutANotificationAreaTheWidgetStillStarts) {
  sim::Desktop().tray.available = false;
  ASSERT_FALSE(Start());
  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(ShownIcon(), nullptr);
  EXPECT_TRUE(Prog().SysTray->Loaded());
}

class TrayTest : public StartedSimTest {
 protected:
  FrmSysTray& Tray() { return *Prog().SysTray; }
  std::vector<std::string> clicks_;
  // The widget is already running when the records are cleared, so the counts in the tests leave
  // out the three records of start-up. The hook then collects the names of the actions in the
  // order they come.
  void SetUp() override {
    StartedSimTest::SetUp();
    sim::Desktop().tray.records.clear();
    Tray().Click = [this](const std::string& what) { clicks_.push_back(what); };
  }
};

TEST_F(TrayTest, HoverShowsTheHoverPictureUntilTheRevertTimerTicks) {
  std::vector<std::string> picturesAtTIcon;
  Tray().TIcon = [&](FrmSysTray& f) {
    EXPECT_EQ(&f, &Tray());
    // The window's icon is already the new one when the hook runs, which is why the names below
    // read hover first, then normal.
    picturesAtTIcon.push_back(f.Icon().Name());
  };

  sim::TrayAction(WM_MOUSEMOVE);

  EXPECT_EQ(clicks_, std::vector<std::string>{"MOUSEMOVE"});
  ASSERT_EQ(sim::Desktop().tray.records.size(), 1u);
  EXPECT_EQ(sim::Desktop().tray.records[0].message, NIM_MODIFY);
  EXPECT_EQ(sim::Desktop().tray.records[0].bytes, Expected(Tray(), Tray().pctTrayOver.Picture()));
  EXPECT_EQ(ShownIcon()->picture, Tray().pctTrayOver.Picture());
  EXPECT_TRUE(Tray().tmrRevert.Enabled());
  EXPECT_EQ(Tray().tmrRevert.Interval(), 1000);

  sim::FireTimer(Tray().tmrRevert);

  EXPECT_FALSE(Tray().tmrRevert.Enabled());
  EXPECT_EQ(ShownIcon()->picture, Tray().pctTray.Picture());
  EXPECT_EQ(ShownIcon()->tip, "Vindaro");
  EXPECT_EQ(picturesAtTIcon, (std::vector<std::string>{"tray_over", "tray_normal"}));
  sim::FireTimer(Tray().tmrRevert);  // off now: no further record
  // One record for the hover and one for the revert; the tick of the disabled timer added none.
  EXPECT_EQ(sim::Desktop().tray.records.size(), 2u);
}

// The icon starts with the window's own picture, but the first hover replaces it, and the revert
// goes to the normal tray picture instead of back to the start.
TEST_F(TrayTest, TheWindowsOwnPictureNeverComesBack) {
  const StdPicture own = Tray().Icon();
  for (int round = 0; round < 3; ++round) {
    sim::TrayAction(WM_MOUSEMOVE);
    sim::TrayAction(WM_MOUSEMOVE);  // every move repeats the hover
    sim::FireTimer(Tray().tmrRevert);
  }
  const auto& records = sim::Desktop().tray.records;
  // Three rounds of two moves and one revert, each with a record of its own: 3 x 3 = 9.
  EXPECT_EQ(records.size(), 9u);
  for (const auto& record : records) {
    EXPECT_FALSE(PictureIn(record) == own);
    EXPECT_FALSE(PictureIn(record).Empty());
  }
  EXPECT_EQ(PictureIn(records.back()), Tray().pctTray.Picture());
}

// The parameter is the mouse message to send; 0 stands for choosing Show from the menu.
class TrayShowTest : public TrayTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(TrayShowTest, ShowsTheWidgetWithNormalPicturesAndStartsTheIdleTimer) {
  // Hidden, with both buttons left in their hover pictures, so that showing the widget has
  // something to put right.
  Form().HideWindow();
  Form().pctInfo.SetPicture(Form().pctInfoOver.Picture());
  Form().pctHome.SetPicture(Form().pctHomeOver.Picture());
  ASSERT_FALSE(Form().Visible());
  ASSERT_FALSE(Form().tmrHide.Enabled());

  // The choice must be set before the release, since the menu opens and is answered within that
  // one action.
  if (GetParam() == 0) {
    sim::Desktop().menus.choose = "mShow";
    sim::TrayAction(WM_RBUTTONUP);
  } else {
    sim::TrayAction(GetParam());
  }

  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(Form().pctInfo.Picture(), Form().pctInfoNormal.Picture());
  EXPECT_EQ(Form().pctHome.Picture(), Form().pctHomeNormal.Picture());
  EXPECT_TRUE(Form().tmrHide.Enabled());
  // Again, on a shown widget, is harmless.
  sim::TrayAction(WM_LBUTTONUP);
  EXPECT_TRUE(Form().Visible());
  // The count covers both actions, so the second one did not show the window again.
  EXPECT_EQ(sim::CountCalls("Show frmMain"), 1);
}

INSTANTIATE_TEST_SUITE_P(LeftUpDoubleClickAndMenu, TrayShowTest,
                         ::testing::Values(WM_LBUTTONUP, WM_LBUTTONDBLCLK, 0u));

// The codes left out are those that do something: 512 hovers, 514 and 515 show the widget, and 517
// opens the menu.
TEST_F(TrayTest, OtherActionsOnlyRaiseClick) {
  Form().HideWindow();
  // Cleared after hiding, so that the check for no calls covers the mouse actions alone.
  sim::Desktop().calls.clear();
  for (UINT code : {513u, 516u, 518u, 519u, 520u, 521u, 1024u}) sim::TrayAction(code);

  EXPECT_EQ(clicks_,
            (std::vector<std::string>{"LBUTTONDOWN", "RBUTTONDOWN", "RBUTTONDBLCLK", "MBUTTONDOWN",
                                      "MBUTTONUP", "MBUTTONDBLCLK", "OTHER....: 1024"}));
  EXPECT_TRUE(sim::Desktop().calls.empty());
  EXPECT_TRUE(sim::Desktop().tray.records.empty());
  EXPECT_FALSE(Form().Visible());
}

TEST_F(TrayTest, RightReleasePopsUpTheMenuInItsOrder) {
  sim::TrayAction(WM_RBUTTONUP);  // dismissed: nothing chosen

  EXPECT_EQ(clicks_, std::vector<std::string>{"RBUTTONUP"});
  EXPECT_EQ(sim::Desktop().menus.popped, std::vector<std::string>{"mPopupMenu"});
  std::vector<std::string> captions;
  for (const Menu* item : Tray().mPopupMenu.Items()) captions.push_back(item->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"&Show", "-", "Se&ttings...", "-", "&Exit"}));
  // Each item its own key: a key two items share only moves between them.
  std::set<char> keys;
  for (const std::string& caption : captions) {
    const auto amp = caption.find('&');
    if (caption == "-") continue;
    ASSERT_LT(amp + 1, caption.size()) << caption;
    // Lower case makes "S" and "s" the same key, and the insertion reports false for a key already
    // taken. The three items give s, t and e.
    EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(caption[amp + 1]))).second) << caption;
  }
  EXPECT_FALSE(Tray().mPopupMenu.Visible());
}

// The history is written and the settings window unloaded first, so the text found at the end must
// come from a fresh load. The inner block closes the file, and so flushes it, before the window
// reads it.
TEST_F(TrayTest, SettingsShowsAndLoadsTheSettingsWindowWithTheHistory) {
  {
    std::ofstream history(App().PlayListPath, std::ios::binary);
    history << "first song\r\nsecond song\r\n";
  }
  Prog().Info->Unload();
  ASSERT_FALSE(Prog().Info->Loaded());
  sim::Desktop().menus.choose = "mSettings";

  sim::TrayAction(WM_RBUTTONUP);

  EXPECT_TRUE(Prog().Info->Loaded());
  EXPECT_TRUE(Prog().Info->Visible());
  EXPECT_NE(Prog().Info->txtPlayList.Text().find("second song"), std::string::npos);
}

TEST_F(TrayTest, ExitRemovesTheIconFirstAndRunsNoCloseHandler) {
  // The call log names the mutex by its number, so the number is taken while the program still
  // runs.
  const std::string mutex = std::to_string(App().InstanceMutex);
  sim::Desktop().menus.choose = "mExit";

  EXPECT_TRUE(Ends([] { sim::TrayAction(WM_RBUTTONUP); }));

  const auto& calls = sim::Desktop().calls;
  const auto removed = std::find(calls.begin(), calls.end(), "Shell_NotifyIconA 2");
  const auto released = std::find(calls.begin(), calls.end(), "ReleaseMutex " + mutex);
  const auto closed = std::find(calls.begin(), calls.end(), "CloseHandle " + mutex);
  const auto end = std::find(calls.begin(), calls.end(), "EndProgram");
  // A search that finds nothing returns the end of the log. The strict comparisons that follow
  // therefore also prove that the mutex was released and closed, since each of these comes before
  // another position.
  ASSERT_NE(removed, calls.end());
  EXPECT_LT(removed, released);
  EXPECT_LT(released, closed);
  EXPECT_LT(closed, end);
  EXPECT_EQ(sim::CountCalls("Shell_NotifyIconA 2"), 1);  // no unload deleted it again
  EXPECT_EQ(ShownIcon(), nullptr);
  // Both windows are still loaded: Exit ends the program without unloading them, unlike the ways
  // out tested below.
  EXPECT_TRUE(Form().Loaded());
  EXPECT_TRUE(Tray().Loaded());
  // The removing record carries the window's own picture and the tip, whatever picture was shown
  // before.
  EXPECT_EQ(sim::Desktop().tray.records.back().bytes, Expected(Tray(), Tray().Icon()));
}

// The ways out that unload the windows: the main window's own quit, the end button in the
// settings, and closing the main window from outside.
enum class Way { Quit, SettingsQuit, CloseMain };

class TrayWayOutTest : public TrayTest, public ::testing::WithParamInterface<Way> {};

TEST_P(TrayWayOutTest, RemovesTheIcon) {
  // Kept from before the way out, so that the same mutex can be looked up afterwards.
  const HANDLE mutex = App().InstanceMutex;
  switch (GetParam()) {
    case Way::Quit:
      EXPECT_TRUE(Ends([&] { Form().QuitProgram(); }));
      EXPECT_EQ(sim::CountCalls("Shell_NotifyIconA 2"), 1);
      break;
    case Way::SettingsQuit:
      EXPECT_TRUE(Ends([&] { sim::Press(Prog().Info->cmdEnd); }));
      EXPECT_EQ(sim::CountCalls("Shell_NotifyIconA 2"), 1);
      break;
    case Way::CloseMain:
      sim::CloseFromOutside(Form());
      EXPECT_TRUE(sim::Desktop().session.mainFormClosed);
      // Once for the main window's unload, once as the tray window unloads: the second finds
      // nothing, harmlessly.
      EXPECT_EQ(sim::CountCalls("Shell_NotifyIconA 2"), 2);
      break;
  }
  EXPECT_EQ(ShownIcon(), nullptr);
  EXPECT_FALSE(Tray().Loaded());
  EXPECT_TRUE(sim::Mutex(mutex)->closed);
  const auto& calls = sim::Desktop().calls;
  const auto removed = std::find(calls.begin(), calls.end(), "Shell_NotifyIconA 2");
  // Closing the main window logs its own last entry in place of the program's end, so the removal
  // is measured against a different mark.
  const auto end = std::find(calls.begin(), calls.end(),
                             GetParam() == Way::CloseMain ? "Closed frmMain" : "EndProgram");
  // Without this check a missing mark would sit at the end of the log, and the comparison below
  // would pass for any removal.
  ASSERT_NE(end, calls.end());
  EXPECT_LT(removed, end);
  // Nothing is left to act on.
  sim::TrayAction(WM_LBUTTONUP);
  // Clicks are collected from SetUp on, so an empty list shows that this last action reached no
  // handler.
  EXPECT_TRUE(clicks_.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, TrayWayOutTest,
                         ::testing::Values(Way::Quit, Way::SettingsQuit, Way::CloseMain));

// Setting the tip changes only what the window holds; the shell learns of it with the next record,
// which UpdateIcon sends.
TEST_F(TrayTest, TheTipChangesOnlyWithTheNextUpdate) {
  Tray().SetTooltip("Another tip");
  EXPECT_TRUE(sim::Desktop().tray.records.empty());
  EXPECT_EQ(ShownIcon()->tip, "Vindaro");
  Long modify = NIM_MODIFY;
  Tray().UpdateIcon(modify);
  EXPECT_EQ(ShownIcon()->tip, "Another tip");
}

// Covers the reverse order of destruction: the tray window must unload without touching the main
// window that has already gone. The program is released last, within the test, with both windows
// out of the way.
TEST_F(TrayTest, TheMainWindowGoingFirstLeavesTheTrayWindowSafe) {
  DestroyForm();
  Tray().Unload();  // its own unload still removes the icon
  EXPECT_EQ(ShownIcon(), nullptr);
  program_.reset();
}
