// Scroll bars of text windows: placement, the scaled range of long texts,
// and clicks that scroll the editor's window through the event source.
#include "ui/windows/ScrollBars.h"

#include <cmath>

#include "platform/toolkit/ToolkitControls.h"
#include "tests/ui/windows/EditorTestSupport.h"

namespace {

namespace TT = ToolkitTypes;

// Runs the tests on the editor's console, starting with 100 lines of text. Clicks are posted as
// events and fetched through ANSITerm::NextEvent, so the bars are worked through the event path
// and not by direct calls; results are read from the control and from EditState.
class ScrollBarsTest : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    term = EditState::Console;
    // A console that already has its vertical bar keeps it, so Create does not run twice on it.
    if (term->verticalScrollBar == nullptr) ScrollBars::Create(term);
    Lines(100);
  }

  // Update has to follow the new text, because the tests read the bar's range, value and scale
  // right afterwards and these depend on the line count.
  void Lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
    SetText(lines);
    ScrollBars::Update(term);
  }

  // Clicks at a point of a control (local offsets from its top-left corner;
  // negative values count from the bottom or right edge).
  int ClickOn(ToolkitControls::ControlRef c, int dh, int dv) {
    const TT::Rect content = ToolkitWindows::GetWindowContentRect(term->window);
    const int h = dh >= 0 ? c->rect.left + dh : c->rect.right + dh;
    const int v = dv >= 0 ? c->rect.top + dv : c->rect.bottom + dv;
    // The content rectangle's corner turns the window's local point into a global one. Point takes
    // v before h.
    ToolkitEvents::PostClick(TT::Point{static_cast<int16_t>(content.top + v), static_cast<int16_t>(content.left + h)});
    uint8_t k = 0, ch = 0, m = 0;
    // The click may need more than one call to come through. The tests expect key 1 for a click on
    // a bar; -1 means five calls brought no event.
    for (int pass = 0; pass < 5; ++pass)
      if (ANSITerm::NextEvent(term, k, ch, m)) return k;
    return -1;
  }

  // Local point of the vertical bar's thumb.
  int ThumbOffset(ToolkitControls::ControlRef c) {
    // The arrows and the thumb are as long as the bar is wide, and the track overlaps each arrow
    // by one pixel. For a bar 16 wide and 300 high, room is 300 - 15 - 15 - 16 = 254. At value 127
    // of 0..255 the thumb starts 15 + 127 * 254 / 255 = 141 pixels down, and its middle is at 149.
    // With an empty range the thumb sits at the track's start.
    const int b = c->rect.right - c->rect.left;
    const int trackStart = c->rect.top + b - 1;
    const int room = (c->rect.bottom - b + 1) - trackStart - b;
    const int range = c->max - c->min;
    return trackStart + (range > 0 ? (c->value - c->min) * room / range : 0) + b / 2 - c->rect.top;
  }

  ANSITerm::Terminal* term = nullptr;
};

// Each bar is 16 pixels thick and reaches one pixel past the port's edge. Both stop 14 pixels
// short of the corner, which leaves room for the size box.
TEST_F(ScrollBarsTest, BarsLieAlongTheRightAndBottomEdges) {
  const TT::Rect port = ToolkitWindows::GetWindowPortBounds(term->window);
  const TT::Rect v = term->verticalScrollBar->rect;
  const TT::Rect h = term->horizontalScrollBar->rect;
  EXPECT_TRUE(TT::EqualRect(v, TT::Rect{static_cast<int16_t>(port.top - 1), static_cast<int16_t>(port.right - 15),
                                        static_cast<int16_t>(port.bottom - 14), static_cast<int16_t>(port.right + 1)}));
  EXPECT_TRUE(TT::EqualRect(h, TT::Rect{static_cast<int16_t>(port.bottom - 15), ScrollBars::LeftPosition(port),
                                        static_cast<int16_t>(port.bottom + 1), static_cast<int16_t>(port.right - 14)}));
}

TEST_F(ScrollBarsTest, LeftPositionCoversTheRightQuarterButAtLeast60Pixels) {
  struct Case {
    int16_t left, right, expected;
  };
  // The expected values fit this sum: for 0..400, 400 - 14 = 386, a quarter of that is 96, and 386
  // - 96 = 290. For 0..200 the quarter is below 60, so 186 - 60 = 126. For 0..50 the result would
  // be negative and the left edge, 0, is expected.
  const Case cases[] = {{0, 400, 290}, {0, 200, 126}, {10, 110, 36}, {0, 50, 0}, {100, 1100, 840}};
  for (const Case& c : cases)
    EXPECT_EQ(ScrollBars::LeftPosition(TT::Rect{0, c.left, 300, c.right}), c.expected) << c.left << ".." << c.right;
}

TEST_F(ScrollBarsTest, LongTextsAreShownOnA255Scale) {
  Lines(1000);
  const int32_t c = 1000 - EditState::WindowHeight;
  ASSERT_GT(c, 255);
  EditDisplay::SetPosition(480);
  ScrollBars::Update(term);
  ToolkitControls::ControlRef bar = term->verticalScrollBar;
  EXPECT_DOUBLE_EQ(term->scale, 256.0 / c);
  EXPECT_EQ(ToolkitControls::GetControlMaximum(bar), 255);
  EXPECT_EQ(ToolkitControls::GetControlValue(bar), std::lround(480 * 256.0 / c) - 1);
  EXPECT_EQ(bar->hilite, 0);

  // Releasing the thumb shows the line (value + 1) / scale.
  EXPECT_EQ(ClickOn(bar, 8, ThumbOffset(bar)), 1);
  const int16_t value = ToolkitControls::GetControlValue(bar);
  EXPECT_NEAR(value, 127, 2);
  EXPECT_EQ(EditState::FirstLine, static_cast<int32_t>((value + 1) / (256.0 / c)));

  // Shrunk to fewer lines the scale is 1 again: value = first line - 1.
  Lines(EditState::WindowHeight + 60);
  EditDisplay::SetPosition(10);
  ScrollBars::Update(term);
  EXPECT_DOUBLE_EQ(term->scale, 1.0);
  EXPECT_EQ(ToolkitControls::GetControlValue(bar), 9);
  EXPECT_EQ(ToolkitControls::GetControlMaximum(bar), 60);
}

