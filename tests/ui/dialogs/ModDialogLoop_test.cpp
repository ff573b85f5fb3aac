// The event loop and item events: passes with and without events, the
// global filter everywhere (main loop, modal loops, button tracking, text
// edits, held drags), throttled polling on a virtual clock, window events,
// clicks, keys, Tab and Enter, command keys across dialogs, double clicks
// and edits of the all-kinds dialog.
#include "ui/dialogs/ModDialogLoop.h"

#include "tests/platform/toolkit/RealClockBackend.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogConfig.h"
#include "ui/windows/ANSIEvents.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

std::vector<std::string> gFilterLog;
void Before(uint8_t& code, uint8_t&, uint8_t&) { gFilterLog.push_back("before " + std::to_string(code)); }
void NotProcessed(uint8_t& code, uint8_t&, uint8_t&) { gFilterLog.push_back("not " + std::to_string(code)); }
void After(uint8_t& code, uint8_t&, uint8_t&) { gFilterLog.push_back("after " + std::to_string(code)); }

std::vector<std::pair<DialogRecord*, int32_t>> gLoopRecorded;
void Recorder(DialogRecord* d, int32_t item) { gLoopRecorded.emplace_back(d, item); }

class LoopTest : public AllKindsFixture {
 protected:
  void SetUp() override {
    AllKindsFixture::SetUp();
    DialogRecord& r = all.d.record;
    r.beforeFilter = &Before;
    r.notProcessedFilter = &NotProcessed;
    r.afterFilter = &After;
    gFilterLog.clear();
    gLoopRecorded.clear();
    gProbe = Probe{};
    ModDialogTools::RecordProc = &Recorder;
  }
  void Key(uint8_t character, uint8_t virtualKey, uint16_t modifiers = 0) {
    TE::PostKeyDown(character, virtualKey, modifiers);
    TE::PostKeyUp(character, virtualKey, modifiers);
  }
  void Click(int item, uint16_t modifiers = 0) { TE::PostClick(Middle(all.d.record, all.d[item]), modifiers); }
};

// A single press on a drag field drags it; a double click opens it for
// typing, also when both clicks were released before the program read them
// (a quick double click on a real display).
TEST_F(LoopTest, ADoubleClickOnADragFieldTypesItsValue) {
  all.drag = 20;
  Click(kDrag);
  Click(kDrag);
  for (const char c : std::string("-70")) Key(static_cast<uint8_t>(c), 0);
  Key(13, TT::VKey::Return);
  Drain();
  EXPECT_DOUBLE_EQ(all.drag, -70);
}

TEST_F(LoopTest, APassWithoutEventsStillRunsTheFiltersAndFlushes) {
  all.d.record.updatePending = true;
  EXPECT_FALSE(ModDialogLoop::DoPoll(true));
  EXPECT_EQ(gProbe.calls, 1);
  EXPECT_EQ(gProbe.fromMainLoop, 1);
  EXPECT_EQ(gFilterLog, (std::vector<std::string>{"before 0", "after 0"}));
  EXPECT_FALSE(all.d.record.updatePending);
}

TEST_F(LoopTest, AFilterThatSwallowsAKeyKeepsItFromTheDialog) {
  gProbe.swallowKeys = true;
  Key('x', 0x07);
  Drain();
  EXPECT_EQ(gFilterLog.front(), "before 1");
  EXPECT_EQ(std::count(gFilterLog.begin(), gFilterLog.end(), "not 1"), 0);
  EXPECT_EQ(std::count(gFilterLog.begin(), gFilterLog.end(), "after 1"), 1);
  EXPECT_TRUE(gLoopRecorded.empty());
  // Without the filter's veto the key goes through Process to the record
  // procedure (no item has it) and to the not-processed filter.
  gProbe.swallowKeys = false;
  gFilterLog.clear();
  Key('x', 0x07);
  Drain();
  EXPECT_NE(std::find(gFilterLog.begin(), gFilterLog.end(), "not 2"), gFilterLog.end());
  ASSERT_EQ(gLoopRecorded.size(), 1u);
  EXPECT_EQ(gLoopRecorded[0].second, -1);
}

