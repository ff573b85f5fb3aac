// The Amplifier window's common procedures on the headless window of a
// simulated model 10 with the model cell: the gain stepped along the list
// and by current auto-ranging, the channel scaling that follows the gain,
// the holding steps, the test channel and its multiplexer route, the clamp
// switch, the items' binding and the protocol buttons.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "amplifier/control/AmplGain.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AutoZero.h"
#include "records/StimBase.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "electrochem/EIS_Method.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor8Ampl.h"
#include "ui/windows/Alert.h"
#include "sim/amplifier/AmplSim.h"
#include "shell/WindowSwitch.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogTools.h"
#include "tests/amplifier/q9core/Q9CellFixture.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace amplwin;

double gNow = 0;
double FixedClock() { return gNow; }

// Answers of the modal text dialogs, in order; none left: cancel.
std::vector<dialogtest::Step> gSteps;
bool Answer(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  if (gSteps.empty()) return false;
  dialogtest::Step step = gSteps.front();
  gSteps.erase(gSteps.begin());
  int16_t answer = 0;
  step(d, answer);
  if (answer > 0) {
    itemHit = answer;
    return true;
  }
  return false;
}

class AmplWindowProcsTest : public Q9CellFixture {
 protected:
  void SetUp() override {
    screen.Up();
    Q9CellFixture::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    ConfigureModel10(Q9Types::State.ImonAdc, 1, Q9Types::State.StimDac);
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = StimBase::State.HoldingSent = 0;
    StimBase::State.CurrentSign = false;
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    Lookups::ResetParams();  // no parameter read from a telegraph input
    Lookups::IGain().Source = 17;  // the gain comes from the amplifier
    Q9Base::InitBoardState();
    ASSERT_TRUE(AmplInit::InitializeDialog());
    Qor9n::Clock = &FixedClock;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ToolkitDialogs::SetResponder(&Answer, nullptr);
    gSteps.clear();
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    gSteps.clear();
    pooltest::DisposePool();
    Qor9n::Clock = &RealTime::ElapsedSeconds;
    CloseWindow();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Q9CellFixture::TearDown();
    screen.Down();
  }
  // The current through a resistor on the headstage at a holding (V).
  void Resistor(double ohms, double holding) {
    AmplCell::Params p = QuietCell();
    p.rSeal = ohms;
    p.rAccess = 1e6;
    p.cMembrane = 1e-15;
    p.rMembrane = 1e15;
    UseCell(p);
    StimBase::State.Holding = holding;
    Amplifier::SetVHold();
    Play();
  }
  static AmplSim::Panel Board() { return AmplSim::PanelOf(0, 0); }
  // Runs an item's procedure as a click on it does.
  static void Run(int item) { ModDialog::Execute(Window(), item); }
  static int Entry() { return static_cast<int>(std::lround(Shown(AmplGain::kGainItem))); }
  Screen screen;
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};

// Every gain change rebuilds the current monitor's scaling from the board's
// gain, so the reading in amperes stays the cell's current.
TEST_F(AmplWindowProcsTest, TheCurrentMonitorFollowsTheGain) {
  const int32_t imon = Setup::Settings.CurrentIn;
  for (int entry : {8, 10, 15}) {
    SCOPED_TRACE(entry);
    PlayEntry(AmplGain::kGainItem, entry);
    Play();
    ASSERT_GT(Q9Types::State.CurrentGain, 0);
    EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[imon].Factor, 1 / Q9Types::State.CurrentGain);
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, 1 / Q9Types::State.CurrentGain);
    EXPECT_DOUBLE_EQ(Setup::Settings.IGain.Value, 1 / Q9Types::State.CurrentGain);
  }
}

// The gain steps of the window's arrows and of auto-ranging pass over the
// separators and stop at the list's ends (still applying the gain once).
TEST_F(AmplWindowProcsTest, GainStepsAndTheirEnds) {
  PlayEntry(AmplGain::kGainItem, 5);
  Run(238);  // GainInc
  EXPECT_EQ(Entry(), 7) << "over the separator";
  Run(239);  // GainDec
  EXPECT_EQ(Entry(), 5);
  PlayEntry(AmplGain::kGainItem, 0);
  const double before = Q9Types::State.CurrentGain;
  AmplGain::Step(true);
  EXPECT_EQ(Entry(), 0);
  EXPECT_EQ(Q9Types::State.CurrentGain, before);
  PlayEntry(AmplGain::kGainItem, 19);
  AmplGain::Step(false);
  EXPECT_EQ(Entry(), 19);
}

// The facade's gain step goes one entry up the list, to the next higher
// gain, as the window's arrow does; the scaled reading of an AD channel uses
// that channel's factor and offset.
TEST_F(AmplWindowProcsTest, TheFacadeStepsTheGainUpAndScalesReadings) {
  PlayEntry(AmplGain::kGainItem, 8);
  const double before = Q9Types::State.CurrentGain;
  EXPECT_TRUE(Amplifier::DecreaseGain());
  EXPECT_EQ(Entry(), 9);
  EXPECT_GT(Q9Types::State.CurrentGain, before);
  const int32_t imon = Setup::Settings.CurrentIn;
  EXPECT_DOUBLE_EQ(Amplifier::ScaledAdcInput(imon, 1.0), 1 / Q9Types::State.CurrentGain + Digitizer::IO.Adc[imon].Offset);
  const auto kept = Digitizer::IO.Adc[5];
  Digitizer::IO.Adc[5].Factor = 2e-9;
  Digitizer::IO.Adc[5].Offset = -3e-10;
  EXPECT_DOUBLE_EQ(Amplifier::ScaledAdcInput(5, 1.5), 2.7e-9);
  Digitizer::IO.Adc[5] = kept;
}

