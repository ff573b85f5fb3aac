// ModDialogTools: the common floor of the dialog framework.
//
// The framework's shared state (the root of the chain of open dialogs, the
// item action under way, the hooks through which the program watches the
// framework, the configuration mode, the access level, the text of in-place
// editing) and the tools every other module of the framework uses: saving
// and restoring the current dialog around work on another one, walking the
// open dialogs, finding the dialog of a toolkit window, item defaults by
// kind, font metrics, coordinate scaling, the grow lines, safe procedure
// calls, capturing an item's value as a macro step, in-place editing,
// number-to-text conversion and the names of key events.
//
// Main thread only; GetState / ResetState pairs nest.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/dialogs/DialogTypes.h"

namespace ModDialogTools {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;
using DialogTypes::MacroItem;

// ---- module state (set by ModDialog::InitModule) ----
extern DialogRecord RootDialog;  // head of the chain; never opened
extern int32_t ActiveItem;
extern uint8_t ActiveKey, ActiveChar, ActiveModifiers;
extern uint8_t ActiveSelectionMode;  // 0 none, 1 under way, 2 withdrawn, 3 final
extern int32_t MenuHookItem;
extern char InputString[160];
extern bool ConversionOK;
extern uint8_t ConfigMode;  // 0 locked, 1 configuring, 2 normal, 3 caps lock held
extern bool RelativeChange;
extern bool WasRelativeChange;
extern DialogTypes::EventFilterProc UserEventFilter;
extern DialogTypes::RecordProcType RecordProc;
extern DialogTypes::AuditBeforeProcType AuditBeforeProc;
extern DialogTypes::AuditAfterProcType AuditAfterProc;
extern DialogTypes::ItemProc DefaultLoopProc;
extern uint8_t MinAccessLevel;

// The saved framework state around work on another dialog.
struct DialogState {
  Graphics::PortSave portState;
  DialogRecord* dialog = nullptr;
  DialogRecord* previousDialog = nullptr;
  ToolkitDraw::PortRef systemPort = nullptr;
  int32_t menuHookItem = 0;
  int32_t activeItem = 0;
  uint8_t activeChar = 0, activeKey = 0, activeModifiers = 0, activeSelectionMode = 0;
};

// Makes an open dialog current with its window as the drawing port; FALSE
// (nothing saved) for nil or a closed dialog. TRUE must be paired with one
// ResetState.
bool GetState(DialogState& state, DialogRecord* dialog);
void ResetState(DialogState& state);
// Calls proc for every open dialog of the chain, each made current.
void ForAllDo(DialogTypes::DialogProc proc);
// Flushes a dialog whose UpdatePending is set, and clears the flag.
void ConditionalUpdate(DialogRecord& dialog);
// The open dialog whose toolkit window this is; nil otherwise.
DialogRecord* MacWindowToDialogPtr(ToolkitWindows::WindowRef window);

// Calls the help procedure; the current dialog is kept.
bool SafeHelpProc(DialogTypes::ItemBoolProc help, int32_t item);
// Runs an item's procedure with the current dialog made current, when the
// item number is at most LastItem and MayExecuteProc allows it.
void SafeExecution(int32_t item, DialogTypes::NoArgProc proc);

// The defaults of the current dialog's item by kind, then UpdateItemFont.
void InitializeItemProcs(int32_t item);
void InitIncrRecord(int32_t item);
// Sets the item's font in the current dialog's window and reads its metrics.
void SetFontAndGetInfo(int32_t item, ToolkitDraw::FontInfo& info);
// The item's default indent and baseline (unless both are set).
void UpdateItemFont(int32_t item);
// Captures an item's value (and the active key) into a macro step.
void StoreItemValue(DialogRecord& dialog, int32_t item, MacroItem& step, bool recording);

// The top of the usable screen for dialogs: menu bar + 22.
int32_t TopOrigin();
void LocalToGlobal(DialogRecord& dialog, int32_t h, int32_t v, int32_t& globalH, int32_t& globalV);
// Scales a rectangle (unchanged for factors within 0.999..1.001).
void ScaleRect(ToolkitTypes::Rect& rect, double factor);
// The same with the vertical coordinates taken relative to TopOrigin.
void ScaleCoords(ToolkitTypes::Rect& rect, double factor);
void ScaleCoords(DialogTypes::WindowParameters& parameters, double factor);
// Draws (or erases) the grow lines in the lower right corner of an item
// (0: the window) of a shown, resizable dialog.
void ResizeIcon(DialogRecord& dialog, int32_t item, bool draw);

// ---- in-place editing and number conversion ----
// Edits the current dialog's item in place; TRUE when the edit was accepted
// (ConversionOK tells whether the value was taken).
bool DoEditText(int32_t item, const ToolkitTypes::Rect& rect, bool stringItem, bool withShadow);
// The line editor's filter during DoEditText.
void FilterGlueProc(uint8_t& code, uint8_t& character, uint8_t& modifiers);
// Makes the item's text from its value.
void ConvertToString(int32_t item);
// The same with a unit given by the caller in place of the item's own: for
// a window whose units can be longer than the item's unit field holds (the
// field keeps 7 characters, as the stored layouts do).
void ConvertToString(int32_t item, Strings::CStr unit);
// Write a number into the item's text; FALSE when the zero display wrote
// "Off" or "---" instead.
bool ConvertReal(int32_t item, double value, int32_t width);
bool DecodeInt32(int32_t item, int32_t value, int32_t width);

// ---- key names and event descriptions ----
// The name of a key code ("KeyCharacter", "KeyF3"); "" above 62.
void KeyName(uint8_t code, Strings::Str text);
// Appends the description of an event.
void DecodeKey(uint8_t code, uint8_t character, uint8_t modifiers, Strings::Str text);
// The window part of a description: the character right-aligned in 3,
// three blanks, then the window of the last event.
void ListWindow(uint8_t character, Strings::Str text);
// Writes the description as a Notebook line when it is not empty.
void WriteKey(uint8_t code, uint8_t character, uint8_t modifiers);

void ModuleInit();

}  // namespace ModDialogTools
