// The clamp's operating states, clamp modes, open-input detection and
// monitor loop on the simulated Sivr90 behind the Vrl18 simulator, on a
// clock the test moves.
#include <cmath>
#include <string>
#include <vector>

#include "amplifier/others/SivrAlert.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "sim/amplifier/SivrSim.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

double gNow = 100;
std::vector<double> gWaits;
double Clock() { return gNow; }
void Wait(double seconds) {
  gWaits.push_back(seconds);
  gNow += seconds;
}

class SivrModesTest : public VrlFixture {
 protected:
  void SetUp() override {
    VrlFixture::SetUp();
    SivrDialog::ModuleInit();
    SivrDialog::InitAllModules();
    savedState = StimBase::State;
    savedIO = Digitizer::IO;
    savedSettings = Setup::Settings;
    SivrSim::Reset();
    sim.SetDigitalListener(&SivrSim::VrlListener, nullptr);
    sim.SetInputSource(&SivrSim::VrlInput, nullptr);
    OpenVirtual(VrlBase::kVrl18);
    KdrlBoards::SetProperties(true, false);
    gNow = 100;
    gWaits.clear();
    SivrDialog::SetClockProc(&Clock);
    KdrlBoards::SetWaitHandler(&Wait);
    SvScale::SetDefaults();
    SvTypes::State.DigInChannel = 16;  // the Vrl18's digital input
    SvTypes::State.MuxAdc = 7;
    SvSet::InitHardware(true);
    SvPanel::LoadTheState();
    SivrDialog::StoreToTuneRecord(SivrDialog::VC_TuneState);
    SivrDialog::StoreToTuneRecord(SivrDialog::CC_TuneState);
    StimBase::State.NoHardware = false;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    SivrAlert::Shutdown();  // the open-loop alert the checks may have shown
    KdrlBoards::SetWaitHandler(nullptr);
    SivrDialog::SetClockProc(nullptr);
    SvPanel::Shutdown();
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    SivrDialog::InitAllModules();
    StimBase::State = savedState;
    Digitizer::IO = savedIO;
    Setup::Settings = savedSettings;
    VrlFixture::TearDown();
  }
  SvTypes::SvStateRecord& S() { return SvTypes::State; }
  StimBase::StateRecord savedState{};
  Digitizer::DigitizerRecord savedIO{};
  Setup::SettingsRecord savedSettings{};
};

TEST_F(SivrModesTest, TuneClampAndOff) {
  SivrDialog::SetDefaultMode();
  EXPECT_TRUE(SivrDialog::GetTuneMode());
  EXPECT_FALSE(SivrDialog::IsVoltageClamp);
  EXPECT_TRUE(S().SaveMode);
  EXPECT_TRUE(S().Active);
  EXPECT_EQ(StimBase::State.RecordingMode, 4);  // current clamp
  SivrDialog::SetVCMode();
  EXPECT_TRUE(SivrDialog::IsVoltageClamp);
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  SivrDialog::SetClampMode();
  EXPECT_TRUE(SivrDialog::GetClampMode());
  EXPECT_FALSE(S().SaveMode);
  EXPECT_EQ(S().ClampMode, SvTypes::kVoltageClamp);
  // current clamp from Clamp in voltage clamp: through Tune, back to Clamp
  SivrDialog::SetCCMode();
  EXPECT_TRUE(SivrDialog::GetClampMode());
  EXPECT_FALSE(SivrDialog::IsVoltageClamp);
  EXPECT_EQ(S().ClampMode, SvTypes::kCurrentClamp);
  // the unit's "CLAMP OFF" switch ends the clamp
  SivrSim::SetClampOff(true);
  SivrDialog::MonitorLoop();
  EXPECT_FALSE(SivrDialog::GetClampMode());
  EXPECT_FALSE(SivrDialog::GetTuneMode());
  EXPECT_FALSE(S().Active);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "\"CLAMP OFF\" button has been engaged on Sivr90 amplifier.");
  // and Clamp cannot be entered while it is engaged
  NotebookCapture::ClearLines();
  SivrDialog::SetClampMode();
  EXPECT_FALSE(SivrDialog::GetClampMode());
  EXPECT_EQ(NotebookCapture::Lines().back().text,
            "\"Clamp\" state cannot be set: \"CLAMP OFF\" button is engaged on Sivr90 amplifier.");
  bool previous = true;
  EXPECT_FALSE(SivrDialog::SwitchToSaveMode(previous));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot measure: neither in \"Clamp\" nor \"Tune\" mode.");
}

