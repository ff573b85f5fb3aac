#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Base.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "tests/amplifier/control/AmplCellSupport.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "ui/windows/Alert.h"

namespace {

double clockNow = 0;
double TestClock() { return clockNow; }

class MonitorTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    Lookups::ResetParams();
    StimSeal::Clock = &TestClock;
    clockNow = 100;
    Monitor::InitModule();
    Qor9Base::RmembDelay = 0.3;
    for (int b = 0; b < 8; ++b) {
      StimBase::State.ResistanceSum[b] = 0;
      StimBase::State.ResistanceCount[b] = 0;
      StimBase::State.ResistanceRestart[b] = false;
    }
  }
  void TearDown() override {
    StimSeal::Clock = &RealTime::ElapsedSeconds;
    AmplControlFixture::TearDown();
  }
};

TEST_F(MonitorTest, TelegraphVoltagesThroughTablesAndSources) {
  Digitizer::LookupTable t{};
  Lookups::FillZu285GainTable(t);
  t.Valid = true;
  Lookups::SettingsParam p = Lookups::IGain();
  Strings::Assign(p.Text, "IGainTable");
  p.Source = 3;
  struct Case {
    double volts, value;
  } cases[] = {{3.9, 1 / (1e6 * 0.01)}, {0.5, 1 / (1e6 * 2e-6)}, {-11, 1 / (1e6 * 1e-6)}, {9, 1 / (1e6 * 1)}};
  for (const Case& c : cases) {
    StimBase::State.AdcValues[3] = c.volts;  // the telegraph voltage itself
    Monitor::VoltToValue(p, t);
    EXPECT_DOUBLE_EQ(p.Value, c.value) << c.volts;
    EXPECT_EQ(p.LastValue, p.Value);
    EXPECT_FALSE(p.Unconverted);
  }
  // At or below the last row's input no row has the reading: the last
  // converted value stays, marked unconverted.
  for (double volts : {-12.0, -13.0}) {
    StimBase::State.AdcValues[3] = volts;
    Monitor::VoltToValue(p, t);
    EXPECT_DOUBLE_EQ(p.Value, 1 / (1e6 * 1)) << volts;
    EXPECT_DOUBLE_EQ(p.LastValue, 1 / (1e6 * 1)) << volts;
    EXPECT_TRUE(p.Unconverted);
  }
  // A table that did not load converts nothing: the last converted value
  // stays, marked unconverted, until the table converts again.
  const double last = p.Value;
  t.Valid = false;
  StimBase::State.AdcValues[3] = 2.5;
  Monitor::VoltToValue(p, t);
  EXPECT_EQ(p.Value, last);
  EXPECT_EQ(p.LastValue, last);
  EXPECT_TRUE(p.Unconverted);
  t.Valid = true;
  Monitor::VoltToValue(p, t);
  EXPECT_DOUBLE_EQ(p.Value, 1 / (1e6 * 2e-4));  // below the 2.25 V key
  EXPECT_FALSE(p.Unconverted);

  Lookups::SettingsParam fixed{};
  fixed.Source = 16;
  fixed.LastValue = 42;
  Monitor::VoltToValue(fixed, t);
  EXPECT_EQ(fixed.Value, 42);
  Lookups::SettingsParam amplifier{};
  amplifier.Source = 17;
  amplifier.Value = 5;
  amplifier.LastValue = 7;
  Monitor::VoltToValue(amplifier, t);
  EXPECT_EQ(amplifier.Value, 0);
  EXPECT_EQ(amplifier.LastValue, 7);
  Lookups::SettingsParam linear{};
  linear.Source = 2;
  linear.Factor = 10;
  linear.Offset = 1;
  StimBase::State.AdcValues[2] = 0.5;
  Monitor::VoltToValue(linear, t);
  EXPECT_EQ(linear.Value, 6);
}

TEST_F(MonitorTest, RefreshAndResistanceSchedules) {
  int refreshes = 0;
  static int* counter = nullptr;
  counter = &refreshes;
  Monitor::SetRefreshProc([] { ++*counter; });
  struct Case {
    double rmemb;
    int refreshesIn1s, dueIn1s;
  } cases[] = {{0.1, 10, 10}, {1.0, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rmemb);
    Qor9Base::RmembDelay = c.rmemb;
    Monitor::ForceNextUpdate();
    refreshes = 0;
    int due = 0;
    for (int ms = 0; ms < 1000; ms += 10) {
      clockNow = 100 + ms * 1e-3 + 1e-9;
      const double before = Qor9n::Shown.Resistance[0];
      Qor9n::Shown.Resistance[0] = -1;
      Monitor::AllParameters(0, true, false, true);
      if (Qor9n::Shown.Resistance[0] != -1) ++due;
      (void)before;
    }
    EXPECT_EQ(refreshes, c.refreshesIn1s);
    EXPECT_EQ(due, c.dueIn1s);
  }
  Monitor::SetRefreshProc(nullptr);
}

