// TreeDialog: the "Replay" window. It shows the open data file's tree as a
// tree view (TreeUtil) and holds the current target: the handle's Target
// (the selected record) and SelectAnchor (where the shown part starts). The
// user moves the selection with the mouse and eight scroll buttons, marks
// and unmarks records with their children, opens and closes branches,
// replays the target (TreeProcs) and chooses the shown levels ("LowShow" ..
// "HighShow"), the level the selection follows during a replay ("Tracing")
// and how deep "apply" opens the branches ("ShowLevel").
//
// Invariant kept by the window: 0 <= LowShow <= Tracing <= HighShow <= 4.
//
// Refusals are highlighted Notebook lines: "Cannot replay while
// replaying... ", "Cannot replay while acquiring... ", "## Cannot start a
// new process while waiting... ## ", "## Cannot select while acquiring...
// ## ", "error in Tree selection", "Strange Level in Vivero Tree
// encountered".
//
// Main thread only. Other modules reach the window through TreeProcs.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace TreeDialog {

inline constexpr int32_t kItems = 31;
// Item numbers.
enum Item : int32_t {
  kTreeSelect = 1,
  kShowIt = 2,
  kMarkIt = 3,
  kUnmarkIt = 4,
  kShowChildren = 5,
  kHideChildren = 6,
  kNameString = 7,
  kMarkByName = 8,
  kText = 9,
  kLabel = 10,
  kLowShow = 11,
  kHighShow = 12,
  kTracing = 13,
  kVisible = 14,
  kApplyVisible = 15,
  kRate = 16,
  kScrollLeft = 22,
  kScrollRight = 23,
  kScrollHome = 24,
  kScrollPageUp = 25,
  kScrollUp = 26,
  kScrollDown = 27,
  kScrollPageDown = 28,
  kScrollEnd = 29,
  kResizeRect = 30,
  kWindowSwitch = 31,
};

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];

// Scroll-button clicks that arrived while a replay ran (newest last), at
// most 10.
inline constexpr int32_t kStackSize = 10;
extern int32_t EventStack[kStackSize];
extern int32_t EventStackIndex;

// Creates the handle's trees, the window (shown when "TreeShow") and the
// tree view; FALSE when any of them cannot be had.
bool Initialize();
void InitModule();
void Shutdown();
void ShowWindow();  // only while a data file is open
void BringToFront();
void FileOpenedOrMerged();
void FileClosed();
// Captures the window's place into the settings (TRUE) or applies them.
void ScaleDialogPos(bool capture);
// Restarts the tree view's selection at the target and redraws.
void ResetSelection();
// Rebuilds the view (when needed) and restarts the selection.
void ResetTreeWindow();
// Makes the node the selection; without keepLevel the old selection is
// first brought to the node's level.
void NewSelection(void* node, bool keepLevel);
// Moves right from level down to the "Tracing" level, or left by
// ("Tracing" - level) levels.
void MoveRight(int32_t level);
void MoveLeft(int32_t level);
// Lets the selection follow a displayed node (follow: the display is a
// replay, not an acquisition).
void MoveSelection(void* parent, void* node, int32_t level, bool follow);

// ---- the window's procedures (exported for the menus and tests) ----

// One selection event: code 1 click, 2 double click, 3..10 scroll moves, 11
// redraw during macro playback; modifiers are the key event's bits.
bool InterpretEvent(int32_t code, uint8_t modifiers);
// One scroll-button press (items 22..29): repeats while the mouse button is
// held, one step per "ScrollRate" seconds.
void HandleScrollEvent(int32_t item, uint8_t modifiers);
// The scroll buttons' procedure: runs the step, or stacks it while a replay
// runs.
void DoScroll(int32_t item, uint8_t modifiers);
// Runs the most recent stacked click once no replay runs and the status is
// running; a stop (status 3 or more) empties the stack.
void RunStackedScroll();
// The level lists' procedures (the settings already hold the new choice).
void SetLowLimit(int32_t oldLevel);
void SetHighLimit(int32_t oldLevel);
void CheckTracing(bool redraw);
void ApplyVisible();
// Lays the window out for its size (height at least 36 x screen factor +
// 85).
void FillWindowAndScrollFields();
// The "Text" button's title for a level ("Text", "Comment", disabled below
// the series); "Label" is disabled at the root.
void UpdateTextButtons(int32_t level);

void ModuleInit();

}  // namespace TreeDialog
