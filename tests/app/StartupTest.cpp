/*
 * Checks what start-up does to the desktop, the data folder, the window and the program's state. A
 * test first arranges the simulated session, the screen or files in the data folder, then calls
 * Start, which loads the form and runs the events left waiting, and finally reads the form, App
 * and the call record. Conditions meant to affect start-up have to be in place before that call.
 * The AskedToShowTest cases begin with the widget already up and cover a request from another
 * instance to show it.
 */
#include <fstream>

#include "platform/Runtime.h"
#include "tests/app/SimFixture.h"

namespace fs = std::filesystem;
using platform::ProgramEnded;
using platform::True;

using StartupTest = SimTest;

// Start returns true here because the program ends inside it. The call record is compared whole:
// asking the other instance and ending are the two calls allowed, and the data folder must not
// even be created.
TEST_F(StartupTest, SecondInstanceAsksTheFirstToShowAndEndsWithoutATrace) {
  sim::Desktop().session.otherInstance = true;

  EXPECT_TRUE(Start());

  EXPECT_FALSE(fs::exists(DataFolderPath()));
  EXPECT_EQ(sim::Desktop().calls,
            (std::vector<std::string>{"AskRunningInstanceToShow", "EndProgram"}));
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
  EXPECT_FALSE(Form().Visible());
  EXPECT_FALSE(sim::Desktop().session.askedToShow) << "a second instance listens for nobody";
}

using AskedToShowTest = StartedSimTest;

TEST_F(AskedToShowTest, HiddenWidgetComesBackWithNormalPicturesAndTheIdleTimer) {
  Form().HideWindow();
  // Puts hover looks on two buttons while the window is hidden, so the later checks show that the
  // request resets them and does not merely make the window visible.
  Form().pctInfo.SetPicture(Form().pctInfoOver.Picture());
  Form().pctEnd.SetPicture(Form().pctCloseOver.Picture());
  ASSERT_FALSE(Form().Visible());
  ASSERT_FALSE(Form().tmrHide.Enabled());

  sim::AskToShow();

  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(Form().pctInfo.Picture(), Form().pctInfoNormal.Picture());
  EXPECT_EQ(Form().pctEnd.Picture(), Form().pctClose.Picture());
  EXPECT_TRUE(Form().tmrHide.Enabled());
  // The fixture cleared the start-up's own Show from the record, so this one comes from the
  // request.
  EXPECT_EQ(sim::CountCalls("Show frmMain"), 1);
  EXPECT_EQ(sim::CountCalls("AskRunningInstanceToShow"), 0);
}

TEST_F(AskedToShowTest, ShownWidgetStaysAsItIsBesidesTheIdleTimer) {
  sim::AskToShow();
  sim::AskToShow();

  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().tmrHide.Enabled());
  EXPECT_FALSE(ProgramEnded());
}

TEST_F(AskedToShowTest, ClosedWidgetIsNotBroughtBack) {
  // Closing unloads the form but keeps the object, so Form() can still be used afterwards; the
  // next test destroys the object itself.
  sim::CloseFromOutside(Form());
  ASSERT_FALSE(Form().Loaded());
  sim::Desktop().calls.clear();

  sim::AskToShow();

  EXPECT_FALSE(Form().Loaded());
  EXPECT_FALSE(Form().Visible());
  EXPECT_EQ(sim::CountCalls("Show frmMain"), 0);
}

TEST_F(AskedToShowTest, NoHandlerOutlivesTheWindow) {
  // Form() dereferences the pointer that this resets, so nothing after it may call Form(); the
  // check looks at the desktop's handler instead.
  DestroyForm();
  sim::AskToShow();  // would reach a destroyed window
  EXPECT_FALSE(sim::Desktop().session.askedToShow);
}

TEST_F(StartupTest, FirstInstanceHoldsTheMutexAndMakesTheDataFolder) {
  ASSERT_FALSE(Start());

  EXPECT_TRUE(fs::is_directory(DataFolderPath()));
  // Has to be an ASSERT, since the next line dereferences the result of looking up this handle.
  ASSERT_NE(App().InstanceMutex, 0);
  const auto mutex = *sim::Mutex(App().InstanceMutex);
  EXPECT_EQ(mutex.name, "VindaroRun");
  EXPECT_TRUE(mutex.owned);
  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(sim::CountCalls("Show frmMain"), 1);
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
}

TEST_F(StartupTest, PlainFileOfTheFolderNameIsLeftAlone) {
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before start-up looks at the path.
  std::ofstream(DataFolderPath()) << "not a folder";

  ASSERT_FALSE(Start());

  EXPECT_TRUE(fs::is_regular_file(DataFolderPath()));
  EXPECT_TRUE(Form().Visible());
}

TEST_F(StartupTest, ExistingDataFolderKeepsItsFiles) {
  fs::create_directory(DataFolderPath());
  std::ofstream(DataFolderPath() / "playlist.txt") << "song\r\n";

  ASSERT_FALSE(Start());

  // Four letters plus the carriage return and line feed make 6 bytes, so a file that was emptied
  // or added to would show.
  EXPECT_EQ(fs::file_size(DataFolderPath() / "playlist.txt"), 6u);
}

