// OnlineDialog (stand-in): what the analysis editor offers the rest of the
// program until it exists: the start of the analysis (result matrix, the
// configured ".onl" file loaded as the analysis in use), the selection of a
// method by name, and the copy of the method a sequence names into the
// stored analysis (which always succeeds unless a test says otherwise).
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

// Whether the analysis in use holds a method of that name; without a loaded
// analysis the settable answer.
inline bool AnalysisFoundAnswer = true;
bool AnalysisFound(Strings::CStr methodName);
// Makes the method of that name the active one; FALSE for an empty name or
// one that matches no method (without a loaded analysis: AnalysisFound).
bool SelectAnalysis(Strings::CStr methodName);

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

// Loads the configured analysis file ("OnlineFile" of the settings) with
// the analysis records' procedures and makes it the analysis in use, its
// first method active; the previous analysis goes. FALSE (nothing in use)
// when the file is missing or refused. The stand-in reads the configured
// file also when asked to let the user choose, and counts the calls.
inline int32_t LoadCalls = 0;
bool Load(bool select);
// Start-up: the result matrix, the two analysis windows, the Marker and
// Scale Properties dialogs, then the configured analysis file. FALSE when the matrix or a window cannot be
// had.
bool Initialize();
void Shutdown();

// The analysis window takes the new matrix sizes over (counted).
inline int32_t MatrixLimitUpdates = 0;
inline void SetMatrixLimits() { ++MatrixLimitUpdates; }

}  // namespace OnlineDialog
