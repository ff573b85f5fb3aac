/*
 * Checks the arithmetic behind graph axes and then the graphs as drawn. The first tests are tables
 * that need no window: they round numbers and ranges to nice values and turn axis values into
 * label texts. The drawing tests use the root window of DrawingTest: they set its scaling first,
 * because fractions and positions are converted through it, then draw and count inked pixels. Ink
 * stays until the window is cleared, so a test clears it before a drawing that it measures against
 * an earlier one.
 */
#include "ui/windows/Graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DrawingTestSupport.h"
#include "ui/windows/GraphicsUt.h"

namespace {

// Mode 0 takes the nearest of 1, 2, 5 and 10 times a power of ten, mode 1 the next one up and mode
// 2 the next one down. Modes 3 and 4 go up and down on a finer scale that has 3.5 and 8. Mode 4
// goes down in value, not in size: -3.47 gives -3.5.
TEST(NiceValueTest, ModesRoundAsSpecified) {
  struct Case {
    double x;
    uint8_t mode;
    double want;
  };
  // Modes 1 and 2 forgive a tiny excess or shortfall: 1.00000005 stays 1 going up and 9.9999995
  // counts as 10 going down, while 2.0000001 already goes to 5 and 9.99999 to 5.
  const Case cases[] = {
      {0.14, 0, 0.1},     {1.4, 0, 1},          {1.5, 0, 2},       {3.4, 0, 2},       {3.5, 0, 5},
      {7.5, 0, 10},       {-3.5, 0, -5},        {0, 0, 0},         {2.0, 1, 2},       {2.0000001, 1, 5},
      {1.00000005, 1, 1}, {5.1, 1, 10},         {9.99999, 2, 5},   {9.9999995, 2, 10}, {3.47, 4, 3.0},
      {3.47, 3, 3.5},     {7.3, 3, 8},          {-3.47, 4, -3.5},  {0.00347, 3, 0.0035}, {1234, 0, 1000},
      {1e-12, 0, 1e-12},  {6.02e23, 2, 5e23},
  };
  for (const Case& c : cases) {
    // The tolerance scales with the wanted value. A fixed one of 1e-12 would accept 0 for the
    // 1e-12 row.
    EXPECT_NEAR(Graph::NiceValue(c.x, c.mode), c.want, std::fabs(c.want) * 1e-12 + 1e-300)
        << c.x << " mode " << int(c.mode);
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Graph::NiceValue(inf, 0), 0.0);
  EXPECT_EQ(Graph::NiceValue(-inf, 3), 0.0);
  EXPECT_EQ(Graph::NiceValue(std::nan(""), 1), 0.0);
}

TEST(NiceValueTest, RangesAndTickCounts) {
  struct Case {
    double lo, hi;
    int32_t wanted;
    double wantLo, wantHi;
    int32_t ticks;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.3, 7.3, 5, 0, 8, 9},
      {-5, 5, 5, -5, 5, 9},
      {2, 2, 5, 2, 2, 5},                  // equal limits: unchanged
      {-7.3, -0.3, 5, -8, 0, 9},           // all negative
      {0.25, 4.2, 5, 0, 4.5, 10},
      {-2e12, 3.3e12, 5, -2e12, 3.5e12, 12},  // huge, crossing zero
      {0, 0.5, 5, 0, 0.5, 6},
      {-inf, 5, 5, -inf, 5, 5},            // infinite: unchanged
      {3, 0, 5, 3, 0, 5},                  // inverted with a zero limit: no step, unchanged
  };
  for (const Case& c : cases) {
    double lo = c.lo, hi = c.hi;
    // Starts at 0, so the 5 in the unchanged rows shows that the call passes the wanted number
    // back when it finds no step.
    int32_t ticks = 0;
    Graph::NiceValues(lo, hi, c.wanted, ticks);
    EXPECT_DOUBLE_EQ(lo, c.wantLo) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(hi, c.wantHi) << c.lo << ".." << c.hi;
    EXPECT_EQ(ticks, c.ticks) << c.lo << ".." << c.hi;
  }
}

