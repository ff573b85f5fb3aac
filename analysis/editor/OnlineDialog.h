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
// The Analysis window's own procedures (UpdateBounds, CopyCursors,
// SetMatrixLimits, UpdateActiveGraph, the graph-position lists) are small
// stand-ins until the window exists. Main thread only.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"
#include "records/Stim.h"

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
bool Load(bool select);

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

// ---- the window's procedures (stand-ins until the window exists) ----

// The analysis window follows changed cursor bounds (counted), and takes
// the cursors when they are switched off.
inline int32_t BoundsUpdates = 0;
inline void UpdateBounds() { ++BoundsUpdates; }
inline void CopyCursors() {}
// The analysis window takes the new matrix sizes over (counted).
inline int32_t MatrixLimitUpdates = 0;
inline void SetMatrixLimits() { ++MatrixLimitUpdates; }
inline void UpdateActiveGraph() {}
// The graphs of the two windows (bit n for slot n) placed by the protocol.
extern uint16_t GraphWin1, GraphWin2;
void SetGraphWin1();
void SetGraphWin2();
// Loads counted (menu command and remote command).
inline int32_t LoadCalls = 0;

void ModuleInit();

}  // namespace OnlineDialog