// A monitor pass leaves the current gain of the model-9/10 line as its
// board gave it, whatever source "IGain" names.
TEST_F(MonitorTest, TheModel10KeepsItsBoardGainThroughAPass) {
  Lookups::SettingsParam& gain = Lookups::IGain();
  struct GainCase {
    const char* what;
    uint8_t source;
  } gains[] = {{"fixed", 16}, {"telegraph on AD-2", 2}};
  Configure(1);  // a model 10
  for (const GainCase& c : gains) {
    SCOPED_TRACE(c.what);
    gain.Source = c.source;
    gain.LastValue = 5e-10;
    gain.Factor = 1;
    gain.Offset = 0;
    StimBase::State.AdcValues[2] = 3;
    gain.Value = 2e-9;  // the board's gain, as the gain procedures set it
    Monitor::ForceNextUpdate();
    Monitor::AllParameters(0, false, false, true);
    EXPECT_EQ(gain.Value, 2e-9);
  }
}

// The two-electrode clamp gives the "Bandwidth" parameter its filter.
TEST_F(MonitorTest, TheTwoElectrodeClampGivesItsBandwidth) {
  Configure(0);
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kSivr);
  Lookups::SettingsParam& bandwidth = Lookups::Named(Lookups::kBandwidth);
  bandwidth.Source = 17;
  const double kept = SvTypes::State.IcelBandwidth;
  SvTypes::State.IcelBandwidth = 2000;
  Monitor::ForceNextUpdate();
  Monitor::AllParameters(0, false, false, true);
  EXPECT_EQ(bandwidth.Value, 2000);
  SvTypes::State.IcelBandwidth = kept;
}

TEST_F(MonitorTest, ClosedInterfaceFollowsTheHolding) {
  Digitizer::IO.Adc[1].Factor = 0.1;
  StimBase::State.Holding = 0.02;
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Monitor::AllAdc();
  EXPECT_DOUBLE_EQ(StimBase::State.AdcValues[0], 0.02);
  EXPECT_DOUBLE_EQ(StimBase::State.AdcValues[1], 0.2);
  StimBase::State.RecordingMode = Amplifier::kOnCell;
  Monitor::AllAdc();
  EXPECT_DOUBLE_EQ(StimBase::State.AdcValues[0], -0.02);
}

TEST_F(MonitorTest, ResistanceReadOuts) {
  Configure(4);
  Digitizer::IO.Adc[0].Factor = 1e-9;  // A per V
  Digitizer::IO.Adc[1].Factor = 1;
  struct Case {
    uint8_t mode;
    double hold, volts, amps, gleak, want;
  } cases[] = {
      {Amplifier::kWholeCell, 0.0005, 0.0005, 1e-12, 0, 0},      // holding below 1 mV: no reading
      {Amplifier::kCClamp, 0, 0.01, 1e-9, 0, 1e7},               // V / I in current clamp
      {Amplifier::kWholeCell, 0.01, 0.01, 1e-9, 1e-7, 5e6},      // 10 MOhm and 100 nS add
      {Amplifier::kWholeCell, 0.01, 0.01, 0, 1e-7, 1e7},         // no current: 1 / G-leak
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    StimBase::State.RecordingMode = c.mode;
    StimBase::State.HoldingSent = c.hold;
    StimBase::State.AdcValues[1] = c.volts;
    StimBase::State.AdcValues[0] = c.amps / 1e-9;
    StimBase::State.ResistanceRestart[0] = true;
    double r = 0;
    Qor9n::UpdateOne(r, c.gleak, 0, 1, 0, true, false);
    EXPECT_NEAR(Qor9n::Shown.Resistance[0], c.want, c.want * 1e-9);
  }
  // Two readings between two displays are averaged; the next display starts afresh.
  StimBase::State.RecordingMode = Amplifier::kCClamp;
  StimBase::State.ResistanceRestart[0] = true;
  double r = 0;
  StimBase::State.AdcValues[1] = 0.01;
  StimBase::State.AdcValues[0] = 1;  // 1 nA: 10 MOhm
  Qor9n::UpdateOne(r, 0, 0, 1, 0, false, false);
  StimBase::State.AdcValues[0] = 0.5;  // 20 MOhm
  Qor9n::UpdateOne(r, 0, 0, 1, 0, true, false);
  EXPECT_NEAR(Qor9n::Shown.Resistance[0], 1.5e7, 1);
  StimBase::State.AdcValues[0] = 0.25;  // 40 MOhm
  Qor9n::UpdateOne(r, 0, 0, 1, 0, true, false);
  EXPECT_NEAR(Qor9n::Shown.Resistance[0], 4e7, 1);
  // A running test dovur supplies the resistance.
  r = 2e9;
  Qor9n::UpdateOne(r, 0, 0, 1, 0, true, true);
  EXPECT_NEAR(Qor9n::Shown.Resistance[0], 2e9, 1);
}

}  // namespace

