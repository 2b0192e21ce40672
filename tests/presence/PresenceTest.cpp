/*
 * Drives the widget's form on a simulated desktop through its two timers. A sampling tick puts the
 * cursor position into the form's ring and, once the ring holds a clockwise circle, shows the
 * widget centred on it; an idle tick counts towards hiding it. Hiding stops the idle timer and
 * leaves the sampler on, while a summon stops the sampler. Tests set cursor and settings first,
 * then fire ticks by hand, so results depend on tick counts and not on elapsed time.
 */
#include <cmath>
#include <cstring>

#include "rules/Number.h"
#include "tests/app/SimFixture.h"

using platform::Integer;
using platform::POINTAPI;

namespace {

// The window stands at 523, 479 (pixels) on the 1280 x 1024 screen, 234 x 66.
constexpr int kLeft = 523, kTop = 479, kRight = 523 + 234, kBottom = 479 + 66;

class PresenceTest : public StartedSimTest {
 protected:
  // The cursor has to be in place before the tick, because the sampler reads it when the timer
  // fires.
  void MoveTo(int x, int y) {
    sim::Desktop().screen.cursor = {x, y};
    sim::FireTimer(Form().tmrSample);
  }
  // Two and a bit clockwise turns (as seen on the screen) around (cx, cy).
  void DrawCircle(int cx, int cy, int radius, bool clockwise = true) {
    for (int i = 0; i < 80; ++i) {
      // 36 positions make a turn, so 80 give about 2.2 turns. Screen y grows downwards, which
      // makes a growing angle run clockwise. The 0.1 radian offset keeps the positions off the
      // axes through (cx, cy).
      const double a = (clockwise ? 1 : -1) * 2 * M_PI * i / 36 + 0.1;
      MoveTo(cx + static_cast<int>(std::lround(radius * std::cos(a))),
             cy + static_cast<int>(std::lround(radius * std::sin(a))));
    }
  }
  // Fires the idle timer alone, so the ring takes no new samples while the count runs.
  void IdleTicks(int n) {
    for (int i = 0; i < n; ++i) sim::FireTimer(Form().tmrHide);
  }
};

TEST_F(PresenceTest, UnmovedCursorChangesNothing) {
  MoveTo(10, 20);
  const auto ring = Form().Samples;
  const POINTAPI centre = Form().Centre;

  MoveTo(10, 20);

  EXPECT_EQ(std::memcmp(&ring, &Form().Samples, sizeof ring), 0);
  EXPECT_EQ(Form().Centre.x, centre.x);
  EXPECT_EQ(Form().Centre.y, centre.y);
  EXPECT_TRUE(Form().tmrSample.Enabled());
}

// One movement fills two slots, so the centroid is 2 * 640 / 80 = 16 across and 2 * 400 / 80 = 10
// down, the other 78 slots being zero.
TEST_F(PresenceTest, OneMovementStandsInSlotsZeroAndOne) {
  MoveTo(640, 400);
  EXPECT_EQ(Form().Samples[0].x, 640);
  EXPECT_EQ(Form().Samples[1].x, 640);
  EXPECT_EQ(Form().Samples[1].y, 400);
  EXPECT_EQ(Form().Samples[2].x, 0);
  EXPECT_EQ(Form().Centre.x, rules::RoundHalfEven(1280.0 / 80));  // 16
  EXPECT_EQ(Form().Centre.y, 10);
}

// The origin differs from 50, 60, so it is recorded as a movement and pushes the earlier position
// to slot 2.
TEST_F(PresenceTest, UnreadableCursorCountsAsOrigin) {
  MoveTo(50, 60);
  sim::Desktop().screen.cursorReadable = false;
  sim::FireTimer(Form().tmrSample);
  EXPECT_EQ(Form().Samples[0].x, 0);
  EXPECT_EQ(Form().Samples[0].y, 0);
  EXPECT_EQ(Form().Samples[2].x, 50);
}

TEST_F(PresenceTest, CloseButtonHidesAndClearsOnlyX) {
  // 100 movements overfill the 80 slots, and both x and y are nonzero in each, so a zero found
  // later can only come from the clearing. The straight line is no circle and leaves the sampler
  // on.
  for (int i = 1; i <= 100; ++i) MoveTo(i, 1000 - i);
  const auto before = Form().Samples;
  Form().IdleTime = 700;
  Form().cmbFind.SetDroppedDown(true);
  Form().pctEnd.SetPicture(Form().pctCloseOver.Picture());

  platform::Raise(Form().pctEnd.Click);

  EXPECT_FALSE(Form().Visible());
  EXPECT_FALSE(Form().tmrHide.Enabled());
  EXPECT_TRUE(Form().tmrSample.Enabled());
  EXPECT_EQ(Form().IdleTime, 0);
  EXPECT_EQ(Form().Hiding, platform::False);
  EXPECT_FALSE(Form().cmbFind.DroppedDown());
  EXPECT_EQ(Form().pctEnd.Picture(), Form().pctClose.Picture());
  for (int i = 0; i < circle::kSlots; ++i) {
    EXPECT_EQ(Form().Samples[i].x, 0);
    EXPECT_EQ(Form().Samples[i].y, before[i].y);
  }
}

// Setting the flag by hand stands for a hide already under way; a nested call must leave window
// and timer as they are.
TEST_F(PresenceTest, HideWindowWhileHidingReturnsAtOnce) {
  Form().Hiding = platform::True;
  Form().HideWindow();
  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().tmrHide.Enabled());
  Form().Hiding = platform::False;
}