TEST_F(SivrModesTest, GainRisesInDoublingSteps) {
  S().HwClampCtrlGain = 1;
  gWaits.clear();
  SivrDialog::SetClampCtrlGainGradually(10);
  EXPECT_EQ(gWaits, (std::vector<double>{1e-3, 1e-3, 1e-3}));  // 2, 4, 8, then 10
  EXPECT_NEAR(S().HwClampCtrlGain, 10, 0.5);
  // a target within twice the present gain: one step
  gWaits.clear();
  SivrDialog::SetClampCtrlGainGradually(15);
  EXPECT_TRUE(gWaits.empty());
  // no gain on the hardware and no minimum: the steps start at 1, bounded
  S().HwClampCtrlGain = 0;
  SvScale::ClampCtrlMinGain = 0;
  gWaits.clear();
  SivrDialog::SetClampCtrlGainGradually(1e300);
  EXPECT_EQ(static_cast<int32_t>(gWaits.size()), SivrDialog::kMaxGainSteps);
  SvScale::ClampCtrlMinGain = 1;
  gWaits.clear();
  SivrDialog::SetClampCtrlGainGradually(NAN);  // no number: the minimum
  EXPECT_TRUE(gWaits.empty());
  EXPECT_EQ(S().HwClampCtrlGain, 1);
}

TEST_F(SivrModesTest, HighVoltageAndTheReturnOfVcel) {
  SivrDialog::EnableVcelInterval = 5;
  SivrSim::SetHighVoltage(true);
  SivrDialog::MonitorLoop();
  EXPECT_TRUE(S().HighVoltage);
  EXPECT_FALSE(S().VcelEnabled);
  SivrSim::SetHighVoltage(false);
  gNow += 1;
  SivrDialog::MonitorLoop();
  EXPECT_FALSE(S().HighVoltage);
  EXPECT_FALSE(S().VcelEnabled);
  gNow += 3.9;  // 4.9 s after the high voltage was last seen
  SivrDialog::MonitorLoop();
  EXPECT_FALSE(S().VcelEnabled);
  gNow += 0.2;
  SivrDialog::MonitorLoop();
  EXPECT_TRUE(S().VcelEnabled);
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrVcelEnable] & 1, 0);
  EXPECT_EQ(gWaits.back(), 0.3);
}

TEST_F(SivrModesTest, OpenInputForThreeSeconds) {
  SivrDialog::SetDefaultMode();
  S().VcelAdc = 6;
  S().CompCtrlMode = 0;
  S().VCSource = 0;
  S().ClampCtrlGain = 50;
  StimBase::State.AdcValues[6] = 45;  // V-cel on the rail
  SivrDialog::CheckForOpenInput();
  EXPECT_EQ(SivrDialog::OpenInputState.FirstDetected, 100);
  EXPECT_FALSE(SivrDialog::OpenInputState.Active);
  StimBase::State.AdcValues[6] = 0.1;  // back in the bath for a while
  gNow += 60;
  SivrDialog::CheckForOpenInput();
  StimBase::State.AdcValues[6] = -41;
  SivrDialog::CheckForOpenInput();  // the first detection was kept
  EXPECT_TRUE(SivrDialog::OpenInputState.Active);
  EXPECT_EQ(S().ClampCtrlMode, 0);
  EXPECT_EQ(S().HwClampCtrlGain, 1);
  EXPECT_EQ(SivrDialog::OpenInputState.SavedClampCtrlGain, 50);
  // a change of state leaves it with the saved settings
  SivrDialog::SetTuneMode();
  EXPECT_FALSE(SivrDialog::OpenInputState.Active);
  EXPECT_EQ(SivrDialog::OpenInputState.FirstDetected, 0);
  // with the alert's box cleared nothing is detected
  SivrAlert::ShowAlert = false;
  SivrDialog::CheckForOpenInput();
  EXPECT_EQ(SivrDialog::OpenInputState.FirstDetected, 0);
  StimBase::State.AdcValues[6] = 0;
  SivrAlert::ShowAlert = true;
}

