// SimClock: the time line of the simulated rig.
//
// Real mode follows the host's monotonic clock. Virtual mode is a settable
// clock that starts at 0 and moves only when told: the thread that switched
// it on (the test's thread) moves it with Advance, or by sleeping on it (a
// sleep of that thread jumps to its deadline, since nobody else would move
// the clock); any other thread that sleeps on it (a polling thread) waits
// until the clock has reached its deadline. So minutes of acquisition take
// little real time while the polling thread still runs beside the test.
//
// `Source` is the time source the driver's clock and the simulated units
// use; installing the rig points the driver's clock at it.
#pragma once

#include "acquisition/devices/mdk88/Mdk88Clock.h"

namespace SimClock {

void UseReal();
// Virtual time 0; the calling thread becomes the one that moves it.
void UseVirtual();
bool IsVirtual();

double Now();
// Virtual mode: moves the clock forward (never back) and wakes sleepers.
void Advance(double seconds);
void AdvanceTo(double time);
void SleepUntil(double deadline);

// The clock as the driver's time source.
const Mdk88Clock::Source* Source();

}  // namespace SimClock
