// Qor9n (stand-in): the amplifier-control answers the stimulus validator asks
// about DA and AD channels. Stand-in until amplifier control exists; every
// answer is settable for tests.
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
}

namespace Qor9n {

// The DA number of the amplifier's stimulus input (0; -1: none).
extern int32_t StimDac;
// The AD number of the amplifier's current monitor (0; -1: none).
extern int32_t ImonAdc;
// Largest stimulus magnitude through the amplifier: volts in voltage clamp
// (1.0), and in current clamp the current divided by 1e-9 (2000, i.e. 2 uA).
extern double VoltageClampLimit;
extern double CurrentClampLimit;

bool IsStimDac(int32_t dac);
// The channel records the amplifier's current monitor (analog input ImonAdc).
bool IsImonAdc(const Stim::ChannelRecord* channel);
double MaxDacVolt(int32_t dac, bool currentClamp);
// The current-clamp gain multiplier of the board of that DA (settable, 1).
double GetCCMultiplier(int32_t dac);
extern double CCMultiplier;

void ModuleInit();

}  // namespace Qor9n
