// The menu table; see ModMenus.h.
#include "ui/windows/ModMenus.h"

#include <cstring>

#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace ModMenus {

// Keeps the program's own record of its menus beside the platform's menus, and turns menu choices
// and command keys into procedure calls. A menu's handle is its index in Info and also its
// platform id, except for a help menu supplied by the platform. Appending and deleting change the
// slot and the platform menu together, while the flags set by EnableMenu and SetItemProc reach the
// platform only through AdjustMenus. Choices enter through ProcessMenuCommand and, unless they
// belong to application menu 1, end in ExecuteMenuProc. ModuleInit has to run before the first
// menu is made, because InitModule empties the whole table.
MenuSlot Info[kMaxMenus + 1];
int32_t FileMenu = 0, EditMenu = 0, HelpMenu = 0;
// HelpMenuID is nonzero only while the Help slot stands for the platform's own help menu, whose id
// differs from the handle. FirstHelpItem is then the first position that AdjustMenus may touch.
int32_t FirstHelpItem = 0, HelpMenuID = 0;
// The Quit's position in the File menu; 0 when there is none, -1 when the platform's application
// menu carries the Quit. ItemSlot rejects both values, so item calls made with them do nothing.
int32_t QuitItem = 0;
bool QuitItemEnabled = true;
// 0: menus follow their own flags; 1: all but Help are off; 2: Help is off too.
int32_t EnableState = 0;
int32_t SelectedMenu = 0, SelectedItem = 0;
bool InMenuProc = false;
BeforeProcType BeforeProc = &DefBeforeProc;
// An item is available only when its access level is not above this value: with 1 here, an item of
// level 2 stays dimmed and does not run.
uint8_t MinAccessLevel = 0;

namespace {

// Handles serve as platform menu ids, and id 1 belongs to the application menu, so the program's
// menus start at 2.
constexpr int32_t kFirstHandle = 2;

// This platform has no quit command of its own. The application menu (1)
// carries the Quit command when the platform put one there: its last item,
// "Quit" followed by the program's name. 0: none.
int16_t ApplicationQuitItem() {
  // The menu is looked up afresh on each call. As MacScreen::LoadMenuBar builds it (About, a
  // separator, Quit), the answer is 3.
  ToolkitMenus::MenuRef m = ToolkitMenus::GetMenuHandle(1);
  if (m == nullptr) return 0;
  const int16_t n = ToolkitMenus::CountMenuItems(m);
  if (n < 1) return 0;
  char text[kNameLength] = {};
  ToolkitMenus::GetMenuItemText(m, n, text, kNameLength);
  return std::strncmp(text, "Quit", 4) == 0 ? n : 0;
}

bool PlatformHasQuitCommand() { return ApplicationQuitItem() != 0; }

// The platform's quit command, when it is the Quit: available unless all
// menus are off (the Help items too) or the Quit is switched off.
void UpdatePlatformQuit() {
  if (QuitItem != -1) return;
  const int16_t item = ApplicationQuitItem();
  if (item == 0) return;
  ToolkitMenus::MenuRef m = ToolkitMenus::GetMenuHandle(1);
  if (EnableState != 2 && QuitItemEnabled) {
    ToolkitMenus::EnableMenuItem(m, item);
  } else {
    ToolkitMenus::DisableMenuItem(m, item);
  }
}

// Turns a handle into its slot, or nil when the handle is out of range or the slot is free. A nil
// `menu` is what marks a slot as free, so the other fields mean nothing until it is set.
MenuSlot* Slot(int32_t handle) {
  if (handle < 1 || handle > kMaxMenus || Info[handle].menu == nullptr) return nullptr;
  return &Info[handle];
}

MenuSlot* ItemSlot(int32_t handle, int32_t item) {
  if (item < 1 || item > kMaxItems) return nullptr;
  return Slot(handle);
}

int16_t Id(int32_t value) { return static_cast<int16_t>(value); }

// Resets one position but leaves its text; callers that need the text gone clear it themselves.
void ClearPosition(MenuSlot& s, int32_t i) {
  s.procs[i] = nullptr;
  s.submenus[i] = 0;
  s.names[i][0] = 0;
  s.enabled[i] = false;
  s.selectable[i] = false;
  s.commandKeys[i] = 0;
  s.accessLevel[i] = 0;
  s.glpByte2[i] = 0;
  s.glpByte3[i] = 1;
  s.checkMarks[i] = false;
}

void ClearSlot(MenuSlot& s) {
  s.count = 0;
  for (int32_t i = 0; i <= kMaxItems; ++i) ClearPosition(s, i);
}

// The item rule for the platform item (position 0: the title).
void SetPlatformItem(MenuSlot& s, int32_t item, bool on) {
  // `on` is only a request: a separator or an item above the access level stays dimmed whatever
  // the caller asks. The title has no access level to pass.
  const bool enable = on && s.selectable[item] && (item == 0 || s.accessLevel[item] <= MinAccessLevel);
  if (enable) {
    ToolkitMenus::EnableMenuItem(s.menu, Id(item));
  } else {
    ToolkitMenus::DisableMenuItem(s.menu, Id(item));
  }
}

// `enabled` changes with EnableItem and SetItemProc, while `selectable` is false for separators.
// An item without a procedure counts as off even when it is enabled.
bool Executable(const MenuSlot& s, int32_t item) {
  return s.enabled[item] && s.selectable[item] && s.procs[item] != nullptr;
}

void NothingToDo() {}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Strings::Cap(*a) != Strings::Cap(*b)) return false;
    if (*a == 0) return true;
  }
}

