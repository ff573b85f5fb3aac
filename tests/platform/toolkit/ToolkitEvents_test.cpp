#include "platform/toolkit/ToolkitEvents.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitCursors.h"

#include <memory>
#include <vector>

namespace TE = ToolkitEvents;
using namespace ToolkitTypes;

namespace {

class ToolkitEventsTest : public ToolkitTest {};

TEST_F(ToolkitEventsTest, KeyEventsCarryCharacterKeyCodeAndModifiers) {
  TE::PostKeyDown('q', 0x0C, cmdKey | shiftKey);
  TE::PostKeyDown('7', 0x59, 0, 0, true);
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
  EXPECT_EQ(e.what, keyDown);
  EXPECT_EQ(e.message & charCodeMask, uint32_t('q'));
  EXPECT_EQ((e.message & keyCodeMask) >> 8, 0x0Cu);
  EXPECT_EQ(e.modifiers >> 8, 1 | 2);  // the program's modifier byte: command, shift
  EXPECT_TRUE(e.modifiers & btnState);  // the button is up
  ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
  EXPECT_EQ(e.what, autoKey);
  EXPECT_EQ((e.message & keyCodeMask) >> 8, 0x59u);
  uint8_t keys[16];
  TE::GetKeys(keys);
  EXPECT_TRUE(keys[0x59 / 8] & (1 << (0x59 % 8)));
}

TEST_F(ToolkitEventsTest, MaskLeavesOtherEventsWaiting) {
  TE::PostKeyUp('a', 0);
  TE::PostMouseDown(Pt(10, 300));
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));  // key up is not in the mask
  EXPECT_EQ(e.what, mouseDown);
  EXPECT_EQ(e.where.h, 10);
  EXPECT_FALSE(e.modifiers & btnState);
  EXPECT_TRUE(TE::Button());
  EXPECT_TRUE(TE::EventAvail(1u << keyUp, e));
  EXPECT_EQ(TE::QueuedInputs(), 1);
  TE::FlushEvents(everyEvent, 0);
  EXPECT_EQ(TE::QueuedInputs(), 0);
}

// Only the key releases in front of the next press go (a movement between
// them aside), their modifiers taken in order; a release behind the press
// stays, so the press is read with the option key still held and the key
// counts as let go only after it.
TEST_F(ToolkitEventsTest, LeadingReleasesAreFlushedAndLaterOnesWait) {
  TE::PostKeyUp('a', 0x00, shiftKey);
  TE::PostMouseMove(Pt(20, 300));
  TE::PostKeyUp('b', 0x0B, 0);
  TE::PostMouseDown(Pt(20, 300), optionKey);
  TE::PostKeyUp(0, 0x3A, 0);  // the option key let go
  TE::PostMouseUp(Pt(20, 300), 0);
  TE::FlushLeadingEvents(1u << keyUp);
  EXPECT_EQ(TE::QueuedInputs(), 4) << "the movement, the press and what follows it";
  EXPECT_EQ(TE::GetModifiers() & shiftKey, 0) << "the second release's keyboard";
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
  EXPECT_EQ(e.what, mouseDown);
  EXPECT_NE(TE::GetModifiers() & optionKey, 0) << "held when the press is read";
  EXPECT_EQ(TE::QueuedInputs(), 2);
  Point at;
  EXPECT_FALSE(TE::TrackMouse(at)) << "released";
  EXPECT_EQ(TE::GetModifiers() & optionKey, 0) << "let go before the button";
}

TEST_F(ToolkitEventsTest, VirtualClockMovesWithEventsAndSleep) {
  uint32_t t0 = TE::TickCount();
  EventRecord e;
  EXPECT_FALSE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(TE::TickCount(), t0);
  EXPECT_FALSE(TE::WaitNextEvent(everyEvent, e, 10));
  EXPECT_EQ(TE::TickCount(), t0 + 10);
  TE::PostMouseDown(Pt(5, 300), 0, t0 + 100);
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.when, t0 + 100);
  EXPECT_EQ(TE::TickCount(), t0 + 100);
  EXPECT_EQ(TE::GetDblTime(), 30u);
}

TEST_F(ToolkitEventsTest, TimersFireOnceOrRepeatedly) {
  struct Counts {
    int once = 0, every = 0;
  } c;
  TE::InstallTimer(5, 0, [](void* p) { ++static_cast<Counts*>(p)->once; }, &c);
  int32_t id = TE::InstallTimer(6, 3, [](void* p) { ++static_cast<Counts*>(p)->every; }, &c);
  TE::AdvanceTicks(12);
  EXPECT_EQ(c.once, 1);
  EXPECT_EQ(c.every, 3);  // at 6, 9, 12
  TE::RemoveTimer(id);
  TE::AdvanceTicks(12);
  EXPECT_EQ(c.once, 1);
  EXPECT_EQ(c.every, 3);
  EXPECT_EQ(TE::InstallTimer(1, 1, nullptr, nullptr), 0);
}

