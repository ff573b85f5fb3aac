// OnlineProcs: the analysis editor's work on the analysis trees: record
// defaults, analysis files (load, save, merge, the repair after reading),
// the multi-amplifier expansion, the method pool, the functions and graphs
// of the active method, function labels and checks.
//
// The analysis in use is OnlineBase::OnlinePool / OnlineRoot with its active
// method and function; the loaded analysis (the ".onl" file) is
// OnlineBase::MasterPool / MasterRoot. This module owns the loaded analysis
// only: the data file's copy belongs to the experiment files, which create,
// store and dispose of it.
//
// Decisions the editor takes on its own:
//  - A load reads into a new tree and replaces the loaded analysis only when
//    the read succeeded; a failed load keeps the analysis, its active method
//    and its modified mark (at start-up, with nothing loaded yet, a fresh
//    default analysis takes its place).
//  - A load while the data file's copy is in use (online control 2) replaces
//    the loaded analysis only; the data file's copy stays in use when a data
//    file is open (OnlineDialog::ResetOnlineControl puts it back).
//  - The Notebook line " ".onl"-file converted. " is written when the file
//    read was of an older record version than the current one.
//  - A clone made by the expansion keeps the source's X trace (kinds 53, 66,
//    79, 103, 104 hold a trace count, not a function index, in RightOp).
//  - The clone's trace equation has every "F[", "V[" and "TR[" reference
//    shifted, not only the first of each; when a shifted text would not fit
//    its 64 characters the alert line of the expansion is written and the
//    equation is left as it was.
//  - Deleting a function renumbers the references above it (as a move does);
//    entries that plotted the deleted function are switched off, operands,
//    cursor sources and anchors that named it become 0, with a Notebook
//    line. Move and delete also renumber "F[k]" in the equations of the
//    equation kinds.
//
// Commands that in the window read an item take its value as an argument
// here; the window attaches them. Questions and file choosers go through
// Alert and FileIO (scripted in tests). Main thread only.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"

