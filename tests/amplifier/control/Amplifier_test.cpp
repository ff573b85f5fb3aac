#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/others/SivrAlert.h"
#include "amplifier/others/SivrDialog.h"
#include "base/RealTime.h"
#include "records/Vivero.h"
#include "remote/BatchComm.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"

namespace {

class AmplifierTest : public AmplControlFixture {};

TEST_F(AmplifierTest, KindFollowsTheConfiguredChoiceAndLetter) {
  struct Case {
    uint8_t choice;
    char letter;
    uint8_t kind;
    bool cc;
  } cases[] = {
      {5, 'C', Amplifier::kQor800, true}, {5, 'B', Amplifier::kQor8, true}, {5, 'D', Amplifier::kQor8, false},
      {6, 'D', Amplifier::kQor8, false},  {6, 'C', Amplifier::kQor800, true}, {0, 'B', Amplifier::kSivr, true},
      {1, 'B', Amplifier::kQor9, true},   {4, 'D', Amplifier::kQor9, true},  {7, 'B', Amplifier::kNone, true},
      {8, 'B', Amplifier::kNone, true},   {9, 'B', Amplifier::kNone, true},  {12, 'B', Amplifier::kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice) + c.letter);
    Configure(c.choice, c.letter);
    EXPECT_EQ(Amplifier::AmplifierKind, c.kind);
    EXPECT_EQ(Amplifier::AllowCCMode(), c.cc);
  }
}

TEST_F(AmplifierTest, ListCodesSurviveTheRoundTrip) {
  for (uint8_t choice = 0; choice <= 9; ++choice) {
    for (char letter : {'B', 'C', 'D'}) {
      SCOPED_TRACE(std::to_string(choice) + letter);
      Configure(choice, letter);
      uint8_t back = 77;
      char backLetter = letter;
      Amplifier::CharToAmplifier(Amplifier::AmplifierToChar(), back, backLetter);
      EXPECT_EQ(back, choice);
      if (choice == 5 || choice == 6) {
        EXPECT_EQ(backLetter, letter);  // the variant is kept
      }
    }
  }
  uint8_t choice = 0;
  char letter = 'A';
  Amplifier::CharToAmplifier(7, choice, letter);
  EXPECT_EQ(choice, 5);
  EXPECT_EQ(letter, 'A');
  Amplifier::CharToAmplifier(1, choice, letter);
  EXPECT_EQ(choice, 2);  // codes 1 and 2 swap the model-10 choices
  Amplifier::CharToAmplifier(14, choice, letter);
  EXPECT_EQ(choice, 3);
  AmplSettings::ActiveAmpl = 11;
  EXPECT_EQ(Amplifier::AmplifierToChar(), 3);
}

// Each facade operation takes the path of the configured kind; what it
// leaves behind tells which one. The three-electrode mode stays only where
// the amplifier has one (the model-9/10 line with the high C-fast range, the
// two-electrode clamp); the open-circuit potential puts every kind with a
// current clamp into it (the two-electrode clamp through its own mode
// switch) and refuses the Tol8 variant. The automatic compensations of the
// protocol event reach the amplifier: on the simulated rig for the
// model-9/10 line (AmplWindowProcs_test) and the model 800 (Qor800Ampl_test).
TEST_F(AmplifierTest, OperationsTakeThePathOfTheKind) {
  struct Case {
    uint8_t choice;
    char letter;
    bool elect3, elec3Mode;
    bool ocp;
    uint8_t ocpMode;
    bool clampVoltage;  // the two-electrode clamp's own mode afterwards
    const char* alert;
  } cases[] = {
      {4, 'B', true, true, true, Amplifier::kCClamp, true, ""},                // model 9
      {6, 'B', false, false, true, Amplifier::kCClamp, true, ""},              // model 8, local
      {5, 'C', false, false, true, Amplifier::kCClamp, true, ""},              // model 800
      {5, 'D', false, false, false, Amplifier::kWholeCell, true,               // Tol8
       "Set OCP: cannot set current clamp mode."},
      {0, 'B', true, true, true, Amplifier::kCClamp, false, ""},               // two-electrode clamp
      {7, 'B', false, false, true, Amplifier::kCClamp, true, ""},              // none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice) + c.letter);
    Configure(c.choice, c.letter);
    Q9Types::State.HasCFastHigh = true;
    AmplSettings::Config.Elec3Mode = true;
    EXPECT_EQ(Amplifier::SetElect3(), c.elect3);
    EXPECT_EQ(AmplSettings::Config.Elec3Mode, c.elec3Mode);

    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = 0;
    SivrDialog::IsVoltageClamp = true;
    Q9Types::State.Mode = Q9Types::kVoltageClamp;
    Alert::ClearMessages();
    EXPECT_EQ(Amplifier::SetOCPMode(), c.ocp);
    EXPECT_EQ(StimBase::State.RecordingMode, c.ocpMode);
    // The model 9 board itself went into current clamp.
    if (c.choice == 4) {
      EXPECT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
    }
    EXPECT_EQ(SivrDialog::IsVoltageClamp, c.clampVoltage);
    if (c.alert[0] != 0) {
      EXPECT_EQ(Alert::Messages(), std::vector<std::string>{c.alert});
    } else {
      EXPECT_TRUE(Alert::Messages().empty());
    }
  }
}

