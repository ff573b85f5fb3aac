// The identify dialog on the headless toolkit: the active board is selected
// again every 0.333 s of virtual time while the dialog runs, "Next" moves to
// the other rack, and "Continue" ends it with the board that was active
// before and the answer FALSE.
#include <algorithm>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9calibration/TestIO.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"

namespace {

namespace TE = ToolkitEvents;

// The program clock of the dialog and the tester: each reading moves it on
// by 10 ms, and at the reading `escapeAt` the operator presses Escape
// ("Continue"); at `returnAt` Return ("Next").
struct Script {
  double now = 100.0;
  int32_t readings = 0, escapeAt = -1, returnAt = -1, returnAgainAt = -1;
  // Readings at which the dialog's status line is noted, and what it said.
  std::vector<int32_t> noteAt;
  std::vector<std::string> statuses;
};
Script gScript;

RealTime::ProgramTime Clock() {
  ++gScript.readings;
  gScript.now += 0.01;
  if (gScript.readings == gScript.returnAt || gScript.readings == gScript.returnAgainAt) TE::PostKeyDown(13, 0x24);
  if (std::find(gScript.noteAt.begin(), gScript.noteAt.end(), gScript.readings) != gScript.noteAt.end()) {
    for (DialogTypes::DialogRecord* r = ModDialogTools::RootDialog.next; r != nullptr; r = r->next) {
      if (std::string(r->idName) == "LoopDialog") gScript.statuses.emplace_back(r->items[3]->text);
    }
  }
  if (gScript.readings == gScript.escapeAt) TE::PostKeyDown(27, 0x35);
  if (gScript.readings > 20000) ModDialog::AbortAction = true;  // a runaway test ends
  return gScript.now;
}
double DialogClock() { return gScript.now; }

class Q9IdentifyTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    ASSERT_TRUE(ANSITerm::Initialize());
    MacEnv::Terminated = false;
    ModDialogLoop::InitAllModules();
    IODialog::InitModule();
    ModDialogLoop::Clock = &DialogClock;
    TestIO::SetClock(&Clock);
    gScript = Script{};
  }
  void TearDown() override {
    TestIO::SetClock(nullptr);
    ModDialogLoop::ShutAllModules();
    ModDialogLoop::Clock = &RealTime::GetTime;
    ToolkitScreen::Stop();
    Q9Base::SecondRackBoards = 0;
    Q9Base::IsSecondRack = false;
    Q9BoardFixture::TearDown();
  }
  // The selections of a board: each latches it twice.
  static int32_t Selections() {
    int32_t latches = 0;
    for (const AmplSim::Word& w : AmplSim::Commands())
      if (w.address == 46) ++latches;
    return latches / 2;
  }
};

TEST_F(Q9IdentifyTest, ActiveBoardIsSelectedAgainEveryThirdOfASecond) {
  gScript.escapeAt = 400;  // about 4 s of program time
  AmplSim::ClearLogs();
  const int32_t before = Q9Types::State.Board;
  EXPECT_FALSE(Q9TestUt::IdentifyActiveRack());
  EXPECT_EQ(Q9Types::State.Board, before);
  // 4 s at one flash per 0.333 s (the first at once): 12
  EXPECT_GE(Selections(), 11);
  EXPECT_LE(Selections(), 13);
  EXPECT_GE(Q9TestUt::BlinkTime, gScript.now - 0.34);
}

// With a second rack, "Next" makes its first board active and the status
// line names the rack whose LED now flashes; pressed again, the first rack.
TEST_F(Q9IdentifyTest, NextNamesTheRackItSwitchedTo) {
  Q9Base::Q9Boards = 2;
  Q9Base::FirstRackBoards = 1;
  Q9Base::SecondRackBoards = 1;
  gScript.noteAt = {50, 150, 250};
  gScript.returnAt = 100;
  gScript.returnAgainAt = 200;
  gScript.escapeAt = 300;
  EXPECT_FALSE(Q9TestUt::IdentifyActiveRack());
  EXPECT_EQ(gScript.statuses,
            (std::vector<std::string>{"The flashing green LED identifies the 1. Unit",
                                      "The flashing green LED identifies the 2. Unit",
                                      "The flashing green LED identifies the 1. Unit"}));
}

TEST_F(Q9IdentifyTest, NothingWithoutAnOpenInterface) {
  CloseBoard();
  gScript.escapeAt = 5;
  EXPECT_FALSE(Q9TestUt::IdentifyActiveRack());
  EXPECT_EQ(gScript.readings, 0);
}

TEST_F(Q9IdentifyTest, IdentificationLineNamesTheUnit) {
  Q9Base::IsSecondRack = false;
  EXPECT_EQ(Q9TestUt::IdentificationLine(), "The flashing green LED identifies the 1. Unit");
  Q9Base::IsSecondRack = true;
  EXPECT_EQ(Q9TestUt::IdentificationLine(), "The flashing green LED identifies the 2. Unit");
}

}  // namespace
