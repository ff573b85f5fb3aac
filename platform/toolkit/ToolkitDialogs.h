// ToolkitDialogs: modal template dialogs, alerts, the colour picker and the
// file chooser, drawn by the toolkit.
//
// Templates carried by the toolkit (item numbers and roles; ^0..^3 are the
// parameter texts of `ParamText`):
//   alert 131  1 OK (default) | 2 text ^0
//   alert 132  1 No (default) | 2 Yes | 3 text ^0
//   alert 133  1 Yes (default) | 2 No | 3 text ^0
//   alert 134  1 Yes (default) | 2 Cancel | 3 No | 4 text ^0
//   alert 135  1 No (default) | 2 Cancel | 3 Yes | 4 text ^0
//   alert 136  1 Cancel (default) | 2 No | 3 Yes | 4 text ^0
//   alert 160  1 OK (default) | 2..5 texts ^0..^3
//   dialog 137  1 invisible user item | 2, 3, 4 buttons | 5 message text
//   dialog 150  1 OK | 2 Cancel | 3 prompt | 4 edit text
//   dialog 153  1 OK | 2 Cancel | 3 prompt 1 | 4 edit text 1 | 5 unused |
//               6 prompt 2 | 7 edit text 2
//   dialog 2000 1 OK | 2 Cancel | 3 Revert | 4 unused | 5 prompt |
//               6 edit text (several lines: Return types a line break unless
//               the filter takes it)
//   dialog 155 (Find)    1 Find | 2 Cancel | 3 title | 4 check box "Backward" |
//               5 check box "Line search" | 6 label | 7 edit text
//   dialog 154 (Replace) as 155 without item 5, plus 8 label "Replace with:" |
//               9 edit text | 10 "Replace All" | 11 "Find"
//   dialogs 2003..2006 (page layout) 1 OK | 2 Cancel | 4, 5 check boxes |
//               7 text size | 9 framed font area (user item) | 10 font name |
//               12, 14, 16, 18 left, right, top, bottom margin |
//               2005, 2006: 20 rows, 22 columns | 2004: 20, 2006: 24 analysis
//               height; the other numbers are labels
//   dialogs 2010..2013 (value input, 1..4 values) 1 OK | 2 Cancel |
//               3 explanation ^0 | 5, 7, 9 prompts ^1..^3 | 6, 8, 10, 12 edit
//               texts | 11 prompt 4 (set by the program) | 4 separator
// Item kinds: userItem 0, button 4, checkBox 5, radioButton 6, statText 8,
// editText 16; itemDisable 128 added for items that do not end the loop.
//
// The modal loop (`ModalDialog`) reads events, lets the filter look at each
// first (the filter replaces the standard one), and otherwise handles them
// itself: a click released on an enabled button, check box or radio button
// answers that item (values are the caller's to change); a click on an
// enabled user item answers it; a click in an edit text focuses it and puts
// the caret there (a shift-click extends the selection; no answer); typed
// characters replace the focused field's selection, up to the field's
// limit (`kEditLimit`, 255 characters; the several-line field of template
// 2000 holds `kLongEditLimit`; a change that would pass the limit beeps
// and changes nothing); Delete removes the selection or the
// character before the caret, forward delete the one after it; the arrow
// characters move the caret (left, right; up and down by a line in a
// several-line field, to the start or end in a one-line field), with shift
// they extend the selection; Tab moves the focus to the next edit text (all
// of it selected); command-C, -X and -V copy, cut and paste through the
// dialogs' text-edit clipboard; Return types a line break only in template
// 2000. A one-line field scrolls sideways to keep the caret in view; a
// several-line field wraps its lines at blanks and scrolls by lines. With the standard filter (`StdFilter`, used when no filter is given)
// Return and Enter answer the default item and Escape and command-period the
// cancel item, or without one the visible, enabled button titled "Cancel".
// Updates of the dialog redraw it; updates of other windows that the filter
// leaves are validated; a click outside the dialog beeps. On the headless
// backend a loop that finds no more input answers the dialog's unattended
// item when the program set one (`SetDialogUnattendedItem`: a question
// that nobody answers takes its default), else the cancel item, else the
// default item, else 1, so a test can never hang; after a termination
// signal (HostSystem::TerminationSignalled) every loop answers so at once.
//
// Tests answer dialogs with real clicks and keys (ToolkitEvents::Post...) or
// through a scripted responder (`SetResponder`), which is asked at the start
// of each `ModalDialog` call and may fill fields and answer an item itself.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ToolkitControls {
struct Control;
}

