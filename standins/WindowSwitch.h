// WindowSwitch (stand-in): the window-switch entries of the Windows menu,
// until the program shell builds that menu. Tests set the first entry's item
// number and the targets' names.
#pragma once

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

// Builds the window-switch list (one entry per target) on a dialog's list
// item.
void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item);

void ModuleInit();

}  // namespace WindowSwitch
