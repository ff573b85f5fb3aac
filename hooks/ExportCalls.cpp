// ExportCalls: see ExportCalls.h.
#include "hooks/ExportCalls.h"

namespace ExportCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Overwrites the full table, so an entry left null in the new one disables a procedure installed
// before. Only the pointers are copied; the functions behind them must stay callable for as long
// as the forwarders are used.
void SetProcs(const Procs& procs) { installed = procs; }

bool SelectFile(Strings::CStr prompt, Strings::CStr extension) {
  return installed.SelectFile != nullptr && installed.SelectFile(prompt, extension);
}
void AddWork() {
  if (installed.AddWork != nullptr) installed.AddWork();
}
void ConcatNDigits(Strings::Str destination, Strings::CStr text, int32_t width, bool quoted) {
  if (installed.ConcatNDigits != nullptr) installed.ConcatNDigits(destination, text, width, quoted);
}
// The first and count outputs are not reset here. On false from a missing entry they still hold
// the caller's values, so check the result before using them as a range.
bool GetDataOffsets(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                    int32_t& first, int32_t& count) {
  return installed.GetDataOffsets != nullptr && installed.GetDataOffsets(series, sweep, trace, first, count);
}
void CountNotebookLines() {
  if (installed.CountNotebookLines != nullptr) installed.CountNotebookLines();
}
void AppendLongrealArrayTags(int32_t rows, int32_t columns, Strings::CStr name) {
  if (installed.AppendLongrealArrayTags != nullptr) installed.AppendLongrealArrayTags(rows, columns, name);
}
void AppendLongReal(double value) {
  if (installed.AppendLongReal != nullptr) installed.AppendLongReal(value);
}
// False can mean a missing entry as well as a false answer from the installed procedure; the two
// look alike to the caller.
bool WriteScratch() { return installed.WriteScratch != nullptr && installed.WriteScratch(); }
// The name is left untouched when no entry is set, so a reused buffer would still show the
// previous graph's name.
void MakeGraphName(const Vivero::SeriesRecord* series, int32_t graph, Strings::Str name) {
  if (installed.MakeGraphName != nullptr) installed.MakeGraphName(series, graph, name);
}
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* function) {
  if (installed.AddFunctionName != nullptr) installed.AddFunctionName(line, function);
}
void AppendWaveEnd(const OnlineFunctionRecord* function, Strings::CStr waveName) {
  if (installed.AppendWaveEnd != nullptr) installed.AppendWaveEnd(function, waveName);
}
void PrintGraphs() {
  if (installed.PrintGraphs != nullptr) installed.PrintGraphs();
}

// Runs the installed initialisation on every call, as no state of earlier calls is kept here.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ExportCalls
