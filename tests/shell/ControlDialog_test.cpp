// The Control window's layout, status line, timer, buttons and hardware
// gate, on the headless screen with scripted clicks and a virtual clock.
#include "shell/ControlDialog.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/sweeps/GapFree.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "ui/windows/Graphics.h"
#include "config/SetupProcs.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/MacEnv.h"
#include "files/FileIO.h"
#include "protocols/ProtRunProcs.h"
#include "protocols/editor/ProtDialog.h"
#include "records/TreeTools.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "shell/WindowSwitch.h"
#include "tests/shell/ControlWindowSupport.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"

namespace {

using namespace controltest;
using CD = ControlDialog::Item;

// An item's expected rectangle, held as its left and bottom edges plus its size, because the items
// of a row line up near their bottoms. The status item's 4, 19, 108, 16 thus stands for left 4,
// top 3, right 112, bottom 19.
struct Place {
  int32_t item;
  int16_t left, bottom, width, height;
};

// Compares the open Control dialog item by item. The checks are EXPECTs, so one run reports all
// the misplaced items, each with the layout's name and the item number. The looked-up item is
// dereferenced at once, so a list may name only items that the current layout contains.
void ExpectPlaces(const std::vector<Place>& places, const std::string& layout) {
  for (const Place& p : places) {
    const ToolkitTypes::Rect& r = DialogTypes::ItemOf(ControlDialog::Dialog, p.item)->rect;
    EXPECT_EQ(r.left, p.left) << layout << " item " << p.item;
    EXPECT_EQ(r.bottom, p.bottom) << layout << " item " << p.item;
    EXPECT_EQ(r.right - r.left, p.width) << layout << " item " << p.item;
    EXPECT_EQ(r.bottom - r.top, p.height) << layout << " item " << p.item;
  }
}

using ControlLayout = ControlTest;

// The marker file has to be in the current directory while the window opens, so the test moves to
// the temporary folder, creates the marker, opens the window and then goes back.
TEST_F(ControlLayout, TheMemoryFieldShowsTheHeapWithItsMarkerFile) {
  char saved[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(saved);
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(frametest::TempFolder())));
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // Open runs.
  std::ofstream(frametest::TempFolder() + "ShowMemory.On") << "";
  // The marker goes with this test: the later tests of this process open
  // the window without it.
  struct Marker {
    // A destructor removes the marker even when an ASSERT below leaves the test early. The
    // error_code overload is used so that a failed removal does not throw out of the destructor.
    ~Marker() {
      std::error_code ec;
      std::filesystem::remove(frametest::TempFolder() + "ShowMemory.On", ec);
    }
  } marker;
  Setup::Settings.CtrlHeight = 130;  // the default height leaves the memory row out of sight
  Open();
  EXPECT_TRUE(IOFiles::SetDirectory(saved));
  // Bottom 113 less height 14 puts the row's top at 99, just past the default window height of 98.
  // The 130 set above takes in the whole row.
  ExpectPlaces({{CD::kMemory, 4, 113, 120, 14}}, "memory");
  ControlDialog::TimerTick();  // the status line refreshes the field
  const std::string shown = TextOf(CD::kMemory);
  EXPECT_NE(shown.find("B -"), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), 'B') << shown;
  // Emptied first, so that the last notebook line read below can only come from the click on the
  // memory field.
  NotebookCapture::ClearLines();
  Click(CD::kMemory);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the line begins with this text.
  EXPECT_EQ(NotebookCapture::Lines().back().text.rfind("Allocate Memory:", 0), 0u);
}