TEST_F(PresenceTest, CircleAfterStartMovesTheVisibleWidgetOnce) {
  DrawCircle(300, 200, 50);

  EXPECT_TRUE(Form().Visible());
  EXPECT_FALSE(Form().tmrSample.Enabled());
  // Form measures are in twips, 15 to a pixel, while Centre is in pixels. The drawn centre is met
  // only within 6 pixels, since 2.2 turns weigh one side more, but the window's middle must equal
  // Centre exactly.
  const double centreX = (Form().Left() + Form().Width() / 2) / 15;
  const double centreY = (Form().Top() + Form().Height() / 2) / 15;
  EXPECT_NEAR(centreX, 300, 6);
  EXPECT_NEAR(centreY, 200, 6);
  EXPECT_DOUBLE_EQ(centreX, Form().Centre.x);
  EXPECT_DOUBLE_EQ(centreY, Form().Centre.y);

  const double left = Form().Left();
  DrawCircle(900, 700, 50);  // the sampler is off now
  EXPECT_DOUBLE_EQ(Form().Left(), left);
}

TEST_F(PresenceTest, HiddenWidgetComesBackOnAClockwiseCircleOnly) {
  Form().HideWindow();
  // The wrong direction has to come first: a summon would switch the sampler off, and the second
  // circle would not be sampled.
  DrawCircle(700, 500, 60, false);
  EXPECT_FALSE(Form().Visible());

  DrawCircle(700, 500, 60);
  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().tmrHide.Enabled());
  EXPECT_FALSE(Form().tmrSample.Enabled());
}

// Half the window is 117 by 33 pixels, so centring it near 20, 15 puts its corner at about -97,
// -18; the position is not clamped to the screen.
TEST_F(PresenceTest, SummonedNearTheEdgeHangsOffTheScreen) {
  Form().HideWindow();
  DrawCircle(20, 15, 12);
  ASSERT_TRUE(Form().Visible());
  EXPECT_LT(Form().Left(), 0);
  EXPECT_LT(Form().Top(), 0);
}