// One step at a time, never turning back within one pass.
TEST_F(AmplWindowProcsTest, AutoRangingDecisions) {
  struct Case {
    const char* what;
    int entry;
    double fraction;  // of the full scale
    int direction;    // before the step
    bool changed;
    int entryAfter;
  } cases[] = {
      {"above 0.8: a lower gain", 9, 0.9, 0, true, 8},
      {"below 0.1: a higher gain", 9, 0.05, 0, true, 10},
      {"between: nothing", 9, 0.5, 0, false, 9},
      {"low after stepping down: no turning back", 9, 0.05, 1, false, 9},
      {"high after stepping up: no turning back", 9, 0.9, 2, false, 9},
      {"at the lowest gain", 0, 0.9, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayEntry(AmplGain::kGainItem, c.entry);
    const double full = VrlBase::MaxInVolts / Q9Types::State.CurrentGain;
    int32_t direction = c.direction;
    bool started = false;
    EXPECT_EQ(Qor9n::SingleAutoCurrentRange(c.fraction * full, direction, started), c.changed);
    EXPECT_TRUE(started);
    EXPECT_EQ(Entry(), c.entryAfter);
  }
}

// On the cell: a 1 nA current seen at the highest gain is brought into the
// range's 0.1..0.8 of full scale by stepping down the list.
TEST_F(AmplWindowProcsTest, AutoRangingBringsTheCurrentIntoRange) {
  Resistor(1e8, 0.1);
  PlayEntry(AmplGain::kGainItem, 19);
  Play();
  ASSERT_TRUE(Qor9n::AutoCurrentRange());
  const double full = VrlBase::MaxInVolts / Q9Types::State.CurrentGain;
  std::printf("auto-ranging: entry %d, full scale %.3g A for 1 nA\n", Entry(), full);
  EXPECT_LT(Entry(), 19);
  EXPECT_LE(1e-9, 0.8 * full);
  EXPECT_GE(1e-9, 0.1 * full);
}

// The electrochemical methods' automatic current range: a change is
// reported only when the window's gain entry moved. The gains of the list
// (V/A, entries 0..19, separators at 6 and 13) tell where a small reading
// comes into range: 0.05 of full scale at entry 9 (2e9) reaches 0.2 at
// 8e9 V/A or more, entry 11 (1e10). Of the two readings (a sine's maximum
// and minimum) the one farther from zero decides: a current swinging
// around a negative level overloads on its negative side.
TEST_F(AmplWindowProcsTest, AdaptRangeReportsOnlyAMovedGain) {
  struct Case {
    const char* what;
    int entry;
    double fraction, other;  // the two readings, of the ADC full scale
    bool step;
    int downSteps;
    bool changed;
    int entryAfter;
  } cases[] = {
      {"a reading in range", 9, 0.5, 0, true, 1, false, 9},
      {"small: up until in range", 9, 0.05, 0, true, 1, true, 11},
      {"large: down by downSteps, once", 9, 0.9, 0, true, 2, true, 7},
      {"small at the top of the list", 19, 0.05, 0, true, 1, false, 19},
      {"large at its bottom", 0, 0.9, 0, true, 3, false, 0},
      {"small without stepping", 9, 0.05, 0, false, 1, false, 9},
      {"a small maximum above a large negative minimum: down", 9, 0.05, -0.9, true, 2, true, 7},
      {"both negative, in range", 9, -0.1, -0.5, true, 1, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayEntry(AmplGain::kGainItem, c.entry);
    ASSERT_EQ(Entry(), c.entry);
    EXPECT_EQ(Amplifier::AdaptRange(c.fraction * VrlBase::MaxInVolts, c.other * VrlBase::MaxInVolts, c.step, false,
                                    true, c.downSteps),
              c.changed);
    EXPECT_EQ(Entry(), c.entryAfter);
  }
  // The log: per pass the limit, the thresholds, the entry before the first
  // pass and the entry now, and the move.
  PlayEntry(AmplGain::kGainItem, 9);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Amplifier::AdaptRange(0.05 * VrlBase::MaxInVolts, 0, true, true, true, 1));
  std::vector<std::string> ends;
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.find("   limit = ") == 0) ends.push_back(l.text.substr(l.text.rfind(',') + 1));
  EXPECT_EQ(ends, (std::vector<std::string>{"  9 10 -> MoveUp", "  9 11 -> MoveUp", "  9 11"}));
}

