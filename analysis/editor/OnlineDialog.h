// OnlineDialog: the start and end of the analysis, online control (which
// method runs after each sweep, and the data file's copy of the methods),
// the lookups of methods by name, the protocol's analysis event and the
// commands on the data file's copy.
//
// Online control, configuration key "OnlineControl":
//   0 "Use Selected Method"          the loaded analysis, the active method
//   1 "Auto Stim Control: Pool"      the loaded analysis, the method the
//                                    series' sequence names
//   2 "Auto Stim Control: Assigned"  the data file's copy, the method the
//                                    sequence names (copied in from the
//                                    loaded analysis when missing)
//   3 "No Analysis"                  nothing runs
// Mode 2 and the commands on the data file's copy are offered only when the
// marker file "EnableAssignedPool.On" exists at start (UseAssignedPool); a
// stored mode 2 is applied at start also without it.
//
// The data file's copy (OnlinePlotTree/OnlinePlotRoot of the open data
// file) belongs to the experiment files; this module only adds, renames and
// removes its methods. The experiment files call ResetOnlineControl after a
// data file was opened or closed and CleanAssignedPool before its trees are
// stored; the sweep acquisition calls CopyOnlinePlot when it sets up a
// series.
//
// The "Analysis" window (Dialog, ID-name "A", 146 items laid out by
// OnlineFill): its item procedures, its item check (refusals while a
// protocol runs or a series is acquired, and on a read-only analysis), the
// placement of the graphs in the two analysis windows, the axis limits that
// online analysis changes, the function's cursors shown in the
// oscilloscope, and "Save to Tree", which stores the active graph as a
// series of the open data file. Main thread only.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"
#include "records/Stim.h"
#include "ui/dialogs/DialogTypes.h"

namespace OnlineDialog {

// ---- start and end ----

void InitVariables();
void InitModules();
// Start-up: the result matrix, the two analysis windows, the Marker and
// Scale Properties dialogs, the analysis file (OnlineProcs::Load), online
// control. FALSE when the matrix or a window cannot be had.
bool Initialize();
void Shutdown();
// Loads the analysis file (with the file chooser when select).
[[nodiscard]] bool Load(bool select, bool readyMade = true);

// ---- online control ----

void SwitchOnlineControl(uint8_t mode);
void InitializeOnlineControl();
void ResetOnlineControl();
void CleanAssignedPool();
// Makes sure the data file's copy holds the method a sequence names; the
// name may be rewritten (mode 0: to the active method's). FALSE only when
// the copy into the data file fails.
bool CopyOnlinePlot(Strings::Str methodName);
bool SelectAnalysis(Strings::CStr methodName);
// A method named elsewhere shown for editing (the edit buttons of the
// Protocol Editor's Analysis event and of the Dovur Generator's sequence):
// SelectAnalysis, and when it succeeds the Analysis window comes to the front.
bool ShowAnalysis(Strings::CStr methodName);
bool AnalysisFound(Strings::CStr methodName);
void NameToMethod(Strings::CStr name, const void* root, OnlineMethodRecord*& method, int32_t& index);
bool MethodInStimTree(Strings::CStr name, StimulationRecord*& sequence);
int32_t GetAnalysisIndex(Strings::CStr name);
void ActivateAnalysis(int32_t n, bool force);
void CheckMethodExists();
bool DeleteFirstUnassignedMethod(Tree::TreeDescriptor* tree, void* root);
bool CopyWinNrToAssignedPool();
void EnableOnlineControlItems();
// The protocol's analysis event: the method or mode code, the graphs to
// wipe (1 all, n >= 2 graph slot n - 2) and the graphs of the two windows
// (bit n for slot n).
void ExecuteEvent(Strings::CStr methodName, uint8_t selection, uint8_t wipe, bool setGraphs, uint16_t graphsWin1,
                  uint16_t graphsWin2);

// The list "OnlineControl": entry chosen; the entry shown for the mode.
void SetOnlineControl(int32_t entry);
int32_t UpdateOnlineControl();
// "Methods: Assigned Pool" (true) or "Analysis Pool": the method panel's
// title; the assigned-pool buttons replace Load/Save/Merge/Delete.
extern bool AssignedItemsShown;
extern char MethodPanelTitle[64];

// The commands on the data file's copy.
void DoAssign();
void DoDuplicate();
void DoCopyToPool();

// ---- the Analysis window ----

inline constexpr int32_t kItems = 146;
enum Item : int32_t {
  kGraphWin1 = 1, kGraphWin2 = 2, kGraphsLabel = 3, kOnlineControl = 29, kWindowSwitch = 30, kGrSave = 42,
  kCursor = 63, kLBound = 64, kRBound = 65, kType = 66, kFName = 96, kResultUnit = 81, kCursorSource = 83,
  kParseText = 94, kXMin = 106, kXMax = 107, kXScale = 108, kYMin = 110, kYMax = 111, kYScale = 112, kScMore = 113,
  kSharedX = 116,
};
extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];
// Per graph slot, the series name proposed for its next "Save to Tree".
extern char SeriesName[OnlineGraphs16][32];
// The value the equation editor computed last.
extern double ParserResult;
// Calls of UpdateBounds, SetMatrixLimits and Load since start (counted for
// the callers' checks).
extern int32_t BoundsUpdates, MatrixLimitUpdates, LoadCalls;

