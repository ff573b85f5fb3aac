// The Amplifier window of a simulated model 10 Plus: the window is built,
// its controls are played back or clicked on the headless toolkit, and what
// they change is read back from the simulated board's register image and
// the model cell on its headstage.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "amplifier/control/AmplInit.h"
#include "base/Decode.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AutoZero.h"
#include "records/StimBase.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "records/Digitizer.h"
#include "sim/amplifier/AmplSim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "tests/amplifier/q9core/Q9CellFixture.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "ui/windows/Alert.h"
#include "ui/dialogs/ModDialogPopup.h"
#include "ui/dialogs/ModDialogTools.h"
#include "platform/toolkit/ToolkitMenus.h"

namespace {

using namespace amplwin;

double gClock = 0;
double VirtualClock() { return gClock; }

class AmplifierWindowTest : public Q9CellFixture {
 protected:
  void SetUp() override {
    screen.Up();  // the buffers first: the interface takes its own from them
    Q9CellFixture::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedBoards = Q9Base::Q9Boards;
    savedQor9N = Q9Base::IsQor9N;
    savedStateQor9N = Q9Types::State.IsQor9N;
    ConfigureModel10(Q9Types::State.ImonAdc, 1, Q9Types::State.StimDac);
    Q9Types::State.HasTrueCC = true;  // the low-frequency voltage clamp is offered
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = StimBase::State.HoldingSent = 0;
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    Q9Base::InitBoardState();
    BravikQor9::Clock = &VirtualClock;
    gClock = 100;
    // The amplifier layer as the program starts it (a test before may have
    // left another mode applied): the whole-cell mode is the one applied.
    AmplProcs::LastConfiguredMode = Amplifier::kWholeCell;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    CloseWindow();
    BravikQor9::Clock = &RealTime::GetTime;
    Qor9Debug::DebugOn = false;
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    // A window of several boards binds per-board rows that the next
    // amplifier's window must not find.
    Q9Base::Q9Boards = savedBoards;
    Q9Base::IsQor9N = savedQor9N;
    Q9Types::State.IsQor9N = savedStateQor9N;
    Q9CellFixture::TearDown();
    screen.Down();
  }
  static AmplSim::Panel Board() { return AmplSim::PanelOf(0, 0); }
  Screen screen;
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  int32_t savedBoards = 0;
  bool savedQor9N = false;
  decltype(Q9Types::State.IsQor9N) savedStateQor9N{};
};

TEST_F(AmplifierWindowTest, OpensWithTheModel10LayoutAndItsProcedures) {
  EXPECT_TRUE(BravikQor9::WindowExists);
  EXPECT_TRUE(Window().open);
  EXPECT_TRUE(Window().visible);
  EXPECT_EQ(BravikQ9Base::ZoomWidth, 374);
  EXPECT_EQ(BravikQ9Base::ZoomHeight, 502);  // one board, no second C-slow
  EXPECT_EQ(Item(138).part.list.entryCount, 20);
  EXPECT_STREQ(Item(138).part.list.entries[6].text, "-");
  // the gain list shows the board's present range and gain
  EXPECT_EQ(Shown(138), Q9Types::State.Range * 7 + Q9Types::State.Gain);
  // the resistance read-out shows the monitor's averaged value
  EXPECT_EQ(Item(45).value, &Qor9n::Shown.Resistance[0]);
  EXPECT_EQ(Item(212).value, &Q9Types::State.CCGain);
  // a second creation rebuilds the window
  ASSERT_TRUE(BravikQ9Init::Initialize());
  EXPECT_TRUE(Window().open);
}

TEST_F(AmplifierWindowTest, CommandKeyArrowsAndProtocolButtonsSitByTheirFields) {
  // The amplifier-only edition has the six gain and holding arrows only.
  struct Key {
    int item, reference, dx, dy;
  } keys[] = {{239, 139, 0, 14}, {238, 139, 0, 26}, {243, 143, 0, 14},
              {242, 143, 0, 26}, {241, 143, 27, 14}, {240, 143, 27, 26}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.item);
    const DialogTypes::DialogItem& it = Item(k.item);
    ASSERT_EQ(it.kind, DialogTypes::KindUser);
    EXPECT_EQ(it.rect.left, Item(k.reference).rect.left + k.dx);
    EXPECT_EQ(it.rect.bottom, Item(k.reference).rect.top + k.dy);
    EXPECT_EQ(it.rect.right - it.rect.left, 20);
    EXPECT_EQ(it.rect.bottom - it.rect.top, 13);
  }
  const bool amplOnly = StimBase::AmplOnly;
  for (int item : {230, 237}) EXPECT_EQ(DialogTypes::ItemOf(Window(), item)->kind, amplOnly ? 0 : 17) << item;
  EXPECT_EQ(DialogTypes::ItemOf(Window(), 271)->kind, DialogTypes::KindNotKnown);  // no protocols configured

  // Eight protocols: four rows under the window switch, the frame 2 pixels
  // below the last row.
  Setup::Settings.AmplProtocols = 8;
  for (int i = 0; i < 8; ++i) std::snprintf(Setup::Settings.AmplProtName[i], 128, "P%d", i);
  ASSERT_TRUE(BravikQ9Init::Initialize());
  const int y = Item(322).rect.bottom + 4;
  EXPECT_EQ(Item(271).rect.bottom, y + 92);
  EXPECT_EQ(Item(271).rect.left, 213);
  EXPECT_EQ(Item(246).rect.bottom, y + 18);
  EXPECT_EQ(Item(247).rect.left, 214);
  EXPECT_EQ(Item(248).rect.left, 291);
  EXPECT_EQ(Item(254).rect.bottom, y + 90);
  EXPECT_STREQ(Item(254).text, "P7");
}

TEST_F(AmplifierWindowTest, GainEntriesReachTheBoard) {
  struct Case {
    int chosen;
    int range, gain, outputGain;
  } cases[] = {
      {0, 0, 0, 1}, {9, 1, 2, 4}, {16, 2, 2, 4}, {12, 1, 5, 40}, {7, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    PlayEntry(138, c.chosen);
    Play();
    EXPECT_EQ(Q9Types::State.Range, c.range);
    EXPECT_EQ(Q9Types::State.Gain, c.gain);
    EXPECT_EQ(Board().range, c.range);
    EXPECT_EQ(Board().outputGain, c.outputGain);
    EXPECT_EQ(Shown(138), c.range * 7 + c.gain);
  }
  // Stepping from the last entry stays there.
  PlayEntry(138, 19);
  BravikQor9::StepGain(true);
  EXPECT_EQ(Shown(138), 19);
  BravikQor9::StepGain(false);
  EXPECT_EQ(Shown(138), 18);
}

TEST_F(AmplifierWindowTest, HighRangeTakesTheCSlowRangeDownFrom1000pF) {
  PlayEntry(138, 7);  // medium range
  PlayEntry(177, 3);  // 1000 pF
  EXPECT_EQ(Q9Types::State.CSlowRange, 3);
  PlayEntry(138, 14);  // high range
  EXPECT_EQ(Q9Types::State.Range, 2);
  EXPECT_EQ(Q9Types::State.CSlowRange, 2);
  EXPECT_FALSE(ModDialogUt::ItemEnabled(Window(), 177, 4));  // "1000 pF" is off in the high range
}

TEST_F(AmplifierWindowTest, RecordingModeAndHoldingReachTheBoard) {
  // The holding goes out on the stimulus DA that drives the board.
  Digitizer::IO.Dac[Q9Types::State.StimDac].Factor = 10;
  PlayReal(142, 0.02);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, 0.02);
  const int32_t atHolding = sim.Output(VrlBase::kVrl18, Q9Types::State.StimDac);
  PlayReal(142, 0.0);
  const int32_t atZero = sim.Output(VrlBase::kVrl18, Q9Types::State.StimDac);
  EXPECT_NE(atHolding, atZero);

  // Current clamp through the mode list: the board switches, the range
  // follows the CC gain (0.1 and 1 pA/mV: the medium range).
  Q9Types::State.CCGain = 1;
  PlayEntry(138, 16);  // high range first
  PlayEntry(144, Amplifier::kCClamp);
  Play();
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
  EXPECT_TRUE(Board().currentClamp);
  EXPECT_EQ(Q9Types::State.Range, 1);
  EXPECT_EQ(Q9Types::State.Gain, 5);  // from the high range: the largest gain of the medium one
  EXPECT_TRUE(Q9Base::BoardState.LastModeCC);
  // The other ranges are not offered in current clamp: a choice there
  // stays in the present range.
  EXPECT_FALSE(ModDialogUt::ItemEnabled(Window(), 138, 3));
  PlayEntry(138, 2);
  EXPECT_EQ(Q9Types::State.Range, 1);
  // Back to voltage clamp.
  PlayEntry(144, Amplifier::kWholeCell);
  Play();
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kVoltageClamp);
  EXPECT_TRUE(Board().voltageClamp);
  EXPECT_FALSE(Q9Base::BoardState.LastModeCC);
}

