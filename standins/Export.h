// Export (stand-in): printing and exporting the Replay window's targets.
// Stand-in until the exports exist: each call is recorded in StandinCalls as
// "Export::DoExport" or "Export::DoPrint" with the replay selection flags
// (see TreeProcs::RecordWithFlags).
#pragma once

namespace Export {

void DoExport();
void DoPrint();

}  // namespace Export

namespace ExpPrinter {

// The page properties of trace printing; recorded as
// "ExpPrinter::PagePropertiesTraces".
void PagePropertiesTraces();

}  // namespace ExpPrinter
