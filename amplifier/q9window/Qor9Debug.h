// Qor9Debug: the hardware debug pane of the model-9/10 Amplifier window, a
// 210-pixel strip on the right with which a technician drives the active
// board directly: the calibration DACs of the present gain range, the
// current-clamp offset DAC of the present CC gain, any register of the
// register image by address, a few switch bits, the monitor multiplexer,
// the test-DAC path, the filter-2 source, test mode, a hardware reset, a
// register listing and the calibration of the current-clamp offset DAC.
//
// The pane exists when the marker file "Q9Debug.On" is present (or every
// dialog is being written) and the amplifier is of the model-9/10 line.
// While it is off every entry point except InitModule, Initialize and
// DebugWidth does nothing. Every change goes to the board at once.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Qor9Debug {

extern bool& DebugOn;  // Q9Window::DebugOn

// DebugOn := FALSE.
void InitModule();
// Decides whether the pane exists (before the window is built).
void Initialize();
// 210 with the pane, else 0.
int32_t DebugWidth();
// Defines the pane's items from left edge x0 at the running position y,
// which ends 372 further down.
void FillDialog(DialogTypes::DialogRecord& dialog, int32_t x0, int32_t& y);
void CreateMenuLists(DialogTypes::DialogRecord& dialog);
// Binds values and procedures and sets the drag formats (the window record).
void FillProcFields();
// Re-binds the DAC fields to the present range and CC gain and redraws them.
void UpdateItems();
// Lists the register image.
void ListState();
// Names and scales the multiplexer's AD channel ("Mux").
void SetMuxChannelScaling();
// Searches the CC offset DAC value at which the current monitor reads zero
// for the present CC gain and stores it in the working calibration record.
// A search that does not converge says so with a highlighted line.
void CCStimDacOffset();

void ModuleInit();

}  // namespace Qor9Debug
