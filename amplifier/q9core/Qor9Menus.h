// Qor9Menus: the amplifier menu of the model-9/10 line (also of the model-7/8
// line running through this layer) and the small dialogs behind its items:
// automatic C-slow settings, time-outs, monitor refresh interval, search-mode
// delay, the hardware information box, the version text, re-initialisation
// of amplifier and interface, and joining or splitting two Mdk 8+8 units.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Qor9Menus {

extern int32_t Qor9Menu;   // the amplifier menu ("AmplMenu"), 0 when not installed
extern int32_t CFastMenu;  // its submenu "CFastMode"
// Item numbers of the entries, 0 when absent.
extern int32_t iBatchControl, iBackground, iCFastMode, iCFastRange, iVrefX2, iWriteCapTrack, iAutoCSlow,
    iAutoRsComp, iTimeouts, iRmembDelay, iSearchDelay, iDovurInterval, iCalibMenu, iInitQor9, iJoinMdkUnits,
    iSplitMdkUnits, iSerialNo;

void Install(Strings::CStr title, int32_t amplKind, bool showBackground, bool showMonitorRefresh,
             bool showSearchDelay, bool showDovurInterval, bool showCalibration, bool showInitialize,
             bool showBatchControl);
// Enabling and check marks (nothing when the menu is not installed).
void UpdateMenu();
void Shutdown();
// The version text of amplifier and interface (80 characters in the menu).
void GetVersionInfo(Strings::Str text);
void AppendInterfaceName(Strings::Str text);
void ToggleCFastRange();
void ToggleVrefX2();
void SetRmembDelay();
// The information box: title, versions, serial numbers and options.
void ShowHardwareOptions();
// The four lines of the information box (empty lines moved up).
void HardwareOptionsLines(Strings::Str line1, Strings::Str line2, Strings::Str line3, Strings::Str line4);

// The item procedures.
void EnableBackground();
void ToggleWriteCapTrack();
void SetAutoCSlow();
void SetAutoRsComp();
void SetTimeouts();
void SetSearchDelay();
void InitializeQor9();
void JoinUnits();
void SplitUnits();
void SetComputedCFast();

void InitModule();
void ModuleInit();

}  // namespace Qor9Menus
