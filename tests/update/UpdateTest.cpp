// The update notice at start, over the headless desktop.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Runtime.h"
#include "tests/app/SimFixture.h"
#include "update/Notice.h"

namespace fs = std::filesystem;

namespace {

const std::string kNoticeUrl = "http://127.0.0.1:24780/images/synch.dat";

// A complete block for version 1.0.0 in which only the action varies, so differences between tests
// come from the action alone.
std::string Block(const std::string& action) {
  return "[VER]=1.0.0\r\n[NEW]=1.0.1\r\n[MSG]=Version 1.0.1 is out.\r\n[ACT]=" + action + "\r\n";
}

class UpdateTest : public SimTest {
 protected:
  // Sets what the simulated site answers, so it must be called before Start or Load. Inside the
  // fixture this name hides the Notice type.
  void Notice(const std::string& file) { sim::Desktop().web.answers[kNoticeUrl] = file; }
  frmInfo& Info() { return *Prog().Info; }
  // Returns the live list, so a later call also sees the boxes shown since.
  const std::vector<sim::MessageBoxShown>& Boxes() { return sim::Desktop().session.messageBoxes; }
  // Where a notice lies until it is read; the tests look here to see that it has been deleted.
  fs::path SyncFile() const { return DataFolderPath() / "sync.dat"; }
};

TEST_F(UpdateTest, ANoticeForThisVersionIsShownAndOffersTheUpdate) {
  Notice(Block("NOP"));
  // Start returns true when the notice has ended the program, so false means that it is still
  // running.
  ASSERT_FALSE(Start());

  EXPECT_EQ(sim::Desktop().web.fetched.back(), kNoticeUrl);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].prompt, "Version 1.0.1 is out.");
  EXPECT_EQ(Boxes()[0].title, "Vindaro v1.0.0 alert");
  EXPECT_EQ(Boxes()[0].buttons, platform::vbInformation);
  EXPECT_EQ(App().UpdatePending, platform::True);
  EXPECT_EQ(App().SyncNewVersion, "1.0.1");
  EXPECT_TRUE(Info().cmdUpdate.Visible());
  EXPECT_EQ(Info().cmdUpdate.Caption(), "Update to v1.0.1");
  EXPECT_FALSE(fs::exists(SyncFile())) << "the notice is deleted once read";
  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().txtFind.Enabled());
}

TEST_F(UpdateTest, NoBlockForThisVersionShowsNothingAndDeletesTheFile) {
  Notice("[VER]=0.9.0\r\n[NEW]=1.0.1\r\n[MSG]=old\r\n[ACT]=END\r\n");
  ASSERT_FALSE(Start());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(App().UpdatePending, platform::False);
  EXPECT_FALSE(Info().cmdUpdate.Visible());
  EXPECT_FALSE(fs::exists(SyncFile()));
}

// A notice is a few lines: only its first 64 KiB are read, however large the site's file.
TEST_F(UpdateTest, OnlyTheFirst64KiBOfANoticeAreRead) {
  // 16 << 20 bytes are 16 MiB. A carriage return ends a line, so this padding adds empty lines and
  // leaves the block's own lines whole.
  const std::string crs(16 << 20, '\r');
  // The third case pushes the block 8 bytes past the limit. Its last line is 11 bytes long with
  // its line end, so only "[AC" of it is read, the action stays empty and the incomplete notice is
  // not shown.
  const struct {
    const char* what;
    std::string file;
    bool shown;
  } cases[] = {
      {"a block, then 16 MB of CR", Block("NOP") + crs, true},
      {"a block ending at 64 KiB",
       std::string(kMostNoticeBytes - Block("NOP").size(), '\r') + Block("NOP"), true},
      {"a block cut at 64 KiB",
       std::string(kMostNoticeBytes - Block("NOP").size() + 8, '\r') + Block("NOP"), false},
      {"16 MB of CR, then a block", crs + Block("NOP"), false},
  };
  for (const auto& c : cases) {
    // Each case gets a new program on a new desktop, otherwise the boxes of the case before would
    // be counted too. The old program goes first, while its desktop still stands, and appdata is
    // set again before the next program is built.
    program_.reset();
    sim::Reset();
    sim::Desktop().session.appdata = root_.Path().string();
    program_ = std::make_unique<Program>();
    Notice(c.file);
    ASSERT_FALSE(Start()) << c.what;
    EXPECT_EQ(Boxes().size(), c.shown ? 1u : 0u) << c.what;
    EXPECT_FALSE(fs::exists(SyncFile())) << c.what;
  }
}

