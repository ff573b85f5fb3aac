// Dragging values with the mouse: the step rule (accumulated pixels,
// relative steps that shrink at reversals and recover after a long run,
// rounding and limits), the drag loop driven by a scripted mouse, and moving
// items with the configuration gesture.
#include "ui/dialogs/ModDialogDrag.h"

#include <algorithm>
#include <cmath>

#include "tests/platform/toolkit/RealClockBackend.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/windows/ANSIEvents.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

class DragTest : public AllKindsFixture {
 protected:
  DialogItem& Item() { return all.d[kDrag]; }
  // A fresh drag setting.
  void Setting(double value, double startFactor, double factorStep, double increment, int16_t pixels,
               double min = -1e6, double max = 1e6) {
    all.drag = value;
    DragPart& p = Item().part.drag;
    p.startFactor = startFactor;
    p.factorStep = factorStep;
    p.increment = increment;
    p.pixelsPerStep = pixels;
    p.runLimit = 50;
    p.dragState = 0;
    p.stepRun = 0;
    Item().min = min;
    Item().max = max;
    accumulated = 0;
  }
  void Move(int32_t pixels) { ModDialogDrag::IncrementItemValue(all.d.record, kDrag, accumulated, pixels); }
  int32_t accumulated = 0;
};

TEST_F(DragTest, PixelsAccumulateIntoSteps) {
  Setting(5, 0, 0.25, 1, 10);
  Move(9);
  EXPECT_EQ(all.drag, 5);
  Move(2);
  EXPECT_EQ(all.drag, 6);
  Setting(5, 0, 0.25, 1, 10);
  Move(9);
  Move(-9);
  EXPECT_EQ(all.drag, 5);
}

TEST_F(DragTest, RelativeStepsShrinkAtReversalsAndRecoverAfterALongRun) {
  Setting(100, 0.1, 0.25, 0.01, 1);
  Move(1);
  EXPECT_DOUBLE_EQ(all.drag, 110);
  Move(-1);
  EXPECT_DOUBLE_EQ(all.drag, 107.25);
  EXPECT_DOUBLE_EQ(Item().part.drag.factor, 0.025);
  for (int i = 0; i < 50; ++i) Move(-1);
  const double before = all.drag;
  Move(-1);
  EXPECT_DOUBLE_EQ(Item().part.drag.factor, 0.1);
  EXPECT_NEAR(all.drag, std::round(before * 0.9 / 0.01) * 0.01, 1e-9);
  // Without a relative step the increment rules, whatever the reversals.
  Setting(3, 0, 0.25, 0.5, 1);
  for (int m : {1, -1, 1, 1}) Move(m);
  EXPECT_DOUBLE_EQ(all.drag, 4);
  Setting(0, 0.1, 0.25, 0.5, 1);
  Move(1);
  EXPECT_DOUBLE_EQ(all.drag, 0.5);
}

TEST_F(DragTest, ResultsAreRoundedThenLimited) {
  struct Case {
    double value, increment, min, max;
    int move;
    double result;
  };
  const Case cases[] = {
      {10, 1, 0, 10.3, 1, 10.3},     // the limit off the grid is reached exactly
      {10.2, 1, 0, 10.3, -1, 9},     // rounded to the grid
      {0.4, 1, 0.4, 100, -1, 0.4},   // never rounded below the lower limit
      {5, 0, 0, 100, 1, 5},          // no increment, no relative step: no change
  };
  for (const Case& c : cases) {
    Setting(c.value, 0, 0.25, c.increment, 1, c.min, c.max);
    Move(c.move);
    EXPECT_DOUBLE_EQ(all.drag, c.result) << c.value << " " << c.move;
  }
}

TEST_F(DragTest, BooleansAndIntegersFollowTheirTypes) {
  DialogItem& it = Item();
  bool flag = false;
  it.value = &flag;
  it.valueKind = ValueBool;
  Setting(0, 0, 0.25, 1, 1);
  it.value = &flag;
  Move(1);
  EXPECT_FALSE(flag);
  Move(2);
  EXPECT_TRUE(flag);
  int16_t count = 7;
  it.value = &count;
  it.valueKind = ValueInt16;
  Move(-3);
  EXPECT_EQ(count, 4);
  uint16_t set = 5;
  it.value = &set;
  it.valueKind = ValueSet16;
  Move(5);
  EXPECT_EQ(set, 5);
  it.value = &all.drag;
  it.valueKind = ValueReal;
}

std::vector<uint8_t> gModes;
void NoteMode() { gModes.push_back(ModDialog::GetSelectionMode()); }
std::vector<int> gRecordedItems;
void NoteRecord(DialogRecord*, int32_t item) { gRecordedItems.push_back(item); }

