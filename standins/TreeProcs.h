// TreeProcs (stand-in): the Replay window's selection. Stand-in until the
// Replay window exists: it only counts the requests, for tests.
#pragma once

#include <cstdint>

namespace TreeProcs {

// Resets the Replay window's selection to the current target.
void ResetSelection();

// ---- stand-in only: number of calls since start ----
int32_t ResetCount();

// Makes a node the Replay selection (the stand-in remembers it).
void NewSelection(void* node, bool update);
extern void* Selection;
// Displays and analyses the selection, and redraws the data-tree view
// (the stand-in counts both); FALSE when the display route refuses (the
// settable ShowSelectionAnswer, TRUE by default).
bool ShowSelection(bool analyse);
extern bool ShowSelectionAnswer;
extern int32_t ShownSelections;
// Redraws the data-tree view: counted and recorded.
void UpdateTreeWindow();
extern int32_t TreeWindowUpdates;

// The route of a new sweep to the display: the sweep is drawn in the
// oscilloscope from the samples it holds in memory (online analysis is not
// built). The stand-in counts the
// routed sweeps and keeps the last one and its last-sweep flag.
void DisplayOnlineSweep(void* group, void* series, void* sweep, bool lastSweep);
struct RoutedSweep {
  int32_t count = 0;
  void* sweep = nullptr;
  bool lastSweep = false;
};
extern RoutedSweep Routed;
// Replays a series (TRUE) and refreshes what shows the selection (counted).
bool DisplaySeries(void* group, void* series, bool flag);
void UpdateParameters();
int32_t ParameterUpdates();
// Replays a sweep (display and online analysis): the settable answer
// (TRUE by default); the stand-in counts the calls.
extern bool DisplaySweepAnswer;
extern int32_t DisplayedSweeps;
bool DisplaySweep(void* sweep);
// Moves the selection one level down (or back up with MoveLeft), or to a
// node of a level; the stand-in remembers the node.
void MoveTreeLevel();
void MoveLeft();
void MoveSelection(void* node, int32_t level);


// The Replay menu's commands on the current or the marked targets. The
// stand-in records each call in StandinCalls as "TreeProcs::<name>", followed
// by " marked", " children" and " full" for the replay selection flags set
// at that moment (State.OnlyMarked, MarkedIteration, ExportFull).
void ShowTarget();
void DeleteIt();
void ZeroOffset();
void AverageSweep();
void AverageSeries();
void Duplicate();
void Compress();
void Collapse();
// Trace import and export by format (1 ASCII, 2 binary, 3 Igor wave, 4 the
// stimulus template file): recorded with the format, e.g. "TreeProcs::ImportTrace 2".
void ImportTrace(int32_t format);
void ExportTrace(int32_t format);
// TRUE when the Replay tree has marked targets (settable `HasMarks`, FALSE
// at start); without marks it writes "There are no Marked Targets in the
// Replay Tree! " into the Notebook.
extern bool HasMarks;
bool TargetHasMarks();
// The Replay window's place in the configuration, captured (capture TRUE) or
// applied. There is no Replay window yet: capturing records it as not shown
// (TreeShow := FALSE), applying changes nothing. Counted for tests.
void ScaleDialogPos(bool capture);
extern int32_t ScaleDialogPosCalls;
// Records a call with the replay selection flags (for the other replay
// stand-ins).
void RecordWithFlags(const char* name);

}  // namespace TreeProcs