// A reading in amperes (cyclic voltammetry's) goes back to the input's volts
// as every recorded trace scales it: amperes = (volts + Offset) x Factor,
// the offset kept in input volts. A current input with an offset of 0.5 V
// and a reading at half of full scale is in range and keeps its gain.
TEST_F(AmplWindowProcsTest, AdaptRangeTakesAReadingInAmperesBackThroughTheInputsOffset) {
  const int32_t imon = Setup::Settings.CurrentIn;
  PlayEntry(AmplGain::kGainItem, 9);
  ASSERT_EQ(Entry(), 9);
  const double saved = Digitizer::IO.Adc[imon].Offset;
  Digitizer::IO.Adc[imon].Offset = 0.5;
  const double factor = Digitizer::IO.Adc[imon].Factor;
  ASSERT_GT(factor, 0);
  const double amperes = (0.5 * VrlBase::MaxInVolts + 0.5) * factor;
  EXPECT_FALSE(Amplifier::AdaptRange(amperes, 0, true, false, false, 1));
  EXPECT_EQ(Entry(), 9);
  Digitizer::IO.Adc[imon].Offset = saved;
}

// Impedance spectroscopy ranges before its series: with the gain at the top
// of the list and a current too small for any range, the range stays and
// the start goes on without an alert.
TEST_F(AmplWindowProcsTest, ImpedanceRangingAtTheTopOfTheGainListStaysQuiet) {
  AmplCell::Params tiny = QuietCell();  // 1 TOhm, no capacitance to charge
  tiny.rSeal = 1e12;
  tiny.rAccess = 1e6;
  tiny.cMembrane = 1e-15;
  tiny.rMembrane = 1e15;
  tiny.cPipette = 0;
  UseCell(tiny);
  PlayEntry(AmplGain::kGainItem, 19);
  Play();
  ProtBase::EISParams p{};
  p.EIS_StartFreq = 1000;
  p.EIS_EndFreq = 100;
  p.EIS_FreqPerDec = 1;
  p.EIS_SineAmpl = 0.001;
  p.EIS_AutoRanging = true;
  NotebookCapture::ClearLines();
  EXPECT_TRUE(EIS_Method::DoAutoRangingBeforeSeries(p));
  EXPECT_EQ(Entry(), 19);
  for (const auto& l : NotebookCapture::Lines()) EXPECT_FALSE(l.alert) << l.text;
}

// A protocol's amplifier event runs the automatic compensations of the
// model-9/10 line on the board: the pipette capacitance, then the cell's.
TEST_F(AmplWindowProcsTest, ProtocolEventsCompensateOnTheBoard) {
  AmplCell::Params pipette = QuietCell();
  pipette.rAccess = 1e12;
  pipette.cPipette = 4e-12;
  pipette.tauPipette = 2e-6;
  UseCell(pipette);
  PlayEntry(133, 2);
  PlayEntry(AmplGain::kGainItem, 8);  // medium range, x2
  Amplifier::AmplEventParams cfast{};
  cfast.AutoCFast = true;
  Amplifier::ExecuteAmplEvent(&cfast);
  EXPECT_NEAR(Q9Types::State.CFast1 + Q9Types::State.CFast2, 4e-12, 0.1e-12);
  Play();
  EXPECT_NE(Board().cfast1 + Board().cfast2, 0);

  AmplCell::Params cell = QuietCell();
  cell.cPipette = 0;
  cell.cMembrane = 20e-12;
  cell.rAccess = 5e6;
  cell.rMembrane = 1e9;
  UseCell(cell);
  Amplifier::AmplEventParams cslow{};
  cslow.AutoCSlow = true;
  Amplifier::ExecuteAmplEvent(&cslow);
  // The automatic C-slow reads the transient from a latency fixed by the
  // filter (32 us at 30 kHz); behind the interface's sample and 4.65 us and
  // the medium range's path on this board's filter design it settles about
  // 12 % short of the membrane.
  EXPECT_NEAR(Q9Types::State.CSlow, 20e-12, 0.15 * 20e-12);
  Play();
  EXPECT_NE(Board().cslow, 0);
}

TEST_F(AmplWindowProcsTest, HoldingStepsStayWithinTheItemsLimits) {
  Item(142).min = -0.1;
  Item(142).max = 0.1;
  StimBase::State.Holding = 0.095;
  Run(240);  // +10 mV
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, 0.1);
  EXPECT_DOUBLE_EQ(Q9Types::State.VHold, 0.1);
  Run(243);  // -1 mV
  EXPECT_NEAR(StimBase::State.Holding, 0.099, 1e-12);
  EXPECT_EQ(Window().editItem, 142);
  // The last requested holding comes back (voltage clamp only).
  Q9Types::State.VHoldRequested = -0.04;
  Run(213);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, -0.04);
}

