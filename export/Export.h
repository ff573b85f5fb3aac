// Export: the one front end of every export and printout of the Replay
// window's target.
//
// DoExport checks that an export can run, prepares the full-sweeps mode,
// sets the shared state (ExpBase), calls the writer of the export format
// ("ExportTarget": 0 ASCII, 1 Igor Pro, 2 MAT, 3 PICT, 4 printer, 5 the older
// program's version-8 file set) and afterwards closes the export file and
// restores what it changed. The outcome is ExpBase::Error (empty on success)
// and the Notebook.
//
// A second export while one runs is refused with the Notebook line "Cannot
// export while exporting... " and leaves the running export's error text.
// Other refusals (ExpBase::Error holds them; a modal alert only while alerts
// are allowed): "Neither Traces nor Analysis to export!", " ## No valid Target selected for export ## "
// (Notebook only), "\"Export Full Sweeps\" not available for PICT !". Full
// sweeps with the Igor or printer formats switch "OverlayTraces" on with the
// Notebook line "\"Export Full Sweeps\" requires \"Overlay Traces\" on.".
// Main thread only.
#pragma once

namespace Export {

// Runs one export of the Replay target; TRUE when ExpBase::Error is empty
// afterwards.
[[nodiscard]] bool DoExport();
// DoExport as a printout: "ExportTarget" 4, "ExportOnline" 1, "ExportSweep"
// on for its duration.
void DoPrint();
// At program end: closes the export file when it is still open.
void Shutdown();
// The state of every export module to its start values.
void InitAllModules();

// A procedure that takes the whole export's place while set (nil: none):
// DoExport calls it with the callers' settings in force and answers its
// result. The callers' tests see through it what an export was asked for.
using ReplacementProc = bool (*)();
extern ReplacementProc Replacement;
// Hands the exports' procedures that the analysis and the Replay listings
// call (ExpASCII's services, MatFile's arrays, OnlineExport's names,
// ExpPrinter::PrintGraphs) to the table ExportCalls; ModuleInit does it.
void InstallExportCalls();
void ModuleInit();

}  // namespace Export
