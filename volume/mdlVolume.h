// The speakers' volume control of a mixer: finding it, and writing a value to it.
#pragma once

#include "platform/Mixer.h"
#include "platform/Types.h"
#include "volume/VolumeValue.h"

// Finds the control of `controlType` on the line of `componentType` and copies it into
// `uMixerControl`; true when found. A line that is not there leaves the record untouched, as
// does a block that cannot be had; a missing control leaves only its cbStruct set.
platform::Boolean GetVolumeControl(platform::HMIXER hMixer, platform::DWORD componentType,
                                   platform::DWORD controlType,
                                   volume::MIXERCONTROL& uMixerControl);

// Writes `volume` to the control (only its dwControlID is read); true when the mixer took it.
platform::Boolean SetVolumeControl(platform::HMIXER hMixer,
                                   const volume::MIXERCONTROL& uMixerControl,
                                   platform::Long volume);
