// ModColorPicker: the platform's colour picker, the dimmed variant of a
// colour and the classic 16-colour palette.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace ModColorPicker {

// The picker with the prompt "Color Picker" near (h, v); h or v not above 0
// counts as 80. A cancel keeps the colour.
void GetColor(DialogTypes::RGBColor& color, int32_t h, int32_t v);
// Halfway to white.
void MakeDimmedRGB(const DialogTypes::RGBColor& color, DialogTypes::RGBColor& dimmed);
// The classic 16 colours; any other index gives black.
void WIN32sIndexToColor(int32_t index, DialogTypes::RGBColor& color);

void ModuleInit();

}  // namespace ModColorPicker
