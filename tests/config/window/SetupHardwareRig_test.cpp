// The Configuration window's interface change on the simulated rig: the
// "-SIMULATE" start brings up a model 10 Plus on the simulated Vrl18 beside
// a simulated Mdk 8+8 unit, and the window moves the program from one
// interface to the other and back through the real amplifier control.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupHardware.h"
#include "sim/start/SimStart.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialog.h"

namespace {

using namespace configtest;
using namespace DialogTypes;

struct Seen {
  bool started = false;
  int32_t firstKind = -1, firstStatus = -1;
  int32_t noneAmplKind = -1, noneStatus = -1;
  int32_t mdkKind = -1, mdkStatus = -1;
  uint8_t mdkBoardNo = 255;
  int32_t backKind = -1, backStatus = -1;
  int32_t amplKind = -1, amplStatus = -1, amplBoards = -1;
  uint8_t activeAmpl = 255;
  int32_t demoStatus = -1, leftDemoStatus = -1;
  std::vector<std::string> questions;
};
Seen gSeen;

void Choose(int item, int value) {
  *static_cast<uint8_t*>(ItemOf(SetupDialog::Dialog, item)->value) = static_cast<uint8_t>(value);
  ModDialog::Execute(SetupDialog::Dialog, item);
}

bool EditionStart() {
  gSeen.started = SimStart::AmplifierStarted();
  gSeen.firstKind = Vrl::GetBoardType();
  gSeen.firstStatus = Vrl::Status();
  SetupDialog::InitModule();
  if (!SetupDialog::Initialize()) return true;
  SetupHardware::Hardware = SetupHardware::AmplifierHardware();
  ModDialog::UpdateValues(SetupDialog::Dialog);
  // An amplifier the program does not control ("Telegraphing Amplifier").
  Choose(26, 13);
  gSeen.noneAmplKind = Amplifier::AmplifierKind;
  gSeen.noneStatus = Vrl::Status();
  // To the Mdk 8+8: asked, shut down, brought up on the unit.
  Alert::QueueAnswers({1});
  Choose(27, 3);
  gSeen.mdkKind = Vrl::GetBoardType();
  gSeen.mdkStatus = Vrl::Status();
  gSeen.mdkBoardNo = Setup::Settings.ADBoardNo;
  // Back to the Vrl18, then the model 10 Plus behind it again.
  Alert::QueueAnswers({1});
  Choose(27, 1);
  gSeen.backKind = Vrl::GetBoardType();
  gSeen.backStatus = Vrl::Status();
  Choose(26, 1);
  gSeen.amplKind = Amplifier::AmplifierKind;
  gSeen.amplStatus = Vrl::Status();
  gSeen.amplBoards = Q9Base::Q9Boards;
  gSeen.activeAmpl = Setup::Settings.ActiveAmpl;
  // Demo Mode closes the interface; leaving it opens it again.
  Alert::QueueAnswers({1});
  Choose(29, 1);
  gSeen.demoStatus = Vrl::Status();
  Choose(29, 0);
  gSeen.leftDemoStatus = Vrl::Status();
  for (const auto& q : Alert::Questions()) gSeen.questions.push_back(q.text);
  for (const auto& m : Alert::Messages()) gSeen.questions.push_back(m);
  SetupDialog::Shutdown();
  return true;
}

class SetupHardwareRigTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    gSeen = {};
    std::memcpy(saved_, MacEnv::CommandLine, sizeof saved_);
    SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
    Alert::ClearQuestions();
    state_ = StimBase::State;
    io_ = Digitizer::IO;
    amplifier_ = Q9Types::State;
  }
  void TearDown() override {
    std::memcpy(MacEnv::CommandLine, saved_, sizeof saved_);
    SimStart::SetBoardSimulator("");
    // The simulated start leaves the amplifier's calibration, its sign and
    // the channels' scaling it set up: the tests that follow start without.
    StimBase::State = state_;
    Digitizer::IO = io_;
    Q9Types::State = amplifier_;
    ConfigFixture::TearDown();
  }
  char saved_[sizeof MacEnv::CommandLine];
  StimBase::StateRecord state_{};
  Digitizer::DigitizerRecord io_{};
  Q9Types::Q9StateRecord amplifier_{};
};

TEST_F(SetupHardwareRigTest, InterfaceAndAmplifierMoveBetweenTheRigsUnitsAndBack) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  ASSERT_TRUE(SimStart::Wrap(&EditionStart)());
  ASSERT_TRUE(gSeen.started);
  EXPECT_EQ(gSeen.firstKind, VrlBase::kVrl18);
  EXPECT_EQ(gSeen.firstStatus, 1);
  EXPECT_EQ(gSeen.noneAmplKind, 4);
  EXPECT_EQ(gSeen.noneStatus, 1) << "the interface stays up without an amplifier";
  EXPECT_EQ(gSeen.mdkKind, VrlBase::kMdk88);
  EXPECT_EQ(gSeen.mdkStatus, 1);
  EXPECT_EQ(gSeen.mdkBoardNo, 3) << "the unit is a USB device";
  EXPECT_EQ(gSeen.backKind, VrlBase::kVrl18);
  EXPECT_EQ(gSeen.backStatus, 1);
  EXPECT_EQ(gSeen.amplKind, 0);
  EXPECT_EQ(gSeen.activeAmpl, 2);
  EXPECT_EQ(gSeen.amplStatus, 1);
  EXPECT_EQ(gSeen.amplBoards, 1) << "the amplifier is found again";
  EXPECT_EQ(gSeen.demoStatus, 0);
  EXPECT_EQ(gSeen.leftDemoStatus, 1);
  const std::vector<std::string> asked = {"Initialize the Mdk 8+8 ?", "Initialize the Vrl-18 ?",
                                          "Are you sure you want to switch to Demo Mode ?"};
  EXPECT_EQ(gSeen.questions, asked);
  EXPECT_EQ(Vrl::Status(), 0) << "the simulated start shuts everything down";
}

}  // namespace