// The monitor loop (and capacitance tracking) waits while the user chooses
// from a list of the amplifier window in front, and runs otherwise.
TEST_F(AmplifierTest, PeriodicTaskWaitsWhileAListOfTheWindowInFrontIsOpen) {
  DialogTypes::DialogItem list{};
  list.kind = DialogTypes::KindList;
  DialogTypes::DialogItem* items[2] = {nullptr, &list};
  DialogTypes::DialogRecord window{};
  window.items = items;
  window.lastItem = 1;
  DialogTypes::DialogRecord* const savedDialog = ModDialog::DialogPtr;
  ModDialog::DialogPtr = &window;
  ModDialogTools::ActiveItem = 1;
  struct Case {
    bool inFront;
    uint8_t selectionMode;
    bool monitored;
  };
  const Case cases[] = {{true, 1, false}, {true, 0, true}, {true, 3, true}, {false, 1, true}};
  Configure(0);  // a pass of the clamp's monitor loop takes the high-voltage bit
  const SvTypes::SvStateRecord savedSv = SvTypes::State;
  for (const Case& c : cases) {
    BravikQor9::WindowInFront = c.inFront;
    ModDialogTools::ActiveSelectionMode = c.selectionMode;
    SvTypes::State.HighVoltage = false;
    StimBase::State.DigitalIn = 0x0200;
    Amplifier::PeriodicTask();
    EXPECT_EQ(SvTypes::State.HighVoltage, c.monitored) << c.inFront << int(c.selectionMode);
  }
  SvTypes::State = savedSv;
  StimBase::State.DigitalIn = 0;
  BravikQor9::WindowInFront = false;
  ModDialogTools::ActiveSelectionMode = 0;
  ModDialogTools::ActiveItem = 0;
  ModDialog::DialogPtr = savedDialog;
}

double fakeNow = 0;
double FakeClock() { return fakeNow; }

TEST_F(AmplifierTest, SearchModeRunsOncePerSearchDelay) {
  Configure(7);
  StimSeal::Clock = &FakeClock;
  StimBase::State.AutoZeroTracking = true;
  StimBase::State.AutoZeroDue = 0;
  Q9Types::State.SearchDelay = 2.0;
  int searches = 0;
  for (fakeNow = 10; fakeNow < 16; fakeNow += 0.5) {
    const double due = StimBase::State.AutoZeroDue;
    Amplifier::PeriodicTask();
    searches += StimBase::State.AutoZeroDue != due;  // a search schedules the next one
  }
  EXPECT_EQ(searches, 3);  // at 10, 12 and 14 s
  StimBase::State.AutoZeroTracking = false;
  StimSeal::Clock = &RealTime::ElapsedSeconds;
}

