// The Oscilloscope window and its panel on the headless backend: the
// layout, freeze and wipe, paging with auto-repeat, the scaling actions and
// the scaling controls, driven by scripted clicks, macro playback of the
// items and the panel's procedures.
#include "display/oscilloscope/OsciDialog.h"

#include <cstdio>
#include <fstream>

#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "records/Digitizer.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIEvents.h"
#include "shell/WindowSwitch.h"
#include "tests/display/oscilloscope/OsciTestSupport.h"

namespace {

using namespace oscitest;

// The time of day appended to a text: hours, minutes, seconds and
// milliseconds, rounded to the millisecond with the carry; a short text
// keeps what fits.
TEST(OsciConcatTime, AppendsTheTimeOfDayWithMilliseconds) {
  const double day = 86400.0 * 12000;  // midnight, some day
  struct Case {
    const char* what;
    double time;
    const char* expected;
  };
  const Case cases[] = {
      {"afternoon", day + 13 * 3600 + 5 * 60 + 7.25, "stop: 13:05:07.250"},
      {"rounded up into the next minute", day + 13 * 3600 + 5 * 60 + 59.9996, "stop: 13:06:00.000"},
      {"midnight", day, "stop: 00:00:00.000"},
  };
  for (const Case& c : cases) {
    char text[40] = "stop: ";
    OsciDialog::ConcatTime(text, c.time);
    EXPECT_STREQ(text, c.expected) << c.what;
  }
  char shortText[10] = "stop: ";
  OsciDialog::ConcatTime(shortText, day + 13 * 3600);
  EXPECT_STREQ(shortText, "stop: 13:");
}

TEST_F(OsciTest, TheWindowLaysOutItsItemsAndDrawsIntoItsArea) {
  Open();
  EXPECT_TRUE(OsciDialog::Dialog.open);
  // 400 x 289: every item at its design position (top = bottom - height).
  struct Place {
    int32_t item;
    int left, top;
  };
  for (Place p : {Place{6, 4, 20}, Place{13, 345, 3}, Place{16, 345, 19}, Place{18, 346, 58}, Place{19, 346, 89},
                  Place{21, 346, 120}, Place{31, 357, 276}}) {
    EXPECT_EQ(Item(p.item).rect.left, p.left) << p.item;
    EXPECT_EQ(Item(p.item).rect.top, p.top) << p.item;
  }
  EXPECT_STREQ(Item(13).text, "Repaint");
  EXPECT_EQ(Item(6).kind, DialogTypes::KindOffscreen);
  ASSERT_NE(Display::GetOnScreenWindow(), nullptr);
  EXPECT_EQ(Inked(), 0);
  Draw();
  EXPECT_GT(Inked(), 50);  // the ramp reached the screen
}

TEST_F(OsciTest, WithStackedChannelsTheTraceListGoesAndTheColumnMovesUp) {
  Setup::Settings.MultiChannels = 2;
  Open();
  EXPECT_EQ(DialogTypes::ItemOf(OsciDialog::Dialog, 18) == nullptr || Item(18).kind == DialogTypes::KindNotKnown,
            true);
  EXPECT_EQ(Item(19).rect.top, 89 - 23);
  EXPECT_EQ(OsciDialog::SelectedIndex(), 0);
}

// The trace list of a freshly opened window names the configured traces
// (here two inputs by their converter names) and the four trace buffers
// after a separator; pressing it and letting go on the second entry shows
// and selects the second trace.
TEST_F(OsciTest, TheTraceListOfANewWindowNamesTheConfiguredTracesAndChoosesOne) {
  const Digitizer::DigitizerRecord savedIO = Digitizer::IO;
  Strings::Assign(Digitizer::IO.Adc[0].Name, "Imon");
  Strings::Assign(Digitizer::IO.Adc[3].Name, "Vmon");
  Setup::Settings.TcTable[0] = {};
  Setup::Settings.TcTable[0].Kind = 2;
  Setup::Settings.TcTable[0].Enumerator = 0;
  Setup::Settings.TcTable[1] = Setup::Settings.TcTable[0];
  Setup::Settings.TcTable[1].Enumerator = 3;
  OsciDialog::SelectedTrace = 1;
  Open();
  std::vector<std::string> entries;
  for (int16_t n = 1; n <= Item(18).part.list.entryCount; ++n) {
    char text[80] = {};
    ModDialogUt::GetListText(OsciDialog::Dialog, 18, n, text);
    entries.push_back(text);
  }
  EXPECT_EQ(entries,
            (std::vector<std::string>{"Imon", "Vmon", "-", "Buffer 1", "Buffer 2", "Buffer 3", "Buffer 4"}));
  // Pressed, the list opens with the selected first entry over the item;
  // the release one entry lower chooses the second.
  int32_t h = 0, v = 0;
  ModDialogTools::LocalToGlobal(OsciDialog::Dialog, Item(18).rect.left, Item(18).rect.top + Item(18).textBase - 12,
                                h, v);
  const ToolkitTypes::Point second{static_cast<int16_t>(v + 4 + ToolkitMenus::MenuItemHeight()),
                                   static_cast<int16_t>(h + 10)};
  const uint32_t t = TE::TickCount() + 1;
  TE::PostMouseDown(Framework::Middle(OsciDialog::Dialog, Item(18)), 0, t);
  TE::PostMouseMove(second, t + 2);
  TE::PostMouseUp(second, 0, t + 4);
  Framework::Drain();
  EXPECT_EQ(OsciDialog::SelectedTrace, 2);
  EXPECT_STREQ(Item(18).text, "Vmon");
  Digitizer::IO = savedIO;
}

TEST_F(OsciTest, FreezeStopsDrawingAndWipeClearsEverything) {
  Open();
  Draw();
  OsciDialog::UpdateStatistics(group, series, sweep, trace, 3);
  EXPECT_NE(std::string(Item(11).text).find(" (1) of 3"), std::string::npos) << Item(11).text;
  Strings::Assign(series->Label, "IV");
  OsciDialog::SetTitle(series, false);
  EXPECT_STREQ(Item(0).text, "no file / IV");
  Click(12);  // Freeze
  EXPECT_TRUE(OsciDialog::Frozen());
  EXPECT_EQ(Display::GetOffScreenSurface(), nullptr);
  Click(12);  // and off again: erased and redrawn
  EXPECT_FALSE(OsciDialog::Frozen());
  EXPECT_GT(Inked(), 50);
  OnlineRun::Cleared = false;
  Click(14);  // Wipe
  EXPECT_EQ(Inked(), 0);
  EXPECT_STREQ(Item(11).text, "");
  EXPECT_TRUE(OnlineRun::Cleared);  // the analysis graphs restart
  EXPECT_TRUE(Display::DisplayWiped);
}

TEST_F(OsciTest, PagingStepsRepeatsAndStopsAtTheEnds) {
  Open();
  auto& s = Setup::Settings;
  s.FixedXmax = 25;  // four pages of the 100-s trace
  Draw();
  const int64_t beeps = HostSystem::BeepCount();
  // One click: a tenth of a page.
  OsciProcs::MoveRight();
  EXPECT_NEAR(StimBase::State.PageNumber, 1.1, 1e-9);
  // Held for 0.5 s: a step at once, then one every 0.2 s while held.
  StimBase::State.PageNumber = 1;
  StimBase::State.PageNumber = 1;
  gClock = 0;
  gReleaseAt = 0.5;
  OsciProcs::MoveRight();
  EXPECT_NEAR(StimBase::State.PageNumber, 1.3, 1e-9);
  // Left from 1.05: to 1 and stop.
  StimBase::State.PageNumber = 1.05;
  gClock = 0;
  gReleaseAt = 100;
  OsciProcs::MoveLeft();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 1);
  // Right on the last page: a beep, the page stays.
  StimBase::State.PageNumber = 4;
  gReleaseAt = 0;
  OsciProcs::MoveRight();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 4);
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  // Whole pages with OverlayPages, no repeat.
  s.OverlayPages = true;
  StimBase::State.PageNumber = 1;
  gClock = 0;
  gReleaseAt = 100;
  OsciProcs::MoveRight();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 2);
  // Refused while acquiring.
  StimBase::State.Acquiring = true;
  OsciProcs::MoveRight();
  OsciProcs::SetPage();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 2);
  EXPECT_TRUE(HasAlert("Cannot move page while acquiring!"));
  EXPECT_TRUE(HasAlert("Cannot set page while acquiring!"));
  StimBase::State.Acquiring = false;
}

