// ModDialogPopup: see ModDialogPopup.h.
#include "ui/dialogs/ModDialogPopup.h"

#include <cstring>

#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModWindow.h"

namespace ModDialogPopup {

using namespace DialogTypes;
namespace Tools = ModDialogTools;

// Set while TimerProc is inside the global filter, so that a tick arriving meanwhile returns at
// once.
bool InTimerProc = false;

namespace {

constexpr uint32_t kFirstDelayTicks = 6;  // 0.1 s
constexpr uint32_t kIntervalTicks = 3;    // 0.05 s

// Zero means that no timer is installed.
int32_t gTimer = 0;

// Has to hold before toggleSet is dereferenced; a firstToggle of 0 marks a list without toggles.
bool HasToggles(const DialogItem& it) { return it.part.list.firstToggle > 0 && it.part.list.toggleSet != nullptr; }

// Values count from 0 and menu entries from 1, hence the + 1. Entry firstToggle + i shows bit i of
// the set: with firstToggle 4 and a set of binary 101, entries 4 and 6 get a mark. In a list with
// toggles the value itself is marked just when it lies from firstMarkable up to the entry before
// the toggles.
void MarkMenuItems(DialogItem& it, int32_t value, bool on) {
  ListPart& list = it.part.list;
  const bool toggles = HasToggles(it);
  if (!toggles || (value >= list.firstMarkable && value + 1 < list.firstToggle)) {
    ToolkitMenus::CheckMenuItem(list.menu, static_cast<int16_t>(value + 1), on);
  }
  if (toggles) {
    const uint16_t set = *list.toggleSet;
    for (int32_t i = 0; i <= 15 && list.firstToggle + i <= list.entryCount; ++i) {
      ToolkitMenus::CheckMenuItem(list.menu, static_cast<int16_t>(list.firstToggle + i), on && ((set >> i) & 1) != 0);
    }
  }
}

bool MayExecute(int32_t item) { return MacrosTools::DoExecute("@", item); }

void GlobalFilterOnce(DialogRecord& d) {
  uint8_t code = 0, ch = 0, mods = 0;
  ModDialog::GlobalEventFilter(d.terminal, &d, code, ch, mods, false);
}

// Keeps the global filter running while the menu is open. The dialog's port is set for the filter
// and restored after it.
void TimerProc(void*) {
  DialogRecord* d = ModDialog::DialogPtr;
  if (InTimerProc || ModMenus::ExecutingMenuProc() || d == nullptr || !d->open) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(d->window, save)) return;
  InTimerProc = true;
  GlobalFilterOnce(*d);
  Graphics::EndPort(d->window, save);
  InTimerProc = false;
}

void InstallTimer() {
  // A second opening notice keeps the timer already running, so there is one to remove.
  if (gTimer != 0) return;
  gTimer = ToolkitEvents::InstallTimer(kFirstDelayTicks, kIntervalTicks, &TimerProc, nullptr);
}

void RemoveTimer() {
  if (gTimer != 0) ToolkitEvents::RemoveTimer(gTimer);
  gTimer = 0;
  InTimerProc = false;
}

// The mouse rests on an entry of the hooked list's menu.
void Browse(int16_t menuId, int16_t entry) {
  DialogRecord* d = ModDialog::DialogPtr;
  const int32_t hooked = Tools::MenuHookItem;
  DialogItem* it = d != nullptr && d->open ? ItemOf(*d, hooked) : nullptr;
  // Notices can concern another menu, so the id must match the hooked list's.
  if (it == nullptr || it->part.list.menu == nullptr || it->part.list.menuId != menuId) return;
  Graphics::PortSave save;
  const bool port = Graphics::SetPort(d->window, save);
  ListPart& list = it->part.list;
  if (entry >= 1 && entry <= list.entryCount) {
    char text[256] = {};
    ToolkitMenus::GetMenuItemText(list.menu, entry, text, sizeof text);
    Strings::Assign(Strings::Str(it->text, 80), Strings::CStr(text, 80));
    it->text[79] = 0;
    // Separators, which start with a hyphen, and disabled or empty entries change the text but not
    // the value.
    if (ToolkitMenus::IsMenuItemEnabled(list.menu, entry) && text[0] != 0 && text[0] != '-') {
      // The value is stored for real while browsing, so executeProc works with the entry under the
      // mouse; PopupMenu puts the old value back if nothing is chosen.
      StoreByte(*it, static_cast<uint8_t>(entry - 1));
      char unit[9] = {};
      // The zeroed copy gives the unit an end mark even when it fills its field.
      std::memcpy(unit, it->unit, sizeof it->unit);
      Strings::Concat(Strings::Str(it->text, 80), Strings::CStr::Z(unit));
      if (MayExecute(entry)) Tools::SafeExecution(hooked, it->executeProc);
    }
  }
  it->loopProc(hooked);
  if (port) Graphics::EndPort(d->window, save);
}

}  // namespace

