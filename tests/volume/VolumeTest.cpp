// The volume bar and the mixer at start, over sim mixers.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Runtime.h"
#include "tests/app/SimFixture.h"
#include "volume/mdlVolume.h"

using platform::DrawnBox;
using platform::Integer;
using platform::Raise;

namespace {

// All three have equal red, green and blue parts, so the byte order of a colour does not matter
// here.
constexpr platform::OleColor kWhite = 0xFFFFFF, kDarkGrey = 0x404040, kBlack = 0x000000;

// Throws when there is no mixer, so a test that clears the list must not call it.
sim::State::SimMixer& TheMixer() {
  return sim::Desktop().sound.mixers.at(0);
}
// The values sent to the control, oldest first. A value the mixer refuses through `takesValues` is
// listed too; one outside the bounds is not.
const std::vector<std::int32_t>& Written() {
  return TheMixer().written;
}

}  // namespace

// Does not start the widget, so that a test can change the mixer first: the control is looked up
// and set during Start().
class VolumeTest : public SimTest {
 protected:
  platform::PictureBox& Bar() { return Form().pctVolume; }
  // The button is 1 for left, 2 for right and 4 for middle, added up when several are down. The
  // height of 2 is the middle of the bar's five rows.
  void Press(Integer button, float x) { Raise(Bar().MouseDown, button, Integer{0}, x, 2.f); }
  void Drag(Integer button, float x) { Raise(Bar().MouseMove, button, Integer{0}, x, 2.f); }
  // The bar's colour in its middle row, left to right, as the kept drawing shows it.
  std::vector<platform::OleColor> MiddleRow() {
    std::vector<platform::OleColor> row;
    // Where nothing is drawn the back colour shows; a bar at full volume may have no drawing at
    // all.
    for (int x = 0; x < Bar().Width(); ++x)
      row.push_back(Bar().DrawnPixel(x, 2).value_or(Bar().BackColor()));
    return row;
  }
};

TEST_F(VolumeTest, StartTurnsTheSpeakersToTheirMaximum) {
  TheMixer().info.minimum = 0;
  TheMixer().info.maximum = 65535;

  ASSERT_FALSE(Start());

  EXPECT_EQ(Written(), std::vector<std::int32_t>{65535});
  EXPECT_TRUE(static_cast<bool>(Form().HasVolumeControl));
  EXPECT_NE(Form().MixerHandle, 0u);
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
  EXPECT_TRUE(Bar().Drawing().empty());  // all white: its back colour
  EXPECT_EQ(platform::backend::LiveGlobalBlocks(), 0u);
  // Opened once, after the topmost group is set.
  EXPECT_EQ(sim::Desktop().sound.opened, 1);
  const auto& calls = sim::Desktop().calls;
  // Compares only the start of the entry, because the log adds the arguments after the name.
  const auto topmost = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.rfind("SetWindowPos", 0) == 0;
  });
  const auto open = std::find(calls.begin(), calls.end(), "mixerOpen 0");
  EXPECT_LT(topmost, open);
}

TEST_F(VolumeTest, WithoutAMixerTheMessageComesOnceAndStartUpGoesOn) {
  sim::Desktop().sound.mixers.clear();

  ASSERT_FALSE(Start());

  const auto& boxes = sim::Desktop().session.messageBoxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "Couldn't open the sound mixer!");
  EXPECT_EQ(boxes[0].buttons, platform::vbCritical | platform::vbOKOnly);
  EXPECT_EQ(boxes[0].title, "Vindaro");
  EXPECT_FALSE(static_cast<bool>(Form().HasVolumeControl));
  EXPECT_TRUE(Form().Visible());
  EXPECT_TRUE(Form().tmrHide.Enabled());

  // The bar paints, and there is nothing to set.
  sim::Desktop().calls.clear();
  // Without a mixer the bar still splits at the cursor: pixel 10 lies left of 20 and is white,
  // pixel 30 lies right of it and is dark.
  Press(1, 20);
  EXPECT_EQ(MiddleRow()[10], kWhite);
  EXPECT_EQ(MiddleRow()[30], kDarkGrey);
  EXPECT_EQ(sim::CountCalls("mixer"), 0);
  EXPECT_EQ(sim::Desktop().session.messageBoxes.size(), 1u);
}

struct MissingCase {
  const char* name;
  bool speakers, volume;
};

