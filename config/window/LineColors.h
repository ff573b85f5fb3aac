// LineColors: the "Line Colors" window. One button per colour, painted in
// it: the 32 data traces and their dimmed variants, the four trace buffers,
// "Grid and Labels" and "Fits". A button opens the colour picker; choosing
// a trace, buffer or fit colour also resets the dimmed colour beside it
// from the new colour (a cancelled pick changes nothing). Done (Return, or
// the close box) writes the colours into the configuration and tells every
// window (broadcast 1); Undo (Escape) shows the configuration's colours
// again.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace LineColors {

inline constexpr int32_t LastItem = 77;

// Builds the window (TRUE at once when it exists).
bool InitDialog();
// The Configuration window's "Line Colors" button: builds the window when
// needed and brings it to the front ("Could not initialize Line Colors
// Dialog" / "BringToFront failed").
void Select();
DialogTypes::DialogRecord& Dialog();
// The item of trace n (1..36; 33..36 the buffers) and of its dimmed colour.
int32_t TraceItem(int32_t n);
void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace LineColors
