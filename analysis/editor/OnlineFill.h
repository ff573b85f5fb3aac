// OnlineFill: what the Analysis window shows of functions: the lookup of a
// function of the active method, the generated names of the kinds, the
// layout of the function items for the active function's kind, and the
// function listing (Notebook and clipboard).
//
// The listing describes every function of the active method on one line:
// its number, its name and what it is computed from, operands expanded
// recursively. An operand index above the function's own index is not
// followed (an ERROR text stands in its place); an operand that names the
// function itself is reported the same way, so the listing always ends.
//
// The layout of the "Analysis" window (OnlineDialog::Dialog, 146 items, 429
// wide): a single-channel layout 504 high and, with "MultiChannels" above
// 1, a multi-channel layout 460 high without the graph positions, the third
// graph slot, the graph paging, the trace lists and "Share X-axis". Its
// popup lists, drag fields and colours. Main thread only.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "base/Strings.h"

namespace OnlineFill {

// The function with that 1-based index of the active method; FALSE (and
// nil) when there is none.
bool GetFunction(int32_t index, OnlineFunctionRecord*& function);
// Rebuilds the function's GeneratedName and, for kinds with a fixed unit,
// its unit.
void FunctionName(OnlineFunctionRecord& function);
// Shows or hides (with enabling) an item of the Analysis window; neither
// checks the number nor redraws.
void HideShow(int32_t item, bool show);

// ---- the window's layout ----
bool MultiChannelLayout();
// 460 in the multi-channel layout, else 504.
int32_t DialogHeight();
// Defines every item (the framework's fill procedure) and colours them.
void FillDialog();
// Items 76 and 141 to 145 take the configured background colour.
void CustomColors();
// The popup lists (the framework's list procedure) and their helpers.
void CreateMenuLists();
void CreateMenuList(int32_t item, Strings::CStr title);
void AddListItem(int32_t item, Strings::CStr text);
void FillGrWinNrList(int32_t item);
void FillAxisAnalysisList(int32_t item, bool withOff);
void FillScaleList(int32_t item);
// The drag fields' formats, steps and limits; the operand fields are
// limited to 1 .. "OnlineResults" (SetMatrixLimits).
void FillDragFields();
void SetMatrixLimits();
// "AvgPoints" of the threshold and crossing kinds (66, 77, 79, 99) is odd,
// 1 .. 251: below 1 becomes 3, above 251 becomes 251, even counts go up.
void MakeAvgPointsOdd();
// The kinds that measure between cursors.
bool CursorSourceVisible(const OnlineFunctionRecord& function);
// Lays out the function items for the active function's kind.
void ActivateFunctionKind(bool redraw);
void UpdateFunctionKind();

// The listing: to the Notebook ("List") or to the clipboard (Copy).
void ListFunction();
void ToClipboard();
void DoListFunction(bool toClipboard);
// Appends the description of function n of the active method to line.
void WriteFunction(int32_t n, bool nested, Strings::Str line);

void ModuleInit();

}  // namespace OnlineFill