// Only reports a title that another menu already has as its name, ignoring case; the new menu is
// made all the same. The menu's own slot is skipped.
void CheckUnique(Strings::CStr title, int32_t handle) {
  if (Strings::Length(title) == 0) return;
  char text[kNameLength] = {};
  Strings::Assign(text, title);
  for (int32_t i = 1; i <= kMaxMenus; ++i) {
    if (i == handle || Info[i].menu == nullptr) continue;
    if (EqualIgnoringCase(Info[i].names[0], text)) {
      TermIO::WriteString(text);
      TermIO::WriteString(" is already used as menu[");
      TermIO::WriteInt(i, 0);
      TermIO::WriteLine("].");
      return;
    }
  }
}

}  // namespace

// Builds the name from the text up to the first tab, "(" or ":", without leading blanks. "  Save
// As... (all)" gives "Save As...", or "SaveAs" when punctuation is dropped. Characters beyond the
// room in `name` are left out, and the result is always terminated if it has any room at all.
void MakeMenuName(Strings::Str name, Strings::CStr text, bool dropPunctuation) {
  const int32_t n = Strings::Length(text);
  int32_t i = 0;
  while (i < n && (text.p[i] == ' ' || text.p[i] == '\t')) ++i;
  int32_t out = 0;
  const int32_t room = name.cap - 1;
  for (; i < n; ++i) {
    const char c = text.p[i];
    if (c == '\t' || c == '(' || c == ':') break;
    if (dropPunctuation && std::strchr(" \"'+.=[]_", c) != nullptr) continue;
    if (out < room) name.p[out++] = c;
  }
  if (!dropPunctuation) {
    while (out > 0 && name.p[out - 1] == ' ') --out;
  }
  if (name.cap > 0) name.p[out < name.cap ? out : name.cap - 1] = 0;
}

void CreateMenu(int32_t& handle, Strings::CStr title) { CreateNamedMenu(handle, title, title); }

// Takes the lowest free slot. `handle` stays 0 when the table is full or the platform makes no
// menu, and in the second case the slot remains free because its `menu` is nil.
void CreateNamedMenu(int32_t& handle, Strings::CStr name, Strings::CStr title) {
  handle = 0;
  int32_t free = 0;
  for (int32_t i = kFirstHandle; i <= kMaxMenus && free == 0; ++i) {
    if (Info[i].menu == nullptr) free = i;
  }
  if (free == 0) return;
  MenuSlot& s = Info[free];
  ClearSlot(s);
  CheckUnique(title, free);
  MakeMenuName(s.names[0], name, MacEnv::CombinedNames);
  Strings::Assign(s.texts[0], title);
  s.menu = ToolkitMenus::NewMenu(Id(free), s.texts[0]);
  if (s.menu == nullptr) {
    s.texts[0][0] = 0;
    s.names[0][0] = 0;
    return;
  }
  s.selectable[0] = true;
  handle = free;
}

