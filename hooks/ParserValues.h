// ParserValues: the values of the running program that the equation parser
// (`ParserProcs`) and the trace equations (`TraceMath`) read: the traces of
// a sweep and their samples, the names of the oscilloscope's trace list, the
// trace buffers, the analysis's last results and its trace equations, the
// amplifier's parameters and the dialog items a macro names.
//
// The modules that own them describe each procedure;
// `ProtMacros::InstallParserValues` hands their procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same module
// and name; until one is installed a call does nothing, a question answers
// FALSE and a number or pointer is 0.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Vivero {
struct TraceRecord;
}

namespace ParserValues {

// Finds a trace and its samples by trace count (ParserProcs.h's
// TraceCountToDataAdrProc).
using TraceResolver = bool (*)(int32_t traceCount, const void* context, Vivero::TraceRecord*& trace, float*& data,
                               int32_t& count, Strings::Str error);

struct Procs {
  bool (*Display_TraceCountToTrace)(const void* sweep, int32_t traceCount, Vivero::TraceRecord*& trace);
  float* (*Display_GetTraceData)(const void* series, const void* sweep, const Vivero::TraceRecord* trace, bool load,
                                 int32_t& first, int32_t& count);
  bool (*Display_ReadSamples)(const void* sweep, Vivero::TraceRecord* trace, int32_t first, int32_t count,
                              float* target);
  bool (*TempBuffer_Get)(const Vivero::TraceRecord* trace, int32_t n, float*& block, int32_t& bytes,
                         bool& sameTrace);
  void (*OsciDialog_GetTraceListEntry)(int32_t n, Strings::Str name);
  Vivero::TraceRecord* (*TraceBuffer_Trace)(int32_t b);
  float* (*TraceBuffer_Data)(int32_t b);
  double (*OnlineRun_GetLastResult)(int32_t n);
  int32_t (*OnlineFit_ComputeTraceEquation)(const void* sweep, double xStart, double xInterval, int32_t count,
                                            int32_t firstIndex, float* data, Strings::CStr text, TraceResolver resolver,
                                            Strings::Str error);
  bool (*Amplifier_GetParamValue)(int32_t n, double& value);
  bool (*ProtMacros_GetItemValue)(Strings::CStr reference, double& value, Strings::Str error);
  void (*ModuleInit)();  // the ModuleInit of every owner
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

namespace Display {
bool TraceCountToTrace(const void* sweep, int32_t traceCount, Vivero::TraceRecord*& trace);
// The samples held of a trace: count of them from sample first on.
float* GetTraceData(const void* series, const void* sweep, const Vivero::TraceRecord* trace, bool load,
                    int32_t& first, int32_t& count);
// Reads count stored samples of the trace from sample first on into target,
// leaving the trace record as it was; FALSE when they cannot be read.
bool ReadSamples(const void* sweep, Vivero::TraceRecord* trace, int32_t first, int32_t count, float* target);
}  // namespace Display

namespace TempBuffer {
// Lends temporary sample block n for the trace; sameTrace when it was last
// lent to this very trace. FALSE when there is none.
bool Get(const Vivero::TraceRecord* trace, int32_t n, float*& block, int32_t& bytes, bool& sameTrace);
}  // namespace TempBuffer

namespace OsciDialog {
// The entries of the trace list (OsciDialog::MaxEntries).
inline constexpr int32_t MaxEntries = 36;
void GetTraceListEntry(int32_t n, Strings::Str name);
}  // namespace OsciDialog

namespace TraceBuffer {
// The trace buffers (TraceBuffer::Count).
inline constexpr int32_t Count = 4;
Vivero::TraceRecord* Trace(int32_t b);
float* Data(int32_t b);
}  // namespace TraceBuffer

namespace OnlineRun {
double GetLastResult(int32_t n);
}  // namespace OnlineRun

namespace OnlineFit {
int32_t ComputeTraceEquation(const void* sweep, double xStart, double xInterval, int32_t count, int32_t firstIndex,
                             float* data, Strings::CStr text, TraceResolver resolver, Strings::Str error);
}  // namespace OnlineFit

namespace Amplifier {
bool GetParamValue(int32_t n, double& value);
}  // namespace Amplifier

namespace ProtMacros {
bool GetItemValue(Strings::CStr reference, double& value, Strings::Str error);
}  // namespace ProtMacros

// Brings the owners up: the installed procedure calls the ModuleInit of
// Amplifier, Display, OsciDialog, TempBuffer, TraceBuffer, OnlineRun, OnlineFit and
// ProtMacros, so that the parser's initialisation brings them up as before.
void ModuleInit();

}  // namespace ParserValues