// In current clamp the holding current (140) and the test dovur's amplitude
// (158) span the present CC gain's range: +-1000 nA without decimals at
// 100 pA/mV, +-1 nA with one decimal at 0.1 pA/mV. The CC gain list is
// offered in voltage clamp only; setting the OCP mode (a remote command)
// takes the gain down to 0.1 pA/mV while the window stays in current clamp.
TEST_F(AmplifierWindowTest, OCPModeGivesTheHoldingCurrentTheNewCCGainsLimits) {
  Q9Types::Q9StateRecord& s = Q9Types::State;  // a board with all four CC gains
  s.HasCCRange01 = s.HasCCRange1 = s.HasHighCCRanges = true;
  BravikQ9Init::EnableCCGainAndCCTracking(Window(), BravikQ9Init::CurrentEnableInputs());
  PlayEntry(212, 3);  // 100 pA/mV
  ASSERT_EQ(s.CCGain, 3);
  PlayEntry(144, Amplifier::kCClamp);
  Play();
  ASSERT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
  auto expectLimits = [](double range, int digits) {
    SCOPED_TRACE(range);
    for (int item : {140, 158}) {
      EXPECT_EQ(Item(item).min, -range) << item;
      EXPECT_EQ(Item(item).max, range) << item;
      EXPECT_EQ(Item(item).digits, digits) << item;
    }
  };
  expectLimits(1000, 0);
  ASSERT_TRUE(Amplifier::SetOCPMode());
  Play();
  ASSERT_EQ(Q9Types::State.CCGain, 0);
  ASSERT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
  expectLimits(1, 1);
}

// "Reset" from current clamp: the board is back in voltage clamp and the
// window follows it (On Cell, the holding potential's field, the clamp the
// test dovur compares with), and the next mode choice is applied in full.
TEST_F(AmplifierWindowTest, ResetFromCurrentClampBringsTheWindowBackToVoltageClamp) {
  PlayEntry(144, Amplifier::kCClamp);
  Play();
  ASSERT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
  ASSERT_TRUE(Item(140).visible);
  StimBase::State.Holding = 0.05;  // a holding current of 50 pA, as the IHold field sets it
  Amplifier::SetVHold();
  ASSERT_DOUBLE_EQ(Q9Types::State.CCIHold, 5e-11);
  const double vhold = Q9Types::State.VHold;
  amplwin::Play(210, [](DialogTypes::MacroValue&) {});  // the "Reset" button
  Play();
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kVoltageClamp);
  EXPECT_TRUE(Board().voltageClamp);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kOnCell);
  EXPECT_TRUE(Item(142).visible);
  EXPECT_FALSE(Item(140).visible);
  EXPECT_FALSE(Q9Base::BoardState.LastModeCC);
  EXPECT_STREQ(Item(143).text, "V-membrane");
  // The holding field shows the board's holding potential, not the holding
  // current read as volts; the next mode change applies that potential.
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, vhold);
  PlayEntry(144, Amplifier::kWholeCell);
  Play();
  EXPECT_DOUBLE_EQ(Q9Types::State.VHold, vhold);
}

