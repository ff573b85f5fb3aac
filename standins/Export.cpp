// Export (stand-in): see Export.h.
#include "standins/Export.h"

#include <string>

#include "base/Strings.h"
#include "config/Setup.h"
#include "files/ExpBravikV8.h"
#include "base/IOBytes.h"
#include "records/StimBase.h"
#include "standins/ExpBase.h"
#include "standins/StandinCalls.h"

namespace Export {

namespace {

// Records a call with the tree-walk switches set at that moment.
void RecordWithFlags(const char* name) {
  std::string call = name;
  const StimBase::StateRecord& state = StimBase::State;
  if (state.OnlyMarked) call += " marked";
  if (state.MarkedIteration) call += " children";
  if (state.ExportFull) call += " full";
  StandinCalls::Record(call.c_str());
}

}  // namespace

std::vector<Request> Requests;
bool DoExportAnswer = true;

bool DoExport() {
  RecordWithFlags("Export::DoExport");
  Requests.push_back(Request{Strings::ToStd(ExpBase::FileName), StimBase::State.DataFile.Target, ExpBase::IsProtExport,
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

void DoPrint() { RecordWithFlags("Export::DoPrint"); }

}  // namespace Export

namespace ExpPrinter {

void PagePropertiesTraces() { StandinCalls::Record("ExpPrinter::PagePropertiesTraces"); }

}  // namespace ExpPrinter
