// TreeProcs (stand-in): see TreeProcs.h.
#include "standins/TreeProcs.h"

#include <string>

#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "records/Tree.h"
#include "records/StimBase.h"
#include "records/Vivero.h"
#include "standins/StandinCalls.h"
#include "ui/windows/TermIO.h"

namespace TreeProcs {

namespace {
// Stands for the Replay window by remembering the selected node, counting requests and returning
// settable answers. Menu commands go to StandinCalls instead, mostly through RecordWithFlags,
// which adds the replay flags of StimBase::State. DisplayOnlineSweep is the exception that does
// real work, since it draws the sweep in the oscilloscope.
int32_t Resets = 0;
}

void ResetSelection() { ++Resets; }
int32_t ResetCount() { return Resets; }

int32_t ScaleDialogPosCalls = 0;

void ScaleDialogPos(bool capture) {
  ++ScaleDialogPosCalls;
  // Only a capture writes the setting; applying leaves TreeShow as it was.
  if (capture) Setup::Settings.TreeShow = false;
}

void* Selection = nullptr;
void NewSelection(void* node, bool /*update*/) { Selection = node; }
int32_t ShownSelections = 0;
bool ShowSelectionAnswer = true;
bool ShowSelection(bool /*analyse*/) {
  ++ShownSelections;
  return ShowSelectionAnswer;
}
int32_t TreeWindowUpdates = 0;

RoutedSweep Routed;

void DisplayOnlineSweep(void* group, void* series, void* sweep, bool lastSweep) {
  ++Routed.count;
  Routed.sweep = sweep;
  Routed.lastSweep = lastSweep;
  // A null sweep has already been counted and stored in Routed; only the drawing is skipped.
  if (sweep == nullptr) return;
  // The new sweep is drawn in the oscilloscope from the samples it holds.
  Display::Sweep(static_cast<Vivero::GroupRecord*>(group), static_cast<Vivero::SeriesRecord*>(series),
                 static_cast<Vivero::SweepRecord*>(sweep), false, false, true);
}

bool DisplaySeries(void* /*group*/, void* /*series*/, bool /*flag*/) { return true; }

namespace {
int32_t parameterUpdates = 0;
}
void UpdateParameters() { ++parameterUpdates; }
int32_t ParameterUpdates() { return parameterUpdates; }
bool DisplaySweepAnswer = true;
int32_t DisplayedSweeps = 0;
bool DisplaySweep(void* /*sweep*/) {
  ++DisplayedSweeps;
  return DisplaySweepAnswer;
}
void MoveTreeLevel() {}
void MoveLeft() {}
// Shares Selection with NewSelection, so the later call of either wins; the level is ignored.
void MoveSelection(void* node, int32_t /*level*/) { Selection = node; }

void RecordWithFlags(const char* name) {
  std::string call = name;
  // The flags are read at call time, so they must be set before the command: with OnlyMarked and
  // ExportFull set, DeleteIt records "TreeProcs::DeleteIt marked full".
  const StimBase::StateRecord& state = StimBase::State;
  if (state.OnlyMarked) call += " marked";
  if (state.MarkedIteration) call += " children";
  if (state.ExportFull) call += " full";
  StandinCalls::Record(call.c_str());
}

void ShowTarget() { RecordWithFlags("TreeProcs::ShowTarget"); }
void DeleteIt() { RecordWithFlags("TreeProcs::DeleteIt"); }
void ZeroOffset() { RecordWithFlags("TreeProcs::ZeroOffset"); }
void AverageSweep() { RecordWithFlags("TreeProcs::AverageSweep"); }
void AverageSeries() { RecordWithFlags("TreeProcs::AverageSeries"); }
void Duplicate() { RecordWithFlags("TreeProcs::Duplicate"); }
void Compress() { RecordWithFlags("TreeProcs::Compress"); }
void Collapse() { RecordWithFlags("TreeProcs::Collapse"); }
void UpdateTreeWindow() {
  ++TreeWindowUpdates;
  // Recorded directly, so the replay flags never appear behind this name.
  StandinCalls::Record("TreeProcs::UpdateTreeWindow");
}
void ImportTrace(int32_t format) { StandinCalls::Record(("TreeProcs::ImportTrace " + std::to_string(format)).c_str()); }
void ExportTrace(int32_t format) { StandinCalls::Record(("TreeProcs::ExportTrace " + std::to_string(format)).c_str()); }

bool HasMarks = false;
bool TargetHasMarks() {
  // The notice is written on each call without marks, so asking twice gives two lines.
  if (!HasMarks) TermIO::WriteLine("There are no Marked Targets in the Replay Tree! ");
  return HasMarks;
}

}  // namespace TreeProcs