TEST_F(AmplifierWindowTest, FilterOneAndTheCurrentFilterReachTheBoard) {
  PlayEntry(133, 1);
  Play();
  EXPECT_EQ(Q9Types::State.Filter1, 1);
  EXPECT_EQ(Board().filter1, 1);
  PlayEntry(133, 2);
  Play();
  EXPECT_EQ(Board().filter1, 2);

  // The current filter by the requested bandwidth.
  struct Case {
    double hz;
    bool setOsci;
    int filter1;
  } cases[] = {{3000, true, 2}, {12000, true, 1}, {20000, true, 1}, {40000, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    Lookups::Named(Lookups::kBandwidth).Value = 0;
    BravikQor9::SetCurrFilter(c.hz, c.setOsci, true, true);
    Play();
    EXPECT_EQ(Q9Types::State.Filter1, c.filter1);
    EXPECT_EQ(Board().filter1, c.filter1);
  }
  // Not forced: a request within 5 % of what is in force changes nothing.
  Lookups::Named(Lookups::kBandwidth).Value = 10000;
  Q9Types::State.Filter1Bandwidth = 10000;
  Q9Types::State.Filter2Response = 0;
  EXPECT_FALSE(BravikQor9::ChangeImonBandwidth(&Q9Types::State, 10000));
  EXPECT_TRUE(BravikQor9::ChangeImonBandwidth(&Q9Types::State, 10600));
  Q9Types::State.Filter2Response = 2;  // bypass: every request up to 15.1 kHz acts
  EXPECT_TRUE(BravikQor9::ChangeImonBandwidth(&Q9Types::State, 10000));

  // A filter-1 change while Rs compensation is on is put back.
  const uint8_t before = Q9Types::State.Filter1;
  Q9Types::State.RsOn = true;
  PlayEntry(133, 0);
  EXPECT_EQ(Q9Types::State.Filter1, before);
  EXPECT_EQ(Shown(133), before);
  Q9Types::State.RsOn = false;
}

// Choosing another filter 1 keeps the current bandwidth the user had: filter
// 2 is chosen again for it (30 kHz and 3 kHz give about 2985 Hz; with 10 kHz
// filter 2 goes to about 3128 Hz).
TEST_F(AmplifierWindowTest, AnotherFilterOneKeepsTheCurrentBandwidth) {
  PlayEntry(133, 1);
  Q9Panel::SetF2Response(0);
  Q9Panel::SetF2Frequency(3000);
  Q9Panel::SetF2Bandwidth(Q9Types::State.ImonBandwidth);
  const double before = Q9Types::State.ImonBandwidth;
  ASSERT_NEAR(before, 2985, 5);
  PlayEntry(133, 2);
  Play();
  EXPECT_EQ(Board().filter1, 2);
  EXPECT_NEAR(Q9Types::State.ImonBandwidth, before, 0.005 * before);
  EXPECT_NEAR(Q9Types::State.Filter2Frequency, 3128, 30);
}

// A board without the filter-2 bypass: a bandwidth above what filter 2
// passes is seen only ahead of it, so the test dovur reads the current there
// (through the multiplexer), and back on the current monitor below it.
TEST_F(AmplifierWindowTest, WideBandRequestsOnABoardWithoutBypassReadAheadOfFilterTwo) {
  Q9Types::State.HasFilter2Routing = false;
  const int32_t imon = Setup::Settings.CurrentIn;
  ASSERT_NE(imon, Q9Types::State.MuxAdc);
  struct Case {
    double hz;
    int32_t shown;  // the test dovur's channel choice
    int32_t read;   // the AD channel it reads
    int filter1;
  } cases[] = {{20000, -3, Q9Types::State.MuxAdc, 1},
               {3000, imon, imon, 2},
               {40000, -3, Q9Types::State.MuxAdc, 0},
               {12000, imon, imon, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    Amplifier::SetFilter(c.hz);
    Play();
    EXPECT_EQ(Q9Base::BoardState.OsciChannel, c.shown);
    EXPECT_EQ(StimBase::State.ReadChannel, c.read);
    EXPECT_EQ(Board().filter1, c.filter1);
  }
}

// The filter-2 responses offered follow the board's extended stimulus range
// option (whose boards also filter the voltage monitor), whatever stimulus
// path is in use.
TEST_F(AmplifierWindowTest, FilterTwoResponsesFollowTheBoardsExtendedRangeOption) {
  struct Case {
    bool option;
    uint8_t path;
    std::vector<std::string> entries;
    int16_t length;
  } cases[] = {{true, 0, {"I_Bessel", "I_Butterworth", "Bypass", "V_Bessel", "V_Butterworth"}, 10},
               {false, 2, {"Bessel", "Butterworth", "Bypass"}, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    CloseWindow();
    ConfigureModel10(Q9Types::State.ImonAdc, 1, Q9Types::State.StimDac);
    Q9Types::State.HasFilter2Routing = true;
    Q9Types::State.HasVrefX2 = c.option;
    Q9Types::State.ExtStimPath = c.path;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    std::vector<std::string> entries;
    for (int16_t e = 0; e < Item(191).part.list.entryCount; ++e) entries.emplace_back(Item(191).part.list.entries[e].text);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(Item(191).length, c.length);
  }
  // The voltage-monitor response of such a board takes filter 2 to the monitor.
  CloseWindow();
  ConfigureModel10(Q9Types::State.ImonAdc, 1, Q9Types::State.StimDac);
  Q9Types::State.HasVrefX2 = true;
  Q9Types::State.ExtStimPath = 0;
  ASSERT_TRUE(BravikQ9Init::Initialize());
  PlayEntry(191, 3);
  Play();
  EXPECT_EQ(Q9Types::State.Filter2Response, 3);
  EXPECT_EQ(Q9Types::State.Filter2Source, 2);
}

TEST_F(AmplifierWindowTest, ExternalScaleIsClampedNeverRejected) {
  struct Case {
    double entered, stored;
  } cases[] = {{0.00005, 0}, {0.005, 0.01}, {0.5, 0.5}, {3, 1}, {-0.5, -0.5}, {-0.0000005, 0}};
  Item(136).enabled = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entered);
    Item(136).min = -10;  // what the user types is limited by the procedure, not the field
    Item(136).max = 10;
    PlayReal(136, c.entered);
    EXPECT_DOUBLE_EQ(Q9Base::BoardState.ExtStimScaleVC, c.stored);
  }
}

TEST_F(AmplifierWindowTest, VmonRescaleKeepsTheTestScaleWithoutAUsableOldScale) {
  auto& c = AmplSettings::Config;
  Q9Types::State.HasVmonX100 = true;
  struct Case {
    double oldInScale, testScale;
    bool keeps;
  } cases[] = {{0.1, 2.0, false}, {0.0, 2.0, true}, {-0.1, 2.0, true},
               {std::numeric_limits<double>::quiet_NaN(), 2.0, true},
               {std::numeric_limits<double>::infinity(), 2.0, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.oldInScale);
    c.VmonInScale = k.oldInScale;
    c.TestVScale = k.testScale;
    Q9Types::State.VmonX100 = !Q9Types::State.VmonX100;
    BravikQor9::SetVmonX100();
    EXPECT_TRUE(std::isfinite(c.TestVScale));
    if (k.keeps)
      EXPECT_DOUBLE_EQ(c.TestVScale, k.testScale);
    else
      EXPECT_DOUBLE_EQ(c.TestVScale, k.testScale / k.oldInScale * c.VmonInScale);
  }
}

TEST_F(AmplifierWindowTest, AutoCFastAndCSlowFromTheWindowCompensateTheCell) {
  // The pipette: C-fast.
  AmplCell::Params pipette = QuietCell();
  pipette.rAccess = 1e12;
  pipette.cPipette = 4e-12;
  pipette.tauPipette = 2e-6;
  UseCell(pipette);
  PlayEntry(133, 2);
  PlayEntry(138, 8);  // medium range, x2
  Click(169);
  const double cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  std::printf("window C-fast: %.3f pF for 4 pF\n", cfast * 1e12);
  EXPECT_NEAR(cfast, 4e-12, 0.1e-12);
  EXPECT_NEAR(Shown(171), cfast, 1e-16);  // the read-out follows
  EXPECT_EQ(Shown(168), 0);               // no error indicator
  Play();
  EXPECT_NE(Board().cfast1 + Board().cfast2, 0);

  // A whole cell: C-slow from the window's button, through the range off.
  AmplCell::Params cell = QuietCell();
  cell.cPipette = 0;
  cell.cMembrane = 20e-12;
  cell.rAccess = 5e6;
  cell.rMembrane = 1e9;
  UseCell(cell);
  PlayEntry(177, 0);
  Click(175);
  std::printf("window C-slow: %.3f pF, R-series %.3f MOhm for 20 pF, 5 MOhm\n", Q9Types::State.CSlow * 1e12,
              1e-6 / Q9Types::State.GSeries);
  // The automatic C-slow reads the transient from a latency fixed by the
  // filter (32 us at 30 kHz); behind the interface's sample (25 us here) and
  // 4.65 us and the current path's delay it settles short of the membrane
  // (17.7 pF, 7.4 MOhm on this rig).
  EXPECT_NEAR(Q9Types::State.CSlow, 20e-12, 0.15 * 20e-12);
  EXPECT_NEAR(1 / Q9Types::State.GSeries, 5e6, 0.6 * 5e6);
  EXPECT_NE(Q9Types::State.CSlowRange, 0);
  EXPECT_NEAR(Shown(179), 1e-6 / Q9Types::State.GSeries, 1e-9);
  EXPECT_EQ(Shown(174), 0);
  Play();
  EXPECT_NE(Board().cslow, 0);
}

// Every input answers the same level (the voltage monitor's cable check).
int16_t gLevel = 0;
int16_t Level(int32_t, int32_t, int16_t, double) { return gLevel; }

// A failed automatic C-slow shows "E" beside its button; the window writes
// nothing to the Notebook about it.
TEST_F(AmplifierWindowTest, AFailedAutoCompensationShowsOnlyItsErrorMark) {
  PlayEntry(177, 0);  // C-slow from the range off
  gLevel = 32767;     // every input clips: no response can be measured
  AmplSim::SetAnswer(&Level);
  NotebookCapture::ClearLines();
  Click(175);
  EXPECT_EQ(Shown(174), 1);
  AmplSim::SetAnswer(nullptr);
  for (const auto& l : NotebookCapture::Lines()) EXPECT_EQ(l.text.find("failed"), std::string::npos) << l.text;
}

TEST_F(AmplifierWindowTest, VoltageMonitorCheckAsksUntilTheUserDecides) {
  Setup::Settings.ActiveAmpl = 4;  // the model 9: its voltage monitor comes by cable
  Q9Types::State.HasInternalVmon = false;
  Q9Types::State.VHold = 0;
  Q9Types::State.VmonFactor = 0.1;  // 10 V of monitor per volt
  AmplSim::SetAnswer(&Level);
  gLevel = 1000;
  const double voltsPerUnit = Vrl::ReadAdcReal(1) / 1000;
  auto monitorAt = [&](double pipetteVolts) {
    gLevel = static_cast<int16_t>(std::lround(pipetteVolts / 0.1 / voltsPerUnit));
  };
  // 0.149 V away from the holding passes without a question.
  monitorAt(0.149);
  StimBase::State.VinChecked = false;
  Alert::ClearQuestions();
  BravikQor9::CheckVinConnection();
  EXPECT_TRUE(StimBase::State.VinChecked);
  EXPECT_TRUE(Alert::Questions().empty());
  // 0.151 V: "Check later" leaves the check armed, "Check again" measures
  // anew, "Don't check" disarms it.
  monitorAt(0.151);
  StimBase::State.VinChecked = false;
  Alert::QueueAnswers({2});
  BravikQor9::CheckVinConnection();
  EXPECT_FALSE(StimBase::State.VinChecked);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text,
            "The ADC[1] seems not connected to the QOR9 \"VOLTAGE MONITOR\".  Please, connect ADC[1] to "
            "\"VOLTAGE MONITOR\"  with a BNC-cable.");
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "Check again");
  bool measuredLine = false;
  for (const auto& l : NotebookCapture::Lines())
    measuredLine = measuredLine || l.text.rfind("Checking V-monitor - measured:", 0) == 0;
  EXPECT_TRUE(measuredLine);
  Alert::ClearQuestions();
  Alert::QueueAnswers({3, 1});
  BravikQor9::CheckVinConnection();
  EXPECT_EQ(Alert::Questions().size(), 2u);
  EXPECT_TRUE(StimBase::State.VinChecked);
  // Unattended (a protocol or remote command changes the mode, nobody can
  // answer): one question, the default taken once, the check stays armed.
  StimBase::State.VinChecked = false;
  Alert::ClearQuestions();
  Alert::Unattended = true;
  BravikQor9::CheckVinConnection();
  Alert::Unattended = false;
  EXPECT_EQ(Alert::Questions().size(), 1u);
  EXPECT_FALSE(StimBase::State.VinChecked);
  AmplSim::SetAnswer(nullptr);
}