class SummonedTopmost : public PresenceTest, public ::testing::WithParamInterface<bool> {};
TEST_P(SummonedTopmost, FollowsStayOnTop) {
  App().StayOnTop = GetParam() ? platform::True : platform::False;
  Form().HideWindow();
  DrawCircle(500, 500, 40);
  ASSERT_TRUE(Form().Visible());
  // The 3 is SWP_NOSIZE | SWP_NOMOVE, so the four zeros neither move nor resize the window; only
  // its stacking changes.
  EXPECT_EQ(sim::CountCalls(std::string("SetWindowPos frmMain ") +
                            (GetParam() ? "HWND_TOPMOST" : "HWND_NOTOPMOST") + " 0 0 0 0 3"),
            1);
  EXPECT_EQ(Form().Topmost(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(StayOnTop, SummonedTopmost, ::testing::Bool());

// --- idle auto-hide ---

TEST_F(PresenceTest, HidesOnTheFiftiethTickOutside) {
  App().AutoHide = platform::True;
  sim::Desktop().screen.cursor = {10, 10};

  IdleTicks(49);
  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(Form().IdleTime, 4900);

  IdleTicks(1);
  EXPECT_FALSE(Form().Visible());
  EXPECT_EQ(Form().IdleTime, 0);
  EXPECT_FALSE(Form().tmrHide.Enabled());
  EXPECT_TRUE(Form().tmrSample.Enabled());
}

TEST_F(PresenceTest, OneTickOverTheWidgetRestartsTheCount) {
  App().AutoHide = platform::True;
  sim::Desktop().screen.cursor = {10, 10};
  IdleTicks(40);
  sim::Desktop().screen.cursor = {kLeft + 5, kTop + 5};
  IdleTicks(1);
  EXPECT_EQ(Form().IdleTime, 0);
  sim::Desktop().screen.cursor = {10, 10};
  // 89 ticks outside in all, well past 50, but only the 49 since the reset count.
  IdleTicks(49);
  EXPECT_TRUE(Form().Visible());
}

struct EdgeCase {
  int x, y;
  bool over;
};
class IdleEdges : public PresenceTest, public ::testing::WithParamInterface<EdgeCase> {};
TEST_P(IdleEdges, OnePixelBeyondTheLastColumnAndRowStillCounts) {
  App().AutoHide = platform::True;
  // Starting from 300 tells the two outcomes apart: a tick over the widget gives 0, one outside
  // gives 400.
  Form().IdleTime = 300;
  sim::Desktop().screen.cursor = {GetParam().x, GetParam().y};
  IdleTicks(1);
  EXPECT_EQ(Form().IdleTime, GetParam().over ? 0 : 400);
}
INSTANTIATE_TEST_SUITE_P(Pixels, IdleEdges,
                         ::testing::Values(EdgeCase{kLeft, kTop, true},
                                           EdgeCase{kLeft - 1, kTop + 10, false},
                                           EdgeCase{kLeft + 10, kTop - 1, false},
                                           EdgeCase{kRight - 1, kBottom - 1, true},
                                           EdgeCase{kRight, kBottom, true},
                                           EdgeCase{kRight + 1, kTop + 10, false},
                                           EdgeCase{kLeft + 10, kBottom + 1, false}));

// With the setting off a tick neither adds nor resets, and the timer keeps running.
TEST_F(PresenceTest, AutoHideOffChangesNothing) {
  App().AutoHide = platform::False;
  Form().IdleTime = 1200;
  sim::Desktop().screen.cursor = {10, 10};
  IdleTicks(100);
  EXPECT_TRUE(Form().Visible());
  EXPECT_EQ(Form().IdleTime, 1200);
  EXPECT_TRUE(Form().tmrHide.Enabled());
}

// 45 + 45 ticks would pass the limit of 50 if the key press between them did not zero the count.
TEST_F(PresenceTest, TypingRestartsTheCountWhereverTheCursorIs) {
  App().AutoHide = platform::True;
  sim::Desktop().screen.cursor = {10, 10};
  IdleTicks(45);
  Integer key = 'x';
  platform::Raise(Form().txtFind.KeyPress, key);
  IdleTicks(45);
  EXPECT_TRUE(Form().Visible());
}

}  // namespace
