// ModDialogDrag: changing values by dragging with the mouse, and moving or
// resizing items with the mouse (the configuration gesture).
//
// A drag item changes its value step by step while the button is held and
// the mouse moves up or down: a step is |value x Factor| (at least the
// item's Increment); Factor starts at StartFactor, is multiplied by
// FactorStep at each reversal of direction (finer steps) and goes back to
// StartFactor after RunLimit steps in one direction. The result is rounded
// to the Increment and then kept within Min..Max. A drag2 item drives two
// partner items, one by horizontal and one by vertical movement. The pointer
// is held at an anchor; every change is executed (selection mode 1) and
// shown at once, and the end executes once more (mode 3) and records the
// final value. Everything works on the current dialog (`ModDialog::DialogPtr`).
// The loop polls the program's events between steps (timers, the global event
// filter, so remote commands and running protocols); a record the dragged
// value lies in may be freed or replaced there. The drag then ends at once:
// no further step is written, and its end neither executes nor records the
// item whose record went (the item now shows a record the user never
// dragged). Such a record is known by its owner's `TargetGoing` before it is
// freed, or by the item's value being bound elsewhere by the poll. A window
// whose items stand for values of something that can change under them (the
// Amplifier window's items are the active amplifier board's values) names
// that owner with `SetValuesOwner`: when a poll leaves the window's items to
// another owner (another board made active), the drag ends the same way.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolkit/ToolkitTypes.h"
#include "ui/dialogs/DialogTypes.h"

namespace ModDialogDrag {

// The drag loop of a clicked item: horizontal and vertical partner items
// (0: none).
void DragMenu(int32_t clicked, int32_t horizontal, int32_t vertical);
// TRUE while the drag loop's closing call of an execute procedure runs
// after a press that never moved the pointer (a plain click, or the first
// click of a double click): the value is the one shown before.
bool EndingWithoutMotion();
// The owner of a record is about to free or replace it (`bytes` from
// `record`): a drag under way whose value lies in it ends without writing.
void TargetGoing(const void* record, size_t bytes);
// The owner of the values a window's items stand for: a number that differs
// for every owner (the active amplifier, board and selector position). Set
// by the window above this layer when it is made; nil: no owner (the
// default).
using ValuesOwnerProc = int64_t (*)();
void SetValuesOwner(const DialogTypes::DialogRecord& dialog, ValuesOwnerProc owner);
// The step rule: applies a movement (pixels, upward / rightward positive)
// to an item's value; accumulated keeps the pixels between steps.
void IncrementItemValue(DialogTypes::DialogRecord& dialog, int32_t item, int32_t& accumulated, int32_t movement);
// Moves (or, from the bottom-right grow zone, resizes) an item while the
// button is held; applied only when the option key is still held at the
// end. moveContents moves the items lying inside it too. mouse: window
// coordinates of the press, updated.
void DragItem(int32_t item, ToolkitTypes::Point& mouse, bool moveContents);
// The grow zone of an item rectangle: its bottom-right 8 x 8 pixels (4 in a
// dimension below 24 pixels).
ToolkitTypes::Rect GrowZone(const ToolkitTypes::Rect& rect);
// Adjusts an item after a move by (dh, dv): its box or tab frame, its
// module's item procedure, its own window.
void SetNewItemSize(int32_t item, int32_t dh, int32_t dv);

void ModuleInit();

}  // namespace ModDialogDrag