namespace OnlineProcs {

// ---- records and defaults ----

// A new Root: Version 11, no graph placed; FALSE for nil.
bool FillDefaultRoot(void* root);
// A new method under root: "unnamed" in online control 2, else "Def-" and
// the number of the Root's methods; 16 graphs with their default scalings
// and entries. A nil method is left alone.
void FillDefaultMethod(const void* root, OnlineMethodRecord* method);
void InitScalingRecord(OnlineScalingRecord& scaling);
// The defaults of one graph slot.
void FillDefaultGraph(OnlineGraphRecord& graph, int32_t index);
// The defaults of a kind; the record keeps only its Mark, its ParseText
// outside the equation kinds and its ResultUnit for kinds without a fixed
// unit. FALSE for nil.
[[nodiscard]] bool FillDefaultFunction(OnlineFunctionRecord* function, int32_t kind);
// The functions the user made: all children with "MultiChannels" below 2,
// else the leading stored ones.
int32_t GetVisibleFunctions(const OnlineMethodRecord* method);
// Closes the property dialogs and the Equation Editor that edit a part of
// the method record (or its functions) about to be freed (moved, deleted,
// or, with nullptr, the whole pool replaced): their Done would write into
// freed memory or a method made after it. A value dragged in one of the
// records ends without writing.
void MethodRecordGoing(const void* method);
// Closes the Equation Editor, without writing, when it edits the text of
// the function record about to be freed (deleted, moved or cut off); a
// value dragged in it ends without writing.
void FunctionRecordGoing(const void* function);
void InitVariables();

// ---- analysis files ----

// The name last chosen for merging.
extern char MergeName[256];
// Loads an analysis file (with the file chooser when select); TRUE when one
// was loaded, and TRUE when refused because the configuration is locked.
// readyMade FALSE: the configured file itself, never the edition's
// ready-made analysis of a first start (a remote partner's file).
[[nodiscard]] bool Load(bool select, bool readyMade = true);
[[nodiscard]] bool DoLoad();
// Stores the analysis in use under a chosen name; TRUE when stored.
bool Save();
[[nodiscard]] bool DoSave();
// Appends the methods of another analysis file.
void DoMerge();
// Defines the tree and its Root when there is none, then adds a default
// method with one function of kind 7, which become active.
bool AllocateOnline();
// A fresh default analysis as the loaded analysis.
void InitAnalyses();
// The repair after reading.
void FixOnlineTree(OnlineRootRecord* root);
// Every method of the tree without functions gets the default function (an
// extremum), so that each method can become the active one with a function
// to edit.
void GiveEveryMethodAFunction(Tree::TreeDescriptor* tree, OnlineRootRecord* root);
void FixScaling(OnlineScalingRecord& scaling);
// The multi-amplifier expansion.
void Expand();
void ExpandMethod(OnlineMethodRecord* method);
void Collapse();
// Copies function source for amplifier j + 1 (n visible functions); FALSE
// when its trace equation cannot follow (the target is then no usable copy).
[[nodiscard]] bool CloneFunction(const OnlineFunctionRecord& source, OnlineFunctionRecord& target, int32_t j,
                                 int32_t n);
void CloneGraphs(OnlineMethodRecord* method, int32_t n);
// Shifts the references of a clone's trace equation; FALSE (text unchanged)
// when the result would not fit.
[[nodiscard]] bool FixupTraceEquation(OnlineFunctionRecord& function, int32_t j, int32_t n);
// Every occurrence of tag (case ignored) followed by an integer and "]" gets
// value added (add) or set; other occurrences stay. FALSE (text unchanged)
// when the result would not fit the text's capacity.
bool FindAndFixup(Strings::Str text, Strings::CStr tag, int32_t value, bool add);
// Only the first occurrence, set to value.
void SetFirstReference(Strings::Str text, Strings::CStr tag, int32_t value);
// "Analysis:  " and the file name without extension, or "Analysis".
void SetTitle(bool loaded);
extern char Title[80];
void ReInitialize(bool redraw);

// ---- method pool ----

void ScrollOnline(int32_t kind);
void SetOnline();
void SwitchMethod(OnlineMethodRecord* method);
void SetOnlinePool(bool redraw);
// The four slot texts ("OA-1" for an empty first slot) and which is on.
void UpdateOnlinePool(bool redraw);
extern char SlotText[4][32];
bool CreateOnline(bool copy);
void TruncateMethod(OnlineMethodRecord* method);
bool NameIsUnique(Strings::CStr name, const OnlineRootRecord* root, const OnlineMethodRecord* leaveOut);
bool UniqueName(Strings::Str name, const OnlineRootRecord* root, const OnlineMethodRecord* leaveOut, bool askFirst);
void RenameInStimTree(Strings::CStr oldName, Strings::CStr newName);
void RemoveRefrencesInStimTree(Strings::CStr name);
void DoSetOnlinePool(int32_t slot);
void DoBeginOnlineScroll();
void DoLeftOnlineScroll();
void DoRightOnlineScroll();
void DoEndOnlineScroll();
void DoNewOnline();
void DoCopyOnline();
void DoMoveOnline();
void DoDeleteOnline();
// The "Name" field was edited to typed (up to 79 characters).
void DoNameOnline(Strings::CStr typed);

// ---- functions and graphs ----

void UpdateFunctionPool();
extern char FunctionSlotText[4][64];
void ScrollFunction(int32_t kind);
void DoSetActiveFunction(int32_t slot);
void DoBeginFunctionScroll();
void DoLeftFunctionScroll();
void DoRightFunctionScroll();
void DoEndFunctionScroll();
// Inserts a function of kind 7 at position (before any clone); nil on
// failure.
OnlineFunctionRecord* DoAllocateFunction(int32_t position);
void DoNewFunction();
void DoCopyFunction();
void DoMoveFunction();
void DoDeleteFunction();
void DoChangeActiveFunction();
void ReturnFromFunctionKind(bool done);
// r = a becomes b; the references between them close the gap.
int32_t FixupEntryIndex(int32_t reference, int32_t a, int32_t b);

void ScrollGraph(int32_t kind);
void DoBeginGraphScroll();
void DoLeftGraphScroll();
void DoRightGraphScroll();
void DoEndGraphScroll();
void SetOnlineGraphByItem(int32_t row);
void SetOnlineGraph(int32_t row);
void DoSetOnlineGraph(int32_t slot);
// The "Off"/"On" list of a visible row chose on.
void SetOnlineWindow(int32_t row, bool on);
void CopyGraph();
void DoPrint();
void RedrawActiveGraph();
bool ScaleRecsAreValid();
void DoCopyFixed(OnlineScalingRecord& scaling);
void CopyXfixed();
void CopyYfixed();
// choice: the scale-mode list's position (0..2 the modes, 4 "Fixed with
// last Min/Max"); TRUE when the limits changed.
bool DoSetScaleMode(OnlineScalingRecord& scaling, int32_t choice);
void SetXScaleMode(int32_t choice);
void SetYScaleMode(int32_t choice);
void SetScalingProperties();
// The "Share X-axis" box: what it shows and whether it is enabled.
bool UpdateSharedX(bool& enabled);
void SetSharedX(bool on);
void SyncSharedX();
void CopyXScaling(const OnlineGraphRecord& from, OnlineGraphRecord& to);
void CheckOverlay();
void CheckOvrlSwp();
void HideShowWrapItem(bool showWrap);
void CheckWrap(bool withMessage);
void DoCheckWrap();
void GetGraphEntries();
void SetGraphEntries();
// entry 0..3; the list's row (0-based; 17 "Select by index...") and, for
// that row, the index typed (asked when the caller gives none, -1).
void SetGraphEntry(int32_t entry, bool xList, int32_t row, int32_t typedIndex = -1);
extern char EntryRow18[8][80];
void SetGraphXEntry(int32_t entry, int32_t row);
void SetGraphYEntry(int32_t entry, int32_t row);
void CheckEntry(int32_t entry);
void CheckGraphEntries();
void UpdateWave();
void UpdateMarkerColor();
void SetEntryOn(int32_t entry);
void SetEntryProperties(int32_t entry);
// The rows of an entry's X or Y list (entry 1..4): functions 1..16 by
// label, enabled up to the visible functions ("Function-" and the number
// beyond them), row 17 "-", row 18 "Select by index..." or the label and
// index of an entry beyond 16.
void UpdateFunctionList(int32_t entry, bool xList);
extern char FunctionListText[18][80];
extern bool FunctionListEnabled[18];
// The anchor list: "Off", then functions 1..16, enabled for the visible
// functions that find a position.
void UpdateAnkerList();
extern char AnkerListText[17][80];
extern bool AnkerListEnabled[17];

// ---- labels and checks ----

void GenerateFunctionLabel(Strings::Str text, int32_t n, bool storedOnly);
// Tests the active function's equation; TRUE when it evaluates.
bool CheckParserText(bool withMessages);
void CheckFunction(OnlineFunctionRecord* function);
void CheckOperands(OnlineFunctionRecord* function);
void UpdateOperand();
void CheckDoFit();
void UpdateFunction(bool redraw);
// A method the program rebuilt (the electrochemical methods' analyses):
// deletes its functions behind the first `count` from `pool` and lets the
// Analysis window follow: a deleted active function sends the function list
// back to its beginning, an active function of the method is shown again,
// and a `created` method appears in the method list.
void KeepMethodFunctions(Tree::TreeDescriptor* pool, OnlineMethodRecord* method, int32_t count, bool created);

// Marks the analysis as changed (also for the quit check).
void SetModified(bool modified);

void ModuleInit();

}  // namespace OnlineProcs