// The "TestAdc" list: AD channels, the multiplexer input (the current
// monitor behind it), and the entries of the monitor routes behind the
// sixteen channels: list value v above 15 is selection 16 - v (18 the
// voltage monitor through the multiplexer, channel 10).
TEST_F(AmplWindowProcsTest, TestChannelAndTheMultiplexerRoute) {
  const int32_t mux = Q9Types::State.MuxAdc;
  const DialogTypes::ListPart& list = Item(149).part.list;
  ASSERT_EQ(list.entryCount, 20);
  EXPECT_STREQ(list.entries[18].text, AmplProcs::kVmonRouteText);
  EXPECT_STREQ(list.entries[19].text, AmplProcs::kImonRouteText);
  ASSERT_LT(mux, 16) << "the multiplexer input is a listed channel";
  struct Case {
    int value;
    int selection, channel, muxChannel;
  } cases[] = {
      {18, -2, mux, 10},
      {mux, -3, mux, 14},
      {2, 2, 2, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(DialogTypes::StoreReal(Item(149), c.value));
    AmplProcs::SetOsciChannel();
    Play();
    EXPECT_EQ(Q9Base::BoardState.OsciChannel, c.selection);
    EXPECT_EQ(StimBase::State.ReadChannel, c.channel);
    EXPECT_EQ(Board().muxChannel, c.muxChannel);
    EXPECT_EQ(Q9Base::BoardState.OsciChannelVC, c.selection) << "kept for voltage clamp";
    EXPECT_TRUE(DialogTypes::StoreReal(Item(149), -1));
    AmplProcs::UpdateTestAdc();
    EXPECT_EQ(Shown(149), c.value);
  }
  // A separator's value (a macro's) names no route: nothing changes.
  for (int separator : {16, 17}) {
    EXPECT_TRUE(DialogTypes::StoreReal(Item(149), separator));
    AmplProcs::SetOsciChannel();
    EXPECT_EQ(Q9Base::BoardState.OsciChannel, 2) << separator;
    EXPECT_EQ(StimBase::State.ReadChannel, 2) << separator;
    EXPECT_EQ(Shown(149), 2) << separator;
  }
}

// Into current clamp: the holding item and title, the test channel of
// current clamp (unless both traces are shown), the current-clamp units.
TEST_F(AmplWindowProcsTest, TheClampSwitchConfiguresTheWindow) {
  struct Case {
    int8_t testTrace;
    int32_t expectedChannel;
  } cases[] = {{0, 5}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.testTrace));
    Amplifier::SetMode(Amplifier::kWholeCell);
    AmplProcs::DoSetOsciChannel(2, false);
    Q9Base::BoardState.OsciChannelCC = 5;
    Setup::Settings.TestTrace = c.testTrace;
    Amplifier::SetMode(Amplifier::kCClamp);
    EXPECT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
    EXPECT_EQ(AmplProcs::LastConfiguredMode, Amplifier::kCClamp);
    EXPECT_EQ(StimBase::State.ReadChannel, c.expectedChannel);
    EXPECT_STREQ(Item(143).text, "I-membrane");
    EXPECT_TRUE(Item(140).visible);
    EXPECT_FALSE(Item(142).visible);
    EXPECT_STREQ(Item(158).unit, " pA");
    EXPECT_TRUE(Q9Base::BoardState.LastModeCC);
  }
  Amplifier::SetMode(Amplifier::kWholeCell);
  EXPECT_STREQ(Item(143).text, "V-membrane");
  EXPECT_STREQ(Item(158).unit, " mV");
  EXPECT_FALSE(Q9Base::BoardState.LastModeCC);
}

TEST_F(AmplWindowProcsTest, CurrentClampUnitsByTheGainOfTheClamp) {
  Q9Types::State.Mode = Q9Types::kCurrentClamp;
  struct Case {
    uint8_t ccGain;
    double range;
    int16_t digits;
  } cases[] = {{1, 10, 0}, {2, 100, 0}, {3, 1000, 0}, {0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ccGain));
    Q9Types::State.CCGain = c.ccGain;
    AmplProcs::ActivateCCGain();
    EXPECT_EQ(Item(140).max, c.range);
    EXPECT_EQ(Item(140).min, -c.range);
    EXPECT_EQ(Item(140).digits, c.digits);
    EXPECT_EQ(Item(158).scale, 1000);
  }
}

// Protocol buttons: run by their title; assigning a name that exists moves
// it from another button, a name that does not clears the button.
TEST_F(AmplWindowProcsTest, ProtocolButtons) {
  pooltest::BuildPool({"Break-in", "Seal"});
  Setup::Settings.AmplProtocols = 6;
  AmplProcs::FillCommonProcs();
  Strings::Assign(Setup::Settings.AmplProtName[1], "Seal");
  Strings::Assign(Item(248).text, "Seal");

  gSteps = {dialogtest::TypeAndClick("5", 1), dialogtest::TypeAndClick("Seal", 1)};
  AmplProcs::AssignProtocol();
  EXPECT_STREQ(Setup::Settings.AmplProtName[4], "Seal");
  EXPECT_STREQ(Item(251).text, "Seal");
  EXPECT_STREQ(Setup::Settings.AmplProtName[1], "") << "the other button gives the name up";
  EXPECT_STREQ(Item(248).text, "");
  Run(251);
  ASSERT_NE(ProtBase::Protocol, nullptr);
  EXPECT_STREQ(ProtBase::Protocol->Name, "Seal") << "the button's protocol is current and started";
  StimBase::State.ProtocolRunning = false;

  gSteps = {dialogtest::TypeAndClick("5", 1), dialogtest::TypeAndClick("Nothing", 1)};
  AmplProcs::AssignProtocol();
  EXPECT_STREQ(Setup::Settings.AmplProtName[4], "");
  EXPECT_STREQ(Item(251).text, "");

  gSteps = {dialogtest::TypeAndClick("9", 1)};  // beyond the buttons: nothing asked further
  AmplProcs::AssignProtocol();
  EXPECT_TRUE(gSteps.empty());

  Strings::Assign(Item(247).text, "Missing");
  Run(247);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Protocol not found: \"Missing\".");
}