// Checks the complete layout twice, with one row of fixed protocols and then with two. Open writes
// the height it works out back into the settings, which is why CtrlHeight can be compared after
// each opening.
TEST_F(ControlLayout, TheFullWindowPlacesEveryRowAndFixedProtocols) {
  Open();
  // The default height with seven fixed protocols: 78 + 16 + 4.
  EXPECT_EQ(Setup::Settings.CtrlHeight, 98);
  // Slots repeat every 77 units. Fixed(7) starts at 6 + 6 * 77 = 468 and Assign takes the next
  // slot at 6 + 7 * 77 = 545. In the pool rows Pg(6) starts at 107 + 5 * 77 = 492, and the narrow
  // item numbered one above a slot's item begins 16 units to its left.
  ExpectPlaces({{CD::kStatus, 4, 19, 108, 16},       {CD::kTime, 116, 19, 90, 16},
                {CD::kTimer, 210, 19, 104, 16},      {CD::kTimerSet, 290, 16, 25, 14},
                {CD::kStore, 318, 18, 46, 14},       {CD::kBreak, 368, 18, 46, 14},
                {CD::kStop, 418, 18, 46, 14},        {CD::kNext, 468, 18, 46, 14},
                {CD::kWait, 518, 18, 46, 14},        {CD::kResume, 568, 18, 48, 14},
                {CD::kHideAll, 620, 18, 16, 14},     {CD::kCommentH, 4, 36, 60, 14},
                {CD::kComment, 61, 36, 414, 14},     {CD::kAverageH, 503, 37, 52, 16},
                {CD::kAverage, 555, 36, 28, 14},
                // hidden: the mirror image of 590 .. 730
                {CD::kWindowSwitch, -730, 36, 140, 14},
                {CD::kPgfTitle, 4, 57, 616, 18},     {CD::kPgfBegin, 60, 55, 15, 14},
                {CD::kPgfPageLeft, 75, 55, 15, 14},  {Pg(1), 107, 55, 61, 14},
                {Pg(1) + 1, 91, 56, 15, 16},         {Pg(6), 492, 55, 61, 14},
                {CD::kPgfIndex, 555, 55, 28, 14},    {CD::kPgfPageRight, 586, 55, 15, 14},
                {CD::kPgfEnd, 601, 55, 15, 14},      {CD::kProtTitle, 4, 75, 616, 18},
                {Pr(1), 107, 73, 61, 14},            {Pr(3) + 1, 245, 74, 15, 16},
                {CD::kProtIndex, 555, 73, 28, 14},   {CD::kFixedTitle, 6, 95, 616, 18},
                {Fixed(1), 6, 93, 72, 14},           {Fixed(7), 468, 93, 72, 14},
                {CD::kFixedAssign, 545, 93, 72, 14}},
               "full");
  EXPECT_EQ(TextOf(CD::kHideAll), std::string(1, static_cast<char>(165)));
  EXPECT_EQ(TextOf(CD::kPgfTitle), "PGF");
  EXPECT_EQ(TextOf(CD::kProtTitle), "Protocol");
  // With seven fixed protocols the eighth item is not created at all, unlike the window-switch
  // list, which exists but lies outside the window.
  EXPECT_FALSE(Present(Fixed(8)));
  EXPECT_FALSE(Present(CD::kMemory));  // only with "ShowMemory.On"
  EXPECT_STREQ(ControlDialog::Dialog.name, "Control");
  EXPECT_STREQ(ControlDialog::Dialog.idName, "N");

  // Fifteen fixed protocols take two rows; Assign fills the last slot.
  ControlDialog::Shutdown();
  // With the height at zero Open works out the default again. Two rows give 78 + 2 * 16 + 4 = 114.
  Setup::Settings.CtrlHeight = 0;
  Setup::Settings.FixedProtocols = 15;
  Open();
  EXPECT_EQ(Setup::Settings.CtrlHeight, 78 + 36);
  // Fixed(8) now has the slot that Assign had before, and Fixed(9) wraps to the left edge 16 units
  // lower. The title frame grows by the same 16, from 18 to 34, to enclose both rows.
  ExpectPlaces({{CD::kFixedTitle, 6, 111, 616, 34}, {Fixed(8), 545, 93, 72, 14}, {Fixed(9), 6, 109, 72, 14},
                {Fixed(15), 468, 109, 72, 14}, {CD::kFixedAssign, 545, 109, 72, 14}},
               "fifteen fixed");
}

// The Control window's place is one of the places the settings keep: dragged
// by its title bar and stored, it is read back from the settings file and
// the window opens there again, its width kept.
TEST_F(ControlLayout, ItsDraggedPlaceIsStoredAndTheWindowOpensThereAgain) {
  Open();
  const ToolkitTypes::Rect frame = ToolkitWindows::GetWindowStructureRect(ControlDialog::Dialog.macWindow);
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(ControlDialog::Dialog.macWindow);
  // Halfway between the top of the window's frame and the top of its content lies the title bar.
  // Points are built with the vertical coordinate first, so the left edge goes into the second
  // member.
  const ToolkitTypes::Point grip{static_cast<int16_t>((frame.top + content.top) / 2),
                                 static_cast<int16_t>(content.left + 60)};
  const ToolkitTypes::Point dropped{static_cast<int16_t>(grip.v + 230), static_cast<int16_t>(grip.h + 170)};
  ToolkitEvents::AdvanceTicks(60);
  // The whole gesture is queued before Drain handles it, so the release is already waiting when
  // the press starts the drag.
  ToolkitEvents::PostMouseDown(grip);
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{static_cast<int16_t>(grip.v + 100), static_cast<int16_t>(grip.h + 80)});
  ToolkitEvents::PostMouseMove(dropped);
  ToolkitEvents::PostMouseUp(dropped);
  Framework::Drain();
  const ToolkitTypes::Rect moved = ToolkitWindows::GetWindowContentRect(ControlDialog::Dialog.macWindow);
  // This has to be an ASSERT: had the window stayed put, the comparisons after reopening would
  // hold without showing that a dragged place is kept.
  ASSERT_EQ(moved.left, content.left + 170) << "the drag moved the window";
  ASSERT_EQ(moved.top, content.top + 230);
  int32_t left = 0, top = 0, width = 0, height = 0;
  // Read while the window is still open, because these are the numbers that the reloaded settings
  // are compared with after the shutdown.
  ModDialogUt::GetDialogPosition(ControlDialog::Dialog, left, top, width, height);

  const std::string file = frametest::TempFolder() + "ControlPlace.set";
  std::filesystem::remove(file);
  // The program's settings file name is turned to a file in the temporary folder for the store and
  // the load. It is put back before the load's result is asserted, so a failed load does not leave
  // it changed.
  char savedFile[sizeof StimBase::SettingsFile] = {};
  Strings::Assign(savedFile, Strings::CStr(StimBase::SettingsFile));
  Strings::AssignStd(StimBase::SettingsFile, file);
  Setup::Settings.Header.NeverStored = false;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  ControlDialog::Shutdown();
  // A new start: the defaults, then the file.
  Setup::Settings.CtrlLeft = Setup::Settings.CtrlTop = Setup::Settings.CtrlWidth = 0;
  Setup::Settings.CtrlShow = false;
  bool startDialog = false;
  const bool loaded = SetupProcs::LoadSettings(startDialog);
  Strings::Assign(StimBase::SettingsFile, Strings::CStr(savedFile));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Setup::Settings.CtrlLeft, left);
  EXPECT_EQ(Setup::Settings.CtrlTop, top);
  EXPECT_EQ(Setup::Settings.CtrlWidth, width);
  // The flag was cleared before the load, so true has to come from the file, which was written
  // while the window was open.
  EXPECT_TRUE(Setup::Settings.CtrlShow);
  // Both font fields are set between the load and Open, so the reopened window does not depend on
  // what the file held for them.
  Setup::Settings.DialogFont = 0;
  Setup::Settings.DialogFontSize = 9;
  Open();
  const ToolkitTypes::Rect reopened = ToolkitWindows::GetWindowContentRect(ControlDialog::Dialog.macWindow);
  EXPECT_EQ(reopened.left, moved.left);
  EXPECT_EQ(reopened.top, moved.top);
  EXPECT_EQ(reopened.right - reopened.left, moved.right - moved.left);
}

