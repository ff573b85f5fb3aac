// Qor800Debug: the model 800's debug pane in the Amplifier
// window. From it a user types raw commands to the amplifier, chooses how
// much of the command traffic is echoed to the Notebook, switches the
// driver's alerts, sets the send delay of the USB link, sees the firmware
// revision and reconnects the amplifier.
//
// The pane exists only for a model 800 and only when the marker file
// "Q800Debug.On" is present or every dialog is being written; in GLP mode
// it keeps whatever it was. While it is off every entry point except
// InitModule, Initialize and UpdateFirmwareVersion does nothing.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Qor800Debug {

// The pane exists (Qor8Calls holds the flag, for the Amplifier window).
extern bool& DebugOn;
// The amplifier's firmware revision as the pane shows it (79 characters).
extern char FirmwareVersion[80];

// Firmware text emptied, pane off.
void InitModule();
// Decides whether the pane exists (before the window is built).
void Initialize();
// The list of item 274 ("Debug Write: None", "Changes", "All").
void CreateMenuLists(DialogTypes::DialogRecord& dialog);
// Defines the pane's nine items from left edge x with the first row's
// bottom at y, and moves y past the pane (153 further down).
void FillDialog(DialogTypes::DialogRecord& dialog, int32_t x, int32_t& y);
// Binds values and procedures of the pane's items in the window `dialog`.
void FillProcFields(DialogTypes::DialogRecord& dialog);
// The firmware text := text (cut to 79 characters); item 279 is redrawn
// when the pane is shown.
void UpdateFirmwareVersion(const char* text);
// No action: the model 800 has no register image to list.
void ListState();
// Binds the model-800 debug pane's items: nothing while the pane is off.
inline void FillProcFields() {}

// The item procedures.
void SendToQor800();
void SetDebug();
void SetSendDelay();
void UpdateSendDelay();
void ConnectToAmpl();

void ModuleInit();

}  // namespace Qor800Debug
