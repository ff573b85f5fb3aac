// ProtMacros: the protocols' link to the windows through the macro
// language: executing a macro command line for a protocol, checking item
// references, reading the number or text of a dialog or menu item, building
// the command that copies a number into an item, expanding an item reference
// in a series comment, and the Value and SetDAC events that compute a number
// from such sources.
//
// An item reference names a dialog item ("<dialog id> <item number or
// name>") or a menu item ("@ <menu>: <item>"), as the macro player reads it.
// Messages are returned as texts (" ## Error: ... ## "); the callers write
// them.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtMacros {

// A macro playback runs (the engine waits while it does).
bool MacroRunning();
// Executes one macro command line, waiting for the playback it starts
// unless one was already running. FALSE (with the Notebook alert line
// " ## Error in Command text: <text> ## ") when the player refuses it.
[[nodiscard]] bool ExecuteMacroText(Strings::CStr text);
// TRUE when the line names an existing item or menu item; always while a
// playback runs.
bool CheckMacroText(Strings::CStr text);

// Reads the item named by `reference`. Text mode: `text` gets the item's
// text. Number mode: `number` by the item's value type; a text item gives a
// number only in time mode ("hh:mm:ss[.fff]" or a number with a prefix
// letter), else isNumber is FALSE; NaN when none. FALSE with the message in
// `error` when the reference does not resolve or the item cannot be read.
bool GetItemValue(Strings::CStr reference, bool textMode, bool timeMode, double& number, bool& isNumber,
                  Strings::Str text, Strings::Str error);
// The number of an item in time mode (the equation parser's item values).
bool GetItemValue(Strings::CStr reference, double& value, Strings::Str error);
// Tests of callers may answer item reads themselves (nil: the dialogs).
using ItemValueProc = bool (*)(Strings::CStr reference, double& value, Strings::Str error);
void SetItemValueProc(ItemValueProc proc);

// "hh:mm:ss" with optional ".t", ".th" or ".thm" at `position`: TRUE with the
// seconds when the text has the colons, the length and digits in every
// digit place.
bool TimeToValue(Strings::CStr text, int32_t position, double& seconds);

// The macro line that puts `value` into the Value event's copy target by
// its copy mode; FALSE with the reason in `text`.
bool PrepareCopyValue(const ProtBase::ValueParams& params, double value, Strings::Str text);
// TRUE when no copy is asked or the copy target is usable.
bool CheckCopyValue(const ProtBase::ValueParams& params, Strings::Str error);

// Copies the comment into the series comment, with its first "[ICON
// <reference>]" replaced by that item's text.
void InterpretAndAssignComment(Strings::CStr comment, Strings::Str target);

// The integer remainder of the Value, SetDAC and IF operations: x and n
// rounded (halves away from zero), the remainder with the sign of x. FALSE
// unless |x| <= 2147483647 and 0.999 < n <= 2147483647 (a NaN included).
bool IntegerRemainder(double x, double n, double& roundedN, double& remainder);

// The Value and SetDAC events.
bool ExecuteValueEvent(ProtBase::ValueParams& params);
bool ExecuteSetDacEvent(ProtBase::DacParams& params);
// The editor's check of a Value event's source (normalises the source index,
// previews the number); FALSE with the reason in `text`.
[[nodiscard]] bool CheckGetValue(ProtBase::ValueParams& params, Strings::Str text);

// The text of the editor's "IF etc. Result" item is Amplifier::IfResultText.

// Hands the procedures the equation parser reads (trace lookup and samples,
// the trace list, the trace buffers, the analysis results and trace
// equations, the amplifier parameters, GetItemValue) to the table
// ParserValues; ModuleInit does it.
void InstallParserValues();
void ModuleInit();

}  // namespace ProtMacros
