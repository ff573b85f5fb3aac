#include "config/window/StartDialog.h"
#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialogUt.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogPopup.h"
#include "ui/dialogs/ModDialogTools.h"

namespace {

using namespace configtest;
using namespace DialogTypes;
namespace SD = StartDialog;

bool gStageResult = true;
int gStages = 0;
// The hardware the second stage starts with.
uint8_t gStageAmplifier = 0, gStageBoard = 0;
bool gStageHardwareOff = false;  // the second stage drives no hardware
bool Stage() {
  ++gStages;
  gStageAmplifier = Setup::Settings.ActiveAmpl;
  gStageBoard = Setup::Settings.ADBoard;
  gStageHardwareOff = StimBase::State.HardwareOff;
  return gStageResult;
}

class StartDialogTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    gStageResult = true;
    gStages = 0;
    SD::SecondStage = &Stage;
    StimBase::State.HardwareOff = false;
    StimBase::State.NoBoard = false;
    StimBase::State.ProgramStatus = 0;
    StimBase::State.AnalysisEdition = false;
  }
  void TearDown() override {
    SD::Shutdown();
    StimBase::State.AnalysisEdition = false;
    SD::SecondStage = nullptr;
    StimBase::FirstDialogPtr = nullptr;
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SD::Dialog; }
  static uint8_t Value(int item) { return *static_cast<uint8_t*>(D().items[item]->value); }
  // A click on an item; for a list, the choice of a row (counted from 1).
  static void Click(int item, int row = 0) {
    if (row > 0) *static_cast<uint8_t*>(D().items[item]->value) = static_cast<uint8_t>(row - 1);
    ModDialog::Execute(D(), item);
  }
  // A click on a check box: its value flips, then its procedure runs.
  static void Toggle(int item) {
    auto* v = static_cast<uint8_t*>(D().items[item]->value);
    *v = *v != 0 ? 0 : 1;
    ModDialog::Execute(D(), item);
  }
  // The dialog in front, as the main loop shows it.
  void Front() {
    ModDialog::Show(D());
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialogLoop::ActiveTerminal = D().terminal;
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialog::DialogPtr = &D();
    Drain();
  }
  // A list popped up with the mouse: pressed on the item, released over
  // row `row` (counted from 1), or beside the menu (row 0: nothing chosen).
  // The row the list shows lies over the item.
  void Pop(int item, int row) {
    const DialogItem& it = *D().items[item];
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(D(), it.rect.left, it.rect.top + it.textBase - 12, h, v);
    const int shown = Value(item) + 1;
    const ToolkitTypes::Point over =
        row > 0 ? ToolkitTypes::Point{static_cast<int16_t>(v + 4 + (row - shown) * ToolkitMenus::MenuItemHeight()),
                                      static_cast<int16_t>(h + 10)}
                : ToolkitTypes::Point{static_cast<int16_t>(v + 4), 2};
    ToolkitEvents::AdvanceTicks(60);
    const uint32_t t = ToolkitEvents::TickCount();
    ToolkitEvents::PostMouseDown(Middle(D(), it), 0, t);
    ToolkitEvents::PostMouseMove(over, t + 10);
    ToolkitEvents::PostMouseUp(over, 0, t + 20);
    Drain();
  }
  static bool Shown(int item) { return D().items[item]->visible; }
  static bool RowEnabled(int item, int row) {
    return ModDialogUt::ItemEnabled(D(), item, static_cast<int16_t>(row));
  }
};

TEST_F(StartDialogTest, OpensWithQor10UsbOnTheMdk88WhateverTheFileHeld) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 4;
  s.ADBoard = 0;
  ASSERT_TRUE(SD::StartMenu());
  EXPECT_EQ(StimBase::FirstDialogPtr, &D());
  EXPECT_EQ(std::string(D().items[SD::kTitle]->text), "Select Amplifier and AD/DA-board to use:");
  EXPECT_EQ(s.ActiveAmpl, 1);
  EXPECT_EQ(s.AmplVersion, 'T');
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_EQ(Value(6), 1);
  EXPECT_EQ(Value(9), 0);
  EXPECT_EQ(Value(SD::kMdk88), 1);
  EXPECT_EQ(StimBase::State.AmplifierKind, 0);
  EXPECT_FALSE(Shown(SD::kNoADBoard));  // only with a model-800
  EXPECT_TRUE(SD::AutoDetect);
  EXPECT_EQ(std::string(SD::RackSummary), "Boards: Auto Detect");
  EXPECT_EQ(D().items[SD::kBusType]->part.list.entryCount, 6);
}

