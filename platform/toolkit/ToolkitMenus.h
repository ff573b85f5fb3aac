// ToolkitMenus: menus, the menu bar, command keys and pop-up menus.
//
// A menu has an identifier (1 .. 32767), a title and items numbered from 1.
// Item 0 stands for the menu title (enable state). Texts are Mac Roman and
// shown literally (no metacharacters). A choice is answered as
// (menu id << 16) | item, 0 when nothing was chosen.
//
// While a menu is held open (`MenuSelect`, `PopUpMenuSelect`) the toolkit
// calls the installed notification procedure: MenuOpening when a menu is
// pulled down, MenuTarget each time the mouse comes to rest on another entry,
// MenuClosed when it closes; event-loop timers (ToolkitEvents) go on firing
// meanwhile, so the program's periodic work runs while a menu is held.
//
// A menu taller than the screen shows what fits below the menu bar and
// scrolls: an arrow area at its top or bottom end stands where entries are
// hidden beyond it; while the mouse rests on one the menu scrolls that way,
// an entry every 3 ticks, and each notch of the mouse wheel scrolls it by 3
// entries. An arrow area chooses nothing.
//
// The toolkit has a help menu of its own, titled "Help", that stays at the
// end of the menu bar (`GetHelpMenu`); it has no quit command in its menu
// bar: the program makes that.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace ToolkitMenus {

using ToolkitTypes::Rect;

struct MenuItem {
  std::string text;   // "-" (or starting with "-") is a separator
  bool enabled = true;
  uint8_t mark = 0;   // mark character (checkMark 0x12), 0 none
  uint8_t cmdKey = 0;
  int16_t submenuId = 0;
};

struct Menu {
  int16_t id = 0;
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;
};
using MenuRef = Menu*;

constexpr uint8_t checkMark = 0x12;
constexpr int16_t hierMenu = -1;   // `InsertMenu` beforeId: into the hierarchical/pop-up list
constexpr int16_t helpMenuId = 32000;  // the identifier of the toolkit's help menu

// nil for an id outside 1 .. 32767, when memory is exhausted or when the host
// gives no menus (`ScreenConfig::menus`).
MenuRef NewMenu(int16_t id, const char* macRomanTitle);
// Removes the menu from the bar and the lists, then frees it.
void DisposeMenu(MenuRef m);
// Inserts into the bar before the menu `beforeId` (0: at the end, but
// before the help menu, which stays last), or into the hierarchical/pop-up
// list with `hierMenu`. A menu already inserted is left where it is.
void InsertMenu(MenuRef m, int16_t beforeId);
void DeleteMenu(int16_t id);
MenuRef GetMenuHandle(int16_t id);
// The toolkit's help menu (identifier `helpMenuId`, title "Help"): made on
// the first request and put at the end of the menu bar. The toolkit puts no
// items of its own into it, so the program's items start at `firstItem` = 1.
// nil, with `firstItem` 0, when the host gives no menus.
MenuRef GetHelpMenu(int16_t& firstItem);
void DrawMenuBar();
void InvalMenuBar();
// Removes the highlight of a menu title (id 0: all titles).
void HiliteMenu(int16_t id);

// Items. Item numbers outside 1 .. count are ignored (queries answer 0,
// FALSE or an empty text); the item texts take item 0 as the menu's title.
// Appends one item showing the text literally ("-" makes a separator).
void AppendMenuItemText(MenuRef m, const char* macRomanText);
void InsertMenuItemText(MenuRef m, const char* macRomanText, int16_t afterItem);
void DeleteMenuItem(MenuRef m, int16_t item);
void SetMenuItemText(MenuRef m, int16_t item, const char* macRomanText);
void GetMenuItemText(MenuRef m, int16_t item, char* out, int32_t capacity);
int16_t CountMenuItems(MenuRef m);
// item 0: the menu title.
void EnableMenuItem(MenuRef m, int16_t item);
void DisableMenuItem(MenuRef m, int16_t item);
bool IsMenuItemEnabled(MenuRef m, int16_t item);
void CheckMenuItem(MenuRef m, int16_t item, bool checked);
void SetItemMark(MenuRef m, int16_t item, uint8_t mark);
uint8_t GetItemMark(MenuRef m, int16_t item);
void SetItemCmd(MenuRef m, int16_t item, uint8_t key);
uint8_t GetItemCmd(MenuRef m, int16_t item);
// Attaches a submenu (by id) to an item; 0 removes it.
void SetMenuItemHierarchicalID(MenuRef m, int16_t item, int16_t submenuId);
int16_t GetMenuItemHierarchicalID(MenuRef m, int16_t item);
// The font menu: appends one item per installed font (ToolkitFonts).
void AppendFontItems(MenuRef m);

// Choices.
// Tracks a click in the menu bar at `start` (global) until the button is
// released; the title under the mouse stays highlighted until HiliteMenu(0).
int32_t MenuSelect(ToolkitTypes::Point start);
// The menu-bar item with that command key (letters compared without case);
// only enabled items of enabled menus in the bar (and their submenus) count.
int32_t MenuKey(uint8_t ch);
// Pops up a menu (from the pop-up list or not) with item `popUpItem` placed
// at (top, left) global, and tracks it while the button is held; released
// outside the menu or on a separator or disabled item gives 0.
int32_t PopUpMenuSelect(MenuRef m, int16_t top, int16_t left, int16_t popUpItem);

// Geometry (for the program's placement of pop-ups and for tests): the
// global rectangle of a menu's title in the bar (empty when not in the bar)
// and the height of one entry. A pulled-down menu lies below its title, its
// left edge at the title's; entry i starts (i - 1) entry heights below its top.
Rect MenuTitleRect(int16_t id);
int16_t MenuItemHeight();

// Notifications while a menu is held open.
enum class MenuEvent { Opening, Closed, Target };
using NotifyProc = void (*)(MenuEvent kind, int16_t menuId, int16_t item, void* user);
void SetNotifyProc(NotifyProc proc, void* user);

// For ToolkitScreen: draws the menu bar and the open menus onto the screen.
void CompositeMenus(cairo_surface_t* screen);
// Frees every menu (Stop).
void DisposeAll();

void ModuleInit();

}  // namespace ToolkitMenus

