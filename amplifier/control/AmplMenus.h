// AmplMenus: the amplifier menu of the configured amplifier (the
// two-electrode clamp's own menu, or the model-9/10 menu, which also serves
// the model-8 line), the entries that need the facade's work, the names shown
// in menu and window, and the removal of the menu at shutdown.
#pragma once

namespace AmplMenus {

// Installs the menu (nothing in the analysis edition); called when the
// program's menus are built and after a change of amplifier.
void InstallMenu();
// Enabling and check marks of the menu of the amplifier in use.
void Update();
// The configured amplifier's name in the amplifier window's title and, in
// the model-9/10 menu, the "Initialize" entry and the version information.
void SetTestDovurTitle();
void Shutdown();

// Item procedures.
void ToggleBatchControl();
void ToggleBackground();
void SetRmembDelay();
// "Min. Test Dovur Interval [s]:"; a negative answer gives 0.3 s.
void SetDovurInterval();
void ToggleCFastRange();
// Switching the extended stimulus range on switches the extended C-fast range
// first; the holding is applied again with the new stimulus scale.
void ToggleVrefX2();
// Overshoot and backoff in percent, the time-out in seconds (at least 1 s).
void SetAutoRsComp();
// The high current range is not available with the extended C-fast or
// stimulus range: the gain steps down with a Notebook alert line.
void CheckGainRange();

void ModuleInit();

}  // namespace AmplMenus
