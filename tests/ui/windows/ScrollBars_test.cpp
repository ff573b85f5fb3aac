// Scroll bars of text windows: placement, ranges from the editor, and
// clicks that scroll the editor's window through the event source.
#include "standins/ScrollBars.h"

#include "platform/toolkit/ToolkitControls.h"
#include "tests/ui/windows/EditorTestSupport.h"

namespace {

namespace TT = ToolkitTypes;

class ScrollBarsTest : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    term = EditState::Console;
    if (term->verticalScrollBar == nullptr) ScrollBars::Create(term);
    std::vector<std::string> lines;
    for (int i = 1; i <= 100; ++i) lines.push_back("line " + std::to_string(i));
    SetText(lines);
    ScrollBars::Update(term);
  }

  // Clicks at a point of a control (local offsets from its top-left corner;
  // negative values count from the bottom or right edge).
  int ClickOn(ToolkitControls::ControlRef c, int dh, int dv) {
    const TT::Rect content = ToolkitWindows::GetWindowContentRect(term->window);
    const int h = dh >= 0 ? c->rect.left + dh : c->rect.right + dh;
    const int v = dv >= 0 ? c->rect.top + dv : c->rect.bottom + dv;
    ToolkitEvents::PostClick(TT::Point{static_cast<int16_t>(content.top + v), static_cast<int16_t>(content.left + h)});
    uint8_t k = 0, ch = 0, m = 0;
    for (int pass = 0; pass < 5; ++pass)
      if (ANSITerm::NextEvent(term, k, ch, m)) return k;
    return -1;
  }

  ANSITerm::Terminal* term = nullptr;
};

TEST_F(ScrollBarsTest, BarsLieAlongTheRightAndBottomEdges) {
  const TT::Rect port = ToolkitWindows::GetWindowPortBounds(term->window);
  const TT::Rect v = term->verticalScrollBar->rect;
  const TT::Rect h = term->horizontalScrollBar->rect;
  EXPECT_EQ(v.right, port.right + 1);
  EXPECT_EQ(v.right - v.left, ScrollBars::ScrollBarWidth());
  EXPECT_EQ(h.bottom, port.bottom + 1);
  EXPECT_EQ(h.left, ScrollBars::LeftPosition(port));
  EXPECT_LT(v.bottom, port.bottom);  // room for the grow box
  // The ranges come from the editor.
  EXPECT_EQ(ToolkitControls::GetControlMaximum(term->verticalScrollBar), 100);
  EXPECT_EQ(ToolkitControls::GetControlValue(term->verticalScrollBar), 1);
  EXPECT_EQ(ToolkitControls::GetControlValue(term->horizontalScrollBar), 1);
}

TEST_F(ScrollBarsTest, LeftPositionLeavesRoomForAMessage) {
  struct Case {
    int width;
    int16_t left;
  };
  // A quarter of the width less the grow box, at least 60 pixels where the
  // window is wide enough.
  const Case cases[] = {{1015, 250}, {415, 100}, {215, 60}, {135, 60}, {100, 21}};
  for (const Case& c : cases)
    EXPECT_EQ(ScrollBars::LeftPosition(TT::Rect{0, 0, 300, static_cast<int16_t>(c.width)}), c.left) << c.width;
}

TEST_F(ScrollBarsTest, ClicksScrollTheEditWindow) {
  ToolkitControls::ControlRef vertical = term->verticalScrollBar;
  EXPECT_EQ(ClickOn(vertical, 8, -8), 1);  // down arrow
  const int32_t afterArrow = EditState::FirstLine;
  EXPECT_GE(afterArrow, 2);
  EXPECT_EQ(ToolkitControls::GetControlValue(vertical), afterArrow);

  EXPECT_EQ(ClickOn(vertical, 8, -24), 1);  // page area below the thumb
  EXPECT_GT(EditState::FirstLine, afterArrow + 1);
  const int32_t afterPage = EditState::FirstLine;
  EXPECT_EQ(ClickOn(vertical, 8, 8), 1);  // up arrow
  EXPECT_LT(EditState::FirstLine, afterPage);

  EXPECT_EQ(ClickOn(term->horizontalScrollBar, -8, 8), 1);  // right arrow
  EXPECT_GE(EditState::FirstColumn, 1);
}

TEST_F(ScrollBarsTest, OtherProceduresCanBeInstalled) {
  static int calls = 0;
  calls = 0;
  ScrollBars::SetProcs([](ANSITerm::Terminal*, bool, int16_t, int16_t) { ++calls; },
                       [](ANSITerm::Terminal*, int32_t& fl, int32_t& l, int32_t& fc, int32_t& c) {
                         fl = 5, l = 50, fc = 1, c = 10;
                       });
  ScrollBars::Update(term);
  EXPECT_EQ(ToolkitControls::GetControlValue(term->verticalScrollBar), 5);
  EXPECT_EQ(ClickOn(term->verticalScrollBar, 8, -8), 1);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(EditState::FirstLine, 1);  // the editor was not asked
  ScrollBars::SetProcs(nullptr, nullptr);
}

TEST_F(ScrollBarsTest, ShowAndHideFollowActivation) {
  ScrollBars::Show(term, false);
  EXPECT_FALSE(term->verticalScrollBar->visible);
  EXPECT_FALSE(term->horizontalScrollBar->visible);
  MacEnv::gInBackground = true;
  ScrollBars::Show(term, true);  // in the background they stay hidden
  EXPECT_FALSE(term->verticalScrollBar->visible);
  MacEnv::gInBackground = false;
  ScrollBars::Show(term, true);
  EXPECT_TRUE(term->verticalScrollBar->visible);
}

}  // namespace
