// WindowTargets: window switching as the modules below the shell reach it:
// each window's "Switch to " list and its procedure, the switch rule, the
// targets a window defines for itself, names and indices of targets, and
// the Windows-menu item of the first target.
//
// The shell's `WindowSwitch` owns the target table and describes each
// procedure; `WindowSwitch::InstallWindowTargets` hands its procedures to
// `SetProcs` at start-up. Every procedure here calls the installed one of
// the same name; until one is installed a call does nothing, a question
// answers FALSE and StringToTarget 0.
#pragma once

#include <cstdint>

#include "base/Strings.h"
// The dialog framework's record and item procedure (ui/dialogs/DialogTypes.h).
namespace DialogTypes {
struct DialogRecord;
using NoArgProc = void (*)();
}  // namespace DialogTypes

namespace WindowTargets {

// Item number, in the Windows menu, of target 0's item (target n is item
// FirstSwitchItem + n); 0 until the menu is built.
extern int32_t FirstSwitchItem;

struct Procs {
  void (*CreateMenuList)(DialogTypes::DialogRecord& dialog, int32_t item);
  void (*ListSwitch)(int32_t row);
  bool (*AllowToSwitch)();
  bool (*ToOsci)();
  bool (*ToPGF)();
  void (*SetSwitchProc)(int32_t n, Strings::CStr name, DialogTypes::DialogRecord* data, DialogTypes::NoArgProc proc);
  void (*ToTarget)();
  void (*ChangeItemText)(int32_t n, Strings::CStr text);
  void (*AppendTarget)(int32_t n, Strings::Str text);
  int32_t (*StringToTarget)(Strings::CStr text);
  void (*ModuleInit)();  // WindowSwitch::ModuleInit
};
// Installs the window switching's procedures (any entry may be nil).
void SetProcs(const Procs& procs);

void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item);
void ListSwitch(int32_t row);
bool AllowToSwitch();
bool ToOsci();
bool ToPGF();
// Defines target n; the marker procedure ToTarget (this module's) stands for
// the generic switching procedure of the target's index.
void SetSwitchProc(int32_t n, Strings::CStr name, DialogTypes::DialogRecord* data, DialogTypes::NoArgProc proc);
// Marker procedure for SetSwitchProc; does nothing itself.
void ToTarget();
void ChangeItemText(int32_t n, Strings::CStr text);
void AppendTarget(int32_t n, Strings::Str text);
int32_t StringToTarget(Strings::CStr text);

// Brings the owner up: the installed WindowSwitch::ModuleInit, so that an
// initialisation chain that reaches this module initialises WindowSwitch as before.
void ModuleInit();

}  // namespace WindowTargets
