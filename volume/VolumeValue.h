// The volume bar's rules: the control record the mixer fills, and the value for a position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volume {

// The program's own control record, 152 bytes: the mixer's 148-byte MIXERCONTROLA up to its
// bounds, whose first two words are read as lMinimum and lMaximum, then eleven spare words.
// The mixer writes only its 148 bytes into a block this large.
struct MIXERCONTROL {
  std::uint32_t cbStruct = 0;
  std::uint32_t dwControlID = 0;
  std::uint32_t dwControlType = 0;
  std::uint32_t fdwControl = 0;
  std::uint32_t cMultipleItems = 0;
  char szShortName[16] = {};
  char szName[64] = {};
  std::int32_t lMinimum = 0;
  std::int32_t lMaximum = 0;
  std::uint32_t dwReserved[11] = {};
};
static_assert(sizeof(MIXERCONTROL) == 152);
static_assert(offsetof(MIXERCONTROL, dwControlID) == 4);
static_assert(offsetof(MIXERCONTROL, dwControlType) == 8);
static_assert(offsetof(MIXERCONTROL, fdwControl) == 12);
static_assert(offsetof(MIXERCONTROL, cMultipleItems) == 16);
static_assert(offsetof(MIXERCONTROL, szShortName) == 20);
static_assert(offsetof(MIXERCONTROL, szName) == 36);
static_assert(offsetof(MIXERCONTROL, lMinimum) == 100);
static_assert(offsetof(MIXERCONTROL, lMaximum) == 104);
static_assert(offsetof(MIXERCONTROL, dwReserved) == 108);

// The value a press at `x` (pixels, as the event gives it) sets on a bar `width` pixels wide:
// the position rounded half to even and kept within the bar, then scaled over the control's
// span, lMinimum + xi * (lMaximum - lMinimum) / width, rounded half to even. A bar without
// width sets lMinimum.
std::int32_t ValueForPosition(float x, int width, std::int32_t lMinimum, std::int32_t lMaximum);

}  // namespace volume
