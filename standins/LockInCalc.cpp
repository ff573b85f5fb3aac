// Stand-in; see LockInCalc.h.
#include "standins/LockInCalc.h"

namespace LockInCalc {

namespace {
// Counts the calls of the chunk-wise lock-in and lets ContextsAnswer decide what its two set-up
// calls return, without touching the data passed in.
LockInRecord gRecord{};
}

bool ExtendedFields = false;
// Points at a zeroed record from the start, so readers find Mode 0 without any set-up.
LockInRecord* LockInPtr = &gRecord;

bool ContextsAnswer = false;
ContinuousCalls Calls{};

bool SetupContinuous(void*, int32_t*, int32_t) {
  ++Calls.setup;
  return ContextsAnswer;
}
bool InitContinuousSweep(void*, void*, void*) {
  ++Calls.initSweep;
  return ContextsAnswer;
}
void ComputeChunk(void*, void*, int32_t, int32_t, void*) { ++Calls.chunks; }
void ComputeResults() { ++Calls.results; }
void ContinuousSweepDone() { ++Calls.sweepsDone; }
void ClearChunks() { ++Calls.clears; }
void FinishContinuous() { ++Calls.finishes; }

void ModuleInit() {}

}  // namespace LockInCalc
