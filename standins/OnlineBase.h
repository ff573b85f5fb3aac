// OnlineBase, OnlineFill (stand-in): what the online analysis offers other
// windows until it exists: the switch between the method pool and the
// assigned pool, and the active analysis function whose bounds the
// Oscilloscope's cursors edit, with the functions by index. Tests set them.
#pragma once

#include <cstdint>

namespace OnlineBase {

// TRUE when analysis methods come from the assigned pool.
extern bool UseAssignedPool;

// The fields of an analysis function the cursors read and write.
struct AnalysisFunction {
  double LeftBound = 0, RightBound = 1;  // fractions of the reference span
  int32_t XSegmentOffset = 0, YSegmentOffset = 0;
  int32_t TraceCount = 1;
  int32_t FunctionKind = 0;
  int32_t CursorReference = 1;  // 1: relative to the trace, else to a segment
  int32_t ReferenceFunction = 0;
  double TimePosition = 0;  // the last position the function found (seconds)
  int32_t XSegment = 1, YSegment = 1;  // the stimulus segments it measures
  bool UseYSegment = true;
};

// The selected analysis function; nil when none is selected.
extern AnalysisFunction* OnlineFunction;

void ModuleInit();

}  // namespace OnlineBase

namespace OnlineFill {
// Function n (from 1); nil when there is none (settable table).
OnlineBase::AnalysisFunction* GetFunction(int32_t n);
void SetFunction(int32_t n, OnlineBase::AnalysisFunction* function);
}  // namespace OnlineFill
