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
// Until the Analysis window exists the item procedures (HideShow,
// ActivateFunctionKind) find no window and do nothing. Main thread only.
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
// Shows or hides (with enabling) an item of the Analysis window.
void HideShow(int32_t item, bool show);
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
