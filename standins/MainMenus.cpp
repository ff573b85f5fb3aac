// Stand-in; see MainMenus.h.
#include "standins/MainMenus.h"

#include "base/MacEnv.h"
#include "base/Shell.h"
#include "shell/WindowSwitch.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermWindow.h"

namespace MainMenus {

// Builds the File and Windows menus and installs the notebook window. InstallMenus calls
// Initialize first, and repeated calls skip menus that already exist. A handle of 0 means that a
// menu has not been made.
int32_t MainMenu = 0;

namespace {

void Quit() { MacEnv::Terminate(); }

}  // namespace

void Initialize() {
  // An existing File menu without items is still built, so only a filled one ends the call here.
  if (ModMenus::FileMenu != 0 && ModMenus::CountItems(ModMenus::FileMenu) > 0) return;
  ModMenus::CreateMenu(ModMenus::FileMenu, "File");
  if (ModMenus::FileMenu == 0) return;
  ModMenus::AppendMenu(ModMenus::FileMenu);
  ModMenus::AddQuitMenu(&Quit, &Quit);
  Update();
}

void Update() { ModMenus::AdjustMenus(true); }

void InstallNotebookWindow() {
  // The window parameters are taken from the root window, so nothing can be installed before it
  // exists.
  if (Shell::RootWindow == nullptr) return;
  ModWindow::WindowParameters parameters;
  ModWindow::GetWindowParameters(Shell::RootWindow, parameters);
  TermWindow::Install(parameters, true);
  TermWindow::CreateMenu();
  TermWindow::InstallMenu(false, false);
}

bool InstallMenus() {
  Initialize();
  if (MainMenu == 0) {
    ModMenus::CreateMenu(MainMenu, "Windows");
    if (MainMenu != 0) {
      WindowSwitch::AppendSwitchMenu();
      ModMenus::AppendMenu(MainMenu);
    }
  }
  Update();
  // Reports success even when a menu could not be created.
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MacEnv::ModuleInit();
  ModMenus::ModuleInit();
}

}  // namespace MainMenus
