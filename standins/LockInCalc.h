// LockInCalc (stand-in): the lock-in configuration that the channel lists
// read. Stand-in until the lock-in subsystem exists; tests set the answers.
#pragma once

#include <cstdint>

namespace LockInCalc {

struct LockInRecord {
  uint8_t Mode;  // 1..3 enable the extended entries, 3 also CV and GP
};

extern bool ExtendedFields;    // the lock-in offers its extended modes
extern LockInRecord* LockInPtr;

// Chunk-wise lock-in of a continuous recording. No lock-in device is
// configured here, so no computation context is ever built: SetupContinuous
// and InitContinuousSweep answer ContextsAnswer (FALSE unless a test sets
// it) and the rest only count their calls.
extern bool ContextsAnswer;
struct ContinuousCalls {
  int32_t setup, initSweep, chunks, results, sweepsDone, clears, finishes;
};
extern ContinuousCalls Calls;
bool SetupContinuous(void* stimulation, int32_t* skippedSamples, int32_t counts);
bool InitContinuousSweep(void* stimulation, void* sweep, void* series);
void ComputeChunk(void* stimulation, void* segment, int32_t firstSample, int32_t samples, void* trace);
void ComputeResults();
void ContinuousSweepDone();
void ClearChunks();
void FinishContinuous();

void ModuleInit();

}  // namespace LockInCalc