int32_t CreateHelpMenu() {
  int32_t free = 0;
  for (int32_t i = kFirstHandle; i <= kMaxMenus && free == 0; ++i) {
    if (Info[i].menu == nullptr) free = i;
  }
  if (free == 0) return 0;
  // The platform's own help menu, already at the end of the menu bar: the
  // program's items follow the platform's.
  int16_t first = 0;
  if (ToolkitMenus::MenuRef platform = ToolkitMenus::GetHelpMenu(first)) {
    MenuSlot& s = Info[free];
    ClearSlot(s);
    s.menu = platform;
    MakeMenuName(s.names[0], "Help", MacEnv::CombinedNames);
    Strings::Assign(s.texts[0], "Help");
    s.selectable[0] = true;
    // Counting the platform's items in makes the next AppendItem use the position after them, so
    // slot positions and platform item numbers agree.
    s.count = ToolkitMenus::CountMenuItems(platform);
    HelpMenu = free;
    FirstHelpItem = first;
    HelpMenuID = platform->id;
    return free;
  }
  int32_t handle = 0;
  CreateMenu(handle, "Help");
  if (handle == 0) return 0;
  HelpMenu = handle;
  FirstHelpItem = 0;
  return handle;
}

int32_t CreateHelpMenuWithAboutAsOnlyItem() { return 0; }

void AppendMenu(int32_t handle) {
  MenuSlot* s = Slot(handle);
  if (s == nullptr || handle == HelpMenu) return;
  ToolkitMenus::InsertMenu(s->menu, 0);
  ToolkitMenus::InvalMenuBar();
}

// The submenu is a menu of its own, tied to an item that must already exist.
void AttachMenu(int32_t submenu, int32_t menu, int32_t item) {
  MenuSlot* sub = Slot(submenu);
  MenuSlot* s = ItemSlot(menu, item);
  if (sub == nullptr || s == nullptr || item > s->count) return;
  s->submenus[item] = submenu;
  ToolkitMenus::InsertMenu(sub->menu, ToolkitMenus::hierMenu);
  ToolkitMenus::SetMenuItemHierarchicalID(s->menu, Id(item), Id(submenu));
  // Without a procedure the item would not be executable, and AdjustMenus would dim it together
  // with its submenu.
  SetItemProc(menu, item, &NothingToDo);
}

// Deletes the attached submenus first, then the menu, and sets the caller's handle to 0. The slot
// reference is taken at the start, so one of the globals, such as HelpMenu, can itself be passed
// as `handle`.
void DeleteMenu(int32_t& handle) {
  if (handle < 1 || handle > kMaxMenus) {
    handle = 0;
    return;
  }
  MenuSlot& s = Info[handle];
  for (int32_t i = kMaxItems; i >= 1; --i) {
    if (s.submenus[i] != 0) {
      int32_t sub = s.submenus[i];
      // The link is cut before the recursion, so menus attached to each other in a ring do not
      // recurse without end.
      s.submenus[i] = 0;
      if (sub != handle) DeleteMenu(sub);
    }
  }
  if (s.menu != nullptr) {
    // The platform's help menu stays where the platform keeps it.
    const bool platformHelp = handle == HelpMenu && HelpMenuID != 0;
    if (handle == HelpMenu) {
      HelpMenu = 0;
      FirstHelpItem = 0;
      HelpMenuID = 0;
    }
    if (!platformHelp) ToolkitMenus::DisposeMenu(s.menu);
    ToolkitMenus::InvalMenuBar();
    s.menu = nullptr;
    ClearSlot(s);
  }
  if (handle == FileMenu) FileMenu = 0;
  if (handle == EditMenu) EditMenu = 0;
  handle = 0;
}

void AppendItem(int32_t handle, Strings::CStr text) {
  MenuSlot* s = Slot(handle);
  if (s == nullptr || s->count >= kMaxItems) return;
  const int32_t n = s->count + 1;
  const bool separator = Strings::Length(text) > 0 && text.p[0] == '-';
  if (separator) {
    ClearPosition(*s, n);
    Strings::Assign(s->texts[n], "-");
    ToolkitMenus::AppendMenuItemText(s->menu, "-");
  } else {
    // A name already at this position is kept. Names do not move in DeleteItem, so a position can
    // still hold one from an earlier item.
    if (s->names[n][0] == 0) {
      if (MacEnv::CombinedNames) {
        char item[kNameLength] = {};
        MakeMenuName(item, text, true);
        Strings::Assign(s->names[n], s->names[0]);
        Strings::Concat(s->names[n], "_");
        Strings::Concat(s->names[n], item);
      } else {
        MakeMenuName(s->names[n], text, false);
      }
    }
    Strings::Assign(s->texts[n], text);
    ToolkitMenus::AppendMenuItemText(s->menu, " ");
    ToolkitMenus::SetMenuItemText(s->menu, Id(n), s->texts[n]);
  }
  s->count = n;
  s->selectable[n] = !separator;
  // The item starts enabled, but has no procedure unless the position already held one; until it
  // gets one, the next AdjustMenus dims it.
  EnableItem(handle, n, s->selectable[n]);
}