class UncreatableDataFolder : public SimTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UncreatableDataFolder, StartsAllTheSame) {
  std::ofstream(root_.Path() / "plain") << "x";
  const std::string appdata = GetParam();
  sim::Desktop().session.appdata =
      appdata == "<file>" ? (root_.Path() / "plain").string() : appdata;

  ASSERT_FALSE(Start());

  // Asks the program's own DataFolder(), since DataFolderPath() always points under the test's
  // temporary folder, which is not the appdata in use here. The playlist path is still set, even
  // with no folder behind it.
  EXPECT_FALSE(fs::is_directory(DataFolder()));
  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(App().PlayListPath, DataFolder() / "playlist.txt");
}

INSTANTIATE_TEST_SUITE_P(Places, UncreatableDataFolder,
                         ::testing::Values("/proc/vindaro-none", "<file>", "/nonexistent/parent"));

// The screen size is in pixels; the expected place and size of the window are in twips, with left
// and top before width and height.
struct GeometryCase {
  int screenWidth, screenHeight;
  double twipsPerPixel;
  double left, top, width, height;
};

class WindowGeometry : public SimTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(WindowGeometry, SizedToTheSkinAndCentred) {
  const GeometryCase& c = GetParam();
  sim::Desktop().screen.widthPx = c.screenWidth;
  sim::Desktop().screen.heightPx = c.screenHeight;
  sim::Desktop().screen.twipsPerPixelX = sim::Desktop().screen.twipsPerPixelY = c.twipsPerPixel;

  ASSERT_FALSE(Start());

  EXPECT_DOUBLE_EQ(Form().Width(), c.width);
  EXPECT_DOUBLE_EQ(Form().Height(), c.height);
  EXPECT_DOUBLE_EQ(Form().Left(), c.left);
  EXPECT_DOUBLE_EQ(Form().Top(), c.top);
}

// The size is the 234 by 66 picture times the twips per pixel, and the place is half of what
// remains. In the first row 234 * 15 = 3510 and (1280 * 15 - 3510) / 2 = 7845. In the last, (200 *
// 15 - 3510) / 2 = -255, and the negative result is kept, not clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowGeometry,
    ::testing::Values(GeometryCase{1280, 1024, 15, 7845, 7185, 3510, 990},
                      GeometryCase{1280, 1024, 12, 6276, 5748, 2808, 792},
                      // smaller than the window: centred all the same, partly off screen
                      GeometryCase{200, 50, 15, -255, -120, 3510, 990}));

TEST_F(StartupTest, ControlsStandWhereTheyBelong) {
  ASSERT_FALSE(Start());
  frmMain& f = Form();

  // Places are on the scale of the 234 by 66 picture, not in twips: pctControl starts at 160, is
  // 36 wide and ends at 196, where pctEnd begins.
  struct Place {
    const platform::Control& control;
    int left, top, width, height;
    bool visible;
  };
  const Place places[] = {
      {f.txtFind, 26, 25, 112, 16, true},    {f.cmbFind, 20, 40, 0, 0, false},
      {f.pctControl, 160, 15, 36, 36, true}, {f.pctEnd, 196, 9, 16, 16, true},
      {f.pctInfo, 196, 42, 16, 16, true},    {f.pctHome, 19, 3, 12, 13, true},
      {f.pctVolume, 102, 8, 40, 5, true},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.control.Name());
    EXPECT_EQ(p.control.Left(), p.left);
    EXPECT_EQ(p.control.Top(), p.top);
    // A width of 0 in the table means that the size is not checked, as for cmbFind.
    if (p.width != 0) {
      EXPECT_EQ(p.control.Width(), p.width);
      EXPECT_EQ(p.control.Height(), p.height);
    }
    EXPECT_EQ(p.control.Visible(), p.visible);
  }
  EXPECT_EQ(f.lblWeb.Left(), 20);
  EXPECT_EQ(f.lblWeb.Top(), 50);
  EXPECT_FALSE(f.lblWeb.Visible());
  EXPECT_EQ(f.lblWeb.Caption(), "::::");
  EXPECT_EQ(f.txtFind.BackColor(), 0xC0C0C0u);
  EXPECT_FALSE(f.Flash.Visible());
  EXPECT_FALSE(f.pctBackground.Visible());
  EXPECT_EQ(f.Caption(), "Vindaro");
}

