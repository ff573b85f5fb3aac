#include "ui/windows/Mouse.h"

#include <gtest/gtest.h>

#include "DrawingTestSupport.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/windows/ModSound.h"

namespace {

using MousePoint = ToolkitTypes::Point;

class CursorTest : public DrawingTest {
 protected:
  // The help test sets no shape before it turns help on, so it relies on this set-up leaving the
  // arrow as the current shape.
  void SetUp() override {
    DrawingTest::SetUp();
    Mouse::ModuleInit();
    Mouse::Initialize();
  }
  static int16_t Shown() { return ToolkitCursors::CurrentCursor(); }
  // Lets the busy animation's second pass.
  static void SecondLater() { Mouse::WaitCursorTime = RealTime::GetTime() - 0.001; }
};

TEST_F(CursorTest, ShapesByNumberAndTheirFallbacks) {
  struct Case {
    int32_t shape;
    int16_t cursor;
  };
  // An unknown number such as 7 falls back to the arrow, which the toolkit reports as -1 minus its
  // own constant instead of a cursor number.
  const Case cases[] = {{Mouse::kEdit, 5002}, {Mouse::kCross, 5003}, {Mouse::kWatch, 4001},
                        {Mouse::kWait, 3000}, {7, static_cast<int16_t>(-1 - ToolkitCursors::arrowCursor)}};
  for (const Case& c : cases) {
    Mouse::SetCursorShape(c.shape);
    EXPECT_EQ(Mouse::GetCursorShape(), c.shape == 7 ? Mouse::kArrow : c.shape) << c.shape;
    EXPECT_EQ(Shown(), c.cursor) << c.shape;
  }
  // The shape already shown: no animation step.
  Mouse::SetCursorShape(Mouse::kWait);
  SecondLater();
  Mouse::SetCursorShape(Mouse::kWait);
  EXPECT_EQ(Shown(), 3000);
}

TEST_F(CursorTest, WaitAnimationAdvancesOncePerSecondAndWraps) {
  // Repeated calls within one second stay on the first frame, so a busy loop may call this as
  // often as it likes.
  for (int i = 0; i < 10; ++i) Mouse::SetWaitCursor();
  EXPECT_EQ(Shown(), 3000);
  for (int frame = 3001; frame <= 3007; ++frame) {
    SecondLater();
    Mouse::SetWaitCursor();
    EXPECT_EQ(Shown(), frame);
  }
  // The eight frames run from 3000 to 3007, and the next step goes back to 3000.
  SecondLater();
  Mouse::SetWaitCursor();
  EXPECT_EQ(Shown(), 3000);
  // Another shape in between restarts the animation.
  SecondLater();
  Mouse::SetWaitCursor();
  Mouse::SetArrowCursor();
  Mouse::SetWaitCursor();
  EXPECT_EQ(Shown(), 3000);
}

TEST_F(CursorTest, WatchKeepsRunningWithWaitOrWatch) {
  Mouse::SetWatchCursor();
  EXPECT_EQ(Shown(), 4001);  // the watch does not restart at its first frame
  Mouse::SetWaitOrWatchCursor();
  EXPECT_EQ(Shown(), 4001);  // within the second
  SecondLater();
  Mouse::SetWaitOrWatchCursor();
  EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kWatch);
  EXPECT_EQ(Shown(), 4002);
  // With neither busy cursor showing, the combined call chooses the wait cursor.
  Mouse::SetEditCursor();
  Mouse::SetWaitOrWatchCursor();
  EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kWait);
}

TEST_F(CursorTest, CrossHairSelectionAndStepping) {
  // The selection counts from 5003, so 2 gives 5005; 20 falls back to 5003.
  Mouse::SelectCrossCursor(2, false);
  EXPECT_EQ(Mouse::CrossCursorIndex, 5005);
  EXPECT_EQ(Shown(), 5005);
  Mouse::SelectCrossCursor(20, false);  // no such image
  EXPECT_EQ(Mouse::CrossCursorIndex, 5003);
  EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kCross);
  // A zero time makes the next step due at once, from 5003 to 5004. When stepping, the number
  // passed is not selected: the second call with 0 leaves 5004.
  Mouse::CrossCursorTime = 0;
  Mouse::SelectCrossCursor(0, true);
  EXPECT_EQ(Mouse::CrossCursorIndex, 5004);
  Mouse::SelectCrossCursor(0, true);  // within half a second: nothing
  EXPECT_EQ(Mouse::CrossCursorIndex, 5004);
}

