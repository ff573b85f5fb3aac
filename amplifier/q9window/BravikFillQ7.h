// BravikFillQ7: the Amplifier window layout of the simpler amplifiers (the
// model-8 line, the model 800 and no controllable amplifier), the model 800's
// soft panel when no acquisition board is configured, and the item groups
// every layout shares: the invisible command-key items beside the gain,
// holding and scale fields (one step up or down each), and the
// amplifier-protocol buttons.
//
// Item numbers and names are those of the model-9/10 layout wherever the same
// control exists, so one set of procedures serves every layout. A running
// vertical offset (`ItemYOffset`) is added to every bottom edge.
//
// Items are defined through the dialog framework with the numbers the
// amplifier layer addresses them by. The command-key items are placed from
// the rectangles of items already defined, so they come after the layout.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace BravikFillQ7 {

struct Inputs {
  uint8_t amplifierKind = 1;  // 1 model-8 line, 2 model 800, 4 none
  bool noAdBoard = false;     // with kind 2: the soft panel
  uint8_t activeAmpl = 5;     // 5 model-8 line under remote control, 6 in local mode (values are only read)
  uint8_t qor8Kind = 0;       // the model-8 variant; 3 has no current clamp
  bool hideCompItems = false;
  uint8_t boardType = 0;      // the acquisition board; 1 adds the ADC range items
  uint8_t gainSource = 17;    // 17 amplifier, 16 entered by hand, 0..15 an AD channel
  bool sound = true;
  const char* modeTitles[3] = {"SETUP", "SEAL", "WHOLE-CELL"};
};

// The running vertical offset; 0 between builds.
extern int32_t ItemYOffset;

Inputs CurrentInputs();

// The simpler layout (or, for the model 800 without acquisition board, the
// soft panel) into `dialog`, prepared by the framework, with the model 800's
// debug pane beside it when the pane is on (Qor800Debug); sets the view
// geometry of BravikQ9Base.
void FillQ7Dialog(DialogTypes::DialogRecord& dialog, const Inputs& in);
// The same for the Amplifier window with the present inputs.
void FillQ7Dialog();

// The command-key items (the scale steps not in the amplifier-only edition).
void FillCommandKeyItems(DialogTypes::DialogRecord& dialog, bool amplifierOnly);
// The protocol group at left x with its first row's bottom at y (window
// coordinates): a frame titled "Protocols", the "Assign" button and one
// button per configured amplifier protocol in two columns. Nothing without
// protocols.
void FillProtocolItems(DialogTypes::DialogRecord& dialog, int32_t x, int32_t y);

void ModuleInit();

}  // namespace BravikFillQ7