TEST_F(LoopTest, PollRunsAPassAtMostOncePerIncrement) {
  gNow = 1000.0;
  ModDialogLoop::SetPollIncrement(0.1);
  Key('a', 0x00);
  Key('b', 0x0B);
  gNow += 0.2;
  EXPECT_TRUE(ModDialogLoop::Poll());
  gNow += 0.05;
  EXPECT_FALSE(ModDialogLoop::Poll());  // within 0.1 s: nothing, although a key waits
  gNow += 0.06;
  EXPECT_TRUE(ModDialogLoop::Poll());
  // With nothing waiting, every call after the poll time runs the filter.
  Drain();
  gProbe = Probe{};
  gNow += 1;
  EXPECT_FALSE(ModDialogLoop::Poll());
  EXPECT_FALSE(ModDialogLoop::Poll());
  EXPECT_EQ(gProbe.calls, 2);
  EXPECT_EQ(gProbe.fromMainLoop, 0);
}

bool gStopModal = false;
int gLoops = 0;
void CountAndStop() {
  if (++gLoops == 5) ModDialogLoop::Terminate();
}

TEST_F(LoopTest, ModalLoopsKeepCallingTheFilterAndEndOnTerminate) {
  // A modal loop ended by its OK button; the filter runs on every pass.
  Click(kOk);
  static AllKinds* self = &all;
  self = &all;
  all.d.record.done = false;
  gAll->d.record.items[kOk]->executeProc = [] { self->d.record.done = true; };
  ModDialogLoop::ModalDialog(all.d.record, gStopModal);
  EXPECT_TRUE(all.d.record.done);
  EXPECT_GE(gProbe.fromMainLoop, 1);

  // ModalPoll with the filter: one call per turn; Terminate ends it.
  gProbe = Probe{};
  gLoops = 0;
  ModDialogLoop::ModalPoll(all.d.record, &CountAndStop, true);
  EXPECT_EQ(gLoops, 5);
  EXPECT_EQ(gProbe.calls, 4);
  EXPECT_TRUE(all.d.record.done);
  EXPECT_TRUE(all.d.record.cancelled);
  EXPECT_TRUE(MacEnv::Terminated);
  bool stop = false;
  ModDialogLoop::Execute(all.d.record.terminal, &all.d.record, &ProbeFilter, stop);  // returns after one pass
  MacEnv::Terminated = false;
}

bool ShutOnClose(int32_t) {
  ModDialog::Shutdown(gAll->d.record);
  return true;
}
bool HideOnClose(int32_t) {
  ModDialog::Hide(gAll->d.record);
  return true;
}

TEST_F(LoopTest, ACloseThatShutsTheDialogDownLeavesNoActiveDialog) {
  DialogRecord& r = all.d.record;
  const TT::Rect frame = ToolkitWindows::GetWindowStructureRect(r.macWindow);
  const TT::Rect content = ToolkitWindows::GetWindowContentRect(r.macWindow);
  const TT::Point closeBox{static_cast<int16_t>((frame.top + content.top) / 2), static_cast<int16_t>(frame.left + 12)};
  r.closeProc = &HideOnClose;
  TE::PostClick(closeBox);
  Drain();
  EXPECT_FALSE(r.visible);
  EXPECT_EQ(ModDialogLoop::ActiveDialogPtr, &r);
  ASSERT_FALSE(gLoopRecorded.empty());
  EXPECT_EQ(gLoopRecorded.back().second, 0);  // the close is recorded as item 0

  EXPECT_TRUE(ModDialog::BringToFront(r));
  Drain();
  r.closeProc = &ShutOnClose;
  TE::PostClick(closeBox);
  Drain();
  EXPECT_FALSE(r.open);
  EXPECT_EQ(ModDialogLoop::ActiveDialogPtr, nullptr);
}