// Open-input mode entered while clamped in one clamp mode, then the clamp
// mode changed (the window's item or a protocol through the amplifier
// layer): the electrode is still out of the bath, so the controller stays at
// its least gain in P mode, and each mode's tune record keeps the user's own
// gain. Leaving through Tune brings back the gain of the mode now active.
TEST_F(SivrModesTest, OpenInputModeOutlastsAClampModeChange) {
  // a finer gain line than the default, so that 50 and 200 are exact codes:
  // gain = 1000 / code, code 255 the least gain
  SvScale::Scale.kClampCtrlGain = 1000;
  const double leastGain = 1000.0 / 255;
  struct Case {
    const char* name;
    bool startInVoltageClamp;
    void (*change)();
  };
  const Case cases[] = {
      {"current to voltage clamp, window item", false, &SivrDialog::SetVCMode},
      {"current to voltage clamp, amplifier layer", false, [] { SivrDialog::SetRecMode(false); }},
      {"voltage to current clamp, through Tune", true, &SivrDialog::SetCCMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StimBase::State.AdcValues[6] = 0;
    SivrDialog::SetDefaultMode();  // Tune, current clamp
    S().VcelAdc = 6;
    S().CompCtrlMode = 0;
    S().VCSource = 0;
    S().ClampCtrlGain = 50;  // the gain item edited in Tune
    SivrDialog::SetVCMode();
    S().ClampCtrlGain = 200;
    if (!c.startInVoltageClamp) SivrDialog::SetCCMode();
    SivrDialog::SetClampMode();
    ASSERT_TRUE(SivrDialog::GetClampMode());
    const double gain = c.startInVoltageClamp ? 200 : 50;
    ASSERT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 1000 / gain);

    StimBase::State.AdcValues[6] = 45;  // V-cel on its rail for 3 s
    SivrDialog::CheckForOpenInput();
    gNow += 3;
    SivrDialog::CheckForOpenInput();
    ASSERT_TRUE(SivrDialog::OpenInputState.Active);
    EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 255);

    c.change();
    EXPECT_EQ(SivrDialog::IsVoltageClamp, !c.startInVoltageClamp);
    EXPECT_TRUE(SivrDialog::GetClampMode());
    EXPECT_TRUE(SivrDialog::OpenInputState.Active) << "the electrode is still out";
    EXPECT_TRUE(SivrAlert::Dialog.visible);
    EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 255) << "least gain in the hardware";
    EXPECT_NEAR(S().HwClampCtrlGain, leastGain, 1e-9);
    EXPECT_EQ(S().ClampCtrlMode, 0);

    SivrDialog::SetTuneMode();
    EXPECT_FALSE(SivrDialog::OpenInputState.Active);
    EXPECT_NEAR(SivrDialog::VC_TuneState.ClampCtrlGain, 200, 1e-9);
    EXPECT_NEAR(SivrDialog::CC_TuneState.ClampCtrlGain, 50, 1e-9);
    EXPECT_NEAR(S().ClampCtrlGain, c.startInVoltageClamp ? 50 : 200, 1e-9) << "the new mode's gain";
  }
  StimBase::State.AdcValues[6] = 0;
}

// The clamp-gain item edited while the input is open: the controller keeps
// its least gain, and the value entered is the gain that comes back when
// open-input mode is left.
TEST_F(SivrModesTest, ClampGainEditedOnAnOpenInputWaitsForTheInput) {
  SvScale::Scale.kClampCtrlGain = 1000;  // gain = 1000 / code, code 255 the least gain
  StimBase::State.AdcValues[6] = 0;
  SivrDialog::SetDefaultMode();
  S().VcelAdc = 6;
  S().CompCtrlMode = 0;
  S().VCSource = 0;
  S().ClampCtrlGain = 50;
  SivrDialog::SetClampMode();
  ASSERT_TRUE(SivrDialog::GetClampMode());
  ASSERT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 20);
  StimBase::State.AdcValues[6] = 45;  // V-cel on its rail for 3 s
  SivrDialog::CheckForOpenInput();
  gNow += 3;
  SivrDialog::CheckForOpenInput();
  ASSERT_TRUE(SivrDialog::OpenInputState.Active);
  // the item's procedure after the user typed 200
  S().ClampCtrlGain = 200;
  SivrDialog::SetClampCtrlGain();
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 255) << "least gain while the input is open";
  EXPECT_NEAR(S().HwClampCtrlGain, 1000.0 / 255, 1e-9);
  // the electrode back in the bath; the next state change leaves the mode
  StimBase::State.AdcValues[6] = 0;
  SivrDialog::SetClampOff();
  EXPECT_FALSE(SivrDialog::OpenInputState.Active);
  EXPECT_NEAR(S().ClampCtrlGain, 200, 1e-9);
}

