/*
 * Holds the amplifier window's shared settings and gives them their defaults, once at start-up
 * through ModuleInit or again on a direct call of InitModule.
 */
#include "amplifier/q9core/Qor9Base.h"

#include "base/Strings.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"

namespace Qor9Base {

char SoftwareVersion[8] = {};
ResetProcType ResetProc = nullptr;
bool GentleCCSwitch = true, BatchControlEnabled = false, BackgroundEnabled = true, WriteCapTrack = false;
double RmembDelay = 0.3;
DialogTypes::DialogRecord Dialog{};

namespace {
bool gInitialized = false;
}  // namespace

void InitModule() {
  Strings::Assign(SoftwareVersion, "9.8");
  ResetProc = &ModDialogLoop::UpdateAll;
  // These values repeat the initialisers above, so a changed default must be changed in both
  // places.
  GentleCCSwitch = true;
  BatchControlEnabled = false;
  BackgroundEnabled = true;
  WriteCapTrack = false;
  RmembDelay = 0.3;
  ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Strings::ModuleInit();
  ModDialogUt::ModuleInit();
  ModDialogLoop::ModuleInit();
  // Runs last because it uses the modules initialised just above.
  InitModule();
}

}  // namespace Qor9Base