TEST(AxisLabelTest, LabelTextsByFormatAndSide) {
  struct Case {
    const char* what;
    uint8_t format;
    int16_t digits;
    bool vertical;
    uint8_t type;
    const char* unit;
    double value;
    std::string want;
  };
  // Horizontal labels get a blank on both sides, vertical ones none. A blank before the unit moves
  // ahead of the prefix, giving "1.00 mV". On axis type 1 the value is an exponent, so 2 reads
  // 100; on type 2 it is inverted, so 5 reads 0.2. For times, 1 digit already adds all three
  // places of the milliseconds.
  const std::vector<Case> cases = {
      {"engineering horizontal", 4, 6, false, 0, "V", 0.001, " 1.00mV "},
      {"engineering vertical", 4, 6, true, 0, "V", 0.001, "1.00mV"},
      {"engineering blank unit", 4, 6, true, 0, " V", 0.001, "1.00 mV"},
      {"engineering no prefix", 4, 6, true, 0, " A", 2.0, "2.00 A"},
      {"engineering tiny is 0", 4, 6, true, 0, "V", 1e-17, "0.00V"},
      {"integer truncates", 0, 0, true, 0, "ms", -2.7, "-2ms"},
      {"integer nearest", 1, 0, false, 0, "", -2.5, " -3 "},
      {"fixed", 2, 2, true, 0, "pA", 3.14159, "3.14pA"},
      {"scientific", 3, 9, true, 0, "", 12345.0, "1.23E+04"},
      {"none", 5, 6, false, 0, "V", 1.0, ""},
      {"time", 6, 0, true, 0, "", 3723.0, "01:02:03"},
      {"time ms", 6, 1, true, 0, "", 3723.25, "01:02:03.250"},
      {"log axis", 1, 0, true, 1, "", 2.0, "100"},
      {"reciprocal axis", 2, 1, true, 2, "", 5.0, "0.2"},
  };
  for (const Case& c : cases) {
    // A new record for each row, so no setting carries over from the row before.
    Graph::AxisRecord axis;
    axis.LabelFormat = c.format;
    axis.Digits = c.digits;
    axis.Vertical = c.vertical;
    axis.AxisType = c.type;
    axis.Start = -1;
    axis.End = 1;
    Strings::Assign(axis.Unit, Strings::CStr::Z(c.unit));
    char text[80];
    Graph::MakeText(axis, c.value, text);
    EXPECT_EQ(std::string(text), c.want) << c.what;
  }
}

TEST(AxisLabelTest, EngineeringUnitJoining) {
  struct Case {
    const char* text;
    const char* unit;
    bool trim;
    const char* want;
  };
  // If the number ends in a prefix letter, the unit's blank goes before that letter; if it ends in
  // a blank, only one blank is kept. An empty unit drops the trailing blank, and trim removes the
  // outer ones as well.
  const Case cases[] = {{"1.00m", "V", false, "1.00mV"}, {"1.00 ", " V", false, "1.00 V"},
                        {"1.00m", " V", false, "1.00 mV"}, {"", " V", false, " V"},
                        {" 1.00 ", "V", true, "1.00V"},    {"1.00 ", "", false, "1.00"}};
  for (const Case& c : cases) {
    char text[40];
    Strings::Assign(text, Strings::CStr::Z(c.text));
    Graph::AppendEngineeringUnit(text, Strings::CStr::Z(c.unit), c.trim);
    EXPECT_STREQ(text, c.want) << c.text << "|" << c.unit;
  }
}

class GraphDrawingTest : public DrawingTest {};