// A mode change whose voltage-monitor read the board refuses: the refused
// read is no 0 V matching a 0 mV holding. The check is neither passed nor
// asked about; it stays armed for the next mode change, which measures.
TEST_F(AmplifierWindowTest, ARefusedVoltageMonitorReadChecksNothing) {
  Setup::Settings.ActiveAmpl = 4;  // the model 9: its voltage monitor comes by cable
  Q9Types::State.HasInternalVmon = false;
  Q9Types::State.VHold = 0;
  Q9Types::State.VmonFactor = 0.1;
  AmplSim::SetAnswer(&Level);
  gLevel = 20000;  // a monitor that works reads far from the holding
  StimBase::State.VinChecked = false;
  Alert::ClearQuestions();
  Alert::Unattended = true;
  sim.FailNextSampleStart(3);
  PlayEntry(144, Amplifier::kOnCell);
  sim.FailNextSampleStart(0);
  EXPECT_FALSE(StimBase::State.VinChecked) << "a refused read passed the check";
  EXPECT_TRUE(Alert::Questions().empty()) << "the refused read was taken for a level";
  // The next mode change measures the level and asks.
  PlayEntry(144, Amplifier::kWholeCell);
  Alert::Unattended = false;
  EXPECT_EQ(Alert::Questions().size(), 1u);
  EXPECT_FALSE(StimBase::State.VinChecked);
  AmplSim::SetAnswer(nullptr);
}

TEST_F(AmplifierWindowTest, CapacitanceTrackingNeedsADelayAndRunsOnSchedule) {
  // No delay: the switch goes back off after the alert.
  Alert::ClearMessages();
  PlayReal(151, 0);
  PlayBool(176, true);
  EXPECT_EQ(Shown(176), 0);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "You must set a DELAY time beforehand!");

  // 10 s: one run at once, then one per interval; a late pass runs once
  // and schedules from its own time.
  AmplCell::Params cell = QuietCell();
  cell.cPipette = 0;
  UseCell(cell);
  PlayReal(151, 10);
  PlayBool(176, true);
  EXPECT_EQ(Shown(176), 1);
  EXPECT_DOUBLE_EQ(StimBase::State.CapTrackDelayEnd, 110);
  gClock = 105;
  BravikQor9::CheckCapTrack();
  EXPECT_DOUBLE_EQ(StimBase::State.CapTrackDelayEnd, 110);
  gClock = 110;
  BravikQor9::CheckCapTrack();
  EXPECT_DOUBLE_EQ(StimBase::State.CapTrackDelayEnd, 120);
  gClock = 145;
  BravikQor9::CheckCapTrack();
  EXPECT_DOUBLE_EQ(StimBase::State.CapTrackDelayEnd, 155);
}

// A tracking pass writes one Notebook line: the time since the timer start
// as a clock time (hours wrap at 24), C-slow in pF, and the series and leak
// conductances in engineering notation with their magnitude letters.
TEST_F(AmplifierWindowTest, TrackingLinesShowTheClockTimeAndConductancesWithPrefixes) {
  const bool writeCapTrack = Qor9Base::WriteCapTrack;
  Qor9Base::WriteCapTrack = true;
  Setup::Settings.ScientUnits = false;
  AmplCell::Params cell = QuietCell();
  cell.cPipette = 0;
  UseCell(cell);
  PlayReal(151, 10);
  PlayBool(176, true);
  PlayBool(129, true);
  gClock = 110;
  StimBase::State.TimerStart = gClock - (25 * 3600 + 10.5);
  NotebookCapture::ClearLines();
  BravikQor9::CheckCapTrack();
  Qor9Base::WriteCapTrack = writeCapTrack;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  ASSERT_GT(s.GSeries, 0);
  ASSERT_GT(s.GLeak, 0);
  char cslow[16] = "", gseries[16] = "", gleak[16] = "";
  Decode::Fixed(1e12 * s.CSlow, cslow, 10, 3);
  Decode::Engineering(s.GSeries, gseries, 7);
  Decode::Engineering(s.GLeak, gleak, 7);
  const std::string expected = std::string("01:00:10.500") + cslow + "pF  " + gseries + "S   leak: " + gleak + "S ";
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  const std::string line = NotebookCapture::Lines().back().text;
  EXPECT_EQ(line, expected);
  EXPECT_EQ(line.find("e-"), std::string::npos) << "no exponent for a conductance of nS or uS";
}

// With scientific units the tracking line holds the seconds since the timer
// start (3 decimals in 14 characters) and the three values as the program
// writes every scientific number: the codec's field of 12 characters.
TEST_F(AmplifierWindowTest, TrackingLinesInScientificUnitsUseTheProgramsNumberFields) {
  const bool writeCapTrack = Qor9Base::WriteCapTrack;
  const bool scientific = Setup::Settings.ScientUnits;
  Qor9Base::WriteCapTrack = true;
  Setup::Settings.ScientUnits = true;
  AmplCell::Params cell = QuietCell();
  cell.cPipette = 0;
  UseCell(cell);
  PlayReal(151, 10);
  PlayBool(176, true);
  PlayBool(129, true);
  gClock = 110;
  StimBase::State.TimerStart = gClock - 10.5;
  NotebookCapture::ClearLines();
  BravikQor9::CheckCapTrack();
  Qor9Base::WriteCapTrack = writeCapTrack;
  Setup::Settings.ScientUnits = scientific;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  char cslow[32] = "", gseries[32] = "", gleak[32] = "";
  Decode::Scientific(s.CSlow, cslow, 12);
  Decode::Scientific(s.GSeries, gseries, 12);
  Decode::Scientific(s.GLeak, gleak, 12);
  const std::string expected = std::string("        10.500  ") + cslow + "  " + gseries + gleak;
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, expected);
}

TEST_F(AmplifierWindowTest, RsSpeedAndLowFrequencyClampEntries) {
  struct Case {
    int entry, mode;
  } rs[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 3}};
  Q9Types::State.Range = 0;
  for (const Case& c : rs) {
    SCOPED_TRACE(c.entry);
    BravikQ9Init::EnableCCGainAndCCTracking(Window(), BravikQ9Init::CurrentEnableInputs());
    PlayEntry(124, c.entry);
    EXPECT_EQ(Q9Panel::GetRsMode(Q9Types::State.RsTau), c.mode);
  }
  // LFVC entries: "100" is the slowest tracking, "Off" none.
  struct Lf {
    int entry, tau;
  } lf[] = {{2, 5}, {6, 1}, {4, 3}, {0, 0}};
  for (const Lf& c : lf) {
    SCOPED_TRACE(c.entry);
    PlayEntry(205, c.entry);
    EXPECT_EQ(Q9Types::State.CCTrackTau, c.tau);
  }
}

