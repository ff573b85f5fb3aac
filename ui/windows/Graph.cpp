// Axes, ticks and scale bars; see Graph.h.
#include "ui/windows/Graph.h"

#include <cmath>

#include "base/Decode.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "ui/windows/GraphicsUt.h"

namespace Graph {

namespace {

// nearest(x): halves away from zero, saturating.
int32_t Nearest(double x) { return LongMath::ToInt32Sat(std::round(x)); }
// Drops the fraction towards zero, so -1.5 gives -1; DoNiceValue counts on this when it finds the
// decade of a value below 1.
int32_t Trunc(double x) { return LongMath::ToInt32Sat(std::trunc(x)); }

// Splits the magnitude into a mantissa m and a decade d, rounds m by the mode, and returns k * d.
// NiceValues needs k and s as well: k is the signed whole mantissa and s the grid step it was
// rounded to. Modes 0 to 2 leave s as the caller set it.
double DoNiceValue(double x, uint8_t mode, int32_t& k, int32_t& s) {
  // NaN fails both comparisons too, so it leaves here together with zero.
  if (!(x > 0) && !(x < 0)) {
    k = 0;
    return 0;
  }
  if (!std::isfinite(x)) {
    k = 0;
    return 0;
  }
  double a = x;
  const bool negative = x < 0;
  if (negative) {
    a = -x;
    // The rounding below works on the magnitude, so for a negative value up and down change
    // places. Fine up turns -13.4 into -12: mode 4 cuts 13 to 12 on a step of 2, and the sign
    // comes back at the end.
    if (mode == 3) {
      mode = 4;
    } else if (mode == 4) {
      mode = 3;
    }
  }
  const int32_t e = Trunc(std::log10(a));
  double d = std::pow(10.0, e);
  // Truncating the logarithm gives a decade that is too high below 1. For 0.03 the logarithm -1.52
  // becomes -1 and d is 0.1; the division makes it 0.01 and m is 3. An exact 0.1 gets m = 10,
  // which the modes also take.
  if (a < 1) d /= 10;
  const double m = a / d;
  switch (mode) {
    case 0:
      // The limits lie halfway between 1, 2, 5 and 10.
      if (m < 1.5) {
        k = 1;
      } else if (m < 3.5) {
        k = 2;
      } else if (m < 7.5) {
        k = 5;
      } else {
        k = 1;
        d *= 10;
      }
      break;
    case 1:
      // The limits just above 5 and 1 keep a mantissa that is off by a rounding error from jumping
      // to the next step.
      if (m > 5.000000099999999) {
        k = 1;
        d *= 10;
      } else if (m > 2) {
        k = 5;
      } else if (m > 1.0000001) {
        k = 2;
      } else {
        k = 1;
      }
      break;
    case 2:
      if (m < 2) {
        k = 1;
      } else if (m < 5) {
        // A mantissa a rounding error below 10 counts as 10 and moves to the next decade.
        k = 2;
      } else if (m < 9.999998999999999) {
        k = 5;
      } else {
        k = 1;
        d *= 10;
      }
      break;
    case 4:
      // Works in tenths of the decade, with a step that grows with the mantissa. For 347, k = 34,
      // s = 5, k is cut to 30 and the result is 300.
      k = Trunc(10 * m);
      s = k > 50 ? 10 : k > 20 ? 5 : k > 10 ? 2 : 1;
      k = (k / s) * s;
      d /= 10;
      break;
    default:
      // Adding 0.999 rounds up but forgives an excess below a thousandth. For 347, k = 35 is
      // already a multiple of 5 and gives 350; for 520, k = 52 goes up to 60 and gives 600. Modes
      // other than 0, 1, 2 and 4 end here.
      k = Trunc(10 * m + 0.999);
      if (k <= 10) {
        s = 1;
      } else {
        s = k > 50 ? 10 : k > 20 ? 5 : 2;
        k = ((k + s - 1) / s) * s;
      }
      d /= 10;
      break;
  }
  double v = k * d;
  if (negative) {
    v = -v;
    // k carries the sign because NiceValues picks its case by the signs of the two mantissas.
    k = -k;
  }
  return v;
}

// Turns the intervals above (nh) and below (nl) zero into a tick count near the wanted one. Both
// are divided by the same factor and only when it divides both, so zero stays on a tick. 20 and 10
// with 5 wanted become 10 and 5, then 2 and 1; the 3 intervals are doubled to 6, which makes 7
// ticks. The sum must be above zero on entry, as NiceValues checks.
int32_t NiceTics(int32_t nh, int32_t nl, int32_t wanted) {
  int32_t divisor = 2;
  while (nh + nl > wanted) {
    if (nh % divisor == 0 && nl % divisor == 0) {
      nh /= divisor;
      nl /= divisor;
    } else if (divisor == 2) {
      // Factors of 2 are used up first, then 5; when neither divides both counts, more ticks than
      // wanted are accepted.
      divisor = 5;
    } else {
      break;
    }
  }
  int32_t n = nh + nl;
  if (n <= 0) n = 4;
  while (n < wanted && n < (1 << 28)) n *= 2;
  // The count of ticks is one more than the count of intervals.
  return n + 1;
}

// At least two ticks, because the callers divide the axis by the count less one.
int32_t Ticks(const AxisRecord& axis) { return axis.TickCount < 2 ? 2 : axis.TickCount; }

// Turns an axis coordinate into the number its label shows. Positions are not transformed: on a
// type 1 axis the tick at 2 is drawn at 2 and reads 100.
double Transform(uint8_t type, double u) {
  switch (type) {
    case 1: return std::pow(10.0, u);
    case 2: return 1.0 / u;
    case 3: return u * u;
    case 4: return std::sqrt(u);
    default: return u;
  }
}

void TrimLeading(Strings::Str s) { Strings::TrimLeading(s, ' '); }
void TrimTrailing(Strings::Str s) { Strings::TrimTrailing(s, ' '); }

void ConvertToEngineering(const AxisRecord& axis, double u, Strings::Str text) {
  // A tick meant for zero can miss it by a rounding error and would get a label with a tiny
  // number. On an axis from -1 to 1, anything below 0.0002 reads 0. Other axis types are left out
  // because their Start and End are not in the units of u.
  if (axis.AxisType == 0 && std::fabs(u) < 1e-4 * std::fabs(axis.Start - axis.End)) u = 0;
  Decode::Engineering(u, text, axis.Digits);
  AppendEngineeringUnit(text, axis.Unit, false);
}

// Centres a text of width w on the longer of the two parts into which c cuts the axis from a to b.
// With a = 0, c = 2, b = 10 and w = 4 it returns 4, so the text fills 4 to 8 around the middle of
// 2 to 10. Equal parts favour the upper one.
double IdealStart(double w, double a, double c, double b) {
  return b - c >= c - a ? (b + c - w) / 2 : (c + a - w) / 2;
}

void WriteText(Graphics::GraphicsWindow* w, const GraphText& t) {
  if (w == nullptr || t.Text[0] == 0) return;
  Graphics::SetRGBForeColor(w, t.Colour);
  Graphics::Text(w, t.X, t.Y, t.Text);
}

// A horizontal axis gets its text in one piece, a vertical one gets it letter by letter, stacked
// downwards.
void WriteAxisText(Graphics::GraphicsWindow* w, const AxisRecord& axis) {
  const GraphText& t = axis.AxisText;
  if (w == nullptr || t.Text[0] == 0) return;
  Graphics::SetRGBForeColor(w, t.Colour);
  if (!axis.Vertical) {
    Graphics::Text(w, t.X, t.Y, t.Text);
    return;
  }
  const double h = Graphics::TextHeight(w);
  const double wx = Graphics::TextWidth(w, "X");
  // For a vertical axis the two fields swap roles: X holds the position along the axis, which is
  // the height of the first letter, and Y the column. RescaleGraphWindow fills them that way.
  double y = t.X;
  for (const char* p = t.Text; *p != 0 && p < t.Text + sizeof t.Text; ++p) {
    const char one[2] = {*p, 0};
    // Centres each letter in a column as wide as an X, so narrow and wide letters line up.
    Graphics::Text(w, t.Y + (wx - Graphics::TextWidth(w, one)) / 2, y, one);
    y -= h;
  }
}

void DrawRawAxis(Graphics::GraphicsWindow* w, const AxisRecord& axis) {
  Graphics::SetRGBForeColor(w, axis.AxisColour);
  const double p = axis.Position, len = axis.TickLength;
  if (axis.Vertical) {
    Graphics::Line(w, p, axis.Start, p, axis.End);
  } else {
    Graphics::Line(w, axis.Start, p, axis.End, p);
  }
  const int32_t n = Ticks(axis);
  const double step = (axis.End - axis.Start) / (n - 1);
  for (int32_t i = 0; i < n; ++i) {
    // Computed from the index rather than by adding steps, so rounding errors do not pile up
    // towards the last tick.
    const double v = axis.Start + i * step;
    double a = 0, b = 0;
    if (!axis.Vertical) {
      // Style 0 points to larger y on a horizontal axis but to smaller x on a vertical one; style
      // 1 is the reverse, and other styles cross the axis. Code that wants ticks inside a frame
      // must therefore choose a different style for each direction.
      switch (axis.TickStyle) {
        case 0: a = p + len; b = p; break;
        case 1: a = p; b = p - len; break;
        default: a = p + len; b = p - len; break;
      }
      Graphics::Line(w, v, a, v, b);
    } else {
      switch (axis.TickStyle) {
        case 0: a = p - len; b = p; break;
        case 1: a = p; b = p + len; break;
        default: a = p - len; b = p + len; break;
      }
      Graphics::Line(w, a, v, b, v);
    }
  }
}

// Draws lines across the axis, with from and to as their ends on the other axis. The grid factor
// is the line spacing in tick intervals, rounded to a whole multiple or a whole fraction.
void DrawGrid(Graphics::GraphicsWindow* w, const AxisRecord& axis, double from, double to) {
  const double g = axis.GridFactor;
  if (!(g > 0) || !std::isfinite(g)) return;
  const int32_t intervals = Ticks(axis) - 1;
  double spacing = 0;
  int32_t lines = 0;
  if (g < 1) {
    // With 5 ticks and a factor of 0.5, r is 2, so the 4 intervals are halved and 9 lines are
    // drawn.
    const int32_t r = std::max(1, Nearest(1 / g));
    spacing = (axis.End - axis.Start) / (static_cast<double>(intervals) * r);
    lines = r * intervals + 1;
  } else {
    const int32_t r = std::max(1, Nearest(g));
    spacing = (axis.End - axis.Start) * r / intervals;
    // The division drops an incomplete last step: 4 intervals with a factor of 2 give 3 lines,
    // with a factor of 3 only 2, the second at three quarters of the axis.
    lines = intervals / r + 1;
  }
  Graphics::SetLineType(w, 2);
  Graphics::SetRGBForeColor(w, axis.GridColour);
  for (int32_t i = 0; i < lines; ++i) {
    const double v = axis.Start + i * spacing;
    if (axis.Vertical) {
      Graphics::Line(w, from, v, to, v);
    } else {
      Graphics::Line(w, v, from, v, to);
    }
  }
  // DrawGraph draws the axes into the same window next without setting a line type, so the grid's
  // type must not stay behind.
  Graphics::SetLineType(w, 0);
}

void DrawFullAxis(Graphics::GraphicsWindow* w, AxisRecord& axis) {
  DrawRawAxis(w, axis);
  DrawTicLabels(w, axis);
  WriteAxisText(w, axis);
}

void SetFont(Graphics::GraphicsWindow* w, int16_t font, int16_t size) {
  if (w != nullptr) Graphics::SetFont(w, font, Nearest(size * MacEnv::FontFactor), 0);
}

void ScaleBarLabel(double length, Strings::CStr unit, int16_t digits, Strings::Str label) {
  Strings::Clear(label);
  // The sign is dropped because the label states the size of the bar, not its direction.
  Decode::Engineering(std::fabs(length), label, digits);
  AppendEngineeringUnit(label, unit, true);
}

void DrawLabel(Graphics::GraphicsWindow* w, double x, double y, Strings::CStr label, uint8_t anchor) {
  double tx = 0, ty = 0;
  GraphicsUt::GetTextPos(w, x, y, label, anchor, tx, ty);
  Graphics::Text(w, tx, ty, label);
}

}  // namespace

double NiceValue(double value, uint8_t mode) {
  int32_t k = 0, s = 1;
  return DoNiceValue(value, mode, k, s);
}

// Rounds the lower limit down and the upper one up, takes the tick spacing from the limit that is
// larger in magnitude, and then moves the other limit outwards to a multiple of that spacing. The
// interval counts go to NiceTics for the final tick count.
void NiceValues(double& minimum, double& maximum, int32_t wanted, int32_t& tickCount) {
  // Set before any test, so each early return leaves a usable count beside the unchanged range.
  tickCount = wanted;
  if (minimum == maximum || !std::isfinite(minimum) || !std::isfinite(maximum)) return;
  int32_t kl = 0, sl = 1, kh = 0, sh = 1;
  double lo = DoNiceValue(minimum, 4, kl, sl);
  double hi = DoNiceValue(maximum, 3, kh, sh);
  double t = 0;
  int32_t nh = 0, nl = 0;
  // The tick spacing; 0 when the rule leaves it unset (a limit of zero on
  // the side that would set it).
  auto spacing = [](double v, int32_t k, int32_t s) {
    // k / s counts the grid steps from zero to the limit. For 350 with k = 35 and s = 5 that is 7
    // steps, so the spacing is 50.
    const int32_t units = s != 0 ? k / s : 0;
    return units != 0 ? v / units : 0.0;
  };
  // Neither limit is below zero, so the upper one sets the spacing. The range 130 to 347 is first
  // rounded to 120 and 350; with a spacing of 50 the lower limit drops to 100 and nh is 5.
  if (kh >= 0 && kl >= 0) {
    t = spacing(hi, kh, sh);
    if (t == 0) return;
    lo = std::trunc(lo / t) * t;
    nh = Nearest((hi - lo) / t);
  } else if (kh >= 0 && hi >= -lo) {
    t = spacing(hi, kh, sh);
    if (t == 0) return;
    // Zero lies inside the range, so the lower limit becomes a multiple of the spacing and both
    // sides are counted separately. For -12 to 90 the spacing is 10, the lower limit goes to -20,
    // and nh = 9 and nl = 2.
    lo = std::floor(lo / t) * t;
    nh = Nearest(hi / t);
    nl = std::abs(Nearest(lo / t));
  } else if (kh >= 0) {
    // The lower limit reaches further from zero and sets the spacing. lo and kl are both negative,
    // so t still comes out positive.
    t = spacing(lo, kl, sl);
    if (t == 0) return;
    hi = std::ceil(hi / t) * t;
    nh = Nearest(hi / t);
    nl = std::abs(Nearest(lo / t));
  } else {
    t = spacing(lo, kl, sl);
    if (t == 0) return;
    // With both limits negative, truncating moves the upper one towards zero, which is outwards.
    // Zero is not inside, so a single count is enough.
    hi = std::trunc(hi / t) * t;
    nh = std::abs(Nearest((hi - lo) / t));
  }
  // A reversed range such as 90 to 10 gives a negative nh in the first case and keeps the caller's
  // limits.
  if (nh + nl > 0 && nh >= 0 && nl >= 0) {
    minimum = lo;
    maximum = hi;
    tickCount = NiceTics(nh, nl, wanted);
  }
}

// Builds the label in two steps: the number in a local buffer by format, then the unit.
// RescaleGraphWindow uses the same function to measure a label, so layout and drawing agree.
void MakeText(const AxisRecord& axis, double value, Strings::Str text) {
  Strings::Clear(text);
  const double u = Transform(axis.AxisType, value);
  char number[80] = {};
  switch (axis.LabelFormat) {
    case 0: Decode::Integer(LongMath::ToInt32Sat(std::trunc(u)), number, 78); break;
    case 1: Decode::Integer(Nearest(u), number, 78); break;
    case 2: Decode::Fixed(u, number, 78, axis.Digits); break;
    case 3: Decode::Scientific(u, number, axis.Digits); break;
    case 4: ConvertToEngineering(axis, u, number); break;
    // Format 5 means no label; text was already cleared.
    case 5: return;
    case 6: RealTime::ToTime(u, number, axis.Digits > 0); break;
    default: break;
  }
  // The number alone, without the blanks of its field.
  TrimLeading(number);
  TrimTrailing(number);
  // Horizontal labels get a blank at both ends, which separates neighbours and keeps the centring
  // even. Vertical labels stay bare, since they are placed flush against the axis.
  if (!axis.Vertical) Strings::Assign(text, " ");
  Strings::Concat(text, number);
  // Format 4 has already joined the unit to its prefix letter in ConvertToEngineering; adding it
  // again would print it twice.
  if (axis.LabelFormat != 4) Strings::Concat(text, axis.Unit);
  TrimTrailing(text);
  if (!axis.Vertical) Strings::Concat(text, " ");
}

void AppendEngineeringUnit(Strings::Str text, Strings::CStr unit, bool trim) {
  const int32_t n = Strings::Length(text);
  const bool unitBlank = Strings::Length(unit) > 0 && unit.p[0] == ' ';
  // An empty text has no last character to inspect, and the index n - 1 would lie before its
  // start.
  if (n == 0) {
    Strings::Concat(text, unit);
  } else if (!unitBlank) {
    if (text.p[n - 1] == ' ') text.p[n - 1] = 0;
    Strings::Concat(text, unit);
  } else if (text.p[n - 1] == ' ') {
    text.p[n - 1] = 0;
    Strings::Concat(text, unit);
  } else {
    // The blank goes in front of the prefix letter.
    const char prefix[2] = {text.p[n - 1], 0};
    text.p[n - 1] = 0;
    Strings::Concat(text, " ");
    Strings::Concat(text, prefix);
    // Skips the unit's own blank, which now stands before the prefix.
    Strings::Concat(text, Strings::CStr(unit.p + 1, unit.cap - 1));
  }
  if (trim) {
    TrimLeading(text);
    TrimTrailing(text);
  }
}

// Makes the two layers inside the caller's window and lays out empty axes. When either layer
// cannot be made, it returns false with both pointers nil.
bool Create(GraphRecord& graph, Graphics::GraphicsWindow* window, double x0, double y0, double x1, double y1,
            double xmin, double ymin, double xmax, double ymax, uint8_t xType, uint8_t yType, int16_t font,
            int16_t size, int16_t axisFont, int16_t axisSize) {
  // The old pointers are overwritten here, so a graph that still holds layers has to go through
  // Delete first.
  graph.DataWindow = nullptr;
  graph.AxisWindow = nullptr;
  if (window == nullptr) return false;
  graph.DataWindow = Graphics::CreateWindow(window, x0, y0, x1, y1);
  if (graph.DataWindow == nullptr) return false;
  double wx0 = 0, wy0 = 0, wx1 = 1, wy1 = 1;
  Graphics::GetScaling(window, wx0, wy0, wx1, wy1);
  // Using the window's own scaling limits as corners makes the axis layer cover the whole window,
  // margins included.
  graph.AxisWindow = Graphics::CreateWindow(window, wx0, wy0, wx1, wy1);
  if (graph.AxisWindow == nullptr) {
    Graphics::RemoveWindow(graph.DataWindow);
    graph.DataWindow = nullptr;
    return false;
  }
  // Window and fonts must be in place before InitLayout, because RescaleGraphWindow does nothing
  // without the window and measures text in these fonts.
  graph.Window = window;
  graph.Font = font;
  graph.FontSize = size;
  graph.AxisFont = axisFont;
  graph.AxisFontSize = axisSize;
  InitLayout(graph, xmin, ymin, xmax, ymax, xType, yType);
  return true;
}

// Resets both axes and both texts completely, so tick counts, units and captions have to be set
// after it. Windows and fonts are kept.
void InitLayout(GraphRecord& graph, double xmin, double ymin, double xmax, double ymax, uint8_t xType,
                uint8_t yType) {
  for (AxisRecord* axis : {&graph.XAxis, &graph.YAxis}) {
    *axis = AxisRecord{};
    axis->AxisColour = Graphics::Black;
    axis->GridColour = Graphics::Black;
    axis->LabelColour = Graphics::Black;
    axis->AxisText.Colour = Graphics::Black;
  }
  graph.XAxis.Vertical = false;
  graph.XAxis.LabelSide = true;
  graph.XAxis.AxisType = xType;
  graph.YAxis.Vertical = true;
  graph.YAxis.LabelSide = false;
  graph.YAxis.AxisType = yType;
  graph.Title = GraphText{};
  graph.Title.Colour = Graphics::Black;
  graph.SecondText = graph.Title;
  graph.Mode = 1;
  // The axes start out crossing at the lower left corner of the data range.
  RescaleGraphWindow(graph, xmin, ymin, xmax, ymax, xmin, ymin);
}

void InitTotal(GraphRecord& graph, uint8_t mode, double xmin, double ymin, double xmax, double ymax, uint8_t xType,
               uint8_t yType, int32_t xTicks, int32_t yTicks, Strings::CStr xText, Strings::CStr yText,
               Strings::CStr xUnit, Strings::CStr yUnit) {
  // Has to come first, since it wipes the fields set below. The positions take up the new mode,
  // texts and units at the next RescaleGraphWindow.
  InitLayout(graph, xmin, ymin, xmax, ymax, xType, yType);
  graph.Mode = mode;
  graph.XAxis.TickCount = xTicks;
  graph.YAxis.TickCount = yTicks;
  Strings::Assign(graph.XAxis.AxisText.Text, xText);
  Strings::Assign(graph.YAxis.AxisText.Text, yText);
  Strings::Assign(graph.XAxis.Unit, xUnit);
  Strings::Assign(graph.YAxis.Unit, yUnit);
}

bool Total(GraphRecord& graph, Graphics::GraphicsWindow* window, uint8_t mode, double x0, double y0, double x1,
           double y1, double xmin, double ymin, double xmax, double ymax, uint8_t xType, uint8_t yType,
           int32_t xTicks, int32_t yTicks, Strings::CStr xText, Strings::CStr yText, Strings::CStr xUnit,
           Strings::CStr yUnit, int16_t font, int16_t size, int16_t axisFont, int16_t axisSize) {
  if (!Create(graph, window, x0, y0, x1, y1, xmin, ymin, xmax, ymax, xType, yType, font, size, axisFont, axisSize))
    return false;
  InitTotal(graph, mode, xmin, ymin, xmax, ymax, xType, yType, xTicks, yTicks, xText, yText, xUnit, yUnit);
  return true;
}

// Removes the two layers but not Window, which belongs to the caller. The cleared pointers make a
// second call do nothing.
void Delete(GraphRecord& graph) {
  if (graph.AxisWindow != nullptr) Graphics::RemoveWindow(graph.AxisWindow);
  graph.AxisWindow = nullptr;
  if (graph.DataWindow != nullptr) Graphics::RemoveWindow(graph.DataWindow);
  graph.DataWindow = nullptr;
}

// Scales both layers, sets the fonts, then places axes and texts. The order matters: text sizes
// are measured in window coordinates, so scaling and font must be set before anything is measured.
void RescaleGraphWindow(GraphRecord& graph, double xmin, double ymin, double xmax, double ymax, double yAxisX,
                        double xAxisY) {
  if (graph.Window == nullptr || graph.DataWindow == nullptr || graph.AxisWindow == nullptr) return;
  double ox0, oy0, ox1, oy1, dx0, dy0, dx1, dy1;
  Graphics::GetScaling(graph.Window, ox0, oy0, ox1, oy1);
  Graphics::GetWindow(graph.DataWindow, graph.Window, dx0, dy0, dx1, dy1);
  Graphics::SetScaling(graph.DataWindow, xmin, ymin, xmax, ymax);
  // Data units per unit of the outer window, used to extend the data scaling over the margins.
  // With an outer window of 0 to 1, a plotting area from 0.2 to 0.9 and data from 0 to 70, kx is
  // 100 and the axis layer runs from -20 to 80.
  const double kx = dx1 != dx0 ? (xmax - xmin) / (dx1 - dx0) : 0.0;
  const double ky = dy1 != dy0 ? (ymax - ymin) / (dy1 - dy0) : 0.0;
  Graphics::SetScaling(graph.AxisWindow, xmin - kx * (dx0 - ox0), ymin - ky * (dy0 - oy0), xmax + kx * (ox1 - dx1),
                       ymax + ky * (oy1 - dy1));
  SetFont(graph.DataWindow, graph.Font, graph.FontSize);
  SetFont(graph.Window, graph.Font, graph.FontSize);
  SetFont(graph.AxisWindow, graph.AxisFont, graph.AxisFontSize);
  const double h = Graphics::TextHeight(graph.AxisWindow);
  AxisRecord& x = graph.XAxis;
  AxisRecord& y = graph.YAxis;
  x.Start = xmin;
  x.End = xmax;
  y.Start = ymin;
  y.End = ymax;
  // In mode 1 the axes cross at the given point and keep their tick styles. The other modes ignore
  // the point and put the axes on the lower and left edges with ticks pointing inwards.
  if (graph.Mode == 1) {
    x.Position = xAxisY;
    y.Position = yAxisX;
  } else {
    x.Position = ymin;
    x.TickStyle = 0;
    y.Position = xmin;
    y.TickStyle = 1;
  }
  x.TickLength = 0.3 * h;
  x.AxisText.X = IdealStart(Graphics::TextWidth(graph.AxisWindow, x.AxisText.Text), xmin, y.Position, xmax);
  x.AxisText.Y = x.Position - 2.88 * h;
  y.TickLength = 0.01 * (xmax - xmin);
  const int32_t n = Strings::Length(y.AxisText.Text);
  // IdealStart gives the lower end of the stacked letters; adding n - 1 letter heights moves to
  // the first letter, from which WriteAxisText works downwards.
  y.AxisText.X = IdealStart(n * h, ymin, x.Position, ymax) + (n - 1) * h;
  char label[80] = {};
  // The label at the end of the axis stands for the width of all labels, and the caption goes to
  // the left of it.
  MakeText(y, y.End, label);
  y.AxisText.Y = y.Position - (3 * y.TickLength + Graphics::TextWidth(graph.AxisWindow, label) +
                               Graphics::TextWidth(graph.AxisWindow, "H"));
  // Centres the title at 0.5 and hangs it just below 1, which takes the outer window to be scaled
  // from 0 to 1. SecondText gets no position here.
  graph.Title.X = 0.5 - 0.5 * Graphics::TextWidth(graph.Window, graph.Title.Text);
  graph.Title.Y = 1 - 1.1 * Graphics::TextHeight(graph.Window);
}

void DrawGraph(GraphRecord& graph) {
  if (graph.Window == nullptr || graph.AxisWindow == nullptr) return;
  Graphics::GraphicsWindow* a = graph.AxisWindow;
  // Grids come first so that axes and texts are drawn over them.
  if (graph.XAxis.Grid) DrawGrid(a, graph.XAxis, graph.YAxis.Start, graph.YAxis.End);
  if (graph.YAxis.Grid) DrawGrid(a, graph.YAxis, graph.XAxis.Start, graph.XAxis.End);
  WriteText(graph.Window, graph.Title);
  WriteText(graph.Window, graph.SecondText);
  DrawFullAxis(a, graph.XAxis);
  DrawFullAxis(a, graph.YAxis);
  // Mode 0 closes the frame with copies of both axes on the opposite edges. Their tick styles are
  // swapped so that the ticks point inwards, and DrawRawAxis leaves out labels and captions.
  if (graph.Mode == 0) {
    AxisRecord top = graph.XAxis;
    top.Position = graph.YAxis.End;
    top.TickStyle = 1;
    DrawRawAxis(a, top);
    AxisRecord right = graph.YAxis;
    right.Position = graph.XAxis.End;
    right.TickStyle = 0;
    DrawRawAxis(a, right);
  }
}

void DrawTicLabels(Graphics::GraphicsWindow* window, AxisRecord& axis) {
  if (window == nullptr || axis.LabelFormat == 5) return;
  Graphics::SetRGBForeColor(window, axis.LabelColour);
  const double h = Graphics::TextHeight(window);
  const int32_t n = Ticks(axis);
  const double step = (axis.End - axis.Start) / (n - 1);
  for (int32_t i = 0; i < n; ++i) {
    const double v = axis.Start + i * step;
    char label[80] = {};
    MakeText(axis, v, label);
    const double w = Graphics::TextWidth(window, label);
    if (axis.Vertical) {
      const double x = axis.LabelSide ? axis.Position + 1.5 * axis.TickLength : axis.Position - 0.5 * axis.TickLength;
      // Labels left of the axis are moved back by their width, so they end at the same column;
      // half the text height centres them on the tick.
      Graphics::Text(window, axis.LabelSide ? x : x - w, v - h / 2, label);
    } else {
      const double y = axis.LabelSide ? axis.Position - 1.55 * h : axis.Position + 0.55 * h;
      Graphics::Text(window, v - w / 2, y, label);
    }
  }
}

void DrawAxis(GraphRecord& graph, bool vertical, double start, double end, double position, uint8_t labelFormat,
              int16_t digits, bool labelSide, const GraphText& axisText) {
  if (graph.AxisWindow == nullptr) return;
  // Works on a copy, so tick count, tick length, colours and unit come from the graph's own axis
  // while that axis stays unchanged.
  AxisRecord axis = vertical ? graph.YAxis : graph.XAxis;
  axis.Start = start;
  axis.End = end;
  axis.Position = position;
  axis.LabelFormat = labelFormat;
  axis.Digits = digits;
  axis.LabelSide = labelSide;
  axis.AxisText = axisText;
  DrawFullAxis(graph.AxisWindow, axis);
}

void DrawXScaleBar(Graphics::GraphicsWindow* window, uint8_t style, double x, double y, double length,
                   Strings::CStr unit, int16_t digits) {
  if (window == nullptr) return;
  double x0, y0, x1, y1;
  Graphics::GetScaling(window, x0, y0, x1, y1);
  // length is a fraction of the window's width, and the bar takes the nearest nice value: 0.2 of a
  // window 70 wide aims at 14 and draws 10.
  const double L = NiceValue(length * (x1 - x0), 0);
  const double px = GraphicsUt::XValue(window, x), py = GraphicsUt::YValue(window, y);
  char label[40] = {};
  ScaleBarLabel(L, unit, digits, label);
  double g = 0.006 * (x1 - x0), t = 0.3 * Graphics::TextHeight(window);
  if (style >= 2) {
    g *= 1.6;
    t *= 1.6;
  }
  const double dir = (style % 2 == 0) ? 1 : -1;  // even styles to the right
  // From style 2 on the bar begins a gap away from the given point, which keeps the two bars of
  // DrawScaleBar apart at their common corner.
  const double start = style >= 2 ? px + dir * g : px;
  const double end = start + dir * L;
  Graphics::Line(window, start, py, end, py);
  if (style >= 4) {
    // Styles from 4 up have already widened t, so the division restores the plain size for the end
    // marks.
    const double mark = t / 1.6;
    Graphics::Line(window, start, py + mark, start, py - mark);
    Graphics::Line(window, end, py + mark, end, py - mark);
  }
  DrawLabel(window, (start + end) / 2, dir > 0 ? py - t : py + t, label, dir > 0 ? 1 : 7);
}

void DrawYScaleBar(Graphics::GraphicsWindow* window, uint8_t style, double x, double y, double length,
                   Strings::CStr unit, int16_t digits) {
  if (window == nullptr) return;
  double x0, y0, x1, y1;
  Graphics::GetScaling(window, x0, y0, x1, y1);
  const double L = NiceValue(length * (y1 - y0), 0);
  const double px = GraphicsUt::XValue(window, x), py = GraphicsUt::YValue(window, y);
  char label[40] = {};
  ScaleBarLabel(L, unit, digits, label);
  // The unwidened gap is kept for the end marks, while g grows with the style and sets the
  // distance of the label.
  const double g0 = 0.006 * (x1 - x0);
  double g = g0, t = 0.3 * Graphics::TextHeight(window);
  if (style >= 2) {
    g *= 1.6;
    t *= 1.6;
  }
  const double dir = (style % 2 == 0) ? 1 : -1;  // even styles upwards
  const double start = style >= 2 ? py + dir * t : py;
  const double end = start + dir * L;
  Graphics::Line(window, px, start, px, end);
  if (style >= 4) {
    Graphics::Line(window, px - g0, start, px + g0, start);
    Graphics::Line(window, px - g0, end, px + g0, end);
  }
  DrawLabel(window, dir > 0 ? px - g : px + g, (start + end) / 2, label, dir > 0 ? 5 : 3);
}

void DrawScaleBar(Graphics::GraphicsWindow* window, uint8_t style, double x, double y, double xLength,
                  double yLength, Strings::CStr xUnit, Strings::CStr yUnit, int16_t xDigits, int16_t yDigits) {
  if (window == nullptr) return;
  // Both bars share point and style, so even styles form a corner opening right and up, odd ones
  // left and down.
  DrawXScaleBar(window, style, x, y, xLength, xUnit, xDigits);
  DrawYScaleBar(window, style, x, y, yLength, yUnit, yDigits);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a call that comes back here during them returns at once.
  done = true;
  Decode::ModuleInit();
  Graphics::ModuleInit();
  GraphicsUt::ModuleInit();
  MacEnv::ModuleInit();
  RealTime::ModuleInit();
}

}  // namespace Graph