TEST_F(GraphDrawingTest, TextPositionsAndFractions) {
  Graphics::SetScaling(root, 0, 0, 100, 50);
  EXPECT_DOUBLE_EQ(GraphicsUt::XValue(root, 0.25), 25);
  EXPECT_DOUBLE_EQ(GraphicsUt::YValue(root, 0.5), 25);
  EXPECT_DOUBLE_EQ(GraphicsUt::XFraction(root, 75), 0.75);
  EXPECT_DOUBLE_EQ(GraphicsUt::YFraction(root, 10), 0.2);
  const double w = Graphics::TextWidth(root, "Abc"), h = Graphics::TextHeight(root);
  double tx = 0, ty = 0;
  // Position code 4 centres the text on the point, taking off half its width and height; code 2
  // takes off all of both.
  GraphicsUt::GetTextPos(root, 50, 20, "Abc", 4, tx, ty);
  EXPECT_DOUBLE_EQ(tx, 50 - w / 2);
  EXPECT_DOUBLE_EQ(ty, 20 - h / 2);
  GraphicsUt::GetTextPos(root, 50, 20, "Abc", 2, tx, ty);
  EXPECT_DOUBLE_EQ(tx, 50 - w);
  EXPECT_DOUBLE_EQ(ty, 20 - h);
}

TEST_F(GraphDrawingTest, FramedGraphDrawsFourSidesAndGridLines) {
  Graphics::SetScaling(root, 0, 0, 1, 1);
  Graph::GraphRecord graph;
  ASSERT_TRUE(Graph::Create(graph, root, 0.2, 0.2, 0.9, 0.9, 0, -1, 10, 1, 0, 0, 22, 10, 22, 9));
  graph.Mode = 0;
  Graph::RescaleGraphWindow(graph, 0, -1, 10, 1, 0, -1);
  Graphics::GraphicsWindow* d = graph.DataWindow;
  // The middle row holds the grid line and tick for 0, since Y runs from -1 to 1. Five pixels off
  // it, ink at the left and right edges comes from the frame sides.
  const int probeX = d->left + 13, midY = (d->top + d->bottom) / 2 + 5;
  // Horizontal grid lines (dotted along x) of the Y axis: rows with ink in
  // a band of columns inside the plot, away from the frame.
  struct Case {
    double factor;
    int lines;
  };
  // Factor 1 gives lines at -1, -0.5, 0, 0.5 and 1, and the factor multiplies that step of 0.5.
  // Factor 3 steps by 1.5 and reaches only -1 and 0.5, so just one line lies on the frame and one
  // is counted inside. Zero and negative factors draw no grid.
  for (const Case& c : {Case{1, 5}, Case{0.5, 9}, Case{2, 3}, Case{3, 2}, Case{0, 0}, Case{-1, 0}}) {
    graph.YAxis.Grid = true;
    graph.YAxis.GridFactor = c.factor;
    Graphics::ClearWindow(root);
    Graph::DrawGraph(graph);
    int rows = 0;
    // The lines are dotted, so a single column could fall between dots. Eight columns are searched
    // and a row counts once however many dots it has.
    for (int y = d->top + 2; y <= d->bottom - 2; ++y) rows += Inked(probeX, y, probeX + 7, y) > 0;
    const int inside = c.lines == 0 ? 0 : c.lines - (c.factor == 3 ? 1 : 2);  // the frame holds the outer ones
    EXPECT_EQ(rows, inside) << "grid factor " << c.factor;
  }
  // The four sides of the frame carry ink within a pixel of the area's edge.
  EXPECT_GT(Inked(probeX, d->bottom - 1, probeX, d->bottom + 1), 0);  // lower side (the X axis)
  EXPECT_GT(Inked(probeX, d->top - 1, probeX, d->top + 1), 0);        // upper side
  EXPECT_GT(Inked(d->left - 1, midY, d->left + 1, midY), 0);          // left side
  EXPECT_GT(Inked(d->right - 1, midY, d->right + 1, midY), 0);        // right side
  // Labels below the X axis and left of the Y axis.
  EXPECT_GT(Inked(d->left, d->bottom + 4, d->right, d->bottom + 30), 0);
  EXPECT_GT(Inked(d->left - 40, d->top, d->left - 3, d->bottom), 0);
  // Mode 2: no upper and right sides.
  graph.Mode = 2;
  // With the grid off, ink along the upper or right edge could only come from a frame side.
  graph.YAxis.Grid = false;
  Graph::RescaleGraphWindow(graph, 0, -1, 10, 1, 0, -1);
  Graphics::ClearWindow(root);
  Graph::DrawGraph(graph);
  EXPECT_EQ(Inked(probeX, d->top - 1, probeX, d->top + 1), 0);
  EXPECT_EQ(Inked(d->right - 1, midY, d->right + 1, midY), 0);
  Graph::Delete(graph);
  EXPECT_EQ(graph.DataWindow, nullptr);
  EXPECT_FALSE(Graph::Create(graph, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 22, 10, 22, 9));
}

