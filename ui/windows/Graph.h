// Graph: nice axis ranges, axes with ticks, labels and grids, scale bars.
//
// A GraphRecord keeps a graph inside a caller's window: a plotting area
// (DataWindow, scaled to the data ranges; the caller draws its data there),
// an axis layer over the whole window (AxisWindow, whose coordinates continue
// the data coordinates), a title and two axes. RescaleGraphWindow lays the
// graph out for the current ranges and fonts; DrawGraph draws grids, texts,
// axes and labels. Scale bars (a bar of nice length with value and unit)
// serve displays without axes.
//
// Nice values: modes 0 (nearest), 1 (magnitude up), 2 (magnitude down) give
// 1, 2 or 5 times a power of ten; modes 3 (fine up) and 4 (fine down) round
// on a grid of tenths of the decade. NiceValues widens a range to nice
// limits and gives the tick count.
//
// Degenerate input is harmless: infinite or NaN limits, equal limits and
// limits without a tick interval leave the range unchanged with the wanted
// tick count; fewer than 2 ticks draw as 2; a grid factor of 0 or below (or
// not finite) draws no grid; a plotting area of no width or height gives the
// axis layer the data scaling.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/windows/Graphics.h"

namespace Graph {

struct GraphText {
  double X = 0;
  double Y = 0;
  char Text[160] = {};
  Graphics::RGBColor Colour{};
};

struct AxisRecord {
  double Start = 0;
  double End = 1;
  double Position = 0;
  double TickLength = 0;
  int32_t TickCount = 5;
  uint8_t TickStyle = 2;
  char Unit[16] = {};
  Graphics::RGBColor AxisColour{};
  double GridFactor = 1.0;
  Graphics::RGBColor GridColour{};
  bool Grid = false;
  bool Vertical = false;
  uint8_t AxisType = 0;
  GraphText AxisText;
  uint8_t LabelFormat = 4;
  int16_t Digits = 6;
  Graphics::RGBColor LabelColour{};
  bool LabelSide = true;
};

struct GraphRecord {
  Graphics::GraphicsWindow* Window = nullptr;
  Graphics::GraphicsWindow* AxisWindow = nullptr;
  Graphics::GraphicsWindow* DataWindow = nullptr;
  GraphText Title;
  GraphText SecondText;
  AxisRecord XAxis;
  AxisRecord YAxis;
  uint8_t Mode = 1;
  int16_t Font = 0, FontSize = 0;
  int16_t AxisFont = 0, AxisFontSize = 0;
};

double NiceValue(double value, uint8_t mode);
void NiceValues(double& minimum, double& maximum, int32_t wanted, int32_t& tickCount);

bool Create(GraphRecord& graph, Graphics::GraphicsWindow* window, double x0, double y0, double x1, double y1,
            double xmin, double ymin, double xmax, double ymax, uint8_t xType, uint8_t yType, int16_t font,
            int16_t size, int16_t axisFont, int16_t axisSize);
void InitLayout(GraphRecord& graph, double xmin, double ymin, double xmax, double ymax, uint8_t xType,
                uint8_t yType);
void InitTotal(GraphRecord& graph, uint8_t mode, double xmin, double ymin, double xmax, double ymax, uint8_t xType,
               uint8_t yType, int32_t xTicks, int32_t yTicks, Strings::CStr xText, Strings::CStr yText,
               Strings::CStr xUnit, Strings::CStr yUnit);
bool Total(GraphRecord& graph, Graphics::GraphicsWindow* window, uint8_t mode, double x0, double y0, double x1,
           double y1, double xmin, double ymin, double xmax, double ymax, uint8_t xType, uint8_t yType,
           int32_t xTicks, int32_t yTicks, Strings::CStr xText, Strings::CStr yText, Strings::CStr xUnit,
           Strings::CStr yUnit, int16_t font, int16_t size, int16_t axisFont, int16_t axisSize);
void Delete(GraphRecord& graph);
void RescaleGraphWindow(GraphRecord& graph, double xmin, double ymin, double xmax, double ymax, double yAxisX,
                        double xAxisY);
void DrawGraph(GraphRecord& graph);
void DrawTicLabels(Graphics::GraphicsWindow* window, AxisRecord& axis);
void DrawAxis(GraphRecord& graph, bool vertical, double start, double end, double position, uint8_t labelFormat,
              int16_t digits, bool labelSide, const GraphText& axisText);
void DrawXScaleBar(Graphics::GraphicsWindow* window, uint8_t style, double x, double y, double length,
                   Strings::CStr unit, int16_t digits);
void DrawYScaleBar(Graphics::GraphicsWindow* window, uint8_t style, double x, double y, double length,
                   Strings::CStr unit, int16_t digits);
void DrawScaleBar(Graphics::GraphicsWindow* window, uint8_t style, double x, double y, double xLength,
                  double yLength, Strings::CStr xUnit, Strings::CStr yUnit, int16_t xDigits, int16_t yDigits);

// The label of a tick value (exposed for the axis tests and callers that
// label by themselves).
void MakeText(const AxisRecord& axis, double value, Strings::Str text);
// Joins a unit to an engineering text (see the rules in the source).
void AppendEngineeringUnit(Strings::Str text, Strings::CStr unit, bool trim);

void ModuleInit();

}  // namespace Graph
