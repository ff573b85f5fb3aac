// TraceDisplayCalls: the oscilloscope, the trace buffers, the sample format
// conversion and the Control window as the experiment files (`DataFile`,
// `FileIO`, `MarkerDialog`, `FileDialog`) reach them: the oscilloscope's
// scratch buffer, leak-trace and scale lookups, showing a sweep, wiping and
// redrawing, the running-average buffer of a trace count, the conversion
// between stored and in-memory samples, and the window to bring to front.
//
// The program's start-up (`TvnInitialize::InstallTraceDisplayCalls`) hands
// the subsystems' procedures to `SetProcs`. Every procedure here calls the
// installed one; until one is installed a call does nothing and a question
// answers FALSE (a number 0, a pointer nil).
#pragma once

#include <cstdint>

// The records passed (ui/dialogs/DialogTypes.h, records/Vivero.h).
namespace DialogTypes {
struct DialogRecord;
}  // namespace DialogTypes
namespace Vivero {
struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace TraceDisplayCalls {

struct Procs {
  // The oscilloscope (Display::AllocateTempBuffer, GetLeakTrace,
  // GetScaleIndex, Sweep, Wipe, Last := {}; OsciProcs::DrawLast, SetPage).
  bool (*AllocateTempBuffer)(int32_t traceCount, float*& buffer, int32_t& bytes);
  bool (*GetLeakTrace)(const void* sweep, const Vivero::TraceRecord* mainTrace, Vivero::TraceRecord*& leak);
  int32_t (*GetScaleIndex)(const Vivero::TraceRecord* trace);
  bool (*DisplaySweep)(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                       bool fromFile, bool checkAbort, bool checkPage);
  void (*Wipe)();
  void (*ForgetLastDrawn)();
  void (*RecordsRemoved)();
  void (*DrawLast)();
  void (*SetPage)();
  // The running-average buffers (TraceProperty::TBufferCorrIndex,
  // TraceBuffer::Count, Trace, Data).
  int32_t (*TraceBufferIndex)(int32_t traceCount);
  int32_t (*TraceBufferCount)();
  Vivero::TraceRecord* (*TraceBufferTrace)(int32_t b);
  float* (*TraceBufferData)(int32_t b);
  // The sample format conversion (VectorUt::ConvertFormat, ModuleInit).
  bool (*ConvertFormat)(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                        double factor, double offset, bool memoryTarget);
  void (*VectorUtModuleInit)();
  // The Control window (ControlDialog::Dialog).
  DialogTypes::DialogRecord* ControlWindow;
};
// Installs the subsystems' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

bool AllocateTempBuffer(int32_t traceCount, float*& buffer, int32_t& bytes);
bool GetLeakTrace(const void* sweep, const Vivero::TraceRecord* mainTrace, Vivero::TraceRecord*& leak);
int32_t GetScaleIndex(const Vivero::TraceRecord* trace);
[[nodiscard]] bool DisplaySweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, bool fromFile,
                  bool checkAbort, bool checkPage);
void Wipe();
// Forgets the last drawn group, series, sweep and trace (the next redraw
// starts afresh).
void ForgetLastDrawn();
// Records of the data tree were freed: the last drawn records are
// forgotten, the display's trace buffers flushed and the temporary sample
// blocks released (all of them know their traces by address, and a new
// record may get a freed one's address).
void RecordsRemoved();
void DrawLast();
void SetPage();
int32_t TraceBufferIndex(int32_t traceCount);
int32_t TraceBufferCount();
Vivero::TraceRecord* TraceBufferTrace(int32_t b);
float* TraceBufferData(int32_t b);
bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget);
void VectorUtModuleInit();
DialogTypes::DialogRecord* ControlWindow();

}  // namespace TraceDisplayCalls
