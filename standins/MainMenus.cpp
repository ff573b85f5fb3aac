// Stand-in; see MainMenus.h.
#include "standins/MainMenus.h"

#include "base/MacEnv.h"
#include "ui/windows/ModMenus.h"

namespace MainMenus {

int32_t MainMenu = 0;

namespace {

void Quit() { MacEnv::Terminate(); }

}  // namespace

void Initialize() {
  if (ModMenus::FileMenu != 0 && ModMenus::CountItems(ModMenus::FileMenu) > 0) return;
  ModMenus::CreateMenu(ModMenus::FileMenu, "File");
  if (ModMenus::FileMenu == 0) return;
  ModMenus::AppendMenu(ModMenus::FileMenu);
  ModMenus::AddQuitMenu(&Quit, &Quit);
  Update();
}

void Update() { ModMenus::AdjustMenus(true); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MacEnv::ModuleInit();
  ModMenus::ModuleInit();
}

}  // namespace MainMenus