void AppendAbout(int32_t handle, Strings::CStr programName) {
  MenuSlot* s = Slot(handle);
  if (s == nullptr || s->count >= kMaxItems) return;
  AppendItem(handle, "About");
  const int32_t n = s->count;
  char text[kNameLength] = "About ";
  Strings::Concat(text, programName);
  SetItemText(handle, n, text);
  SetItemProc(handle, n, &MacEnv::AboutLogo);
}

// Moves the later items down by one, names excepted. After deleting item 2 of A, B, C, the item C
// stands at position 2 under the name "B".
void DeleteItem(int32_t handle, int32_t item) {
  MenuSlot* s = ItemSlot(handle, item);
  if (s == nullptr || item > s->count) return;
  ToolkitMenus::DeleteMenuItem(s->menu, Id(item));
  --s->count;
  for (int32_t i = item; i < kMaxItems; ++i) {
    s->procs[i] = s->procs[i + 1];
    s->submenus[i] = s->submenus[i + 1];
    std::memcpy(s->texts[i], s->texts[i + 1], kNameLength);
    s->enabled[i] = s->enabled[i + 1];
    s->selectable[i] = s->selectable[i + 1];
    s->commandKeys[i] = s->commandKeys[i + 1];
    s->accessLevel[i] = s->accessLevel[i + 1];
    s->glpByte2[i] = s->glpByte2[i + 1];
    s->glpByte3[i] = s->glpByte3[i + 1];
    s->checkMarks[i] = s->checkMarks[i + 1];
  }
  // The names keep their positions.
  const char name[kNameLength] = {};
  std::memcpy(s->names[kMaxItems], name, kNameLength);
  ClearPosition(*s, kMaxItems);
  s->texts[kMaxItems][0] = 0;
}

// Also switches the item on, or off for a nil procedure, but only in the slot; the platform item
// follows at the next AdjustMenus.
void SetItemProc(int32_t handle, int32_t item, ItemProc proc) {
  MenuSlot* s = ItemSlot(handle, item);
  if (s == nullptr) return;
  s->procs[item] = proc;
  s->enabled[item] = proc != nullptr;
}

void SetItemText(int32_t handle, int32_t item, Strings::CStr text) {
  // Position 0 is the menu's own: its title.
  MenuSlot* s = item == 0 ? Slot(handle) : ItemSlot(handle, item);
  if (s == nullptr) return;
  Strings::Assign(s->texts[item], text);
  ToolkitMenus::SetMenuItemText(s->menu, Id(item), s->texts[item]);
}

void SetCommandKey(int32_t handle, int32_t item, char ch) {
  MenuSlot* s = ItemSlot(handle, item);
  // An item that opens a submenu takes no command key.
  if (s == nullptr || s->submenus[item] != 0) return;
  s->commandKeys[item] = ch;
  ToolkitMenus::SetItemCmd(s->menu, Id(item), static_cast<uint8_t>(ch));
}

void GetCommandKey(int32_t handle, int32_t item, char& ch) {
  ch = 0;
  if (MenuSlot* s = ItemSlot(handle, item)) ch = s->commandKeys[item];
}

void CheckItem(int32_t handle, int32_t item, bool on) {
  MenuSlot* s = ItemSlot(handle, item);
  if (s == nullptr) return;
  s->checkMarks[item] = on;
  ToolkitMenus::CheckMenuItem(s->menu, Id(item), on);
}

bool GetItemChecked(int32_t handle, int32_t item) {
  const MenuSlot* s = ItemSlot(handle, item);
  return s != nullptr && s->checkMarks[item];
}

int32_t CountItems(int32_t handle) {
  const MenuSlot* s = Slot(handle);
  return s == nullptr ? 0 : s->count;
}

bool IsHiarchical(int32_t handle, int32_t item) {
  const MenuSlot* s = ItemSlot(handle, item);
  return s != nullptr && s->submenus[item] != 0;
}

