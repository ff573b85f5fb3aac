// ExpPict, ExpPrinter (stand-in): the export writers of the picture and
// printer formats, which are not built yet. Each call is recorded in
// StandinCalls under its name ("ExpPict::DoExport", "ExpPrinter::Print",
// "ExpPrinter::PagePropertiesTraces") and writes nothing.
#pragma once

namespace ExpPict {
void DoExport();
}  // namespace ExpPict

namespace ExpPrinter {
void Print();
// The page properties of trace printing.
void PagePropertiesTraces();
void InitModule();
}  // namespace ExpPrinter
