// The "Probe Selectors" window on the headless toolkit: its items by board
// and position, its size, greying and enabling, the switches, the position
// field and the gate while a series is acquired, driven by clicks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "lab/probes/ProbeSelector.h"
#include "ui/dialogs/ModDialogTools.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "shell/WindowSwitch.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "records/StimBase.h"
#include "stimulus/PgfBase.h"
#include "tests/lab/probes/ProbeSupport.h"
#include "tests/ui/dialogs/WindowSwitchPick.h"
#include "ui/dialogs/ModDialogUt.h"

namespace {

using probetest::ProbeRig;

constexpr int ProbeBox(int a, int p) { return 16 * (a - 1) + p + 2; }
constexpr int ProbeSwitch(int a, int p) { return 16 * (a - 1) + p + 162; }
constexpr int ColumnBox(int p) { return 130 + p; }
constexpr int ColumnSwitch(int p) { return 290 + p; }
constexpr int QorBox(int a) { return 146 + a; }

class ProbeWindowTest : public ProbeRig {
 protected:
  static bool Visible(int item) { return Defined(item) && Item(item)->visible; }
  static std::string Name(int item) { return Defined(item) ? Item(item)->name : "-"; }
  static std::string Title(int item) { return Defined(item) ? Item(item)->text : "-"; }
};

TEST_F(ProbeWindowTest, ItemsAndSizeFollowBoardsAndPositions) {
  struct Case {
    int boards, positions, width, height;
    bool qorBoxes, qorText, probeBoxes, columnItems, positionItems, params;
  } cases[] = {
      {2, 4, 457, 91, true, false, true, true, true, true},
      {1, 4, 457, 61, false, true, true, false, true, true},   // one board: text, no column boxes
      {4, 1, 254, 86, true, false, false, false, false, true}, // one position: no position items
      {1, 1, 254, 41, false, true, false, false, false, false},
      {3, 6, 649, 106, true, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boards) + "x" + std::to_string(c.positions));
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    AmplSettings::Section.ProbeSelProbes = 0;
    Unit(c.boards, c.positions);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(ProbeSelector::Dialog, left, top, width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(AmplSettings::Section.ProbeSelProbes, c.positions);
    EXPECT_EQ(Visible(QorBox(1)), c.qorBoxes);
    EXPECT_EQ(Defined(155), c.qorText);
    EXPECT_EQ(Visible(ProbeBox(c.boards, c.positions)), c.probeBoxes);
    EXPECT_EQ(Visible(ColumnBox(c.positions)), c.columnItems);
    EXPECT_EQ(Visible(ColumnSwitch(c.positions)), c.columnItems);
    for (int item : {307, 308, 309, 1, 2}) EXPECT_EQ(Defined(item), c.positionItems) << item;
    for (int item : {313, 314, 16 * c.boards + 299, 16 * c.boards + 427}) EXPECT_EQ(Defined(item), c.params) << item;
    EXPECT_TRUE(Visible(ProbeSwitch(c.boards, c.positions)));
    for (int item : {310, 311, 312, 571}) EXPECT_TRUE(Defined(item)) << item;
  }
  // Names and titles by formula: board 2, position 3 of a 2 x 4 unit.
  ProbeSelector::Shutdown();
  ProbeSelector::InitModule();
  Unit(2, 4);
  EXPECT_EQ(Name(21), "ActProbe203");
  EXPECT_EQ(Name(181), "SetProbe203");
  EXPECT_EQ(Title(181), "Probe 6");
  EXPECT_EQ(Name(293), "SetColumn3");
  EXPECT_EQ(Title(293), "Set 3");
  EXPECT_EQ(Name(148), "Qor2");
  EXPECT_EQ(Title(148), "QOR 2");
  EXPECT_EQ(Name(331), "Param2");
  EXPECT_EQ(Name(459), "ParamH2");
  EXPECT_EQ(Title(459), "2");
  EXPECT_EQ(Title(313), "");
}

// The window-switch list switches to the window picked in it, also in a
// unit of several positions, whose top row holds the position items.
TEST_F(ProbeWindowTest, TheWindowSwitchListSwitchesToThePickedWindow) {
  windowswitchpick::InstallTwoTargets();
  for (const auto& [boards, positions] : {std::pair{1, 1}, std::pair{2, 4}, std::pair{3, 6}}) {
    SCOPED_TRACE(std::to_string(boards) + "x" + std::to_string(positions));
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    Unit(boards, positions);
    windowswitchpick::PickEachTarget(ProbeSelector::Dialog, 571);
  }
  WindowSwitch::InitModule();
}

TEST_F(ProbeWindowTest, ADeactivatedBoardIsGreyedAndPositionsCannotBringItsProbesBack) {
  Unit(2, 4);
  for (int p = 1; p <= 4; ++p) ASSERT_TRUE(ProbeSelector::ProbeFlag(2, p));
  EXPECT_TRUE(ProbeSelector::ProbeSwitchOn(1, 1));
  Click(QorBox(2));
  EXPECT_FALSE(ProbeSelector::AmplifierFlag(2));
  const Setup::SettingsRecord& s = Setup::Settings;
  for (int p = 1; p <= 4; ++p) {
    EXPECT_FALSE(ProbeSelector::ProbeFlag(2, p)) << p;
    EXPECT_TRUE(ProbeSelector::ProbeFlag(1, p)) << p;
    EXPECT_FALSE(Item(ProbeBox(2, p))->enabled);
    EXPECT_FALSE(Item(ProbeSwitch(2, p))->enabled);
    const auto grey = DialogTypes::HighColor(*Item(ProbeSwitch(2, p)));
    EXPECT_EQ(grey.red, (s.SwitchOnRGB.red + s.SwitchOffRGB.red) / 2);
  }
  // Position 3 off, then on again: only board 1's probe comes back.
  Click(ColumnBox(3));
  EXPECT_FALSE(ProbeSelector::PositionFlag(3));
  EXPECT_FALSE(ProbeSelector::ProbeFlag(1, 3));
  Click(ColumnBox(3));
  EXPECT_TRUE(ProbeSelector::PositionFlag(3));
  EXPECT_TRUE(ProbeSelector::ProbeFlag(1, 3));
  EXPECT_FALSE(ProbeSelector::ProbeFlag(2, 3));
  // A position's flag is the OR of its probes.
  Click(ProbeBox(1, 3));
  EXPECT_FALSE(ProbeSelector::PositionFlag(3));
  // "Activate All" brings back the active board's probes only.
  Click(1);
  EXPECT_TRUE(ProbeSelector::ProbeFlag(1, 3));
  EXPECT_FALSE(ProbeSelector::ProbeFlag(2, 3));
  Click(2);
  for (int p = 1; p <= 4; ++p) EXPECT_FALSE(ProbeSelector::PositionFlag(p)) << p;
}

TEST_F(ProbeWindowTest, SwitchesMoveOneBoardOrAllAndRefuseInactivePositions) {
  Unit(2, 4);
  EXPECT_EQ(At(), std::make_pair(1, 1));
  Click(ProbeSwitch(2, 3));
  EXPECT_EQ(At(), std::make_pair(2, 3));
  EXPECT_EQ(ProbeSelector::ActiveColumn, 1);  // the boards are apart now
  EXPECT_TRUE(ProbeSelector::ProbeSwitchOn(2, 3));
  EXPECT_FALSE(ProbeSelector::ProbeSwitchOn(2, 1));
  Click(ColumnSwitch(4));
  EXPECT_EQ(ProbeSelector::ActiveColumn, 4);
  EXPECT_EQ(Q9Select::GetStateAdr(0)->Selector, 4);
  EXPECT_EQ(Q9Select::GetStateAdr(1)->Selector, 4);
  EXPECT_EQ(At(), std::make_pair(2, 4));  // the active board stays the active one
  // An inactive position's switch goes back.
  Click(ColumnBox(2));
  Click(ColumnSwitch(2));
  EXPECT_EQ(ProbeSelector::ActiveColumn, 4);
  EXPECT_TRUE(ProbeSelector::ColumnSwitchOn(4));
  EXPECT_FALSE(ProbeSelector::ColumnSwitchOn(2));

  // The position field: the first active position at or after the entry.
  Click(ColumnBox(3));
  Enter(308, 3);
  EXPECT_EQ(ProbeSelector::ActiveColumn, 4);
  Click(ColumnSwitch(1));
  ASSERT_EQ(ProbeSelector::ActiveColumn, 1);
  Click(ColumnBox(4));  // positions 2..4 inactive
  Enter(308, 3);
  EXPECT_EQ(ProbeSelector::ActiveColumn, 1);
  EXPECT_EQ(Q9Select::GetStateAdr(0)->Selector, 1);
}

TEST_F(ProbeWindowTest, WhileAcquiringOnlyTheActiveFlagsMayChange) {
  Unit(2, 4);
  StimBase::State.Acquiring = true;
  Click(ColumnSwitch(3));
  Click(ProbeSwitch(2, 2));
  Click(307);
  EXPECT_EQ(ProbeSelector::ActiveColumn, 1);
  EXPECT_EQ(At(), std::make_pair(1, 1));
  EXPECT_EQ(AlertLines(), std::vector<std::string>(3, " ## Cannot set Probe Selector while acquiring. ## "));
  Click(ProbeBox(2, 2));
  Click(ColumnBox(4));
  EXPECT_FALSE(ProbeSelector::ProbeFlag(2, 2));
  EXPECT_FALSE(ProbeSelector::PositionFlag(4));
  EXPECT_EQ(AlertLines().size(), 3u);
  StimBase::State.Acquiring = false;
  Click(307);  // "Next Position": 2 is still active through board 1
  EXPECT_EQ(ProbeSelector::ActiveColumn, 2);
  // A disabled item is refused without a line.
  Click(QorBox(2));
  NotebookCapture::ClearLines();
  EXPECT_TRUE(ProbeSelector::CheckModification(ProbeSwitch(2, 1)));
  EXPECT_TRUE(AlertLines().empty());
}

TEST_F(ProbeWindowTest, TheParameterFieldsShowThePoolRowOfEachBoard) {
  Stim::StimRootRecord root{};
  for (int r = 0; r < Stim::ParamRows; ++r)
    for (int p = 0; p < Stim::ParamsPerRow; ++p) root.ParamValues[r][p] = 10 * r + p;
  for (int p = 0; p < Stim::ParamsPerRow; ++p) Strings::AssignStd(root.ParamNames[p], "V" + std::to_string(p + 1));
  Stim::StimRootRecord* saved = PgfBase::PgfPoolRoot;
  PgfBase::PgfPoolRoot = &root;
  Unit(3, 2);
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(16 * 2 + 299)), 10.0);  // board 2, p-1
  ProbeSelector::TargetParam = 4;
  ProbeSelector::SetTargetParams();
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(16 * 3 + 299)), 23.0);
  // The fields show their values, not the "***" of a value too wide.
  ModDialog::DialogPtr = &ProbeSelector::Dialog;
  for (const auto& [item, digits] : {std::pair{16 * 2 + 299, "13"}, std::pair{16 * 3 + 299, "23"}}) {
    ModDialogTools::ConvertToString(item);
    const std::string shown = Item(item)->text;
    EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.find_first_not_of(' '), 2), digits) << shown;
  }
  ProbeSelector::UpdateParams();
  EXPECT_STREQ(Item(313)->part.list.entries[2].text, "V3");
  PgfBase::PgfPoolRoot = saved;
}