namespace {

// An invalid handle leaves `text` untouched; a free slot or an item out of range empties it. The
// callers for items turn 0 into -1, so that they get an empty text and not the title.
void CopyText(int32_t handle, int32_t item, Strings::Str text, bool name) {
  if (handle < 1 || handle > kMaxMenus) return;
  Strings::Clear(text);
  const MenuSlot& s = Info[handle];
  if (s.menu == nullptr || item < 0 || item > kMaxItems) return;
  Strings::Assign(text, name ? s.names[item] : s.texts[item]);
}

}  // namespace

void GetItemText(int32_t handle, int32_t item, Strings::Str text) {
  if (item == 0) item = -1;  // position 0 is the menu's own
  CopyText(handle, item, text, false);
}
void GetItemName(int32_t handle, int32_t item, Strings::Str text) {
  if (item == 0) item = -1;
  CopyText(handle, item, text, true);
}
void GetMenuText(int32_t handle, Strings::Str text) { CopyText(handle, 0, text, false); }
void GetMenuName(int32_t handle, Strings::Str text) { CopyText(handle, 0, text, true); }

// Resets the whole position, including name, submenu link and command key, not just the procedure.
// Position 0 is accepted, and clearing it makes the menu unselectable.
void ClearItemProc(int32_t handle, int32_t item) {
  if (handle < 0 || handle > kMaxMenus || item < 0 || item > kMaxItems) return;
  ClearPosition(Info[handle], item);
}

void ClearMenuProcs() {
  for (MenuSlot& s : Info) ClearSlot(s);
}

void EnableMenu(int32_t handle, bool on) {
  if (MenuSlot* s = Slot(handle)) s->selectable[0] = on;
}

void EnableItem(int32_t handle, int32_t item, bool on) {
  MenuSlot* s = ItemSlot(handle, item);
  if (s == nullptr) return;
  s->enabled[item] = on;
  SetPlatformItem(*s, item, on);
}

bool GetItemEnabled(int32_t handle, int32_t item) {
  const MenuSlot* s = ItemSlot(handle, item);
  if (s == nullptr) return false;
  bool on = s->selectable[0];
  // The last item of the File menu stays available when that menu is switched off.
  if (!on && handle == FileMenu && item == s->count && Executable(*s, item)) on = true;
  return on && Executable(*s, item) && s->accessLevel[item] <= MinAccessLevel;
}

// Brings the platform's menus in line with the slots. A menu that is off has only its title
// dimmed; its items keep their platform state until it is on again.
void AdjustMenus(bool redraw) {
  for (int32_t h = kFirstHandle; h <= kMaxMenus; ++h) {
    MenuSlot& s = Info[h];
    if (s.menu == nullptr) continue;
    const bool active = EnableState == 0 && s.selectable[0];
    bool titleOn = active;
    bool doItems = active;
    int32_t first = 1;
    if (h == HelpMenu) {
      first = FirstHelpItem > 0 ? FirstHelpItem : 1;
      titleOn = EnableState != 2 && s.selectable[0];
      if (!titleOn) {
        for (int32_t i = first; i <= s.count; ++i) SetPlatformItem(s, i, false);
        // With all menus off, the Help title stays lit while the program's items in it are dimmed.
        // A Help menu switched off by itself is still dimmed, since SetPlatformItem checks
        // `selectable`.
        titleOn = true;
        doItems = false;
      } else {
        doItems = true;
      }
    }
    if (doItems) {
      for (int32_t i = first; i <= s.count; ++i) {
        const bool on = Executable(s, i);
        if (on) titleOn = true;
        SetPlatformItem(s, i, on);
      }
    }
    SetPlatformItem(s, 0, titleOn);
  }
  UpdatePlatformQuit();
  if (redraw) ToolkitMenus::InvalMenuBar();
}

// Hands back the state before the call, so pairs can nest: from 0, an outer call without Help
// gives 2, an inner one with Help gives 1, and the two ReEnableAll calls return to 2 and then 0.
void DisableAll(int32_t& saved, bool keepHelp, bool redraw) {
  saved = EnableState;
  EnableState = keepHelp ? 1 : 2;
  AdjustMenus(redraw);
}

void ReEnableAll(int32_t saved, bool redraw) {
  EnableState = saved == 2 ? 2 : (saved == 1 ? 1 : 0);
  AdjustMenus(redraw);
}