// The page arrows as the display delivers them: pressed with the mouse and
// held (the button let go when the clock reaches the release time), the
// move acts at once and then every 0.2 s while the button stays down.
TEST_F(OsciTest, ThePageArrowsAreArrowsAndRepeatWhileTheButtonIsHeld) {
  // The window at its default size: at the design height the right arrow
  // lies under the window's grow box.
  Setup::Settings.OsciWidth = 425;
  Setup::Settings.OsciHeight = 307;
  Setup::Settings.WBackRGB = {65535, 65535, 65535};
  Setup::Settings.ButtonRGB = {0xFFFF, 0xCCCC, 0x0000};  // the program's button colour
  Open();
  Setup::Settings.FixedXmax = 25;  // four pages of the 100-s trace
  Draw();
  EXPECT_EQ(Item(30).drawProc, &DialogUt::LeftArrow);
  EXPECT_EQ(Item(32).drawProc, &DialogUt::RightArrow);
  // Something is drawn inside each arrow's frame.
  Framework::Drain();
  for (int32_t item : {30, 32}) {
    const ToolkitTypes::Rect r = Item(item).rect;
    const uint32_t back = Framework::Pixel(OsciDialog::Dialog, r.left + 2, r.top + 2);
    int32_t inked = 0;
    for (int v = r.top + 2; v < r.bottom - 2; ++v)
      for (int h = r.left + 2; h < r.right - 2; ++h) inked += Framework::Pixel(OsciDialog::Dialog, h, v) != back;
    EXPECT_GT(inked, 3) << item;
  }
  OsciProcs::ButtonHeld = kProgramButtonHeld;
  struct Case {
    const char* what;
    int32_t item;
    double from, heldFor, to;
  };
  const Case cases[] = {
      {"right held 0.9 s: at 0, 0.2, 0.4, 0.6, 0.8 s", 32, 1.0, 0.9, 1.5},
      {"left held 0.5 s: at 0, 0.2, 0.4 s", 30, 2.0, 0.5, 1.7},
      {"a click: one step", 32, 1.0, 0.0, 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimBase::State.PageNumber = c.from;
    gClock = 0;
    const ToolkitTypes::Point at = Framework::Middle(OsciDialog::Dialog, Item(c.item));
    if (c.heldFor > 0) {
      gReleaseAt = c.heldFor;
      gReleasePoint = at;
      gReleaseOnTick = true;
      TE::PostMouseDown(at);
    } else {
      TE::PostClick(at);
    }
    Framework::Drain();
    EXPECT_NEAR(StimBase::State.PageNumber, c.to, 1e-9);
    EXPECT_FALSE(gReleaseOnTick) << "the button was let go";
    EXPECT_EQ(TE::QueuedInputs(), 0);
  }
}

TEST_F(OsciTest, MinMaxAndAutomaticScaling) {
  auto& s = Setup::Settings;
  OsciProcs::SetTraceMinMax(trace, 10, 0, 1);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -0.5);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 10.5);
  EXPECT_DOUBLE_EQ(s.DispGain[1], 2 * 10 / 11.0);
  // All three modes show 0..10 with 5 % margins.
  s.FixedYScale = false;
  s.DispOffset[1] = s.DispOffset[1];
  Display::SetYScaling(series, trace, true, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, -0.5, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, 10.5, 1e-9);
  s.FreezeZeroLine = true;
  OsciProcs::SetTraceMinMax(trace, 10, 0, 1);
  Display::SetYScaling(series, trace, true, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, -0.5, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, 10.5, 1e-9);

  // Auto scale of the sweep: the ramp's page range -1..0.98 with margins.
  s.FreezeZeroLine = false;
  s.FixedYScale = true;
  Open();
  Draw();
  OsciProcs::AutoYScaleSweep();
  EXPECT_NEAR(s.FixedYmin[1], -1 - 0.05 * 1.98, 1e-6);
  EXPECT_NEAR(s.FixedYmax[1], 0.98 + 0.05 * 1.98, 1e-6);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, s.FixedYmax[1], 1e-9);
}

