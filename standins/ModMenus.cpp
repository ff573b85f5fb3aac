// Stand-in; see ModMenus.h.
#include "standins/ModMenus.h"

#include <map>

#include "base/MacEnv.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "standins/MacScreen.h"

namespace ModMenus {

// Turns a packed menu selection or a command key into a call of the procedure registered for that
// menu. Keys are first translated to a selection, so both ways share ProcessMenuCommand. The
// selection variables are set before the procedure runs, so it can read them.
int32_t LastSelection = 0;
int16_t SelectedMenu = 0;
int16_t SelectedItem = 0;

namespace {

std::map<int16_t, ItemProc> gProcs;
// Row 0 is unused, so that handles 1 to 40 index the table directly.
char gNames[41][80] = {};

}  // namespace

void InitModule() {
  gProcs.clear();
  LastSelection = 0;
  SelectedMenu = 0;
  SelectedItem = 0;
  for (auto& name : gNames) name[0] = 0;
}

void GetMenuName(int16_t handle, Strings::Str text) {
  if (handle < 1 || handle > 40) return;
  Strings::Assign(text, gNames[handle]);
}

void SetMenuName(int16_t handle, Strings::CStr name) {
  if (handle >= 1 && handle <= 40) Strings::Assign(gNames[handle], name);
}

void SetMenuProc(int16_t menu, ItemProc proc) {
  if (proc == nullptr) {
    gProcs.erase(menu);
  } else {
    gProcs[menu] = proc;
  }
}

void ExecuteMenuProc(int16_t menu, int16_t item) {
  SelectedMenu = menu;
  SelectedItem = item;
  auto found = gProcs.find(menu);
  if (found != gProcs.end()) {
    found->second(menu, item);
    return;
  }
  // Reached only when the File menu has no procedure of its own; an installed one takes over Quit
  // as well.
  if (menu == MacScreen::kFileMenu && item == 1 && MacEnv::QuitProc != nullptr) MacEnv::QuitProc();
}

void ProcessMenuCommand(int32_t selection) {
  if (selection == 0) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  // The high half is the menu and the low half the item: 0x00030002 means menu 3, item 2.
  const int16_t menu = static_cast<int16_t>(selection >> 16);
  const int16_t item = static_cast<int16_t>(selection & 0xFFFF);
  LastSelection = selection;
  if (menu == MacScreen::kAppleMenu) {
    MacEnv::AboutLogo();
  } else {
    ExecuteMenuProc(menu, item);
  }
  ToolkitMenus::HiliteMenu(0);
  // The called procedure may switch the drawing port, so the one saved on entry is put back last.
  ToolkitDraw::SetPort(saved);
}

void ProcessMenuKey(char character) {
  if (character == 0) return;
  ProcessMenuCommand(ToolkitMenus::MenuKey(static_cast<uint8_t>(character)));
}

void AddQuitMenu(ItemProc itemProc, QuitProc quitProc) {
  SetMenuProc(MacScreen::kFileMenu, itemProc);
  MacEnv::QuitProc = quitProc;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MacEnv::ModuleInit();
}

}  // namespace ModMenus