void AddQuitMenu(ItemProc quitItemProc, ItemProc quitRequestProc) {
  QuitItem = 0;
  if (PlatformHasQuitCommand()) {
    QuitItem = -1;
  } else {
    MenuSlot* s = Slot(FileMenu);
    if (s != nullptr) {
      // With Open and Save in the File menu, QuitItem starts at 2, the separator becomes item 3
      // and Quit item 4. An empty menu gets no separator, and Quit is item 1.
      QuitItem = s->count;
      char last[5] = {};
      if (s->count > 0) Strings::Assign(last, s->names[s->count]);
      if (!EqualIgnoringCase(last, "QUIT")) {
        if (s->count > 0) {
          AppendItem(FileMenu, "-");
          ++QuitItem;
        }
        AppendItem(FileMenu, "Quit");
        ++QuitItem;
      }
      SetItemProc(FileMenu, QuitItem, quitItemProc);
      SetCommandKey(FileMenu, QuitItem, 'Q');
    }
  }
  // Set in both cases: a Quit in the application menu runs this procedure, and `quitItemProc` is
  // then not used.
  MacEnv::QuitProc = quitRequestProc;
}

void EnableQuitMenu(bool on) {
  QuitItemEnabled = on;
  EnableItem(FileMenu, QuitItem, on);
  UpdatePlatformQuit();
}

bool IsQuitMenu(int32_t handle, int32_t item) { return handle == FileMenu && item == QuitItem; }

void ExecuteMenuProc(int32_t handle, int32_t item) {
  AdjustMenus(false);
  // GetItemEnabled also turns away handles and items out of range and a nil procedure, so the
  // indexed call below has a target. BeforeProc is asked last and can refuse the command.
  if (!GetItemEnabled(handle, item) || !BeforeProc(handle, item)) return;
  SelectedMenu = handle;
  SelectedItem = item;
  const int32_t shape = Mouse::GetCursorShape();
  InMenuProc = true;
  Mouse::SetArrowCursor();
  Info[handle].procs[item]();
  Mouse::SetCursorShape(shape);
  InMenuProc = false;
}

void ProcessMenuCommand(int32_t selection) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  // The menu id is in the high 16 bits and the item in the low 16: 0x00030002 is item 2 of menu 3.
  // A selection of 0 runs nothing and only clears the highlight.
  const int32_t menu = static_cast<int32_t>((static_cast<uint32_t>(selection) >> 16) & 0xFFFF);
  const int32_t item = static_cast<int32_t>(selection & 0xFFFF);
  SelectedMenu = 0;
  SelectedItem = 0;
  if (menu == 1 && item != 0 && item == ApplicationQuitItem()) {
    // The application menu's Quit is the system's quit request.
    if (MacEnv::QuitProc != nullptr) MacEnv::QuitProc();
  } else if (menu == 1) {
    AdjustMenus(false);
    MacEnv::AboutLogo();
  } else if (menu != 0 && menu == HelpMenuID && HelpMenu != 0) {
    // The platform's help menu reports its own id, which is not an index in Info, so the handle is
    // used in its place.
    ExecuteMenuProc(HelpMenu, item);
  } else if (menu != 0) {
    ExecuteMenuProc(menu, item);
  }
  ToolkitMenus::HiliteMenu(0);
  // The command may have drawn in another window, so the port of the caller is put back.
  ToolkitDraw::SetPort(saved);
}

void ProcessMenuKey(char ch) {
  if (ch == 0) return;
  ProcessMenuCommand(ToolkitMenus::MenuKey(static_cast<uint8_t>(ch)));
}

bool ExecutingMenuProc() { return InMenuProc; }
bool DefBeforeProc(int32_t, int32_t) { return true; }

void InitModule() {
  BeforeProc = &DefBeforeProc;
  FileMenu = 0;
  EditMenu = 0;
  HelpMenu = 0;
  SelectedMenu = 0;
  SelectedItem = 0;
  FirstHelpItem = 0;
  HelpMenuID = 0;
  QuitItem = 0;
  MinAccessLevel = 0;
  EnableState = 0;
  QuitItemEnabled = true;
  InMenuProc = false;
  // Only forgets the platform menus; it does not dispose of them.
  for (MenuSlot& s : Info) s.menu = nullptr;
  ClearMenuProcs();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call that leads back here returns at once.
  done = true;
  MacEnv::ModuleInit();
  Mouse::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace ModMenus
