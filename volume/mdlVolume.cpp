/*
 * Finds a mixer control in two queries and writes a value to it. The component type yields a line
 * ID, which with the control type yields the control record. The setter needs that record's
 * dwControlID, so a successful find comes first. Both functions pass the mixer a temporary global
 * block and free it whether the mixer call succeeds or fails.
 */
#include "volume/mdlVolume.h"

#include "platform/Memory.h"

using namespace platform;

Boolean GetVolumeControl(HMIXER hMixer, DWORD componentType, DWORD controlType,
                         volume::MIXERCONTROL& uMixerControl) {
  MIXERLINEA uMixerLine{};
  uMixerLine.cbStruct = sizeof uMixerLine;
  uMixerLine.dwComponentType = componentType;
  if (mixerGetLineInfoA(hMixer, &uMixerLine, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
    return False;

  MIXERLINECONTROLSA uLineControls{};
  uLineControls.cbStruct = sizeof uLineControls;
  uLineControls.dwLineID = uMixerLine.dwLineID;
  uLineControls.dwControlType = controlType;
  uLineControls.cControls = 1;
  uLineControls.cbmxctrl = sizeof(volume::MIXERCONTROL);

  // GMEM_ZEROINIT alone asks for a fixed block, so GlobalFree needs no GlobalUnlock before it.
  const HGLOBAL hMem = GlobalAlloc(GMEM_ZEROINIT, sizeof(volume::MIXERCONTROL));
  if (hMem == 0) return False;
  uLineControls.pamxctrl = GlobalLock(hMem);
  uMixerControl.cbStruct = sizeof(volume::MIXERCONTROL);

  Boolean found = False;
  if (mixerGetLineControlsA(hMixer, &uLineControls, MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
      MMSYSERR_NOERROR) {
    // Must precede GlobalFree, as pamxctrl points into the block.
    RtlMoveMemory(&uMixerControl, uLineControls.pamxctrl, sizeof(volume::MIXERCONTROL));
    found = True;
  }
  GlobalFree(hMem);
  return found;
}

Boolean SetVolumeControl(HMIXER hMixer, const volume::MIXERCONTROL& uMixerControl, Long volume) {
  MIXERCONTROLDETAILS uDetails{};
  uDetails.cbStruct = sizeof uDetails;
  uDetails.dwControlID = uMixerControl.dwControlID;
  // One channel makes the mixer apply this single value to all the line's channels alike.
  uDetails.cChannels = 1;
  uDetails.cMultipleItems = 0;
  uDetails.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);

  const HGLOBAL hMem = GlobalAlloc(GMEM_ZEROINIT, sizeof(MIXERCONTROLDETAILS_UNSIGNED));
  if (hMem == 0) return False;
  uDetails.paDetails = GlobalLock(hMem);
  RtlMoveMemory(uDetails.paDetails, &volume, sizeof volume);

  const MMRESULT result = mixerSetControlDetails(hMixer, &uDetails, MIXER_SETCONTROLDETAILSF_VALUE);
  GlobalFree(hMem);
  return Boolean(result == MMSYSERR_NOERROR);
}