// The program state names a multi-board unit twice (MultiBoard,
// MultiAmplifier): a stored four-board model 10 brought into service without
// an interface sets both, and the two-electrode clamp chosen next (one
// board) clears both.
TEST_F(AmplifierTest, BothMultiBoardFlagsFollowTheUnitInService) {
  Configure(3, 'U');  // a model 10
  AmplInit::OldAmpl = 3;
  Setup::SettingsRecord& c = Setup::Settings;
  c.OldAmpl = 3;
  c.Header.NeverStored = false;
  c.AmplBoards = 4;
  c.AmplBoard2 = 0;
  ASSERT_EQ(Vrl::Status(), 0);
  EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
  ASSERT_EQ(Q9Base::Q9Boards, 4);
  EXPECT_TRUE(StimBase::State.MultiBoard);
  EXPECT_TRUE(StimBase::State.MultiAmplifier);
  Alert::QueueAnswers({2});
  EXPECT_EQ(Amplifier::ChangeAmplifier(0), 0);
  EXPECT_EQ(Amplifier::AmplifierKind, Amplifier::kSivr);
  EXPECT_EQ(c.AmplBoards, 1);
  EXPECT_FALSE(StimBase::State.MultiBoard);
  EXPECT_FALSE(StimBase::State.MultiAmplifier);
  // the change of amplifier rebuilt the window
  BravikQor9::CloseWindow();
  ModDialog::Shutdown(Qor9Base::Dialog);
  SivrAlert::Shutdown();
}

TEST_F(AmplifierTest, KindFourKeepsTheAutoFilterOffAndStillFlushes) {
  Configure(8);
  Amplifier::SetAutoFilter(true);
  EXPECT_FALSE(Amplifier::AutoFilter());
  Configure(4);
  Amplifier::SetAutoFilter(true);
  EXPECT_TRUE(Amplifier::AutoFilter());
  EXPECT_DOUBLE_EQ(Amplifier::ModelCellResistance(), 1.0);
  char message[64] = {};
  EXPECT_FALSE(Amplifier::SetAutoSample(nullptr, message));
  EXPECT_STREQ(message, "\"Auto Sample\" not implemented");
}

TEST_F(AmplifierTest, ThreeElectrodeModeFollowsTheOptionAndTheEdition) {
  Configure(4);
  AmplSettings::Config.Elec3Mode = true;
  Q9Types::State.HasCFastHigh = false;
  EXPECT_FALSE(Amplifier::SetElect3());
  EXPECT_FALSE(AmplSettings::Config.Elec3Mode);
  AmplSettings::Config.Elec3Mode = true;
  Q9Types::State.HasCFastHigh = true;
  EXPECT_TRUE(Amplifier::SetElect3());
  EXPECT_TRUE(AmplSettings::Config.Elec3Mode);
  const uint8_t kind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  Q9Types::State.HasCFastHigh = false;
  EXPECT_FALSE(Amplifier::SetElect3());
  EXPECT_TRUE(AmplSettings::Config.Elec3Mode);  // unchanged in that edition
  StimBase::ProgramKind = kind;
}

