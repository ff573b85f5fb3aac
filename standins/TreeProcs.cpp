// TreeProcs (stand-in): see TreeProcs.h.
#include "standins/TreeProcs.h"

#include "display/oscilloscope/Display.h"
#include "records/Tree.h"
#include "records/Vivero.h"

namespace TreeProcs {

namespace {
int32_t Resets = 0;
}

void ResetSelection() { ++Resets; }
int32_t ResetCount() { return Resets; }

void* Selection = nullptr;
void NewSelection(void* node, bool /*update*/) { Selection = node; }
int32_t ShownSelections = 0;
void ShowSelection(bool /*analyse*/) { ++ShownSelections; }
int32_t TreeWindowUpdates = 0;
void UpdateTreeWindow() { ++TreeWindowUpdates; }

RoutedSweep Routed;

void DisplayOnlineSweep(void* /*group*/, void* series, void* sweep, bool lastSweep) {
  ++Routed.count;
  Routed.sweep = sweep;
  Routed.lastSweep = lastSweep;
  const int32_t traces = Tree::Entries(sweep);
  for (int32_t n = 1; n <= traces; ++n) {
    auto* trace = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, n));
    if (trace->DataPtr != nullptr) {
      Display::LoadTrace(static_cast<Vivero::SeriesRecord*>(series), static_cast<Vivero::SweepRecord*>(sweep), trace,
                         false);
    }
  }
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
void MoveSelection(void* node, int32_t /*level*/) { Selection = node; }

}  // namespace TreeProcs