// The window built by amplifier control carries its hooks and bindings;
// changing the amplifier at run time rebuilds it for the new kind.
TEST_F(AmplWindowProcsTest, TheWindowIsHookedAndRebuiltForANewAmplifier) {
  EXPECT_EQ(Window().helpProc, &AmplProcs::CheckItems);
  EXPECT_EQ(Window().broadcastProc, &AmplProcs::BroadcastCall);
  EXPECT_EQ(Window().mayExecuteProc, &AmplProcs::StopTestDovur);
  EXPECT_EQ(Item(238).executeProc, &AmplProcs::IncGain);
  EXPECT_EQ(Item(144).executeProc, &AmplProcs::DoSetMode);
  EXPECT_EQ(Item(153).executeProc, &AmplProcs::SetDovurMode);
  // The item check refuses amplifier items during a series.
  StimBase::State.Acquiring = true;
  EXPECT_TRUE(Window().helpProc(AmplGain::kGainItem));
  EXPECT_TRUE(HasAlertLine("Function cannot run while acquiring a Series!"));
  EXPECT_FALSE(Window().helpProc(215)) << "the sound's pitch is no amplifier item";
  StimBase::State.Acquiring = false;

  Setup::Settings.AmplVersion = 'B';
  Lookups::IGain().Source = 16;
  Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
  EXPECT_EQ(Amplifier::ChangeAmplifier(5), 5);
  EXPECT_EQ(Amplifier::AmplifierKind, Amplifier::kQor8);
  ASSERT_TRUE(BravikQor9::WindowExists);
  EXPECT_EQ(Window().helpProc, &AmplProcs::CheckItems);
  EXPECT_EQ(Item(165).value, static_cast<void*>(&Qor8Ampl::SearchMode));
  EXPECT_EQ(Item(137).executeProc, &AmplProcs::SetQor8CCMode);
  EXPECT_EQ(Item(AmplGain::kGainItem).updateProc, &AmplProcs::ConvertGain) << "a fixed gain the user enters";
  EXPECT_EQ(AmplProcs::LastConfiguredMode, 3);
}

// The configuration's parts that live in the window come back: the current
// monitor as the test channel.
TEST_F(AmplWindowProcsTest, ResetSettingsShowsTheCurrentMonitor) {
  AmplProcs::DoSetOsciChannel(-2, false);
  ASSERT_EQ(StimBase::State.ReadChannel, Q9Types::State.MuxAdc);
  Amplifier::ResetSettings();
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, Setup::Settings.CurrentIn);
  EXPECT_EQ(StimBase::State.ReadChannel, Setup::Settings.CurrentIn);
}

// "Enter Name" in the dovur-kind list asks for the test sequence; a cancel
// or an unknown name brings the old name and list value back.
TEST_F(AmplWindowProcsTest, EnterNameOfTheTestSequence) {
  const bool amplOnly = StimBase::AmplOnly;
  StimBase::AmplOnly = false;
  pooltest::BuildPool({"#Seal"});
  Strings::Assign(Setup::Settings.TestSeries[0], "#Old");
  struct Case {
    const char* what;
    std::vector<dialogtest::Step> answers;
    const char* name;
    bool taken;
  } cases[] = {
      {"cancelled", {}, "#Old", false},
      {"no such protocol", {dialogtest::TypeAndClick("#None", 1)}, "#Old", false},
      {"a protocol", {dialogtest::TypeAndClick("#Seal", 1)}, "#Seal", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AmplProcs::SetDovurType(false, 2);
    PlayEntry(AmplProcs::kDovurMode, 0);
    gSteps = c.answers;
    PlayEntry(AmplProcs::kDovurMode, 5);
    EXPECT_STREQ(Setup::Settings.TestSeries[0], c.name);
    EXPECT_EQ(AmplSettings::Config.TestDovurKind, c.taken ? 4 : 2);
    EXPECT_EQ(Shown(AmplProcs::kDovurMode), c.taken ? 3 : 0);
  }
  StimBase::AmplOnly = amplOnly;
}

// The model-8 line under program control in current clamp: the plain model
// 8 keeps its gain list from entry 7 to 12 and its bandwidth at 5 kHz; the
// variant 'B' only the upper limit.
TEST_F(AmplWindowProcsTest, Model8LimitsInCurrentClamp) {
  struct Case {
    char letter;
    int gainBefore, gainAfter;
  } cases[] = {{'A', 3, 7}, {'B', 3, 3}, {'A', 15, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.gainBefore));
    Setup::Settings.AmplVersion = c.letter;
    Setup::Settings.IGain.Source = 17;  // the program sets the gain: a list
    Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
    Amplifier::ChangeAmplifier(5);
    Lookups::IGain().Source = 17;
    ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kQor8);
    Amplifier::SetMode(Amplifier::kWholeCell);
    PlayEntry(AmplGain::kGainItem, c.gainBefore);
    ASSERT_DOUBLE_EQ(Lookups::IGain().LastValue, AmplGain::EnumToGain(c.gainBefore));
    EXPECT_TRUE(DialogTypes::StoreReal(Item(192), 9));
    NotebookCapture::ClearLines();
    Amplifier::SetMode(Amplifier::kCClamp);
    EXPECT_EQ(Entry(), c.gainAfter);
    if (c.gainAfter != c.gainBefore) {
      EXPECT_DOUBLE_EQ(Lookups::IGain().LastValue, AmplGain::EnumToGain(c.gainAfter));
    }
    EXPECT_TRUE(HasAlertLine("The QOR8 current bandwidth must be 5kHz or lower in CC-mode!"));
    // The filter list's own procedure.
    EXPECT_TRUE(DialogTypes::StoreReal(Item(192), 9));
    NotebookCapture::ClearLines();
    AmplProcs::SetQor8Filter();
    EXPECT_EQ(Shown(192), 6);
    EXPECT_DOUBLE_EQ(Lookups::Named(Lookups::kBandwidth).Value, 5000);
    EXPECT_TRUE(HasAlertLine("The QOR8 current bandwidth must be 5kHz or lower in CC-mode!"));
  }
}