TEST_F(AmplifierTest, HoldingReachesTheDacAndTheAmplifierState) {
  Configure(4);
  Digitizer::IO.Dac[0].Factor = 1;
  struct Case {
    uint8_t mode;
    double holding, cell;
    double dac, vhold, requested, ccihold;
  } cases[] = {
      {Amplifier::kOnCell, 0.02, -0.06, 0.08, -0.08, 0.02, 0},
      {Amplifier::kWholeCell, -0.07, 0, -0.07, -0.07, -0.07, 0},
      {Amplifier::kInOut, 0.01, 0, 0.01, -0.01, 0.01, 0},
      {Amplifier::kCClamp, 0.5, 0, 0.5, 0, 0, 0.5e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    Q9Types::State.VHold = Q9Types::State.VHoldRequested = Q9Types::State.CCIHold = 0;
    StimBase::State.RecordingMode = c.mode;
    StimBase::State.Holding = c.holding;
    Amplifier::ParamCellPotential = c.cell;
    Amplifier::SetVHold();
    EXPECT_NEAR(StimBase::State.HoldingSent, c.dac, 1e-12);
    EXPECT_NEAR(Digitizer::IO.Dac[0].Volts, c.dac, 1e-12);
    EXPECT_NEAR(Q9Types::State.VHold, c.vhold, 1e-12);
    EXPECT_NEAR(Q9Types::State.VHoldRequested, c.requested, 1e-12);
    EXPECT_NEAR(Q9Types::State.CCIHold, c.ccihold, 1e-21);
  }
}

// Redraws of the window's "VHold" (142) and "IHold" (140) fields.
int holdingFieldRedraws[2] = {};
void CountHoldingFieldRedraws(int32_t item) {
  if (item == 142) ++holdingFieldRedraws[0];
  if (item == 140) ++holdingFieldRedraws[1];
}

// A protocol's new holding leaves the holding fields alone while the user
// edits a field of the amplifier window in front; otherwise both show it.
TEST_F(AmplifierTest, AHoldingSetWhileAFieldOfTheWindowInFrontIsEditedLeavesTheFields) {
  Configure(4);
  Q9Window::Procs procs{};
  procs.DrawItem = &CountHoldingFieldRedraws;
  Q9Window::SetProcs(procs);
  struct Case {
    bool inFront;
    uint8_t selectionMode;  // 1: a field is being edited
    int redraws;
  } const cases[] = {{true, 1, 0}, {true, 0, 1}, {true, 3, 1}, {false, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inFront << " " << int(c.selectionMode));
    BravikQor9::WindowInFront = c.inFront;
    ModDialogTools::ActiveSelectionMode = c.selectionMode;
    holdingFieldRedraws[0] = holdingFieldRedraws[1] = 0;
    Amplifier::AmplEventParams event{};
    event.SetHolding = true;
    event.Holding = -0.05;
    Amplifier::ExecuteAmplEvent(&event);
    EXPECT_NEAR(Q9Types::State.VHold, -0.05, 1e-12);  // the holding is applied in every case
    EXPECT_EQ(holdingFieldRedraws[0], c.redraws);
    EXPECT_EQ(holdingFieldRedraws[1], c.redraws);
  }
  BravikQor9::WindowInFront = false;
  ModDialogTools::ActiveSelectionMode = 0;
  BravikQor9::InstallQ9Window();
}

TEST_F(AmplifierTest, HoldingBeyondTheLimitIsClippedUnlessItIsNotOutput) {
  Configure(4);
  AmplSettings::Config.VCStimScale = 0.1;  // the stimulus reaches at most 1.024 V
  StimBase::State.Holding = 5;
  Amplifier::SetVHold();
  const double max = VrlBase::MaxOutVolts * 0.1;
  EXPECT_NEAR(StimBase::State.Holding, max, 1e-12);
  EXPECT_NEAR(Q9Types::State.VHold, max, 1e-12);

  Amplifier::HoldingOutput = false;
  StimBase::State.Holding = 5;
  Amplifier::SetVHold();
  EXPECT_EQ(StimBase::State.Holding, 5);
  EXPECT_EQ(Q9Types::State.VHold, 5);  // the state still follows
}

TEST_F(AmplifierTest, DacUnitsStayWithinPlusMinus32767) {
  Configure(7);
  AmplSettings::Config.VCStimScale = 100;
  Digitizer::IO.Dac[0].Factor = 10;
  for (double v : {-1000.0, -20.0, -1.024, 0.0, 1.024, 20.0}) {
    double volts = v;
    const int32_t units = Amplifier::VoltToDacUnits(volts, 0);
    EXPECT_GE(units, -32767) << v;
    EXPECT_LE(units, 32767) << v;
    if (std::fabs(v) < 1.02) {
      EXPECT_EQ(volts, v);
    }
  }
  double volts = -20;
  EXPECT_EQ(Amplifier::VoltToDacUnits(volts, 0), -32767);
  EXPECT_NEAR(volts, -32767 / (VrlBase::DacUnitsPerVolt[0] * 10), 1e-12);
}

// The range of the current monitor; the automatic current range steps the
// window's gain list and is tested with the window (AmplWindowProcs_test).
TEST_F(AmplifierTest, CurrentMonitorRange) {
  Configure(4);
  Digitizer::IO.Adc[0].Factor = 1e-9;
  const double fullScale = VrlBase::MaxInVolts;
  EXPECT_NEAR(Amplifier::GetYRange(16), fullScale * 1e-9, 1e-18);
}

TEST_F(AmplifierTest, AmplifierEvents) {
  Configure(4);
  // Only StopTuning: the flag clears and the commands are sent, nothing else.
  Amplifier::AmplEventParams stop{};
  stop.StopTuning = true;
  StimBase::State.TuningWait = true;
  StimBase::State.Holding = -0.03;
  Amplifier::ExecuteAmplEvent(&stop);
  EXPECT_FALSE(StimBase::State.TuningWait);
  EXPECT_EQ(Amplifier::TheAmplPtr, &stop);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);
  EXPECT_EQ(StimBase::State.Holding, -0.03);
  EXPECT_EQ(Q9Types::State.Board, 0);

  // Current clamp first, then the holding read in the new mode.
  Amplifier::AmplEventParams cc{};
  cc.SetMode = true;
  cc.Mode = Amplifier::kCClamp;
  cc.SetHolding = true;
  cc.Holding = 5e-11;
  Q9Types::State.CCGain = 2;  // multiplier 0.01
  BravikQor9::WindowExists = false;  // the event's own conversion, without the window's mode switch
  Amplifier::ExecuteAmplEvent(&cc);
  BravikQor9::WindowExists = true;
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kCClamp);
  EXPECT_NEAR(StimBase::State.Holding, 5e-11 * 0.01 / 1e-9, 1e-15);

  // The Tol8 variant has no current clamp.
  Configure(5, 'D');
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Amplifier::AmplEventParams tol{};
  tol.SetMode = true;
  tol.Mode = Amplifier::kCClamp;
  Amplifier::ExecuteAmplEvent(&tol);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);

  // The two-electrode clamp codes the mode as 0 current clamp, else voltage clamp.
  Configure(0);
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Amplifier::AmplEventParams sv{};
  sv.SetMode = true;
  sv.Mode = 0;
  sv.Target = 1;
  sv.Board = 3;
  SivrDialog::IsVoltageClamp = true;
  Amplifier::ExecuteAmplEvent(&sv);
  EXPECT_FALSE(SivrDialog::IsVoltageClamp);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kCClamp);
}

