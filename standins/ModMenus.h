// ModMenus (stand-in): the menu table.
//
// Stand-in until the window layer's ModMenus module exists: there are no menus; InitModule has nothing to clear.
#pragma once

namespace ModMenus {

// Clears the menu table and the menu state.
void InitModule();

void ModuleInit();

}  // namespace ModMenus