TEST_F(OsciTest, ResetYWithShiftResetsEveryTraceCount) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  for (int c = 0; c <= 36; ++c) {
    s.DispGain[c] = 3;
    s.DispOffset[c] = 0.2;
  }
  Open();
  Draw();
  Click(20);  // "R" without Shift: the selected trace only
  EXPECT_EQ(s.DispGain[1], 1);
  EXPECT_EQ(s.DispGain[2], 3);
  Click(20, ToolkitTypes::shiftKey);
  for (int c = 0; c <= 36; ++c) {
    EXPECT_EQ(s.DispGain[c], 1) << c;
    EXPECT_EQ(s.DispOffset[c], 0) << c;
  }
}

TEST_F(OsciTest, StackedChannelsShareTheMasterScaling) {
  auto& s = Setup::Settings;
  s.MultiChannels = 3;
  s.FreezeZeroLine = true;
  s.DispGain[0] = 1;
  s.DispOffset[0] = 0;
  s.FixedYmin[0] = -1;
  s.FixedYmax[0] = 1;
  s.DigBandwidth[0] = 5000;
  OsciDialog::HandleMultiChannels();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 1.0 / 3);
  EXPECT_NEAR(s.DispOffset[1], 1.0 / 3, 1e-12);
  EXPECT_NEAR(s.DispOffset[2], 0, 1e-12);
  EXPECT_NEAR(s.DispOffset[3], -1.0 / 3, 1e-12);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -5);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 1);
  EXPECT_DOUBLE_EQ(s.FixedYmin[3], -1);
  EXPECT_DOUBLE_EQ(s.FixedYmax[3], 5);
  EXPECT_EQ(s.DigBandwidth[2], 5000);
  // Without FreezeZeroLine the shift is in data units of the gain.
  s.FreezeZeroLine = false;
  OsciDialog::HandleMultiChannels();
  EXPECT_NEAR(s.DispOffset[1], 1.0, 1e-12);
  // A master gain of 0 from a settings file counts as 1.
  s.DispGain[0] = 0;
  s.AutoGain[0] = 0;
  OsciDialog::HandleMultiChannels();
  EXPECT_DOUBLE_EQ(s.DispGain[2], 1.0 / 3);
  EXPECT_DOUBLE_EQ(s.AutoGain[2], 1.0 / 3);
}

