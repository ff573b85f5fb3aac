// WindowSwitch (stand-in): the window-switch entries of the Windows menu and
// the windows' window-switch lists, until the program shell builds them.
// Tests set the first entry's item number and the targets' names, and read
// which switches were asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

namespace DialogTypes {
struct DialogRecord;
}

namespace WindowSwitch {

// Item number of the first window-switch entry of the Windows menu
// (settable; 0 until the menu is built).
extern int32_t FirstSwitchItem;
// Names of the switch targets, target 0 first (settable).
extern std::vector<std::string> Targets;

// Appends the name of target n to text (nothing for an unknown target).
void AppendTarget(int32_t n, Strings::Str text);
// Index of the first target (of at most 32) whose name equals the text
// without regard to letter case; 0 when none does.
int32_t StringToTarget(Strings::CStr name);

// Builds a dialog's window-switch list on a list item: "Switch to " and the
// name of every target.
void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item);
// Switches to the window of a list's entry (from 1); the stand-in records
// the entry in LastSwitch. Nothing while a value is being dragged or a list
// pulled down.
void ListSwitch(int32_t entry);
// Brings the Oscilloscope window to the front (counted in ToOsciCalls).
void ToOsci();
extern int32_t LastSwitch;  // 0: none asked for
extern int32_t ToOsciCalls;

// Function keys F5..F15 (key codes 29..39): the stand-in consumes the key
// (code := 1) when it equals the settable `ConsumedKey`, and records it in
// `LastFunctionKey`.
void ExecFunctionKey(uint8_t& code);
extern uint8_t ConsumedKey, LastFunctionKey;
// Sends the Notebook behind a window that became active (counted).
void DeactivateNotebook();
extern int32_t DeactivateNotebookCalls;

void ModuleInit();

}  // namespace WindowSwitch