// A unit of four boards: per-board rows, titles and stimulus paths.
class MultiBoardWindowTest : public AmplifierWindowTest {
 protected:
  void SetUp() override {
    AmplifierWindowTest::SetUp();
    Setup::Settings.AmplBoards = 4;
    Setup::Settings.Ampl_Visible[2] = false;
    Q9Base::Q9Boards = 4;
    Q9Base::IsQor9N = true;
    Q9Types::State.IsQor9N = true;
    StimBase::State.MultiBoard = true;
    ASSERT_TRUE(BravikQ9Init::Initialize());
  }
};

// A board count beyond what the window's per-board items hold (an edited
// settings file) builds, binds and colours eight boards.
TEST_F(AmplifierWindowTest, ABoardCountBeyondEightGivesEightBoardRows) {
  Setup::Settings.AmplBoards = 30;
  Q9Base::Q9Boards = 8;
  Q9Base::IsQor9N = true;
  Q9Types::State.IsQor9N = true;
  StimBase::State.MultiBoard = true;
  ASSERT_TRUE(BravikQ9Init::Initialize());
  // (the model 10 Plus has no clipping indicators, 13 to 20)
  for (int block : {5, 21, 29, 37, 45}) {
    EXPECT_NE(Item(block + 7).kind, DialogTypes::KindNotKnown) << block + 7;
  }
  EXPECT_EQ(Item(28).part.list.entryCount, 5);
  EXPECT_EQ(Item(12).drawProc, Item(5).drawProc);
}

TEST_F(MultiBoardWindowTest, HiddenBoardRowsTitlesAndTheExternalStimulusPath) {
  for (int item : {7, 15, 23, 31, 39, 47}) EXPECT_FALSE(Item(item).visible) << item;
  for (int item : {6, 22, 30, 38, 46}) EXPECT_TRUE(Item(item).visible) << item;
  EXPECT_EQ(Item(21).part.list.entryCount, 5);

  // Board titles: forced without the option, with the mode when it is on.
  Setup::Settings.ShowAmplState = false;
  BravikQor9::UpdateAmplStates();
  EXPECT_STREQ(Item(7).text, "3. Amplifier");
  Setup::Settings.ShowAmplState = true;
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  BravikQor9::UpdateAmplStates();
  EXPECT_STREQ(Item(5).text, "1. Ampl: WholeCell");

  // "Ext. Stim. Input: ON" with no voltage-clamp scale takes 1 / V-mon scale.
  Q9Base::BoardState.ExtStimScaleVC = 0;
  Q9Types::State.VmonFactor = 0.1;
  PlayEntry(21, 2);
  EXPECT_EQ(Q9Types::State.ExtStimPath, 2);
  EXPECT_DOUBLE_EQ(Q9Base::BoardState.ExtStimScaleVC, 0.1);
  PlayEntry(21, 0);
  EXPECT_EQ(Q9Types::State.ExtStimPath, 0);
}

// The stimulus editor's DA lists follow a board's stimulus path at once:
// "TestDA to Stim-1: ON" names the test DA's entry.
TEST_F(MultiBoardWindowTest, AStimulusPathChoiceRenamesTheEditorsDAEntries) {
  PgfPool::ModuleInit();
  ASSERT_TRUE(PgfPool::GenDefPool());
  Setup::Settings.PgfShow = true;
  Setup::Settings.PgfLeft = 400;
  Setup::Settings.PgfTop = 60;
  const int16_t testDac = 7;  // a unit whose test DA is the interface's DA-7
  Q9Types::State.TestDac = testDac;
  ASSERT_TRUE(PgfDialog::Initialize());
  const int daList = 221 + 14 + 1;  // the DA list of the editor's first channel row
  auto entryText = [&] {
    return std::string(DialogTypes::ItemOf(PgfDialog::Dialog, daList)->part.list.entries[testDac].text);
  };
  EXPECT_EQ(entryText(), "DA-" + std::to_string(testDac));
  ModDialogLoop::ActiveDialogPtr = &Window();
  ModDialog::DialogPtr = &Window();
  PlayEntry(21, 1);
  ASSERT_EQ(Q9Types::State.ExtStimPath, 1);
  EXPECT_EQ(entryText(), "Test-DA");
  PlayEntry(21, 0);
  EXPECT_EQ(entryText(), "DA-" + std::to_string(testDac));
  PgfDialog::Shutdown();
  PgfPool::Shutdown();
}

// A mode chosen after a board switch configures the whole window, also when
// it is the mode the window applied last, on the other board.
TEST_F(MultiBoardWindowTest, AModeChosenAfterABoardSwitchConfiguresTheWindow) {
  Q9Types::State.CCGain = 1;
  Click(6);  // "2. Amplifier"
  ASSERT_EQ(Q9Types::State.Board, 1);
  PlayEntry(144, Amplifier::kCClamp);
  ASSERT_STREQ(Item(143).text, "I-membrane");
  Click(5);  // back to the first board, still in whole cell
  ASSERT_EQ(Q9Types::State.Board, 0);
  ASSERT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);
  ASSERT_STREQ(Item(143).text, "V-membrane");
  PlayEntry(144, Amplifier::kCClamp);
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
  EXPECT_STREQ(Item(143).text, "I-membrane");
  EXPECT_TRUE(Item(140).visible);
  EXPECT_FALSE(Item(142).visible);
  EXPECT_STREQ(Item(158).unit, " pA");
  // and back: the voltage clamp's holding and amplitude
  Click(6);
  ASSERT_EQ(StimBase::State.RecordingMode, Amplifier::kCClamp);
  Click(5);
  PlayEntry(144, Amplifier::kWholeCell);
  EXPECT_STREQ(Item(143).text, "V-membrane");
  EXPECT_TRUE(Item(142).visible);
  EXPECT_FALSE(Item(140).visible);
  EXPECT_STREQ(Item(158).unit, " mV");
}

// Each board keeps its own pipette offset: after a switch of board, by the
// board's title or as a protocol switches it, "Vzero" shows the offset of
// the board now controlled, and an edit of it goes to that board only.
TEST_F(MultiBoardWindowTest, VzeroShowsThePipetteOffsetOfTheBoardSwitchedTo) {
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  PlayReal(166, -0.003);                      // the first board's offset
  ASSERT_NEAR(Q9Types::State.VpOffset, -0.003, 1e-4);
  Click(6);  // "2. Amplifier"
  ASSERT_EQ(Q9Types::State.Board, 1);
  PlayReal(166, 0.004);  // the second board's
  ASSERT_NEAR(Q9Types::State.VpOffset, 0.004, 1e-4);
  struct Step {
    const char* how;
    int board;
    double offset;
  } steps[] = {
      {"title of the first board", 0, -0.003},
      {"title of the second board", 1, 0.004},
      {"protocol to the first board", 0, -0.003},
      {"protocol to the second board", 1, 0.004},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.how);
    if (s.how[0] == 't') Click(5 + s.board);
    else Qor9n::SetQ9Board(static_cast<uint8_t>(s.board), 0xAD);
    ASSERT_EQ(Q9Types::State.Board, s.board);
    EXPECT_NEAR(Q9Types::State.VpOffset, s.offset, 1e-4);
    EXPECT_NEAR(Shown(166), s.offset, 1e-4);
    EXPECT_EQ(StimBase::State.AutoZeroDac, Q9Types::State.StimDacOffset);
  }
  // A new junction potential on the second board moves its own offset.
  const double junction = Q9Types::State.VLiquidJunction;
  PlayReal(162, junction + 0.002);
  EXPECT_NEAR(Q9Types::State.VpOffset, 0.006, 1e-4);
  EXPECT_NEAR(Shown(166), 0.006, 1e-4);
  Click(5);
  EXPECT_NEAR(Shown(166), -0.003, 1e-4);
}

// ---- the hardware debug pane ----