TEST_F(StartDialogTest, AmplifierRowsResetOrKeepTheirSettings) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  Toggle(SD::kActivate);  // off: racks are configured, not detected
  ASSERT_EQ(Value(SD::kActivate), 0);
  EXPECT_FALSE(SD::AutoDetect);
  Front();
  Pop(SD::kAmplBoards, 5);   // first rack: Double
  Pop(SD::kAmplBoards, 12);  // second rack: Double
  EXPECT_EQ(s.AmplBoards, 4);
  EXPECT_EQ(s.AmplBoard2, 2);
  EXPECT_EQ(std::string(SD::RackSummary), "QOR10_USB/Double + Double");
  Click(SD::kQorVersion, 20);  // "QOR 10 USB Version R"
  EXPECT_EQ(s.AmplVersion, 'R');
  Click(6);  // Qor 10 USB again: kept
  EXPECT_EQ(s.AmplBoards, 4);
  EXPECT_EQ(s.AmplVersion, 'R');
  Click(9);  // Qor 9: reset
  EXPECT_EQ(s.ActiveAmpl, 4);
  EXPECT_EQ(s.AmplBoards, 1);
  EXPECT_EQ(s.AmplBoard2, 0);
  EXPECT_EQ(s.AmplVersion, 'D');
  EXPECT_EQ(s.ADBoard, 0);
  EXPECT_EQ(Value(9), 1);
  EXPECT_EQ(Value(6), 0);
  // Qor 9: at most three boards in one rack, no second rack: those rows
  // cannot be chosen.
  Pop(SD::kAmplBoards, 7);
  Pop(SD::kAmplBoards, 13);
  EXPECT_EQ(s.AmplBoards, 1);
  Pop(SD::kAmplBoards, 6);
  EXPECT_EQ(s.AmplBoards, 3);
  EXPECT_EQ(s.AmplBoard2, 0);
  EXPECT_FALSE(RowEnabled(SD::kAmplBoards, 7));
  EXPECT_FALSE(RowEnabled(SD::kAmplBoards, 12));
}

// The rows of the open rack list that carry a check mark.
std::vector<int> gChecked;
void NoteChecks(ToolkitMenus::MenuEvent kind, int16_t id, int16_t item, void* user) {
  const DialogItem* list = SD::Dialog.items[SD::kAmplBoards];
  if (kind == ToolkitMenus::MenuEvent::Opening && id == list->part.list.menuId) {
    gChecked.clear();
    for (int16_t r = 1; r <= ToolkitMenus::CountMenuItems(list->part.list.menu); ++r) {
      if (ToolkitMenus::GetItemMark(list->part.list.menu, r) == ToolkitMenus::checkMark) gChecked.push_back(r);
    }
  }
  ModDialogPopup::PopupMenuEventHandler(kind, id, item, user);
}