TEST_F(LoopTest, WindowNamesAreFoundWithoutRegardToCase) {
  AllKinds second;
  ASSERT_TRUE(OpenAllKinds(second, "Font Selection"));
  DialogRecord* found = nullptr;
  EXPECT_TRUE(ModDialogLoop::WindowNameToDialogPtr("font selection", found));
  EXPECT_EQ(found, &second.d.record);
  EXPECT_FALSE(ModDialogLoop::WindowNameToDialogPtr("nothing", found));
  EXPECT_EQ(found, nullptr);
  gAll = &all;
}

TEST_F(LoopTest, ClickingItemsChangesValuesAndRunsTheirProcedures) {
  struct Case {
    int item;
    bool* flag;
  };
  const Case cases[] = {{kSwitch, &all.switchOn}, {kRadio, &all.radioOn}, {kCheck, &all.checkOn}};
  for (const Case& c : cases) {
    all.calls.clear();
    gLoopRecorded.clear();
    Click(c.item);
    Drain();
    EXPECT_TRUE(*c.flag) << c.item;
    EXPECT_EQ(all.calls, std::vector<int>{c.item});
    ASSERT_EQ(gLoopRecorded.size(), 1u) << c.item;
    EXPECT_EQ(gLoopRecorded[0].second, c.item);
    EXPECT_FALSE(all.d[c.item].highlighted);
  }
  // The switch toggles back; a radio button stays on.
  Click(kSwitch);
  Click(kRadio);
  Drain();
  EXPECT_FALSE(all.switchOn);
  EXPECT_TRUE(all.radioOn);

  // A multi-check flips the box under the mouse.
  const BoxPart& box = all.d[kMulti].part.box;
  TE::PostClick(Global(all.d.record, box.boxRect.left + 2 * box.boxPitch + 3, box.boxRect.top + 3));
  Drain();
  EXPECT_EQ(all.multi, 1u << 2);
  EXPECT_EQ(box.lastBit, 2);

  // Plain text is not executable; a click outside every item is not taken.
  all.calls.clear();
  Click(kText);
  TE::PostClick(Global(all.d.record, 395, 150));
  Drain();
  EXPECT_TRUE(all.calls.empty());

  // A disabled item takes the click but runs nothing.
  all.d[kOk].enabled = false;
  Click(kOk);
  Drain();
  EXPECT_TRUE(all.calls.empty());
  all.d[kOk].enabled = true;
  ModDialogTools::MinAccessLevel = 0;
  all.d[kOk].accessLevel = 1;  // above the user's level: disabled too
  Click(kOk);
  Drain();
  EXPECT_TRUE(all.calls.empty());
}

TEST_F(LoopTest, AButtonReleasedOutsideRunsNothingAndTrackingKeepsTheFilterRunning) {
  DialogRecord& r = all.d.record;
  const TT::Point inside = Middle(r, all.d[kOk]);
  const uint32_t t0 = TE::TickCount() + 1;
  TE::PostMouseDown(inside, 0, t0);
  for (uint32_t t = 1; t <= 30; ++t) {
    TE::PostMouseMove(TT::Point{inside.v, static_cast<int16_t>(inside.h + (t % 2))}, t0 + t);
  }
  const TT::Point outside{static_cast<int16_t>(inside.v + 200), inside.h};
  TE::PostMouseMove(outside, t0 + 31);
  TE::PostMouseUp(outside, 0, t0 + 32);
  gProbe = Probe{};
  Drain();
  EXPECT_TRUE(all.calls.empty());
  // From 0.1 s (6 ticks) on, every tracking pass calls the filter with no
  // event, outside the main loop.
  EXPECT_GE(gProbe.calls - gProbe.fromMainLoop, 24);
  EXPECT_LE(gProbe.calls - gProbe.fromMainLoop, 28);
  EXPECT_FALSE(all.d[kOk].highlighted);

  // Released inside: executed once.
  TE::PostMouseDown(inside, 0, t0 + 40);
  TE::PostMouseUp(inside, 0, t0 + 42);
  Drain();
  EXPECT_EQ(all.calls, std::vector<int>{kOk});
}

