// GapFree (stand-in): the gap-free acquisition as far as the I/O Control
// window needs it: whether a gap-free recording runs, settable by tests.
// Stand-in until sweep acquisition exists.
#pragma once

#include <cstdint>
#include "base/Strings.h"

namespace Stim {
struct StimulationRecord;
}

namespace GapFree {

// True while a gap-free acquisition runs.
bool IsAcquiring();
void SetAcquiring(bool running);
// TRUE when the sequence can run gap-free or is not a gap-free sequence;
// else FALSE with the reason in text. Settable: a non-empty `Refusal` is
// given for every gap-free sequence (SlowSampling set).
bool CheckStimulus(Stim::StimulationRecord* sequence, Strings::Str text);
extern char Refusal[128];

// True while a gap-free acquisition is set up (its stimulus keeps the
// channels' own holding from sweep 2 on); settable.
bool IsGapFree();
void SetGapFree(bool setUp);

// Gap-free series set-up and stimulus file (nothing to do while no
// gap-free series is built; both answer TRUE).
bool BuildStimulus();
bool SetupSeries(char* message, int32_t capacity);

void ModuleInit();

}  // namespace GapFree

namespace GapFree {

// The periodic task of the main event filter; nothing to do in the stand-in.
void PeriodicTask();

}  // namespace GapFree
