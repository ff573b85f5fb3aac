// ModDialogPopup: the pop-up menus of list items, and the periodic work
// while any menu is held open.
//
// A list item's menu pops up over the item with the selected entry under
// the mouse; while the mouse rests on an entry, that entry is applied at
// once (value, text and item procedure with selection mode 1), so the
// window shows the effect live; a withdrawn choice (mode 2) puts the old
// value back and runs the procedure once more. Check-box entries (from
// FirstToggle on) toggle bits of the item's toggle set instead of choosing.
// A list item executed by a macro or a command key does not pop up.
//
// While a menu (menu bar or pop-up) is held open, a timer runs the program's
// global event filter every 0.05 s, so acquisition and periodic tasks go
// on. Main thread only; the timer and browsing run nested in menu tracking.
#pragma once

#include <cstdint>

#include "platform/toolkit/ToolkitMenus.h"

namespace ModDialogPopup {

// Lists hold at most this many entries.
inline constexpr int32_t kMaxEntries = 256;

extern bool InTimerProc;

// Pops up the list item's menu in the current dialog (or executes it).
void PopupMenu(int32_t item);
// The menu notifications: opening installs the timer, closing removes it,
// the mouse resting on an entry of the open list's menu applies it.
void PopupMenuEventHandler(ToolkitMenus::MenuEvent kind, int16_t menuId, int16_t item, void* user);
// TRUE while the menu-tracking timer is installed.
bool TimerInstalled();

void InitModule();
void ModuleInit();

}  // namespace ModDialogPopup
