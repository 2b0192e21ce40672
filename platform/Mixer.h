// The sound mixer: the first device is the system's master output, with one line (the
// speakers) that has one control (their volume). Requests and answers are the mixer's usual
// records; addresses inside them are global block addresses (platform/Memory.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Memory.h"
#include "platform/Win32.h"

namespace platform {

using MMRESULT = UINT;
using HMIXER = DWORD;     // 0 is no mixer
using HMIXEROBJ = DWORD;  // an HMIXER passed as the mixer object

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;

struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  char szShortName[16];
  char szName[64];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    std::uint16_t wMid;
    std::uint16_t wPid;
    DWORD vDriverVersion;
    char szPname[32];
  } Target;
};
static_assert(sizeof(MIXERLINEA) == 168);
static_assert(offsetof(MIXERLINEA, dwLineID) == 12);
static_assert(offsetof(MIXERLINEA, dwComponentType) == 24);
static_assert(offsetof(MIXERLINEA, cControls) == 36);
static_assert(offsetof(MIXERLINEA, szShortName) == 40);
static_assert(offsetof(MIXERLINEA, szName) == 56);
static_assert(offsetof(MIXERLINEA, Target) == 120);

struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  DWORD dwControlType;  // with ONEBYTYPE; the control's identifier with ONEBYID
  DWORD cControls;
  DWORD cbmxctrl;  // bytes per control record, at least sizeof(MIXERCONTROLA)
  DWORD pamxctrl;  // address of the block the control records go to
};
static_assert(sizeof(MIXERLINECONTROLSA) == 24);
static_assert(offsetof(MIXERLINECONTROLSA, dwControlType) == 8);
static_assert(offsetof(MIXERLINECONTROLSA, cbmxctrl) == 16);
static_assert(offsetof(MIXERLINECONTROLSA, pamxctrl) == 20);

// What the mixer writes for each control: 148 bytes.
struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[16];
  char szName[64];
  struct {
    std::int32_t lMinimum;
    std::int32_t lMaximum;
    DWORD dwReserved[4];
  } Bounds;
  struct {
    DWORD cSteps;
    DWORD dwReserved[5];
  } Metrics;
};
static_assert(sizeof(MIXERCONTROLA) == 148);
static_assert(offsetof(MIXERCONTROLA, szName) == 36);
static_assert(offsetof(MIXERCONTROLA, Bounds) == 100);
static_assert(offsetof(MIXERCONTROLA, Metrics) == 124);

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;  // 1: one value for every channel
  DWORD cMultipleItems;
  DWORD cbDetails;  // bytes per value: 4
  DWORD paDetails;  // address of the block holding the value
};
static_assert(sizeof(MIXERCONTROLDETAILS) == 24);
static_assert(offsetof(MIXERCONTROLDETAILS, cbDetails) == 16);
static_assert(offsetof(MIXERCONTROLDETAILS, paDetails) == 20);

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;  // read as a signed 32-bit number within the control's bounds
};
static_assert(sizeof(MIXERCONTROLDETAILS_UNSIGNED) == 4);

// Opens mixer device `uMxId` (0 is the first) into `*phmx`. MMSYSERR_BADDEVICEID when there is
// no such device (no sound server and no ALSA mixer), MMSYSERR_INVALFLAG for a callback or
// flags, which are not supported. A handle stays valid until the process ends.
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, std::uintptr_t dwCallback, std::uintptr_t dwInstance,
                   DWORD fdwOpen);

// With MIXER_GETLINEINFOF_COMPONENTTYPE: the line of `pmxl->dwComponentType`, written into
// the record (cbStruct must be 168). MIXERR_INVALLINE when the mixer has no such line.
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);

// With MIXER_GETLINECONTROLSF_ONEBYTYPE: the line's control of `dwControlType`, written as a
// MIXERCONTROLA to `pamxctrl` (cbStruct 24, cControls 1, cbmxctrl at least 148; the bytes past
// 148 are left as they are). MIXERR_INVALCONTROL when the line has no such control.
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);

// With MIXER_SETCONTROLDETAILSF_VALUE: sets the control to the one value at `paDetails`
// (cbStruct 24, cChannels 1, cbDetails 4), on every channel, before it returns. A value
// outside the control's bounds is MIXERR_INVALVALUE; a mixer that fails or does not answer in
// time is MMSYSERR_ERROR.
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);

}  // namespace platform