// The rack list checks the rows of the racks configured: the first rack's
// size, and the second rack's size or "empty"; choosing a row checks it
// and leaves the summary shown.
TEST_F(StartDialogTest, TheRackListChecksTheRacksItHolds) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  Toggle(SD::kActivate);  // off: racks are configured, not detected
  Front();
  ToolkitMenus::SetNotifyProc(&NoteChecks, nullptr);
  struct Step {
    int row;  // chosen; 0: only looked at
    int boards, second;
    std::vector<int> checked;
    std::string summary;
  };
  const Step steps[] = {
      {0, 1, 0, {4, 10}, "Boards: QOR10_USB/Single"},
      {5, 2, 0, {5, 10}, "Boards: QOR10_USB/Double"},
      {12, 4, 2, {5, 12}, "QOR10_USB/Double + Double"},
      {10, 2, 0, {5, 10}, "Boards: QOR10_USB/Double"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.row);
    if (step.row > 0) Pop(SD::kAmplBoards, step.row);
    EXPECT_EQ(s.AmplBoards, step.boards);
    EXPECT_EQ(s.AmplBoard2, step.second);
    EXPECT_EQ(Value(SD::kAmplBoards), 0) << "the summary row stays shown";
    EXPECT_EQ(std::string(D().items[SD::kAmplBoards]->text), step.summary);
    gChecked.clear();
    Pop(SD::kAmplBoards, 0);  // opened, and released beside it
    EXPECT_EQ(gChecked, step.checked);
    EXPECT_EQ(s.AmplBoards, step.boards) << "nothing chosen";
  }
  ToolkitMenus::SetNotifyProc(&ModDialogPopup::PopupMenuEventHandler, nullptr);
}

TEST_F(StartDialogTest, Qor800KeepsTheInterfaceOfAModel9Or10) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  Click(4);  // Qor 10 Plus on the VRL-18
  EXPECT_EQ(s.ADBoard, 1);
  Click(11);
  EXPECT_EQ(s.ActiveAmpl, 5);
  EXPECT_EQ(s.AmplVersion, 'C');
  EXPECT_EQ(s.ADBoard, 1);
  EXPECT_EQ(StimBase::State.AmplifierKind, 2);
  Click(17);  // Qor 7
  Click(12);  // from a choice that is no model 9/10: the Mdk 8+8
  EXPECT_EQ(s.ActiveAmpl, 6);
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_TRUE(D().items[SD::kVrl16]->enabled);
}

// "MDK 1600" names the interface that "VRL-1600" stands for: a text under
// it with no radio circle, and a click on it chooses that interface while
// "VRL-1600" shows the choice.
TEST_F(StartDialogTest, Mdk1600IsATextUnderVrl1600) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  Click(11);  // Qor 800: the interfaces can be chosen
  Front();
  const DialogItem& label = *D().items[SD::kMdk1600];
  ASSERT_TRUE(label.enabled);
  ModDialog::ForceUpdate(D());
  ModDialog::Update(D());
  // Where a radio button draws its circle, left of its text.
  const int c = (label.rect.top + label.rect.bottom) / 2;
  const uint32_t paper = Pixel(D(), label.rect.left - 2, c);
  int inked = 0;
  for (int h = label.rect.left + 1; h <= label.rect.left + 15; ++h) {
    for (int v = c - 6; v <= c + 6; ++v) inked += Pixel(D(), h, v) != paper ? 1 : 0;
  }
  EXPECT_EQ(inked, 0) << "no radio circle";
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Global(D(), label.rect.left + 30, c));
  Drain();
  EXPECT_EQ(s.ADBoard, 2);
  EXPECT_EQ(Value(SD::kVrl1600), 1);
  EXPECT_EQ(Value(SD::kMdk1600), 0) << "never on";
}

TEST_F(StartDialogTest, WithoutAnInterfaceContinueRunsInDemoMode) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  Click(11);
  ASSERT_TRUE(Shown(SD::kNoADBoard));
  Click(SD::kNoADBoard);
  EXPECT_EQ(s.ADBoard, 4);
  EXPECT_FALSE(Shown(SD::kActivate));
  EXPECT_FALSE(Shown(SD::kBusType));
  Click(17);  // another amplifier brings the Mdk 8+8 back
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_FALSE(Shown(SD::kNoADBoard));
  Click(11);
  Click(SD::kNoADBoard);
  Click(SD::kContinue);
  EXPECT_TRUE(gStageHardwareOff);
  EXPECT_TRUE(StimBase::State.NoBoard);
  EXPECT_FALSE(s.OsciShow);
  EXPECT_FALSE(s.TermWasVisible);
  EXPECT_TRUE(s.AmplShow);
  EXPECT_EQ(gStages, 1);
  EXPECT_TRUE(D().done);
  EXPECT_FALSE(MacEnv::Terminated);
}

