// What the mixer calls mean: which records are accepted, which line and control the master
// output offers, how values reach it. Back-ends supply the device (backend::OpenMixer).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/Mixer.h"
#include "platform/common/Backend.h"
#include "platform/common/GlobalBlocks.h"
#include "platform/common/Handles.h"

namespace platform {

namespace {

// The one line and its one control, under the numbers the usual mixers give them.
constexpr DWORD kSpeakersLineId = 0xFFFF0000;
constexpr DWORD kVolumeControlId = 1;
constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x1;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x1;
constexpr DWORD kQueryMask = 0x0000000F;  // the query kind; the object-type bits are ignored

// Owns the open devices by handle; erasing an entry destroys its device.
std::map<HMIXER, std::unique_ptr<backend::Mixer>>& Mixers() {
  static std::map<HMIXER, std::unique_ptr<backend::Mixer>> mixers;
  return mixers;
}

// Null for a number that mixerOpen did not issue or whose mixer has been forgotten.
backend::Mixer* MixerOf(HMIXEROBJ object) {
  const auto it = Mixers().find(object);
  return it != Mixers().end() ? it->second.get() : nullptr;
}

// Copies at most N - 1 characters and fills the rest with zeros, so the field always ends in a
// zero byte. With N = 16, a 20-character name keeps its first 15.
template <std::size_t N>
void CopyName(char (&field)[N], const std::string& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, std::uintptr_t dwCallback, std::uintptr_t,
                   DWORD fdwOpen) {
  backend::RecordCall("mixerOpen " + std::to_string(uMxId));
  if (phmx == nullptr) return MMSYSERR_INVALPARAM;
  // No notifications are ever sent, so nothing may ask for them.
  if (fdwOpen != 0 || dwCallback != 0) return MMSYSERR_INVALFLAG;
  // The device is opened only after the arguments pass, and *phmx is written only on success.
  std::unique_ptr<backend::Mixer> device = backend::OpenMixer(uMxId);
  if (!device) return MMSYSERR_BADDEVICEID;
  // The number comes from the counter that windows and mutexes use, so a mixer handle cannot equal
  // one of theirs.
  const auto handle = static_cast<HMIXER>(common::NextHandle());
  Mixers()[handle] = std::move(device);
  *phmx = handle;
  return MMSYSERR_NOERROR;
}

// The checks run from handle to record to query kind to line, and the first that fails decides the
// result. The answer is built in a local record, so a failed call leaves *pmxl as it was.
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
  backend::RecordCall("mixerGetLineInfoA " + std::to_string(pmxl ? pmxl->dwComponentType : 0));
  backend::Mixer* mixer = MixerOf(hmxobj);
  if (mixer == nullptr) return MMSYSERR_INVALHANDLE;
  // A larger cbStruct is accepted, but the answer sets it back to sizeof(MIXERLINEA).
  if (pmxl == nullptr || pmxl->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  if ((fdwInfo & kQueryMask) != MIXER_GETLINEINFOF_COMPONENTTYPE) return MMSYSERR_NOTSUPPORTED;
  const backend::MixerInfo& info = mixer->Info();
  if (pmxl->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS || !info.hasSpeakers)
    return MIXERR_INVALLINE;
  MIXERLINEA line{};
  line.cbStruct = sizeof(MIXERLINEA);
  line.dwLineID = kSpeakersLineId;
  line.fdwLine = MIXERLINE_LINEF_ACTIVE;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  line.cChannels = info.channels;
  // A device without a volume control still has its line, with no controls on it.
  line.cControls = info.hasVolume ? 1 : 0;
  CopyName(line.szShortName, "Speakers");
  CopyName(line.szName, "Speakers");
  line.Target.dwType = MIXERLINE_TARGETTYPE_WAVEOUT;
  CopyName(line.Target.szPname, info.name);
  *pmxl = line;
  return MMSYSERR_NOERROR;
}

// Finds the volume control by type on the line whose number mixerGetLineInfoA gave. The answer
// goes into a global block named by pamxctrl, not into *pmxlc.
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
  backend::RecordCall("mixerGetLineControlsA " + std::to_string(pmxlc ? pmxlc->dwControlType : 0));
  backend::Mixer* mixer = MixerOf(hmxobj);
  if (mixer == nullptr) return MMSYSERR_INVALHANDLE;
  if (pmxlc == nullptr || pmxlc->cbStruct < sizeof(MIXERLINECONTROLSA)) return MMSYSERR_INVALPARAM;
  if ((fdwControls & kQueryMask) != MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_NOTSUPPORTED;
  const backend::MixerInfo& info = mixer->Info();
  if (pmxlc->dwLineID != kSpeakersLineId || !info.hasSpeakers) return MIXERR_INVALLINE;
  // Exactly one control is asked for; cbmxctrl may be larger than the record but not smaller.
  if (pmxlc->cControls != 1 || pmxlc->cbmxctrl < sizeof(MIXERCONTROLA)) return MMSYSERR_INVALPARAM;
  if (pmxlc->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME || !info.hasVolume)
    return MIXERR_INVALCONTROL;
  // The whole record the caller sized must be there, though only the mixer's part is written.
  if (common::Resolve(pmxlc->pamxctrl, pmxlc->cbmxctrl) == nullptr) return MMSYSERR_INVALPARAM;
  // Starts zeroed, so fields not set below reach the caller as zero.
  MIXERCONTROLA control{};
  control.cbStruct = sizeof(MIXERCONTROLA);
  control.dwControlID = kVolumeControlId;
  control.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  control.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
  CopyName(control.szShortName, "Volume");
  CopyName(control.szName, "Master Volume");
  control.Bounds.lMinimum = info.minimum;
  control.Bounds.lMaximum = info.maximum;
  // Subtracts in 64 bits, because the span of two signed 32-bit bounds can overflow 32 bits. A
  // range of 0 to 65535 gives 65535 steps.
  control.Metrics.cSteps =
      static_cast<DWORD>(static_cast<std::int64_t>(info.maximum) - info.minimum);
  // This overload takes a block address and silently does nothing when it does not resolve, hence
  // the check above.
  RtlMoveMemory(pmxlc->pamxctrl, &control, sizeof control);
  return MMSYSERR_NOERROR;
}

// The call is recorded only once its value has been read, so one refused before that leaves no
// record, while one refused for its range does.
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  backend::Mixer* mixer = MixerOf(hmxobj);
  if (mixer == nullptr) return MMSYSERR_INVALHANDLE;
  if (pmxcd == nullptr || pmxcd->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  if ((fdwDetails & kQueryMask) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  const backend::MixerInfo& info = mixer->Info();
  if (pmxcd->dwControlID != kVolumeControlId || !info.hasSpeakers || !info.hasVolume)
    return MIXERR_INVALCONTROL;
  // One channel stands for them all, as the control is reported as uniform.
  if (pmxcd->cChannels != 1 || pmxcd->cMultipleItems != 0 ||
      pmxcd->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  const std::uint8_t* details = common::Resolve(pmxcd->paDetails, pmxcd->cbDetails);
  if (details == nullptr) return MMSYSERR_INVALPARAM;
  // Copied rather than cast, because the address may be unaligned. The unsigned detail is read as
  // signed to match the bounds, so 0xFFFFFFFF becomes -1.
  std::int32_t value = 0;
  std::memcpy(&value, details, sizeof value);
  backend::RecordCall("mixerSetControlDetails " + std::to_string(value));
  // Both bounds are themselves valid values; anything outside is refused, not clamped.
  if (value < info.minimum || value > info.maximum) return MIXERR_INVALVALUE;
  return mixer->SetVolume(value) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

namespace common {
// Handles given out earlier get MMSYSERR_INVALHANDLE from now on.
void ForgetMixers() {
  Mixers().clear();
}
}  // namespace common

}  // namespace platform
