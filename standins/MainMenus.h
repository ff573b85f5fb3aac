// MainMenus (stand-in): the program shell's menu bar.
//
// Stand-in until the program shell builds its menus: it makes a File menu
// holding only Quit (command-Q), whose item and the host's quit request both
// end the program (MacEnv::Terminate), a Windows menu of the window-switch
// targets, and brings the menu bar up to date.
#pragma once

#include <cstdint>

namespace MainMenus {

// Handle of the Windows menu (settable; 0 while the shell builds none).
extern int32_t MainMenu;

// The File menu with Quit, appended to the menu bar; nothing when it exists.
void Initialize();
// Recomputes the enabling of every menu and redraws the bar.
void Update();

// The start-up's two menu steps. The Notebook window takes the root
// window's place, with its Notebook menu. The menu bar: the File menu with
// Quit, and the Windows menu holding one item per window-switch target.
void InstallNotebookWindow();
bool InstallMenus();

void ModuleInit();

}  // namespace MainMenus