// An amplifier whose gain the user sets along a gain table: dragging the
// gain moves it one table entry per drag step in the drag's direction (up:
// the next entry of more amperes per volt); the dragged value itself and a
// typed value are not taken.
TEST_F(AmplWindowProcsTest, DraggingTheGainAlongAGainTableStepsFromEntryToEntry) {
  Amplifier::ChangeAmplifier(7);
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kNone);
  Digitizer::LookupTable& table = Digitizer::IO.IGainTable;
  const Digitizer::LookupTable savedTable = table;
  Lookups::FillQ7GainTable(table);  // 0.5 .. 1000 mV/pA
  table.Valid = true;
  Lookups::IGain().Source = 16;
  AmplProcs::FillGainProcs();
  DialogTypes::DialogItem& gain = Item(AmplGain::kGainItem);
  ASSERT_EQ(gain.kind, DialogTypes::KindDrag);
  ModDialogTools::ConversionOK = true;
  gain.part.drag.pixelsPerStep = 3;  // the drag threshold
  struct Case {
    const char* what;
    int32_t pixels;  // mouse movement, up positive; 0: a typed value
    double after;    // the chosen gain, A/V
  } cases[] = {
      {"one step up", 3, 1 / (1e9 * 5)},
      {"two steps up", 6, 1 / (1e9 * 2)},
      {"one step down", -4, 1 / (1e9 * 20)},
      {"under the threshold", 2, 1 / (1e9 * 10)},
      {"typed", 0, 1 / (1e9 * 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lookups::IGain().Value = Lookups::IGain().LastValue = 1 / (1e9 * 10);  // 10 mV/pA
    AmplProcs::ConvertGain();
    gain.part.drag.dragState = 1;  // as a finished drag leaves it
    if (c.pixels != 0) {
      // The movement as the drag loop hands it over, pixel by pixel, the
      // item executed after each.
      int32_t accumulated = 0;
      for (int32_t n = 0; n < std::abs(c.pixels); ++n) {
        ModDialogDrag::IncrementItemValue(Window(), AmplGain::kGainItem, accumulated, c.pixels > 0 ? 1 : -1);
        Run(AmplGain::kGainItem);
        // The monitor gives a fixed gain its chosen value.
        Lookups::IGain().Value = Lookups::IGain().LastValue;
      }
    } else {
      EXPECT_TRUE(DialogTypes::StoreReal(gain, 3e9));  // 3 mV/pA, not in the table
      Run(AmplGain::kGainItem);
    }
    EXPECT_NEAR(Lookups::IGain().LastValue, c.after, 1e-6 * c.after);
    EXPECT_EQ(gain.part.drag.dragState, 1);
  }
  table = savedTable;
}

// An amplifier without a gain table (a generic one on a fresh
// configuration, whose tables hold no rows): the gain keys have no entry
// to step to and leave the gain the user entered, rather than taking the
// empty table's bounds (0 or the largest number) as a gain.
TEST_F(AmplWindowProcsTest, GainKeysWithoutAGainTableKeepTheGain) {
  Digitizer::LookupTable& table = Digitizer::IO.IGainTable;
  const Digitizer::LookupTable savedTable = table;
  Digitizer::ResetTable(table);  // as a fresh configuration has it
  Amplifier::ChangeAmplifier(9);
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kNone);
  ASSERT_EQ(Lookups::IGain().Source, 16);
  ASSERT_LT(table.Last, 0);
  constexpr double kGain = 1 / (1e9 * 2);  // 2 mV/pA
  for (const int item : {238, 239}) {  // "GainInc", "GainDec"
    SCOPED_TRACE(item);
    Lookups::IGain().Value = Lookups::IGain().LastValue = kGain;
    AmplProcs::ConvertGain();
    Run(item);
    EXPECT_DOUBLE_EQ(Lookups::IGain().LastValue, kGain);
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, kGain);
  }
  table = savedTable;
}

