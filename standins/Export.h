// Export (stand-in): the export dispatcher and printing of the Replay
// window's targets, as the menus and protocol events call them. Stand-in
// until the export subsystem exists: each call is recorded in StandinCalls
// as "Export::DoExport" or "Export::DoPrint" with the replay selection flags
// (" marked", " children", " full"); each export asked for is also kept with
// the switches in force, and its answer is settable.
#pragma once

#include <string>
#include <vector>

namespace Export {

// Exports the marked or selected target of the Replay window to
// ExpBase::FileName; TRUE when it was written. Export format 5 (the older
// program's version-8 file set) runs the real version-8 export at the
// selection's level; the other formats answer the settable DoExportAnswer.
bool DoExport();
void DoPrint();

// ---- stand-in only ----
struct Request {
  std::string fileName;   // ExpBase::FileName
  void* selection;        // the Replay selection the export works on
  bool protExport;        // ExpBase::IsProtExport
  bool autoOverwrite;     // ExpBase::AutoOverwrite
  bool interactive;       // the program state's ShowAlerts
  bool full;              // the program state's ExportFull
};
extern std::vector<Request> Requests;
extern bool DoExportAnswer;  // TRUE

}  // namespace Export

namespace ExpPrinter {

// The page properties of trace printing; recorded as
// "ExpPrinter::PagePropertiesTraces".
void PagePropertiesTraces();

}  // namespace ExpPrinter
