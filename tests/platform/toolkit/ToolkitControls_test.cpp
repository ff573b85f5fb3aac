#include "platform/toolkit/ToolkitControls.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitEvents.h"

namespace TC = ToolkitControls;
namespace TE = ToolkitEvents;
namespace TW = ToolkitWindows;
using namespace ToolkitTypes;

namespace {

class ToolkitControlsTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    w = TW::NewCWindow(R(100, 100, 300, 300), "Text", true, zoomDocProc, TW::InFront, true, 0);
    bar = TC::NewControl(w, R(185, -1, 201, 186), "", true, 0, 0, 10, TC::scrollBarProc, 0);
    ASSERT_NE(bar, nullptr);
  }
  // Mouse-down at a local point, taken by the program, then TrackControl.
  int16_t Track(Point local, int moves, Point moveTo, TC::ActionProc action) {
    Point g = Pt(local.h + 100, local.v + 100);
    TE::PostMouseDown(g);
    for (int i = 0; i < moves; ++i) TE::PostMouseMove(Pt(moveTo.h + 100, moveTo.v + 100));
    TE::PostMouseUp(Pt(moveTo.h + 100, moveTo.v + 100));
    EventRecord e;
    EXPECT_TRUE(TE::WaitNextEvent(1u << mouseDown, e, 0));
    int16_t part = TC::TrackControl(bar, local, action);
    TE::WaitNextEvent(1u << mouseUp, e, 0);
    return part;
  }
  TW::WindowRef w = nullptr;
  TC::ControlRef bar = nullptr;
};

int gCalls = 0;
int16_t gLastPart = 0;
void CountAction(TC::ControlRef c, int16_t part) {
  ++gCalls;
  gLastPart = part;
  TC::SetControlValue(c, static_cast<int16_t>(TC::GetControlValue(c) + (part == inDownButton ? 1 : part == inUpButton ? -1 : 0)));
}

TEST_F(ToolkitControlsTest, PartsOfAScrollBar) {
  TC::ControlRef which = nullptr;
  EXPECT_EQ(TC::FindControl(Pt(192, 5), w, which), inUpButton);
  EXPECT_EQ(which, bar);
  EXPECT_EQ(TC::FindControl(Pt(192, 180), w, which), inDownButton);
  EXPECT_EQ(TC::FindControl(Pt(192, 20), w, which), inThumb);
  EXPECT_EQ(TC::FindControl(Pt(192, 100), w, which), inPageDown);
  EXPECT_EQ(TC::FindControl(Pt(50, 50), w, which), kNoPart);
  EXPECT_EQ(which, nullptr);
  // A bar without range has no parts; a hidden one neither.
  TC::SetControlMaximum(bar, 0);
  EXPECT_EQ(TC::FindControl(Pt(192, 5), w, which), kNoPart);
  TC::SetControlMaximum(bar, 10);
  TC::HideControl(bar);
  EXPECT_EQ(TC::FindControl(Pt(192, 5), w, which), kNoPart);
}

TEST_F(ToolkitControlsTest, ArrowTrackingCallsTheActionWhileHeldInside) {
  gCalls = 0;
  EXPECT_EQ(Track(Pt(192, 180), 3, Pt(192, 180), CountAction), inDownButton);
  EXPECT_EQ(gCalls, 4);  // once at once, once per step inside
  EXPECT_EQ(gLastPart, inDownButton);
  EXPECT_EQ(TC::GetControlValue(bar), 4);
  // Leaving the arrow stops the calls and answers no part.
  gCalls = 0;
  EXPECT_EQ(Track(Pt(192, 180), 2, Pt(50, 50), CountAction), kNoPart);
  EXPECT_EQ(gCalls, 1);
}

TEST_F(ToolkitControlsTest, PageAreaAndThumb) {
  gCalls = 0;
  EXPECT_EQ(Track(Pt(192, 150), 0, Pt(192, 150), CountAction), inPageDown);
  EXPECT_EQ(gLastPart, inPageDown);
  // Thumb: the track between the arrows holds 185 - 2 * 15 - 16 = 139 pixels
  // for 10 steps; dragging the thumb down by half of it gives 5.
  TC::SetControlValue(bar, 0);
  gCalls = 0;
  EXPECT_EQ(Track(Pt(192, 20), 1, Pt(192, 20 + 70), CountAction), inThumb);
  EXPECT_EQ(TC::GetControlValue(bar), 5);
  EXPECT_EQ(gCalls, 0);
  // Dragging past the end stops at the maximum.
  EXPECT_EQ(Track(Pt(192, 90), 1, Pt(192, 400), nullptr), inThumb);
  EXPECT_EQ(TC::GetControlValue(bar), 10);
}

TEST_F(ToolkitControlsTest, TheThumbIsDrawnAtItsValue) {
  TE::FlushEvents(everyEvent, 0);
  // Activate the window so the bar is drawn active.
  EventRecord e;
  while (TE::WaitNextEvent(everyEvent, e, 0)) {
    if (e.what == updateEvt) {
      TW::BeginUpdate(w);
      TW::EndUpdate(w);
    }
  }
  TC::Draw1Control(bar);
  // Value 0: the thumb (white) just below the up arrow; the track grey.
  EXPECT_EQ(ToolkitScreen::ScreenPixel(100 + 192, 100 + 22), 0xFFFFFFu);
  TC::SetControlValue(bar, 10);
  EXPECT_NE(ToolkitScreen::ScreenPixel(100 + 192, 100 + 22) == 0xFFFFFFu &&
                ToolkitScreen::ScreenPixel(100 + 193, 100 + 22) == 0xFFFFFFu,
            true);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(100 + 192, 100 + 160), 0xFFFFFFu);
}

TEST_F(ToolkitControlsTest, ValuesStayInsideTheRange) {
  TC::SetControlValue(bar, 50);
  EXPECT_EQ(TC::GetControlValue(bar), 10);
  TC::SetControlMaximum(bar, -5);
  EXPECT_EQ(TC::GetControlMaximum(bar), 0);
  EXPECT_EQ(TC::GetControlValue(bar), 0);
  TC::SetControlValue(nullptr, 3);
  EXPECT_EQ(TC::GetControlValue(nullptr), 0);
}

}  // namespace

namespace {

// A push button whose title is wider than the button ("Save and Exit" in
// the quit check) shows it whole: the text's dark pixels stay inside the
// button's rounded ends; a short title keeps the full size.
TEST_F(ToolkitControlsTest, APushButtonTitleFitsItsButton) {
  struct Case {
    const char* title;
  } cases[] = {{"Save and Exit"}, {"OK"}};
  for (const Case& c : cases) {
    TC::ControlRef button = TC::NewControl(w, R(10, 20, 90, 40), c.title, true, 0, 0, 1, TC::pushButProc, 0);
    ASSERT_NE(button, nullptr);
    TC::Draw1Control(button);
    // Columns of the button's inner row band that hold text pixels.
    int first = -1, last = -1;
    for (int h = 10 + 1; h < 90 - 1; ++h) {
      for (int v = 20 + 4; v < 40 - 4; ++v) {
        if (ToolkitScreen::ScreenPixel(static_cast<int16_t>(100 + h), static_cast<int16_t>(100 + v)) != 0xFFFFFFu) {
          if (first < 0) first = h;
          last = h;
          break;
        }
      }
    }
    ASSERT_GE(first, 0) << c.title;
    EXPECT_GE(first, 10 + 4) << c.title;  // clear of the rounded left end
    EXPECT_LE(last, 90 - 5) << c.title;   // and of the right one
    TC::DisposeControl(button);
  }
}

}  // namespace
