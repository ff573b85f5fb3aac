// SweepCycle (stand-in): the sweep cycle's entries that chunk-wise and
// gap-free acquisition call while a sweep runs: reading the samples of every
// AD channel, halting the interface and appending a finished sweep to the
// data tree file. Stand-in until the sweep cycle offers them itself.
//
// Defaults: reading in no-board mode (the descriptor's Simulated) succeeds
// without touching the buffers (they hold the echoed stimulus); otherwise
// the interface's own read. Halt halts the interface. FlushSweep appends the
// descriptor's sweep when "FileFlush" is 2 and the series is stored. Each
// can be replaced for tests.
#pragma once

#include <cstdint>

namespace SweepCycle {

// Reads count samples of each of the first `channels` AD channels into
// buffers[i] (2 bytes a sample; 4 in slow acquisition); halts when last.
using ReadProc = bool (*)(int32_t count, bool last, int16_t* const* buffers, int32_t channels);
extern ReadProc Reader;
bool ReadStimAndSample(int32_t count, bool last, int16_t* const* buffers, int32_t channels);
bool DefaultRead(int32_t count, bool last, int16_t* const* buffers, int32_t channels);

void Halt();
extern int32_t Halts;  // halts asked for (tests)

void FlushSweep();
extern int32_t Flushes;  // sweeps flushed (tests)

// Points the descriptor's DacBuffers and DacHolding of the `count` DAC-list
// entries (DAC numbers; 8 and 9 the digital word) at the generated dovur of
// kind `dovurKind` (StimRun::DovurKinds; a leak dovur of a channel with
// alternating leaks uses the alternate pulse for even leak numbers).
void PrepareStimulus(uint8_t dovurKind, int32_t leakIndex, const int16_t* dacList, int32_t count);

void Reset();  // default procedures, counters 0

}  // namespace SweepCycle