TEST_F(AmplifierTest, EventsForAllProbesRunOnlyAtActiveProbes) {
  Configure(4);
  Amplifier::AmplEventParams e{};
  e.Target = 2;
  e.StopTuning = true;
  // Without probe selectors the event runs once; with them it runs at each
  // active probe, and there is none while the Probe Selectors window (which
  // holds the active flags) does not exist.
  const struct {
    int16_t probes;
    bool ran;
  } cases[] = {{0, true}, {3, false}};
  for (const auto& c : cases) {
    Setup::Settings.Probes = c.probes;
    StimBase::State.TuningWait = true;
    Amplifier::ExecuteAmplEvent(&e);
    EXPECT_EQ(!StimBase::State.TuningWait, c.ran) << c.probes;
  }
}

// A board number at or above the configured boards, or a selector position
// outside 1..16, never reaches the board table outside its entries.
TEST_F(AmplifierTest, EventsForBoardsBeyondTheConfigurationAreIgnored) {
  Configure(4);
  Q9Select::InitModule();
  Setup::Settings.AmplBoards = 2;
  Q9Base::Q9Boards = 2;  // the boards found
  Q9Types::State.Board = 0;
  Q9Types::State.Selector = 1;
  Amplifier::AmplEventParams e{};
  e.Target = 1;
  for (uint8_t board : {2, 7, 8, 200}) {
    e.Board = board;
    Amplifier::ExecuteAmplEvent(&e);
    EXPECT_EQ(Q9Types::State.Board, 0) << int(board);
  }
  Setup::Settings.AmplBoards = 1;  // found, but not configured
  e.Board = 1;
  Amplifier::ExecuteAmplEvent(&e);
  EXPECT_EQ(Q9Types::State.Board, 0);
  Setup::Settings.AmplBoards = 2;
  e.Board = 1;  // a configured board is switched to
  Amplifier::ExecuteAmplEvent(&e);
  EXPECT_EQ(Q9Types::State.Board, 1);
  Q9Select::Shutdown();
  EXPECT_EQ(Qor9n::StateIndexBySelector(7, 0), 7 * 16);
  Setup::Settings.Probes = 4;
  EXPECT_EQ(Qor9n::StateIndexBySelector(7, 200), 7 * 16);
  EXPECT_EQ(Qor9n::StateIndexBySelector(7, 16), 7 * 16 + 15);
  EXPECT_EQ(Qor9n::StateIndexBySelector(9, 16), 15);
}

