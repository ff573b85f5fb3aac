/*
 * Drives the toolkit's windows with posted mouse events and checks the outcome in window
 * rectangles, queued events and screen pixels. A test posts the press, the moves and the release
 * first, then calls HandleNextMouseDown, which takes the press, finds the window part under it and
 * runs the matching tracking call on the events still queued. The tracking leaves its mouse-up in
 * the queue, so the next dispatch has to step over it. Positions given to the mouse are screen
 * coordinates, while drawing and regions use coordinates local to a window's content.
 */
#include "platform/toolkit/ToolkitWindows.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"

namespace TD = ToolkitDraw;
namespace TE = ToolkitEvents;
namespace TW = ToolkitWindows;
using namespace ToolkitTypes;

namespace {

class ToolkitWindowsTest : public ToolkitTest {
 protected:
  // The classic dispatch of one mouse-down, as the program's event source does.
  int16_t HandleNextMouseDown() {
    EventRecord e;
    // Update and activate events stay in the queue, so those caused by opening a window neither
    // hide the press nor get lost to a test that looks for them later.
    const uint16_t mask = programEventMask & ~(1u << updateEvt) & ~(1u << activateEvt);
    // The mouse-up that ended the previous tracking comes first.
    do {
      // A result of -1 means the queue held no further event under the mask, and -2 below means
      // that something other than a press came first. Tests compare the result with a part code,
      // so both fail visibly.
      if (!TE::WaitNextEvent(mask, e, 0)) return -1;
    } while (e.what == mouseUp);
    if (e.what != mouseDown) return -2;
    TW::WindowRef w = nullptr;
    int16_t part = TW::FindWindow(e.where, w);
    switch (part) {
      case inDrag:
        TW::DragWindow(w, e.where, Rect{});
        break;
      case inGrow: {
        // The rectangle holds limits, not a position: at least 84 wide and 32 high, at most 32767
        // each way. The result packs the height in the upper and the width in the lower 16 bits,
        // so 250 by 120 comes back as 7864570; 0 means no change.
        int32_t size = TW::GrowWindow(w, e.where, R(84, 32, 32767, 32767));
        if (size) TW::SizeWindow(w, static_cast<int16_t>(size & 0xFFFF), static_cast<int16_t>(size >> 16), true);
        break;
      }
      case inGoAway:
        // The window is gone after this, so a test may afterwards only ask whether its reference
        // is still valid.
        if (TW::TrackGoAway(w, e.where)) TW::DisposeWindow(w);
        break;
      case inZoomIn:
      case inZoomOut:
        if (TW::TrackBox(w, e.where, part)) TW::ZoomWindow(w, part, true);
        break;
      case inContent:
        if (w != TW::FrontWindow()) TW::SelectWindow(w);
        break;
      default:
        break;
    }
    // This is the part hit by the press, whatever the tracking decided: a close box released
    // outside still gives inGoAway.
    return part;
  }
  // Each window opens visible, with a close box and in front of the others, so the last one made
  // is the front window.
  TW::WindowRef Make(const Rect& r, const char* title, int16_t kind = zoomDocProc) {
    return TW::NewCWindow(r, title, true, kind, TW::InFront, true, 0);
  }
};

TEST_F(ToolkitWindowsTest, FramesAndContentOnTheScreen) {
  TW::WindowRef w = Make(R(100, 100, 300, 200), "One");
  ASSERT_NE(w, nullptr);
  TD::SetPort(TW::GetWindowPort(w));
  TD::RGBForeColor(RGBColor{0xFFFF, 0, 0});
  // The right and bottom edges are exclusive: the square covers local 0 to 9, screen 100 to 109,
  // and leaves 110 white.
  TD::PaintRect(R(0, 0, 10, 10));
  // Local (0, 0) is the content's top-left corner on the screen.
  EXPECT_EQ(ToolkitScreen::ScreenPixel(100, 100), 0xFF0000u);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(109, 109), 0xFF0000u);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(110, 110), 0xFFFFFFu);
  // The frame: one black pixel left of the content, the title bar above.
  EXPECT_EQ(ToolkitScreen::ScreenPixel(99, 150), 0x000000u);
  // The content ends at column 299, so column 300 is already the frame's right line.
  EXPECT_EQ(ToolkitScreen::ScreenPixel(300, 150), 0x000000u);
  TW::WindowRef which = nullptr;
  EXPECT_EQ(TW::FindWindow(Pt(150, 90), which), inDrag);
  EXPECT_EQ(which, w);
  EXPECT_EQ(TW::FindWindow(Pt(150, 150), which), inContent);
  EXPECT_EQ(TW::FindWindow(Pt(295, 195), which), inGrow);
  EXPECT_EQ(TW::FindWindow(Pt(50, 50), which), inDesk);
  EXPECT_EQ(TW::FindWindow(Pt(50, 5), which), inMenuBar);
  Point local = Pt(5, 6);
  // The conversion uses the current port, set to w above: 100 + 5 and 100 + 6.
  TD::LocalToGlobal(local);
  EXPECT_EQ(local.h, 105);
  EXPECT_EQ(local.v, 106);
}

