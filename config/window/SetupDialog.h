// SetupDialog: the Configuration window: building and showing it, and the
// rules that other windows share (which buses the acquisition interface
// kinds offer, the texts of the board-number list).
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace SetupDialog {

// pci / usb := the buses of board kind `board` (3 USB only, 2 PCI only, 0
// and 1 both, 4 none); then the board number is clamped to them: with both
// a number above 5 becomes 3, with PCI only a number of 3 or more becomes 0,
// otherwise a number outside 3..5 becomes 3.
void GetBusTypes(int32_t board, uint8_t& boardNo, bool& pci, bool& usb);
// The text of board number n (0..2) on a bus, for the configured ADBoard:
// "n+1. USB-18 Card", "n+1. PCI-16 board", ... or just "USB" / "PCI".
void BoardText(Strings::Str text, int32_t n, bool usb);

// The Configuration window's record.
extern DialogTypes::DialogRecord& Dialog;
// What a change made in the window needs when the window is left (or at
// once: a restart of the program).
extern bool RestartMessage;      // asked about on every leaving once set
extern bool RecreateIODialog;    // rebuild the I/O Control window
extern bool RecreateAmplDial;    // rebuild the Amplifier window
extern bool RecreateCtrlDialog;  // rebuild the Control window
extern bool ReloadLookupTables;
extern bool TcModeModified;
extern bool NewExpNumber;
extern bool MenuStateIsValid;    // the menus are disabled, their state saved

// Clears the module state and the record of the window.
void InitModule();
// Builds the window (once): "Configuration", 396 items at SetupLeft,
// SetupTop, 664 x 498, opened on the General pane. FALSE after the alert
// "Cannot initialize Configuration Dialog".
bool Initialize();
// Builds the window when needed and brings it to the front.
void Select();
void Shutdown();

// "Configuration:  " followed by the settings file's path, shortened to fit
// 48 characters (extension dropped, then the folder cut with "...").
void SetTitle();
// Copies the settings file that is about to be written (with defaults the
// program's own file in the common folder) to a free backup name
// (extensions "s00" .. "s99"), so that a store that fails leaves the file
// as it was; TRUE when there was nothing to keep or it was kept.
bool PrepareToStoreSettings(bool defaults);
// The buttons "SAVE", "SAVE AS ...", "Default Windows", "Default Settings".
void StoreSettings();
void StoreAsSettings();
void DefWindowPos();
void DefaultSettings();
// The other modules' procedures that leaving the window calls. The
// defaults are the real ones; tests put recorders in their place.
struct LeavingCalls {
  void (*ResetAmplifier)();     // re-applies the amplifier window's settings
  void (*RecreateIOControls)();
  bool (*RecreateAmplifier)();  // rebuilds the Amplifier window
  void (*RecreateControl)();    // rebuilds the Control window
};
extern LeavingCalls Leaving;
LeavingCalls DefaultLeaving();
// Leaving the window (close box, Escape, remote control): hides it and
// carries out what the changes need; TRUE when it was left.
bool DoBeforeDone();
bool ExitDialog();
void DisableAllMenus();
void EnableAllMenus();

void ModuleInit();

}  // namespace SetupDialog
