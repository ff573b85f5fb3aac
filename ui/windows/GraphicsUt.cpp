// Fractions and text placement; see GraphicsUt.h.
#include "ui/windows/GraphicsUt.h"

#include "ui/windows/Graphics.h"

namespace GraphicsUt {

namespace {

// A nil window counts as an extent of 0..1 on both axes, so XValue and YValue then hand the
// fraction back unchanged.
void Scaling(Graphics::GraphicsWindow* w, double& x0, double& y0, double& x1, double& y1) {
  x0 = y0 = 0;
  x1 = y1 = 1;
  if (w != nullptr) Graphics::GetScaling(w, x0, y0, x1, y1);
}

// The guard keeps an empty extent from dividing by zero. A reversed axis needs no special case: v
// = 8 on 10..0 gives (8 - 10) / (0 - 10) = 0.2.
double Fraction(double v, double a, double b) { return b != a ? (v - a) / (b - a) : 0.0; }

}  // namespace

double XValue(Graphics::GraphicsWindow* window, double fraction) {
  double x0, y0, x1, y1;
  Scaling(window, x0, y0, x1, y1);
  return x0 + fraction * (x1 - x0);
}

double YValue(Graphics::GraphicsWindow* window, double fraction) {
  double x0, y0, x1, y1;
  Scaling(window, x0, y0, x1, y1);
  return y0 + fraction * (y1 - y0);
}

double XFraction(Graphics::GraphicsWindow* window, double x) {
  double x0, y0, x1, y1;
  Scaling(window, x0, y0, x1, y1);
  return Fraction(x, x0, x1);
}

double YFraction(Graphics::GraphicsWindow* window, double y) {
  double x0, y0, x1, y1;
  Scaling(window, x0, y0, x1, y1);
  return Fraction(y, y0, y1);
}

void GetTextPos(Graphics::GraphicsWindow* window, double x, double y, Strings::CStr text, uint8_t anchor,
                double& tx, double& ty) {
  const double w = window != nullptr ? Graphics::TextWidth(window, text) : 0;
  const double h = window != nullptr ? Graphics::TextHeight(window) : 0;
  if (anchor > 8) anchor = 6;
  // The code splits into a column (left, centre, right) and a row (upper, middle, lower). Code 4
  // gives column 1 and row 1, so a box 40 wide and 10 high anchored at (100, 50) is drawn from
  // (80, 45).
  const int column = anchor % 3, row = anchor / 3;
  tx = x - (column == 0 ? 0 : column == 1 ? w / 2 : w);
  ty = y - (row == 0 ? h : row == 1 ? h / 2 : 0);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Graphics::ModuleInit();
}

}  // namespace GraphicsUt