TEST_F(AmplifierTest, TracesWithoutAStoredStateBelongToAmplifierOne) {
  Configure(4);
  Q9Types::State.MuxAdc = 7;
  Vivero::TraceRecord t{};
  t.SourceNumber = 0;
  t.AmplIndex = 0;  // no stored amplifier state
  t.DataKind = 8;
  ASSERT_TRUE(Amplifier::Trace_to_TcAmplKind(nullptr, &t));
  EXPECT_EQ(t.TcKind, 1);
  EXPECT_EQ(t.TcEnumerator, 0);
  t.DataKind = 16;
  ASSERT_TRUE(Amplifier::Trace_to_TcAmplKind(nullptr, &t));
  EXPECT_EQ(t.TcEnumerator, 1);
  t.SourceNumber = 7;  // the mux channel
  EXPECT_FALSE(Amplifier::Trace_to_TcAmplKind(nullptr, &t));
  // the two-electrode clamp's monitors: V-mon, I-mon, V-cel, multiplexer
  Configure(0);
  const SvTypes::SvStateRecord saved = SvTypes::State;
  SvTypes::State.VmonAdc = 4;
  SvTypes::State.ImonAdc = 5;
  SvTypes::State.VcelAdc = 6;
  SvTypes::State.MuxAdc = 7;
  const struct {
    int32_t adc, code;
  } monitors[] = {{4, 0}, {5, 1}, {6, 2}, {7, 3}};
  for (const auto& m : monitors) {
    t.SourceNumber = m.adc;
    ASSERT_TRUE(Amplifier::Trace_to_TcAmplKind(nullptr, &t)) << m.adc;
    EXPECT_EQ(t.TcEnumerator, m.code);
  }
  t.SourceNumber = 2;
  EXPECT_FALSE(Amplifier::Trace_to_TcAmplKind(nullptr, &t));
  SvTypes::State = saved;
}

TEST_F(AmplifierTest, NamesRangesAndAmplifierNumbersOfTraces) {
  Configure(4);
  char text[64] = {};
  Vivero::SeriesRecord series{};
  Amplifier::NameAndSerialNumber(&series, text);
  EXPECT_STREQ(text, "NoName - 000000");
  Strings::Assign(StimBase::State.AmplifierName, "QOR9");
  Strings::Assign(Q9Base::SerialNumber, "");
  Amplifier::NameAndSerialNumber(nullptr, text);
  EXPECT_STREQ(text, "QOR9_000000");
  Strings::Assign(Q9Base::SerialNumber, "870555");
  Amplifier::NameAndSerialNumber(nullptr, text);
  EXPECT_STREQ(text, "QOR9_870555");
  Q9Types::State.Range = 1;
  Q9Types::State.Gain = 2;
  EXPECT_EQ(Amplifier::EIS_GetCurrentRangeIndex(nullptr), -8);
  Configure(5);
  EXPECT_EQ(Amplifier::EIS_GetCurrentRangeIndex(nullptr), -1);
  Vivero::TraceRecord t{};
  t.AmplIndex = 2;
  Amplifier::MapTrace(&t);
  EXPECT_EQ(t.AmplIndex, 2);
  t.AmplIndex = 0;
  Amplifier::MapTrace(&t);
  EXPECT_EQ(t.AmplIndex, 1);
}

TEST_F(AmplifierTest, DisplayFactorAndRefusedModeSwitches) {
  Vivero::TraceRecord t{};
  t.DataFactor = 2.5e-12;
  t.WorkReals[0] = 7;
  Amplifier::GetDataFactor(&t);
  EXPECT_EQ(t.LoadedFactor, 2.5e-12);
  EXPECT_EQ(t.WorkReals[0], 0);
  int16_t words[16] = {};
  char message[64] = {};
  EXPECT_FALSE(Amplifier::MakeVCModeSwitchTemplate(words, 16, 20, 100, message, sizeof message));
  EXPECT_STREQ(message, "Mode switch refused.");
  EXPECT_FALSE(Amplifier::MakeCCModeSwitchTemplate(words, 16, -1, 10, message, sizeof message));
  for (int16_t w : words) EXPECT_EQ(w, 0);
}