TEST_F(OsciTest, StepCommandsAndTheirRefusal) {
  auto& s = Setup::Settings;
  Open();
  Draw();
  s.FixedYScale = true;
  s.FixedYmin[1] = -2;
  s.FixedYmax[1] = 6;
  OsciDialog::ConfigureTrace();
  OsciDialog::YScaleInc();  // range halved about its centre
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 4);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], 0);
  OsciDialog::YScaleDec();  // and back
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 6);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -2);
  OsciDialog::YOffsetInc();  // both down by a tenth of the range
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 5.2);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -2.8);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, 5.2, 1e-9);  // redrawn

  s.FixedYScale = false;
  s.DispGain[1] = 2;
  s.DispOffset[1] = 0;
  OsciDialog::ConfigureTrace();
  OsciDialog::YScaleInc();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 4);
  OsciDialog::YOffsetDec();
  EXPECT_DOUBLE_EQ(s.DispOffset[1], -0.1 / 4);

  // A trace buffer that shares a trace's scaling cannot be rescaled here.
  OsciDialog::SelectedTrace = 34;
  s.TBufScale[1] = 1;
  s.DispGain[34] = 7;
  OsciDialog::ConfigureTrace();
  EXPECT_FALSE(Item(21).enabled);
  OsciDialog::YScaleInc();
  OsciDialog::YOffsetInc();
  EXPECT_EQ(s.DispGain[34], 7);
}

// The step commands exist to have keys bound to them. A key stays bound
// after a step, after centring and after paging: those actions make an
// item current, they do not shorten the dialog's key search.
TEST_F(OsciTest, KeysBoundToStepCommandsKeepWorking) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  s.DispGain[1] = 1;
  s.OsciWidth = 425;  // the default size: the right arrow clear of the grow box
  s.OsciHeight = 307;
  Open();
  s.FixedXmax = 25;  // four pages
  Draw();
  ModDialogUt::SetCommandKey(OsciDialog::Dialog, 33, DialogTypes::KeyCharacter, 'g', 0, false, false);
  const auto key = [] {
    TE::PostKeyDown('g', 0);
    TE::PostKeyUp('g', 0);
    Framework::Drain();
  };
  key();
  key();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 4);
  EXPECT_EQ(OsciDialog::Dialog.editItem, 21);
  Click(22);  // "><": the current item becomes the offset
  EXPECT_EQ(OsciDialog::Dialog.editItem, 23);
  key();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 8);
  Click(32);  // a page to the right: the current item becomes the page number
  EXPECT_NEAR(StimBase::State.PageNumber, 1.1, 1e-9);
  EXPECT_EQ(OsciDialog::Dialog.editItem, 31);
  key();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 16);
}