TEST_F(ToolkitWindowsTest, NewWindowsGetActivateAndUpdateEvents) {
  TW::WindowRef a = Make(R(50, 50, 150, 150), "A");
  TW::WindowRef b = Make(R(80, 80, 180, 180), "B");
  EventRecord e;
  // Activate of A, deactivate of A, activate of B, then updates (front first).
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.what, activateEvt);
  EXPECT_EQ(TW::FindWindowById(e.message), a);
  EXPECT_TRUE(e.modifiers & activeFlag);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(TW::FindWindowById(e.message), a);
  EXPECT_FALSE(e.modifiers & activeFlag);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(TW::FindWindowById(e.message), b);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.what, updateEvt);
  EXPECT_EQ(TW::FindWindowById(e.message), b);
  // The update region is emptied by this pair; without it the same update event for B would come
  // again and A's would not be reached.
  TW::BeginUpdate(b);
  TW::EndUpdate(b);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(TW::FindWindowById(e.message), a);
  TW::BeginUpdate(a);
  TW::EndUpdate(a);
  EXPECT_FALSE(TE::WaitNextEvent(everyEvent, e, 0));
  // The part of A under B is not visible.
  ToolkitRegions::RgnHandle vis = ToolkitRegions::NewRgn();
  TW::GetVisibleRegion(a, vis);
  EXPECT_TRUE(ToolkitRegions::PtInRgn(Pt(5, 5), vis));
  // Local (60, 60) of A is screen (110, 110), inside B, which starts at 80; local (5, 5) is screen
  // (55, 55), outside it.
  EXPECT_FALSE(ToolkitRegions::PtInRgn(Pt(60, 60), vis));
  ToolkitRegions::DisposeRgn(vis);
}

TEST_F(ToolkitWindowsTest, DraggingByTheTitleBarMovesTheWindow) {
  TW::WindowRef w = Make(R(100, 100, 300, 200), "Drag");
  TE::PostMouseDown(Pt(200, 90));
  TE::PostMouseMove(Pt(230, 120));
  TE::PostMouseMove(Pt(260, 140));
  TE::PostMouseUp(Pt(260, 140));
  EXPECT_EQ(HandleNextMouseDown(), inDrag);
  // The mouse went from (200, 90) to (260, 140), so the content moves by 60 and 50: left 100 to
  // 160, top 100 to 150, right 300 to 360.
  Rect c = TW::GetWindowContentRect(w);
  EXPECT_EQ(c.left, 160);
  EXPECT_EQ(c.top, 150);
  EXPECT_EQ(c.right, 360);
  // The content is shown at the new place.
  TD::SetPort(TW::GetWindowPort(w));
  TD::PaintRect(R(0, 0, 2, 2));
  EXPECT_EQ(ToolkitScreen::ScreenPixel(160, 150), 0x000000u);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(100, 100), 0x778899u);  // the desktop
  // A drag cannot take the title bar under the menu bar.
  TE::PostMouseDown(Pt(200, 140));
  TE::PostMouseMove(Pt(200, 2));
  TE::PostMouseUp(Pt(200, 2));
  EXPECT_EQ(HandleNextMouseDown(), inDrag);
  EXPECT_GE(TW::GetWindowContentRect(w).top, ToolkitScreen::MenuBarHeight());
}

TEST_F(ToolkitWindowsTest, ResizingByTheSizeBoxMakesAnUpdateForTheNewArea) {
  TW::WindowRef w = Make(R(100, 100, 300, 200), "Grow");
  EventRecord e;
  // Empties the queue so that the later update can come only from the resize. Each update must be
  // answered inside the loop, or it would be reported again without end.
  while (TE::WaitNextEvent(everyEvent, e, 0)) {
    if (e.what == updateEvt) {
      TW::BeginUpdate(w);
      TW::EndUpdate(w);
    }
  }
  TE::PostMouseDown(Pt(295, 195));
  TE::PostMouseMove(Pt(345, 215));
  TE::PostMouseUp(Pt(345, 215));
  EXPECT_EQ(HandleNextMouseDown(), inGrow);
  // The size box moved by 50 and 20, which takes the 200 by 100 content to 250 by 120.
  Rect b = TW::GetWindowPortBounds(w);
  EXPECT_EQ(b.right, 250);
  EXPECT_EQ(b.bottom, 120);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.what, mouseUp);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.what, updateEvt);
  // The first two points lie in the new strips on the right and at the bottom. The third was in
  // the old content, which needs no redrawing.
  EXPECT_TRUE(ToolkitRegions::PtInRgn(Pt(220, 10), w->updateRgn));
  EXPECT_TRUE(ToolkitRegions::PtInRgn(Pt(10, 110), w->updateRgn));
  EXPECT_FALSE(ToolkitRegions::PtInRgn(Pt(10, 10), w->updateRgn));
  // A drag below the minimum size stops at it.
  TE::PostMouseDown(Pt(345, 215));
  // Unlimited, this would ask for 250 - 345 = -95 by 120 - 115 = 5, so both limits apply.
  TE::PostMouseMove(Pt(0, 100));
  TE::PostMouseUp(Pt(0, 100));
  EXPECT_EQ(HandleNextMouseDown(), inGrow);
  EXPECT_EQ(TW::GetWindowPortBounds(w).right, 84);
  EXPECT_EQ(TW::GetWindowPortBounds(w).bottom, 32);
}