TEST_F(AmplifierTest, ParametersByNumberAndName) {
  EXPECT_EQ(Amplifier::MaxParamsM1(), 25);
  AmplSettings::Config.SECM = true;
  EXPECT_EQ(Amplifier::MaxParamsM1(), 29);
  double v = 5;
  EXPECT_FALSE(Amplifier::GetParam(26, v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(Amplifier::GetParam(30, v));
  char name[32] = {};
  Amplifier::ParamMenuName(30, name);
  EXPECT_STREQ(name, "???");
  Q9Types::State.CFast1 = 2e-12;
  Q9Types::State.CFast2 = 1e-12;
  ASSERT_TRUE(Amplifier::GetParam(2, v));
  EXPECT_NEAR(v, 3e-12, 1e-24);
  struct Case {
    const char* text;
    int32_t index, position;
  } cases[] = {{"USER_10>5", 22, 7}, {"TIMER", 23, 5}, {"TIME", 25, 4}, {"G-LEAK", 5, 6}, {"  CELLPOT", 12, 9}};
  for (const Case& c : cases) {
    int32_t index = -1, position = 0;
    ASSERT_TRUE(Amplifier::IsParamName(Strings::CStr::Z(c.text), index, position)) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
    EXPECT_EQ(position, c.position) << c.text;
  }
  int32_t index = -1, position = 0;
  EXPECT_FALSE(Amplifier::IsParamName(Strings::CStr::Z("LEAK COMP."), index, position));
  // The value text: the menu name, the value in the Notebook's field width
  // (the Configuration window's digits plus 3: 6 digits shown in 9 places)
  // and the unit.
  Lookups::Named(Lookups::kGLeak).Value = 2e-9;
  struct TextCase {
    int16_t width;
    const char* text;
  } const texts[] = {{9, "Leak Comp. =  2.00000nS"}, {6, "Leak Comp. =  2.00nS"}, {12, "Leak Comp. =  2.00000000nS"}};
  for (const TextCase& c : texts) {
    Setup::Settings.NotebookDigits = c.width;
    Amplifier::IfResultText[0] = 0;
    ASSERT_TRUE(Amplifier::GetParamValue(5, v));
    EXPECT_STREQ(Amplifier::IfResultText, c.text);
  }
}

// "Timer" counts from the timer start on the program's clock: from the
// program start (the timer starts at midnight) it reads the time of day, and
// right after the Control window restarts it, close to 0 s.
TEST_F(AmplifierTest, TheTimerCountsFromItsStart) {
  StimBase::State.TimerStart = RealTime::Midnight();
  double timer = 0, time = 0;
  ASSERT_TRUE(Amplifier::GetParam(23, timer));
  ASSERT_TRUE(Amplifier::GetParam(25, time));
  EXPECT_NEAR(timer, time, 2.0);
  StimBase::State.TimerStart = RealTime::GetTime();
  ASSERT_TRUE(Amplifier::GetParam(23, timer));
  EXPECT_GE(timer, 0.0);
  EXPECT_LT(timer, 2.0);
}

// The remote answer "GetQorParams-" reads the stored state of the board.
class QorParamsTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    BatchComm::InitModule();  // no link open: plain answers, without "Reply_"
  }
  std::string Ask(const char* line) {
    BatchComm::SetLine(Strings::CStr::Of(std::string("GetQorParams-") + line));
    BatchComm::IsIndexedCommand(13, "GetQorParams-");
    Amplifier::GetQorParams();
    return BatchComm::OutputString;
  }
};

