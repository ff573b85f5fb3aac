// Export (stand-in): see Export.h.
#include "standins/Export.h"

#include "base/Strings.h"
#include "config/Setup.h"
#include "files/ExpBravikV8.h"
#include "base/IOBytes.h"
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
  // The one format that exists already: the older program's file set, at
  // the level of the Replay selection.
  if (Setup::Settings.ExportTarget == 5 && StimBase::State.DataFile.DataFileRec.isOpen) {
    ExpBase::ExportError = false;
    ExpBase::TargetLevel = StimBase::State.DataFile.TargetLevel;
    ExpBravikV8::DoExport();
    if (ExpBase::IOHandle.isOpen) IOBytes::Close(ExpBase::IOHandle);
    return !ExpBase::ExportError;
  }
  return DoExportAnswer;
}

void DoPrint() { TreeProcs::RecordWithFlags("Export::DoPrint"); }

}  // namespace Export

namespace ExpPrinter {

void PagePropertiesTraces() { StandinCalls::Record("ExpPrinter::PagePropertiesTraces"); }

}  // namespace ExpPrinter