// The "SearchMode" switch on: the periodic task re-adjusts the model-9/10
// board's pipette offset, so a drifting offset keeps the bath current at
// zero, and the window's V0 shows the new offset.
TEST_F(AmplWindowProcsTest, SearchModeFollowsThePipetteOffset) {
  AmplCell::Params p = QuietCell();
  p.pipetteOffset = 0.004;
  p.rSeal = 5e6;  // the open pipette in the bath
  p.cPipette = 0;
  UseCell(p);
  Q9Types::State.VLiquidJunction = 0;
  const double before = Q9Types::State.VpOffset;
  StimBase::State.AutoZeroTracking = true;
  StimBase::State.AutoZeroDue = 0;
  Amplifier::PeriodicTask();
  Play();
  EXPECT_NE(Q9Types::State.VpOffset, before);
  EXPECT_NEAR(Q9Types::State.VHold + 0.004 + Q9Types::State.VpOffset, 0, 0.0005);
  EXPECT_EQ(StimBase::State.AutoZeroValue, Q9Types::State.VpOffset);
  StimBase::State.AutoZeroTracking = false;
}

// The input ranges stored in the configuration are those of the Vrl18's
// inputs once the amplifier is synchronised with the hardware: the window's
// range item and the interface agree.
TEST_F(AmplWindowProcsTest, TheConfiguredInputRangesReachTheInterface) {
  ASSERT_EQ(Vrl::GetBoardType(), VrlBase::kVrl18);
  Setup::Settings.ADBoard = VrlBase::kVrl18;
  Setup::Settings.AdcInputRanges[0] = 2;  // +/- 2 V
  Setup::Settings.AdcInputRanges[1] = 0;  // +/- 10 V
  // The configuration was last run with this amplifier (another one would
  // start from the default ranges).
  AmplInit::OldAmpl = AmplSettings::ActiveAmpl;
  AmplInit::WasQor9N = StimBase::State.MultiAmplifier;
  AmplInit::OldBoards = Setup::Settings.AmplBoards;
  AmplInit::OldBoards2 = Setup::Settings.AmplBoard2;
  AmplInit::Sync_GUI_ToAmplifier();
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[0], 3200.0 * 5);
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[1], 3200.0);
  EXPECT_EQ(Setup::Settings.AdcInputRanges[0], 2);
  Setup::Settings.AdcInputRanges[0] = 0;
  AmplInit::SetInputRange(0);
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[0], 3200.0);
}

// "Initialize" from the amplifier menu with the interface running asks
// before the amplifier's start-up resets it; "No" keeps the unit as it is
// and only resynchronises the program.
TEST_F(AmplWindowProcsTest, ReinitialisingAsksFirst) {
  Alert::ClearQuestions();
  Alert::QueueAnswers({0});
  (void)AmplInit::ReInitializeHardware();  // only the questions asked are checked
  // Only the question: the unit's start-up (which here would meet boards
  // that do not answer and ask again) did not run.
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Reset the ", 0), 0u) << Alert::Questions()[0].text;
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 1);
  EXPECT_NE(Vrl::Status(), 0);
}

}  // namespace

#include "amplifier/control/AmplMenus.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "base/IOBytes.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace amplwin;

// The stimulus output's values while the range is switched.
std::vector<int16_t> gStimOutput;
int32_t gStimDac = -1;
void NoteStimOutput(void*, int32_t, int32_t channel, int16_t value, double) {
  if (channel == gStimDac) gStimOutput.push_back(value);
}

