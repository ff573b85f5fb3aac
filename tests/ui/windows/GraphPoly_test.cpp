#include "ui/windows/GraphPoly.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "DrawingTestSupport.h"

namespace {

using Graphics::GraphicsWindow;
using Graphics::PolylineStore;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int16_t kGap = -32768;

class GraphPolyTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // 101 pixels wide (columns 10..110), rows 20..120; x 0..1, y -1..1.
    w = Graphics::CreateWindowInt(root, 10, 20, 110, 120);
    ASSERT_NE(w, nullptr);
    Graphics::SetScaling(w, 0, -1, 1, 1);
  }
  const PolylineStore& Store(int k) const { return w->polylines[k]; }
  std::pair<int, int> Pair(int k, int i) const {
    return {Store(k).points[2 * i], Store(k).points[2 * i + 1]};
  }
  int Row(double value) const {
    return GraphPoly::ClipY(value, w->realYOffset, w->realYFactor, -32766, 32766);
  }
  // Samples of a slow sine with some noise, independent of the code under test.
  static std::vector<float> Wave(int n) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      s[static_cast<size_t>(i)] = static_cast<float>(0.8 * std::sin(i * 6.0 / n) + 0.1 * std::sin(i * 1.7));
    return s;
  }
  // Lowest and highest sample of every pixel column the samples fall into,
  // as rows, joined as the drawing joins neighbouring columns.
  std::vector<std::pair<int, int>> ExpectedColumns(const std::vector<float>& s, double xStart, double width) const {
    const double d = width * w->realXFactor / static_cast<double>(s.size());
    const double pos0 = (xStart + w->realXOffset) * w->realXFactor;
    std::map<int, std::pair<float, float>> range;
    for (size_t i = 0; i < s.size(); ++i) {
      const int column = static_cast<int>(std::floor(pos0 + static_cast<double>(i) * d));
      auto [it, fresh] = range.try_emplace(column, s[i], s[i]);
      if (!fresh) {
        it->second.first = std::min(it->second.first, s[i]);
        it->second.second = std::max(it->second.second, s[i]);
      }
    }
    std::vector<std::pair<int, int>> rows;
    for (auto& [column, r] : range) rows.emplace_back(Row(r.first), Row(r.second));
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      if (rows[i].first < rows[i + 1].second)
        rows[i + 1].second = rows[i].first + 1;
      else if (rows[i].second > rows[i + 1].first)
        rows[i + 1].first = rows[i].second - 1;
    }
    return rows;
  }
  GraphicsWindow* w = nullptr;
};

TEST_F(GraphPolyTest, DenseSamplesBecomeOneSegmentPerColumn) {
  // Sample counts below and above the block threshold of 512 per column.
  for (int n : {997, 99991}) {
    const std::vector<float> s = Wave(n);
    Graphics::ClearWindow(w);
    GraphPoly::PolylineReal(w, 3, 0, 1, s.data(), n, true, false, false);
    const PolylineStore& st = Store(3);
    EXPECT_FALSE(st.vector) << n;
    EXPECT_TRUE(st.direction);
    EXPECT_EQ(st.startColumn, 11);
    const auto expected = ExpectedColumns(s, 0, 1);
    ASSERT_EQ(st.count, static_cast<int32_t>(expected.size())) << n;
    for (int i = 0; i < st.count; ++i) EXPECT_EQ(Pair(3, i), expected[static_cast<size_t>(i)]) << n << " column " << i;
    // On the screen each column is a vertical segment from its highest to its lowest row.
    const int column = 40;
    const auto [low, high] = Pair(3, column - 11);
    EXPECT_EQ(Px(column, high), kBlack);
    EXPECT_EQ(Px(column, low), kBlack);
    EXPECT_EQ(Px(column, high - 1), kWhite);
    EXPECT_EQ(Px(column, low + 1), kWhite);
  }
}

TEST_F(GraphPolyTest, TheStepSelectsVectorOrColumnMode) {
  struct Case {
    double step;  // pixels per sample
    bool vector;
  };
  const Case cases[] = {{1.98, true}, {1.0, true}, {0.99998, true}, {0.99997, false}, {0.5, false}};
  for (const Case& c : cases) {
    const int n = 50;
    const std::vector<float> s = Wave(n);
    const double width = c.step * n / w->realXFactor;
    GraphPoly::PolylineReal(w, 1, 0, width, s.data(), n, true, false, false);
    EXPECT_EQ(Store(1).vector, c.vector) << c.step;
  }
}

