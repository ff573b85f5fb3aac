// DialogUtils: helpers for the dialogs the program builds from the toolkit's
// templates and runs with its modal loop (the alerts and text dialogs, the
// page-layout and find/replace dialogs, the input dialog): item texts,
// controls, the default and cancel items, the modal key filters with their
// clipboard shortcuts, framed and outlined user items, and the bridge
// between the program's paste buffer and the dialogs' text clipboard.
//
// Item texts cross the toolkit with at most 255 characters. The paste buffer
// is the text buffer "Edit.Paste" (ScrapUtil keeps it in step with the
// system clipboard).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitDialogs.h"

namespace DialogUtils {

using ToolkitDialogs::DialogRef;
using ToolkitDialogs::ModalFilterProc;
using ToolkitDialogs::UserItemProc;

// The modal filters and the user-item procedures, set by InitModule.
extern ModalFilterProc FilterUPP;      // DialogFilter: Return confirms
extern ModalFilterProc FilterNoCRUPP;  // DialogFilterNoCR: Return goes to the text field
extern UserItemProc OutlineButtonUPP;  // OutlineButton
extern UserItemProc FrameItemUPP;      // FrameItem

// The key filters. Only key-down (and auto-key) events are looked at:
//  - with command held the event is always consumed (itemHit 0, or 2 for
//    command-period); command C, V and X copy, paste and cut in the focused
//    text field, when one has the focus;
//  - Enter answers item 1; Return too in DialogFilter (DialogFilterNoCR
//    leaves it to the field); Escape answers item 2 (its character cleared)
//    when the dialog reports a focus item of 0 or more;
//  - everything else is left to the modal loop (FALSE).
bool DialogFilter(DialogRef d, ToolkitTypes::EventRecord& event, int16_t& itemHit);
bool DialogFilterNoCR(DialogRef d, ToolkitTypes::EventRecord& event, int16_t& itemHit);

// User items: a rounded 3-pixel outline 4 pixels outside the item (corner
// diameter 16), and a frame of the item's rectangle with the current pen.
void OutlineButton(DialogRef d, int16_t item);
void FrameItem(DialogRef d, int16_t item);

// The text of a static or edit text, or a control's title, into `text`
// (capacity less one characters at most, always 0-terminated).
void GetItemText(DialogRef d, int16_t item, Strings::Str text);
// Sets a text item's text or a control's title (cut to 255 characters).
void SetItemText(DialogRef d, int16_t item, Strings::CStr text);
// Makes the item the default item (ring, Return/Enter) and item 2 the
// cancel item (Escape, command-period). When the default is item 2 itself,
// item 2 is not the cancel item (Escape must never press the default): the
// dialog's own cancel item stays, or, without one, a button titled
// "Cancel" takes Escape. `proc` has no effect.
void SetItemProc(DialogRef d, int16_t item, UserItemProc proc);
// Active (0) when enabled, else dimmed (255).
void Highlight(DialogRef d, int16_t item, bool enabled);
// The control's value (0 off, 1 on).
void SetRadioButton(DialogRef d, int16_t item, int16_t value);
// Shows or hides the item.
void ShowControl(DialogRef d, int16_t item, bool visible);

// Before a text dialog: the system clipboard is read into the paste buffer
// and the buffer's first line (if not empty) is offered to the dialogs'
// text fields. Remembers the dialogs' clipboard text as it then is.
void ToTextEditScrap();
// After a text dialog: when the dialog cut or copied (the dialogs'
// clipboard differs from what ToTextEditScrap offered), that text (at most
// 256 characters) becomes the paste buffer's one line and goes to the
// system clipboard. Otherwise the paste buffer and clipboard stay as they
// were, a multi-line clipboard included.
void FromTextEditScrap();

// Sets the procedure pointers.
void InitModule();
void ModuleInit();

}  // namespace DialogUtils