// Opens the window once for each combination of program kind and hidden rows, and checks the
// resulting height and which rows exist. The window is shut down after each case so that the next
// one is laid out from its own settings.
TEST_F(ControlLayout, HiddenRowsCloseTheirGapAndShortenTheWindow) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool hidePgf, hideProt;
    int32_t height;
    bool sequenceRow, protocolRow, commentRow;
    // Where the protocol row ends up once the rows above it are gone. Cases without that row hold
    // 0, which is not compared.
    int16_t protocolBottom;
  };
  // Dropping the protocol row takes 18 off the height, from 62 to 44 and from 45 to 27. The
  // analysis cases leave hidePgf false and still expect no sequence row: the program kind alone
  // removes that row and the comment row.
  const Case cases[] = {
      {"no sequence row", StimBase::KindAcquisition, true, false, 62, false, true, true, 57},
      {"no pool rows", StimBase::KindAcquisition, true, true, 44, false, false, true, 0},
      {"analysis", StimBase::KindAnalysis, false, false, 45, false, true, false, 39},
      {"analysis without protocols", StimBase::KindAnalysis, false, true, 27, false, false, false, 0},
  };
  for (const Case& c : cases) {
    // A zero height makes Open work out the default for this case instead of keeping the height
    // from the case before.
    Setup::Settings.CtrlHeight = 0;
    Setup::Settings.FixedProtocols = 0;
    Setup::Settings.HideCtrlPGF = c.hidePgf;
    Setup::Settings.HideCtrlProt = c.hideProt;
    StimBase::ProgramKind = c.kind;
    // The edition flag is set along with the program kind so that the two agree while the window
    // is laid out. Both go back to acquisition after the loop, because they are shared with the
    // other tests.
    StimBase::State.AnalysisEdition = c.kind == StimBase::KindAnalysis;
    Open();
    EXPECT_EQ(Setup::Settings.CtrlHeight, c.height) << c.name;
    EXPECT_EQ(Present(Pg(1)), c.sequenceRow) << c.name;
    EXPECT_EQ(Present(Pr(1)), c.protocolRow) << c.name;
    EXPECT_EQ(Present(CD::kComment), c.commentRow) << c.name;
    EXPECT_FALSE(Present(CD::kFixedAssign)) << c.name;
    if (c.protocolRow) {
      EXPECT_EQ(Item(Pr(1)).rect.bottom, c.protocolBottom) << c.name;
    }
    // The window-switch list is always there, hidden.
    ASSERT_TRUE(Present(CD::kWindowSwitch)) << c.name;
    EXPECT_LT(Item(CD::kWindowSwitch).rect.left, 0) << c.name;
    ControlDialog::Shutdown();
  }
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::State.AnalysisEdition = false;
}

// DoBeforeRecord moves the list between its visible place at 590 and the mirrored place at -730.
// The second half checks that a rebuild takes in changed settings and still carries over the
// command keys assigned to items.
TEST_F(ControlLayout, MacroRecordingShowsTheWindowSwitchListAndARebuildKeepsCommandKeys) {
  Open();
  ModDialog::RecordingActive = true;
  ControlDialog::DoBeforeRecord();
  EXPECT_EQ(Item(CD::kWindowSwitch).rect.left, 590);
  ModDialog::RecordingActive = false;
  // The second call must find both recording and ConfigMode off to hide the list, so the mode is
  // held at 0 for that call and put back straight afterwards.
  const uint8_t savedMode = ModDialogTools::ConfigMode;
  ModDialogTools::ConfigMode = 0;
  ControlDialog::DoBeforeRecord();
  ModDialogTools::ConfigMode = savedMode;
  EXPECT_EQ(Item(CD::kWindowSwitch).rect.left, -730);

  ModDialogUt::SetCommandKey(ControlDialog::Dialog, CD::kStop, 2, '.', DialogTypes::ModCommand, false, false);
  Setup::Settings.FixedProtocols = 15;
  // No Shutdown or zero height is needed here. Recreate builds the items anew for fifteen
  // protocols and raises the height from 98 to 114, while the key given to Stop above is found
  // again on the new item.
  ControlDialog::Recreate();
  ASSERT_TRUE(ControlDialog::Dialog.open);
  EXPECT_EQ(Item(CD::kStop).keyChar, '.');
  EXPECT_EQ(Item(CD::kStop).keyCode, 2);
  EXPECT_TRUE(Present(Fixed(15)));  // the new layout
  EXPECT_EQ(Setup::Settings.CtrlHeight, 78 + 36);
}

