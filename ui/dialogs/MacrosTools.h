// MacrosTools: macro steps as text lines, recording, playback of single
// lines, macro files and the shortcut-key file.
//
// Notation. A step is one line:
//   - a menu choice: "@ Menu: Item" (or "Menu_Item" with combined names),
//     optionally followed by CHECK / UNCHECK, or by KEY and a shortcut;
//   - a dialog item: the dialog's macro name, the item's name (or number)
//     and its value text, or KEY and a shortcut key;
// dialogs are found in the chain of open dialogs by macro name (`Name` with
// combined names, else `IdName`), ignoring letter case. Readers never fail
// loudly: a line that names nothing gives no step.
//
// Recording: while on, the framework's record procedure hands every operated
// item and menu choice, as a step, to the owner's notify procedure; the
// execution gate `DoExecute` tells the framework whether item procedures
// run (only the owner's stop item when execution while recording is off).
//
// Files: a macro file begins with "MACRO-FILE" and a version (900, or 920
// with combined names); the shortcut-key file is a macro file of KEY lines.
// Loaders read from a file or from a byte buffer. Main thread only.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace MacrosTools {

using DialogTypes::DialogRecord;
using DialogTypes::MacroItem;
using NotifyProc = bool (*)(MacroItem& step);

// ---- module state (InitModule) ----
extern bool PlaybackActive;
extern bool ExecuteWhileRecord;
extern int32_t MacrosVersion;  // 920 with combined names, else 900
extern int32_t DefMinChars;    // the value column of written lines
extern char StopDialogID[9];
extern int32_t StopItem;
extern NotifyProc RecordNotifyProc;
extern DialogTypes::NoArgProc RecordUpdateProc;
extern DialogTypes::NoArgProc UpdateRelativeProc;
extern DialogTypes::NoArgProc BeforeRecordProc;
extern int32_t TempFKeys[32];  // function key per menu item number - 1

// ---- reading lines ----
// Reads one line into a step; TRUE when the step names something (`item`
// not 0). A dialog-item line leaves only its value text in `line`.
bool ExtractMacroItem(Strings::Str line, MacroItem& step, bool keyMode, bool eventMode);
// Reads an item reference (a menu choice, or a dialog and item without a
// value) from a position; `dialog` is nil for a menu reference.
bool GetDialogItem(Strings::CStr line, int32_t start, DialogRecord*& dialog, MacroItem& step);
// Reads a key description from a position.
void DecodeKey(Strings::CStr line, int32_t start, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers,
               bool& any, bool& frontOnly, bool& recognised);
// The dialog of the chain with that macro name; "@" gives the chain's first.
bool IDtoDialog(Strings::CStr name, DialogRecord*& dialog);

// ---- writing lines (append, never beyond the capacity) ----
bool MacroItemToText(const MacroItem& step, Strings::Str line);
void AppendKey(uint8_t keyCode, uint8_t character, uint8_t modifiers, bool any, bool frontOnly, bool quoted,
               Strings::Str text);
// Two blanks, then blanks up to the column; the new length.
int32_t AlignText(Strings::Str text, int32_t column);

// ---- recording ----
void SetRecordMode(bool on, NotifyProc notify, DialogTypes::NoArgProc update, DialogTypes::NoArgProc relative,
                   Strings::CStr stopDialogId, int32_t stopItem);
void SetExecuteMode();
void SetBeforeRecordProc(DialogTypes::NoArgProc proc);
// The record procedure the framework calls after every operated item.
void RecordMacro(DialogRecord* dialog, int32_t item);
// The execution gate.
bool DoExecute(Strings::CStr dialogIdName, int32_t item);
bool NoNotify(MacroItem& step);

// ---- executing lines ----
enum class ExecResult : uint8_t {
  Refused,         // recording runs: nothing executed (Notebook line)
  Done,            // executed, or a comment / empty line
  TargetNotFound,  // the line names no open dialog, item or menu (Notebook line)
  ValueNotRead,    // the line's value is no number its item can take (Notebook line)
};
// The line is changed; callers pass a copy. ExecuteString and ExecuteEvent
// (remote commands, protocol macros) answer TargetNotFound for a line whose
// target is missing, so that their callers do not report it as done;
// ExecuteKeyString (the shortcut-key file) passes such a line over silently.
ExecResult ExecuteString(Strings::Str line);
// A partner program's line (the batch link's "Set "): as ExecuteString, but a
// comma in a number is never a decimal point, so "0,5" is refused.
ExecResult ExecutePartnerString(Strings::Str line);
ExecResult ExecuteEvent(Strings::Str line);
ExecResult ExecuteKeyString(Strings::Str line);
ExecResult DoExecuteString(Strings::Str line, bool refuseWhileRecording, bool keyMode, bool eventMode);
// Waits, letting the event loop run, until no playback is active.
bool WaitForMacroCompletion();
void AbortExecution();
void StopExecution();
void ResetRelativeItem();

// ---- files ----
// Opens a macro file and checks its header; TRUE with the file open after
// the header. convert: the lines need ReplaceIDAndName.
bool LoadMacroHeader(Strings::CStr fileName, int32_t required, bool alert, bool notebook, Strings::Str line,
                     bool& convert, IOBase::ByteFile& file);
// Checks a header line; TRUE when accepted (possibly after the version
// question); convert as above.
bool CheckMacroHeader(Strings::CStr fileName, Strings::Str line, int32_t required, bool alert, bool& convert);
// Loads the shortcut-key file: only shortcut lines are executed, any other
// step is reported; lines naming no target are skipped.
[[nodiscard]] bool LoadKeys(Strings::CStr fileName, int32_t* functionKeys, int32_t functionKeyCount, bool alert);
// The same from the bytes of such a file.
bool LoadKeysFromBytes(const void* data, int32_t size, Strings::CStr sourceName, int32_t* functionKeys,
                       int32_t functionKeyCount, bool alert);
// Converts an old macro file into "<name>_<version><suffix>".
void TransformFile(Strings::CStr fileName, Strings::CStr suffix, bool keepIndent);
void ReplaceNameByID(Strings::Str line);
// Converts one old line to combined names. FALSE (line unchanged, Notebook
// line) when its dialog is not in the chain.
[[nodiscard]] bool ReplaceIDAndName(Strings::Str line, bool keepIndent);

// ---- listings (Notebook) ----
void ListItems();
void ListMacroItems();
void ListMenuItems();
void DoListDialogItems(DialogRecord& dialog, bool all);
bool ListPlayback(const MacroItem& step);
bool ListMacroItem(const MacroItem& step);

void InitModule();
void ModuleInit();

}  // namespace MacrosTools
