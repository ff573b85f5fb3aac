// ExportCalls: the exports as the modules below `export/` reach them: the
// ASCII export's services (the output file's choice, the work line, the
// shown part of a trace, the Notebook's line count: `ExpASCII`), the
// MAT-file writer's arrays (`MatFile`), the analysis graphs' names and wave
// ends (`OnlineExport`) and the printing of the analysis graphs
// (`ExpPrinter`), for the analysis's own exports and the Replay listings.
//
// Those modules own all of it and describe each procedure;
// `Export::InstallExportCalls` hands their procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing and a question answers FALSE.
#pragma once

#include <cstdint>

#include "base/Strings.h"

struct OnlineFunctionRecord;
namespace Vivero {
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace ExportCalls {

struct Procs {
  // ExpASCII
  bool (*SelectFile)(Strings::CStr prompt, Strings::CStr extension);
  void (*AddWork)();
  void (*ConcatNDigits)(Strings::Str destination, Strings::CStr text, int32_t width, bool quoted);
  bool (*GetDataOffsets)(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                         int32_t& first, int32_t& count);
  void (*CountNotebookLines)();
  // MatFile
  void (*AppendLongrealArrayTags)(int32_t rows, int32_t columns, Strings::CStr name);
  void (*AppendLongReal)(double value);
  bool (*WriteScratch)();
  // OnlineExport
  void (*MakeGraphName)(const Vivero::SeriesRecord* series, int32_t graph, Strings::Str name);
  void (*AddFunctionName)(Strings::Str line, const OnlineFunctionRecord* function);
  void (*AppendWaveEnd)(const OnlineFunctionRecord* function, Strings::CStr waveName);
  // ExpPrinter
  void (*PrintGraphs)();
  void (*ModuleInit)();  // Export::ModuleInit
};
// Installs the exports' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ExpASCII
bool SelectFile(Strings::CStr prompt, Strings::CStr extension);
void AddWork();
void ConcatNDigits(Strings::Str destination, Strings::CStr text, int32_t width, bool quoted);
bool GetDataOffsets(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                    int32_t& first, int32_t& count);
void CountNotebookLines();

// MatFile
void AppendLongrealArrayTags(int32_t rows, int32_t columns, Strings::CStr name);
void AppendLongReal(double value);
bool WriteScratch();

// OnlineExport
void MakeGraphName(const Vivero::SeriesRecord* series, int32_t graph, Strings::Str name);
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* function);
void AppendWaveEnd(const OnlineFunctionRecord* function, Strings::CStr waveName);

// ExpPrinter
void PrintGraphs();

// Brings the owner up: the installed Export::ModuleInit, so that an
// initialisation chain that reaches this module initialises the exports.
void ModuleInit();

}  // namespace ExportCalls
