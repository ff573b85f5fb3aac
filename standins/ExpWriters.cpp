// ExpPict, ExpPrinter (stand-in): see ExpWriters.h.
#include "standins/ExpWriters.h"

#include "standins/StandinCalls.h"

namespace ExpPict {
void DoExport() { StandinCalls::Record("ExpPict::DoExport"); }
}  // namespace ExpPict

namespace ExpPrinter {
void Print() { StandinCalls::Record("ExpPrinter::Print"); }
void PagePropertiesTraces() { StandinCalls::Record("ExpPrinter::PagePropertiesTraces"); }
void InitModule() {}
}  // namespace ExpPrinter