TEST_F(ToolkitEventsTest, QuitAndSuspendResume) {
  static int quits = 0;
  TE::SetQuitHandler([] { ++quits; });
  TE::PostSuspendResume(false);
  TE::PostQuit();
  EventRecord e;
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.what, osEvt);
  EXPECT_EQ(e.message & resumeFlag, 0u);
  EXPECT_TRUE(TE::InBackground());
  ASSERT_TRUE(TE::WaitNextEvent(everyEvent, e, 0));
  EXPECT_EQ(e.what, kHighLevelEvent);
  EXPECT_EQ(TE::ProcessHighLevelEvent(e), noErr);
  EXPECT_EQ(quits, 1);
  e.what = keyDown;
  EXPECT_EQ(TE::ProcessHighLevelEvent(e), paramErr);
}

TEST_F(ToolkitEventsTest, CursorsBeepAndTone) {
  namespace TCu = ToolkitCursors;
  EXPECT_TRUE(TCu::SetCursorNumber(4003));
  EXPECT_EQ(TCu::CurrentCursor(), 4003);
  EXPECT_FALSE(TCu::SetCursorNumber(4008));  // not carried: unchanged
  EXPECT_EQ(TCu::CurrentCursor(), 4003);
  for (int16_t n : {3000, 3007, 4998, 5001, 5002, 5003, 5010}) EXPECT_TRUE(TCu::HasCursor(n)) << n;
  TCu::SetSystemCursor(TCu::iBeamCursor);
  EXPECT_EQ(TCu::CurrentCursor(), -1 - TCu::iBeamCursor);
  int32_t beeps = TCu::BeepCount();
  TCu::SysBeep(1);
  EXPECT_EQ(TCu::BeepCount(), beeps + 1);
  EXPECT_FALSE(TCu::ToneStart(1000, 1));
  EXPECT_FALSE(TCu::ToneIsOn());
}

}  // namespace

// Typing leaves its key releases queued (the program's event mask leaves them
// out); a click that follows must still be tracked to its release, whatever
// the clock. Held still, the button stays down on a real clock; keys pressed
// meanwhile wait for the event loop.
TEST_F(ToolkitEventsTest, TrackingFindsTheReleaseBehindKeyReleases) {
  for (bool realClock : {false, true}) {
    SCOPED_TRACE(realClock ? "real clock" : "virtual clock");
    TE::ResetInput();
    std::unique_ptr<RealClockBackend> backend;
    if (realClock) backend = std::make_unique<RealClockBackend>();
    TE::PostKeyDown('a', 0x00);
    TE::PostKeyUp('a', 0x00);
    TE::PostMouseDown(Pt(100, 120));
    TE::PostKeyDown('x', 0x07);  // pressed while the button is held
    TE::PostKeyUp('x', 0x07);
    TE::PostMouseMove(Pt(150, 130));
    TE::PostMouseUp(Pt(150, 130));
    EventRecord e;
    ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
    EXPECT_EQ(e.what, keyDown);
    ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
    ASSERT_EQ(e.what, mouseDown);
    EXPECT_FALSE(TE::StillDown());  // the release is queued, behind the keys
    std::vector<int> seen;
    Point p;
    int steps = 0;
    while (TE::TrackMouse(p) && ++steps < 20) seen.push_back(p.h);
    EXPECT_LT(steps, 20) << "the release was never seen";
    EXPECT_EQ(seen, std::vector<int>{150});
    EXPECT_EQ(p.h, 150);
    EXPECT_FALSE(TE::StillDown());
    // The release and the key pressed meanwhile are left for the event loop,
    // the key releases are gone.
    ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
    EXPECT_EQ(e.what, keyDown);
    ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
    EXPECT_EQ(e.what, mouseUp);
    EXPECT_EQ(TE::QueuedInputs(), 0);

    // A press held still, with a key release queued before it.
    TE::PostKeyUp('b', 0x0B);
    TE::PostMouseDown(Pt(10, 30));
    ASSERT_TRUE(TE::WaitNextEvent(programEventMask, e, 0));
    ASSERT_EQ(e.what, mouseDown);
    TE::PostKeyUp('c', 0x08);
    // Headless, nothing more can come and the button counts as released.
    EXPECT_EQ(TE::TrackMouse(p), realClock);
    EXPECT_EQ(TE::TrackMouse(p), realClock);
    EXPECT_EQ(TE::StillDown(), realClock);
    TE::PostMouseUp(Pt(12, 30));
    EXPECT_FALSE(TE::TrackMouse(p));
    EXPECT_EQ(p.h, 12);
    EXPECT_FALSE(TE::StillDown());
    if (realClock) {
      EXPECT_FALSE(RealClockBackend::Stuck());
    }
  }
}
