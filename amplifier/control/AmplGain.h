// AmplGain: the current gain as the rest of the program sees it, for every
// amplifier kind, and the scaling of the channels that join the interface to
// the amplifier: the current monitor and the voltage monitor (AD channels),
// the stimulus output (DA channel) and, on the model-9/10 line, the
// multiplexer input.
//
// The gain is kept as its inverse, in A/V, in the "IGain" parameter; the
// user sees V/A (mV/pA in the amplifier window). After every change of gain,
// mode, channel assignment or amplifier the channels' names, units, factors
// and offsets are rebuilt from scratch and mirrored into the configuration's
// channel parameters, so that acquisition converts samples with the
// amplifier's present state.
#pragma once

#include <cstdint>

namespace AmplGain {

// Entries of the gain list of the model-8 line and of amplifiers whose gain
// the user enters (20 entries; 6 and 13 are separators).
inline constexpr int32_t kEntries = 20;
inline constexpr int32_t kGainItem = 138;

// Recomputes the channel scaling of the present amplifier kind.
void UpdateAdcAndDacValues();
// The gain-list entry of a gain in A/V: the first entry whose upper bound
// the gain in V/A does not exceed; 19 above 1.1e12 V/A.
int32_t GainToEnum(double amperesPerVolt);
// The gain in A/V of a list entry; the separators and entries above 18 give
// 1 / 2e12 (the two-electrode clamp converts with its own list).
double EnumToGain(int32_t entry);
// Shows the present gain in the window's "Gain" item.
void Update();
// The entry the window's "Gain" list shows (0-based), the gain index of the
// model-9/10 line and the two-electrode clamp; -1 while the window or the
// item does not exist.
int32_t ShownEntry();
// Applies the gain chosen in the window.
void Set();
// One step along the model-9/10 gain list (lower: towards a lower gain),
// passing over disabled entries; then Set.
void Step(bool lower);

void ModuleInit();

}  // namespace AmplGain