// The window-switch list, shown for macro recording, is used with the mouse:
// the press pops its rows up with the chosen row over the item, the release
// two rows further down chooses the third row, "Switch to Oscilloscope",
// and that target comes to the front; the last row reaches the last target.
int32_t gSwitchedTo = -1;
// A switch procedure is a plain function without arguments, so each target gets its own instance
// with its number built in.
template <int N>
void SwitchedTo() {
  gSwitchedTo = N;
}

TEST_F(ControlLayout, TheWindowSwitchListBringsTheChosenRowsTarget) {
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "Control Window", nullptr, &SwitchedTo<0>);
  WindowSwitch::SetSwitchProc(1, "Configuration", nullptr, &SwitchedTo<1>);
  WindowSwitch::SetSwitchProc(2, "Oscilloscope", nullptr, &SwitchedTo<2>);
  WindowSwitch::SetSwitchProc(3, "Amplifier", nullptr, &SwitchedTo<3>);
  // This setting holds the chosen row, counted from 0. It decides which row lies over the item
  // when the list pops up, and so where a release a given distance below the press lands.
  Setup::Settings.WindowSwitch[78] = 0;
  Open();
  EXPECT_TRUE(ControlDialog::BroadcastCall(5));
  // Asserted before any press, since a list still at its hidden place could not be hit with the
  // mouse.
  ASSERT_EQ(Item(CD::kWindowSwitch).rect.left, 590);
  char row[80] = {};
  // Rows are counted from 1 here, while switch entries and the stored choice count from 0, so row
  // 3 is entry 2.
  ModDialogUt::GetListText(ControlDialog::Dialog, CD::kWindowSwitch, 3, row);
  EXPECT_STREQ(row, "Switch to Oscilloscope");
  // Presses on the list and releases `down` rows below the chosen one.
  auto choose = [&](int down) {
    // The list reaches beyond the window's default width: pressed near its left end.
    const DialogTypes::DialogItem& list = Item(CD::kWindowSwitch);
    const ToolkitTypes::Point press =
        Framework::Global(ControlDialog::Dialog, list.rect.left + 20, (list.rect.top + list.rect.bottom) / 2);
    // The pointer moves straight down by whole menu rows. Taking the row height from the menu code
    // keeps the release on the intended row if that height changes.
    const ToolkitTypes::Point over{static_cast<int16_t>(press.v + down * ToolkitMenus::MenuItemHeight()), press.h};
    ToolkitEvents::AdvanceTicks(60);
    const uint32_t t = ToolkitEvents::TickCount();
    ToolkitEvents::PostMouseDown(press, 0, t);
    ToolkitEvents::PostMouseMove(over, t + 10);
    ToolkitEvents::PostMouseUp(over, 0, t + 20);
    // Reset just before the events are handled, so that the target of an earlier choice cannot
    // pass for the result of this one.
    gSwitchedTo = -1;
    Framework::Drain();
  };
  // Row 0 lies over the item at first, so two rows down is entry 2. That becomes the stored
  // choice, and one row down from it is entry 3.
  choose(2);
  EXPECT_EQ(gSwitchedTo, 2) << "the third row is entry 2";
  EXPECT_EQ(Setup::Settings.WindowSwitch[78], 2);
  choose(1);  // the list now opens with the third row over the item
  EXPECT_EQ(gSwitchedTo, 3) << "the last row reaches the last target";
  WindowSwitch::InitModule();
}

// ---- status line -------------------------------------------------------------

using StatusLine = ControlTest;

// Puts the program's state flags into each combination and calls UpdateStatus directly, without a
// timer. A second call with unchanged flags shows whether the highlight toggles.
TEST_F(StatusLine, TheTextFollowsWhatRunsAndBlinksUnlessIdle) {
  Open();
  struct Case {
    const char* name;
    bool acquiring, protocol, gapFree, trigger;
    uint8_t status, testDovur;
    const char* text;
    bool blinks;
  };
  // Status 1 gives the waiting texts, whose prefix tells an acquisition (aq) from a protocol (ex).
  // In the last row the test dovur state wins over Acquiring: the text stays "idle" instead of
  // "acquiring", and the item still blinks.
  const Case cases[] = {
      {"idle", false, false, false, false, 0, 0, "idle", false},
      {"series", true, false, false, false, 0, 0, "acquiring", true},
      {"trigger", true, false, false, true, 0, 0, "wait for trigger", true},
      {"gap-free", true, false, true, false, 0, 0, "gap-free", true},
      {"series waits", true, false, false, false, 1, 0, "aq: waiting", true},
      {"protocol", false, true, false, false, 0, 0, "run protocol", true},
      {"protocol waits", false, true, false, false, 1, 0, "ex: waiting", true},
      {"noise", false, false, false, false, 0, 2, "noise", true},
      // TestDovurKind 0: the test dovur state shows "idle" (code 9), blinking
      {"test dovur", false, false, false, false, 0, 1, "idle", true},
      {"test dovur acquires", true, false, false, false, 0, 1, "idle", true},
  };
  for (const Case& c : cases) {
    StimBase::State.Acquiring = c.acquiring;
    StimBase::State.ProtocolRunning = c.protocol;
    GapFree::SetAcquiring(c.gapFree);
    ControlDialog::WaitingForTrigger = c.trigger;
    StimBase::State.ProgramStatus = c.status;
    StimBase::State.TestDovurState = c.testDovur;
    ControlDialog::UpdateStatus();
    EXPECT_EQ(TextOf(CD::kStatus), c.text) << c.name;
    // Whether the item is lit at this point depends on how many updates the earlier cases made.
    // Blinking is therefore judged by the change between two updates, not by a fixed state.
    const bool lit = Lit(CD::kStatus);
    ControlDialog::UpdateStatus();
    EXPECT_EQ(Lit(CD::kStatus) != lit, c.blinks) << c.name;
    EXPECT_EQ(TextOf(CD::kStatus), c.text) << c.name;
  }
  GapFree::SetAcquiring(false);
  ControlDialog::WaitingForTrigger = false;
  StimBase::State.Acquiring = false;
  StimBase::State.ProtocolRunning = false;
  StimBase::State.TestDovurState = 0;
  ControlDialog::UpdateStatus();
  EXPECT_FALSE(Lit(CD::kStatus));  // idle: the highlight is off

  // Once quitting, every update forces the status back to quit.
  ControlDialog::SetStatus(StimBase::StatusQuit);
  EXPECT_TRUE(ControlDialog::Terminate);
  // Setting the status directly does not clear Terminate, and the next update puts quit back.
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  ControlDialog::UpdateStatus();
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
}