TEST_F(StartDialogTest, TheVersionListShowsOnlyWithoutTheInterface) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  EXPECT_FALSE(Shown(SD::kQorVersion));
  Click(8);  // Qor 10
  Toggle(SD::kActivate);
  ASSERT_TRUE(Shown(SD::kQorVersion));
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(RowEnabled(SD::kQorVersion, row), row >= 6 && row <= 12) << row;
  EXPECT_EQ(Value(SD::kQorVersion), 11);  // "QOR 10 Version U"
  Click(SD::kQorVersion, 8);
  EXPECT_EQ(s.AmplVersion, 'I');
  Toggle(SD::kActivate);
  EXPECT_FALSE(Shown(SD::kQorVersion));
  Click(SD::kContinue);
  EXPECT_FALSE(gStageHardwareOff);
}

// The Activate box decides whether the second stage drives the hardware; a
// program started without hardware (on a data file) opens with it off.
TEST_F(StartDialogTest, TheActivateBoxDecidesWhetherTheHardwareIsDriven) {
  struct Case {
    const char* what;
    bool startedOff;  // hardware off before the dialog opened
    bool toggle;      // the user clicks the Activate box once
    bool boxOn;       // the box as the dialog opens
    bool driven;      // the second stage drives the hardware
  };
  const Case cases[] = {
      {"box left on", false, false, true, true},
      {"box switched off", false, true, true, false},
      {"started on a data file", true, false, false, false},
      {"started on a data file, box switched on", true, true, false, true},
  };
  for (const Case& c : cases) {
    SD::Shutdown();
    StimBase::State.HardwareOff = c.startedOff;
    ASSERT_TRUE(SD::StartMenu()) << c.what;
    EXPECT_EQ(Value(SD::kActivate), c.boxOn ? 1 : 0) << c.what;
    if (c.toggle) Toggle(SD::kActivate);
    Click(SD::kContinue);
    EXPECT_EQ(!gStageHardwareOff, c.driven) << c.what;
  }
}

// The window is 429 pixels wide in every program; its height is one and a
// half times the program's layout height, and every item lies inside it.
TEST_F(StartDialogTest, TheWindowIs429WideAndOneAndAHalfLayoutHeightsHigh) {
  const struct {
    uint8_t kind;
    int height;
  } cases[] = {{0, 477}, {2, 315}, {3, 237}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    StimBase::ProgramKind = c.kind;
    SetupProcs::InitSettings(false);
    ASSERT_TRUE(SD::StartMenu());
    const auto& p = D().position;
    EXPECT_EQ(p.right - p.left, 429);
    EXPECT_EQ(p.bottom - p.top, c.height);
    for (int i = 1; i <= SD::LastItem; ++i) {
      const DialogItem* it = D().items[i];
      if (it == nullptr || it->kind == KindNotKnown) continue;
      EXPECT_LE(it->rect.right, 429) << i;
      EXPECT_LE(it->rect.bottom, c.height) << i;
    }
    SD::Shutdown();
  }
  StimBase::ProgramKind = 0;
}

TEST_F(StartDialogTest, ThePotentiostatChoosesItsModelByVersion) {
  StimBase::ProgramKind = 2;
  SetupProcs::InitSettings(false);
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  EXPECT_EQ(s.ActiveAmpl, 3);  // Zu 300 USB
  EXPECT_EQ(s.AmplVersion, 'L');
  Toggle(SD::kActivate);
  Click(SD::kQorVersion, 15);  // "ZU 340 Version K"
  EXPECT_EQ(s.ActiveAmpl, 3);
  EXPECT_EQ(s.AmplBoards, 2);
  EXPECT_EQ(s.AmplVersion, 'K');
  EXPECT_EQ(Value(6), 1);
}

