// ModMenus (stand-in): the menu table and the execution of menu choices.
//
// Stand-in until the window layer's ModMenus module exists: each menu number
// may have an item procedure; menu 1 is the about item (the logo); the File
// menu's Quit calls the quit procedure (MacEnv::QuitProc) unless an item
// procedure was installed for the File menu.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace ModMenus {

// Called with the menu number and item number of a choice.
using ItemProc = void (*)(int16_t menu, int16_t item);
using QuitProc = void (*)();

// Clears the menu table and the menu state.
void InitModule();
// Makes `proc` the procedure of menu `menu` (nil removes it).
void SetMenuProc(int16_t menu, ItemProc proc);
// Runs the item procedure of the menu (nothing when it has none, except
// Quit of the File menu, which calls MacEnv::QuitProc).
void ExecuteMenuProc(int16_t menu, int16_t item);
// Executes a selection (menu << 16 | item): menu 1 shows the about box,
// every other menu runs its item procedure; then removes the title highlight
// and restores the caller's drawing port. 0 does nothing.
void ProcessMenuCommand(int32_t selection);
// Executes the command key's menu item; character 0 does nothing.
void ProcessMenuKey(char character);
// Quit (command Q) in the File menu runs `itemProc`; `quitProc` becomes the
// procedure of the system's quit request (MacEnv::QuitProc).
void AddQuitMenu(ItemProc itemProc, QuitProc quitProc);

// The last selection executed (menu << 16 | item), 0 after InitModule.
extern int32_t LastSelection;
// The menu handle and item number of the menu command being executed, kept
// after the command (0 when none).
extern int16_t SelectedMenu;
extern int16_t SelectedItem;
// The name of the menu in slot `handle` (empty for a free slot; a handle
// outside 1..40 leaves the text unchanged).
void GetMenuName(int16_t handle, Strings::Str text);

// ---- stand-in only: menu names for tests ----
void SetMenuName(int16_t handle, Strings::CStr name);

void ModuleInit();

}  // namespace ModMenus