// Equal left and right edges, an X range of 0..0, tick counts of 1 and 0 and grid factors of 0 and
// -2 all meet in one graph. No pixels are compared; the test passes if the calls return.
TEST_F(GraphDrawingTest, DegenerateLayoutsDrawWithoutFault) {
  Graphics::SetScaling(root, 0, 0, 1, 1);
  Graph::GraphRecord graph;
  ASSERT_TRUE(Graph::Create(graph, root, 0.5, 0.2, 0.5, 0.9, 0, 0, 1, 1, 0, 0, 22, 10, 22, 9));  // no width
  graph.XAxis.TickCount = 1;
  graph.YAxis.TickCount = 0;
  graph.XAxis.Grid = graph.YAxis.Grid = true;
  graph.XAxis.GridFactor = 0;
  graph.YAxis.GridFactor = -2;
  Graph::RescaleGraphWindow(graph, 0, 0, 0, 1, 0, 0);
  Graph::DrawGraph(graph);
  Graph::Delete(graph);
}

TEST_F(GraphDrawingTest, ScaleBarHasNiceLengthAndLabel) {
  Graphics::SetScaling(root, 0, 0, 300, 200);  // one unit per pixel
  Graphics::ClearWindow(root);
  // 0.1 of 300 is 30, nice value 20: a bar from x 100 to 120 (style 0).
  Graph::DrawXScaleBar(root, 0, 100.0 / 300, 0.5, 0.1, " ms", 6);
  int32_t px = 0, py = 0;
  Graphics::WindowToLocal(root, 110, 100, px, py);
  EXPECT_NE(Px(px, py), kWhite);
  // 125 lies within the unrounded length of 30 but beyond the rounded 20, so white here proves the
  // rounding.
  Graphics::WindowToLocal(root, 125, 100, px, py);
  EXPECT_EQ(Px(px, py), kWhite);
  // Its label "20.0 ms" lies below the bar, centred.
  int32_t lx0 = 0, ly0 = 0;
  Graphics::WindowToLocal(root, 100, 98, lx0, ly0);
  // The box starts two units below the bar, so the bar's own ink is not counted, and spans 80 to
  // 140, centred on the bar's middle at 110.
  EXPECT_GT(Inked(lx0 - 20, ly0, lx0 + 40, ly0 + 20), 0);
  // A vertical bar of style 4 has end marks.
  Graphics::ClearWindow(root);
  // 0.1 of the height 200 is 20, already a nice value. The bar starts at x 150, y 50 and fits in
  // the 40 rows searched above that point.
  Graph::DrawYScaleBar(root, 4, 0.5, 0.25, 0.1, "pA", 6);
  Graphics::WindowToLocal(root, 150, 50, px, py);
  EXPECT_GT(Inked(px - 3, py - 40, px + 3, py), 0);
  // Without a window the call has to return quietly; there is nothing to compare afterwards.
  Graph::DrawScaleBar(nullptr, 0, 0, 0, 0.1, 0.1, "", "", 6, 6);
}

}  // namespace
