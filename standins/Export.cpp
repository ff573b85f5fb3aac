// Export (stand-in): see Export.h.
#include "standins/Export.h"

#include "standins/StandinCalls.h"
#include "standins/TreeProcs.h"

namespace Export {

void DoExport() { TreeProcs::RecordWithFlags("Export::DoExport"); }
void DoPrint() { TreeProcs::RecordWithFlags("Export::DoPrint"); }

}  // namespace Export

namespace ExpPrinter {

void PagePropertiesTraces() { StandinCalls::Record("ExpPrinter::PagePropertiesTraces"); }

}  // namespace ExpPrinter