TEST_F(UpdateTest, NoNoticeOnTheSiteIsNoNotice) {
  ASSERT_FALSE(Start());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(App().UpdatePending, platform::False);
}

TEST_F(UpdateTest, AnOldNoticeLeftBehindIsNotTakenForNews) {
  // The program has not started yet, so the test makes the folder itself.
  fs::create_directories(DataFolderPath());
  // With END as its action, an old file that was read would quit the program and make Start return
  // true.
  std::ofstream(SyncFile(), std::ios::binary) << Block("END");
  ASSERT_FALSE(Start());  // the site answers nothing this time
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(fs::exists(SyncFile()));
}

TEST_F(UpdateTest, EndQuitsAfterTheAlert) {
  Notice(Block("END"));
  EXPECT_TRUE(Start());
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(App().InstanceMutex, 0) << "released on the way out";
  // A count of one also shows that the shutdown does not close the handle a second time.
  EXPECT_EQ(sim::CountCalls("CloseHandle"), 1);
}

// IDL does not end the program: Start returns false and the window stays visible with its search
// controls off.
TEST_F(UpdateTest, IdleSwitchesSearchingOff) {
  Notice(Block("IDL"));
  ASSERT_FALSE(Start());
  EXPECT_FALSE(Form().txtFind.Enabled());
  EXPECT_FALSE(Form().txtFind.Visible());
  EXPECT_FALSE(Form().cmbFind.Enabled());
  EXPECT_FALSE(Form().cmbFind.Visible());
  EXPECT_FALSE(Form().pctControl.Enabled());
  EXPECT_TRUE(Form().Visible());
}

class OtherActions : public UpdateTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(OtherActions, OnlyAlertAndButton) {
  Notice(Block(GetParam()));
  ASSERT_FALSE(Start());
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(Info().cmdUpdate.Visible());
  EXPECT_TRUE(Form().txtFind.Enabled());
  EXPECT_TRUE(Form().pctControl.Enabled());
}

// Actions are matched by case, so "end" does not quit and "idl" leaves searching on; "XYZ" is an
// unknown action.
INSTANTIATE_TEST_SUITE_P(Actions, OtherActions, ::testing::Values("nop", "end", "idl", "XYZ"));

TEST_F(UpdateTest, TheButtonComesBackWhenTheWindowIsLoadedAgainAndOpensTheDownloadPage) {
  Notice(Block("NOP"));
  ASSERT_FALSE(Start());
  platform::Raise(Form().pctInfo.Click);
  // Cancel unloads the window, so the next click on pctInfo has to load it afresh and the button
  // must be given its state again.
  sim::Press(Info().cmdCancel);
  ASSERT_FALSE(Info().Loaded());
  platform::Raise(Form().pctInfo.Click);
  EXPECT_TRUE(Info().cmdUpdate.Visible());
  EXPECT_EQ(Info().cmdUpdate.Caption(), "Update to v1.0.1");
  sim::Press(Info().cmdUpdate);
  EXPECT_EQ(sim::Desktop().shell.opened,
            std::vector<std::string>{"http://127.0.0.1:24780/blog/download"});
}

}  // namespace

// The notice is fetched beside the windows: the start-up ends without it, and its alert comes
// between later window messages.
TEST_F(UpdateTest, TheAlertComesAfterTheStartUpHasEnded) {
  Notice(Block("NOP"));
  // Load is called directly because the alert has already been shown when Start returns, which
  // would hide the order tested here.
  Form().Load();

  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Boxes().empty()) << "the start-up waited for the notice";
  EXPECT_EQ(App().UpdatePending, platform::False);

  // The answer is handled here, together with the waiting window messages.
  platform::DoEvents();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].prompt, "Version 1.0.1 is out.");
  EXPECT_EQ(App().UpdatePending, platform::True);
}

TEST_F(UpdateTest, AnAnswerThatComesAfterTheWidgetClosedIsDropped) {
  Notice(Block("NOP"));
  Form().Load();
  // The window goes before the answer is handled, so the DoEvents below must not raise an alert.
  Form().Unload();

  platform::DoEvents();
  EXPECT_TRUE(Boxes().empty());
}
