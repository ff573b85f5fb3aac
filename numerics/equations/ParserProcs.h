// ParserProcs: the program's own names for the expression parser.
//
// `ParserExtension` is the extension procedure every caller in the program
// hands to `Parser::StringToReal`. The caller describes the evaluation in a
// `ParserExtensionArgs` record (prepared by `InitExtensionArgs`):
//   AMPL                      the given amplitude (amplitude mode)
//   X                         the given X (range mode; refused while X is not
//                             allowed), else the point's x (trace mode)
//   Y, Q, DT, I               the point's value, integral, difference
//                             quotient and index (trace mode)
//   F[i]                      the last result of analysis function i
//   P[i]                      amplifier parameter i - 1
//   V[i]                      user value i (1..32) of the configuration
//   TB[i]                     the current point of trace buffer i (trace mode)
//   TR[i], TR[name]           the current point of the trace with trace count
//                             i, or with that name in the oscilloscope's
//                             trace list (trace mode)
//   ICON[descriptor]          the value of the dialog item the descriptor names
// An index is rounded half away from zero; one outside its range gives
// "Incorrect function index". Other names give "Unknown token".
//
// Two resolvers find the samples of a trace by its trace count: one for
// recorded data, one for the sweep being acquired.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "numerics/equations/Parser.h"
#include "records/Vivero.h"

// Finds the trace with `traceCount` of the sweep `context` and its REAL
// samples. On entry count is the number of points needed (0 = all); on
// return the number that may be read. False with a message.
using TraceCountToDataAdrProc = bool (*)(int32_t traceCount, const void* context, TraceRecord*& trace,
                                         float*& data, int32_t& count, Strings::Str error);

struct ParserExtensionArgs {
  bool rangeMode;       // X is the given range X
  bool xAllowed;        // in range mode: false while a range text is evaluated
  double rangeX;
  int32_t lastFunction;  // set to i whenever F[i] is evaluated
  bool traceMode;       // evaluation over the points of a trace
  const void* traceContext;  // the sweep TR reads, nil when none
  TraceCountToDataAdrProc traceResolver;
  double x;             // x-start + index * x-increment
  double y;             // the point's value
  double q;             // sum of (y[i] + y[i-1]) / 2 * dx up to the point
  double dt;            // (y[i] - y[i-1]) / dx
  int32_t index;        // the point's index (from 0)
  bool amplitudeMode;   // AMPL is available
  double amplitude;
};

namespace ParserProcs {

// Clears every field and installs Offline_TraceCountToDataAdr.
ParserExtensionArgs* InitExtensionArgs(ParserExtensionArgs& args);

bool ParserExtension(bool lookup, Strings::CStr name, Strings::CStr text, int32_t& position, double argument,
                     bool& isValue, double& result, Strings::Str error, ParserExtensionArgs* args);

// Recorded data: the trace's in-memory samples; the count delivered is the
// trace's number of points. "Trace-n not found", "Trace-n failed to load".
bool Offline_TraceCountToDataAdr(int32_t traceCount, const void* context, TraceRecord*& trace, float*& data,
                                 int32_t& count, Strings::Str error);
// The sweep being acquired: its in-memory samples, the count reduced to the
// trace's points when 0 or larger was asked.
bool OnlineVivero_TraceCountToDataAdr(int32_t traceCount, const void* context, TraceRecord*& trace, float*& data,
                                      int32_t& count, Strings::Str error);

// When a bracket holding a trace list name follows the name (position on the
// name's last character), the trace count of that entry, with the position
// left on the closing bracket; else false with text and position untouched.
bool IsTraceID(Strings::CStr text, int32_t& position, int32_t& traceCount, Strings::Str error);

// Writes the help of the equation language to the Notebook.
void WriteHelp(Strings::CStr title, bool traceMode, bool amplitudeMode);

// Removes leading blanks, then leading tabs, then trailing blanks.
void Trim(Strings::Str text);

void ModuleInit();

}  // namespace ParserProcs
