// Global blocks and the mixer calls' records, as the platform means them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Memory.h"
#include "platform/Mixer.h"
#include "platform/sim/Sim.h"

using namespace platform;

class MixerCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
};

TEST_F(MixerCallsTest, BlocksAreZeroedAndOnlyTheirOwnBytesCanBeReached) {
  const HGLOBAL a = GlobalAlloc(GMEM_ZEROINIT, 8);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(GlobalLock(a), a);
  std::uint8_t bytes[8];
  std::memset(bytes, 0x55, sizeof bytes);
  RtlMoveMemory(bytes, a, 8);
  EXPECT_EQ(bytes[0] | bytes[7], 0);

  const std::uint32_t v = 0xDEADBEEF;
  RtlMoveMemory(a + 4, &v, 4);
  RtlMoveMemory(a + 6, &v, 4);  // runs past the block: nothing is written
  RtlMoveMemory(a + 9, &v, 1);  // in the gap after it
  std::uint32_t back = 0;
  RtlMoveMemory(&back, a + 4, 4);
  EXPECT_EQ(back, v);

  EXPECT_EQ(GlobalFree(a), 0u);
  EXPECT_EQ(GlobalFree(a), a);  // already gone
  EXPECT_EQ(GlobalLock(a), 0u);
  back = 1;
  RtlMoveMemory(&back, a + 4, 4);  // a freed block reads as nothing
  EXPECT_EQ(back, 1u);
  EXPECT_EQ(backend::LiveGlobalBlocks(), 0u);
}

TEST_F(MixerCallsTest, ControlsGoOnlyIntoABlockLargeEnough) {
  HMIXER h = 0;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  ASSERT_EQ(mixerGetLineInfoA(h, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  EXPECT_EQ(line.cControls, 1u);
  EXPECT_STREQ(line.Target.szPname, "Sim speakers");

  MIXERLINECONTROLSA request{};
  request.cbStruct = sizeof request;
  request.dwLineID = line.dwLineID;
  request.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  request.cControls = 1;
  request.cbmxctrl = 152;
  const HGLOBAL small = GlobalAlloc(GMEM_ZEROINIT, 100);
  request.pamxctrl = GlobalLock(small);
  EXPECT_EQ(mixerGetLineControlsA(h, &request, MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MMSYSERR_INVALPARAM);
  request.cbmxctrl = 140;  // shorter than the mixer's record
  EXPECT_EQ(mixerGetLineControlsA(h, &request, MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MMSYSERR_INVALPARAM);

  // Sizes the callers did not fill in are refused, as is a second device that is not there.
  line.cbStruct = 100;
  EXPECT_EQ(mixerGetLineInfoA(h, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_INVALPARAM);
  HMIXER second = 0;
  EXPECT_EQ(mixerOpen(&second, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(second, 0u);
}