TEST_F(CursorTest, HelpModeShowsTheHelpCursorForTheArrowOnly) {
  Mouse::SetHelpCursor(true);
  EXPECT_EQ(Shown(), 5010);
  Mouse::SetEditCursor();
  EXPECT_EQ(Shown(), 5002);
  Mouse::SetHelpCursor(false);
  EXPECT_EQ(Shown(), 5002);
  Mouse::SetArrowCursor();
  EXPECT_EQ(Shown(), -1 - ToolkitCursors::arrowCursor);
}

TEST_F(CursorTest, ReadGivesTheLivePositionInRealCoordinates) {
  Graphics::GraphicsWindow* plot = Graphics::CreateWindowInt(root, 100, 50, 200, 150);
  ASSERT_NE(plot, nullptr);
  Graphics::SetScaling(plot, 0, 0, 100, 100);
  struct Case {
    int h, v;
    uint16_t modifiers;
    bool down;
    bool inside;
    uint16_t button;
  };
  // The plot spans 100 to 200 across and 50 to 150 down, so (150, 100) is its middle and scales to
  // about (50, 50).
  const Case cases[] = {
      {150, 100, 0, false, true, 0},
      {150, 100, 0, true, true, 1},
      {150, 100, ToolkitTypes::shiftKey | ToolkitTypes::cmdKey, true, true, 34},
      {100, 100, 0, false, false, 0},  // on the left edge: not inside
  };
  for (const Case& c : cases) {
    // Points hold the vertical value first, in screen coordinates: (150, 100) in the root is
    // posted as 160 down, 200 across.
    const MousePoint p{static_cast<int16_t>(60 + c.v), static_cast<int16_t>(50 + c.h)};
    if (c.down) {
      ToolkitEvents::PostMouseDown(p, c.modifiers);
    } else {
      ToolkitEvents::PostMouseMove(p);
    }
    ToolkitTypes::EventRecord event{};
    ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, event, 0);
    // No case expects these starting values, so a result that Read left unwritten would show.
    double x = -1, y = -1;
    uint16_t button = 99;
    EXPECT_EQ(Mouse::Read(root, plot, x, y, button), c.inside) << c.h;
    double wantX = 0, wantY = 0;  // converted also when not inside
    Graphics::LocalToWindow(plot, c.h, c.v, wantX, wantY);
    EXPECT_DOUBLE_EQ(x, wantX) << c.h;
    EXPECT_DOUBLE_EQ(y, wantY) << c.h;
    if (c.h == 150) {
      EXPECT_NEAR(x, 50, 1.5);
      EXPECT_NEAR(y, 50, 1.5);
    }
    EXPECT_EQ(button, c.button) << c.h;
    // Releasing the button and taking that event lets the last case, which follows two presses,
    // read button 0.
    ToolkitEvents::PostMouseUp(p);
    ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, event, 0);
  }
  double x = 0, y = 0;
  uint16_t button = 0;
  EXPECT_FALSE(Mouse::Read(nullptr, plot, x, y, button));
  Graphics::RemoveWindow(plot);
}

// A tone device that counts what it is asked.
int gStarts = 0, gOffs = 0;
bool DeviceStart(double, double) {
  ++gStarts;
  return true;
}
void DeviceOff() { ++gOffs; }
// On means more starts than stops. The counts are never set back, so the totals expected below
// assume both begin at zero.
bool DeviceIsOn() { return gStarts > gOffs; }

TEST(ModSoundTest, RedirectStartZeroFrequencyAndReset) {
  ModSound::InitModule();
  EXPECT_FALSE(ModSound::Start(440, 0.5));  // the system procedures make no sound
  ModSound::Redirect(&DeviceStart, &DeviceOff, &DeviceIsOn);
  // Frequency zero succeeds and is stored with its volume, but the device is not asked to start.
  EXPECT_TRUE(ModSound::Start(0, 0.2));
  EXPECT_EQ(gStarts, 0);
  EXPECT_EQ(ModSound::Frequency, 0.0);
  EXPECT_EQ(ModSound::Volume, 0.2);
  EXPECT_TRUE(ModSound::Start(880, 1));
  EXPECT_TRUE(ModSound::IsOn());
  ModSound::Reset();
  EXPECT_EQ(gOffs, 1);  // the device's tone is switched off first
  EXPECT_FALSE(ModSound::IsOn());
  EXPECT_FALSE(ModSound::Start(880, 1));
  EXPECT_EQ(gStarts, 1);
}

}  // namespace
