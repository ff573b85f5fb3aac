// OnlineFit: the measurements the analysis run applies to one trace of a
// sweep for one analysis function: extrema with cubic refinement, baseline
// correction, automatic bounds, threshold crossings, charge sums, the
// action-potential measures, the mean of valid samples, the stimulus
// amplitude of a segment, the value of a trace's solution, and the
// point-by-point evaluation of a trace equation.
//
// Samples are 32-bit reals; results are 64-bit reals, LongMath::NaN when a
// measure cannot be computed. "samples" is the trace's array from the left
// cursor on; "first"/"last" are the cursor indices counted from the trace's
// first sample; "segStart"/"segPoints" the analysed segment (0 and the
// trace's point count with cursors relative to the trace). The routines
// share one scratch vector and are not re-entrant (main thread only).
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"
#include "numerics/equations/ParserProcs.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace OnlineFit {

// The extremum measure of kinds 7, 8, 9, 14, 53, 75, 76, 103 and 104; NaN
// for another kind. Sets the function's ResultTime.
double MinMax(OnlineFunctionRecord& function, const SeriesRecord* series, const SweepRecord* sweep,
              const TraceRecord* trace, StimulationRecord* stimulation, const float* samples, int32_t segStart,
              int32_t segPoints, int32_t first, int32_t last);
// The extremum of the cursor range by kind and its fractional position
// from the left cursor; refined by a cubic fit unless noFit.
void ComputeExtrema(int32_t kind, bool noFit, const float* samples, int32_t segPoints, int32_t first, int32_t last,
                    double& amplitude, double& position);
// The samples minus the straight line through the means of their first and
// last few samples, in the scratch vector (nil when it cannot be had).
float* MakeBaselineCorrectedTrace(const float* samples, int32_t count);
// Automatic bounds inside a segment: the steepest rise and the steepest
// fall after it. segment points at the segment's first sample.
bool ComputeAutoPeak(OnlineFunctionRecord& function, const SeriesRecord* series, const SweepRecord* sweep,
                     const TraceRecord* trace, StimulationRecord* stimulation, const float* segment,
                     int32_t segStart, int32_t segPoints, int32_t& left, int32_t& right);
// The amplitude at a (fractional) position of the second trace, or of the
// stimulus without one; unit := its unit. NaN when the position lies
// outside the second trace.
double IndexToAmplitude(StimulationRecord* stimulation, const SeriesRecord* series, const SweepRecord* sweep,
                        const TraceRecord* trace, double position, int32_t secondTrace, int32_t averaging,
                        Strings::Str unit);
// The trace of count secondTrace in the sweep and the position aligned to
// it by time; its samples are read with TraceRange.
bool GetVoltageTrace(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                     double position, int32_t secondTrace, const TraceRecord*& second, double& aligned);
double OffsetFromLeftCursorToTime(double position, const TraceRecord* trace, int32_t segStart, int32_t first,
                                  uint8_t cursorSource);
double ComputeThresholdTime(OnlineFunctionRecord& function, const TraceRecord* trace, double level,
                            const float* samples, int32_t count, int32_t averaging, int32_t segStart, int32_t first);
double ComputeThresholdAmpl(OnlineFunctionRecord& function, StimulationRecord* stimulation,
                            const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                            int32_t secondTrace, double level, const float* samples, int32_t count,
                            int32_t averaging, int32_t first);
double ComputeThresholdCrossings(double level, const float* samples, int32_t count, int32_t averaging,
                                 uint8_t direction);
// Normal mode: the fractional position of the first crossing (n + 1 when
// none, -1 when every mean equals the level); count mode: the count.
double FindThresholdCrossingIndex(double level, const float* samples, int32_t count, int32_t averaging,
                                  bool countMode, int32_t direction, bool skipInvalid);
double ComputeAnodicIntegral(const float* samples, int32_t count);
double ComputeCathodicIntegral(const float* samples, int32_t count);
// The action-potential measure of kinds 84 to 95; reads the samples of the
// baseline segment and of the measuring range itself.
double RiseTimeFit(StimulationRecord* stimulation, const SweepRecord* sweep, const TraceRecord* trace,
                   OnlineFunctionRecord& function);
double ComputeMean(const TraceRecord* trace, const float* samples, int32_t count);
// The sum of the valid samples.
double SumOfValid(const float* samples, int32_t count);
double SolutionToValue(const TraceRecord* trace, bool internal);
double SegmentAmplitude(const SweepRecord* sweep, const TraceRecord* trace, StimulationRecord* stimulation,
                        StimSegmentRecord* segment);

// Evaluates `text` for the count points of `data` (x = xStart + k *
// xInterval for point k, i = firstIndex + k, the trace index of the point;
// y = the point, which the result replaces; Q the running
// trapezoid integral and dt the difference quotient, both 0 at the first
// point), with `resolver` and `sweep` for the trace references. Returns the
// points computed, 0 on an error (its text in error). Without data and
// without a sweep one point (y 0) is evaluated as a check; without data but
// with a sweep or more than one point: "Equation: calling with illegal
// parameters".
int32_t ComputeTraceEquation(const void* sweep, double xStart, double xInterval, int32_t count, int32_t firstIndex,
                             float* data, Strings::CStr text, TraceCountToDataAdrProc resolver, Strings::Str error);

// The shared work area of at least count floats; nil when it cannot be had.
float* Scratch(int32_t count);

// The samples first .. first + count - 1 of a trace (counted from the
// trace's first sample) as one array: in place when the samples the display
// or the trace holds cover them, else read from the data file into work
// area `area` (0: the measured trace, 1: a second trace), which the next
// read into the same area overwrites. Nil when the range leaves the trace
// or cannot be read. A display page holds only part of a long trace; a
// measure must never read beyond what is held.
enum : int32_t { MeasuredArea = 0, SecondArea = 1 };
const float* TraceRange(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                        int32_t first, int32_t count, int32_t area);

void ModuleInit();

}  // namespace OnlineFit
