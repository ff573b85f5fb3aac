// OnlineDialog (stand-in): the analysis editor's copy of the analysis method
// a sequence names into the stored analysis. Stand-in until the analysis
// editor exists: the copy always succeeds unless a test says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

namespace OnlineDialog {

inline bool CopyOnlinePlotAnswer = true;
inline bool CopyOnlinePlot(Strings::CStr /*methodName*/) { return CopyOnlinePlotAnswer; }
// The analysis window follows changed cursor bounds, and takes the cursors
// when they are switched off (counted here).
inline int32_t BoundsUpdates = 0;
inline void UpdateBounds() { ++BoundsUpdates; }
inline void CopyCursors() {}

// Whether the analysis tree holds a method of that name (settable).
inline bool AnalysisFoundAnswer = true;
inline bool AnalysisFound(Strings::CStr /*methodName*/) { return AnalysisFoundAnswer; }
// Selects the method in the analysis window (TRUE when it exists).
inline bool SelectAnalysis(Strings::CStr methodName) { return AnalysisFound(methodName); }

// The protocol's Analysis event: selects the analysis method, wipes graphs
// and sets the graphs shown in the two analysis windows. The stand-in keeps
// what the last event asked and counts the events.
struct AnalysisEvent {
  std::string methodName;
  uint8_t selection = 0;
  uint8_t wipe = 0;
  bool setGraphs = false;
  uint16_t graphsWin1 = 0;
  uint16_t graphsWin2 = 0;
};
inline AnalysisEvent LastEvent;
inline int32_t EventCount = 0;
inline void ExecuteEvent(Strings::CStr methodName, uint8_t selection, uint8_t wipe, bool setGraphs,
                         uint16_t graphsWin1, uint16_t graphsWin2) {
  LastEvent = AnalysisEvent{Strings::ToStd(methodName), selection, wipe, setGraphs, graphsWin1, graphsWin2};
  ++EventCount;
}

// Loads the analysis file: with select TRUE the user chooses it, with FALSE
// the configured file is read again, dropping unsaved changes. The stand-in
// counts the calls and answers `LoadAnswer` (TRUE).
inline int32_t LoadCalls = 0;
inline bool LoadAnswer = true;
inline bool Load(bool /*select*/) {
  ++LoadCalls;
  return LoadAnswer;
}

// The analysis window takes the new matrix sizes over (counted).
inline int32_t MatrixLimitUpdates = 0;
inline void SetMatrixLimits() { ++MatrixLimitUpdates; }

}  // namespace OnlineDialog
