// The Control window's hardware gate on the Vrl16 board simulator: the
// interface is closed while the program may not use the hardware and
// opened again afterwards.
#include <string>

#include "acquisition/sweeps/GapFree.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "shell/ControlDialog.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

// Fixture and tests for two cooperating calls: AllowHardwareAccess answers from global flags
// whether periodic tasks may run, while CheckHardwareAccess closes or reopens the simulated
// interface and records a closure in StimBase::State.HardwareBlocked. The flags and the simulator
// outlive a single test, so SetUp and TearDown both put the flags back to a permitted foreground
// state. Tests that look at Vrl::Status call OpenInterface first, then change a flag and call
// CheckHardwareAccess, since the tests expect the interface to follow only on that call.
class HardwareGate : public testing::Test {
 protected:
  void SetUp() override {
    ControlDialog::ModuleInit();
    ControlDialog::InitModule();
    StimBase::AmplOnly = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    Setup::Settings.BackgroundEnabled = false;
    MacEnv::gInBackground = false;
    GapFree::SetAcquiring(false);
  }
  void TearDown() override {
    MacEnv::gInBackground = false;
    StimBase::AmplOnly = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    GapFree::SetAcquiring(false);
    if (opened) Vrl::Shutdown();
  }
  // A failed ASSERT here returns from this helper only, so the calling test would carry on. The
  // opened flag is set before the status check so that TearDown still shuts down an interface that
  // initialized but reports a bad status.
  void OpenInterface() {
    ASSERT_NE(sim.Reset, nullptr);
    vrltest::RestartFront(sim);
    sim.SetVirtualClock(1, 1e-3);
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl16)) << VrlBase::ErrorText;
    opened = true;
    ASSERT_GE(Vrl::Status(), 1);
  }
  VrlSim& sim = VrlSim::Get();
  bool opened = false;
};

// The interface is never opened here, so the expected answers rest on the flags alone.
TEST_F(HardwareGate, PeriodicTasksMayTouchTheHardwareOnlyWhenAccessIsPermitted) {
  struct Case {
    const char* name;
    bool access, backgroundEnabled, inBackground, gapFree, blocked;
    bool allowed;
  };
  // Each case sets all five flags, so none carries over from the case before. The remote control
  // case also enables background use, showing that this setting does not override closed access.
  const Case cases[] = {
      {"foreground", true, false, false, false, false, true},
      {"background", true, false, true, false, false, false},
      {"background allowed", true, true, true, false, false, true},
      {"closed by remote control", false, true, false, false, false, false},
      {"gap-free recording", true, false, false, true, false, false},
      {"interface held closed", true, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    StimBase::State.HardwareAccess = c.access;
    Setup::Settings.BackgroundEnabled = c.backgroundEnabled;
    MacEnv::gInBackground = c.inBackground;
    GapFree::SetAcquiring(c.gapFree);
    StimBase::State.HardwareBlocked = c.blocked;
    EXPECT_EQ(ControlDialog::AllowHardwareAccess(), c.allowed) << c.name;
  }
}

TEST_F(HardwareGate, TheAmplifierOnlyEditionClosesTheInterfaceInTheBackgroundAndReopensIt) {
  OpenInterface();
  StimBase::AmplOnly = true;
  ControlDialog::CheckHardwareAccess();  // in front: nothing
  EXPECT_GE(Vrl::Status(), 1);

  MacEnv::gInBackground = true;
  ControlDialog::CheckHardwareAccess();
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_TRUE(StimBase::State.HardwareBlocked);
  EXPECT_FALSE(ControlDialog::AllowHardwareAccess());
  ControlDialog::CheckHardwareAccess();  // stays closed
  EXPECT_EQ(Vrl::Status(), 0);

  // A failed reopening keeps the interface held closed; the next call retries.
  MacEnv::gInBackground = false;
  // Exactly one open attempt fails: the first check leaves HardwareBlocked set, and the second
  // reopens the interface and clears it.
  sim.SetOpenFailures(1);
  ControlDialog::CheckHardwareAccess();
  EXPECT_TRUE(StimBase::State.HardwareBlocked);
  EXPECT_FALSE(ControlDialog::AllowHardwareAccess());
  ControlDialog::CheckHardwareAccess();
  EXPECT_FALSE(StimBase::State.HardwareBlocked);
  EXPECT_GE(Vrl::Status(), 1);
  EXPECT_TRUE(ControlDialog::AllowHardwareAccess());
}

TEST_F(HardwareGate, OtherEditionsCloseOnlyWhenRemoteControlClosedTheAccess) {
  OpenInterface();
  MacEnv::gInBackground = true;
  ControlDialog::CheckHardwareAccess();
  EXPECT_GE(Vrl::Status(), 1);  // going to the background closes nothing
  EXPECT_FALSE(StimBase::State.HardwareBlocked);
  EXPECT_FALSE(ControlDialog::AllowHardwareAccess());  // but periodic tasks keep off

  // Back in front, the access flag is the only reason left for the closure expected below.
  MacEnv::gInBackground = false;
  StimBase::State.HardwareAccess = false;  // "HardwareAccess CLOSE"
  ControlDialog::CheckHardwareAccess();
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_TRUE(StimBase::State.HardwareBlocked);
  StimBase::State.HardwareAccess = true;  // "HardwareAccess OPEN"
  ControlDialog::CheckHardwareAccess();
  EXPECT_GE(Vrl::Status(), 1);
  EXPECT_FALSE(StimBase::State.HardwareBlocked);
}

}  // namespace
