#include "platform/toolkit/ToolkitDraw.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitFonts.h"

#include <string>
#include <vector>

namespace TD = ToolkitDraw;
using namespace ToolkitTypes;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

class ToolkitDrawTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    port = TD::NewPort(64, 48);
    ASSERT_NE(port, nullptr);
    TD::SetPort(port);
  }
  void TearDown() override {
    TD::DisposePort(port);
    ToolkitTest::TearDown();
  }
  uint32_t Px(int h, int v) { return TD::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)); }
  // Number of pixels of a colour inside a rectangle.
  int Count(const Rect& r, uint32_t colour) {
    int n = 0;
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h) n += Px(h, v) == colour;
    return n;
  }
  TD::PortRef port = nullptr;
};

TEST_F(ToolkitDrawTest, RectanglesCoverThePixelsBetweenTheirCoordinates) {
  TD::PaintRect(R(2, 3, 6, 5));  // pixels h 2..5, v 3..4
  EXPECT_EQ(Count(port->bounds, kBlack), 8);
  EXPECT_EQ(Px(2, 3), kBlack);
  EXPECT_EQ(Px(5, 4), kBlack);
  EXPECT_EQ(Px(6, 4), kWhite);
  EXPECT_EQ(Px(5, 5), kWhite);
  EXPECT_EQ(Px(1, 3), kWhite);
  // An inverted rectangle is empty: nothing is drawn.
  TD::PaintRect(R(20, 20, 10, 30));
  EXPECT_EQ(Count(port->bounds, kBlack), 8);
}

TEST_F(ToolkitDrawTest, FramesAreDrawnInsideWithThePenSize) {
  TD::PenSize(2, 1);
  TD::FrameRect(R(10, 10, 20, 16));
  // Left and right edges two pixels wide, top and bottom one pixel high.
  EXPECT_EQ(Px(10, 12), kBlack);
  EXPECT_EQ(Px(11, 12), kBlack);
  EXPECT_EQ(Px(12, 12), kWhite);
  EXPECT_EQ(Px(19, 12), kBlack);
  EXPECT_EQ(Px(18, 12), kBlack);
  EXPECT_EQ(Px(17, 12), kWhite);
  EXPECT_EQ(Px(14, 10), kBlack);
  EXPECT_EQ(Px(14, 11), kWhite);
  EXPECT_EQ(Px(14, 15), kBlack);
  EXPECT_EQ(Px(14, 16), kWhite);
  EXPECT_EQ(Px(20, 12), kWhite);
  EXPECT_EQ(Count(R(0, 0, 64, 48), kBlack), 2 * 10 + 2 * 2 * 4);
}

TEST_F(ToolkitDrawTest, ThePenHangsBelowRightOfTheLine) {
  TD::PenSize(3, 2);
  TD::MoveTo(5, 5);
  TD::LineTo(10, 5);
  // Rows 5 and 6, columns 5 .. 12 (the pen at the end point reaches 10 + 3).
  EXPECT_EQ(Count(R(0, 0, 64, 48), kBlack), 8 * 2);
  EXPECT_EQ(Px(5, 5), kBlack);
  EXPECT_EQ(Px(12, 6), kBlack);
  EXPECT_EQ(Px(13, 5), kWhite);
  EXPECT_EQ(Px(4, 5), kWhite);
  EXPECT_EQ(Px(8, 7), kWhite);
  EXPECT_EQ(TD::GetPen().h, 10);
  // A one-pixel line draws both end points.
  TD::PenNormal();
  TD::MoveTo(30, 30);
  TD::LineTo(30, 33);
  EXPECT_EQ(Count(R(30, 29, 31, 35), kBlack), 4);
}