class DebugPaneTest : public AmplifierWindowTest {
 protected:
  void SetUp() override {
    AmplifierWindowTest::SetUp();
    ModDialog::WriteAllDialogs = true;  // the pane as when the marker file is present
    ASSERT_TRUE(BravikQ9Init::Initialize());
    ModDialog::WriteAllDialogs = false;
    ASSERT_TRUE(Qor9Debug::DebugOn);
    NotebookCapture::ClearLines();
  }
};

TEST_F(DebugPaneTest, WidensTheWindowAndClampsRegisterWords) {
  EXPECT_EQ(BravikQ9Base::ZoomWidth, 584);
  EXPECT_EQ(Item(296).part.list.entryCount, 16);
  struct Case {
    int address, word, sent;
    const char* line;
  } cases[] = {{5, 300, 255, ""}, {30, 20, 15, ""}, {47, 3, 3, "free address"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NotebookCapture::ClearLines();
    PlayEntry(303, c.address);
    PlayEntry(305, c.word);
    EXPECT_EQ(Q9Set::SwitchState[c.address], c.sent);
    EXPECT_EQ(HasAlertLine(c.line), c.line[0] != 0);
  }
  // Choosing IMON (14) in the mux list: the channel scaling names the mux
  // channel the current monitor, and the debug pane leaves it alone.
  PlayEntry(296, 14);
  EXPECT_STREQ(Digitizer::IO.Adc[Q9Types::State.MuxAdc].Name, "Imon1");
  Strings::Assign(Digitizer::IO.Adc[Q9Types::State.MuxAdc].Name, "Before");
  Qor9Debug::SetMuxChannelScaling();
  EXPECT_STREQ(Digitizer::IO.Adc[Q9Types::State.MuxAdc].Name, "Before");
  PlayEntry(296, 5);
  Qor9Debug::SetMuxChannelScaling();
  EXPECT_STREQ(Digitizer::IO.Adc[Q9Types::State.MuxAdc].Name, "Mux");
}

// "List State" of the pane and the window's "ListState": an empty line, then
// 24 lines with the DAC at address i ("[", i in 2 places, "]", its word in 5
// places), eight blanks and the switches at address i + 24 ("[", the
// address, "] " and four marks, A to D for the bits set, "-" for the bits
// clear); the words are the simulated board's. No selector line: the model
// 10 has no probe selector.
TEST_F(DebugPaneTest, ListStateListsDacsBesideSwitches) {
  PlayEntry(303, 5);  // a DAC word and a switch pattern to find again
  PlayEntry(305, 200);
  PlayEntry(303, 30);
  PlayEntry(305, 10);  // bits 1 and 3
  const uint16_t* words = AmplSim::Registers(0, 0);
  ASSERT_EQ(words[5], 200);
  ASSERT_EQ(words[30], 10);
  for (int item : {302, 211}) {
    SCOPED_TRACE(item);
    NotebookCapture::ClearLines();
    PlayBool(item, true);
    const auto& lines = NotebookCapture::Lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0].text, "");
    for (int i = 0; i < 24; ++i) {
      SCOPED_TRACE(i);
      const std::string& l = lines[static_cast<size_t>(i) + 1].text;
      char dac[32], sw[32];
      std::snprintf(dac, sizeof dac, "[%2d]%5d        ", i, words[i]);
      std::string marks = "----";
      for (int b = 0; b < 4; ++b)
        if ((words[i + 24] >> b) & 1) marks[static_cast<size_t>(b)] = static_cast<char>('A' + b);
      std::snprintf(sw, sizeof sw, "[%2d] %s", i + 24, marks.c_str());
      const size_t at = l.find(dac);
      ASSERT_NE(at, std::string::npos) << l;
      EXPECT_GT(at, 0u) << l;  // the chip's name first
      EXPECT_EQ(l.size() - std::strlen(sw), l.rfind(sw)) << l;  // the switches last
      EXPECT_GT(l.rfind(sw), at + std::strlen(dac)) << l;  // after the switch chip's name
    }
    EXPECT_NE(lines[6].text.find("[ 5]  200"), std::string::npos);
    EXPECT_NE(lines[7].text.find("[30] -B-D"), std::string::npos);
  }
}

// The current monitor as the CC offset DAC (register 15) moves it: a
// monitor that crosses zero at 1500, and one that never does.
int16_t gMonitorAtZero = 0;
int16_t MonitorFollowingTheOffset(int32_t, int32_t, int16_t, double) {
  const int32_t dac = AmplSim::Registers(0, 0)[15];
  return static_cast<int16_t>(gMonitorAtZero == 0 ? 2 * (dac - 1500) : gMonitorAtZero);
}

TEST_F(DebugPaneTest, CCOffsetCalibrationFindsTheZeroOrSaysItDidNot) {
  Q9Types::State.CCGain = 2;
  const uint16_t others[3] = {Q9Scale::Scale.CCOffsetDacs[0], Q9Scale::Scale.CCOffsetDacs[1],
                              Q9Scale::Scale.CCOffsetDacs[3]};
  AmplSim::SetAnswer(&MonitorFollowingTheOffset);
  gMonitorAtZero = 0;
  Qor9Debug::CCStimDacOffset();
  bool gainLine = false, doneLine = false;
  for (const auto& l : NotebookCapture::Lines()) {
    gainLine = gainLine || l.text == "CC100pA";
    doneLine = doneLine || l.text.rfind("iterations: ", 0) == 0;
  }
  EXPECT_TRUE(gainLine);
  EXPECT_TRUE(doneLine);
  EXPECT_FALSE(HasAlertLine("CC offset calibration not converged"));
  EXPECT_NEAR(Q9Scale::Scale.CCOffsetDacs[2], 1500, 16);
  EXPECT_EQ(AmplSim::Registers(0, 0)[15], Q9Scale::Scale.CCOffsetDacs[2]);

  // A monitor that never crosses zero: the search ends at its limit.
  NotebookCapture::ClearLines();
  gMonitorAtZero = 800;
  Qor9Debug::CCStimDacOffset();
  EXPECT_TRUE(HasAlertLine("CC offset calibration not converged"));
  AmplSim::SetAnswer(nullptr);
  // only the present CC gain's value changes
  EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[0], others[0]);
  EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[1], others[1]);
  EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[3], others[2]);
}


// A number typed into a field without its unit counts in the unit the
// field shows, and one outside the field's limits is set to the nearer
// limit without an alert: a double click opens the field for typing, the
// keys and Return.
TEST_F(AmplifierWindowTest, NumbersTypedWithoutUnitsKeepTheirUnitAndOutOfRangeIsClamped) {
  const auto type = [&](int item, const char* text, bool alert) {
    ModDialogLoop::ActiveDialogPtr = &Window();
    ModDialogLoop::ActiveTerminal = Window().terminal;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Screen::Middle(Window(), Item(item)), 0);
    ToolkitEvents::PostClick(Screen::Middle(Window(), Item(item)), 0);
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    if (alert) ToolkitEvents::PostKeyDown(13, 0x24);
    Screen::Drain();
  };
  PlayReal(142, -0.07);
  PlayReal(171, 4.5e-12);
  struct Case {
    int item;
    const char* unit;   // what the field shows behind the number
    const char* typed;  // the number without it
    double expected;    // in the field's base unit
    double* value;
  } cases[] = {
      {142, "mV", "-60", -0.06, &StimBase::State.Holding},
      {171, "pF", "3.5", 3.5e-12, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::string shown = Item(c.item).text;
    EXPECT_NE(shown.find(c.unit), std::string::npos) << shown;
    type(c.item, c.typed, false);
    EXPECT_NEAR(Shown(c.item), c.expected, std::fabs(c.expected) * 1e-2) << shown << " -> " << Item(c.item).text;
    if (c.value != nullptr) {
      EXPECT_NEAR(*c.value, c.expected, std::fabs(c.expected) * 1e-6);
    }
  }
  // 1e30 and -1e30 for the holding potential: the field takes its limit
  // of that sign, the largest holding (the stimulus scale times the DA full
  // scale of 10.24 V, with one probe), and the cell gets what typing that
  // limit gives it.
  const double largest = Setup::Settings.VCStimScale * 10.24;
  Alert::ClearMessages();
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    type(142, std::to_string(sign * largest * 1000).c_str(), false);
    const double atTheLimit = StimBase::State.Holding;
    EXPECT_GT(sign * atTheLimit, 0.5);
    type(142, "-60", false);
    EXPECT_NEAR(StimBase::State.Holding, -0.06, 1e-9);
    type(142, sign > 0 ? "1e30" : "-1e30", false);
    EXPECT_DOUBLE_EQ(StimBase::State.Holding, atTheLimit);
  }
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
}

