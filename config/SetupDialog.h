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
// Builds the window (once): "Configuration", 396 items at SetupLeft,
// SetupTop, 664 x 498, opened on the General pane. FALSE after the alert
// "Cannot initialize Configuration Dialog".
bool Initialize();
// Builds the window when needed and brings it to the front.
void Select();
void Shutdown();

void ModuleInit();

}  // namespace SetupDialog