// The I-mon output of the unit, in volts, for the auto-shutoff check.
double gImonVolts = 0;
int16_t ImonAt(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input == SvTypes::State.ImonAdc) {
    return static_cast<int16_t>(std::lround(gImonVolts * VrlBase::AdcUnitsPerVolt[input]));
  }
  return SivrSim::VrlInput(context, kind, input, loopback, time);
}

// Entering Clamp in voltage clamp measures the current through I-mon with
// the calibration's zero: an amplifier offset of 0.3 V and 50 mV/uA
// (20 uA/V), an auto-shutoff window of +-10 uA. The current is the reading
// less the offset, times 20 uA/V.
TEST_F(SivrModesTest, TheAutoShutoffCurrentIsTheReadingLessTheAmplifierOffset) {
  SvTypes::SvScaleRecord& cal = SvScale::Scale;
  cal.IcelProbeGain = 1;
  for (double& g : cal.IcelFilterGain) g = 1;
  for (double& o : cal.IcelFilterOffset) o = 0;
  for (double& g : cal.IcelGain) g = 5e4;
  for (double& o : cal.IcelGainAmpOffset) o = 0.3;
  StimBase::State.CurrentSign = false;
  sim.SetInputSource(&ImonAt, nullptr);
  struct Case {
    double volts;  // at I-mon
    bool clamped;
  };
  const Case cases[] = {
      {0.3, true},           // no current
      {0.3 + 0.45, true},    // +9 uA
      {0.3 - 0.45, true},    // -9 uA
      {0.3 + 0.6, false},    // +12 uA
      {0.3 - 0.6, false},    // -12 uA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volts);
    SivrDialog::SetClampOff();
    SivrDialog::SetDefaultMode();
    SivrDialog::SetVCMode();
    SvPanel::UpdateIcelGain();
    SivrDialog::UpdateAdcAndDacValues();
    gImonVolts = c.volts;
    NotebookCapture::ClearLines();
    SivrDialog::SetClampMode();
    EXPECT_EQ(SivrDialog::GetClampMode(), c.clamped);
    EXPECT_EQ(S().Active, c.clamped);
    if (!c.clamped) {
      ASSERT_FALSE(NotebookCapture::Lines().empty());
      EXPECT_EQ(NotebookCapture::Lines().back().text, "Current exceeds auto shutoff limit.");
    }
  }
  sim.SetInputSource(&SivrSim::VrlInput, nullptr);
}