TEST_F(ToolkitWindowsTest, CloseBoxClosesOnlyWhenReleasedInside) {
  TW::WindowRef w = Make(R(100, 100, 300, 200), "Close");
  Rect s = TW::GetWindowStructureRect(w);
  Point box = Pt(s.left + 12, s.top + 10);
  TW::WindowRef which = nullptr;
  ASSERT_EQ(TW::FindWindow(box, which), inGoAway);
  TE::PostMouseDown(box);
  TE::PostMouseMove(Pt(250, 150));
  TE::PostMouseUp(Pt(250, 150));
  EXPECT_EQ(HandleNextMouseDown(), inGoAway);
  EXPECT_TRUE(TW::IsValidWindow(w));
  // The release of the first attempt is still queued before this click, and the dispatch skips it.
  TE::PostClick(box);
  EXPECT_EQ(HandleNextMouseDown(), inGoAway);
  EXPECT_FALSE(TW::IsValidWindow(w));
  EXPECT_EQ(TW::FrontWindow(), nullptr);
}

TEST_F(ToolkitWindowsTest, ZOrderFollowsClicksSelectAndSendBehind) {
  TW::WindowRef a = Make(R(50, 60, 250, 260), "A");
  TW::WindowRef b = Make(R(150, 160, 350, 360), "B");
  ASSERT_EQ(TW::FrontWindow(), b);
  TW::WindowRef which = nullptr;
  EXPECT_EQ(TW::FindWindow(Pt(200, 200), which), inContent);
  EXPECT_EQ(which, b);
  TD::SetPort(TW::GetWindowPort(a));
  // Paints all of A black, including the part that B hides at this moment.
  TD::PaintRect(TW::GetWindowPortBounds(a));
  EXPECT_EQ(ToolkitScreen::ScreenPixel(200, 200), 0xFFFFFFu);  // B covers A
  TE::PostClick(Pt(60, 70));
  EXPECT_EQ(HandleNextMouseDown(), inContent);
  EXPECT_EQ(TW::FrontWindow(), a);
  // Nothing was painted since A came forward, so what was drawn while it was covered must have
  // been kept.
  EXPECT_EQ(ToolkitScreen::ScreenPixel(200, 200), 0x000000u);
  // With no window named, A goes behind all others.
  TW::SendBehind(a, nullptr);
  EXPECT_EQ(TW::FrontWindow(), b);
  TW::HideWindow(b);
  // The front window is the first visible one, so hiding B makes A the front although B stays
  // first in the list.
  EXPECT_EQ(TW::FrontWindow(), a);
  EXPECT_TRUE(TW::IsPortVisibleRegionEmpty(b));
  std::vector<TW::WindowRef> list = TW::WindowList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], b);  // hidden windows keep their place in the list
}

TEST_F(ToolkitWindowsTest, ZoomBoxTogglesBetweenUserAndStandardState) {
  TW::WindowRef w = Make(R(100, 100, 300, 200), "Zoom");
  Rect s = TW::GetWindowStructureRect(w);
  Point box = Pt(s.right - 12, s.top + 10);
  TW::WindowRef which = nullptr;
  ASSERT_EQ(TW::FindWindow(box, which), inZoomOut);
  TE::PostClick(box);
  EXPECT_EQ(HandleNextMouseDown(), inZoomOut);
  EXPECT_TRUE(TW::IsWindowZoomed(w));
  EXPECT_GT(TW::GetWindowPortBounds(w).right, 700);
  // Zooming moved the right edge, so the box has to be located again; its part code has changed
  // from inZoomOut to inZoomIn as well.
  s = TW::GetWindowStructureRect(w);
  box = Pt(s.right - 12, s.top + 10);
  ASSERT_EQ(TW::FindWindow(box, which), inZoomIn);
  TE::PostClick(box);
  EXPECT_EQ(HandleNextMouseDown(), inZoomIn);
  EXPECT_FALSE(TW::IsWindowZoomed(w));
  EXPECT_TRUE(EqualRect(TW::GetWindowContentRect(w), R(100, 100, 300, 200)));
}

TEST_F(ToolkitWindowsTest, ScreenSavesAsPNG) {
  Make(R(100, 100, 300, 200), "Shot");
  auto dir = TempDir("screen");
  std::string file = (dir / "screen.png").string();
  EXPECT_EQ(ToolkitScreen::SaveScreenPNG(file.c_str()), noErr);
  EXPECT_GT(std::filesystem::file_size(file), 100u);
  std::filesystem::remove_all(dir);
}

}  // namespace