// Creates the window with its items, lists, procedures and drag fields
// (part of Initialize); FALSE with "Cannot setup Analysis Dialog" or
// "Cannot initialize Analysis Dialog".
bool BuildWindow();
// Rebinds the function and graph items to the active function and graph.
void BindValues();
// Rebinds the items and draws the whole window again while it is shown, so
// that it shows the method, function and graph a command left active.
void Refresh();
// Names the active method's functions in the graph entries' lists and in
// the anchor list; rows of functions the method does not have are disabled.
void ShowFunctionLists();
void FillProcs();
// The item check: TRUE refuses the item (with a Notebook alert line).
bool CheckModification(int32_t item);

// The graphs of the two windows (bit n for slot n): the values of the rows
// "Graph in Window 1" and "Graph in Window 2", also set by the protocol.
extern uint16_t GraphWin1, GraphWin2;
void SetGraphWin1();
void SetGraphWin2();
void UpdateGraphWin1();
void UpdateGraphWin2();
void SetGraphWin();
void UpdateActiveGraph();
// An axis limit from online analysis; a "Fixed" axis keeps its own.
void SetMinValue(OnlineGraphRecord& graph, double value, bool xAxis);
void SetMaxValue(OnlineGraphRecord& graph, double value, bool xAxis);

// Cursors: the active function's bounds shown in the oscilloscope.
void SetCursor();
void SyncCursors();
void CopyCursors();
void UpdateBounds();
void SetCursorSource();
void UpdateCursorSource();

// Function items.
void SetFName();
void UpdateFName();
void SetResultUnit();
void UpdateResultUnit();
void SetXTraceAmpl();
void UpdateXTraceAmpl();
void SetXTraceScale();
void UpdateXTraceScale();
void SetBaseline();
void EditParseText();
void ParserDoneProc();
void CheckParserText();
void SetMatrixLimits();

// Window procedures.
void ResizeProc(int32_t item);
void Activate();
void Deactivate();
void AfterFilter();
bool HideDialog(int32_t item);
bool BroadcastCall(int32_t message);
void ResetColors();
void ScaleFrameProc(int32_t item);

// ---- Save to Tree ----

// Stores the active graph as a series of the open data file's last group.
void DoSaveGraph();
// TRUE when an earlier stored result of graph g (with all) named the same
// target for the entry as ring slot result.
bool PrecedingTargetExists(bool all, int32_t g, int32_t entry, int32_t result);
// Insertion sort of the pairs by X, ascending; equal X keep their order and
// a comparison with NaN moves nothing.
void SortData(float* x, float* y, int32_t n);

// Hands the procedures the modules below call to OnlineCalls (ModuleInit does it).
void InstallOnlineCalls();

void ModuleInit();

}  // namespace OnlineDialog