// "For All Do": a command line naming no item is refused as it is typed;
// a good one runs at every active probe ("Do It"), here "Next Position",
// which each run presses once more.
TEST_F(ProbeWindowTest, ForAllDoRunsTheTypedCommandAtEveryActiveProbe) {
  Unit(1, 4);
  auto type = [](const char* text) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(ProbeSelector::Dialog, *Item(311)), 0);
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    frametest::HeldFramework::Drain();
  };
  Click(1);  // show and front the window
  Alert::ClearMessages();
  type("ProbeSelector Nothing 3");
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{" ## Error: target item not found ## "});
  Alert::ClearMessages();
  // Positions 1 and 3 active: "Do It" visits both, each run steps on.
  for (int p : {2, 4}) Click(ProbeBox(1, p));
  type("ProbeSelector ColumnNext");
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  Click(310);
  EXPECT_TRUE(AlertLines().empty()) << AlertLines().front();
  // At position 3 the run steps on to 1; back at its own position 1 the
  // board runs it last and steps on to 3: two runs.
  EXPECT_EQ(ProbeSelector::ActiveColumn, 3);
  EXPECT_EQ(At(), std::make_pair(1, 3));
}


// The window's place stored in the amplifier settings is the place for a
// screen factor of 1: the window is put at it scaled once for the present
// screen, and storing the settings again writes back what was read, start
// after start (a place scaled at reading and again at creation would walk
// across the screen by the factor at every start).
TEST_F(ProbeWindowTest, TheStoredPlaceIsScaledOnceForTheScreenAndStoredBackUnchanged) {
  char templ[] = "/tmp/tvnprobesXXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string path = std::string(templ) + "/amp.set";
  // 2 boards x 4 positions: the stored size is the computed one (457 x 91).
  const std::string stored = "Ampl_ProbeSelLeft 20\nAmpl_ProbeSelTop 100\nAmpl_ProbeSelWidth 457\n"
                             "Ampl_ProbeSelHeight 91\nAmpl_ProbeSelProbes 4\n";
  std::ofstream(path) << stored;
  const double factor = MacEnv::ScreenFactor;
  MacEnv::ScreenFactor = 2.0;
  auto settings = [&](uint8_t direction) {
    IOBase::ByteFile file{};
    const IOBase::OpenMode mode = direction != 0 ? IOBase::OpenWrite | IOBase::OpenCreate : IOBase::OpenRead;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(path), nullptr, mode, file));
    TextFile::InitVariables(file, direction != 0);
    (void)AmplInit::ProcessSettings(direction);
    EXPECT_TRUE(IOBytes::Close(file));
  };
  ProbeSelector::Shutdown();
  ProbeSelector::InitModule();
  settings(0);
  Unit(2, 4);
  const auto& onScreen = ProbeSelector::Dialog.position;
  EXPECT_EQ(onScreen.left, 40);
  EXPECT_EQ(onScreen.right - onScreen.left, 2 * 457);
  EXPECT_EQ(onScreen.bottom - onScreen.top, 2 * 91);
  // Store and read back: the file keeps the place it had.
  settings(1);
  settings(0);
  const AmplSettings::SectionRecord& s = AmplSettings::Section;
  EXPECT_EQ(s.ProbeSelLeft, 20);
  EXPECT_EQ(s.ProbeSelTop, 100);
  EXPECT_EQ(s.ProbeSelWidth, 457);
  EXPECT_EQ(s.ProbeSelHeight, 91);
  MacEnv::ScreenFactor = factor;
  std::filesystem::remove_all(templ);
}