TEST_F(ScrollBarsTest, ATextThatFitsShowsAnInactiveBar) {
  Lines(3);
  EXPECT_EQ(term->verticalScrollBar->hilite, 255);
}

TEST_F(ScrollBarsTest, ArrowsAndPagesScrollTheEditWindow) {
  ToolkitControls::ControlRef vertical = term->verticalScrollBar;
  EXPECT_EQ(ClickOn(vertical, 8, -8), 1);  // down arrow
  const int32_t afterArrow = EditState::FirstLine;
  // Only a lower bound, so the test does not depend on how many lines one arrow click scrolls.
  EXPECT_GE(afterArrow, 2);
  EXPECT_EQ(ToolkitControls::GetControlValue(vertical), afterArrow - 1);
  EXPECT_TRUE(EditState::Scrolled);
  EXPECT_FALSE(ScrollBars::Scrolling);

  EXPECT_EQ(ClickOn(vertical, 8, -24), 1);  // page area below the thumb
  // More than one line further, which tells a page step from a single arrow step.
  EXPECT_GT(EditState::FirstLine, afterArrow + 1);
  const int32_t afterPage = EditState::FirstLine;
  EXPECT_EQ(ClickOn(vertical, 8, 8), 1);  // up arrow
  EXPECT_LT(EditState::FirstLine, afterPage);
}

TEST_F(ScrollBarsTest, HorizontalStepsNeverGoLeftOfColumnZero) {
  ToolkitControls::ControlRef horizontal = term->horizontalScrollBar;
  EditState::FirstColumn = 0;
  EXPECT_EQ(ClickOn(horizontal, 8, 8), 1);  // left arrow at column 0: nothing
  EXPECT_EQ(EditState::FirstColumn, 0);
  EXPECT_EQ(ClickOn(horizontal, -8, 8), 1);  // right arrow
  EXPECT_EQ(EditState::FirstColumn, 1);

  // The page-left area moves half the window's columns, but never past 0.
  const int32_t half = term->columns / 2;
  EditState::FirstColumn = half + 5;
  ScrollBars::Update(term);
  // The click must land right of the 16-pixel left arrow but still left of the thumb, so a narrow
  // bar gets the smaller offset.
  const int16_t pageLeft = static_cast<int16_t>(horizontal->rect.right - horizontal->rect.left > 60 ? 20 : 16);
  EXPECT_EQ(ClickOn(horizontal, pageLeft, 8), 1);
  EXPECT_EQ(EditState::FirstColumn, 5);
  EditState::FirstColumn = half - 3;  // the thumb stays right of the page area
  ScrollBars::Update(term);
  EXPECT_EQ(ClickOn(horizontal, pageLeft, 8), 1);
  EXPECT_EQ(EditState::FirstColumn, 0);
}

TEST_F(ScrollBarsTest, HiddenBarsLeaveTheSizeBoxFrameWhole) {
  ScrollBars::Show(term, false);
  const TT::Rect port = ToolkitWindows::GetWindowPortBounds(term->window);
  const int top = port.bottom - 16;  // the frame's top line, one above the size box
  ToolkitDraw::PortRef p = ToolkitWindows::GetWindowPort(term->window);
  // The mask drops the top byte, so just the colour is compared with black.
  for (int h = port.right - 16; h < port.right; ++h) EXPECT_EQ(ToolkitDraw::GetPixel32(p, h, top) & 0xFFFFFF, 0u) << h;
}

TEST_F(ScrollBarsTest, AWindowMadeBehindShowsNoBarsUntilActivated) {
  ModWindow::WindowParameters p{300, 300, 500, 700, 22, 12};
  Graphics::GraphicsWindow* gw = ModWindow::Create(0, p, 8, "Behind", false, true, true);
  ASSERT_NE(gw, nullptr);
  ANSITerm::Terminal* behind = ANSITerm::Create(true, gw);
  ASSERT_NE(behind, nullptr);
  ScrollBars::Create(behind);
  EXPECT_FALSE(behind->verticalScrollBar->visible);
  EXPECT_FALSE(behind->horizontalScrollBar->visible);
  ScrollBars::Show(behind, true);
  EXPECT_TRUE(behind->verticalScrollBar->visible);
  // The terminal was made on gw, so it is closed before the window is removed.
  ANSITerm::Close(behind);
  ModWindow::Remove(gw);
}

TEST_F(ScrollBarsTest, ShowAndHideFollowActivation) {
  ScrollBars::Show(term, false);
  EXPECT_FALSE(term->verticalScrollBar->visible);
  EXPECT_FALSE(term->horizontalScrollBar->visible);
  MacEnv::gInBackground = true;
  ScrollBars::Show(term, true);  // in the background they stay hidden
  EXPECT_FALSE(term->verticalScrollBar->visible);
  // This flag is global; left true, it would keep the bars hidden in the next step and in later
  // tests.
  MacEnv::gInBackground = false;
  ScrollBars::Show(term, true);
  EXPECT_TRUE(term->verticalScrollBar->visible);
}

}  // namespace
