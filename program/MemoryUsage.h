// MemoryUsage: the memory the configured acquisition limits need, the
// buffer heap's figures in the Notebook, and the one alert every module
// shows when a large buffer cannot be allocated.
//
// The estimate depends on the limits that take effect at the next start
// (NextMaxSamplePoints, NextMaxStimPoints, MaxStimTraces): 24,000,000 bytes
// for the program, plus a factor of bytes per sample point and per stimulus
// point.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace MemoryUsage {

inline constexpr double kMinimumUsage = 24'000'000.0;

struct Factors {
  int32_t sample;    // bytes per sample point: 436, or 452
  int32_t stimulus;  // bytes per stimulus point: 90 + 12 per stimulus trace, 8 more
};
// Exactly one of the factors gets its extra amount: the stimulus factor 8
// when the stimulus limit is at least twice the sample limit, otherwise the
// sample factor 16.
Factors ComputeFactors(int32_t maxSamplePoints, int32_t maxStimPoints, int32_t maxStimTraces);

struct Estimate {
  Factors factors;
  double sampleBytes, stimulusBytes, total;
  int64_t heapTotal, heapUsed, heapFree;
};
// The estimate for the configured limits and the heap's figures; writes the
// usage table and/or the heap line to the Notebook.
Estimate CheckAndWrite(bool writeTable, bool writeAlloc);
void WriteUsage();
void WriteAlloc();
// The start-up hook: computes the estimate; when it is more than the
// computer's memory and swap space in all, the allocation alert says so.
void CheckAtStart();

// A beep and an OK alert: the caller's sentence, two line ends and the
// explanation, in a text of 256 characters (cut there).
void ErrorAlert(Strings::CStr message);

void ModuleInit();

}  // namespace MemoryUsage