TEST_F(ToolkitDrawTest, PenModesAndPatterns) {
  struct Case {
    const char* name;
    int16_t mode;
    uint32_t onSetBit, onClearBit;  // results over a black background
  };
  // The gray pattern's bit at (h 0, v 0) is set, at (h 1, v 0) clear.
  const Case cases[] = {
      {"patCopy", patCopy, kBlack, kWhite},
      {"patOr", patOr, kBlack, kBlack},
      {"patXor", patXor, kWhite, kBlack},
      {"patBic", patBic, kWhite, kBlack},
      {"notPatCopy", notPatCopy, kWhite, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TD::PenNormal();
    TD::PaintRect(R(0, 0, 8, 8));
    TD::PenPat(TD::Gray());
    TD::PenMode(c.mode);
    TD::PaintRect(R(0, 0, 8, 8));
    EXPECT_EQ(Px(0, 0), c.onSetBit);
    EXPECT_EQ(Px(1, 0), c.onClearBit);
    EXPECT_EQ(Px(1, 1), c.onSetBit);
  }
  // XOR twice restores the pixels; the pattern follows local coordinates.
  TD::PenNormal();
  TD::EraseRect(port->bounds);
  TD::PenPat(TD::Gray());
  TD::PenMode(patXor);
  TD::PaintRect(R(3, 3, 11, 11));
  EXPECT_EQ(Px(3, 3), kBlack);  // (3 + 3) even: a set bit
  EXPECT_EQ(Px(4, 3), kWhite);
  TD::PaintRect(R(3, 3, 11, 11));
  EXPECT_EQ(Count(port->bounds, kBlack), 0);
}

TEST_F(ToolkitDrawTest, DashedLinePatternFromTheLineList) {
  Pattern dashed;
  ASSERT_TRUE(TD::GetIndPattern(145, 2, dashed));
  TD::PenPat(dashed);
  TD::MoveTo(0, 0);
  TD::LineTo(15, 0);
  // Four pixels on, four off, aligned to the port.
  EXPECT_EQ(Px(3, 0), kBlack);
  EXPECT_EQ(Px(4, 0), kWhite);
  EXPECT_EQ(Px(7, 0), kWhite);
  EXPECT_EQ(Px(8, 0), kBlack);
  EXPECT_FALSE(TD::GetIndPattern(145, 5, dashed));
  EXPECT_FALSE(TD::GetIndPattern(146, 1, dashed));
}

// The oscilloscope's grid draws its horizontal and vertical lines with the
// dashed, dotted and dash-dot line types: a line of either direction shows
// the same share of its pixels wherever it lies (none vanishes on some
// columns or rows while its neighbours are drawn solid).
TEST_F(ToolkitDrawTest, BrokenLineTypesDrawVerticalAndHorizontalLinesAlike) {
  struct Case {
    int16_t index;
    int on;  // pixels of 16 in a line
  };
  const Case cases[] = {{2, 8}, {3, 8}, {4, 10}};
  for (const Case& c : cases) {
    Pattern pattern;
    ASSERT_TRUE(TD::GetIndPattern(145, c.index, pattern));
    for (int16_t at = 0; at < 8; ++at) {
      SCOPED_TRACE(testing::Message() << "line type " << c.index << " at " << at);
      TD::PenNormal();
      TD::EraseRect(port->bounds);
      TD::PenPat(pattern);
      TD::MoveTo(at, 20);
      TD::LineTo(at, 35);
      EXPECT_EQ(Count(R(at, 20, static_cast<int16_t>(at + 1), 36), kBlack), c.on) << "vertical";
      TD::MoveTo(20, at);
      TD::LineTo(35, at);
      EXPECT_EQ(Count(R(20, at, 36, static_cast<int16_t>(at + 1)), kBlack), c.on) << "horizontal";
    }
  }
}

TEST_F(ToolkitDrawTest, ColoursEraseAndInvert) {
  TD::RGBForeColor(RGBColor{0xFFFF, 0, 0});
  TD::PaintRect(R(0, 0, 4, 4));
  EXPECT_EQ(Px(1, 1), 0xFF0000u);
  TD::RGBBackColor(RGBColor{0, 0, 0xFFFF});
  TD::EraseRect(R(2, 2, 6, 6));
  EXPECT_EQ(Px(3, 3), 0x0000FFu);
  EXPECT_EQ(Px(1, 1), 0xFF0000u);
  TD::InvertRect(R(0, 0, 6, 6));
  EXPECT_EQ(Px(1, 1), 0x00FFFFu);
  EXPECT_EQ(Px(3, 3), 0xFFFF00u);
  // Erasing with a black back pattern paints the fore colour.
  TD::BackPat(TD::Black());
  TD::EraseRect(R(10, 10, 12, 12));
  EXPECT_EQ(Px(10, 10), 0xFF0000u);
}

TEST_F(ToolkitDrawTest, OvalsAndRoundRectanglesStayInsideTheirRectangle) {
  TD::PaintOval(R(10, 10, 30, 20));
  EXPECT_EQ(Px(20, 15), kBlack);
  EXPECT_EQ(Px(10, 10), kWhite);  // corners stay clear
  EXPECT_EQ(Px(29, 19), kWhite);
  EXPECT_EQ(Px(10, 15), kBlack);  // the widest row reaches both edges
  EXPECT_EQ(Px(29, 15), kBlack);
  EXPECT_EQ(Count(R(0, 0, 64, 10), kBlack) + Count(R(0, 20, 64, 48), kBlack), 0);
  TD::EraseRect(port->bounds);
  TD::FrameRoundRect(R(40, 10, 60, 30), 8, 8);
  EXPECT_EQ(Px(50, 10), kBlack);
  EXPECT_EQ(Px(40, 20), kBlack);
  EXPECT_EQ(Px(40, 10), kWhite);
  EXPECT_EQ(Px(50, 20), kWhite);
}

TEST_F(ToolkitDrawTest, DrawingIsClippedToTheClipRegion) {
  ToolkitRegions::RgnHandle a = ToolkitRegions::NewRgn();
  ToolkitRegions::RgnHandle b = ToolkitRegions::NewRgn();
  ToolkitRegions::RectRgn(a, R(0, 0, 20, 20));
  ToolkitRegions::RectRgn(b, R(5, 5, 10, 10));
  ToolkitRegions::DiffRgn(a, b, a);  // a square with a hole
  TD::SetClip(a);
  TD::PaintRect(port->bounds);
  EXPECT_EQ(Count(port->bounds, kBlack), 400 - 25);
  EXPECT_EQ(Px(7, 7), kWhite);
  EXPECT_EQ(Px(4, 7), kBlack);
  EXPECT_EQ(Px(20, 7), kWhite);
  EXPECT_TRUE(ToolkitRegions::PtInRgn(Pt(4, 7), a));
  EXPECT_FALSE(ToolkitRegions::PtInRgn(Pt(7, 7), a));
  EXPECT_TRUE(ToolkitRegions::RectInRgn(R(6, 6, 12, 8), a));
  EXPECT_FALSE(ToolkitRegions::RectInRgn(R(6, 6, 9, 9), a));
  EXPECT_EQ(ToolkitRegions::RgnArea(a), 375);
  ToolkitRegions::DisposeRgn(a);
  ToolkitRegions::DisposeRgn(b);
}

TEST_F(ToolkitDrawTest, FontMetricsAndWidths) {
  ASSERT_TRUE(ToolkitFonts::FontsAvailable()) << ToolkitFonts::LastError();
  EXPECT_EQ(ToolkitFonts::GetFNum("Courier"), courier);
  EXPECT_EQ(ToolkitFonts::GetFNum("helvetica"), helvetica);
  EXPECT_EQ(ToolkitFonts::GetFNum("Paladino"), 0);
  EXPECT_EQ(ToolkitFonts::GetFNum(""), 0);
  TD::TextFont(courier);
  TD::TextSize(12);
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  // DejaVu Sans Mono at 12 pixels: 12 up, 3 down, every cell 7 wide.
  EXPECT_EQ(fi.ascent, 12);
  EXPECT_EQ(fi.descent, 3);
  EXPECT_EQ(TD::CharWidth('M'), 7);
  EXPECT_EQ(TD::CharWidth('i'), 7);
  EXPECT_EQ(TD::StringWidth("\xB5V \xBD"), 4 * 7);  // Mac Roman µ and Ω are one cell each
  TD::TextFont(helvetica);
  EXPECT_LT(TD::CharWidth('i'), TD::CharWidth('M'));
  EXPECT_EQ(TD::StringWidth("Mi"), TD::CharWidth('M') + TD::CharWidth('i'));
}

TEST_F(ToolkitDrawTest, TextSitsOnTheBaseLineAndAdvancesThePen) {
  TD::TextFont(courier);
  TD::TextSize(12);
  TD::TextMode(srcOr);
  TD::MoveTo(10, 30);
  TD::DrawString("HH");
  EXPECT_EQ(TD::GetPen().h, 10 + 14);
  // Ink above the base line only (H has no descender), within the advance.
  int above = 0, below = 0, outside = 0;
  for (int v = 0; v < 48; ++v)
    for (int h = 0; h < 64; ++h) {
      if (Px(h, v) == kWhite) continue;
      if (h < 10 || h >= 24) ++outside;
      if (v < 30) ++above;
      else ++below;
    }
  EXPECT_GT(above, 20);
  EXPECT_EQ(below, 0);
  EXPECT_EQ(outside, 0);
  // The stem of H reaches the row just above the base line, not the one at it.
  bool stemAtBase = false;
  for (int h = 10; h < 17; ++h) stemAtBase = stemAtBase || Px(h, 29) != kWhite;
  EXPECT_TRUE(stemAtBase);
}

TEST_F(ToolkitDrawTest, TextModesPaintTheBackground) {
  TD::TextFont(courier);
  TD::TextSize(12);
  TD::PaintRect(port->bounds);  // all black
  TD::TextMode(srcCopy);
  TD::MoveTo(2, 20);
  TD::DrawString(" ");
  // srcCopy paints the cell (ascent + descent high) in the back colour.
  EXPECT_EQ(Px(2, 20 - 12), kWhite);
  EXPECT_EQ(Px(8, 20 + 2), kWhite);
  EXPECT_EQ(Px(2, 20 - 13), kBlack);
  EXPECT_EQ(Px(2, 20 + 3), kBlack);
  EXPECT_EQ(Px(9, 15), kBlack);
  TD::EraseRect(port->bounds);
  TD::TextMode(notSrcCopy);
  TD::MoveTo(2, 20);
  TD::DrawString(" ");
  EXPECT_EQ(Px(5, 15), kBlack);
}

TEST_F(ToolkitDrawTest, OffscreenCopyMovesExactPixels) {
  TD::PortRef world = TD::NewGWorld(R(0, 0, 16, 16));
  ASSERT_NE(world, nullptr);
  TD::SetPort(world);
  TD::RGBForeColor(RGBColor{0, 0xFFFF, 0});
  TD::PaintRect(R(0, 0, 4, 4));
  TD::ForeColor(blackColor);
  TD::MoveTo(15, 0);
  TD::LineTo(15, 15);
  TD::SetPort(port);
  TD::CopyBits(world, port, R(0, 0, 16, 16), R(30, 20, 46, 36), srcCopy, nullptr);
  EXPECT_EQ(Px(30, 20), 0x00FF00u);
  EXPECT_EQ(Px(33, 23), 0x00FF00u);
  EXPECT_EQ(Px(34, 23), kWhite);
  EXPECT_EQ(Px(45, 35), kBlack);
  EXPECT_EQ(Px(46, 35), kWhite);
  // Doubling the size scales by whole pixels; srcOr leaves white out.
  TD::PaintRect(R(0, 0, 10, 10));
  TD::CopyBits(world, port, R(0, 0, 4, 4), R(0, 0, 8, 8), srcOr, nullptr);
  EXPECT_EQ(Px(7, 7), 0x00FF00u);
  EXPECT_EQ(Px(8, 8), kBlack);
  TD::DisposeGWorld(world);
}

TEST_F(ToolkitDrawTest, CopyWithinOnePortAndBeyondTheSource) {
  TD::PaintRect(R(0, 0, 4, 1));
  // Overlapping source and destination: the source is read before writing.
  TD::CopyBits(port, port, R(0, 0, 8, 1), R(2, 0, 10, 1), srcCopy, nullptr);
  EXPECT_EQ(Count(R(0, 0, 64, 1), kBlack), 6);  // 0..3 kept, 2..5 copied
  EXPECT_EQ(Px(5, 0), kBlack);
  EXPECT_EQ(Px(6, 0), kWhite);
  // A source rectangle reaching far outside the port copies only what exists.
  TD::CopyBits(port, port, R(-30000, -30000, 30000, 30000), R(0, 0, 64, 48), srcCopy, nullptr);
  // A huge pen is drawn within the port only.
  TD::PenSize(30000, 30000);
  TD::MoveTo(-100, -100);
  TD::LineTo(-90, -100);
  EXPECT_EQ(Count(port->bounds, kBlack), 64 * 48);
}

TEST_F(ToolkitDrawTest, ScrollRectMovesAndErases) {
  TD::PaintRect(R(0, 0, 4, 4));
  ToolkitRegions::RgnHandle upd = ToolkitRegions::NewRgn();
  TD::ScrollRect(R(0, 0, 20, 20), 5, 2, upd);
  EXPECT_EQ(Px(5, 2), kBlack);
  EXPECT_EQ(Px(8, 5), kBlack);
  EXPECT_EQ(Px(0, 0), kWhite);
  EXPECT_EQ(ToolkitRegions::RgnArea(upd), 400 - 15 * 18);
  ToolkitRegions::DisposeRgn(upd);
}

TEST_F(ToolkitDrawTest, NilPortDrawsNothing) {
  TD::SetPort(nullptr);
  TD::PaintRect(R(0, 0, 10, 10));
  TD::DrawString("x");
  EXPECT_EQ(TD::StringWidth("abc"), 0);
  TD::SetPort(port);
  EXPECT_EQ(Count(port->bounds, kBlack), 0);
}

}  // namespace
