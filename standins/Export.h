// Export (stand-in): the export dispatcher as protocol events call it.
// Stand-in until the export subsystem exists: each export asked for is
// recorded with the switches in force, and the answer is settable.
#pragma once

#include <string>
#include <vector>

namespace Export {

// Exports the marked or selected target of the Replay window to
// ExpBase::FileName; TRUE when it was written.
bool DoExport();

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
