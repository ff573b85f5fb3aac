// GraphicsUt: fractions of a window's extent and text placement.
//
// XValue/YValue turn a fraction of the window's real extent into a
// coordinate (x0 + f (x1 - x0)); XFraction/YFraction the other way (0 for a
// window of no extent or nil). GetTextPos gives the drawing origin (lower
// left of the text box) that puts the box's anchor at (x, y): codes 0..2
// upper left/centre/right, 3..5 middle, 6..8 lower; other codes as 6.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace GraphicsUt {

double XValue(Graphics::GraphicsWindow* window, double fraction);
double YValue(Graphics::GraphicsWindow* window, double fraction);
double XFraction(Graphics::GraphicsWindow* window, double x);
double YFraction(Graphics::GraphicsWindow* window, double y);
void GetTextPos(Graphics::GraphicsWindow* window, double x, double y, Strings::CStr text, uint8_t anchor,
                double& tx, double& ty);

void ModuleInit();

}  // namespace GraphicsUt