TEST_F(LoopTest, HoldingADragControlKeepsTheFilterRunning) {
  DialogRecord& r = all.d.record;
  all.d[kDrag2].actOnPress = true;
  const TT::Point inside = Middle(r, all.d[kDrag2]);
  const uint32_t t0 = TE::TickCount() + 1;
  TE::PostMouseDown(inside, 0, t0);
  for (uint32_t t = 1; t <= 20; ++t) TE::PostMouseMove(inside, t0 + t);
  TE::PostMouseUp(inside, 0, t0 + 21);
  gProbe = Probe{};
  Drain();
  // One filter call for every pass of the held button.
  EXPECT_EQ(gProbe.calls - gProbe.fromMainLoop, 20);
  EXPECT_EQ(ModDialog::LastSelectionMode, 3);
}

TEST_F(LoopTest, ReturnTabAndEnterDriveTheDefaultButtonAndTheEditItems) {
  // Return: the default button (item 1 with Return as its key), framed as such.
  EXPECT_EQ(all.d[kOk].drawProc, &ModDialogIcons::FrameDefaultButton);
  Key(13, 0x24);
  Drain();
  EXPECT_EQ(all.calls, std::vector<int>{kOk});

  // Tab opens the next drag or edit item; typing replaces its text.
  all.calls.clear();
  Key(9, 0x30);
  TE::PostText("20.5");
  Key(13, 0x24);
  Drain();
  EXPECT_EQ(all.d.record.editItem, kDrag);
  EXPECT_DOUBLE_EQ(all.drag, 20.5);  // no units: the text is not cut
  EXPECT_EQ(all.calls, std::vector<int>{kDrag});
  EXPECT_TRUE(ModDialogTools::ConversionOK);

  // Keypad enter edits the current edit item again, with units cut.
  Strings::Assign(all.d[kDrag].unit, " mV");
  all.calls.clear();
  Key(3, 0x4C);
  TE::PostText("12 mV");
  Key(13, 0x24);
  Drain();
  EXPECT_DOUBLE_EQ(all.drag, 12);
  // Out of range is set to the nearer limit (-100 to 100), without an
  // alert, and the item's procedure runs; "off" reads 0.
  struct OutOfRange {
    const char* typed;
    double result;
  };
  for (const OutOfRange& c : {OutOfRange{"500", 100}, OutOfRange{"-1e6 mV", -100}}) {
    Alert::ClearMessages();
    all.calls.clear();
    all.drag = 12;
    Key(3, 0x4C);
    TE::PostText(c.typed);
    Key(13, 0x24);
    Drain();
    EXPECT_DOUBLE_EQ(all.drag, c.result) << c.typed;
    EXPECT_TRUE(ModDialogTools::ConversionOK) << c.typed;
    EXPECT_EQ(all.calls, std::vector<int>{kDrag}) << c.typed;
    EXPECT_TRUE(Alert::Messages().empty()) << c.typed;
  }
  Key(3, 0x4C);
  TE::PostText("off");
  Key(13, 0x24);
  Drain();
  EXPECT_DOUBLE_EQ(all.drag, 0);

  // The next Tab moves on to the edit item.
  all.calls.clear();
  gProbe = Probe{};
  Key(9, 0x30);
  TE::PostText("new text");
  Key(13, 0x24);
  Drain();
  EXPECT_STREQ(all.edit, "new text");
  EXPECT_EQ(all.calls, std::vector<int>{kEdit});
  // The filter ran for every key of the edit, outside the main loop.
  EXPECT_GE(gProbe.calls - gProbe.fromMainLoop, 9);
}