TEST_F(GraphPolyTest, SparseSamplesAreConnectedPointByPoint) {
  const int n = 50;
  const std::vector<float> s = Wave(n);
  GraphPoly::PolylineReal(w, 0, 0, 1, s.data(), n, true, false, false);
  const PolylineStore& st = Store(0);
  ASSERT_TRUE(st.vector);
  ASSERT_EQ(st.count, n - 1);
  const double d = w->realXFactor / n;  // 1.96 pixels
  for (int i = 0; i < n; ++i) {
    const int x = static_cast<int>(std::lround(11 + i * d));
    EXPECT_NEAR(Pair(0, i).first, x, 1) << i;
    EXPECT_EQ(Pair(0, i).second, Row(s[static_cast<size_t>(i)])) << i;
  }
  // The points are joined: every column between the first and the last point has ink.
  for (int x = Pair(0, 0).first; x <= Pair(0, n - 1).first; ++x) EXPECT_GT(Inked(x, 20, x, 120), 0) << x;
  // Redrawn from the store after the window was erased (without emptying the store).
  ToolkitDraw::SetPort(Port());
  ToolkitDraw::EraseRect(ToolkitTypes::MakeRect(10, 20, 111, 121));
  GraphPoly::Draw(w, 0);
  EXPECT_GT(Inked(10, 20, 110, 120), n);
  // Cleared stores draw nothing.
  GraphPoly::Clear(w, 0);
  ToolkitDraw::EraseRect(ToolkitTypes::MakeRect(10, 20, 111, 121));
  GraphPoly::Draw(w, 0);
  EXPECT_EQ(Inked(10, 20, 110, 120), 0);
}

TEST_F(GraphPolyTest, ValuesThatAreNotNumbersMakeGaps) {
  // 500 samples: about five per column.
  const int n = 500;
  const double d = w->realXFactor / n;
  auto column = [&](int i) { return static_cast<int>(std::floor(w->left + 1 + i * d)); };
  auto startsColumn = [&](int i) { return column(i) != column(i - 1); };
  std::vector<float> s(n, 0.5f);
  // A column of zeros with a value that is not a number in its middle: the range is unchanged.
  int inside = 100;
  while (startsColumn(inside) || startsColumn(inside + 1)) ++inside;
  for (int i = inside - 8; i < inside + 8; ++i) s[static_cast<size_t>(i)] = 0.0f;
  s[static_cast<size_t>(inside)] = kNaN;
  // A later column whose first sample is not a number is a gap.
  int gapStart = 300;
  while (!startsColumn(gapStart)) ++gapStart;
  s[static_cast<size_t>(gapStart)] = kNaN;
  s[static_cast<size_t>(gapStart + 1)] = -0.9f;  // does not revive the column
  GraphPoly::PolylineReal(w, 2, 0, 1, s.data(), n, true, false, false);
  ASSERT_FALSE(Store(2).vector);
  const int first = Store(2).startColumn;
  EXPECT_EQ(Pair(2, column(inside) - first), std::make_pair(Row(0.0), Row(0.0)));
  const int gapColumn = column(gapStart);
  EXPECT_EQ(Pair(2, gapColumn - first).first, kGap);
  EXPECT_EQ(Inked(gapColumn, 20, gapColumn, 120), 0);
  EXPECT_GT(Inked(gapColumn + 1, 20, gapColumn + 1, 120), 0);
}

TEST_F(GraphPolyTest, SamplesLeftOfTheWindowAreSkipped) {
  const int n = 200;
  std::vector<float> s(n);
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<float>(i) / n - 0.5f;
  // x from -1 to 1: the first half of the samples lies left of the window.
  GraphPoly::PolylineReal(w, 4, -1, 2, s.data(), n, true, false, false);
  const PolylineStore& st = Store(4);
  EXPECT_EQ(st.startColumn, 10);
  ASSERT_FALSE(st.vector);
  // The first column holds samples from the middle of the array.
  EXPECT_NEAR(Pair(4, 0).first, Row(0.0), 2);
  // Right of the window: nothing is drawn and the store is empty.
  GraphPoly::PolylineReal(w, 4, 1.5, 1, s.data(), n, true, false, false);
  EXPECT_EQ(Store(4).count, 0);
}

