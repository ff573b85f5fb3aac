/*
 * Runs a start procedure through SimStart::Wrap with and without -simulate on the command line,
 * and checks what that procedure finds of the acquisition front. The fixture clears the shared
 * record and initialises the front, each test then writes the command line before it wraps and
 * calls the procedure, and the expectations compare what was recorded during the call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "ui/windows/MacEnv.h"
#include "sim/mdk88/SimRig.h"
#include "sim/start/SimStart.h"
#include "ui/windows/TermIO.h"
#include "tests/base/FileTestFolder.h"

namespace {

// What the edition's start procedure saw of the acquisition front.
struct Seen {
  bool called = false, rig = false, open = false;
  // Neither 0 nor 1, the states the tests expect, so a procedure that never ran cannot pass for a
  // closed front.
  uint8_t state = 255;
};
Seen gSeen;

// Records the state from inside the call, since with -simulate the front is shut down again by the
// time the wrapped procedure returns.
bool EditionStart() {
  gSeen.called = true;
  gSeen.rig = SimRig::IsInstalled();
  gSeen.state = Vrl::Status();
  gSeen.open = Vrl::GetBoardType() == VrlBase::kMdk88 && Mdk88Interface::DeviceIsOpen();
  return true;
}

class SimStartTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    gSeen = {};
    // The command line is global: the whole buffer is kept and put back in TearDown, so a test's
    // options do not reach later tests.
    std::memcpy(saved_, MacEnv::CommandLine, sizeof saved_);
    Vrl::ModuleInit();
    Vrl::InitModule();
  }
  void TearDown() override {
    std::memcpy(MacEnv::CommandLine, saved_, sizeof saved_);
    FileTestFolder::TearDown();
  }
  char saved_[sizeof MacEnv::CommandLine];
};

TEST_F(SimStartTest, SimulateOpensTheSimulatedUnitUnderTheFront) {
  // Without the amplifier boards' simulator the front opens the Mdk 8+8 unit.
  SimStart::SetBoardSimulator("no-such-board-simulator.so");
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -simulate");
  MacEnv::StartProc start = SimStart::Wrap(&EditionStart);
  EXPECT_TRUE(start());
  EXPECT_TRUE(gSeen.called);
  EXPECT_TRUE(gSeen.rig);
  EXPECT_EQ(gSeen.state, 1);
  EXPECT_TRUE(gSeen.open);
  // Afterwards the front is shut down and the host's services are back.
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_FALSE(SimRig::IsInstalled());
  EXPECT_FALSE(Mdk88Interface::DeviceIsOpen());
  SimStart::SetBoardSimulator("");
}

// The start procedure must still run and its result come through; status 0 is also what the
// simulated run leaves behind.
TEST_F(SimStartTest, WithoutTheOptionNoHardwareIsOpened) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO");
  EXPECT_TRUE(SimStart::Wrap(&EditionStart)());
  EXPECT_TRUE(gSeen.called);
  EXPECT_FALSE(gSeen.rig);
  EXPECT_EQ(gSeen.state, 0);
  EXPECT_FALSE(gSeen.open);
}

}  // namespace
