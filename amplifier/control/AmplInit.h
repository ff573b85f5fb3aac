// AmplInit: the amplifier's configuration keys and the change of amplifier.
#pragma once

#include <cstdint>

namespace AmplInit {

// Reads (direction 0) or writes (any other direction) every "Ampl_" key and
// the two-electrode clamp's own keys through the settings codec pass that is
// open (TextFile). Reading corrects missing or non-positive time-outs to 8 s
// and missing Rs-compensation fractions (0.02) and sound settings (100 Hz
// per MOhm, volume 1). TRUE when the codec reports no error afterwards.
bool ProcessSettings(uint8_t direction);

// The probe-selector window's place, fetched before the keys are written
// (settable; the window is not built yet).
using ProbeSelPlaceProc = void (*)();
extern ProbeSelPlaceProc GetProbeSelPlace;

// Changes the configured amplifier choice at run time: re-derives the
// amplifier kind, re-initialises the amplifier hardware of the new kind and
// re-synchronises the channel assignment; TRUE when the new kind started.
bool ChangeAmplifier(uint8_t choice);

// The last initialised configuration (choice), updated by ChangeAmplifier.
extern int32_t OldAmpl;

void ModuleInit();

}  // namespace AmplInit
