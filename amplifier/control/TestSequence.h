// TestSequence: a stimulus sequence of the template pool, or a protocol, as
// the test dovur (test-dovur kind 4): the present board's "TestSeries" entry
// names it; an entry beginning "#" names a protocol, "#" included.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace TestSequence {

// The present board's entry of the configuration's "TestSeries".
Strings::CStr PresentEntry();
// Starts the present board's test sequence or protocol; FALSE (after a
// message) when there is none or it does not start.
bool ExecuteTestSeq();
// How the test sequence is started as a series (default: protocol
// execution's series start, without waiting); tests put a recorder here.
using StartSeriesProc = bool (*)(StimulationRecord* sequence);
extern StartSeriesProc StartSeries;
bool ExecuteTestProtocol();
// The present board's entry names a protocol that exists, or a sequence with
// segments and without a continuous segment; FALSE with the reason told.
bool ValidDovurSeq();
bool ValidTestSeq(Strings::CStr name);
// The membrane resistance from a stored sweep of the test sequence: the two
// segments after the zero segment (or the first two) of the first amplifier
// trace, their second-half means and their voltage step. Fails silently.
void RmembFromTestSeq(SweepRecord* sweep);

// Where the sweep's samples come from: count samples from sample first of
// the trace (settable for tests; by default the trace's own samples or the
// data file's).
using SampleReader = bool (*)(SweepRecord* sweep, TraceRecord* trace, int32_t first, int32_t count,
                              const float*& samples);
extern SampleReader ReadSamples;

void ModuleInit();

}  // namespace TestSequence