// Words the number reader knows but that name no value a field can hold, and
// a prefix that carries a number past the largest real: the field keeps its
// value and its procedure does not run.
TEST_F(LoopTest, ATypedNumberThatIsNotFiniteIsRefused) {
  for (const char* typed : {"nan", "inf", "-INF", "1e308k"}) {
    all.drag = 12;
    all.calls.clear();
    all.d.record.editItem = kDrag;
    Key(3, 0x4C);  // keypad enter edits the drag field
    TE::PostText(typed);
    Key(13, 0x24);
    Drain();
    EXPECT_DOUBLE_EQ(all.drag, 12) << typed;
    EXPECT_FALSE(ModDialogTools::ConversionOK) << typed;
    EXPECT_TRUE(all.calls.empty()) << typed;
  }
}

TEST_F(LoopTest, KeypadEnterWithoutAnEditItemIsDeclined) {
  all.d.record.editItem = 0;
  EXPECT_FALSE(ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr));
  EXPECT_TRUE(gLoopRecorded.empty());
}

TEST_F(LoopTest, PasswordsAreCollectedOutOfSight) {
  all.d[kEdit].password = true;
  all.d.record.editItem = kEdit;
  ModDialog::DialogPtr = &all.d.record;
  Key(3, 0x4C);
  TE::PostText("abc");
  Key(8, 0x33);  // backspace
  TE::PostText("d");
  Key(13, 0x24);
  Drain();
  EXPECT_STREQ(all.edit, "abd");
}

TEST_F(LoopTest, ADoubleClickOnADragItemEditsIt) {
  DialogRecord& r = all.d.record;
  const TT::Point p = Middle(r, all.d[kDrag]);
  TE::PostClick(p, 0, 1);
  TE::PostMouseDown(p);  // the second click, held while typing
  TE::PostText("7");
  Key(13, 0x24);
  Drain();
  EXPECT_DOUBLE_EQ(all.drag, 7);
}

// On a display the second click of a double click is not there yet when
// the program reads the first: the press is read while the button is still
// held, the release and the second press come later, within the double-click
// time. The field waits for them and opens for typing; it is not dragged
// first (which would run its procedure and record a step). A single press
// is dragged once the double-click time has run out.
TT::Point gSecondClickAt{};
bool gSecondClick = false;
TEST_F(LoopTest, ADoubleClickOnADisplayEditsTheDragFieldWithoutDraggingIt) {
  for (const bool second : {true, false}) {
    SCOPED_TRACE(second ? "double click" : "single click");
    RealClockBackend display;  // its clock starts again at 0
    ModDialog::MouseDoubleTime = 0;
    all.drag = 20;
    all.calls.clear();
    gLoopRecorded.clear();
    gSecondClickAt = Middle(all.d.record, all.d[kDrag]);
    gSecondClick = second;
    TE::PostMouseDown(gSecondClickAt);
    // About 50 ms later the button comes up; some 100 ms after that the
    // second press follows, held while "7" and Return are typed.
    TE::InstallTimer(3, 0, [](void*) { TE::PostMouseUp(gSecondClickAt); }, nullptr);
    TE::InstallTimer(9, 0, [](void*) {
      if (!gSecondClick) return;
      TE::PostMouseDown(gSecondClickAt);
      TE::PostText("7");
      TE::PostKeyDown(13, TT::VKey::Return);
      TE::PostKeyUp(13, TT::VKey::Return);
    }, nullptr);
    Drain();
    if (second) TE::PostMouseUp(gSecondClickAt);
    Drain();
    EXPECT_FALSE(RealClockBackend::Stuck());
    EXPECT_DOUBLE_EQ(all.drag, second ? 7 : 20);
    EXPECT_EQ(all.calls, std::vector<int>{kDrag});
    EXPECT_EQ(gLoopRecorded.size(), 1u);
    TE::FlushEvents(0xFFFF, 0);
  }
}

