// The tables through which the amplifier facade and the model-9/10 window
// reach the layers above them (the model-8 line, the two-electrode clamp,
// the amplifier layers' entry, the probe selectors, the Parameters window's
// amplifier section): in a program holding the whole tree the calls reach
// their owners and the shared flags are the owners' own; an empty table
// does nothing and answers FALSE, 0 or an empty name.
#include <gtest/gtest.h>

#include <cstring>

#include "amplifier/control/ProbeCalls.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/QorInitCalls.h"
#include "amplifier/control/ShowAmplifierCalls.h"
#include "amplifier/control/SivrCalls.h"
#include "amplifier/others/Qor800Debug.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor8Ampl.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrDialog.h"
#include "lab/probes/ProbeSelector.h"
#include "replay/ShowAmplifier.h"

namespace {

class AmplTables : public testing::Test {
 protected:
  void TearDown() override {
    Qor8::InstallQor8Calls();
    SivrDialog::InstallSivrCalls();
    QorInit::InstallQorInitCalls();
    ProbeSelector::InstallProbeCalls();
    ShowAmplifier::InstallShowAmplifierCalls();
  }
};

TEST_F(AmplTables, CallsReachTheirOwners) {
  char name[32] = "stale";
  QorInitCalls::ToAmplifierName(5, 'A', true, name);
  EXPECT_STREQ(name, "QOR8_Remote");
  QorInitCalls::ToAmplifierName(0, 'A', false, name);
  EXPECT_STREQ(name, "Sivr90");

  EXPECT_EQ(SivrCalls::GetMultiplier(), 1.0);       // the clamp's current-clamp multiplier
  EXPECT_EQ(ProbeCalls::StateToAmplIndex(2, 0), 3);  // no selector position: the board's probe
}

TEST_F(AmplTables, FlagsTheWindowBindsAreTheOwnersOwn) {
  EXPECT_EQ(&Qor8Ampl::SearchMode, &Qor8Calls::SearchMode);
  EXPECT_EQ(&Qor8Ampl::FastCCMode, &Qor8Calls::FastCCMode);
  EXPECT_EQ(&Qor800Debug::DebugOn, &Qor8Calls::DebugOn);
}

TEST_F(AmplTables, EmptyTablesDoNothing) {
  Qor8Calls::SetProcs(Qor8Calls::Procs{});
  SivrCalls::SetProcs(SivrCalls::Procs{});
  QorInitCalls::SetProcs(QorInitCalls::Procs{});
  ProbeCalls::SetProcs(ProbeCalls::Procs{});
  ShowAmplifierCalls::SetProcs(ShowAmplifierCalls::Procs{});

  char text[32] = "stale";
  EXPECT_FALSE(Qor8Calls::Initialize(true, text));
  EXPECT_EQ(Qor8Calls::GetGain(), 0);
  EXPECT_FALSE(Qor8Calls::IsLowGainRange());
  Qor8Calls::SetMode(1);
  Qor8Calls::ModuleInit();

  bool noAmplifier = false, quit = false;
  SivrCalls::InitializeHardware(text, true, true, true, noAmplifier, quit, "");
  EXPECT_FALSE(noAmplifier || quit);
  EXPECT_FALSE(SivrCalls::AlertInFront());
  EXPECT_FALSE(SivrCalls::HardLeakComp_ExpandStim(nullptr));
  EXPECT_EQ(SivrCalls::MaxWidth(), 0);

  QorInitCalls::ToAmplifierName(3, 'A', false, text);
  EXPECT_STREQ(text, "");
  std::strcpy(text, "stale");
  QorInitCalls::SetAmplifierName(text);
  EXPECT_STREQ(text, "");
  QorInitCalls::ListState();

  EXPECT_FALSE(ProbeCalls::Initialize());
  EXPECT_EQ(ProbeCalls::StateToAmplIndex(2, 0), 0);
  ProbeCalls::ForAllDo([] { FAIL() << "no probe walk without the selectors"; });

  ShowAmplifierCalls::ListState();
  ShowAmplifierCalls::ToClipboard();
}

}  // namespace