// Leaving open-input mode with the alert's buttons, clamped in voltage clamp
// at a gain of 200: "Clamp" brings the gain back from the least gain in
// doubling steps 1 ms apart, as entering Clamp from Off does; "Tune" keeps
// the least gain in the unit (its safe setting). Either way the user's gain
// is the one the window keeps.
TEST_F(SivrModesTest, LeavingOpenInputModeNeverJumpsToTheFullGain) {
  SvScale::Scale.kClampCtrlGain = 1000;  // gain = 1000 / code, code 255 the least gain
  struct Case {
    const char* name;
    void (*button)();
    bool clamped;  // the state entered
  };
  const Case cases[] = {
      {"Clamp", &SivrDialog::SetClampMode, true},
      {"Tune", &SivrDialog::SetTuneMode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StimBase::State.AdcValues[6] = 0;
    SivrDialog::SetDefaultMode();
    S().VcelAdc = 6;
    S().CompCtrlMode = 0;
    S().VCSource = 0;
    SivrDialog::SetVCMode();
    S().ClampCtrlGain = 200;
    SivrDialog::SetClampMode();
    ASSERT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 5);
    StimBase::State.AdcValues[6] = 45;  // V-cel on its rail for 3 s
    SivrDialog::CheckForOpenInput();
    gNow += 3;
    SivrDialog::CheckForOpenInput();
    ASSERT_TRUE(SivrDialog::OpenInputState.Active);
    ASSERT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 255);
    StimBase::State.AdcValues[6] = 0;  // the electrode back in the bath

    SivrSim::ClearCommands();
    gWaits.clear();
    c.button();
    EXPECT_FALSE(SivrDialog::OpenInputState.Active);
    EXPECT_EQ(SivrDialog::GetClampMode(), c.clamped);
    std::vector<int32_t> codes;  // the gains the unit received, as codes
    for (const SivrSim::Word& w : SivrSim::Commands()) {
      if (w.address == SvSet::kAdrClampCtrlGain) codes.push_back(w.data);
    }
    ASSERT_FALSE(codes.empty());
    if (c.clamped) {
      // From the least gain 1000/255, each gain at most twice the one before
      // (code 255 to 128 ... 8 to 5: 7.8, 15.7, 31.4, 62.7, 125.5, then
      // 200), five steps of 1 ms.
      int32_t before = 255;
      for (int32_t code : codes) {
        EXPECT_LE(static_cast<double>(before) / code, 2.0) << before << " to " << code;
        before = code;
      }
      EXPECT_EQ(codes.back(), 5);
      EXPECT_EQ(gWaits, std::vector<double>(5, 1e-3));
    } else {
      EXPECT_EQ(codes, std::vector<int32_t>(codes.size(), 255)) << "the least gain throughout";
      EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrClampCtrlGain], 255);
    }
    EXPECT_NEAR(S().ClampCtrlGain, 200, 1e-9);
  }
}

// One detection pass reads V-cel with the source switched to it; the
// switch back to V-comp reaches the unit at once, not with the next word
// that happens to flush the cache.
TEST_F(SivrModesTest, OpenInputCheckLeavesTheSelectedSourceInTheUnit) {
  SivrDialog::SetDefaultMode();
  S().VcelAdc = 6;
  S().CompCtrlMode = 0;  // compensation off
  SvPanel::SetVCSource(1);
  SvPanel::Flush();
  ASSERT_EQ(SivrSim::Registers()[SvSet::kAdrControl] & 1, 1);
  SivrDialog::CheckForOpenInput();
  EXPECT_EQ(S().VCSource, 1);
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrControl] & 1, 1) << "the unit's source is V-comp";
  // with compensation on and V-cel selected, V-cel comes back
  S().CompControllerOn = true;
  SvPanel::SetCompCtrlMode(1);
  SvPanel::SetVCSource(0);
  SvPanel::Flush();
  SivrDialog::CheckForOpenInput();
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrControl] & 1, 0) << "the unit's source is V-cel";
}

// The clamp cabled to the simulated unit's analog board with its model
// cell, on the simulator's clock: the monitor reads the interface's inputs
// and runs the clamp's loop every 0.1 s, as the periodic task does.
double RigClock() { return 100 + VrlSim::Get().Now(); }
void RigWait(double seconds) {
  gWaits.push_back(seconds);
  VrlSim::Get().Advance(seconds);
}

class SivrRigModesTest : public SivrModesTest {
 protected:
  static constexpr int32_t kStimDac = 0, kTestDac = 1, kVmon = 2, kVcel = 3, kImon = 4, kMux = 5;
  void SetUp() override {
    SivrModesTest::SetUp();
    SivrSim::SetCabling({kStimDac, kTestDac, kVmon, kVcel, kImon, kMux});
    sim.SetAnalogListener(&SivrSim::VrlAnalog, nullptr);
    SivrDialog::SetClockProc(&RigClock);
    KdrlBoards::SetWaitHandler(&RigWait);
    SvTypes::SvStateRecord& s = S();
    s.StimDac = kStimDac;
    s.TestDac = kTestDac;
    s.VmonAdc = kVmon;
    s.VcelAdc = kVcel;
    s.ImonAdc = kImon;
    s.MuxAdc = kMux;
    s.CompCtrlMode = 0;
    s.VCSource = 0;
    enableVrl = Amplifier::EnableVrl();
    Amplifier::SetEnableVrl(true);
    SivrDialog::EnableVcelInterval = 5;
  }
  void TearDown() override {
    Amplifier::SetEnableVrl(enableVrl);
    sim.SetAnalogListener(nullptr, nullptr);
    SivrModesTest::TearDown();
  }
  double Now() const { return RigClock(); }
  void Tick() {
    Monitor::AllAdc();
    SivrDialog::MonitorLoop();
    sim.Advance(0.1);
  }
  // Ticks until `done` holds or `seconds` have passed; the time it took
  // (-1: never).
  template <typename Done>
  double TickUntil(Done done, double seconds) {
    const double start = Now();
    while (Now() - start < seconds) {
      Tick();
      if (done()) return Now() - start;
    }
    return -1;
  }
  bool enableVrl = false;
};