// The Gain list applies the entry under the mouse when the button is
// released: the entries the mouse passes on the way (as the list's menu
// reports them while it is held open) are shown, not sent to the board.
TEST_F(AmplifierWindowTest, TheGainListAppliesTheEntryChosenAtRelease) {
  PlayEntry(138, 9);
  Play();
  ASSERT_EQ(Board().outputGain, 4);
  const int16_t id = Item(138).part.list.menuId;
  ModDialog::DialogPtr = &Window();
  ModDialogTools::MenuHookItem = 138;
  ModDialogTools::ActiveSelectionMode = 1;
  for (int16_t entry : {13, 14, 20}) {  // up to the high range's largest gain
    ModDialogPopup::PopupMenuEventHandler(ToolkitMenus::MenuEvent::Target, id, entry, nullptr);
    Play();
    EXPECT_EQ(Board().outputGain, 4) << entry;
    EXPECT_EQ(Board().range, 1) << entry;
  }
  ModDialogTools::MenuHookItem = 0;
  ModDialogTools::ActiveSelectionMode = 0;
  PlayEntry(138, 16);  // released on the high range's 2 mV/pA
  Play();
  EXPECT_EQ(Board().range, 2);
  EXPECT_EQ(Board().outputGain, 4);
}

// The test-channel list ("TestAdc") names what the test dovur reads. Into
// current clamp a board without its own voltage-monitor input reads the
// voltage monitor through the monitor multiplexer: the list and the
// dovur-trace button name that route; its entries choose routes (the
// multiplexer switched) and channels, remembered for current clamp.
std::string EntryText(int item, int value) {
  const DialogTypes::ListPart& l = Item(item).part.list;
  if (value < 0 || value >= l.entryCount) return {};
  return l.entries[value].text;
}
int ValueOf(int item, const std::string& text) {
  const DialogTypes::ListPart& l = Item(item).part.list;
  for (int e = 0; e < l.entryCount; ++e)
    if (text == l.entries[e].text) return e;
  return -1;
}
std::vector<std::string> Texts(int item) {
  std::vector<std::string> out;
  for (int e = 0; e < Item(item).part.list.entryCount; ++e) out.push_back(EntryText(item, e));
  return out;
}
std::string ShownText(int item) { return EntryText(item, static_cast<int>(std::lround(Shown(item)))); }

TEST_F(AmplifierWindowTest, TheTestChannelListShowsAndChoosesTheMonitorRoutes) {
  Q9Types::State.HasInternalVmon = false;  // the voltage monitor only through the multiplexer
  AmplSettings::Config.TestTrace = 0;       // the dovur draws the test channel alone
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  const int32_t mux = Q9Types::State.MuxAdc;
  PlayEntry(144, Amplifier::kCClamp);
  Play();
  ASSERT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, -2);
  EXPECT_EQ(StimBase::State.ReadChannel, mux);
  EXPECT_EQ(Board().muxChannel, 10);
  EXPECT_EQ(ShownText(149), "Vmon (mux)");
  EXPECT_STREQ(Item(154).text, "Vmon (mux)");
  // Behind the sixteen channels, list value v is selection 16 - v.
  EXPECT_EQ(Shown(149), 18);
  EXPECT_EQ(ValueOf(149, "Imon1 (mux)"), 19);
  // The multiplexer's own entry stands for its current-monitor route.
  EXPECT_EQ(EntryText(149, mux), "Imon1");
  EXPECT_FALSE(ModDialogUt::ItemEnabled(Window(), 149, static_cast<int16_t>(ValueOf(149, "Imon1 (mux)") + 1)));

  struct Case {
    const char* entry;
    int32_t selection, channel, muxChannel;  // muxChannel -1: left as it was
  } cases[] = {
      {"Imon1", -3, mux, 14},
      {"AD-2", 2, 2, -1},
      {"Vmon (mux)", -2, mux, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const int value = ValueOf(149, c.entry);
    ASSERT_GE(value, 0);
    ASSERT_TRUE(ModDialogUt::ItemEnabled(Window(), 149, static_cast<int16_t>(value + 1)));
    const int muxBefore = Board().muxChannel;
    PlayEntry(149, value);
    Play();
    EXPECT_EQ(Q9Base::BoardState.OsciChannel, c.selection);
    EXPECT_EQ(Q9Base::BoardState.OsciChannelCC, c.selection);
    EXPECT_EQ(StimBase::State.ReadChannel, c.channel);
    EXPECT_EQ(Board().muxChannel, c.muxChannel < 0 ? muxBefore : c.muxChannel);
    AmplProcs::UpdateTestAdc();  // the window's refresh shows the same entry
    EXPECT_EQ(ShownText(149), c.entry);
  }

  // Voltage clamp and back: current clamp brings its route back.
  PlayEntry(144, Amplifier::kWholeCell);
  Play();
  const int32_t vc = Q9Base::BoardState.OsciChannelVC;
  ASSERT_GE(vc, 0);
  EXPECT_EQ(StimBase::State.ReadChannel, vc);
  EXPECT_EQ(ShownText(149), EntryText(149, vc));
  PlayEntry(144, Amplifier::kCClamp);
  Play();
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, -2);
  EXPECT_EQ(Board().muxChannel, 10);
  EXPECT_EQ(ShownText(149), "Vmon (mux)");
}

// A new window shows the test channel the board state holds: the current
// monitor through the multiplexer (-3) reads the multiplexer's AD channel,
// with the multiplexer on the current monitor (14); a plain channel reads
// itself.
TEST_F(AmplifierWindowTest, TheNewWindowReadsTheBoardsTestChannel) {
  const int32_t mux = Q9Types::State.MuxAdc;
  const int32_t imon = Q9Types::State.ImonAdc;
  ASSERT_NE(mux, imon);
  struct Case {
    int32_t selection, channel, muxChannel;
  } cases[] = {{-3, mux, 14}, {2, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    CloseWindow();
    Q9Panel::SetMux(3);
    Q9Base::BoardState.OsciChannel = c.selection;
    StimBase::State.ReadChannel = imon;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    Play();
    EXPECT_EQ(Q9Base::BoardState.OsciChannel, c.selection);
    EXPECT_EQ(StimBase::State.ReadChannel, c.channel);
    EXPECT_EQ(Board().muxChannel, c.muxChannel);
  }
}

// An interface with 8 AD inputs: the list keeps AD-0 to AD-7 with the
// amplifier's names and AD-8 to AD-15 disabled, so that the routes keep
// their values (18, 19) on every interface, and the list stays so through
// the refreshes each choice makes. With the four-board routing the
// multiplexer's input is a plain channel and the current monitor's route is
// the route entry.
TEST_F(AmplifierWindowTest, TheMonitorRoutesKeepTheirValuesOnASmallInterface) {
  VrlBase::NumberAdcChannels = 8;
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  ASSERT_EQ(Q9Types::State.VmonAdc, 5);
  const std::vector<std::string> expected = {"AD-0",  "Voltage", "AD-2",  "Imon2", "AD-4",       "Vmon",
                                             "AD-6",  "Imon1",   "AD-8",  "AD-9",  "AD-10",      "AD-11",
                                             "AD-12", "AD-13",   "AD-14", "AD-15", "-",          "-",
                                             "Vmon (mux)", "Imon1 (mux)"};
  EXPECT_EQ(Texts(149), expected);
  for (int entry = 9; entry <= 18; ++entry)
    EXPECT_FALSE(ModDialogUt::ItemEnabled(Window(), 149, static_cast<int16_t>(entry))) << "entry " << entry;
  for (const char* entry : {"Vmon (mux)", "AD-6", "Vmon"}) {
    SCOPED_TRACE(entry);
    PlayEntry(149, ValueOf(149, entry));
    Play();
    AmplProcs::UpdateTestAdc();
    EXPECT_EQ(ShownText(149), entry);
    EXPECT_EQ(Texts(149), expected);
  }
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, 5);

  Setup::Settings.Qor10Quadro = true;
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  const int route = ValueOf(149, "Imon1 (mux)");
  ASSERT_EQ(route, 19);
  EXPECT_TRUE(ModDialogUt::ItemEnabled(Window(), 149, static_cast<int16_t>(route + 1)));
  PlayEntry(149, route);
  Play();
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, -3);
  EXPECT_EQ(StimBase::State.ReadChannel, Q9Types::State.MuxAdc);
  EXPECT_EQ(Board().muxChannel, 14);
  AmplProcs::UpdateTestAdc();
  EXPECT_EQ(ShownText(149), "Imon1 (mux)");
  PlayEntry(149, Q9Types::State.MuxAdc);
  Play();
  EXPECT_EQ(Q9Base::BoardState.OsciChannel, Q9Types::State.MuxAdc);
}