// In fixed Y mode the Y-max and Y-min fields drag the other way: a drag
// upwards by 4 pixels (two steps of 2 pixels, each a tenth of the value
// at the start of a drag) lowers the value by 2 x 0.1 x |value|; in gain
// mode the same drag raises the gain.
TEST_F(OsciTest, FixedYFieldsDragInReverse) {
  auto& s = Setup::Settings;
  struct Case {
    const char* what;
    bool fixed;
    int32_t item;
    double* value;
    double before, after;
  };
  const Case cases[] = {
      {"Y-max", true, 21, &s.FixedYmax[1], 1.0, 0.8},
      {"Y-min", true, 23, &s.FixedYmin[1], -1.0, -1.2},
      {"Y-scale", false, 21, &s.DispGain[1], 1.0, 1.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.FixedYScale = c.fixed;
    *c.value = c.before;
    Open();
    // The dialog framework's drag step on the item, as a drag that moved
    // up 4 pixels makes it, then the item's procedure.
    int32_t moved = 0;
    Item(c.item).part.drag.dragState = 0;
    ModDialogDrag::IncrementItemValue(OsciDialog::Dialog, c.item, moved, 4);
    Item(c.item).executeProc();
    EXPECT_NEAR(*c.value, c.after, 1e-9);
    OsciDialog::Shutdown();
  }
}

TEST_F(OsciTest, TheXWindowItems) {
  auto& s = Setup::Settings;
  s.FixedXWidth = false;
  s.StartTime = 0.2;
  s.EndTime = 0.6;
  Open();
  EXPECT_STREQ(Item(38).text, "Start Time");
  EXPECT_STREQ(Item(37).text, "End");
  EXPECT_EQ(Item(27).scale, 100);
  // An X maximum equal to the minimum is refused.
  PlayReal(28, 0.2);
  EXPECT_TRUE(HasAlert("StartTime cannot be after EndTime!"));
  EXPECT_DOUBLE_EQ(s.StartTime, 0.2);
  EXPECT_DOUBLE_EQ(s.EndTime, 0.2 + 0.01);
  PlayReal(28, 0.8);
  EXPECT_DOUBLE_EQ(s.EndTime, 0.8);
  EXPECT_DOUBLE_EQ(StimBase::State.DisplayEnd, 0.8);

  s.FixedXWidth = true;
  OsciDialog::ConfigureXWidth();
  EXPECT_STREQ(Item(38).text, "X-min");
  PlayReal(27, 5);
  PlayReal(28, 30);
  EXPECT_DOUBLE_EQ(s.FixedXmin, 5);
  EXPECT_DOUBLE_EQ(s.FixedXmax, 30);
}

// The X fields in relative mode, through the mouse and the keyboard: a
// drag of X-max below the start pulls the end along (the start stays), and
// after a typed X-min the field follows the window again once the user has
// moved on.
TEST_F(OsciTest, TheXFieldsFollowTheItemBeingEditedNow) {
  auto& s = Setup::Settings;
  s.FixedXWidth = false;
  s.StartTime = 0.5;
  s.EndTime = 0.52;
  s.OsciWidth = 425;
  s.OsciHeight = 307;
  Open();
  Draw();
  const ToolkitTypes::Point at = Framework::Middle(OsciDialog::Dialog, Item(28));
  // The framework's drag of item 28 from a press in it, moved down in steps
  // and released; the headless queue ends a press whose release is already
  // queued before a drag field takes it, so the drag is started as the
  // framework starts it for the clicked item.
  TE::PostMouseDown(at);
  TE::EventRecord down{};
  while (TE::WaitNextEvent(0xFFFF, down, 0) && down.what != ToolkitTypes::mouseDown) {
  }
  ASSERT_EQ(down.what, ToolkitTypes::mouseDown);
  ANSIEvents::TheEvent = down;
  for (int16_t dv = 10; dv <= 200; dv += 10) TE::PostMouseMove({static_cast<int16_t>(at.v + dv), at.h});
  TE::PostMouseUp({static_cast<int16_t>(at.v + 200), at.h});
  ModDialogTools::ActiveItem = 28;
  ModDialogDrag::DragMenu(28, 0, 28);
  ModDialogTools::ActiveItem = 0;
  Framework::Drain();
  EXPECT_DOUBLE_EQ(s.StartTime, 0.5);
  EXPECT_DOUBLE_EQ(s.EndTime, 0.51);
  EXPECT_DOUBLE_EQ(DialogTypes::ValueAsReal(Item(28)), 0.51);
  EXPECT_FALSE(HasAlert("StartTime cannot be after EndTime!")) << "a drag is no typed entry";

  // Type 20 % into X-min, then reset the X window with its "R".
  TE::AdvanceTicks(60);
  TE::PostClick(Framework::Middle(OsciDialog::Dialog, Item(27)));
  TE::PostClick(Framework::Middle(OsciDialog::Dialog, Item(27)));
  TE::PostText("20");
  TE::PostKeyDown(13, 0x24);
  TE::PostKeyUp(13, 0x24);
  Framework::Drain();
  ASSERT_DOUBLE_EQ(s.StartTime, 0.2);
  TE::AdvanceTicks(60);
  Click(24);
  EXPECT_DOUBLE_EQ(s.StartTime, 0);
  EXPECT_DOUBLE_EQ(DialogTypes::ValueAsReal(Item(27)), 0);
  EXPECT_DOUBLE_EQ(DialogTypes::ValueAsReal(Item(28)), 1);
}

TEST_F(OsciTest, SwitchingScalingModesKeepsWhatIsShown) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  s.DispGain[1] = 2;
  s.DispOffset[1] = 0.1;
  Open();
  Draw();
  const double lo = StimBase::State.TraceDisplay[1].YBottom;
  const double hi = StimBase::State.TraceDisplay[1].YTop;
  s.FixedYScale = true;
  OsciDialog::ConfigureFixedYScale();
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], lo);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], hi);
  s.FixedYScale = false;
  OsciDialog::ConfigureFixedYScale();
  Display::SetYScaling(series, trace, false, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, lo, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, hi, 1e-9);
  // Freezing the zero line converts every offset and keeps the picture.
  s.FreezeZeroLine = true;
  OsciDialog::ConfigureFreezeZero();
  Display::SetYScaling(series, trace, false, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, lo, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, hi, 1e-9);
}

