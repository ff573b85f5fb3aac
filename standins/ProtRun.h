// ProtRun (stand-in): protocol execution as far as amplifier control needs
// it. Stand-in until the protocols exist: the calls are recorded, the
// running flags follow, and the start of a sequence answers as set.
#pragma once

#include "records/Stim.h"

namespace ProtRun {

// Stops the running protocol and the series it acquires.
void StopProtocol();
// Starts the sequence as a series (wait: until it has run); the settable
// answer.
extern bool StartSeqAnswer;
bool StartSeq(StimulationRecord* sequence, bool wait);

}  // namespace ProtRun