namespace {

// Switching the controlled board swaps the program-wide amplifier values.
class BoardSwitchTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    Q9Select::InitModule();
    Configure(4);
    Setup::Settings.AmplBoards = 2;
    Q9Base::Q9Boards = 2;  // the boards found
    Q9Types::State.Board = 0;
    Q9Types::State.Selector = 1;
  }
  void TearDown() override {
    Q9Select::Shutdown();
    AmplControlFixture::TearDown();
  }
};

TEST_F(BoardSwitchTest, ValuesTravelWithTheBoard) {
  StimBase::State.Holding = 0.05;
  StimBase::State.HoldingSent = 0.05;
  StimBase::State.RecordingMode = Amplifier::kOnCell;
  Qor9n::SealResistance = 2e9;
  Qor9n::SetQ9Board(1, Qor9n::kOwnPosition);
  EXPECT_EQ(Q9Types::State.Board, 1);
  EXPECT_EQ(StimBase::State.Holding, 0);  // never visited: the cleared entry
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);
  EXPECT_EQ(Qor9n::SealResistance, 0);
  Qor9n::SetQ9Board(0, Qor9n::kOwnPosition);
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_EQ(StimBase::State.Holding, 0.05);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kOnCell);
  EXPECT_EQ(Qor9n::SealResistance, 2e9);
  // A board beyond the configuration changes nothing: the values of board 0
  // stay in place.
  Qor9n::SetQ9Board(2, Qor9n::kOwnPosition);
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_EQ(StimBase::State.Holding, 0.05);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kOnCell);
  EXPECT_EQ(Qor9n::SealResistance, 2e9);
  // So does a board that was found but is not configured.
  Setup::Settings.AmplBoards = 1;
  Qor9n::SetQ9Board(1, Qor9n::kOwnPosition);
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_EQ(StimBase::State.Holding, 0.05);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kOnCell);
  EXPECT_EQ(Qor9n::SealResistance, 2e9);
}


// The test dovur reads the board the user switched to: the test channel
// chosen on that board, and the multiplexer that serves every board when
// that is what was shown.
TEST_F(BoardSwitchTest, TheTestDovurMeasuresTheBoardSwitchedTo) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Qor9n::SetQ9Board(1, Qor9n::kOwnPosition);
  ASSERT_EQ(s.Board, 1);
  const int16_t imon1 = s.ImonAdc, mux = s.MuxAdc;
  AmplProcs::DoSetOsciChannel(imon1, false);  // the test channel chosen on board 1
  Qor9n::SetQ9Board(0, Qor9n::kOwnPosition);
  ASSERT_EQ(s.Board, 0);
  const int16_t imon0 = s.ImonAdc;
  ASSERT_NE(imon0, imon1);  // each board has its own current monitor
  AmplProcs::DoSetOsciChannel(imon0, false);
  Qor9n::SetQ9Board(1, Qor9n::kOwnPosition);
  EXPECT_EQ(Setup::Settings.CurrentIn, imon1);
  EXPECT_EQ(StimBase::State.ReadChannel, imon1) << "the test dovur still reads the first board";
  Qor9n::SetQ9Board(0, Qor9n::kOwnPosition);
  EXPECT_EQ(StimBase::State.ReadChannel, imon0);
  ASSERT_EQ(s.MuxAdc, mux);
  ASSERT_FALSE(s.MuxRouting);
  AmplProcs::DoSetOsciChannel(-3, false);  // the multiplexer shown
  ASSERT_EQ(StimBase::State.ReadChannel, mux);
  Qor9n::SetQ9Board(1, Qor9n::kOwnPosition);
  EXPECT_EQ(StimBase::State.ReadChannel, mux);
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, -3);
}

}  // namespace