TEST_F(OsciTest, CentringMovesTheDisplayCentreOntoTheMean) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  Open();
  Draw();
  OsciProcs::AutoCenter();  // the ramp's page mean
  Display::SetYScaling(series, trace, false, false);
  const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
  EXPECT_NEAR(0.5 * (e.YBottom + e.YTop), Display::CenterOffset(trace, 1.0), 1e-6);
  s.FixedYScale = true;
  OsciProcs::SetTraceCenter(trace, 3.0, 1);
  EXPECT_DOUBLE_EQ(0.5 * (s.FixedYmin[1] + s.FixedYmax[1]), 3.0);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1] - s.FixedYmin[1], 2.0);
}

// "><" on a selected trace buffer centres the buffer: a flat 0.5 on a
// trace of Y range 10 gives the offset -0.5 x 0.5 / 10.
TEST_F(OsciTest, CentringASelectedTraceBuffer) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  s.DrawKind[33] = 1 | 4;
  s.DispGain[33] = 1;
  s.DispOffset[33] = 0.3;
  TraceRecord held{};
  held.DataPoints = held.DataCount = 100;
  held.XInterval = 1;
  held.TimeCourse = true;
  held.YRange = 10;
  std::vector<float> samples(100, 0.5f);
  TraceBuffer::Set(0, &held, samples.data());
  Open();
  Draw();
  OsciDialog::SelectedTrace = 33;  // "Buffer 1" chosen in the trace list
  OsciDialog::ConfigureTrace();
  ASSERT_TRUE(Item(22).enabled);
  Click(22);
  EXPECT_NEAR(s.DispOffset[33], -0.5 * 0.5 / 10, 1e-9);
  EXPECT_DOUBLE_EQ(s.DispOffset[1], 0) << "the data trace stays";
  TraceBuffer::Set(0, nullptr, nullptr);
}

TEST_F(OsciTest, ResizingMovesTheColumnAndGrowsTheArea) {
  Open();
  const ToolkitTypes::Rect area = Item(6).rect, repaint = Item(13).rect, button = Item(1).rect;
  OsciDialog::ResizeItems(500, 339, 400, 289);
  EXPECT_EQ(Item(6).rect.right, area.right + 100);
  EXPECT_EQ(Item(6).rect.bottom, area.bottom + 50);
  EXPECT_EQ(Item(6).rect.left, area.left);
  EXPECT_EQ(Item(13).rect.left, repaint.left + 100);
  EXPECT_EQ(Item(13).rect.top, repaint.top);
  EXPECT_EQ(Item(1).rect.left, button.left);
  EXPECT_LT(Item(43).rect.left, 0);  // the window list stays hidden
}

// The program's broadcasts: item configuration on shows the window-switch
// list so that it can be placed, off hides it again; a new dialog font
// reaches the items.
TEST_F(OsciTest, BroadcastsShowTheWindowListForConfigurationAndApplyTheFont) {
  Open();
  const ToolkitTypes::Rect shown{Item(43).rect.top, static_cast<int16_t>(-Item(43).rect.right), Item(43).rect.bottom,
                                 static_cast<int16_t>(-Item(43).rect.left)};
  ASSERT_LT(Item(43).rect.left, 0);
  ModDialog::DoBroadcast(5);
  EXPECT_EQ(Item(43).rect.left, shown.left);
  EXPECT_EQ(Item(43).rect.right, shown.right);
  ModDialog::DoBroadcast(6);
  EXPECT_LT(Item(43).rect.left, 0);
  EXPECT_EQ(Item(43).rect.right, -shown.left);
  // Twice the font size: the items' text doubles with it.
  const int16_t size = Item(13).size;
  ASSERT_GT(size, 0);
  Setup::Settings.DialogFontSize = static_cast<int16_t>(2 * Setup::Settings.DialogFontSize);
  ModDialog::DoBroadcast(3);
  EXPECT_EQ(Item(13).size, 2 * size);
}