// The Oscilloscope's current-scale warning of the test dovur blinks with
// the status item: drawn while the item is dark, not while it is lit.
TEST_F(StatusLine, TheIScaleWarningBlinksWithTheStatusItem) {
  Open();
  auto& s = Setup::Settings;
  s.OsciLeft = 40;
  s.OsciTop = 400;
  s.OsciWidth = 400;
  s.OsciHeight = 289;
  OsciDialog::ModuleInit();
  OsciDialog::InitModule();
  ASSERT_TRUE(OsciDialog::Initialize());
  Graphics::GraphicsWindow* area = Display::GetOnScreenWindow();
  ASSERT_NE(area, nullptr);
  // Counts the pure red pixels over 400 by 289, the size the Oscilloscope window was given above.
  // The warning is recognised by its colour, so its exact place does not matter.
  auto red = [] {
    const ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OsciDialog::Dialog.macWindow);
    int32_t n = 0;
    for (int v = 0; v < 289; ++v)
      for (int h = 0; h < 400; ++h) n += ToolkitDraw::GetPixel32(port, h, v) == 0xFF0000;
    return n;
  };
  StimBase::State.TestDovurState = 1;
  // A scale other than 1.0 brings up the warning. The scale is set back to 1.0 at the end, because
  // it is shared state.
  Display::IScale = 0.5;
  // Two updates in a row give one lit and one dark state, in whichever order, so both halves of
  // the rule are checked.
  for (int blink = 0; blink < 2; ++blink) {
    ControlDialog::UpdateStatus();
    const bool lit = Lit(CD::kStatus);
    // The area is wiped to white on each pass. Otherwise a warning drawn on the pass before would
    // still be counted while the item is lit.
    Graphics::SetRGBBackColor(area, Graphics::RGBColor{65535, 65535, 65535});
    Graphics::ClearWindow(area);
    Display::TestDovurWarning();
    EXPECT_EQ(red() > 0, !lit) << "status item lit: " << lit;
  }
  StimBase::State.TestDovurState = 0;
  Display::IScale = 1.0;
  ControlDialog::UpdateStatus();
  OsciDialog::Shutdown();
}

// StartRunning puts the shown name on a stack and StopRunning brings it back. StatusIndex counts
// the names lying under the shown one, so it is 0 with a single activity and stops growing at 11.
TEST_F(StatusLine, ActivityNamesStackElevenDeepAndAreCutAt32Characters) {
  Open();
  for (int i = 1; i <= 13; ++i) {
    const std::string name = "step" + std::to_string(i);
    ControlDialog::StartRunning(Strings::CStr::Of(name));
    EXPECT_EQ(TextOf(CD::kStatus), name);
  }
  // After step12 the eleven places hold step1 to step11. step13 finds no room and takes the place
  // of step12 as the shown name.
  EXPECT_EQ(ControlDialog::StatusIndex, 11);
  EXPECT_STREQ(ControlDialog::StatusText, "step13");  // the twelfth was replaced
  std::vector<std::string> shown;
  // Thirteen starts need only twelve stops: the first shows step11, the eleventh step1 and the
  // twelfth idle, because step12 was not stacked.
  for (int i = 1; i <= 12; ++i) {
    ControlDialog::StopRunning();
    shown.push_back(TextOf(CD::kStatus));
  }
  EXPECT_EQ(shown.front(), "step11");
  EXPECT_EQ(shown[10], "step1");
  EXPECT_EQ(shown.back(), "idle");
  EXPECT_FALSE(StimBase::State.ActionRunning);

  // A name of 32 characters is shown whole; a longer one is cut to 32, and
  // the stacked name comes back whole.
  ControlDialog::StartRunning("Export_of_marked_series_to_Igor_");
  EXPECT_EQ(TextOf(CD::kStatus), "Export_of_marked_series_to_Igor_");
  ControlDialog::StartRunning("Recomputing_lock-in_of_marked_targets");
  EXPECT_EQ(TextOf(CD::kStatus), "Recomputing_lock-in_of_marked_ta");
  ControlDialog::StopRunning();
  EXPECT_EQ(TextOf(CD::kStatus), "Export_of_marked_series_to_Igor_");
  ControlDialog::StartRunning("nested");
  // Two names are open here. A single AbortRunning drops both, where StopRunning would have
  // brought the first one back.
  ControlDialog::AbortRunning();
  EXPECT_FALSE(StimBase::State.ActionRunning);
  EXPECT_EQ(ControlDialog::StatusIndex, 0);
  EXPECT_EQ(TextOf(CD::kStatus), "idle");
}