void PopupMenuEventHandler(ToolkitMenus::MenuEvent kind, int16_t menuId, int16_t item, void*) {
  switch (kind) {
    case ToolkitMenus::MenuEvent::Opening: InstallTimer(); return;
    case ToolkitMenus::MenuEvent::Closed: RemoveTimer(); return;
    case ToolkitMenus::MenuEvent::Target: break;
  }
  DialogRecord* d = ModDialog::DialogPtr;
  // MenuHookItem is nonzero just while PopupMenu is tracking a menu.
  if (ModMenus::ExecutingMenuProc() || d == nullptr || Tools::MenuHookItem == 0) return;
  Browse(menuId, item);
  // Tested again because the procedures run by Browse may have closed the dialog.
  if (d->open) GlobalFilterOnce(*d);
  Tools::ForAllDo(&Tools::ConditionalUpdate);
}

bool TimerInstalled() { return gTimer != 0; }

// ActiveSelectionMode tells the item's procedure the stage: 1 while the menu is tracked, 2 when it
// ended without a choice, 3 for a final value.
void PopupMenu(int32_t item) {
  DialogRecord* d = ModDialog::DialogPtr;
  DialogItem* it = d != nullptr ? ItemOf(*d, item) : nullptr;
  if (it == nullptr || (it->kind != KindList && it->kind != KindFramedList) || it->part.list.menu == nullptr) return;
  ListPart& list = it->part.list;
  Tools::ActiveSelectionMode = 1;
  d->inFront = d->window != nullptr && ModWindow::IsInFront(d->window);
  const uint8_t key = Tools::ActiveKey;
  // Without a mouse press, or when the window is not in front, no menu opens and the procedure
  // runs with the value as it stands.
  if (!d->inFront || (key != KeyMouse && key != KeyDoubleMouse)) {
    Tools::ActiveSelectionMode = 3;
    if (MayExecute(item)) Tools::SafeExecution(item, it->executeProc);
  } else {
    ModDialog::ClearItem(*d, item);
    // PopUpMenuSelect needs the menu in the menu list; DeleteMenu takes it out again below.
    ToolkitMenus::InsertMenu(list.menu, ToolkitMenus::hierMenu);
    list.entryCount = static_cast<int16_t>(ToolkitMenus::CountMenuItems(list.menu));
    Tools::MenuHookItem = item;
    // Value and toggle set are saved before tracking, since Browse overwrites the value.
    const uint8_t oldValue = ValueAsByte(*it);
    const uint16_t oldSet = HasToggles(*it) ? *list.toggleSet : 0;
    MarkMenuItems(*it, oldValue, true);
    int32_t h = 0, v = 0;
    Tools::LocalToGlobal(*d, it->rect.left, it->rect.top + it->textBase - 12, h, v);
    // Takes the top before the left, and the entry to place under the mouse counted from 1. The
    // answer holds the menu id in its high word: for menu 5, 0x00050003 means entry 3.
    const int32_t answer = ToolkitMenus::PopUpMenuSelect(list.menu, static_cast<int16_t>(v), static_cast<int16_t>(h),
                                                         static_cast<int16_t>(oldValue + 1));
    // The entry number is the answer's low word; an answer for another
    // menu, or beyond the list, is no choice.
    const int32_t chosen = (answer >> 16) == list.menuId ? (answer & 0xFFFF) : 0;
    // Uses the old value, not the one left by browsing, so that the marks set above are the ones
    // removed.
    MarkMenuItems(*it, oldValue, false);
    RemoveTimer();
    ToolkitMenus::DeleteMenu(list.menuId);
    Tools::MenuHookItem = 0;
    bool changed = false;
    if (chosen < 1 || chosen > list.entryCount || chosen > kMaxEntries) {
      Tools::ActiveSelectionMode = 2;
      StoreByte(*it, oldValue);
      if (HasToggles(*it)) *list.toggleSet = oldSet;
    } else {
      Tools::ActiveSelectionMode = 3;
      StoreByte(*it, static_cast<uint8_t>(chosen - 1));
      changed = chosen - 1 != oldValue;
      // A toggle entry flips its bit and leaves the value alone: with firstToggle 4, choosing
      // entry 6 gives bit 2, a set of binary 001 becomes 101, and the old value is stored back.
      const int32_t bit = chosen - list.firstToggle;
      if (HasToggles(*it) && bit >= 0 && bit <= 15) {
        *list.toggleSet = static_cast<uint16_t>(*list.toggleSet ^ (1u << bit));
        StoreByte(*it, oldValue);
        changed = *list.toggleSet != oldSet;
      }
    }
    ModDialogIcons::GetPopupText(item);
    // Mode 2 runs the procedure as well, because browsing may have executed it with other values
    // and it has to see the restored one.
    if (MayExecute(item) && (changed || it->executeAlways || Tools::ActiveSelectionMode == 2)) {
      Tools::SafeExecution(item, it->executeProc);
    }
  }
  Tools::RecordProc(d, item);
  ModDialog::ClearItem(*d, item);
  it->updateProc();
  ModDialog::UpdateItem(*d, item);
}

void InitModule() {
  ModuleInit();
  // Clears a timer left from an earlier run before the menu notices are hooked up again.
  RemoveTimer();
  InTimerProc = false;
  ToolkitMenus::SetNotifyProc(&PopupMenuEventHandler, nullptr);
}

void ModuleInit() {}

}  // namespace ModDialogPopup