TEST_F(LoopTest, CommandKeysAreSearchedInEveryDialog) {
  AllKinds back;
  ASSERT_TRUE(OpenAllKinds(back, "Back Dialog"));
  gAll = &back;
  ModDialogUt::FillProcField(back.d.record, kCancel, nullptr, [] { gAll->calls.push_back(-kCancel); }, nullptr);
  EXPECT_TRUE(ModDialog::BringToFront(all.d.record));
  Drain();
  back.d.record.inFront = false;
  ModDialogUt::SetCommandKey(all.d.record, kCancel, 0, 0, 0, false, false);
  gAll = &all;
  // Command-period: FrontOnly off, found in the first dialog of the chain
  // (the other one) although the key arrived at this one.
  ModDialog::Process(all.d.record, KeyCharacter, '.', ModCommand, nullptr);
  EXPECT_EQ(all.calls, std::vector<int>{-kCancel});
  all.calls.clear();
  // Any-modifier keys match either case with or without shift; front-only
  // keys of a dialog that is not in front are not taken.
  for (uint8_t ch : {'k', 'K'}) {
    for (uint8_t mods : {uint8_t(ModCommand), uint8_t(ModCommand | ModShift)}) {
      EXPECT_TRUE(ModDialog::Process(all.d.record, KeyCharacter, ch, mods, nullptr));
    }
  }
  EXPECT_EQ(all.calls, std::vector<int>(4, kCheck));
  EXPECT_FALSE(all.checkOn);  // toggled four times
  // Without any-modifier, command-S does not match shift-command-S.
  ModDialogUt::SetCommandKey(all.d.record, kSwitch, KeyCharacter, 'S', ModCommand | ModShift, false, true);
  gLoopRecorded.clear();
  EXPECT_FALSE(ModDialog::Process(all.d.record, KeyCharacter, 'S', ModCommand, nullptr));
  ASSERT_EQ(gLoopRecorded.size(), 1u);
  EXPECT_EQ(gLoopRecorded[0].second, -1);
  EXPECT_TRUE(ModDialog::Process(all.d.record, KeyCharacter, 'S', ModCommand | ModShift, nullptr));
  // Tab with shift is no next-edit-item key: unprocessed, recorded.
  gLoopRecorded.clear();
  EXPECT_FALSE(ModDialog::Process(all.d.record, KeyCharacter, 9, ModShift, nullptr));
  ASSERT_EQ(gLoopRecorded.size(), 1u);
  EXPECT_EQ(gLoopRecorded[0].second, -1);
  gAll = &all;
}

TEST_F(LoopTest, ListKeysStepOverDisabledEntriesAndStopAtTheEnds) {
  DialogRecord& r = all.d.record;
  r.inFront = true;
  all.list = 1;  // "one"; "two" (entry 3) is disabled
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '+', 0, nullptr));
  EXPECT_EQ(all.list, 3);
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '+', 0, nullptr));  // at the last entry
  EXPECT_EQ(all.list, 3);
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '-', 0, nullptr));
  EXPECT_EQ(all.list, 1);
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '-', 0, nullptr));
  EXPECT_EQ(all.list, 0);
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '-', 0, nullptr));
  EXPECT_EQ(all.list, 0);
}

// A list procedure that refuses the entry a command key stepped to puts back
// the entry shown before the key, as it does after a pop-up choice.
TEST_F(LoopTest, AListRefusingAKeyedEntryGoesBackToTheEntryBefore) {
  DialogRecord& r = all.d.record;
  r.inFront = true;
  static int refusals = 0;
  refusals = 0;
  ModDialogUt::FillProcField(r, kList, &all.list, [] {
    ++refusals;
    ModDialog::RestoreLastValue(*ModDialog::DialogPtr);
  }, nullptr);
  all.list = 1;
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '+', 0, nullptr));
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(all.list, 1);
  all.list = 3;
  EXPECT_TRUE(ModDialog::Process(r, KeyCharacter, '-', 0, nullptr));
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(all.list, 3);
}

