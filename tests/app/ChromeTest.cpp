/*
 * Checks how the main form answers the mouse, focus and keys: hover pictures, the drop-down list,
 * window dragging, opening pages and cursors. Events are raised directly on the form's controls,
 * and the results are read from the controls or from the simulated desktop's records of calls,
 * opened pages and message boxes. The hover tests first put the buttons into their hover look, so
 * that a picture put back can be told from one left alone.
 */
#include "tests/app/SimFixture.h"

using platform::Integer;
using platform::PictureBox;
using platform::Raise;

namespace {

class ChromeTest : public StartedSimTest {
 protected:
  void Hover(const std::function<void(Integer, Integer, float, float)>& moveEvent) {
    Raise(moveEvent, Integer{0}, Integer{0}, 1.f, 1.f);
  }
  // Every button in its hover look, so that a row shows what it sets and what it leaves.
  void AllHover() {
    Form().pctHome.SetPicture(Form().pctHomeOver.Picture());
    Form().pctEnd.SetPicture(Form().pctCloseOver.Picture());
    Form().pctInfo.SetPicture(Form().pctInfoOver.Picture());
    // The play hover picture goes in whatever PlayState is, so an untouched control button is
    // recognised by pctPlayOver even in state 0.
    Form().pctControl.SetPicture(Form().pctPlayOver.Picture());
    Form().lblWeb.SetCaption(":: watch on youtube ::");
  }
  // Compares the pictures themselves, so two boxes holding equal pictures count as the same look.
  bool Shows(const PictureBox& button, const PictureBox& look) {
    return button.Picture() == look.Picture();
  }
};

enum class Over { Background, Home, End, Info, Control };

struct HoverRow {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Over over;
  // 0 expects the stop pictures on the control button, any other value the play pictures.
  int playState;
  // What each button shows afterwards: 'n' normal, 'h' hover, '-' untouched (still hover).
  const char* home;
  const char* end;
  const char* info;
  const char* control;
  // True expects the caption cut back to "::::"; false expects the text AllHover set to be still
  // there.
  bool captionReset;
};

class HoverTable : public ChromeTest, public ::testing::WithParamInterface<HoverRow> {};

TEST_P(HoverTable, SetsItsRow) {
  const HoverRow& r = GetParam();
  frmMain& f = Form();
  // Set before the event, since the expected control picture depends on it.
  f.PlayState = r.playState;
  AllHover();

  switch (r.over) {
    case Over::Background:
      Hover(f.MouseMove);
      break;
    case Over::Home:
      Hover(f.pctHome.MouseMove);
      break;
    case Over::End:
      Hover(f.pctEnd.MouseMove);
      break;
    case Over::Info:
      Hover(f.pctInfo.MouseMove);
      break;
    case Over::Control:
      Hover(f.pctControl.MouseMove);
      break;
  }

  const auto look = [](char c, const PictureBox& normal, const PictureBox& hover) {
    return c == 'n' ? &normal : &hover;  // '-' stays hover, as AllHover left it
  };
  EXPECT_TRUE(Shows(f.pctHome, *look(r.home[0], f.pctHomeNormal, f.pctHomeOver)));
  EXPECT_TRUE(Shows(f.pctEnd, *look(r.end[0], f.pctClose, f.pctCloseOver)));
  EXPECT_TRUE(Shows(f.pctInfo, *look(r.info[0], f.pctInfoNormal, f.pctInfoOver)));
  const PictureBox& normalState = r.playState == 0 ? f.pctStop : f.pctPlay;
  const PictureBox& hoverState = r.playState == 0 ? f.pctStopOver : f.pctPlayOver;
  // Tested apart because hoverState would be pctStopOver in state 0, while an untouched button
  // still shows pctPlayOver.
  if (r.control[0] == '-')
    EXPECT_TRUE(Shows(f.pctControl, f.pctPlayOver));
  else
    EXPECT_TRUE(Shows(f.pctControl, r.control[0] == 'n' ? normalState : hoverState));
  EXPECT_EQ(f.lblWeb.Caption(), r.captionReset ? "::::" : ":: watch on youtube ::");
}

// Only the background rows reset the caption and all four buttons. Hovering End, Info or Control
// leaves Home as it was: the "end" row, in state 0, expects Home still in hover, End in hover,
// Info normal and the control showing pctStop.
INSTANTIATE_TEST_SUITE_P(
    Rows, HoverTable,
    ::testing::Values(HoverRow{"background_playing", Over::Background, 0, "n", "n", "n", "n", true},
                      HoverRow{"background_stopped", Over::Background, 1, "n", "n", "n", "n", true},
                      HoverRow{"home", Over::Home, 1, "h", "n", "n", "n", false},
                      HoverRow{"end", Over::End, 0, "-", "h", "n", "n", false},
                      HoverRow{"info", Over::Info, 1, "-", "n", "h", "n", false},
                      HoverRow{"control_playing", Over::Control, 0, "-", "n", "n", "h", false},
                      HoverRow{"control_stopped", Over::Control, 1, "-", "n", "n", "h", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChromeTest, SetNormalPicturesFollowsPlayState) {
  for (int state : {0, 1}) {
    // Repeated on each pass, or the second would start from pictures already normal and prove
    // little.
    AllHover();
    Form().PlayState = state;
    Form().SetNormalPictures();
    EXPECT_TRUE(Shows(Form().pctControl, state == 0 ? Form().pctStop : Form().pctPlay));
    EXPECT_TRUE(Shows(Form().pctHome, Form().pctHomeNormal));
    EXPECT_TRUE(Shows(Form().pctEnd, Form().pctClose));
    EXPECT_TRUE(Shows(Form().pctInfo, Form().pctInfoNormal));
    EXPECT_EQ(Form().lblWeb.Caption(), "::::");
  }
}

TEST_F(ChromeTest, FocusDropsTheListAndAKeyClosesIt) {
  Form().txtFind.SetFocus();
  EXPECT_TRUE(Form().cmbFind.DroppedDown());
  // Counted before cmbFind takes the focus itself, so the one message comes from focusing the text
  // box.
  EXPECT_EQ(sim::CountCalls("SendMessageA cmbFind 335 -1 0"), 1);

  Integer key = 'm';
  Raise(Form().txtFind.KeyPress, key);
  EXPECT_FALSE(Form().cmbFind.DroppedDown());
  // The key must come through unchanged: closing the list may not swallow the typed letter.
  EXPECT_EQ(key, 'm');

  // The key press has just closed the list, so finding it open again shows that the list's own
  // focus drops it too.
  Form().cmbFind.SetFocus();
  EXPECT_TRUE(Form().cmbFind.DroppedDown());
}

TEST_F(ChromeTest, ScrollingTheListCountsAsActivity) {
  // Starts above zero so that the 0 below can only come from the scroll handler.
  Form().IdleTime = 3000;
  Raise(Form().cmbFind.Scroll);
  EXPECT_EQ(Form().IdleTime, 0);
}

TEST_F(ChromeTest, PressOnTheBackgroundMovesTheWindow) {
  Raise(Form().MouseDown, Integer{1}, Integer{0}, 5.f, 5.f);
  const auto& calls = sim::Desktop().calls;
  // The whole call log is compared, so an extra call or another order fails. The focus moves
  // first, and the capture is released before the message that starts the move.
  EXPECT_EQ(calls, (std::vector<std::string>{"SetFocus pctVolume", "ReleaseCapture",
                                             "SendMessageA frmMain 161 2 0", "BeginMove frmMain",
                                             "Refresh frmMain"}));
}

TEST_F(ChromeTest, HomeButtonOpensTheSite) {
  Raise(Form().pctHome.Click);
  EXPECT_EQ(sim::Desktop().shell.opened, std::vector<std::string>{"http://127.0.0.1:24780/blog/"});
  EXPECT_EQ(sim::CountCalls("ShellExecuteA open http://127.0.0.1:24780/blog/ 1"), 1);
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
}

// Where no browser can be started, the first page that could not be opened says so, in plain
// words naming the page; later ones (any button) try again but say nothing more.
TEST_F(ChromeTest, NoBrowserIsToldOnceARun) {
  // Makes each attempt to open a page fail, though the simulated shell still records the address.
  sim::Desktop().shell.opens = false;
  Raise(Form().pctHome.Click);
  Raise(Form().pctHome.Click);
  Form().WatchUrl = "http://videos.test/watch?v=t1";
  Raise(Form().lblWeb.Click);

  // Two clicks on Home and one on the caption: all three attempts are made, though only the first
  // failure is told.
  EXPECT_EQ(sim::Desktop().shell.opened.size(), 3u);
  const auto& boxes = sim::Desktop().session.messageBoxes;
  // Stops the test here if no box was shown, as boxes[0] is read below.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].prompt.find("No web browser could be started to open "
                                 "http://127.0.0.1:24780/blog/"),
            std::string::npos)
      << boxes[0].prompt;
  EXPECT_EQ(boxes[0].buttons, platform::vbExclamation | platform::vbOKOnly);
  EXPECT_EQ(boxes[0].title, "Vindaro");

  // Once a browser is there, the page opens with no word at all.
  sim::Desktop().shell.opens = true;
  // boxes is a reference to the live list, so a box shown by this click would raise its size to 2.
  Raise(Form().pctHome.Click);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ChromeTest, Cursors) {
  // No event is raised beforehand, so these are the pointers the controls have before any hover.
  EXPECT_EQ(Form().txtFind.Pointer(), platform::MousePointer::Arrow);
  EXPECT_EQ(Form().cmbFind.Pointer(), platform::MousePointer::Arrow);
  EXPECT_EQ(Form().lblWeb.Pointer(), platform::MousePointer::Icon);
  EXPECT_EQ(Form().pctHome.Pointer(), platform::MousePointer::Default);
}

}  // namespace
