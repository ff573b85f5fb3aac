// Export (stand-in): see Export.h.
#include "standins/Export.h"

#include "base/Strings.h"
#include "records/StimBase.h"
#include "standins/ExpBase.h"
#include "standins/StandinCalls.h"
#include "standins/TreeProcs.h"

namespace Export {

std::vector<Request> Requests;
bool DoExportAnswer = true;

bool DoExport() {
  TreeProcs::RecordWithFlags("Export::DoExport");
  Requests.push_back(Request{Strings::ToStd(ExpBase::FileName), TreeProcs::Selection, ExpBase::IsProtExport,
                             ExpBase::AutoOverwrite, StimBase::State.ShowAlerts, StimBase::State.ExportFull});
  return DoExportAnswer;
}

void DoPrint() { TreeProcs::RecordWithFlags("Export::DoPrint"); }

}  // namespace Export

namespace ExpPrinter {

void PagePropertiesTraces() { StandinCalls::Record("ExpPrinter::PagePropertiesTraces"); }

}  // namespace ExpPrinter
