// BravikFillQ7: the item groups every Amplifier window layout shares: the
// invisible command-key items beside the gain, holding and scale fields (one
// step up or down each), and the amplifier-protocol buttons.
//
// Items are defined through the dialog framework with the numbers the
// amplifier layer addresses them by. The command-key items are placed from
// the rectangles of items already defined, so they come after the layout.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace BravikFillQ7 {

// The command-key items (the scale steps not in the amplifier-only edition).
void FillCommandKeyItems(DialogTypes::DialogRecord& dialog, bool amplifierOnly);
// The protocol group at left x with its first row's bottom at y (window
// coordinates): a frame titled "Protocols", the "Assign" button and one
// button per configured amplifier protocol in two columns. Nothing without
// protocols.
void FillProtocolItems(DialogTypes::DialogRecord& dialog, int32_t x, int32_t y);

void ModuleInit();

}  // namespace BravikFillQ7
