// The volume bar: the mixer opened at start, the speakers set from a press or drag on the bar.
#include "app/frmMain.h"
#include "platform/Runtime.h"
#include "volume/VolumeValue.h"
#include "volume/mdlVolume.h"

using namespace platform;

namespace {
constexpr OleColor kWhite = 0xFFFFFF;
constexpr OleColor kDarkGrey = 0x404040;
constexpr OleColor kBlack = 0x000000;
constexpr Integer kLeftButtonAlone = 1;
}  // namespace

void frmMain::OpenMixer() {
  if (mixerOpen(&MixerHandle, 0, 0, 0, 0) != MMSYSERR_NOERROR) {
    MsgBox("Couldn't open the sound mixer!", vbCritical | vbOKOnly, "Vindaro");
    return;  // the bar still paints; it sets nothing
  }
  HasVolumeControl = GetVolumeControl(MixerHandle, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                      MIXERCONTROL_CONTROLTYPE_VOLUME, VolumeControl);
  // The bar starts all white: the speakers match it.
  if (HasVolumeControl) SetVolumeControl(MixerHandle, VolumeControl, VolumeControl.lMaximum);
}

void frmMain::pctVolume_MouseDown(Integer button, Integer shift, float x, float y) {
  pctVolume_MouseMove(button, shift, x, y);
}

void frmMain::pctVolume_MouseMove(Integer button, Integer /*shift*/, float x, float /*y*/) {
  if (button != kLeftButtonAlone) return;

  const auto height = static_cast<float>(pctVolume.Height());
  pctVolume.SetFillStyle(vbFSSolid);
  pctVolume.SetFillColor(kWhite);
  pctVolume.Line(0, 0, x, height, kWhite, LineForm::Box);
  pctVolume.SetFillColor(kDarkGrey);
  pctVolume.Line(x, 0, static_cast<float>(pctVolume.Width()), height, kBlack, LineForm::Box);
  // What the bar shows, in per cent, for a screen reader: also without a mixer.
  pctVolume.SetAccessibleValue(volume::ValueForPosition(x, pctVolume.Width(), 0, 100));

  if (!HasVolumeControl) return;
  SetVolumeControl(MixerHandle, VolumeControl,
                   volume::ValueForPosition(x, pctVolume.Width(), VolumeControl.lMinimum,
                                            VolumeControl.lMaximum));
}