// The user picks "Show All", then drags the window's grow box: the view
// selection is off in the configuration too, so that the next window keeps
// the size the user gave it; no tab is bold and "ShowAll" reads TRUE.
TEST_F(AmplifierWindowTest, AUserResizeSwitchesTheStoredViewOff) {
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  Click(4);
  ASSERT_EQ(Setup::Settings.AmplWindMode, 3);
  ASSERT_EQ(Item(4).style, 1);
  const ToolkitTypes::Rect before = ToolkitWindows::GetWindowContentRect(Window().macWindow);
  const ToolkitTypes::Point corner{static_cast<int16_t>(before.bottom - 3), static_cast<int16_t>(before.right - 3)};
  const ToolkitTypes::Point to{static_cast<int16_t>(corner.v - 60), static_cast<int16_t>(corner.h - 40)};
  ToolkitEvents::PostMouseDown(corner);
  ToolkitEvents::PostMouseMove(to);
  ToolkitEvents::PostMouseUp(to);
  Screen::Drain();
  const ToolkitTypes::Rect after = ToolkitWindows::GetWindowContentRect(Window().macWindow);
  ASSERT_EQ(after.right - after.left, before.right - before.left - 40) << "the grow box was dragged";
  EXPECT_EQ(Setup::Settings.AmplWindMode, 0);
  for (int tab : {2, 3, 4}) EXPECT_EQ(Item(tab).style, 0) << tab;
  EXPECT_EQ(DialogTypes::ValueAsByte(Item(4)), 1);
  // the size stays as the user left it
  const ToolkitTypes::Rect kept = ToolkitWindows::GetWindowContentRect(Window().macWindow);
  EXPECT_EQ(kept.bottom - kept.top, after.bottom - after.top);
}

// Without "TestScalingEnabled" the test dovur draws the current unscaled:
// the new window resets its scale and offset and leaves their fields
// disabled; with it the user's scale stays and the fields are offered.
TEST_F(AmplifierWindowTest, TheNewWindowAppliesTheTestScalingSetting) {
  for (const bool scaling : {false, true}) {
    SCOPED_TRACE(scaling);
    Setup::Settings.TestScalingEnabled = scaling;
    Amplifier::TestIScale = 4;
    Amplifier::TestIOffset = 0.5;
    ASSERT_TRUE(AmplInit::InitializeDialog());
    EXPECT_EQ(Amplifier::TestIScale, scaling ? 4 : 1);
    EXPECT_EQ(Amplifier::TestIOffset, scaling ? 0.5 : 0);
    for (int item : {221, 222}) EXPECT_EQ(Item(item).enabled, scaling) << item;
  }
  Amplifier::TestIScale = 1;
  Amplifier::TestIOffset = 0;
}

// "AutoZero" with the pipette's offset beyond what the board's offset DAC
// can null: the offset before it stays, and the Notebook says so in one
// line (the kept offset must not pass for a new zero).
TEST_F(AmplifierWindowTest, AnAutoZeroThatFindsNoOffsetKeepsTheOldOneAndSaysSo) {
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  AmplCell::Params pipette = QuietCell();
  pipette.pipetteOffset = 0.5;  // far beyond the offset DAC's range
  pipette.rSeal = 5e6;          // the open pipette in the bath
  pipette.cPipette = 0;
  UseCell(pipette);
  Q9Panel::SetVpOffset(0.003);
  NotebookCapture::ClearLines();
  Click(164);
  EXPECT_NEAR(Q9Types::State.VpOffset, 0.003, 1e-4);
  EXPECT_NEAR(StimBase::State.AutoZeroValue, 0.003, 1e-4);
  int said = 0;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.find("AutoZero: no zero found, V0 kept.") != std::string::npos) {
      EXPECT_TRUE(l.alert);
      ++said;
    } else {
      EXPECT_FALSE(l.alert) << l.text;
    }
  }
  EXPECT_EQ(said, 1);
}

// A new liquid-junction potential on the "Ljunc" item moves the board's
// pipette offset by the change of the junction potential, and "Vzero" shows
// the offset now in effect: the offset the window knew before the edit does
// not come back.
TEST_F(AmplifierWindowTest, ANewJunctionPotentialMovesThePipetteOffsetByItsChange) {
  struct Case {
    double offset, junction, edited;
  } cases[] = {
      {0, 0, 0.01},            // no offset yet: it becomes the junction potential
      {0.002, 0.003, 0.01},    // 2 mV + (10 mV - 3 mV) = 9 mV
      {-0.004, 0.006, -0.002}, // -4 mV + (-2 mV - 6 mV) = -12 mV
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited - c.junction + c.offset);
    Q9Panel::SetVpOffset(c.offset);
    Q9Types::State.VLiquidJunction = c.junction;
    ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
    AutoZero::Select();                         // as after a change of mode or range
    ASSERT_NEAR(Shown(166), c.offset, 1e-4);
    PlayReal(162, c.edited);
    const double expected = c.offset + (c.edited - c.junction);
    EXPECT_NEAR(Q9Types::State.VpOffset, expected, 1e-4);
    EXPECT_EQ(Q9Types::State.VLiquidJunction, c.edited);
    EXPECT_NEAR(Shown(166), expected, 1e-4);
  }
}

// "SearchMode" on: the periodic task's pipette-offset search shows the
// "AutoZero" button highlighted while the board searches (read when the
// search takes the time), and plain again after it.
bool gAutoZeroLit = false;
double LitClock() {
  if (const DialogTypes::DialogItem* it = DialogTypes::ItemOf(Window(), 164)) gAutoZeroLit |= it->highlighted;
  return 1000;
}

TEST_F(AmplifierWindowTest, TheSearchModeHighlightsAutoZeroWhileItSearches) {
  ASSERT_TRUE(AmplInit::InitializeDialog());  // the window with its procedures
  AmplCell::Params pipette = QuietCell();
  pipette.pipetteOffset = 0.004;
  pipette.rSeal = 5e6;  // the open pipette in the bath
  pipette.cPipette = 0;
  UseCell(pipette);
  ASSERT_TRUE(Item(164).visible && Item(164).enabled);
  Q9Types::State.SearchDelay = 2;
  Q9Base::BoardState.SearchTime = 0;
  StimBase::State.AutoZeroTracking = true;
  StimBase::State.AutoZeroDue = 0;
  gAutoZeroLit = false;
  KdrlBoards::SetClockHandler(&LitClock);
  Amplifier::PeriodicTask();
  KdrlBoards::SetClockHandler(nullptr);
  StimBase::State.AutoZeroTracking = false;
  EXPECT_NE(StimBase::State.AutoZeroDue, 0) << "the search ran";
  EXPECT_TRUE(gAutoZeroLit);
  EXPECT_FALSE(Item(164).highlighted);
}

}  // namespace