TEST_F(LoopTest, ActivationRunsTheDialogProceduresOnce) {
  static int activations = 0, deactivations = 0;
  activations = deactivations = 0;
  DialogRecord& r = all.d.record;
  r.activateProc = [] { ++activations; };
  r.deactivateProc = [] { ++deactivations; };
  r.active = false;
  EXPECT_TRUE(ModDialogLoop::ForceActive(r));
  EXPECT_TRUE(ModDialogLoop::ForceActive(r));  // deactivated and activated again
  EXPECT_EQ(activations, 2);
  EXPECT_EQ(deactivations, 1);
  EXPECT_TRUE(r.active);
  EXPECT_TRUE(r.inFront);
  MacEnv::gInBackground = true;
  uint8_t code = KeyDeactivate;
  ANSIEvents::FoundWindow = r.macWindow;
  ModDialog::Process(r, code, 0, 0, nullptr);
  EXPECT_TRUE(r.active);  // in the background the state stays
  MacEnv::gInBackground = false;
}

TEST_F(LoopTest, CommandClicksConfigureOnlyInConfigurationModes) {
  DialogRecord& r = all.d.record;
  r.configurable = true;
  // Caps lock held in the normal mode: a command-click configures the item.
  Click(kCheck, TT::cmdKey | TT::alphaLock);
  Drain();
  EXPECT_TRUE(ModDialogConfig::ConfigDialog.open);
  EXPECT_EQ(ModDialogConfig::SelectedItem, kCheck);
  EXPECT_FALSE(all.checkOn);
  ModDialogConfig::Shutdown();
  ModDialogConfig::SelectedItem = 0;
  // Locked: a plain click.
  ModDialogTools::ConfigMode = 0;
  Click(kCheck, TT::cmdKey | TT::alphaLock);
  Drain();
  EXPECT_FALSE(ModDialogConfig::ConfigDialog.open);
  EXPECT_TRUE(all.checkOn);
}

TEST_F(LoopTest, HelpResizeAndRedrawRequests) {
  DialogRecord& r = all.d.record;
  static int helpItem = -1, resized = -1;
  r.helpProc = [](int32_t item) {
    helpItem = item;
    return true;
  };
  r.itemProc = [](int32_t item) { resized = item; };
  EXPECT_TRUE(ModDialog::Process(r, KeyHelp, 0, 0, nullptr));
  EXPECT_EQ(helpItem, 0);
  ANSIEvents::FoundWindow = r.macWindow;
  EXPECT_TRUE(ModDialog::Process(r, KeyResized, 0, 0, nullptr));
  EXPECT_EQ(resized, 0);
  // A redraw of a known window, logged while key logging is on.
  ModDialogLoop::DoProtocol = true;
  NotebookCapture::ClearLines();
  EXPECT_TRUE(ModDialogLoop::UpdateKnownWindow(r.macWindow));
  EXPECT_EQ(Notebook(), std::vector<std::string>{"ProcUpdate: All Kinds"});
  ModDialogLoop::AllowAsyncUpdates = false;
  EXPECT_FALSE(ModDialogLoop::UpdateKnownWindow(r.macWindow));
  ModDialogLoop::AllowAsyncUpdates = true;
  EXPECT_FALSE(ModDialogLoop::UpdateKnownWindow(nullptr));
  ModDialogLoop::DoProtocol = false;
  // Closing the front window asks the dialog's close procedure.
  static int closes = 0;
  r.closeProc = [](int32_t) {
    ++closes;
    return false;
  };
  EXPECT_TRUE(ModDialog::BringToFront(r));
  ModDialogLoop::CloseFrontWindow();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(r.open);
}

