// FontPicker: the modal choice of a font and size.
//
// A list of the platform's fonts (unique family names, at most 256), a size
// from 1 to 48 dragged or typed, a "fixed" mark for monospaced fonts and a
// sample line in the chosen font and size. Font and size change only when
// the user presses Done. One picker at a time: a call while it is open
// returns at once with font and size unchanged. Main thread only.
#pragma once

#include <cstdint>

namespace FontPicker {

// mode: window style 1 when TRUE, else 3. h, v: the window's left and top
// on the screen, as a window reports its place (below 1: 80).
void GetFont(int16_t& font, int16_t& size, bool mode, int32_t h, int32_t v);
bool IsOpen();

void InitModule();
void ModuleInit();

}  // namespace FontPicker