// StartRunning turns a leftover Stop into running when nothing else is active. During an
// acquisition it leaves the status alone, so naming an activity does not cancel a Stop meant for
// the acquisition.
TEST_F(StatusLine, StartingAnActivitySetsTheProgramRunningUnlessSomethingRuns) {
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  ControlDialog::StartRunning("printing");  // no window: the status still changes
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
  ControlDialog::StopRunning();
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  StimBase::State.Acquiring = true;
  ControlDialog::StartRunning("printing");
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusStop);
  StimBase::State.Acquiring = false;
}

// ---- buttons ---------------------------------------------------------------------

using Buttons = ControlTest;

// The Stop, Break, Next and Wait switches all show the one program status. Choosing another
// therefore darkens the switch that was lit, without a click on it.
TEST_F(Buttons, ClicksSetTheProgramStatusAndTheSwitchesFollowIt) {
  Open();
  Click(CD::kStop);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusStop);
  EXPECT_TRUE(Lit(CD::kStop));
  Click(CD::kBreak);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  EXPECT_TRUE(Lit(CD::kBreak));
  EXPECT_FALSE(Lit(CD::kStop));
  Click(CD::kNext);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusNext);
  EXPECT_TRUE(Lit(CD::kNext));
  EXPECT_FALSE(Lit(CD::kBreak));
  Click(CD::kNext);  // switched off: running
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
  EXPECT_FALSE(Lit(CD::kNext));

  // Wait while nothing runs means running; during a protocol it waits.
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  // The status was set to Stop just before, so running can only be the result of this click and
  // not a leftover.
  Click(CD::kWait);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
  EXPECT_FALSE(Lit(CD::kWait));
  StimBase::State.ProtocolRunning = true;
  Click(CD::kWait);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusWait);
  EXPECT_TRUE(Lit(CD::kWait));
  // The click itself brings the status line up to date; no timer tick or UpdateStatus call lies in
  // between.
  EXPECT_EQ(TextOf(CD::kStatus), "ex: waiting");
  Click(CD::kResume);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
  EXPECT_EQ(TextOf(CD::kStatus), "run protocol");
  EXPECT_FALSE(Lit(CD::kWait));
  StimBase::State.ProtocolRunning = false;

  // Resume is the trigger while a sweep waits for one; the status line
  // switches it off once no trigger is awaited.
  ControlDialog::WaitingForTrigger = true;
  Click(CD::kResume);
  EXPECT_TRUE(ControlDialog::TriggerItem);
  ControlDialog::WaitingForTrigger = false;
  ControlDialog::UpdateStatus();
  EXPECT_FALSE(ControlDialog::TriggerItem);
}

// Aborted is what a long operation asks on its turns. It has to let waiting clicks through and
// then tell a Break, which ends a named activity, from a Stop, which does not.
TEST_F(Buttons, AbortedLetsBreakReachANamedActivityButNotStop) {
  Open();
  struct Case {
    const char* name;
    bool activity;
    int32_t click;  // 0: none
    uint8_t status;
    bool aborted;
  };
  // Break counts only while an activity is named. Quit ends the operation without a click or an
  // activity.
  const Case cases[] = {
      {"activity, Stop", true, CD::kStop, 0, false},
      {"activity, Break", true, CD::kBreak, 0, true},
      {"no activity, Break", false, CD::kBreak, 0, false},
      {"no activity, quit", false, 0, StimBase::StatusQuit, true},
  };
  for (const Case& c : cases) {
    StimBase::State.ProgramStatus = c.status;
    if (c.activity) ControlDialog::StartRunning("exporting");
    if (c.click != 0) {
      // The click arrives while the operation runs: Aborted lets it through.
      ToolkitEvents::AdvanceTicks(60);
      // The click is only queued here and nothing drains the queue, so delivering it is left to
      // the Aborted calls below.
      ToolkitEvents::PostClick(Framework::Middle(ControlDialog::Dialog, Item(c.click)));
      ToolkitEvents::AdvanceTicks(2);
    }
    // A long loop asks on every turn; the event loop's poll is due each time.
    bool aborted = false;
    // Each turn moves the clock on by a second. A case that expects false goes through all five
    // turns, so the click has had several polls to arrive.
    for (int turn = 0; turn < 5 && !aborted; ++turn) {
      frametest::gNow += 1.0;
      aborted = ControlDialog::Aborted();
    }
    EXPECT_EQ(aborted, c.aborted) << c.name;
    // Shows that the Stop click was really delivered: the status changed although Aborted kept
    // answering false.
    if (c.click == CD::kStop) {
      EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusStop) << c.name;
    }
    // The named activity and the StopLoop flag are cleared so that neither carries over into the
    // next case.
    ControlDialog::AbortRunning();
    StimBase::State.StopLoop = false;
  }
}

