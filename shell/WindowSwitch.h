// WindowSwitch: the program's table of window-switch targets and everything
// that switches through it: the target items of the Windows menu, every
// window's "Switch to " list, the function keys F1..F15 and the protocols'
// window-switch event. Also a few fixed switching procedures (oscilloscope,
// template editor, protocol editor, Control window, Configuration window,
// Notebook) with the rule that decides whether switching is allowed now.
//
// The second start-up stage defines the targets (DefineTargets), from index
// 0 without gaps, in an order that depends on the edition and the
// configuration; the lists stop at the first free entry. Every procedure
// that takes an index ignores indices outside 0..31.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace WindowSwitch {

inline constexpr int32_t kTargets = 32;
inline constexpr int32_t kNameLength = 32;

// One window-switch target. An empty name marks a free entry; proc brings
// the target to the front; data is the target's window for the generic
// switching procedure (nil when it has none).
struct SwitchTarget {
  char name[kNameLength + 1];
  DialogTypes::NoArgProc proc;
  DialogTypes::DialogRecord* data;
};

extern SwitchTarget SwitchList[kTargets];
// Item number, in the Windows menu, of entry 0's item (entry n is item
// FirstSwitchItem + n); 0 until the menu is built. WindowTargets' variable,
// where the modules below the shell read it.
extern int32_t& FirstSwitchItem;

// Defines entry n: its name (cut to 32 characters), window and procedure;
// the marker procedure ToTarget gives the entry the generic switching
// procedure of its index.
void SetSwitchProc(int32_t n, Strings::CStr name, DialogTypes::DialogRecord* data, DialogTypes::NoArgProc proc);
// Renames entry n and rewrites its Windows-menu item (with its function key
// unless the item has a command key).
void ChangeItemText(int32_t n, Strings::CStr text);
// Appends one Windows-menu item per defined entry (once, while the menu bar
// is built), padded to a common width.
void AppendSwitchMenu();
// After the key file was loaded: each entry's item without a command key
// reads name + "  (F<key>)", or the plain name without a function key.
void AssignFunctionKeys();
// Makes the item a list with an empty title and one row "Switch to <name>"
// per defined entry.
void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item);
// The procedure behind those lists: switches to entry `row` (from 0);
// nothing while a list selection is being made or was cancelled.
void ListSwitch(int32_t row);
// Key codes 25..39 (F1..F15): the lowest entry whose function key (the
// state's FunctionKeys) matches is switched to, the code becomes 1
// (consumed) and the answer is TRUE; otherwise FALSE, code unchanged.
bool ExecFunctionKey(uint8_t& code);
// Index of the first entry whose name equals the text without regard to
// case; 0 when none does.
int32_t StringToTarget(Strings::CStr text);
// Appends entry n's name to the text.
void AppendTarget(int32_t n, Strings::Str text);

// TRUE when another window may be brought to the front now: always while
// the Notebook runs its own polling loop, otherwise only when no front-only
// dialog is in front and the template editor may be left.
bool AllowToSwitch();
// The generic switching procedure of entry n: the window to the front, or
// "The Window "<name>" is not yet activated!" when it has none or it is not
// open (a Notebook alert line while a protocol or a series runs, else a
// beep and an OK alert).
void SwitchToTarget(int32_t n);
// Fixed switching procedures; FALSE when switching is not allowed now.
bool ToOsci();
bool ToProtocol();
bool ToControl();
// The template editor, in its own mode (ToPGF) or showing the replayed
// series' template (ToReplayPGF). When the editor is the active window the
// mode changes in place and the answer is FALSE.
bool ToPGF();
bool ToReplayPGF();
// The Configuration window, unless the configuration is locked or a
// protocol or a series runs (Notebook alert lines).
void ToSetup();
void ToNotebook();
// Moves the Notebook window behind the other windows.
void DeactivateNotebook();
// Marker procedure for SetSwitchProc; does nothing itself.
void ToTarget();

// The start-up's target table for the running edition and configuration;
// answers the number of targets defined.
int32_t DefineTargets();

// Every entry free, FirstSwitchItem 0.
void InitModule();
// Hands the switching procedures to WindowTargets, through which the modules
// below the shell call them (ModuleInit does it).
void InstallWindowTargets();
void ModuleInit();

}  // namespace WindowSwitch
