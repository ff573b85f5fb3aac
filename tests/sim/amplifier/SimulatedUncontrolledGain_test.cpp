// An amplifier the program does not control, on the "-SIMULATE" rig: the
// Configuration window's amplifier list takes it instead of the model 10
// Plus, the user types its current gain in V/pA, and a sweep a protocol then
// records stores the current input at that gain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupHardware.h"
#include "acquisition/interface/VrlBase.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "ui/dialogs/ModDialog.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simuncontrolled {

using namespace simrig;

constexpr double kInterval = 1e-4;  // s

struct Seen {
  bool telegraphing = false, machinery = false;
  uint8_t choice = 0;
  double gain = 0, factor = 0;  // the gain in use and the current input's scale
  double storedFactor = 0, unitsPerVolt = 0;  // the sweep's current trace: amperes per AD unit
  int32_t points = 0;
  std::string notebook;
};
Seen gSeen;
std::string gDataFile;

// The item given the value as the window takes it from the user.
void Enter(int item, double value) {
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(SetupDialog::Dialog, item);
  if (it->valueKind == DialogTypes::ValueReal) {
    *static_cast<double*>(it->value) = value;
  } else {
    *static_cast<uint8_t*>(it->value) = static_cast<uint8_t>(value);
  }
  ModDialog::Execute(SetupDialog::Dialog, item);
}

bool UncontrolledAmplifier() {
  const Setup::SettingsRecord saved = Setup::Settings;
  const StimBase::StateRecord savedState = StimBase::State;
  SetupDialog::InitModule();
  if (SetupDialog::Initialize()) {
    SetupHardware::Hardware = SetupHardware::AmplifierHardware();
    ModDialog::UpdateValues(SetupDialog::Dialog);
    Enter(26, 13);  // "Telegraphing Amplifier"
    gSeen.choice = Setup::Settings.ActiveAmpl;
    gSeen.telegraphing = Amplifier::AmplifierKind == Amplifier::kNone && Vrl::Status() == 1;
    Enter(150, 2);  // the current gain: 2 V/pA
    SetupDialog::Shutdown();
  }
  // The program's periodic task.
  Monitor::ForceNextUpdate();
  Monitor::AllParameters(0, false, false, true);
  gSeen.gain = Setup::Settings.IGain.Value;
  if (Setup::Settings.CurrentIn >= 0 && Setup::Settings.CurrentIn < 16)
    gSeen.factor = Digitizer::IO.Adc[Setup::Settings.CurrentIn].Factor;
  if (gSeen.telegraphing) {
    rigtest::gRig = &VrlSim::Get();
    RigSession m;
    const Setup::SettingsRecord& c = Setup::Settings;
    if (m.Up(false) && m.NewSequencePool()) {
      auto* seq = m.NewSweepSequence("Gain", kInterval);
      auto* i = rigtest::AddRecordingChannel(m.stimTree, seq, c.HoldOut, c.CurrentIn, 0.0, "A");
      m.AddSteps(i, {{0.0, 0.01}});
      gSeen.machinery = m.OpenExperiment(gDataFile, 2, "Gain") && m.RecordSeries("Gain");
      auto* sweep = gSeen.machinery ? RigSession::LastSeriesSweep() : nullptr;
      auto* t = sweep != nullptr ? static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 1)) : nullptr;
      if (t != nullptr) {
        gSeen.points = t->DataPoints;
        gSeen.storedFactor = t->DataFactor;
        gSeen.unitsPerVolt = VrlBase::AdcUnitsPerVolt[c.CurrentIn];
      }
    }
    gSeen.notebook += NotebookText();
    m.Down();
    rigtest::gRig = nullptr;
  }
  // The change of amplifier made the Amplifier window: it closes with the
  // run, as at the program's end.
  amplwin::CloseWindow();
  Setup::Settings = saved;
  StimBase::State = savedState;
  return true;
}

class SimulatedUncontrolledGainTest : public SimulatedRunTest {
 protected:
  SimulatedUncontrolledGainTest() : SimulatedRunTest("simuncontrolled") {}
};

TEST_F(SimulatedUncontrolledGainTest, TheTypedCurrentGainScalesTheRecordedSweep) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
  gDataFile = folder + "gain";
  gSeen = {};
  ASSERT_TRUE(SimStart::Wrap(&UncontrolledAmplifier)());
  ASSERT_TRUE(gSeen.telegraphing) << "choice " << int(gSeen.choice);
  EXPECT_GE(gSeen.choice, 7);
  // 2 V/pA: 1 pA for 2 V, 5e-13 A/V.
  constexpr double kGain = 1e-12 / 2;
  EXPECT_DOUBLE_EQ(gSeen.gain, kGain);
  EXPECT_DOUBLE_EQ(std::fabs(gSeen.factor), kGain);
  ASSERT_TRUE(gSeen.machinery) << gSeen.notebook;
  ASSERT_EQ(gSeen.points, 100) << gSeen.notebook;
  // The stored samples are AD units: amperes at the typed gain.
  ASSERT_GT(gSeen.unitsPerVolt, 0);
  EXPECT_NEAR(std::fabs(gSeen.storedFactor) * gSeen.unitsPerVolt, kGain, 1e-6 * kGain);
}

}  // namespace simuncontrolled