TEST_F(QorParamsTest, ValuesOfTheKeys) {
  Configure(4);
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.Board = 0;
  s.VHold = -0.07;
  s.CurrentGain = 5e9;  // 5 mV/pA
  s.CCGain = 2;
  s.CSlow = 12.5e-12;
  s.CSlowRange = 2;
  s.GSeries = 0;
  s.Mode = Q9Types::kCurrentClamp;
  s.RsTau = 4e-6;
  s.RsFraction = 0.654;
  EXPECT_EQ(Ask("1 VHOLD GAIN"), "GetQorParams-1 -70.0mV,5mV/pA");
  EXPECT_EQ(BatchComm::Error, 0);
  EXPECT_EQ(Ask("1"), "GetQorParams-1 ");
  EXPECT_EQ(Ask("1 vhold ccgain cslow cslowrange rseries mode rsmode rscomp"),
            "GetQorParams-1 -70.0mV,CC10pA,12.50pF,100pF,0.1MOhm,CC,5\xB5s,65%");
  EXPECT_EQ(Ask("1 VHOLD GAIN NOKEY"), "GetQorParams-1 -70.0mV,5mV/pA,");
  EXPECT_EQ(BatchComm::Error, 1);
}

// The numbers of the answer carry the digits a partner program reads:
// engineering texts with 3 (CFASTTAU, GLEAK) or 4 (IHOLD) significant
// digits, the real gain with 6.
TEST_F(QorParamsTest, NumbersOfTheAnswerHaveTheirDigits) {
  Configure(4);
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.Board = 0;
  struct Case {
    double gleak, ihold, gain, cfast1, cfast2, cfastTau;
    const char* reply;
  } const cases[] = {
      {2e-9, 5e-11, 5e9, 3e-12, 1e-12, 4e-6, "GetQorParams-1 2.00nS,50.00pA,5.00000E+09,1.00\xB5s"},
      {1.23456e-8, -1.234567e-10, 1.23456789e8, 1e-12, 2e-12, 3e-6,
       "GetQorParams-1 12.3nS,-123.5pA,1.23457E+08,2.00\xB5s"},
      {0, 0, 2e10, 0, 0, 4e-6, "GetQorParams-1 0.00 S,0.000 A,2.00000E+10,0.00 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    s.GLeak = c.gleak;
    s.CCIHold = c.ihold;
    s.CurrentGain = c.gain;
    s.CFast1 = c.cfast1;
    s.CFast2 = c.cfast2;
    s.CFastTau = c.cfastTau;
    EXPECT_EQ(Ask("1 GLEAK IHOLD REALGAIN CFASTTAU"), c.reply);
    EXPECT_EQ(BatchComm::Error, 0);
  }
}

TEST_F(QorParamsTest, AllTwentySixKeysAnswer) {
  Configure(4);
  const char* keys[] = {"CCGAIN",  "CFASTERROR", "CFASTTAU", "CFASTTOT", "CLIPPING", "CSLOWERROR", "CSLOWRANGE",
                        "CSLOW",   "EXTSTIM",    "F2RESPONSE", "FILTER1", "FILTER2", "GAIN",       "GLEAK",
                        "IHOLD",   "LJUNC",      "MODE",     "REALGAIN", "RSCOMP",   "RSERIES",    "RSMODE",
                        "STIMGAIN", "STIMFILTER", "VMONGAIN", "VHOLD",   "VZERO"};
  std::string line = "1";
  for (const char* k : keys) line += std::string(" ") + k;
  const std::string reply = Ask(line.c_str());
  EXPECT_EQ(BatchComm::Error, 0) << reply;
  EXPECT_EQ(std::count(reply.begin(), reply.end(), ','), 25) << reply;
}

TEST_F(QorParamsTest, NumbersKindsAndOverlongTokens) {
  Configure(4);
  for (const char* line : {"0 VHOLD", "9 VHOLD", "3 VHOLD"}) {
    Ask(line);
    EXPECT_EQ(BatchComm::Error, 2) << line;  // board 3 has no stored state
  }
  Configure(5);
  EXPECT_EQ(Ask("1 VHOLD"), "GetQorParams-1  error: limited to Qor9/10");
  EXPECT_EQ(BatchComm::Error, 0);
  Configure(4);
  Ask(("1 " + std::string(300, 'X')).c_str());
  EXPECT_EQ(BatchComm::Error, 1);
}

}  // namespace