// The host starts the toolkit giving new windows or not (FALSE: as out of
// window memory).
void RestartHost(bool windows) {
  ToolkitScreen::Stop();
  ToolkitScreen::ScreenConfig config;
  config.width = 1024;
  config.height = 768;
  config.windows = windows;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
}

// The program's start of a unit with probe selectors makes their window; when
// the host gives no window the user is asked whether to go on ("Exit" the
// default, which an unattended start takes). Without probe selectors nothing
// is made and nothing asked.
TEST_F(ProbeWindowTest, TheStartMakesTheSelectorWindowOrAsksToGoOnWithoutIt) {
  struct Case {
    int32_t positions;
    bool windows;
    int32_t answer;  // 0: none queued
    bool unattended;
    bool asked, result, window;
  } cases[] = {
      {4, true, 0, false, false, true, true},   // the window made at start
      {4, false, 1, false, true, true, false},  // "Continue": the start goes on
      {4, false, 2, false, true, false, false}, // "Exit": the start fails
      {4, false, 0, true, true, false, false},  // unattended: the default
      {0, false, 0, false, false, true, false}, // no probe selectors
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.positions) + (c.windows ? " windows " : " no windows ") + std::to_string(c.answer) +
                 (c.unattended ? " unattended" : ""));
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    Unit(2, c.positions, false);
    RestartHost(c.windows);
    Alert::ClearQuestions();
    if (c.answer != 0) Alert::QueueAnswers({c.answer});
    Alert::Unattended = c.unattended;
    EXPECT_EQ(Amplifier::InitializeHardware(false, false), c.result);
    Alert::Unattended = false;
    EXPECT_EQ(ProbeSelector::WindowExists(), c.window);
    if (!c.asked) {
      EXPECT_TRUE(Alert::Questions().empty());
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u);
      const Alert::Question& q = Alert::Questions().back();
      EXPECT_EQ(q.text, "Probe Selector Dialog not initialized");
      EXPECT_EQ(q.buttons[0], "Continue");
      EXPECT_EQ(q.buttons[1], "Exit");
      EXPECT_EQ(q.buttons[2], "");
      EXPECT_EQ(q.defaultAnswer, 2);
      EXPECT_EQ(Alert::ChoiceDefaulted, c.unattended);
    }
    ProbeSelector::Shutdown();
    RestartHost(true);
  }
}

}  // namespace