// The window-switch list shows the choice the configuration keeps for this
// window (its byte 79), and a choice made in it goes back there and
// switches to the chosen target.
int32_t gSwitchedTo = -1;
template <int32_t N>
void SwitchedTo() {
  gSwitchedTo = N;
}
TEST_F(OsciTest, TheWindowListKeepsItsChoiceInTheConfiguration) {
  WindowSwitch::ModuleInit();
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "Notebook", nullptr, &SwitchedTo<0>);
  WindowSwitch::SetSwitchProc(1, "Amplifier", nullptr, &SwitchedTo<1>);
  WindowSwitch::SetSwitchProc(2, "Parameters", nullptr, &SwitchedTo<2>);
  gSwitchedTo = -1;
  Setup::Settings.WindowSwitch[79] = 1;
  Open();
  EXPECT_EQ(DialogTypes::ValueAsReal(Item(43)), 1.0) << "the configured choice";
  ModDialog::DoBroadcast(5);  // item configuration: the list comes into view
  DialogTypes::MacroValue row{};
  row.pair.word = 2;
  Play(43, row);
  EXPECT_EQ(Setup::Settings.WindowSwitch[79], 2);
  EXPECT_EQ(gSwitchedTo, 2);
  ModDialog::DoBroadcast(6);
  WindowSwitch::InitModule();
}

// With layout writing on, opening the window writes its layout file.
TEST_F(OsciTest, OpeningWritesTheLayoutFileWhenAskedFor) {
  const std::string folder = frametest::TempFolder();
  const std::string written = folder + "Oscilloscope.dia";
  std::remove(written.c_str());
  Strings::AssignStd(IODialog::DiaFilesPath, folder);
  ModDialog::WriteAllDialogs = true;
  Open();
  ModDialog::WriteAllDialogs = false;
  EXPECT_TRUE(std::ifstream(written).good());
  std::remove(written.c_str());
  EXPECT_EQ(Setup::Settings.OsciWidth, 400);
  EXPECT_EQ(Setup::Settings.OsciHeight, 289);
}

// The window's size box dragged 100 pixels right and 50 down: the larger
// drawing area shows the last sweep again without a Repaint.
TEST_F(OsciTest, AfterAResizeTheLastSweepIsDrawnAgain) {
  Open();
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  h.Group = group;
  h.Series = series;
  h.Sweep = sweep;
  h.Trace = trace;
  Draw();
  Framework::Drain();
  const int32_t before = Inked();
  ASSERT_GT(before, 50);
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(OsciDialog::Dialog.macWindow);
  const ToolkitTypes::Point corner{static_cast<int16_t>(content.bottom - 3), static_cast<int16_t>(content.right - 3)};
  TE::PostMouseDown(corner);
  TE::PostMouseMove(ToolkitTypes::Point{static_cast<int16_t>(corner.v + 25), static_cast<int16_t>(corner.h + 50)});
  TE::PostMouseMove(ToolkitTypes::Point{static_cast<int16_t>(corner.v + 50), static_cast<int16_t>(corner.h + 100)});
  TE::PostMouseUp(ToolkitTypes::Point{static_cast<int16_t>(corner.v + 50), static_cast<int16_t>(corner.h + 100)});
  Framework::Drain();
  ASSERT_EQ(Setup::Settings.OsciWidth, 500);
  ASSERT_EQ(Setup::Settings.OsciHeight, 339);
  EXPECT_GT(Inked(), before);
}

TEST_F(OsciTest, CopyPutsThePictureOnTheClipboardAndKeepsTheScreen) {
  Open();
  Draw();
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  h.Group = group;
  h.Series = series;
  h.Sweep = sweep;
  h.Trace = trace;
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  OsciProcs::ToClipboard();
  int32_t size = 0;
  EXPECT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0);
  EXPECT_GT(size, 0);
  EXPECT_FALSE(StimBase::State.DrawingToClipboard);
  // The screen is drawn again from the Replay selection (OsciReplay_test).
  // The drawing layer keeps the last picture; it is the test's to release.
  ToolkitDraw::KillPicture(Graphics::PictureHandle);
  Graphics::PictureHandle = nullptr;
  // Nothing without a complete Replay target.
  h.Trace = nullptr;
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  OsciProcs::ToClipboard();
  EXPECT_NE(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0);
  h.Group = nullptr;
  h.Series = nullptr;
  h.Sweep = nullptr;
}

}  // namespace

