// ModMenus: the program's menu table and the execution of menu choices.
//
// A menu is addressed by its handle 2 to 40 (also its identifier in the
// platform menu bar; 0 means none, and menu 1 is the about menu loaded at
// start-up); an item by its number 1 to 31. Position 0 of the per-item
// arrays stands for the menu itself. The table (Info) decides what is
// enabled, marked, named and executed; the platform menus are only updated
// to match it.
//
// Names are stable identifiers (macros, the shortcut-key file): made from
// titles and item texts by MakeMenuName; with MacEnv::CombinedNames an item's
// name is the menu's name, "_" and the item text without punctuation.
//
// Enabling: an item can run when its menu is on (position 0 of selectable),
// it is enabled, selectable (not a separator), has a procedure and its
// access level passes. AdjustMenus brings the platform menus up to date,
// also applying the enable state (0 normal, 1 all off but Help, 2 all off).
//
// Every call ignores handles outside 1 to 40, free slots and items outside
// 1 to 31 (enquiries answer FALSE, 0 or an empty text). Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitMenus.h"

namespace ModMenus {

using ItemProc = void (*)();
using BeforeProcType = bool (*)(int32_t menu, int32_t item);

inline constexpr int32_t kMaxMenus = 40;
inline constexpr int32_t kMaxItems = 31;
inline constexpr int32_t kNameLength = 80;

struct MenuSlot {
  ToolkitMenus::MenuRef menu = nullptr;  // nil: a free slot
  int32_t count = 0;
  char names[kMaxItems + 1][kNameLength] = {};
  char texts[kMaxItems + 1][kNameLength] = {};
  ItemProc procs[kMaxItems + 1] = {};
  bool enabled[kMaxItems + 1] = {};
  int32_t submenus[kMaxItems + 1] = {};
  char commandKeys[kMaxItems + 1] = {};
  uint8_t accessLevel[kMaxItems + 1] = {};
  uint8_t glpByte2[kMaxItems + 1] = {};
  uint8_t glpByte3[kMaxItems + 1] = {};
  bool checkMarks[kMaxItems + 1] = {};
  bool selectable[kMaxItems + 1] = {};
};

extern MenuSlot Info[kMaxMenus + 1];
extern int32_t FileMenu, EditMenu, HelpMenu;
extern int32_t FirstHelpItem, HelpMenuID;
extern int32_t QuitItem;  // -1: the platform carries the quit command
extern bool QuitItemEnabled;
extern int32_t EnableState;
extern int32_t SelectedMenu, SelectedItem;
extern bool InMenuProc;
extern BeforeProcType BeforeProc;
extern uint8_t MinAccessLevel;

// Menus.
void CreateMenu(int32_t& handle, Strings::CStr title);
void CreateNamedMenu(int32_t& handle, Strings::CStr name, Strings::CStr title);
// The Help slot takes the platform's help menu, which is already at the end
// of the menu bar (FirstHelpItem: the first item left to the program,
// HelpMenuID: its identifier, by which its choices are dispatched); without
// one, an ordinary menu titled "Help" that never goes into the bar.
int32_t CreateHelpMenu();
int32_t CreateHelpMenuWithAboutAsOnlyItem();
// Puts a created menu at the end of the menu bar; nothing for the Help slot.
void AppendMenu(int32_t handle);
void AttachMenu(int32_t submenu, int32_t menu, int32_t item);
void DeleteMenu(int32_t& handle);

// Items.
void AppendItem(int32_t handle, Strings::CStr text);
void AppendAbout(int32_t handle, Strings::CStr programName);
void DeleteItem(int32_t handle, int32_t item);
void SetItemProc(int32_t handle, int32_t item, ItemProc proc);
// Item 0: the menu's title.
void SetItemText(int32_t handle, int32_t item, Strings::CStr text);
void SetCommandKey(int32_t handle, int32_t item, char ch);
void GetCommandKey(int32_t handle, int32_t item, char& ch);
void CheckItem(int32_t handle, int32_t item, bool on);
bool GetItemChecked(int32_t handle, int32_t item);
int32_t CountItems(int32_t handle);
bool IsHiarchical(int32_t handle, int32_t item);
void GetItemText(int32_t handle, int32_t item, Strings::Str text);
void GetItemName(int32_t handle, int32_t item, Strings::Str text);
void GetMenuText(int32_t handle, Strings::Str text);
void GetMenuName(int32_t handle, Strings::Str text);
void MakeMenuName(Strings::Str name, Strings::CStr text, bool dropPunctuation);
void ClearItemProc(int32_t handle, int32_t item);
void ClearMenuProcs();

// Enabling.
void EnableMenu(int32_t handle, bool on);
void EnableItem(int32_t handle, int32_t item, bool on);
bool GetItemEnabled(int32_t handle, int32_t item);
void AdjustMenus(bool redraw);
void DisableAll(int32_t& saved, bool keepHelp, bool redraw);
void ReEnableAll(int32_t saved, bool redraw);

// Quit.
void AddQuitMenu(ItemProc quitItemProc, ItemProc quitRequestProc);
void EnableQuitMenu(bool on);
bool IsQuitMenu(int32_t handle, int32_t item);

// Executing.
void ProcessMenuCommand(int32_t selection);
void ProcessMenuKey(char ch);
void ExecuteMenuProc(int32_t handle, int32_t item);
bool ExecutingMenuProc();
bool DefBeforeProc(int32_t menu, int32_t item);

void InitModule();
void ModuleInit();

}  // namespace ModMenus