TEST_F(StartupTest, HoldersKeepEveryLookAndButtonsShowTheNormalOnes) {
  ASSERT_FALSE(Start());
  frmMain& f = Form();

  // The holders are hidden controls whose pictures are put on the visible buttons. Both looks of a
  // button have the same size, so a swap leaves its outline alone.
  struct Look {
    const platform::PictureBox& holder;
    int width, height;
  };
  const Look looks[] = {{f.pctHomeNormal, 12, 13}, {f.pctHomeOver, 12, 13},
                        {f.pctClose, 16, 16},      {f.pctCloseOver, 16, 16},
                        {f.pctInfoNormal, 16, 16}, {f.pctInfoOver, 16, 16},
                        {f.pctPlay, 36, 36},       {f.pctPlayOver, 36, 36},
                        {f.pctStop, 36, 36},       {f.pctStopOver, 36, 36}};
  for (const Look& l : looks) {
    SCOPED_TRACE(l.holder.Name());
    EXPECT_FALSE(l.holder.Visible());
    EXPECT_EQ(l.holder.Picture().Width(), l.width);
    EXPECT_EQ(l.holder.Picture().Height(), l.height);
  }
  EXPECT_EQ(f.pctHome.Picture(), f.pctHomeNormal.Picture());
  EXPECT_EQ(f.pctEnd.Picture(), f.pctClose.Picture());
  EXPECT_EQ(f.pctInfo.Picture(), f.pctInfoNormal.Picture());
  // The play picture, because the widget starts stopped, with PlayState 1.
  EXPECT_EQ(f.pctControl.Picture(), f.pctPlay.Picture());
  EXPECT_EQ(f.Picture().Width(), 234);
  EXPECT_EQ(f.Picture().Height(), 66);
}

TEST_F(StartupTest, InitialStateIsStoppedWithTimersRunning) {
  // Fills the fields with leftovers before the start, so the empty values below prove that
  // start-up resets them and does not just find them empty.
  App().SyncVersion = "0.9";
  App().SyncNewVersion = "2.0";
  App().SyncMessage = "left over";
  App().SyncAction = "END";
  App().UpdatePending = True;

  ASSERT_FALSE(Start());

  EXPECT_EQ(Form().PlayState, 1);
  EXPECT_TRUE(Form().tmrHide.Enabled());
  EXPECT_EQ(Form().tmrHide.Interval(), 100);
  EXPECT_TRUE(Form().tmrSample.Enabled());
  EXPECT_EQ(Form().tmrSample.Interval(), 5);
  EXPECT_EQ(App().SyncVersion, "");
  EXPECT_EQ(App().SyncNewVersion, "");
  EXPECT_EQ(App().SyncMessage, "");
  EXPECT_EQ(App().SyncAction, "");
  EXPECT_EQ(App().UpdatePending, platform::False);
  EXPECT_EQ(App().PlayListPath, DataFolderPath() / "playlist.txt");
}

class TopmostGroup : public SimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TopmostGroup, FollowsStayOnTop) {
  fs::create_directories(DataFolderPath());
  // Opened as binary so that the line ends reach the file exactly as written here.
  std::ofstream(DataFolderPath() / "options.cfg", std::ios::binary)
      << (GetParam() ? "[SOT]=1\r\n" : "[SOT]=0\r\n");

  ASSERT_FALSE(Start());

  // Once when the settings are applied, once more when the window is up.
  const std::string expected = std::string("SetWindowPos frmMain ") +
                               (GetParam() ? "HWND_TOPMOST" : "HWND_NOTOPMOST") + " 0 0 0 0 3";
  // The two counts work together: two calls in all, and both with the expected group, so no call
  // puts the window in the other group even for a moment.
  EXPECT_EQ(sim::CountCalls("SetWindowPos"), 2);
  EXPECT_EQ(sim::CountCalls(expected), 2);
  EXPECT_EQ(Form().Topmost(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(StayOnTop, TopmostGroup, ::testing::Bool());

TEST(WebConfig, MissingFileKeepsTheDefaults) {
  const WebOrigins o = LoadWebOrigins("/nonexistent/web.cfg");
  EXPECT_EQ(o.SearchApiOrigin, "http://127.0.0.1:24780");
  EXPECT_EQ(o.VideoSiteDomain, "127.0.0.1:24780");
}

// A run killed while writing leaves its temporary files; the next one to hold the instance
// lock clears them, and only them. A second instance, which holds nothing, touches nothing.
class LeftoversAtStart : public SimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LeftoversAtStart, FirstInstanceClearsItsOwnTemporaryFilesOnly) {
  const bool second = GetParam();
  fs::create_directories(DataFolderPath());
  // The first two names are a file of the program plus a dot and six characters, which marks a
  // temporary file. notes.txt.abc123 has the same shape but a foreign base name, so it must stay,
  // as must the two finished files.
  for (const char* name : {"gdata.xml.dat.k1Ll3d", "playlist.txt.Qx7Zp2", "playlist.txt",
                           "options.cfg", "notes.txt.abc123"})
    std::ofstream(DataFolderPath() / name) << "a\r\n";
  sim::Desktop().session.otherInstance = second;

  // The parameter doubles as the expected result: a second instance ends inside Start, and below,
  // the temporary files still exist exactly when the instance was the second.
  EXPECT_EQ(Start(), second);

  EXPECT_EQ(fs::exists(DataFolderPath() / "gdata.xml.dat.k1Ll3d"), second);
  EXPECT_EQ(fs::exists(DataFolderPath() / "playlist.txt.Qx7Zp2"), second);
  for (const char* kept : {"playlist.txt", "options.cfg", "notes.txt.abc123"})
    EXPECT_TRUE(fs::exists(DataFolderPath() / kept)) << kept;
}

INSTANTIATE_TEST_SUITE_P(Instances, LeftoversAtStart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Second" : "First"; });