namespace {

// Every input of the simulated interface reads its own level, (input + 1) x
// 1000 units; the digital word reads back the main port.
int16_t InputLevels(void*, int32_t, int32_t input, int16_t loopback, double) {
  return input < 8 ? static_cast<int16_t>((input + 1) * 1000) : loopback;
}

// The monitor on the Vrl18 with the model-9/10 board, the amplifier window
// present.
class MonitorRig : public AmplCellFixture {
 protected:
  void SetUp() override {
    SetUpCell(4, 2);
    if (HasFatalFailure()) return;
    Setup::Settings.ADBoard = VrlBase::kVrl18;
    Strings::Assign(StimBase::State.AmplifierName, "Qor10 Double");
    StimBase::State.AnalysisEdition = false;
    Monitor::InitModule();
    Qor9Base::RmembDelay = 0.3;
    Alert::ClearMessages();
  }
  void TearDown() override {
    Q9Base::EmulateQuadro = false;
    sim.SetInputSource(&AmplSim::InputSource, nullptr);
    AmplSettings::ActiveAmpl = 4;
    Amplifier::ActiveAmplToAmplKind();
    AmplCellFixture::TearDown();
  }
  static void Pass() {
    Monitor::ForceNextUpdate();
    Monitor::AllParameters(0, true, false, true);
  }
};

TEST_F(MonitorRig, APassReadsEveryInputAndTheDigitalWord) {
  sim.SetInputSource(&InputLevels, nullptr);
  Vrl::SetDigValue(0x0A51);
  Q9Base::EmulateQuadro = true;
  for (double& v : StimBase::State.AdcValues) v = -99;
  for (double& v : StimBase::State.QuadroAdcValues) v = -99;
  Pass();
  ASSERT_EQ(Vrl::Status(), 1);
  for (int i = 0; i < 8; ++i) {
    const double want = (i + 1) * 1000 / VrlBase::AdcUnitsPerVolt[i];
    EXPECT_NEAR(StimBase::State.AdcValues[i], want, 1e-9) << i;
    EXPECT_NEAR(StimBase::State.QuadroAdcValues[i], want, 1e-9) << i;
  }
  for (int i = 8; i < 16; ++i) EXPECT_EQ(StimBase::State.AdcValues[i], -99) << i;  // the Vrl18 has 8 inputs
  EXPECT_EQ(static_cast<uint16_t>(StimBase::State.DigitalIn), 0x0A51);
  EXPECT_TRUE(Alert::Messages().empty());
}

TEST_F(MonitorRig, AFailedReadShutsTheInterfaceDownAndLaterPassesSimulate) {
  struct Case {
    uint8_t choice;
    char letter;
    uint8_t kind;
    const char* message;
  } cases[] = {
      {4, 'B', Amplifier::kQor9, "The Qor10 Double failed to acquire and was shutdown!"},
      {5, 'B', Amplifier::kQor8, "The Vrl-18 failed to acquire and was shutdown!"},
      {5, 'C', Amplifier::kQor800, "The Vrl-18 failed to acquire and was shutdown!"},
      {8, 'B', Amplifier::kNone, "The Vrl-18 failed to acquire and was shutdown!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind));
    if (Vrl::Status() == 0) OpenVirtual(VrlBase::kVrl18);
    ASSERT_EQ(Vrl::Status(), 1);
    AmplSettings::ActiveAmpl = c.choice;
    AmplSettings::AmplVersion = c.letter;
    Amplifier::ActiveAmplToAmplKind();
    ASSERT_EQ(Amplifier::AmplifierKind, c.kind);
    Alert::ClearMessages();
    StimBase::State.Holding = 0.02;
    StimBase::State.AdcValues[0] = StimBase::State.AdcValues[1] = 5;
    sim.FailNext("Vrl18_Start", 3);
    Pass();
    EXPECT_EQ(Vrl::Status(), 0);
    ASSERT_EQ(Alert::Messages().size(), 1u);
    EXPECT_EQ(Alert::Messages().back(), c.message);
    // The next pass finds the interface closed: the readings follow the
    // holding, and nobody is told again.
    const int32_t starts = sim.CallCount("Vrl18_Start");
    Pass();
    EXPECT_EQ(sim.CallCount("Vrl18_Start"), starts);
    EXPECT_DOUBLE_EQ(StimBase::State.AdcValues[0], 0.02);
    EXPECT_DOUBLE_EQ(StimBase::State.AdcValues[1], 0.02 / Digitizer::IO.Adc[1].Factor);
    EXPECT_EQ(Alert::Messages().size(), 1u);
  }
}

}  // namespace