TEST_F(GraphPolyTest, ASingleSampleIsAMarkerAtMost) {
  struct Case {
    bool int16;
    bool lines;
    bool markers;
    bool drawn;
  };
  const Case cases[] = {
      {false, true, true, false}, {false, false, true, true}, {false, true, false, false},
      {true, true, true, true},   {true, false, true, true},  {true, true, false, false},
  };
  Graphics::SetMarker(w, Graphics::MarkerPlus);
  Graphics::SetScalingInt(w, 0, -100, 1, 100);
  for (const Case& c : cases) {
    Graphics::ClearWindow(w);
    const float real = 0.0f;
    const int16_t raw = 0;
    if (c.int16)
      GraphPoly::PolylineInt16(w, 5, 0.5, 0.01, &raw, 1, c.lines, c.markers, false);
    else
      GraphPoly::PolylineReal(w, 5, 0.5, 0.01, &real, 1, c.lines, c.markers, false);
    EXPECT_EQ(Inked(10, 20, 110, 120) > 0, c.drawn) << c.int16 << c.lines << c.markers;
    if (c.drawn) {
      EXPECT_EQ(Inked(10, 20, 110, 120), 17);  // a plus of size 4
    }
  }
}

TEST_F(GraphPolyTest, YLimitsHoldValuesAtTheLimitRow) {
  const std::vector<float> s = {-5, -5, 0.9f, 0.9f, 5, 5, 0, 0};
  GraphPoly::SetPolylineYLimits(w, 6, -0.5, 0.5);
  GraphPoly::PolylineReal(w, 6, 0, 1, s.data(), 8, true, false, false);
  ASSERT_TRUE(Store(6).vector);
  EXPECT_EQ(Pair(6, 0).second, Row(-0.5));
  EXPECT_EQ(Pair(6, 2).second, Row(0.5));
  EXPECT_EQ(Pair(6, 4).second, Row(0.5));
  EXPECT_EQ(Pair(6, 6).second, Row(0));
  // Both 0 remove the limits again.
  GraphPoly::SetPolylineYLimits(w, 6, 0, 0);
  GraphPoly::PolylineReal(w, 6, 0, 1, s.data(), 8, true, false, false);
  EXPECT_EQ(Pair(6, 2).second, Row(0.9));
  // Limits beyond the window's range are brought back to it.
  GraphPoly::SetPolylineYLimits(w, 6, -10, std::nan(""));
  EXPECT_EQ(Store(6).yLimitHigh, Row(-1));
  EXPECT_EQ(Store(6).yLimitLow, Row(1));
}

TEST_F(GraphPolyTest, ColumnsLeanTowardTheNextColumnOnlyInPictures) {
  // A flat trace with one tall column (pixel column 31).
  const int n = 2000;
  const double d = w->realXFactor / n;
  std::vector<float> s(n, 0.0f);
  std::vector<int> tall;
  for (int i = 0; i < n; ++i)
    if (static_cast<int>(std::floor(11 + i * d)) == 31) tall.push_back(i);
  ASSERT_GT(tall.size(), 5u);
  for (size_t k = 0; k < tall.size(); ++k)
    s[static_cast<size_t>(tall[k])] = static_cast<float>(-0.8 + 1.6 * static_cast<double>(k) / (tall.size() - 1));
  GraphPoly::PolylineReal(w, 7, 0, 1, s.data(), n, true, false, false);
  const auto [low, high] = Pair(7, 31 - 11);
  ASSERT_EQ(low, Row(-0.8));
  ASSERT_EQ(high, Row(0.8));
  EXPECT_EQ(Px(31, high), kBlack);
  EXPECT_EQ(Px(31, low), kBlack);
  EXPECT_EQ(Px(32, high), kWhite);
  // Erase without emptying the stores, then redraw into a picture.
  ToolkitDraw::SetPort(Port());
  ToolkitDraw::EraseRect(ToolkitTypes::MakeRect(10, 20, 111, 121));
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DeviceClipboard, nullptr));
  GraphPoly::Draw(w, 7);
  EXPECT_EQ(Px(31, low), kBlack);
  EXPECT_EQ(Px(32, high), kBlack);  // leaning one pixel to the right
  EXPECT_EQ(Px(31, high), kWhite);
  EXPECT_TRUE(Graphics::SetOutputDevice(w, Graphics::DeviceScreen, nullptr));
  // The picture holds the polyline between the group comments 140 and 141.
  ASSERT_NE(Graphics::PictureHandle, nullptr);
  const auto& data = Graphics::PictureHandle->data;
  auto find = [&](uint16_t opcode, uint16_t kind) {
    for (size_t i = 0; i + 3 < data.size(); i += 2)
      if (data[i] == opcode >> 8 && data[i + 1] == (opcode & 0xFF) && data[i + 2] == kind >> 8 &&
          data[i + 3] == (kind & 0xFF))
        return static_cast<long>(i);
    return -1L;
  };
  const long begin = find(0x00A0, 140), end = find(0x00A0, 141);
  EXPECT_GT(begin, 0);
  EXPECT_GT(end, begin);
}