namespace ToolkitDialogs {

using ToolkitTypes::EventRecord;
using ToolkitTypes::Point;
using ToolkitTypes::Rect;
using ToolkitTypes::RGBColor;

constexpr int16_t userItem = 0;
constexpr int16_t btnCtrl = 4;
constexpr int16_t chkCtrl = 5;
constexpr int16_t radCtrl = 6;
constexpr int16_t statText = 8;
constexpr int16_t editText = 16;
constexpr int16_t itemDisable = 128;

// The longest text an edit text takes: the classic 255, and 32767 for the
// several-line field of template 2000 (the long-text dialog).
constexpr int32_t kEditLimit = 255;
constexpr int32_t kLongEditLimit = 32767;

struct Dialog;
using DialogRef = Dialog*;

using UserItemProc = void (*)(DialogRef d, int16_t item);
// Answers TRUE when it handled the event (then itemHit is the answer of
// ModalDialog when above 0; 0 means "go on").
using ModalFilterProc = bool (*)(DialogRef d, EventRecord& event, int16_t& itemHit);

// One item as a template gives it.
struct ItemSpec {
  int16_t kind = statText;
  Rect rect;            // local to the dialog's content
  std::string text;     // Mac Roman; may contain ^0..^3
};

// The parameter texts ^0..^3 (each cut to 255 characters).
void ParamText(const char* p0, const char* p1, const char* p2, const char* p3);

// A dialog from a template, in front of all windows (behind: see
// ToolkitWindows), centred horizontally in the upper part of the screen. It
// starts hidden: the program fills and shows it (`Alert` shows its own, and
// `ModalDialog` shows a hidden front dialog). Templates set their default
// item (1, none for 137) and cancel item (2 for dialogs; for alerts the
// button that declines: 131 and 160 item 1, 132 item 1, 133 item 2, 134 and
// 135 item 2, 136 item 1; none for 137). nil when the template is unknown or
// memory is exhausted.
DialogRef GetNewDialog(int16_t templateId, ToolkitWindows::WindowRef behind);
// A dialog from an item list (used by the toolkit's own dialogs).
DialogRef NewDialog(const Rect& bounds, const char* macRomanTitle, bool visible, int16_t procID,
                    const std::vector<ItemSpec>& items, int16_t templateId);
void DisposeDialog(DialogRef d);
ToolkitWindows::WindowRef GetDialogWindow(DialogRef d);
DialogRef GetDialogFromWindow(ToolkitWindows::WindowRef w);
int16_t GetDialogTemplate(DialogRef d);
int16_t CountDITL(DialogRef d);

// Items (numbers from 1; others are ignored, queries answer 0 or "").
void GetDialogItem(DialogRef d, int16_t item, int16_t& kind, ToolkitControls::Control*& control,
                   Rect& rect);
// Text of a static or edit text, or the title of a control, cut to 255
// characters as the classic call promises; `out` gets at most capacity - 1
// characters and a 0. Static texts show the parameter texts for ^0..^3.
void GetDialogItemText(DialogRef d, int16_t item, char* out, int32_t capacity);
// The same text uncut: an edit text's whole text as typed (no ^0..^3
// substitution), a static text with the parameter texts put in (cut to 255).
std::string GetDialogItemString(DialogRef d, int16_t item);
// Sets the text cut to 255 characters (the classic call); the caret goes to
// its end.
void SetDialogItemText(DialogRef d, int16_t item, const char* macRomanText);
// Sets the text up to the item's limit (an edit text's `kEditLimit` or
// `kLongEditLimit`; 255 for other items); the caret goes to its end.
void SetDialogItemString(DialogRef d, int16_t item, const std::string& macRomanText);
// Selects characters start .. end of an edit text (end 32767: all) and
// focuses it.
void SelectDialogItemText(DialogRef d, int16_t item, int16_t start, int16_t end);
void GetDialogItemSelection(DialogRef d, int16_t item, int16_t& start, int16_t& end);
int16_t GetDialogKeyboardFocusItem(DialogRef d);
void ShowDialogItem(DialogRef d, int16_t item);
void HideDialogItem(DialogRef d, int16_t item);
bool IsDialogItemVisible(DialogRef d, int16_t item);
void SetDialogItemValue(DialogRef d, int16_t item, int16_t value);   // check boxes, radios
int16_t GetDialogItemValue(DialogRef d, int16_t item);
void HiliteDialogItem(DialogRef d, int16_t item, uint8_t state);      // 0 active, 255 dimmed
void SetUserItemProc(DialogRef d, int16_t item, UserItemProc proc);
// The default item gets the outline ring; 0 removes it.
void SetDialogDefaultItem(DialogRef d, int16_t item);
void SetDialogCancelItem(DialogRef d, int16_t item);
int16_t GetDialogDefaultItem(DialogRef d);
int16_t GetDialogCancelItem(DialogRef d);
// The item the modal loop answers when nobody can answer (see above); 0,
// the start, leaves it to the cancel and default items. Escape and Return
// typed by a user are not affected.
void SetDialogUnattendedItem(DialogRef d, int16_t item);
int16_t GetDialogUnattendedItem(DialogRef d);
// The item Escape and command-period press: the cancel item, else the
// visible, enabled button titled "Cancel"; 0 when there is none.
int16_t GetDialogEscapeItem(DialogRef d);
void DrawDialog(DialogRef d);

// The modal loop: runs until an item is hit and answers it in itemHit.
// Events for other windows: updates are served (the windows' ports are
// validated), everything else waits in the queue. Without a front dialog
// (none visible) itemHit is 0 at once.
void ModalDialog(ModalFilterProc filter, int16_t& itemHit);
// The standard filter (Return/Enter default item, Escape/command-period
// cancel item).
bool StdFilter(DialogRef d, EventRecord& event, int16_t& itemHit);
// Handles one event as the modal loop does (for filters that want the
// standard handling first); answers the item hit, 0 none.
int16_t DialogSelect(DialogRef d, const EventRecord& event);

// Alerts: runs the alert template modally with the parameter texts and
// answers the item hit (-1 for an unknown template).
int16_t Alert(int16_t templateId, ModalFilterProc filter);

// The dialogs' text-edit clipboard (Mac Roman), separate from the system
// clipboard; the program bridges the two.
std::string GetTEScrap();
void SetTEScrap(const std::string& macRoman);
// Clipboard operations on the focused edit text of a dialog.
void DialogCut(DialogRef d);
void DialogCopy(DialogRef d);
void DialogPaste(DialogRef d);

// Scripted responder: asked at the start of each ModalDialog call with the
// front dialog; answering TRUE ends the call with itemHit. nil removes it.
using Responder = bool (*)(DialogRef d, int16_t templateId, int16_t& itemHit, void* user);
void SetResponder(Responder responder, void* user);

// A procedure called once for each dialog as its first ModalDialog call
// begins (before the responder): what somebody at the machine reads before
// answering. Only the simulated rig ("-SIMULATE") installs one in the
// program: its operator, who reads the requests of the amplifier's self-test
// dialogs. nil removes it.
using ShownProc = void (*)(DialogRef d);
void SetShownProc(ShownProc proc);

// The colour picker: a modal dialog with the prompt, fields for red, green
// and blue (0 .. 65535) and a sample, at `where` (global top-left; (0, 0)
// centres it). TRUE and the new colour when OK; FALSE and `out` := `in` when
// cancelled. Template number 3900; items 1 OK, 2 Cancel, 3 prompt, 4 sample,
// 6, 8, 10 red, green, blue fields (5, 7, 9 labels).
bool GetColor(Point where, const char* macRomanPrompt, const RGBColor& in, RGBColor& out);

// The file chooser: a modal dialog listing the folder's entries that match
// the name pattern (folders always), with a name field. Template number
// 3901; items 1 OK, 2 Cancel, 3 title, 4 message, 5 folder (edit text),
// 6 name (edit text), 7 entry list (user item: a click on an entry puts its
// name into item 6; a double click on a folder opens it). Modes:
//   ChooseOpen   an existing file: answer its full path
//   ChooseSave   a name in the folder: answer folder + name
//   ChooseFolder an existing folder: answer its path ending with "/"
// Paths are UTF-8 host paths. noErr with the path, userCanceledErr, or
// fnfErr when the chosen file or folder does not exist (the dialog stays
// open and beeps instead when it can).
enum class ChooseMode { Open, Save, Folder };
struct ChooseRequest {
  ChooseMode mode = ChooseMode::Open;
  std::string title;        // Mac Roman
  std::string message;      // Mac Roman
  std::string folder;       // UTF-8; "" = current folder
  std::string name;         // UTF-8, suggested name (save)
  std::string pattern;      // name pattern with * and ?, "" = all
};
ToolkitTypes::Status ChooseFile(const ChooseRequest& request, std::string& utf8Path);
// The chooser lists every entry for the patterns "", "*" and "*.*", and
// otherwise the files whose names match (`MatchName`, not case-sensitive).

// Wildcard match of a whole name against a pattern: "*" stands for any run
// of characters (also empty, also dots), "?" for exactly one character.
// An empty name or pattern does not match. Not case-sensitive: a..z
// compare as A..Z (other characters as they are).
bool MatchName(std::string_view name, std::string_view pattern, bool caseSensitive = false);

// Closes every dialog (Stop).
void DisposeAll();

void ModuleInit();

}  // namespace ToolkitDialogs