namespace {

using namespace oscitest;

// Help on an item: the cursor items keep a cursor mode, any other item
// switches it off; help on the trace list paints the selected trace's
// colour mark near the drawing area's top right corner.
TEST_F(OsciTest, HelpOnItemsKeepsOrEndsTheCursorModeAndMarksTheTraceColour) {
  OnlineFunctionRecord function{};
  function.RBound = 1;
  function.CursorSource = 1;
  function.YTrace = 1;
  OnlineBase::OnlineFunction = &function;
  Open();
  Draw();
  OsciDialog::Dialog.helpProc(18);
  Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
  ASSERT_NE(w, nullptr);
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OsciDialog::Dialog.macWindow);
  const int width = w->right - w->left, height = w->bottom - w->top;
  EXPECT_EQ(ToolkitDraw::GetPixel32(port, w->right - width * 75 / 1000, w->top + height * 75 / 1000), 0xFF0000u);
  EXPECT_EQ(ToolkitDraw::GetPixel32(port, w->right - width * 2 / 10, w->top + height * 75 / 1000), 0xFFFFFFu);

  DialogTypes::MacroValue on{};
  on.boolean = true;
  Play(8, on);  // Measure
  ASSERT_TRUE(StimBase::State.MeasureCursors);
  for (int32_t item : {1, 3, 5, 6, 8, 9, 10}) {
    EXPECT_FALSE(OsciDialog::Dialog.helpProc(item)) << item;
    EXPECT_TRUE(StimBase::State.MeasureCursors) << item;
  }
  OsciDialog::Dialog.helpProc(13);
  EXPECT_FALSE(StimBase::State.MeasureCursors);
  OnlineBase::OnlineFunction = nullptr;
}

TEST_F(OsciTest, InGlpModeTheUserNameShowsAboveAShorterDrawingArea) {
  StimBase::State.GlpMode = true;
  Strings::Assign(Setup::Settings.Username, "A. Tester");
  Open();
  StimBase::State.GlpMode = false;
  ASSERT_NE(DialogTypes::ItemOf(OsciDialog::Dialog, 7), nullptr);
  EXPECT_EQ(Item(7).kind, DialogTypes::KindText);
  EXPECT_EQ(Item(7).value, static_cast<void*>(Setup::Settings.Username));
  EXPECT_EQ(Item(7).rect.top, 3);
  EXPECT_EQ(Item(6).rect.top, 38);
  EXPECT_EQ(Item(6).rect.bottom, 286);
  OsciDialog::UpdateUser();
  // Without a series the title is the file state; the amplifier adds nothing.
  OsciDialog::SetTitle(nullptr, true);
  EXPECT_STREQ(Item(0).text, "no file");
}

// The title names the open experiment without its extension, and "no file"
// once it is closed, whatever name the closed file had.
TEST_F(OsciTest, TheTitleNamesTheOpenExperimentOnly) {
  Open();
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  const TreeDefs::TreeHandle saved = h;
  Strings::Assign(h.DataFileName, "/data/2026/exp1.dat");
  h.DataFileRec.isOpen = true;
  Vivero::SeriesRecord series{};
  Strings::Assign(series.Label, "IV");
  OsciDialog::SetTitle(&series, false);
  EXPECT_STREQ(Item(0).text, "exp1 / IV");
  h.DataFileRec.isOpen = false;  // closed: the name is left behind
  OsciDialog::SetTitle(nullptr, false);
  EXPECT_STREQ(Item(0).text, "no file");
  h = saved;
}

}  // namespace

namespace {

using namespace oscitest;

// The amplifier's test dovur draws into the drawing area without a sweep;
// its picture reaches the screen, and an erase takes it away again.
TEST_F(OsciTest, TheTestDovurPictureReachesTheScreenWithoutASweep) {
  Open();
  ASSERT_FALSE(Display::Last.Valid);
  Display::Surface* surface = Display::GetOffScreenWindow();
  Display::ClearSurface(surface);
  std::vector<float> y(200);
  for (int i = 0; i < 200; ++i) y[i] = i < 100 ? -0.5f : 0.5f;
  Display::DrawPolyline(surface, 1, y.data(), 200, 0, 0.02, -1, 1, 1);
  Display::MarkForUpdate();
  EXPECT_GT(Inked(), 50);
  Display::Erase(true, true);
  OsciDialog::UpdateWindow();
  EXPECT_EQ(Inked(), 0);
}

}  // namespace
