// SetupDialogBase: the variables the modules of the Configuration window
// share: its record and items, the working DA factors and the channels
// chosen for scaling.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace SetupDialogBase {

inline constexpr int32_t LastItem = 396;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[LastItem + 1];
extern double DacFactors[8];   // working factor of DA channels 0..7
extern bool DacTheoChanged;    // one of them was edited
extern uint8_t SelectedAdcTheo;
extern uint8_t SelectedDacTheo;

void ModuleInit();

}  // namespace SetupDialogBase