// A new average is refused with an alert during an acquisition and the old 4 stays. The comment is
// copied into the series being recorded, and with ClearComment set the entry field is emptied
// afterwards.
TEST_F(Buttons, TheAverageIsRefusedWhileAcquiringAndTheCommentGoesToTheSeries) {
  Open();
  Enter(CD::kAverage, 4);
  EXPECT_EQ(ControlDialog::RunningAverage, 4);
  StimBase::State.Acquiring = true;
  Enter(CD::kAverage, 9);
  EXPECT_EQ(ControlDialog::RunningAverage, 4);
  EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Cannot change Running Average while acquiring !"}));
  StimBase::State.Acquiring = false;

  SeriesRecord series{};
  StimBase::State.RecordingSeries = &series;
  Setup::Settings.ClearComment = true;
  Strings::Assign(StimBase::State.Comment, "cell 3, after drug");
  ModDialog::Execute(ControlDialog::Dialog, CD::kComment);
  EXPECT_STREQ(series.Comment, "cell 3, after drug");
  EXPECT_STREQ(StimBase::State.Comment, "");  // ClearComment
  // The record is a local variable, so the shared pointer to it is cleared before it goes out of
  // scope.
  StimBase::State.RecordingSeries = nullptr;
}

// StoreData is the wish to store, while the lit switch tells whether data really are stored. After
// the cancelled chooser the two differ: StoreData is true and the switch stays dark.
TEST_F(Buttons, StoreAsksForANewDataFileAndShowsWhetherOneIsStored) {
  // No experiment name to open by itself: the chooser is the only way.
  Setup::Settings.AutoName = false;
  Setup::Settings.DataFile[0] = 0;
  Open();
  StimBase::State.StoreData = false;
  Click(CD::kStore);  // no data file: a new one is asked for; the chooser is cancelled
  EXPECT_TRUE(StimBase::State.StoreData);
  EXPECT_FALSE(Lit(CD::kStore));  // nothing is stored
  ControlDialog::SetStore(false);
  EXPECT_FALSE(StimBase::State.StoreData);
  // Without an automatic name nothing opens before a series.
  Setup::Settings.AutoName = false;
  ControlDialog::ActivateStore();
  EXPECT_FALSE(Lit(CD::kStore));
}

// The Store switch shows whether data are stored: it follows an experiment
// being opened and closed, and a protocol's File event switching storing.
TEST_F(Buttons, TheStoreSwitchFollowsTheExperimentAndTheProtocolsFileEvent) {
  const std::string folder = frametest::TempFolder() + "storeswitch";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Strings::AssignStd(Setup::Settings.DataFile, folder + "/Cell.dat");
  Setup::Settings.AutoName = false;
  Open();
  StimBase::State.StoreData = true;
  // The wish to store is already set, but no experiment is open, so the switch has to start out
  // dark. This makes the change after OpenFiles visible.
  ASSERT_FALSE(Lit(CD::kStore));
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 2, true));
  EXPECT_TRUE(Lit(CD::kStore)) << "a new experiment is stored";
  struct Step {
    uint8_t fileStore;  // 1 on, 2 off
    bool lit;
  };
  // Off comes first because the switch is lit at this point; in this order each step has to change
  // it.
  for (const Step& step : {Step{2, false}, Step{1, true}}) {
    ProtBase::FileParams params{};
    params.FileStore = step.fileStore;
    ASSERT_TRUE(ProtRunProcs::FileOpEvent(params, false));
    EXPECT_EQ(Lit(CD::kStore), step.lit) << int(step.fileStore);
  }
  FileIO::DoClose();
  // The last step switched storing on again, so the switch goes dark because of the close alone.
  EXPECT_FALSE(Lit(CD::kStore)) << "no experiment open";
  TreeTools::DeleteTrees(StimBase::State.DataFile);
  std::filesystem::remove_all(folder);
}

// ---- timer -------------------------------------------------------------------------

using Timer = ControlTest;

// TimerDigits is the length of the time text: 8 for whole seconds, then 10, 11 and 12 with one,
// two and three decimals. The elapsed 3723.456 seconds are 1 hour, 2 minutes and 3.456 seconds.
TEST_F(Timer, TheDigitsChooseTheTextAndTheDisplayStep) {
  struct Case {
    int16_t digits;
    const char* timer;
    double step;
  };
  const Case cases[] = {{8, "01:02:03", 1.0},
                        {10, "01:02:03.4", 0.1},
                        {11, "01:02:03.45", 0.01},
                        {12, "01:02:03.456", 1.0},
                        {40, "01:02:03.456", 1.0}};  // a hand-edited file: held to 12
  Open();
  for (const Case& c : cases) {
    Setup::Settings.TimerDigits = c.digits;
    gClock = 5000.0;
    ControlDialog::ResetTimer();
    gClock = 5000.0 + 3723.456;
    ControlDialog::NextTimerDisplay = gClock - 0.5;  // not behind: the steps accumulate
    const double due = ControlDialog::NextTimerDisplay;
    ControlDialog::TimerTick();
    EXPECT_EQ(TextOf(CD::kTimer), c.timer) << c.digits;
    // Only the length of the time of day is compared, which follows the same digits setting as the
    // timer.
    EXPECT_EQ(TextOf(CD::kTime).size(), std::string(c.timer).size()) << c.digits;
    // The next display is one step after the last due time, or half a step from now if that is not
    // more than 0.1 ahead. With due half a second ago, a step of 1.0 gives clock + 0.5; a step of
    // 0.1 would give clock - 0.4, so clock + 0.05 is used.
    const double expected = due + c.step > gClock + 0.1 ? due + c.step : gClock + c.step / 2;
    EXPECT_DOUBLE_EQ(ControlDialog::NextTimerDisplay, expected) << c.digits;
  }
}