// A window the user made active and that then goes away (closed, or rebuilt
// as the amplifier window is when the amplifier changes) takes its terminal
// with it: the loop's passes, the throttled ones a running acquisition makes
// among them, must not read events through it, and the window still open
// takes clicks again.
TEST_F(LoopTest, AWindowThatGoesAwayIsNoLongerPolled) {
  AllKinds other;
  ASSERT_TRUE(OpenAllKinds(other, "Other Kinds"));
  DialogRecord& o = other.d.record;
  TE::PostClick(Middle(o, other.d[kCheck]));
  Drain();
  ASSERT_EQ(ModDialogLoop::ActiveDialogPtr, &o);  // the click made it the active window
  ASSERT_EQ(ModDialogLoop::ActiveTerminal, o.terminal);
  ANSITerm::Terminal* const gone = o.terminal;
  ModDialog::Shutdown(o);
  EXPECT_NE(ModDialogLoop::ActiveTerminal, gone);
  EXPECT_NE(ModDialogLoop::ActiveDialogPtr, &o);
  ModDialogLoop::PollTime = 0;
  ModDialogLoop::Poll();
  gAll = &all;
  all.calls.clear();
  Click(kCancel);
  Drain();
  EXPECT_EQ(all.calls, std::vector<int>{kCancel});
  EXPECT_EQ(ModDialogLoop::ActiveDialogPtr, &all.d.record);
}

// A modal dialog whose OK shuts the window behind it down: when the modal
// loop ends, the loop goes back to no window that is gone.
TEST_F(LoopTest, AModalDialogDoesNotHandBackAWindowShutMeanwhile) {
  AllKinds modal;
  ASSERT_TRUE(OpenAllKinds(modal, "Modal Kinds"));
  static AllKinds* behind = nullptr;
  static AllKinds* self = nullptr;
  behind = &all;
  self = &modal;
  modal.d.record.items[kOk]->executeProc = [] {
    ModDialog::Shutdown(behind->d.record);
    self->d.record.done = true;
  };
  ANSITerm::Terminal* const gone = all.d.record.terminal;
  ASSERT_EQ(ModDialogLoop::ActiveTerminal, gone);
  TE::PostClick(Middle(modal.d.record, modal.d[kOk]));
  bool stop = false;
  ModDialogLoop::ModalDialog(modal.d.record, stop);
  ASSERT_FALSE(all.d.record.open);
  EXPECT_NE(ModDialogLoop::ActiveTerminal, gone);
  EXPECT_NE(ModDialogLoop::ActiveDialogPtr, &all.d.record);
}

// Under window scaling a window's place is read in unscaled units (as the
// settings keep it) without changing what the window knows of its place:
// its items still take clicks everywhere in it afterwards.
class ScaledLoopTest : public FrameworkFixture {};
TEST_F(ScaledLoopTest, ReadingTheUnscaledPlaceKeepsTheItemsClickable) {
  MacEnv::ScreenFactor = 1.5;
  AllKinds a;
  ASSERT_TRUE(OpenAllKinds(a));
  ModDialogLoop::ActiveTerminal = a.d.record.terminal;
  ModDialogLoop::ActiveDialogPtr = &a.d.record;
  Drain();
  a.calls.clear();
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(a.d.record, left, top, width, height);
  EXPECT_EQ(std::vector<int32_t>({left, top, width, height}), std::vector<int32_t>({100, 100, 400, 300}));
  // The Cancel button lies in the window's lower right corner.
  TE::PostClick(Middle(a.d.record, a.d[kCancel]));
  Drain();
  EXPECT_EQ(a.calls, std::vector<int>{kCancel});
  ModDialogLoop::ActiveDialogPtr = &ModDialogTools::RootDialog;
  ModDialogLoop::ActiveTerminal = nullptr;
  gAll = nullptr;
}

}  // namespace