// "Extended Stimulus Range" from the Amplifier menu with the calibration on
// disk: each range has its scale file. Switching loads that range's record
// and sends the panel as the user left it, scaled anew: the cell stays at
// its holding potential all along, and the gain and C-fast stay.
TEST_F(AmplWindowProcsTest, TheExtendedStimulusRangeKeepsThePanelWithTheCalibrationFromDisk) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.HasVrefX2 = s.HasCFastHigh = true;  // a board with both extended ranges
  s.VrefX2 = s.CFastHigh = false;
  Q9Base::HardwareVersion = static_cast<uint16_t>(Q9Base::HardwareVersion | 1u << 12 | 1u << 14);
  Q9Base::ScaleFromDisk = true;
  // The two records as the calibration stored them: in the extended range
  // the stimulus DA drives the reference five times as hard.
  Q9Scale::Q9ScaleRecord normal = Q9Scale::Scale;
  normal.StimDacScale = 0.1;  // 10 V at the DA per volt at the cell
  normal.StimDacOffsetVC = 0;
  Q9Scale::Q9ScaleRecord extended = normal;
  extended.StimDacScale = 0.5;  // 2 V per volt
  extended.VrefX2Calibrated = true;
  Strings::AssignStd(Q9Init::ScaleFileName, frametest::TempFolder() + "x");
  for (bool range : {false, true}) {
    s.VrefX2 = range;
    Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(range ? extended : normal, image, length));
    ASSERT_TRUE(IOBytes::SaveFile(Strings::CStr::Z(Q9Init::ScaleFileName), nullptr, length, image));
  }
  s.VrefX2 = false;
  Q9Scale::Scale = normal;
  Q9Panel::LoadTheState();
  Play();
  AmplMenus::InstallMenu();
  ASSERT_NE(Qor9Menus::iVrefX2, 0);

  // The user's panel: -60 mV, 2 mV/pA, 4.5 pF C-fast.
  PlayReal(142, -0.06);
  PlayEntry(AmplGain::kGainItem, 9);
  PlayReal(171, 4.5e-12);
  Play();
  const int32_t gainEntry = Entry();
  const double gain = s.Gain;
  const double cfast = s.CFast1 + s.CFast2;
  ASSERT_NEAR(s.VHold, -0.06, 1e-4);
  ASSERT_NEAR(cfast, 4.5e-12, 0.2e-12);

  gStimDac = s.StimDac;
  const double perVolt = VrlBase::DacUnitsPerVolt[gStimDac];
  struct Step {
    const char* what;
    bool extended;
    double dacVolts;  // the holding at the DA: -60 mV through the range's scale
  } steps[] = {{"to the extended range", true, -0.12}, {"back", false, -0.6}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    gStimOutput.clear();
    sim.SetAnalogListener(&NoteStimOutput, nullptr);
    Alert::ClearMessages();
    ModMenus::ExecuteMenuProc(Qor9Menus::Qor9Menu, Qor9Menus::iVrefX2);
    Play();
    sim.SetAnalogListener(nullptr, nullptr);
    EXPECT_TRUE(Alert::Messages().empty());
    EXPECT_EQ(s.VrefX2, step.extended);
    EXPECT_EQ(Q9Scale::Scale.VrefX2Calibrated, step.extended) << "the range's own record";
    EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);
    EXPECT_NEAR(s.VHold, -0.06, 1e-4);
    EXPECT_EQ(Entry(), gainEntry);
    EXPECT_DOUBLE_EQ(s.Gain, gain);
    EXPECT_NEAR(s.CFast1 + s.CFast2, cfast, 0.5e-12);
    EXPECT_TRUE(s.HasVrefX2) << "the board keeps its extended range";
    // The configuration's stimulus channel takes the range's scale: DA volts
    // per volt at the cell.
    const double daPerVolt = step.extended ? 2 : 10;
    // (The scale file holds 32-bit reals.)
    EXPECT_NEAR(AmplSettings::Config.VCStimScale, 1 / daPerVolt, 1e-6 / daPerVolt);
    EXPECT_NEAR(Setup::Settings.DacTheo[Setup::Settings.HoldOut].Factor, daPerVolt, 1e-6 * daPerVolt);
    // Every value the stimulus output took: the old range's holding or the
    // new one's, never 0 V in between; it ends at the new range's.
    ASSERT_FALSE(gStimOutput.empty());
    for (int16_t v : gStimOutput) {
      const bool old = std::fabs(v / perVolt - (step.extended ? -0.6 : -0.12)) < 2 / perVolt;
      const bool now = std::fabs(v / perVolt - step.dacVolts) < 2 / perVolt;
      EXPECT_TRUE(old || now) << v / perVolt << " V";
    }
    EXPECT_NEAR(gStimOutput.back() / perVolt, step.dacVolts, 2 / perVolt);
  }
  AmplMenus::Shutdown();
  Q9Base::ScaleFromDisk = false;
}

// The window-switch list of the Amplifier window: a "Switch to " row per
// window target, shown in the item-configuration mode; the choice is the
// window's byte of the settings (the code of its ID-name "E") and a
// choice switches to that window.
int gSwitchedTo = -1;
void SwitchToFirstTarget() { gSwitchedTo = 0; }
void SwitchToSecondTarget() { gSwitchedTo = 1; }

TEST_F(AmplWindowProcsTest, TheWindowSwitchListNamesEveryTargetAndKeepsTheChoice) {
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, &SwitchToFirstTarget);
  WindowSwitch::SetSwitchProc(1, "Notebook", nullptr, &SwitchToSecondTarget);
  Setup::Settings.WindowSwitch[69] = 1;
  const uint8_t configMode = ModDialogTools::ConfigMode;
  ModDialogTools::ConfigMode = 1;
  ASSERT_TRUE(AmplInit::InitializeDialog());
  ModDialogTools::ConfigMode = configMode;
  EXPECT_GT(Item(322).rect.left, 0) << "shown for the item configuration";
  ASSERT_EQ(Item(322).part.list.entryCount, 2);
  EXPECT_STREQ(Item(322).part.list.entries[0].text, "Switch to Oscilloscope");
  EXPECT_STREQ(Item(322).part.list.entries[1].text, "Switch to Notebook");
  EXPECT_EQ(Shown(322), 1) << "the window's choice from the settings";
  gSwitchedTo = -1;
  PlayEntry(322, 0);
  EXPECT_EQ(gSwitchedTo, 0);
  EXPECT_EQ(Setup::Settings.WindowSwitch[69], 0) << "the choice is kept in the settings";
  gSwitchedTo = -1;
  PlayEntry(322, 0);
  EXPECT_EQ(gSwitchedTo, 0) << "the entry already shown switches again";
  WindowSwitch::InitModule();
}

}  // namespace