// A press on the drag item, two upward movements of 10 pixels (a sideways
// one between) and the release: each upward movement executes with mode 1,
// the release once more with mode 3, and only the final value is recorded.
TEST_F(DragTest, TheDragLoopStepsExecutesAndRecordsTheEnd) {
  Setting(20, 0, 0.25, 0.5, 10, -100, 100);
  Item().executeProc = &NoteMode;
  gModes.clear();
  gRecordedItems.clear();
  ModDialogTools::RecordProc = &NoteRecord;
  const TT::Rect r = Item().rect;
  const int16_t pressH = static_cast<int16_t>(r.left + 2);
  const int16_t anchorV = static_cast<int16_t>((r.top + r.bottom) / 2);
  TE::PostMouseDown(Global(all.d.record, pressH, anchorV));
  TE::EventRecord down{};
  ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, down, 0));
  ANSIEvents::TheEvent = down;
  TE::PostMouseMove(Global(all.d.record, r.left, anchorV - 10));
  TE::PostMouseMove(Global(all.d.record, r.left + 30, anchorV - 10));  // sideways: ignored
  TE::PostMouseMove(Global(all.d.record, r.left, anchorV - 20));
  TE::PostMouseUp(Global(all.d.record, r.left, anchorV - 20));
  ModDialog::DialogPtr = &all.d.record;
  ModDialogDrag::DragMenu(kDrag, 0, kDrag);
  ModDialogTools::RecordProc = &ModDialogUt::NoRecordProc;
  EXPECT_DOUBLE_EQ(all.drag, 21);
  EXPECT_EQ(gModes, (std::vector<uint8_t>{1, 1, 3}));
  EXPECT_EQ(gRecordedItems, std::vector<int>{kDrag});
  EXPECT_EQ(Item().part.drag.dragState, 1);
}

// A poll between two steps lets the dragged value's record go: its owner
// says so before freeing it, or the poll binds the item to another record.
// The drag ends there: no later step writes, and the end neither executes
// nor records the item.
// A window whose items stand for an owner's values (the active amplifier
// board's) names it: when the poll makes another owner's values the
// window's, the record stays where it is but now holds the other owner's
// value, and the drag ends the same way.
double gOther = 0.0;
enum class Going { Told, BoundElsewhere, OwnerChanged };
Going gGoing = Going::Told;
int64_t gOwner = 1;
int64_t Owner() { return gOwner; }
DialogItem* gDragged = nullptr;
double* gRecord = nullptr;
void RecordGoesAfterTheFirstStep(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (gModes.empty() || gDragged->value != gRecord) return;
  switch (gGoing) {
    case Going::Told: ModDialogDrag::TargetGoing(gRecord, sizeof *gRecord); break;
    case Going::BoundElsewhere:
      gOther = *gRecord;
      gDragged->value = &gOther;
      break;
    case Going::OwnerChanged:
      if (gOwner == 2) return;
      gOwner = 2;  // the other board's value, which the user never dragged
      gOther = *gRecord;
      *gRecord = -40;
      break;
  }
}

TEST_F(DragTest, ADragWhoseRecordGoesEndsWithoutWriting) {
  for (const Going going : {Going::Told, Going::BoundElsewhere, Going::OwnerChanged}) {
    SCOPED_TRACE(going == Going::Told ? "told by the owner"
                 : going == Going::BoundElsewhere ? "bound elsewhere"
                                                  : "another owner's values");
    Setting(20, 0, 0.25, 0.5, 10, -100, 100);
    gOwner = 1;
    ModDialogDrag::SetValuesOwner(all.d.record, going == Going::OwnerChanged ? &Owner : nullptr);
    Item().executeProc = &NoteMode;
    gModes.clear();
    gRecordedItems.clear();
    gGoing = going;
    gDragged = &Item();
    gRecord = &all.drag;
    ModDialogTools::RecordProc = &NoteRecord;
    const EventFilterProc saved = ModDialogTools::UserEventFilter;
    ModDialogTools::UserEventFilter = &RecordGoesAfterTheFirstStep;
    const TT::Rect r = Item().rect;
    const int16_t h = static_cast<int16_t>(r.left + 2);
    const int16_t v = static_cast<int16_t>((r.top + r.bottom) / 2);
    TE::PostMouseDown(Global(all.d.record, h, v));
    TE::EventRecord down{};
    ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, down, 0));
    ANSIEvents::TheEvent = down;
    for (int16_t up = 10; up <= 30; up += 10) TE::PostMouseMove(Global(all.d.record, h, static_cast<int16_t>(v - up)));
    TE::PostMouseUp(Global(all.d.record, h, static_cast<int16_t>(v - 30)));
    ModDialog::DialogPtr = &all.d.record;
    ModDialogDrag::DragMenu(kDrag, 0, kDrag);
    ModDialogTools::UserEventFilter = saved;
    ModDialogTools::RecordProc = &ModDialogUt::NoRecordProc;
    TE::FlushEvents(0xFFFF, 0);
    ModDialogDrag::SetValuesOwner(all.d.record, nullptr);
    if (going == Going::OwnerChanged) {
      EXPECT_DOUBLE_EQ(gOther, 20.5) << "one step, before the owner changed";
      EXPECT_DOUBLE_EQ(all.drag, -40) << "the other owner's value is not written";
    } else {
      EXPECT_DOUBLE_EQ(all.drag, 20.5) << "one step, before the record went";
    }
    if (going == Going::BoundElsewhere) EXPECT_DOUBLE_EQ(gOther, 20.5) << "the other record is not written";
    EXPECT_EQ(gModes, std::vector<uint8_t>{1}) << "no end execution";
    EXPECT_TRUE(gRecordedItems.empty());
    EXPECT_FALSE(Item().inverted);
    Item().value = &all.drag;
  }
}