// Here the mixer opens but lacks the speakers line or the volume control on it. That is a quieter
// outcome than having no mixer: the same flag stays false, but no message appears.
class MissingControl : public VolumeTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingControl, NoMessageNothingSetTheBarOnlyPaints) {
  TheMixer().info.hasSpeakers = GetParam().speakers;
  TheMixer().info.hasVolume = GetParam().volume;

  ASSERT_FALSE(Start());
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
  EXPECT_FALSE(static_cast<bool>(Form().HasVolumeControl));

  Press(1, 12);
  Drag(1, 30);

  EXPECT_TRUE(Written().empty());
  // Pixel 30 itself is left out, as it holds the black outline of the dark box.
  EXPECT_EQ(MiddleRow()[29], kWhite);
  EXPECT_EQ(MiddleRow()[31], kDarkGrey);
}

INSTANTIATE_TEST_SUITE_P(, MissingControl,
                         ::testing::Values(MissingCase{"NoSpeakersLine", false, true},
                                           MissingCase{"NoVolumeControl", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class StartedVolumeTest : public VolumeTest {
 protected:
  // Start-up has already written the maximum, so the list is emptied and holds only what the test
  // itself causes.
  void SetUp() override {
    VolumeTest::SetUp();
    ASSERT_FALSE(Start());
    TheMixer().written.clear();
  }
};

// The bar is 40 pixels wide, so 20 is half of 65535. A box's right end is not part of it: the
// white one covers pixels 0 to 19 and the dark one begins at 20.
TEST_F(StartedVolumeTest, LeftPressPaintsWhiteToTheCursorAndDarkFromIt) {
  Press(1, 20);

  EXPECT_EQ(Written(), std::vector<std::int32_t>{32768});  // 32767.5, half to even
  EXPECT_EQ(Bar().Drawing(), (std::vector<DrawnBox>{{0, 0, 20, 5, kWhite, true, kWhite},
                                                    {20, 0, 40, 5, kBlack, true, kDarkGrey}}));
  const auto row = MiddleRow();
  for (int x = 0; x < 20; ++x) EXPECT_EQ(row[x], kWhite) << x;
  EXPECT_EQ(row[20], kBlack);  // the dark box's outline
  for (int x = 21; x < 40; ++x) EXPECT_EQ(row[x], kDarkGrey) << x;
  EXPECT_EQ(Bar().DrawnPixel(30, 0), kBlack);  // its top edge
  EXPECT_EQ(platform::backend::LiveGlobalBlocks(), 0u);
}

// One write for each of the 41 positions; position 10 gives 10 / 40 x 65535 = 16383.75, rounded to
// 16384. The drawing must not grow with the moves, so boxes that are covered by later ones have to
// be dropped.
TEST_F(StartedVolumeTest, DragWritesEveryMoveAndKeepsOnlyWhatShows) {
  for (int x = 0; x <= 40; ++x) Drag(1, static_cast<float>(x));

  ASSERT_EQ(Written().size(), 41u);  // no throttling
  EXPECT_EQ(Written().front(), 0);
  EXPECT_EQ(Written()[10], 16384);  // 16383.75
  EXPECT_EQ(Written().back(), 65535);
  EXPECT_LE(Bar().Drawing().size(), 2u);
}

// The cursor can leave the bar during a drag. The value is held within the bounds, so 57.5 writes
// the maximum and -9 the minimum.
TEST_F(StartedVolumeTest, PastTheEndsTheBarIsAllOneColour) {
  Drag(1, 57.5f);
  EXPECT_EQ(Written().back(), 65535);
  EXPECT_EQ(MiddleRow(), std::vector<platform::OleColor>(40, kWhite));

  Drag(1, -9);
  EXPECT_EQ(Written().back(), 0);
  // Even pixel 0 is grey: the dark box begins at the cursor, left of the bar, so its black left
  // edge is out of sight while its top edge still shows.
  EXPECT_EQ(MiddleRow(), std::vector<platform::OleColor>(40, kDarkGrey));
  for (int x = 0; x < 40; ++x) EXPECT_EQ(Bar().DrawnPixel(x, 0), kBlack) << x;
}

// A screen reader reads the bar as a slider at the share it shows white, in per cent.
TEST_F(StartedVolumeTest, ItsValueForAScreenReaderIsTheShareShownWhite) {
  // The share is taken from whole pixels: 20.5 counts as 20 of 40 and reads 50, where the exact
  // 51.25 would read 51. One pixel is 2.5 per cent and reads 2.
  EXPECT_EQ(Bar().AccessibleValue(), 100);  // all white
  for (const auto& [x, percent] :
       std::vector<std::pair<float, int>>{{10, 25}, {20.5f, 50}, {57.5f, 100}, {-9, 0}, {1, 2}}) {
    Press(1, x);
    EXPECT_EQ(Bar().AccessibleValue(), percent) << x;
  }
  // The last press was at 1, so the value must still be 2.
  Press(2, 30);  // another button paints nothing
  EXPECT_EQ(Bar().AccessibleValue(), 2);
}

class OtherButtons : public StartedVolumeTest, public ::testing::WithParamInterface<Integer> {};

// The bar reacts only when the left button alone is down. Left with right arrives as 3, which is
// not 1, and a move with no button as 0.
TEST_P(OtherButtons, NeitherPaintNorSet) {
  Press(1, 30);  // something to keep
  const auto drawing = Bar().Drawing();
  TheMixer().written.clear();

  Press(GetParam(), 10);
  Drag(GetParam(), 5);

  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(Bar().Drawing(), drawing);
}

// Right, middle, none, left with right, left with middle, all three.
INSTANTIATE_TEST_SUITE_P(States, OtherButtons, ::testing::Values(2, 4, 0, 3, 5, 7));

TEST_F(StartedVolumeTest, TheShiftKeysDoNotMatter) {
  // The second number holds the shift keys, here two of them at once; the press at 10 writes a
  // quarter of the range as usual.
  Raise(Bar().MouseDown, Integer{1}, Integer{3}, 10.f, 1.f);
  EXPECT_EQ(Written(), std::vector<std::int32_t>{16384});
}

TEST_F(StartedVolumeTest, RefusedValuesAreNotReported) {
  // The mixer now turns values down. The value is still sent and the bar still painted, so the bar
  // shows where the user pressed and not what the mixer holds.
  TheMixer().takesValues = false;
  Press(1, 20);
  EXPECT_EQ(Written(), std::vector<std::int32_t>{32768});
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
  EXPECT_EQ(MiddleRow()[5], kWhite);
}

// The share applies to the span and the minimum is added: at 10 of 40, 1000 + 4000 / 4 = 2000. The
// first value, 5000, is the one start-up writes.
TEST_F(VolumeTest, ARaisedMinimumScalesOverTheSpan) {
  TheMixer().info.minimum = 1000;
  TheMixer().info.maximum = 5000;
  ASSERT_FALSE(Start());

  Press(1, 0);
  Press(1, 20);
  Press(1, 10);

  EXPECT_EQ(Written(), (std::vector<std::int32_t>{5000, 1000, 3000, 2000}));
  EXPECT_EQ(Form().VolumeControl.lMinimum, 1000);
  EXPECT_EQ(Form().VolumeControl.lMaximum, 5000);
}

// Looking up the control needs a block of global memory. When there is none, the outcome is that
// of a missing control: flag false, record as it was, no message.
TEST_F(VolumeTest, BlocksThatCannotBeHadSetNothing) {
  sim::Desktop().memory.allocationsLeft = 0;
  ASSERT_FALSE(Start());
  EXPECT_FALSE(static_cast<bool>(Form().HasVolumeControl));
  EXPECT_EQ(Form().VolumeControl.cbStruct, 0u);  // untouched
  EXPECT_TRUE(Written().empty());
  EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty());
}

TEST_F(VolumeTest, ABlockMissingForTheWriteSkipsOnlyThatWrite) {
  // The lookup uses up the single block, so the control is known but start-up's write finds no
  // memory and does not reach the mixer.
  sim::Desktop().memory.allocationsLeft = 1;  // enough to find the control
  ASSERT_FALSE(Start());
  EXPECT_TRUE(static_cast<bool>(Form().HasVolumeControl));
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(sim::CountCalls("mixerSetControlDetails"), 0);

  // A negative number lifts the limit, and the next press works with the control found at start:
  // one failed write does not switch the volume off.
  sim::Desktop().memory.allocationsLeft = -1;
  Press(1, 40);
  EXPECT_EQ(Written(), std::vector<std::int32_t>{65535});
}

// The module on its own: what the record holds after each outcome.
class VolumeModuleTest : public ::testing::Test {
 protected:
  // The sentinel's odd values make a change visible: a field that still holds its value after a
  // lookup was not written. The last reserved entry lies beyond the bytes the mixer fills, so it
  // tells a copy of the whole block from a copy of the mixer's part.
  void SetUp() override {
    sim::Reset();
    sentinel_.cbStruct = 7;
    sentinel_.dwControlID = 99;
    sentinel_.lMinimum = -5;
    sentinel_.dwReserved[10] = 0xABCD;
  }
  platform::HMIXER Open() {
    platform::HMIXER h = 0;
    EXPECT_EQ(platform::mixerOpen(&h, 0, 0, 0, 0), platform::MMSYSERR_NOERROR);
    return h;
  }
  // Asks for the volume control of the speakers line, the same pair for each test, so that only
  // the handle and the mixer's state differ.
  platform::Boolean Find(platform::HMIXER h, volume::MIXERCONTROL& record) {
    return GetVolumeControl(h, platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                            platform::MIXERCONTROL_CONTROLTYPE_VOLUME, record);
  }
  volume::MIXERCONTROL sentinel_;
};

TEST_F(VolumeModuleTest, FoundControlFillsTheRecordAndItsIdSetsTheVolume) {
  sim::Desktop().sound.mixers[0].info.minimum = -300;
  sim::Desktop().sound.mixers[0].info.maximum = 700;
  const auto h = Open();
  volume::MIXERCONTROL record = sentinel_;

  ASSERT_TRUE(static_cast<bool>(Find(h, record)));

  EXPECT_EQ(record.cbStruct, 148u);  // what the mixer wrote over the 152 set before
  EXPECT_EQ(record.dwControlType, platform::MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(record.lMinimum, -300);
  EXPECT_EQ(record.lMaximum, 700);
  EXPECT_EQ(record.dwReserved[10], 0u);  // past the mixer's 148 bytes: the zeroed block
  EXPECT_STREQ(record.szShortName, "Volume");
  EXPECT_EQ(platform::backend::LiveGlobalBlocks(), 0u);

  // The minimum itself is accepted, so the bounds are inclusive; 701 is one past the maximum.
  EXPECT_TRUE(static_cast<bool>(SetVolumeControl(h, record, -300)));
  EXPECT_FALSE(static_cast<bool>(SetVolumeControl(h, record, 701)));  // outside the bounds
  // The value 0 lies within the bounds, so the refusal can come only from the changed id.
  volume::MIXERCONTROL stranger = record;
  stranger.dwControlID += 1;
  EXPECT_FALSE(static_cast<bool>(SetVolumeControl(h, stranger, 0)));
  EXPECT_EQ(sim::Desktop().sound.mixers[0].written, std::vector<std::int32_t>{-300});
  EXPECT_EQ(platform::backend::LiveGlobalBlocks(), 0u);
}

// The line is looked up before anything is written to the record, so a failure there leaves even
// the size alone.
TEST_F(VolumeModuleTest, MissingLineLeavesTheRecordUntouched) {
  sim::Desktop().sound.mixers[0].info.hasSpeakers = false;
  const auto h = Open();
  volume::MIXERCONTROL record = sentinel_;

  EXPECT_FALSE(static_cast<bool>(Find(h, record)));
  EXPECT_EQ(record.cbStruct, 7u);
  EXPECT_EQ(record.dwReserved[10], 0xABCDu);
}

// With the line found, the size is set before the control is asked for, and the other fields are
// filled only on success. A caller must therefore go by the result, not by a size that is no
// longer zero.
TEST_F(VolumeModuleTest, MissingControlLeavesOnlyTheSize) {
  sim::Desktop().sound.mixers[0].info.hasVolume = false;
  const auto h = Open();
  volume::MIXERCONTROL record = sentinel_;

  EXPECT_FALSE(static_cast<bool>(Find(h, record)));
  EXPECT_EQ(record.cbStruct, 152u);
  EXPECT_EQ(record.dwControlID, 99u);
  EXPECT_EQ(record.lMinimum, -5);
  EXPECT_EQ(platform::backend::LiveGlobalBlocks(), 0u);
}

// No mixer is opened in this test, so the handle belongs to none; both functions report failure
// and the record keeps its values.
TEST_F(VolumeModuleTest, AClosedOrMadeUpHandleFindsNothing) {
  volume::MIXERCONTROL record = sentinel_;
  EXPECT_FALSE(static_cast<bool>(Find(0x1234, record)));
  EXPECT_FALSE(static_cast<bool>(SetVolumeControl(0x1234, record, 0)));
  EXPECT_EQ(record.cbStruct, 7u);
}
