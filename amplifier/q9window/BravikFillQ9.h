// BravikFillQ9: the item layout of the model-9/10 Amplifier window (and the
// reduced layout of the two-electrode clamp).
//
// Items are defined in a fixed order through the dialog framework, each with
// its number, kind, name, title, rectangle and text appearance. A running
// vertical offset (`ItemYOffset`) is added to every bottom edge, so that a
// group the configuration or the board leaves out closes its gap. The left
// column holds gain, holding, board rows, test dovur, offsets and the
// compensation and filter frames; the right column the current-clamp and
// extra controls, scaling and sound; it is offset on its own.
//
// `Inputs` gathers what decides which groups exist; `CurrentInputs` reads it
// from the program state, the amplifier core and the configuration.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace BravikFillQ9 {

struct Inputs {
  uint8_t amplifierKind = 0;  // 0 model-9/10 line, 3 two-electrode clamp
  bool multiBoard = false;
  int32_t boards = 1;         // clamped to 1..8 by the layout
  uint8_t activeAmpl = 3;     // 1 model 10 USB, 2 model 10 Plus, 3 model 10, 4 model 9
  bool hideCompItems = false, showCSlow2 = false, showCapTrack = false, elec3Mode = false;
  bool refGainTrim = false, bathSense = false, trueCC = false, vmonX100 = false;
  bool sound = true;
  bool debugPane = false;   // the hardware debug pane (model 9/10 or model 800) widens the window
  bool noAcqBoard = false;  // the configured acquisition board is "none"
  const char* modeTitles[3] = {"SETUP", "SEAL", "WHOLE-CELL"};
};

// The running vertical offset; 0 between builds.
extern int32_t ItemYOffset;

Inputs CurrentInputs();
// TRUE when the amplifier is not the two-electrode clamp and the board has
// the V-mon x100 switch.
bool HasVmonX100();

// Defines the items into `dialog` (prepared by the framework) and sets the
// view geometry of BravikQ9Base (kind 0 only).
void FillQ9Dialog(DialogTypes::DialogRecord& dialog, const Inputs& in);
// The same for the Amplifier window with the present inputs.
void FillQ9Dialog();

void ModuleInit();

}  // namespace BravikFillQ9
