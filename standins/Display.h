// Display (stand-in): how the oscilloscope finds the traces of a sweep and
// their samples, and its leak-to-main-trace query. Stand-in until the oscilloscope exists: tests and the
// stand-in start procedure register traces with their in-memory data here.
// Trace counts 33 to 36 are the four trace buffers (`TraceBuffer`).
#pragma once

#include <cstdint>
#include <vector>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "records/Vivero.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace Display {

// Registers (or replaces) the trace of `sweep` with trace count 1..32 and
// its samples (DataPoints of the record); a nil trace removes the entry.
void SetTrace(const void* sweep, int32_t traceCount, TraceRecord* trace, float* data);
void ClearTraces();

// The trace of `sweep` with that trace count; 33..36 give the trace held by
// that trace buffer. False when there is none.
bool TraceCountToTrace(const void* sweep, int32_t traceCount, TraceRecord*& trace);
// The in-memory samples of a trace, nil when it has none (nothing is loaded).
float* GetTraceData(const void* series, const void* sweep, const TraceRecord* trace, bool load);

// The oscilloscope's leak-to-main-trace query: the settable answer; without
// one no main trace is found.
using LeakToMainHook = bool (*)(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);
extern LeakToMainHook LeakToMainAnswer;
// Finds the main trace to which a leak trace belongs in the same sweep;
// FALSE when there is none.
bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);

// The display buffer of a trace count (0..36): 4 x MaxSamplePoints bytes,
// kept in the program state's display entry (`Samples`); FALSE when it
// cannot be had.
bool AllocateTempBuffer(int32_t traceCount, int32_t& bytes);

// Page numbering of the oscilloscope (nothing in the stand-in).
inline void AbsolutePageNumber() {}
inline void UpdatePageNumber() {}

// The oscilloscope's drawing surface as the test dovur draws into it. The
// stand-in keeps what was drawn: the clears, the labelled channels and the
// last polyline of each slot with its scaling.
struct Polyline {
  std::vector<float> y;
  double xLeft = 0, xRight = 0, yBottom = 0, yTop = 0;
  int32_t color = 0;
};
struct Surface {
  int32_t clears = 0;
  std::vector<int32_t> labelledChannels;
  Polyline slots[3];
  int32_t warnings = 0;
  int32_t updates = 0;
};
Surface* GetOffScreenWindow();
void ClearSurface(Surface* surface);
void DrawLabels(Surface* surface, int32_t adcChannel, int32_t color);
void DrawPolyline(Surface* surface, int32_t slot, const float* y, int32_t count, double xLeft, double xRight,
                  double yBottom, double yTop, int32_t color);
void TestDovurWarning();
void MarkForUpdate();
// Grid and labels of the window's current coordinate system (label mode 0
// labels, 1 grid + labels, 2 grid + values) with the units and colour. The
// stand-in draws nothing and keeps the call's arguments.
struct LabelCall {
  int32_t calls;
  char xUnit[16], yUnit[16];
  int32_t mode;
  double x0, y0, x1, y1;  // the coordinate system in force
};
extern LabelCall LastLabels;
void DrawLabels(Graphics::GraphicsWindow* window, Strings::CStr xUnit, Strings::CStr yUnit, int32_t mode,
                const ToolkitTypes::RGBColor& color);

// The leak trace of a main trace in the same sweep (the trace whose
// identifier is the main trace's leak identifier): the settable answer;
// without one no leak trace is found.
using LeakTraceHook = bool (*)(const void* sweep, const Vivero::TraceRecord* trace, Vivero::TraceRecord*& leak);
extern LeakTraceHook LeakTraceAnswer;
bool GetLeakTrace(const void* sweep, const Vivero::TraceRecord* trace, Vivero::TraceRecord*& leak);
// The display scale index of a trace: its trace count; a leak trace uses
// its main trace's.
int32_t GetScaleIndex(Vivero::TraceRecord* trace);
// The display's temporary sample buffer of that index (0..36), sized for
// the state's MaxSamplePoints floats. FALSE when it cannot be had.
bool AllocateTempBuffer(int32_t index, float*& buffer, int32_t& bytes);

void ModuleInit();

}  // namespace Display