// An electrode pulled out of the bath while clamped: V-cel runs to its
// rail, the unit reports high voltage and shows V-cel through its divider,
// and after 3 s of open input the clamp drops to its safe controller
// setting and shows the open-loop alert. Back in the bath and clamped again
// the saved settings return, and V-cel is enabled again once the high
// voltage has been gone for the re-enable interval.
TEST_F(SivrRigModesTest, AnElectrodeOutOfTheBathForThreeSecondsOpensTheInput) {
  SivrDialog::SetDefaultMode();
  SivrDialog::SetClampMode();
  ASSERT_TRUE(SivrDialog::GetClampMode());
  const double gain = S().ClampCtrlGain;
  const uint8_t mode = S().ClampCtrlMode;
  // clamped in the bath: nothing is detected
  EXPECT_EQ(TickUntil([&] { return S().HighVoltage || SivrDialog::OpenInputState.FirstDetected != 0; }, 5), -1);
  EXPECT_TRUE(S().VcelEnabled);
  EXPECT_LT(std::fabs(SivrDialog::GetVcelValue()), 5);

  SivrSim::SetElectrodes(SivrSim::kOff, SivrSim::kBath);
  Tick();
  EXPECT_TRUE(S().HighVoltage);
  EXPECT_FALSE(S().VcelEnabled);
  const SivrSim::Circuit& c = SivrSim::Constants();
  EXPECT_NEAR(std::fabs(SivrDialog::GetVcelValue()), c.vcelRail, 0.05 * c.vcelRail) << "V-cel on its rail";
  const double first = SivrDialog::OpenInputState.FirstDetected;
  EXPECT_NEAR(first, Now() - 0.1, 1e-9);
  const double opened = TickUntil([] { return SivrDialog::OpenInputState.Active; }, 10);
  ASSERT_GT(opened, 0) << "open-input mode never entered";
  EXPECT_GE(Now() - 0.1 - first, SivrDialog::kOpenInputSeconds);
  EXPECT_LT(Now() - 0.1 - first, SivrDialog::kOpenInputSeconds + 0.55) << "one blink of the indicator at most late";
  EXPECT_EQ(S().ClampCtrlMode, 0);
  EXPECT_EQ(S().HwClampCtrlGain, SvScale::ClampCtrlMinGain);
  EXPECT_EQ(SivrDialog::OpenInputState.SavedClampCtrlGain, gain);
  EXPECT_TRUE(SivrAlert::Dialog.visible) << "the open-loop alert";

  // the user puts the electrode back and answers "Clamp"
  SivrSim::SetElectrodes(SivrSim::kBath, SivrSim::kBath);
  SivrDialog::SetClampMode();
  EXPECT_FALSE(SivrDialog::OpenInputState.Active);
  EXPECT_FALSE(SivrAlert::Dialog.visible);
  EXPECT_EQ(S().ClampCtrlMode, mode);
  EXPECT_NEAR(S().ClampCtrlGain, gain, 1e-9);
  const double calm = TickUntil([&] { return !S().HighVoltage; }, 1);
  ASSERT_GE(calm, 0);
  const double back = TickUntil([&] { return S().VcelEnabled; }, 10);
  // the interval after the last high voltage (one tick before), then the
  // 0.3 s wait after enabling and the tick itself
  EXPECT_GE(back, SivrDialog::EnableVcelInterval - 0.1);
  EXPECT_LE(back, SivrDialog::EnableVcelInterval + 0.4 + 1e-6);
  EXPECT_EQ(gWaits.back(), 0.3);
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrVcelEnable] & 1, 0);
  Tick();
  EXPECT_LT(std::fabs(SivrDialog::GetVcelValue()), 5) << "V-cel read one to one again";
  EXPECT_FALSE(S().HighVoltage);
}

}  // namespace