TEST_F(GraphPolyTest, NothingIsRedrawnWhilePrinting) {
  const std::vector<float> s = Wave(40);
  GraphPoly::PolylineReal(w, 8, 0, 1, s.data(), 40, true, false, false);
  Graphics::ClearWindow(w);
  GraphPoly::PolylineReal(w, 8, 0, 1, s.data(), 40, true, false, false);
  EXPECT_TRUE(Graphics::SetOutputDevice(w, Graphics::DevicePrinter, nullptr));
  ToolkitDraw::SetPort(Port());
  ToolkitDraw::EraseRect(ToolkitTypes::MakeRect(10, 20, 111, 121));
  GraphPoly::Draw(w, 8);
  EXPECT_EQ(Inked(10, 20, 110, 120), 0);
  EXPECT_TRUE(Graphics::SetOutputDevice(w, Graphics::DeviceScreen, nullptr));
  GraphPoly::Draw(w, 8);
  EXPECT_GT(Inked(10, 20, 110, 120), 0);
  // Bad arguments leave the store alone.
  const int32_t count = Store(8).count;
  GraphPoly::PolylineReal(w, 8, 0, 1, nullptr, 40, true, false, false);
  GraphPoly::PolylineReal(w, 8, 0, 1, s.data(), 0, true, false, false);
  GraphPoly::PolylineReal(w, 40, 0, 1, s.data(), 40, true, false, false);
  EXPECT_EQ(Store(8).count, count);
}

TEST_F(GraphPolyTest, IntegerSamplesUseTheIntegerCoordinates) {
  Graphics::SetScalingInt(w, 0, -1000, 1000, 1000);
  std::vector<int16_t> s(5000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i % 100 < 50) ? -500 : 500);
  GraphPoly::PolylineInt16(w, 9, 0, 1000, s.data(), 5000, true, false, false);
  const PolylineStore& st = Store(9);
  ASSERT_FALSE(st.vector);
  const int rowLow = GraphPoly::ClipY(-500, w->intYOffset, w->intYFactor, -32766, 32766);
  const int rowHigh = GraphPoly::ClipY(500, w->intYOffset, w->intYFactor, -32766, 32766);
  EXPECT_EQ(Pair(9, 10), std::make_pair(rowLow, rowHigh));
  // Leftward: a negative width draws from the start column to the left.
  GraphPoly::PolylineInt16(w, 10, 1000, -1000, s.data(), 5000, true, false, false);
  EXPECT_FALSE(Store(10).direction);
  EXPECT_EQ(Store(10).startColumn, 109);
  EXPECT_GE(Store(10).count, 97);
}

TEST_F(GraphPolyTest, UnstoredPolylinesLiftThePenAtGaps) {
  const float x[] = {0.1f, 0.4f, kNaN, 0.6f, 0.9f};
  const float y[] = {0, 0, 0, 0, 0};
  GraphPoly::PolyvectorReal(w, x, y, 5, false);
  int32_t a, b, row;
  Graphics::WindowToLocal(w, 0.4, 0, a, row);
  Graphics::WindowToLocal(w, 0.6, 0, b, row);
  EXPECT_EQ(Px(a, row), kBlack);
  EXPECT_EQ(Px(b, row), kBlack);
  EXPECT_EQ(Px((a + b) / 2, row), kWhite);
  // Markers at every point with finite coordinates.
  Graphics::ClearWindow(w);
  Graphics::SetMarker(w, Graphics::MarkerSquare);
  GraphPoly::MarkerListReal(w, x, y, 5, false);
  EXPECT_EQ(Inked(10, 20, 110, 120), 4 * 20);
  for (int k : {0, 1, 39}) EXPECT_EQ(Store(k).count, 0);
}

TEST(GraphPolyConversions, PixelPositionsAreClampedAndRounded) {
  struct Case {
    double position;
    int32_t pixel;
  };
  const Case cases[] = {{2.5, 3},       {-2.5, -3},       {40000, 32766}, {-40000, -32766},
                        {32766, 32766}, {std::nan(""), -32768}, {INFINITY, -32768}};
  for (const Case& c : cases) EXPECT_EQ(GraphPoly::ClipQD(c.position), c.pixel) << c.position;
  // Rows outside the limits take the (truncated) limit.
  EXPECT_EQ(GraphPoly::ClipY(10, 0, -1, -5.7, 5.7), -5);
  EXPECT_EQ(GraphPoly::ClipY(-10, 0, -1, -5.7, 5.7), 5);
  EXPECT_EQ(GraphPoly::ClipY(std::nan(""), 0, -1, -5.7, 5.7), -32768);
}

}  // namespace
