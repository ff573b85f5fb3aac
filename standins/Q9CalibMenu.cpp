// Q9CalibMenu (stand-in): see Q9CalibMenu.h.
#include "standins/Q9CalibMenu.h"

#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace Q9CalibMenu {

// Builds the "Calibrate" menu the first time Install runs and keeps the two procedures handed to
// it. The item procedures measure nothing: they count the call, and the calibration and full test
// also tell the user that they are not available. The menu handle doubles as the mark that the
// menu has been built.
int32_t Menu = 0;
Proc InstalledResync = nullptr, InstalledFirmware = nullptr;
int32_t CalibrationCalls = 0, TestCalls = 0, ShutdownCalls = 0;

void Install(bool append, Proc resync, Proc firmware) {
  InstalledResync = resync;
  InstalledFirmware = firmware;
  // A later Install replaces the procedures but keeps the existing menu, so the four items are not
  // added twice.
  if (Menu == 0) {
    ModMenus::CreateMenu(Menu, "Calibrate");
    for (const char* item : {"Calibrate", "Full Test", "External Gain Calibration", "External Zero Calibration"})
      ModMenus::AppendItem(Menu, Strings::CStr::Z(item));
  }
  // Outside the build step, so a menu first built with append off can still go into the menu bar
  // on a later call.
  if (append) ModMenus::AppendMenu(Menu);
}

void Mdk88_WriteFirmware() {}
// Until calibration and self-test exist the menu items say so rather than
// do nothing.
void Qor10Calibration() {
  ++CalibrationCalls;
  Alert::OK("Calibration is not available in this version: the amplifier keeps the calibration stored in it.");
}
void TestAll() {
  ++TestCalls;
  Alert::OK("The Full Test is not available in this version.");
}
void InitTesterModules() {}
void ShutdownTesterModules() { ++ShutdownCalls; }

}  // namespace Q9CalibMenu
