// The Amplifier window's three mode buttons on a first start of the
// "-SIMULATE" rig: the start takes the ready-made protocol pool the build
// delivers for the amplifier, and each button runs the protocol its title
// names. A user patching the model cell presses SETUP in the bath, SEAL on
// the sealed pipette, then WHOLE-CELL after the zap; the amplifier follows
// each step, and the automatic compensations find the model cell's own
// capacitances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "ui/windows/Alert.h"

// A namespace of its own: the folder's sources are compiled together.
namespace readymade {

using namespace amplwin;
using namespace simrig;

// The Amplifier window's mode buttons and what they read back.
constexpr int kSetupButton = 146, kSealButton = 147, kWholeCellButton = 148;

struct Pressed {
  std::string title;
  std::vector<std::string> messages;  // alerts shown while the button's protocol ran
  bool ended = false;
  int mode = -1;
  double holding = 99;
  double cfast = 0, cslow = 0;
};

struct ButtonsSeen {
  bool window = false, loaded = false;
  std::vector<Pressed> pressed;
};
ButtonsSeen gSeen;
std::string gFolder;

// Presses a mode button and lets the main loop run what it started on the
// rig's clock until the protocol ends.
Pressed Press(int item) {
  Pressed p;
  p.title = Item(item).text;
  Alert::ClearMessages();
  Click(item);
  const double end = rigtest::RigClock() + 30.0;
  ProtRun::NextProtocol();
  while (StimBase::State.ProtocolRunning && rigtest::RigClock() < end) {
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  p.ended = !StimBase::State.ProtocolRunning;
  p.messages = Alert::Messages();
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  p.mode = StimBase::State.RecordingMode;
  p.holding = q.VHold;
  p.cfast = q.CFast1 + q.CFast2;
  p.cslow = q.CSlow;
  return p;
}

bool PressTheModeButtons() {
  RigSession rig;
  if (!rig.Up(false) || !rig.NewSequencePool()) return true;
  if (!simwin::OpenAmplifierWindow()) {
    rig.Down();
    return true;
  }
  gSeen.window = true;
  // The first start with default settings: the pool is the ready-made one
  // the build delivers beside the program, kept as the default protocol
  // file in the settings folder.
  const std::string savedFolder = SetupProcs::ReadyMadeFolder;
  const bool savedDefaults = ProtProcs::DefaultSettings;
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  ProtProcs::DefaultSettings = true;
  Strings::AssignStd(Setup::Settings.CommonPath, gFolder);
  Strings::AssignStd(Setup::Settings.ProtocolFile, gFolder + "DefProt.pro");
  gSeen.loaded = ProtProcs::Load(false, true);

  // In the bath: the pipette alone, no cell behind it.
  AmplCell::Params cell = AmplCell::Settings();
  cell.noise = 0;
  gSeen.pressed.push_back(Press(kSetupButton));
  // Sealed on the cell: the pipette's fast capacitance is compensated.
  cell.onCell = true;
  AmplCell::Reset(cell);
  gSeen.pressed.push_back(Press(kSealButton));
  // The zap breaks in; at rest, whole cell.
  StimSeal::Zap();
  cell.onCell = false;
  AmplCell::Reset(cell);
  gSeen.pressed.push_back(Press(kWholeCellButton));

  if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
  ProtBase::ProtocolTree = nullptr;
  ProtBase::ProtocolRoot = nullptr;
  ProtBase::Protocol = nullptr;
  SetupProcs::ReadyMadeFolder = savedFolder;
  ProtProcs::DefaultSettings = savedDefaults;
  CloseWindow();
  rig.Down();
  return true;
}

class ReadyMadeProtocolsTest : public SimulatedRunTest {
 protected:
  ReadyMadeProtocolsTest() : SimulatedRunTest("readymade") {}
};

TEST_F(ReadyMadeProtocolsTest, TheModeButtonsRunTheDeliveredProtocolsOnTheCell) {
  gSeen = {};
  gFolder = folder;
  const std::string cellFile = folder + "patch.cell";
  std::ofstream(cellFile) << "Patch = OnCell\nNoise = 0\n";
  StartWithCell(cellFile, &PressTheModeButtons);
  ASSERT_TRUE(gSeen.window);
  ASSERT_TRUE(gSeen.loaded);
  ASSERT_EQ(gSeen.pressed.size(), 3u);
  // The buttons carry the configuration's default titles, and each finds
  // its protocol: no "Protocol not found" and the run ends.
  const char* titles[] = {"SETUP", "SEAL", "WHOLE-CELL"};
  for (size_t i = 0; i < 3; ++i) {
    const Pressed& p = gSeen.pressed[i];
    SCOPED_TRACE(titles[i]);
    EXPECT_EQ(p.title, titles[i]);
    for (const auto& m : p.messages) ADD_FAILURE() << m;
    EXPECT_TRUE(p.ended);
  }
  const AmplCell::Params cell;  // the model cell's circuit
  // SETUP: on cell at no holding.
  EXPECT_EQ(gSeen.pressed[0].mode, Amplifier::kOnCell);
  EXPECT_NEAR(gSeen.pressed[0].holding, 0.0, 1e-6);
  // SEAL: C-fast finds the pipette's capacitance.
  EXPECT_EQ(gSeen.pressed[1].mode, Amplifier::kOnCell);
  EXPECT_NEAR(gSeen.pressed[1].cfast, cell.cPipette, 0.02 * cell.cPipette);
  // WHOLE-CELL: whole cell at -70 mV, C-slow finds the membrane.
  EXPECT_EQ(gSeen.pressed[2].mode, Amplifier::kWholeCell);
  EXPECT_NEAR(gSeen.pressed[2].holding, -0.070, 1e-6);
  EXPECT_NEAR(gSeen.pressed[2].cslow, cell.cMembrane, 0.02 * cell.cMembrane);
  // The pool the first start took is kept as the default protocol file.
  EXPECT_TRUE(std::ifstream(folder + "DefProt.pro").good());
}

}  // namespace readymade