// The analysis program has no interface to activate: no Activate box, so
// the racks are configured, never detected, and the version list is there
// to choose from.
TEST_F(StartDialogTest, TheAnalysisProgramHasNoActivateBox) {
  StimBase::ProgramKind = 1;
  StimBase::State.AnalysisEdition = true;
  SetupProcs::InitSettings(false);
  auto& s = Setup::Settings;
  ASSERT_TRUE(SD::StartMenu());
  Front();
  const DialogItem* box = D().items[SD::kActivate];
  EXPECT_TRUE(box == nullptr || box->kind == KindNotKnown) << "no Activate box";
  // Nothing is drawn where the box stands in the acquisition program:
  // layout (12, 269), 158 x 16, in pixels of 1.5 layout units.
  ModDialog::ForceUpdate(D());
  ModDialog::Update(D());
  const uint32_t paper = Pixel(D(), 10, 392);
  int inked = 0;
  for (int h = 18; h < 18 + 237; ++h) {
    for (int v = 404 - 24; v < 404; ++v) inked += Pixel(D(), h, v) != paper ? 1 : 0;
  }
  EXPECT_EQ(inked, 0);
  EXPECT_FALSE(Shown(SD::kBusType));

  EXPECT_FALSE(SD::AutoDetect);
  EXPECT_EQ(std::string(D().items[SD::kAmplBoards]->text), "Boards: QOR10_USB/Single");
  EXPECT_EQ(D().items[SD::kAmplBoards]->part.list.entryCount, 14) << "no \"Auto Detect\" row";
  for (int row : {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(RowEnabled(SD::kAmplBoards, row)) << row;
  Pop(SD::kAmplBoards, 5);   // first rack: Double
  Pop(SD::kAmplBoards, 11);  // second rack: Single
  EXPECT_EQ(s.AmplBoards, 3);
  EXPECT_EQ(s.AmplBoard2, 1);
  EXPECT_EQ(std::string(D().items[SD::kAmplBoards]->text), "QOR10_USB/Double + Single");

  ASSERT_TRUE(Shown(SD::kQorVersion));
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(RowEnabled(SD::kQorVersion, row), row >= 18 && row <= 22) << row;
  EXPECT_EQ(Value(SD::kQorVersion), 20);  // "QOR 10 USB Version T"
  Pop(SD::kQorVersion, 19);               // "QOR 10 USB Version N"
  EXPECT_EQ(s.AmplVersion, 'N');

  Click(SD::kContinue);
  EXPECT_EQ(gStages, 1);
  EXPECT_EQ(gStageAmplifier, 1);
  EXPECT_TRUE(gStageHardwareOff) << "the analysis program drives no hardware";
}

TEST_F(StartDialogTest, ReturnContinuesAndQuitEndsTheProgram) {
  ASSERT_TRUE(SD::StartMenu());
  EXPECT_TRUE(ModDialog::CommandKeyMatches(D(), SD::kContinue, KeyCharacter, 13, 0));
  Click(SD::kQuit);
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  EXPECT_EQ(gStages, 0);
}

TEST_F(StartDialogTest, AFailingSecondStageEndsTheProgram) {
  gStageResult = false;
  ASSERT_TRUE(SD::StartMenu());
  Click(SD::kContinue);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
}

// Clicking an amplifier and an interface and then "Continue": the second
// stage runs with them.
TEST_F(StartDialogTest, TheProgramContinuesWithTheChosenAmplifierAndInterface) {
  ASSERT_TRUE(SD::StartMenu());
  Click(4);  // Qor 10 Plus
  Click(SD::kVrl16);
  Click(SD::kContinue);
  EXPECT_EQ(gStages, 1);
  EXPECT_EQ(gStageAmplifier, 2);
  EXPECT_EQ(gStageBoard, 0);
  EXPECT_TRUE(D().done);
  EXPECT_FALSE(D().cancelled);
  EXPECT_FALSE(MacEnv::Terminated);
  EXPECT_NE(StimBase::State.ProgramStatus, StimBase::StatusQuit);
}

// Without the window no hardware can be chosen: the program says so and
// ends without running the second stage.
TEST_F(StartDialogTest, AWindowThatCannotBeCreatedEndsTheProgram) {
  Buffer::NamedBuffer taken = Buffer::Create("StartupDialBuffer", Buffer::OrgHeap);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(SD::StartMenu());
  EXPECT_TRUE(AlertHas("Could not create the Startup Selection dialog."));
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  EXPECT_EQ(gStages, 0);
  EXPECT_FALSE(D().open);
  Buffer::Delete(taken);
}

}  // namespace
