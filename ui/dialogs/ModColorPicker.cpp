// ModColorPicker: see ModColorPicker.h.
#include "ui/dialogs/ModColorPicker.h"

#include "platform/toolkit/ToolkitDialogs.h"

namespace ModColorPicker {

using DialogTypes::RGBColor;

void GetColor(RGBColor& color, int32_t h, int32_t v) {
  if (h <= 0) h = 80;
  if (v <= 0) v = 80;
  // The point takes the vertical coordinate first. The defaults of 80 are replaced before the
  // offsets, so h = 0, v = 0 gives (83, 180).
  const ToolkitTypes::Point where{static_cast<int16_t>(v + 3), static_cast<int16_t>(h + 100)};
  RGBColor chosen{};
  if (ToolkitDialogs::GetColor(where, "Color Picker", color, chosen)) color = chosen;
}

void MakeDimmedRGB(const RGBColor& color, RGBColor& dimmed) {
  // Widening to 32 bits keeps the sum, at most 131070, from overflowing; 0 becomes 32767 and 65535
  // stays 65535.
  auto half = [](uint16_t c) { return static_cast<uint16_t>((static_cast<uint32_t>(c) + 65535u) / 2u); };
  dimmed = RGBColor{half(color.red), half(color.green), half(color.blue)};
}

void WIN32sIndexToColor(int32_t index, RGBColor& color) {
  // Position is the index, so order matters: entries 1 to 7 at 0x8000 recur at 0xFFFF eight places
  // later.
  static const RGBColor kPalette[16] = {
      {0x0000, 0x0000, 0x0000}, {0x8000, 0x0000, 0x0000}, {0x0000, 0x8000, 0x0000}, {0x8000, 0x8000, 0x0000},
      {0x0000, 0x0000, 0x8000}, {0x8000, 0x0000, 0x8000}, {0x0000, 0x8000, 0x8000}, {0x8000, 0x8000, 0x8000},
      {0xC000, 0xC000, 0xC000}, {0xFFFF, 0x0000, 0x0000}, {0x0000, 0xFFFF, 0x0000}, {0xFFFF, 0xFFFF, 0x0000},
      {0x0000, 0x0000, 0xFFFF}, {0xFFFF, 0x0000, 0xFFFF}, {0x0000, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF},
  };
  // Black is also entry 0, so callers can't tell a bad index from it.
  color = index >= 0 && index < 16 ? kPalette[index] : RGBColor{0, 0, 0};
}

void ModuleInit() {}

}  // namespace ModColorPicker