// On a display the pointer stays where the user holds it: a press held still
// away from the item's centre, then a release at the same place, changes
// nothing; a real movement still does.
TEST_F(DragTest, AMouseHeldStillLeavesTheValue) {
  RealClockBackend backend;
  const TT::Rect r = Item().rect;
  for (int lift : {0, 30}) {
    SCOPED_TRACE(lift);
    Setting(0, 0, 0.25, 1, 10, -100, 100);
    Item().executeProc = &NoteMode;
    gModes.clear();
    const TT::Point press = Global(all.d.record, r.left + 3, r.top + 2);
    TE::PostMouseDown(press);
    TE::EventRecord down{};
    ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, down, 0));
    ANSIEvents::TheEvent = down;
    // Held for a while (the clock runs on by itself), then moved up by `lift`
    // pixels and released there.
    static TT::Point gRelease;
    gRelease = TT::Point{static_cast<int16_t>(press.v - lift), press.h};
    TE::InstallTimer(300, 0, [](void*) {
      TE::PostMouseMove(gRelease);
      TE::PostMouseUp(gRelease);
    }, nullptr);
    ModDialog::DialogPtr = &all.d.record;
    ModDialogDrag::DragMenu(kDrag, 0, kDrag);
    EXPECT_FALSE(RealClockBackend::Stuck());
    EXPECT_DOUBLE_EQ(all.drag, lift / 10);
    EXPECT_EQ(std::count(gModes.begin(), gModes.end(), 1), lift == 0 ? 0 : 1);
    TE::FlushEvents(0xFFFF, 0);
  }
}

TEST_F(DragTest, GrowZones) {
  struct Case {
    TT::Rect rect, zone;
  };
  const Case cases[] = {
      {TT::Rect{0, 0, 30, 20}, TT::Rect{22, 16, 30, 20}},
      {TT::Rect{10, 10, 50, 60}, TT::Rect{42, 52, 50, 60}},
      {TT::Rect{0, 0, 10, 10}, TT::Rect{6, 6, 10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(TT::EqualRect(ModDialogDrag::GrowZone(c.rect), c.zone));
  }
}

TEST_F(DragTest, MovingAnItemNeedsTheOptionKeyAtTheEnd) {
  for (bool option : {false, true}) {
    ModDialog::DialogPtr = &all.d.record;
    DialogItem& it = all.d[kCheck];
    const TT::Rect old = it.rect;
    TT::Point press{static_cast<int16_t>(old.top + 2), static_cast<int16_t>(old.left + 2)};
    TE::EventRecord event{};
    if (option) {
      TE::PostKeyDown(0, 0x3A, TT::optionKey);  // the option key, held
      TE::WaitNextEvent(0xFFFF, event, 0);
    }
    TE::PostMouseDown(Global(all.d.record, press.h, press.v), option ? TT::optionKey : 0);
    TE::WaitNextEvent(0xFFFF, event, 0);
    TE::PostMouseMove(Global(all.d.record, press.h + 15, press.v + 5));
    TE::PostMouseUp(Global(all.d.record, press.h + 15, press.v + 5));
    ModDialogDrag::DragItem(kCheck, press, false);
    TT::Rect moved = old;
    TT::OffsetRect(moved, 15, 5);
    EXPECT_TRUE(TT::EqualRect(it.rect, option ? moved : old)) << option;
    TE::PostKeyUp(0, 0x3A);
    Drain();
  }
}

}  // namespace
