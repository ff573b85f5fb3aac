// WindowSwitch (stand-in): the window-switch entries of the Windows menu,
// until the program shell builds that menu. Tests set the first entry's item
// number and the targets' names.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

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

void ModuleInit();

}  // namespace WindowSwitch
