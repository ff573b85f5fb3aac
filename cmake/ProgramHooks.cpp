// Linked into every program that links the whole tree (`torvane_all`: the
// editions and the test, fuzz and benchmark programs). The modules below
// the shell reach the shell's procedures through hooks that the shell's
// ModuleInit procedures install at start-up; here they are installed before
// main as well, so that in a program holding the whole tree those calls
// reach the shell whatever the program initialises first.
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"

namespace {

[[maybe_unused]] const bool installed = [] {
  ControlDialog::InstallRunControl();
  WindowSwitch::InstallWindowTargets();
  MainMenus::InstallMenuBar();
  return true;
}();

}  // namespace