TEST_F(Timer, AMainLoopBlockedForLongerThanAStepDoesNotAccumulateSteps) {
  Open();
  Setup::Settings.TimerDigits = 8;
  gClock = 100.0;
  ControlDialog::ResetTimer();
  EXPECT_EQ(TextOf(CD::kTimer), "00:00:00");
  EXPECT_DOUBLE_EQ(ControlDialog::NextTimerDisplay, 101.0);
  gClock = 100.9;
  ControlDialog::TimerTick();  // not due: nothing changes
  EXPECT_DOUBLE_EQ(ControlDialog::NextTimerDisplay, 101.0);
  gClock = 107.25;  // blocked for six seconds
  // One step after the missed 101.0 would be 102.0, long past, so the next display is set to
  // 107.25 + 0.5 = 107.75. This one tick shows the elapsed 7.25 seconds as 7 and the seconds
  // missed in between are skipped.
  ControlDialog::TimerTick();
  EXPECT_EQ(TextOf(CD::kTimer), "00:00:07");
  EXPECT_DOUBLE_EQ(ControlDialog::NextTimerDisplay, 107.75);
}

// The drift between the clocks is looked at when NextTimeCheck is due. It is corrected from 10
// seconds upwards in either direction, and left alone while an acquisition or a protocol runs.
TEST_F(Timer, TheClockIsResynchronisedOnlyForJumpsOfTenSecondsWhileIdle) {
  struct Case {
    const char* name;
    double drift;
    bool acquiring, protocol;
    bool resync;
  };
  const Case cases[] = {{"10 s", 10.0, false, false, true},
                        {"-12 s", -12.0, false, false, true},
                        {"9 s", 9.0, false, false, false},
                        {"while acquiring", 30.0, true, false, false},
                        {"while a protocol runs", 30.0, false, true, false}};
  for (const Case& c : cases) {
    Resyncs().clear();
    gClock = 2000.0;
    gDrift = c.drift;
    StimBase::State.Acquiring = c.acquiring;
    StimBase::State.ProtocolRunning = c.protocol;
    StimBase::State.MonitorDue = 5.0;
    // Zero makes the check due on the next tick. MonitorDue was set to 5.0 as a mark: it survives
    // an ordinary check and is cleared by a resynchronisation.
    ControlDialog::NextTimeCheck = 0.0;
    ControlDialog::TimerTick();
    EXPECT_EQ(!Resyncs().empty(), c.resync) << c.name;
    if (c.resync) {
      EXPECT_DOUBLE_EQ(Resyncs().front(), c.drift) << c.name;
      EXPECT_DOUBLE_EQ(ControlDialog::NextTimeCheck, 0.0) << c.name;  // checked again next tick
      EXPECT_DOUBLE_EQ(StimBase::State.MonitorDue, 0.0) << c.name;
    } else {
      // Without a correction the next check is put a minute ahead, 2000 + 60.
      EXPECT_DOUBLE_EQ(ControlDialog::NextTimeCheck, 2060.0) << c.name;
      EXPECT_DOUBLE_EQ(StimBase::State.MonitorDue, 5.0) << c.name;
    }
  }
  StimBase::State.Acquiring = false;
  StimBase::State.ProtocolRunning = false;
  // The next check comes at most a minute later.
  Resyncs().clear();
  gDrift = 0.0;
  ControlDialog::NextTimeCheck = 0.0;
  // This tick finds no drift and sets the next check to 2060. The drift of 15 seconds that follows
  // goes unnoticed at 2059 and is corrected at 2060, so the check is due at the exact time and not
  // just after it.
  ControlDialog::TimerTick();
  gDrift = 15.0;
  gClock += 59.0;
  ControlDialog::TimerTick();
  EXPECT_TRUE(Resyncs().empty());
  gClock += 1.0;
  ControlDialog::TimerTick();
  EXPECT_EQ(Resyncs(), (std::vector<double>{15.0}));
}

// The window is not opened here: the timer tick blinks the record switch without it.
TEST_F(Timer, TheMacroRecordSwitchBlinksAtMostEveryHalfSecondWhileRecording) {
  ProtDialog::MacroBlinks = 0;
  MacrosTools::SetRecordMode(true, &ProtDialog::AddMacroText, nullptr, nullptr, "", -1);
  ASSERT_TRUE(ProtDialog::IsRecording());
  // The blink at 10.0 holds off the next until 10.5, so 10.2 and 10.4 do nothing. The one at 10.5
  // holds off 10.9 and lets 11.0 through.
  for (double t : {10.0, 10.2, 10.4, 10.5, 10.9, 11.0}) {
    gClock = t;
    ControlDialog::TimerTick();
  }
  EXPECT_EQ(ProtDialog::MacroBlinks, 3);  // at 10.0, 10.5 and 11.0
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", -1);
  // Nine seconds after the last blink another would be long due, so the unchanged count shows that
  // the end of recording stops the blinking.
  gClock = 20.0;
  ControlDialog::TimerTick();
  EXPECT_EQ(ProtDialog::MacroBlinks, 3);
}

}  // namespace
