// "Calibrate" and "Full Test" from the menu on the simulated rig: a model
// 10 Plus board on the Vrl18 that starts from its EEPROM, with the board
// model's off-nominal true constants behind its multiplexer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/amplifier/q9calibration/Filter1Chirp.h"
#include "tests/amplifier/q9calibration/Q9RigFixture.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9core/Q9Selector.h"
#include "records/StimBase.h"
#include "ui/windows/TermIO.h"

namespace {

// What "Calibrate" from the menu leaves, run once per test program on the
// board of off-nominal true constants (its capacitances and its mux
// amplifier off their nominal values, a cell on its probe that the operator
// removes when asked to shield the probe), with the tests on: the board's
// EEPROM, the working record, the Notebook, the alerts and the files in the
// program's folder. The run takes minutes under the sanitizers; the tests
// that look at its outcome share it, each on a copy of its own.
struct CalibratedRun {
  bool done = false;
  BoardTruth::Truth truth;
  std::vector<uint8_t> eeprom;
  Q9Scale::Q9ScaleRecord working{};
  std::vector<NotebookCapture::Line> notebook;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

CalibratedRun& TheCalibratedRun() {
  static CalibratedRun run;
  return run;
}

// The board's constants off nominal: the capacitances (as
// CapacitancesOffNominal sets them) and a mux amplifier 6 % above 1 (its
// gain only on what the multiplexer shows).
void BoardOffNominal(BoardTruth::Truth& truth) {
  truth.cFastAmp = 170.667 * 1.06;
  truth.cInj1pF = 1e-12 * 0.94;
  truth.cInj10pF = 1e-11 * 0.95;
  truth.cSlow = 10000 * 0.93;
  truth.muxGain = 1.06;
  BoardTruth::Apply(0, 0, truth);
}

// The rig on which the shared run is made, set up and taken down as a
// test's own rig is.
class CalibrationRun : public Q9CalibRigTest {
 public:
  void TestBody() override {}
  void Make(CalibratedRun& run) {
    SetUp();
    if (!::testing::Test::HasFatalFailure()) {
      BoardOffNominal(truth);
      BoardTruth::Edit(0, 0).headstageLoaded = true;
      Alert::ClearQuestions();
      Alert::ClearMessages();
      NotebookCapture::ClearLines();
      gOperator = ProbeOperator::Operator{};
      // Yes to proceed; Continue to the shield request and the 10 MOhm request
      Alert::QueueAnswers({1, 3, 3});
      Q9CalibMenu::Qor10Calibration();
      run.truth = BoardTruth::Of(0, 0);
      const uint8_t* eeprom = AmplSim::EepromMemory(0, 0);
      run.eeprom.assign(eeprom, eeprom + AmplSim::kEepromBytes);
      run.working = Q9Scale::Scale;
      run.notebook = NotebookCapture::Lines();
      run.messages = Alert::Messages();
      for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        std::ifstream in(entry.path(), std::ios::binary);
        run.files.emplace_back(entry.path().filename().string(),
                               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
      }
      run.done = true;
    }
    TearDown();
  }
};

// The tests that look at the calibrated board: their board has its true
// constants; TakeCalibratedBoard gives it what the shared run left.
class Q9CalibratedRigTest : public Q9CalibRigTest {
 protected:
  void SetUp() override {
    // made before this test's rig starts, on a rig of its own
    if (!TheCalibratedRun().done) CalibrationRun().Make(TheCalibratedRun());
    ASSERT_TRUE(TheCalibratedRun().done);
    Q9CalibRigTest::SetUp();
    BoardOffNominal(truth);
  }
  // The board as the run left it: its EEPROM, the amplifier initialised
  // again from it (as the run ends) and the working record; the run's
  // Notebook, alerts and files. True if the run succeeded.
  bool TakeCalibratedBoard() {
    const CalibratedRun& run = TheCalibratedRun();
    truth = run.truth;
    BoardTruth::Apply(0, 0, truth);
    std::memcpy(AmplSim::EepromMemory(0, 0), run.eeprom.data(), run.eeprom.size());
    Q9CalibMenu::ResetQor9(false);
    Q9Scale::Scale = run.working;
    NotebookCapture::ClearLines();
    NotebookCapture::Storage() = run.notebook;
    for (const auto& [name, bytes] : run.files) std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return Said("Calibration successful.");
  }
  // The run's alerts.
  bool Said(const std::string& message) const {
    for (const std::string& m : TheCalibratedRun().messages)
      if (m == message) return true;
    return false;
  }
};

// The calibrated board's suites run in a process of their own. (The mux
// gain suite calibrates its board itself, without the pipette offsets that
// "Calibrate" with the tests on adds to the record.)
class Q9CalibRigCapacitanceTest : public Q9CalibratedRigTest {};
class Q9CalibRigHFTest : public Q9CalibratedRigTest {};
class Q9CalibRigFullTest : public Q9CalibratedRigTest {};

// A "QorTest.Off" marker left in the program's folder turns the
// measurements off: the run stores nothing over the board's calibration,
// names the marker and reports the failure.
TEST_F(Q9CalibRigTest, WithTestsOffNothingIsStoredAndTheMarkerIsNamed) {
  MarkTestsOff();
  Alert::QueueAnswers({1, 3});  // Yes to proceed, Continue to the shield request
  Q9CalibMenu::Qor10Calibration();
  EXPECT_TRUE(Said("Some errors occurred during the calibration!")) << Notebook();
  EXPECT_FALSE(Said("Calibration successful."));
  EXPECT_TRUE(Wrote("\"QorTest.Off\"")) << Notebook();
  EXPECT_FALSE(Wrote("Scale record saved."));
  const Q9Scale::Q9ScaleRecord stored = Stored();
  EXPECT_NEAR(stored.CFastFactor, 160.5, 1e-4);  // the board's record stays
  EXPECT_STREQ(stored.CalibrationDate, "05-Mar-2024");
  ExpectNoTempFileLeft();
}

// "Scale from/to Disk": the storing pass writes the scale file next to the
// scale file name, and it reads back equal; a Vrl18 board has no extended
// stimulus range, so no temporary file is written. (The record is the dated
// nominal one that the sequence makes with the measurements off.)
TEST_F(Q9CalibRigTest, ToDiskTheScaleFileIsWrittenAndReadsBackEqual) {
  MarkTestsOff();
  ASSERT_TRUE(ScaleFromDisk());
  Q9Protocol::Q9HFCalResults hf{};
  ASSERT_TRUE(Q9AutoCal::CalibAll_NoVrefX2(hf));
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  EXPECT_TRUE(Q9CalibMenu::StoreScaleAndCFast(false, flags)) << Notebook();
  Q9Base::ScaleFromDisk = false;
  int32_t scaleFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("_temp"), std::string::npos) << name;
    if (name.rfind("SCALE", 0) != 0) continue;
    ++scaleFiles;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Q9Scale::Q9ScaleRecord record{};
    char serial[16] = "";
    char version = 0;
    ASSERT_TRUE(Q9ScaleFiles::FileToScale(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int32_t>(bytes.size()), &record, sizeof record,
                                          Strings::CStr::Z(Q9Base::SerialNumber), Q9Base::BoardVersion, serial,
                                          version))
        << name;
    EXPECT_NEAR(record.CFastFactor, 170.667, 1e-4) << name;
    EXPECT_FALSE(record.VrefX2Calibrated) << name;
    // written again, the record gives the same bytes
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(record, image, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)), bytes) << name;
  }
  EXPECT_EQ(scaleFiles, 1);
  EXPECT_NE(Notebook().find("Scale file '"), std::string::npos);
  EXPECT_NE(Notebook().find("CFast Table '"), std::string::npos);
  // The C-fast table's line follows the scale file's without an empty line.
  const std::string lines = Notebook();
  const size_t scaleLine = lines.find("Scale file '");
  ASSERT_NE(scaleLine, std::string::npos);
  EXPECT_EQ(lines.compare(lines.find('\n', scaleLine) + 1, 13, "CFast Table '"), 0) << lines;
}

// A record with a value that is not a number is not stored.
TEST_F(Q9CalibRigTest, ARecordThatIsNotFiniteIsNeverStored) {
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  Q9Scale::LoadDefaults();
  ASSERT_TRUE(Q9CalibMenu::ScaleRecordIsFinite(Q9Scale::Scale));
  Q9Scale::Scale.GLeakTable.Gains[1] = std::nan("");
  EXPECT_FALSE(Q9CalibMenu::ScaleRecordIsFinite(Q9Scale::Scale));
  EXPECT_FALSE(Q9CalibMenu::StoreScaleAndCFast(false, flags));
  EXPECT_NE(Notebook().find("Scale file failed to store."), std::string::npos);
  EXPECT_FALSE(Q9CalibMenu::SaveTempScaleFile());
  EXPECT_NEAR(Stored().CFastFactor, 160.5, 1e-4);
  Q9Scale::LoadDefaults();
  Q9Scale::Scale.VmonX100Factor = INFINITY;
  EXPECT_FALSE(Q9CalibMenu::ScaleRecordIsFinite(Q9Scale::Scale));
}

TEST_F(Q9CalibRigTest, AnAbortEndsOnlyItsOwnRun) {
  gWaits = 0;
  gAbortAtWait = 3;
  Alert::QueueAnswers({1, 3, 3});
  Q9CalibMenu::Qor10Calibration();
  gAbortAtWait = 0;
  bool reported = false;
  for (const Alert::Question& q : Alert::Questions()) reported |= q.text == "Calibration failed - Aborted";
  EXPECT_TRUE(reported);
  EXPECT_TRUE(Said("Calibration aborted."));
  EXPECT_NEAR(Stored().CFastFactor, 160.5, 1e-4);  // nothing stored
  // the next run starts afresh: ended by a cell left on the probe (Abort at
  // the head-stage alert), it is not taken for an aborted one
  BoardTruth::Edit(0, 0).headstageLoaded = true;
  gOperator.sloppy = 100;
  Alert::ClearMessages();
  Alert::QueueAnswers({1, 3, 3, 2});
  Q9CalibMenu::Qor10Calibration();
  gOperator.sloppy = 0;
  BoardTruth::Edit(0, 0).headstageLoaded = false;
  EXPECT_TRUE(Said("Some errors occurred during the calibration!"));
  EXPECT_FALSE(Said("Calibration aborted."));
  EXPECT_NEAR(Stored().CFastFactor, 160.5, 1e-4);
}

// A probe selector of two positions on a board with the reference gain
// trim: the first position's mux fails, the second calibrates and is
// stored. The run still calibrates the reference gain trim and asks for the
// shielded probe, and reports the failed position at the end. The board
// takes the gain-trim board's identity once its record is stored (the rig's
// interface would take that board for another kind at its start-up).
int32_t gPositionsStarted = 0;
void MuxDeadInTheFirstPosition(Strings::CStr line, bool) {
  const std::string text = Strings::ToStd(line);
  if (text.find(": Calibrating ...") != std::string::npos) {
    ++gPositionsStarted;
    BoardSim::Of(0, 0).deadMuxChannel = gPositionsStarted == 1 ? 13 : -1;
  }
  // the storing pass's last line for the position ("CFast Table '<file>' saved.")
  if (text.rfind("CFast Table", 0) == 0 && text.find("saved.") != std::string::npos) Q9Base::BoardVersion = 'Y';
}

TEST_F(Q9CalibRigTest, AFailedPositionLeavesTheGainTrimPassToTheLast) {
  // the configuration allows up to 16 probes; the start-up reads the
  // selector's identification
  AmplSim::SetSelectorId(0, 0, "SIM001A01x02");
  Q9Base::MaxSelectors = 16;
  char message[80] = {};
  ASSERT_TRUE(Q9Selector::ActivateSelector(message)) << message;
  ASSERT_EQ(Q9Base::MaxSelectors, 2);
  gPositionsStarted = 0;
  TermIO::AddObserver(&MuxDeadInTheFirstPosition);
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  // All positions; Continue to the shield, 10 MOhm and model-circuit requests
  Alert::QueueAnswers({3, 3, 3, 3, 3, 3});
  Q9CalibMenu::Qor10Calibration();
  TermIO::RemoveObserver(&MuxDeadInTheFirstPosition);
  BoardSim::Of(0, 0).deadMuxChannel = -1;
  AmplSim::SetSelectorId(0, 0, nullptr);
  Q9Base::MaxSelectors = 0;
  EXPECT_EQ(gPositionsStarted, 2);
  EXPECT_TRUE(Wrote(": Calibration failed!")) << Notebook();
  EXPECT_TRUE(Wrote(": Calibration successful!")) << Notebook();
  EXPECT_TRUE(Wrote(": Calibrating RefGainTrimDac...")) << Notebook();
  EXPECT_TRUE(Said("Please remove anything from the probe and shield the probe input."));
  EXPECT_TRUE(Said("Some errors occurred during the calibration!"));
  EXPECT_FALSE(Said("Calibration successful."));
}

// A Full Test aborted after the user set a gain and a holding potential:
// the amplifier is initialised again, and what the Amplifier window shows
// (the program's holding potential, the gain of the state) is what the
// board holds.
TEST_F(Q9CalibRigTest, AfterAnAbortedFullTestThePanelShowsTheBoardsState) {
  Q9Panel::SetRange(1);
  Q9Panel::SetGain(3);
  StimBase::State.Holding = StimBase::State.HoldingSent = -0.06;
  Q9Panel::SetVHold(-0.06);
  KdrlBoards::FlushCache();
  ASSERT_EQ(AmplSim::PanelOf(0, 0).outputGain, 10);
  gWaits = 0;
  gAbortAtWait = 3;
  Alert::QueueAnswers({1, 3, 3, 3, 3, 3, 3, 3, 0});
  Q9CalibMenu::TestAll();
  gAbortAtWait = 0;
  EXPECT_TRUE(Said("Amplifier re-initialized!")) << Notebook();
  KdrlBoards::FlushCache();
  const AmplSim::Panel board = AmplSim::PanelOf(0, 0);
  const int32_t gains[] = {1, 2, 4, 10, 20, 40};
  EXPECT_EQ(gains[Q9Types::State.Gain], board.outputGain);
  EXPECT_EQ(Q9Types::State.Range, board.range);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, Q9Types::State.VHold);
  EXPECT_DOUBLE_EQ(StimBase::State.HoldingSent, Q9Types::State.VHold);
  EXPECT_NE(StimBase::State.Holding, -0.06);
}

// The calibration of the board of off-nominal true constants, stored in
// its EEPROM as the menu stores it: once the amplifier is initialised again
// from the record, the capacitances set through the panel are what the
// board's compensation injects.
TEST_F(Q9CalibRigCapacitanceTest, CalibratedCapacitancesAreInjectedAfterReinitialisation) {
  const Injection cases[] = {
      {"C-slow 10 pF, 1 pF capacitor", 2, 10e-12},
      {"C-slow 10 pF, 10 pF capacitor", 3, 10e-12},
      {"C-slow 10 pF, small capacitor", 1, 10e-12},
      {"C-fast 5 pF", 0, 5e-12},
  };
  const auto injected = &Injected;
  // with the nominal record every one is off by more than 5 %
  Q9Scale::LoadDefaults();
  for (const Injection& c : cases) EXPECT_GT(std::fabs(injected(c) / c.farads - 1), 0.05) << c.name;

  ASSERT_TRUE(TakeCalibratedBoard()) << Notebook();
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  ASSERT_TRUE(Q9CalibMenu::StoreScaleAndCFast(false, flags));
  const Q9Scale::Q9ScaleRecord working = Q9Scale::Scale;
  Q9Scale::LoadDefaults();
  Q9CalibMenu::ResetQor9(false);
  // the record reads back as stored (its reals in single precision)
  const Q9Scale::Q9ScaleRecord& r = Q9Scale::Scale;
  auto same = [](double read, double written) { return static_cast<float>(read) == static_cast<float>(written); };
  EXPECT_TRUE(same(r.CFastFactor, working.CFastFactor));
  EXPECT_TRUE(same(r.CSlowFactor, working.CSlowFactor));
  for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(same(r.InjectionCaps[i], working.InjectionCaps[i])) << i;
  for (int32_t i = 0; i <= 31; ++i) EXPECT_TRUE(same(r.CSlowTable.Offsets[i], working.CSlowTable.Offsets[i])) << i;
  for (int32_t i = 0; i <= 15; ++i) EXPECT_TRUE(same(r.CFast2Table.Offsets[i], working.CFast2Table.Offsets[i])) << i;
  for (const Injection& c : cases) EXPECT_NEAR(injected(c), c.farads, c.farads * 0.02) << c.name;
}

// A mux amplifier 6 % above 1 (its gain only on what the multiplexer shows):
// once the amplifier is initialised again from the record the calibration
// stored, what the user sets through the panel is what the board gives the
// cell, within 1 %.
class Q9CalibRigMuxGainTest : public Q9CalibRigTest {};

TEST_F(Q9CalibRigMuxGainTest, EveryCalibratedConstantGivesWhatTheUserSets) {
  truth.muxGain = 1.06;
  BoardTruth::Apply(0, 0, truth);
  Q9Protocol::Q9HFCalResults hf{};
  // in tester mode, as the menu's command runs the calibration
  Q9Tester::SavedSettings saved;
  Q9Tester::SetStart(saved);
  const bool calibrated = Q9AutoCal::CalibAll_NoVrefX2(hf);
  Q9Tester::SetEnd(saved);
  ASSERT_TRUE(calibrated) << TestIO::ErrorText;
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  ASSERT_TRUE(Q9CalibMenu::StoreScaleAndCFast(false, flags));
  Q9Scale::LoadDefaults();
  Q9CalibMenu::ResetQor9(false);
  EXPECT_NEAR(Q9Scale::Scale.TestAdcGain, 1.06, 0.01);
  Q9Panel::SetRange(1);
  struct Case {
    const char* name;
    double asked;
    void (*set)(double);
    double (*given)();
  };
  const Case cases[] = {
      {"holding -60 mV", -0.06, [](double v) { Q9Panel::SetVHold(v); },
       [] { return BoardSim::CommandPotential(0, 0); }},
      {"holding +90 mV", 0.09, [](double v) { Q9Panel::SetVHold(v); },
       [] { return BoardSim::CommandPotential(0, 0); }},
      {"Vp offset 25 mV", 0.025, [](double v) { Q9Panel::SetVpOffset(v); },
       [] { return BoardSim::PipetteOffset(0, 0); }},
      {"Vp offset -40 mV", -0.04, [](double v) { Q9Panel::SetVpOffset(v); },
       [] { return BoardSim::PipetteOffset(0, 0); }},
      {"G-leak 2 nS", 2e-9, [](double v) { Q9Panel::SetGLeak(v); }, [] { return BoardSim::GLeakInjected(0, 0); }},
      {"G-leak 30 nS", 30e-9, [](double v) { Q9Panel::SetGLeak(v); }, [] { return BoardSim::GLeakInjected(0, 0); }},
      {"C-fast 5 pF", 5e-12, [](double v) { Injected({"", 0, v}); }, [] { return BoardSim::CFastInjected(0, 0); }},
      {"C-slow 20 pF", 20e-12, [](double v) { Injected({"", 2, v}); }, [] { return BoardSim::CSlowInjected(0, 0); }},
      {"Rs 10 MOhm", 10e6,
       [](double v) {
         Q9Panel::SetRsValue(v);
         Q9Panel::SetRsOn(true);
       },
       [] { return BoardSim::RsInjected(0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(c.asked);
    KdrlBoards::FlushCache();
    EXPECT_NEAR(c.given(), c.asked, std::fabs(c.asked) * 0.01);
  }
}

// "Calibrate" with the tests on, on a board whose true constants are off
// their nominal values and with a cell on its probe that the operator
// removes when asked to shield the probe: every step runs, the C-fast
// table, the pipette offsets and the storing; the record the EEPROM then
// holds is the working one and holds the board's constants; the
// capacitances set through the panel are what the board injects. (This
// board has neither the reference gain trim nor the extended stimulus
// range: Q9CalibRigExtended_test.cpp runs those.)
TEST_F(Q9CalibRigFullTest, WithTestsOnEveryStepRunsAndTheBoardsConstantsAreStored) {
  ASSERT_FALSE(Q9Panel::HasRefGainTrim());
  TakeCalibratedBoard();
  const std::string notebook = Notebook();
  ASSERT_TRUE(Said("Calibration successful.")) << notebook;
  for (const char* line : {": Calibration successful!", ": Generating CFast Table successful!",
                           ": Calibrating VpOffset successful.", "Scale record saved.", "CFast Table saved."}) {
    EXPECT_NE(notebook.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(notebook.find("out of range"), std::string::npos);
  ExpectNoTempFileLeft();

  // the EEPROM holds the working record, byte for byte in its stored form
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  const Q9Scale::Q9ScaleRecord stored = Stored();
  std::vector<uint8_t> a(16 * 256), b(16 * 256);
  const Q9Scale::Q9ScaleRecord working = c;
  Q9Scale::Scale = stored;
  Q9EEPROM::BuildScaleRecord(a.data());
  Q9Scale::Scale = working;
  Q9EEPROM::BuildScaleRecord(b.data());
  EXPECT_EQ(a, b);
  EXPECT_NE(std::string(c.CalibrationDate), "05-Mar-2024");

  // the working record, read back from the EEPROM, holds the board's constants
  const BoardTruth::Truth& t = BoardTruth::Of(0, 0);
  struct Row {
    const char* name;
    double found, truth;
    double tolerance;  // relative below 1, else DAC units
  };
  std::vector<Row> rows = {
      {"mux gain", c.TestAdcGain, t.muxGain, 0.02},
      {"mux offset [units]", static_cast<double>(c.MuxAdcOffset), t.muxOffset * 3200, 2},
      {"stimulus DAC gain", c.StimDacScale, t.stimDacGain, 0.02},
      {"VC stimulus zero", static_cast<double>(c.StimDacOffsetVC), t.vcStimZero, 2},
      {"kGLeak", c.GLeakFactor, t.gLeak, 0.02},
      {"G-leak x10", c.GLeakTable.Gains[1], t.gLeakX10, 0.02},
      {"Vp-offset zero", c.VpOffsetZero, t.vpOffsetZero - t.probeOffset * t.vpOffsetScale, 2},
      {"Vp-offset scale", c.VpOffsetScale, t.vpOffsetScale, 0.02},
      {"stimulus scaler zero", c.StimScaleOffset, t.stimScaleZero, 2},
      {"stimulus scaler constant", c.StimScaleFactor, t.stimScaleK, 0.02},
      {"V-mon x100 gain", c.VmonX100Factor, t.vmonX100Factor, 0.02},
      // measured at the rest state's stimulus, the stimulus DAC's zero
      // amplified by the x100 path
      {"V-mon x100 offset [units]", c.VmonX100Offset * 3200,
       (BoardTruth::VmonVolts(t, -t.vcStimZero / 3200, false) - BoardTruth::VmonVolts(t, -t.vcStimZero / 3200, true)) *
           3200,
       2},
      {"kCFastAmp", c.CFastFactor, t.cFastAmp, 0.02},
      {"C-fast 1, last setting", c.CFast1Table.Offsets[7], BoardTruth::SwitchUnits(t.cFast1Bits, 3, 7), 0.02},
      {"C-fast 2, last setting", c.CFast2Table.Offsets[15], BoardTruth::SwitchUnits(t.cFast2Bits, 4, 15), 0.02},
      {"kCSlow", c.CSlowFactor, t.cSlow, 0.02},
      {"C-slow, last setting", c.CSlowTable.Offsets[31], BoardTruth::SwitchUnits(t.cSlowBits, 5, 31), 0.02},
      {"small injection capacitor", c.InjectionCaps[1], 0.319 * t.cInj1pF, 0.02},
      {"1 pF injection capacitor", c.InjectionCaps[2], t.cInj1pF, 0.02},
      {"10 pF injection capacitor", c.InjectionCaps[3], t.cInj10pF, 0.02},
      {"kGSeries", c.GSeriesFactor, t.gSeries, 0.02},
      {"G-series factor 0", c.GSeriesTable.Gains[0], t.gSeriesFactors[0], 0.02},
      {"G-series factor 2", c.GSeriesTable.Gains[2], t.gSeriesFactors[2], 0.02},
      {"G-series factor 3", c.GSeriesTable.Gains[3], t.gSeriesFactors[3], 0.02},
      {"kRsFraction", c.RsFractionFactor, t.rsFraction, 0.02},
      {"filter 2, section 1", c.Filter2[1].Part1Factor, t.f2Section1, 0.03},
      {"filter 2, section 2", c.Filter2[1].Part2Factor, t.f2Section2, 0.03},
      {"filter-2 offset", static_cast<double>(c.Filter2OffsetDac), t.f2OffsetImon, 2},
  };
  rows.push_back({"kRs", c.RsFactor, t.rsComp, 0.02});
  rows.push_back({"Rs range factor", c.RsTable.Gains[1], t.rsRangeFactor, 0.02});
  // (setting 0's -3 dB lies above half the 5 us chirp's sampling rate:
  // what the chirp reads of it)
  rows.push_back({"filter 1", c.Filter1Bandwidths[0],
                  Filter1ChirpMinus3dB(BoardSim::Of(0, 0), 0, 5e-6, BoardSim::WiringOf().timing), 0.03});
  for (int32_t i = 1; i < 4; ++i)
    rows.push_back({"filter 1", c.Filter1Bandwidths[i], t.f1Bandwidth[i], 0.03});
  // (the probe-offset search zeroes the mean of 8000 samples on mux 14
  // behind filter 1's 14 kHz setting: in the high range the probe's noise,
  // its input capacitance's share (2 pi C e_n R)^2 f^3 pi Q / 2 with
  // C 15 pF, e_n 3 nV/rtHz, R 50 GOhm, f 14 kHz, Q 0.7, is about 24 mV rms
  // at the probe's output, so the mean scatters by 0.27 mV, 1.1 codes of
  // 0.244 mV, up to 1.9 through the HF stage's direct gain: four of those;
  // in the other ranges the noise is a hundredth of it and more)
  const double probeOffsetTolerance[3] = {2, 2, 7};
  for (int32_t r = 0; r < 3; ++r)
    rows.push_back({"probe offset", static_cast<double>(c.Ranges[r].ProbeOffsetDac), t.probeOffsetDacZero,
                    probeOffsetTolerance[r]});
  for (int32_t g = 0; g < 4; ++g)
    rows.push_back({"CC stimulus offset", static_cast<double>(c.CCOffsetDacs[g]), t.ccOffsetZeros[g], 2});
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(r.name) + " (row " + std::to_string(i) + ")");
    EXPECT_NEAR(r.found, r.truth, r.tolerance < 1 ? std::fabs(r.truth) * r.tolerance : r.tolerance);
  }

  // after the re-initialisation the panel's capacitances are injected
  const Injection injections[] = {{"C-slow 10 pF", 2, 10e-12}, {"C-fast 5 pF", 0, 5e-12}};
  for (const Injection& i : injections) EXPECT_NEAR(Injected(i), i.farads, i.farads * 0.02) << i.name;
}

// The board's calibration with the tests on, HF compensation included; the
// C-fast table and the pipette offsets that follow it are not looked at here.
TEST_F(Q9CalibRigHFTest, TheBoardsCalibrationFindsItsHFCompensation) {
  TakeCalibratedBoard();
  const std::string notebook = Notebook();
  EXPECT_NE(notebook.find("QOR10_Plus: Calibration successful!"), std::string::npos) << notebook;
  EXPECT_NE(notebook.find("HF-CALIBRATION:"), std::string::npos);
  EXPECT_NE(notebook.find("MEDIUM range:"), std::string::npos);
  EXPECT_NE(notebook.find("HIGH range:"), std::string::npos);
  EXPECT_EQ(notebook.find("FAILED!"), std::string::npos);
  // the final values' main time constant (ms, the second number of the line
  // after "Final values:") as the board's pole
  for (int32_t r = 1; r <= 2; ++r) {
    SCOPED_TRACE(r);
    const size_t range = notebook.find(r == 1 ? "MEDIUM range:" : "HIGH range:");
    const size_t values = notebook.find("Final values:", range);
    ASSERT_NE(values, std::string::npos);
    std::istringstream line(notebook.substr(notebook.find('\n', values) + 1));
    double gain = 0, mainMs = 0;
    line >> gain >> mainMs;
    EXPECT_NEAR(mainMs * 1e-3, truth.hfMainTau[r], 0.1 * truth.hfMainTau[r]);
  }
}

// The operator types "q" once the run has passed its head-stage check and
// measures the board's first gains.
void AbortAtTheFirstGains(Strings::CStr line, bool) {
  if (Strings::ToStd(line).find("MuxAmp gain =") != std::string::npos) TestBase::Aborted = true;
}

// Runs that end before storing leave the record the EEPROM held; a cell
// that the operator takes off when the head-stage alert asks lets Retry
// pass the check, and the run goes on to its measurements (where the
// operator aborts it). The operator acts on each alert as it comes up,
// before its button is pressed.
TEST_F(Q9CalibRigTest, RunsThatEndEarlyStoreNothingAndARetryGoesOn) {
  struct Case {
    const char* name;
    void (*prepare)(Q9CalibRigTest&);
    std::vector<int32_t> answers;
    int32_t headstageAlerts;  // how often the head-stage alert is asked
    const char* notebook;     // a line the run writes
    const char* alert;        // the final alert ("" none)
  };
  const Case cases[] = {
      // an operator who leaves the cell on the probe
      {"something left on the headstage",
       [](Q9CalibRigTest&) {
         BoardTruth::Edit(0, 0).headstageLoaded = true;
         gOperator.sloppy = 100;
       },
       {1, 3, 3, 2}, 2, "QOR10_Plus: Calibration failed!", "Some errors occurred during the calibration!"},
      // one who forgets the cell at the shield request and takes it off
      // when the head-stage alert asks: Yes, Continue, Retry (and Abort,
      // should the check fail again: the check's measurements have no wait
      // at which a script acting only at the program's waits could take
      // the cell off). It follows a run ended at that alert, whose fault
      // must not fail this one.
      {"cell removed at the head-stage alert, Retry",
       [](Q9CalibRigTest&) {
         BoardTruth::Edit(0, 0).headstageLoaded = true;
         gOperator.sloppy = 1;
         TermIO::AddObserver(&AbortAtTheFirstGains);
       },
       {1, 3, 3, 2}, 1, "MuxAmp gain =", "Calibration aborted."},
      {"10 MOhm request refused", [](Q9CalibRigTest&) {}, {1, 3, 1}, 0, "Calibrating VpOffset aborted!",
       "Calibration aborted."},
      {"board gone from the rack", [](Q9CalibRigTest&) { AmplSim::SetBoardsPresent(0, 0); }, {1, 3, 2}, 0,
       "Initialization of QOR10_Plus FAILED !", ""},
      {"shield request refused", [](Q9CalibRigTest&) {}, {1, 1}, 0, "", ""},
  };
  const ProbeOperator::ActingOnAlerts acting([] { gOperator.Act(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = Stored().CFastFactor;
    c.prepare(*this);
    Alert::ClearMessages();
    Alert::ClearQuestions();
    gOperator.questions = gOperator.messages = 0;
    NotebookCapture::ClearLines();
    Alert::QueueAnswers(c.answers);
    Q9CalibMenu::Qor10Calibration();
    if (c.notebook[0] != 0) {
      EXPECT_NE(Notebook().find(c.notebook), std::string::npos) << Notebook();
    }
    if (c.alert[0] != 0) {
      EXPECT_TRUE(Said(c.alert));
    }
    for (const char* final :
         {"Calibration successful.", "Calibration aborted.", "Some errors occurred during the calibration!"}) {
      if (std::string(final) != c.alert) {
        EXPECT_FALSE(Said(final)) << final;
      }
    }
    int32_t asked = 0;
    for (const Alert::Question& q : Alert::Questions())
      asked += q.text.find("connected to the head stage") != std::string::npos ? 1 : 0;
    EXPECT_EQ(asked, c.headstageAlerts);
    AmplSim::SetBoardsPresent(0, 1);
    const Q9Scale::Q9ScaleRecord stored = Stored();
    EXPECT_EQ(stored.CFastFactor, before);  // the old record stays
    // the cell was taken off at the alert that asked for it
    if (c.headstageAlerts == 1) {
      EXPECT_FALSE(BoardTruth::Of(0, 0).headstageLoaded);
    }
    TermIO::RemoveObserver(&AbortAtTheFirstGains);
    BoardTruth::Edit(0, 0).headstageLoaded = false;
    gOperator.sloppy = 0;
  }
}

// The full test needs the "External Test" dialog: a headless screen whose
// dialogs are all answered with their first button (Done, OK).
int32_t gDialogs = 0;
bool PressFirst(ToolkitDialogs::DialogRef, int16_t, int16_t& itemHit, void*) {
  ++gDialogs;
  itemHit = 1;
  return true;
}

class Q9FullTestRigTest : public Q9CalibRigTest {
 protected:
  void SetUp() override {
    Q9CalibRigTest::SetUp();
    // a healthy board with the calibration's nominal constants, filter 1's
    // bandwidths those of its own filters behind its probe's poles and
    // filter 2's offset DAC nulling the monitor at mid-scale
    BoardTruth::Reset();
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b = BoardSim::Healthy(1);
    BoardTruth::Truth truth = BoardTruth::Nominal();
    truth.f2OffsetImon = truth.f2OffsetVmon = 128;
    for (int32_t i = 0; i < 4; ++i) truth.f1Bandwidth[i] = BoardTruth::Minus3dB(b.f1Fo[i], b.f1Q[i], b.probeFo, b.probeQ);
    BoardTruth::Apply(0, 0, truth);
    b.cc.generation = CCSim::FromOptions(Q9Base::HardwareVersion);
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ToolkitDialogs::SetResponder(&PressFirst, nullptr);
    gDialogs = 0;
    Strings::AssignStd(Q9CalibMenu::ProtocolPath, dir_.string() + "/");
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    ToolkitScreen::Stop();
    Q9CalibRigTest::TearDown();
  }
  std::string Report() const {
    for (const Alert::Question& q : Alert::Questions())
      if (q.text.rfind("Status of ", 0) == 0) return q.text;
    return "";
  }
};

// The BNC loops of the single-board unit's connection test, plugged or not.
void PlugLoops(bool plugged) {
  BoardSim::Wiring w = BoardSim::WiringOf();
  Q9TestExternal::Channels c;
  ASSERT_TRUE(Q9TestExternal::ChannelsOf(0, false, c));
  w.testInputLoop = plugged ? c.testInputDac : -1;
  w.stimInputLoop = plugged ? c.stimInputDac : -1;
  w.vmonLoop = plugged ? c.vmonAdc : -1;
  w.imon1Loop = plugged ? c.imon1Adc : -1;
  w.imon2Loop = plugged ? c.imon2Adc : -1;
  w.extCCLoop = plugged ? c.extCCDac : -1;
  BoardSim::Configure(w);
}

// After the connection stage the operator removes the cables; the self-test
// steps that follow are not what the connection tests look at, so the
// marker file skips them from there on.
std::filesystem::path gMarkerAtCableRemoval;
bool PressFirstAndSkipLaterSteps(ToolkitDialogs::DialogRef, int16_t, int16_t& itemHit, void*) {
  ++gDialogs;
  const std::vector<std::string>& m = Alert::Messages();
  if (!gMarkerAtCableRemoval.empty() && !m.empty() && m.back() == "Please, remove now all BNC-cables.")
    std::ofstream(gMarkerAtCableRemoval) << "";
  itemHit = 1;
  return true;
}

int32_t Count(const std::string& question) {
  int32_t n = 0;
  for (const Alert::Question& q : Alert::Questions()) n += q.text == question ? 1 : 0;
  return n;
}

// The connection stage with tests on and the BNC loops missing: the
// connection test fails; Repeat runs the whole stage again (its dialog, the
// tests, the sample-and-hold request), Abort ends the test, Continue goes on
// to the report with the connections NOT ok. A four-board unit has no
// connection stage (its test sequence, with tests on, run directly: the
// one-board rig cannot start as a four-board unit).
TEST_F(Q9FullTestRigTest, ConnectionStageAndItsAnswers) {
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    int32_t stages;  // connection stages run ("Connection test failed:" asked each time)
    bool reported;   // the status report came
    bool unattended = false;  // nobody there to answer (an unattended quit)
  };
  // Yes to proceed, Continue to the shield request, then per stage Done to
  // the DA-AD loop and the answer to "Connection test failed:"
  const Case cases[] = {
      {"repeat, then abort", {1, 3, 3, 3, 3, 1}, 2, false},
      {"continue", {1, 3, 3, 2, 3, 0}, 1, true},
      // nobody to answer the failed test (its default is Repeat): one stage,
      // then the test ends as if aborted instead of repeating for ever
      {"nobody answers", {1, 3, 3}, 1, false, true},
  };
  ToolkitDialogs::SetResponder(&PressFirstAndSkipLaterSteps, nullptr);
  gMarkerAtCableRemoval = dir_ / "QorTest.Off";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugLoops(false);
    std::filesystem::remove(dir_ / "QorTest.Off");
    gDialogs = 0;
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    Alert::QueueAnswers(c.answers);
    Alert::Unattended = c.unattended;
    Q9CalibMenu::TestAll();
    Alert::Unattended = false;
    EXPECT_EQ(Count("Connection test failed:"), c.stages) << Notebook();
    int32_t sampleHold = 0;
    for (const Alert::Question& q : Alert::Questions()) sampleHold += q.text.rfind("Connect: Dac-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(sampleHold, c.stages);
    // each stage's "External Test" dialog; the cable request after the last
    EXPECT_GE(gDialogs, c.stages);
    EXPECT_EQ(Said("Please, remove now all BNC-cables."), c.reported);
    const std::string report = Report();
    EXPECT_EQ(!report.empty(), c.reported) << Notebook();
    const size_t at = report.find("Connections:");
    EXPECT_EQ(at != std::string::npos, c.reported) << report;
    if (at != std::string::npos) {
      EXPECT_NE(report.substr(at, report.find('\r', at) - at).find("NOT ok"), std::string::npos) << report;
    }
    if (!c.reported) {
      EXPECT_NE(Notebook().find("   ... Aborted."), std::string::npos);
    }
  }
  // the four-board unit: no dialog, no connection test, no cable request
  std::filesystem::remove(dir_ / "QorTest.Off");
  Q9Base::QuadroRack1 = true;
  gDialogs = 0;
  Alert::ClearQuestions();
  Alert::ClearMessages();
  Alert::QueueAnswers({3});
  int32_t connectionErrors = -1;
  EXPECT_TRUE(Q9CalibMenu::TestOneBoard(false, connectionErrors));
  Q9Base::QuadroRack1 = false;
  EXPECT_EQ(connectionErrors, 0);
  // the only requests are the true current clamp's (the model circuit at
  // 0.5 GOhm for its tracking, then at 10 MOhm) and the probe tests' shield
  // request; the probe tests do not ask for the resistor again
  EXPECT_EQ(gDialogs, 2);
  ASSERT_EQ(Alert::Questions().size(), 3u);
  EXPECT_NE(Alert::Questions()[0].text.find("0.5 GOhm position"), std::string::npos);
  EXPECT_NE(Alert::Questions()[1].text.find("10 MOhm position"), std::string::npos);
  EXPECT_EQ(Alert::Questions()[2].text.rfind("Please remove anything", 0), 0u);
  EXPECT_EQ(Count("Connection test failed:"), 0);
  // the board's true current clamp asks for the model circuit's 0.5 GOhm
  // position (answered Continue) before its tracking rates
  EXPECT_EQ(Count("Please connect the Doven10 Model Circuit and set the switch to the 0.5 GOhm position."), 1);
  for (const Alert::Question& q : Alert::Questions()) EXPECT_NE(q.text.rfind("Connect: Dac-", 0), 0u) << q.text;
  EXPECT_FALSE(Said("Please, remove now all BNC-cables."));
  gMarkerAtCableRemoval.clear();
  ToolkitDialogs::SetResponder(&PressFirst, nullptr);
}

class Q9FullTestRigStepsTest : public Q9FullTestRigTest {
 protected:
  // The Notebook's lines of a protocol block: from its label to the next
  // label named (or the end).
  std::string Block(const std::string& label, const std::string& next) const {
    const std::string all = Notebook();
    const size_t from = all.find(label);
    if (from == std::string::npos) return "";
    const size_t to = all.find(next, from + label.size());
    return all.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
};

// The connection stage runs the test DAC's sample-and-hold test through the
// cable it asks for (the operator plugs it): its entries are measured and
// written, and a hold switch that never opens fails them and the
// connections. (The rig's board fails the I-mon 1 loop of the connection
// test in any case, so the stage is left with Continue.)
TEST_F(Q9FullTestRigStepsTest, ASampleAndHoldFaultFailsTheConnections) {
  struct Case {
    const char* name;
    bool stuck;
  };
  const Case cases[] = {{"healthy", false}, {"hold switch stuck closed", true}};
  ToolkitDialogs::SetResponder(&PressFirstAndSkipLaterSteps, nullptr);
  gMarkerAtCableRemoval = dir_ / "QorTest.Off";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "QorTest.Off");
    PlugLoops(true);
    BoardSim::Of(0, 0).shStuckTracking = c.stuck;
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    // Yes to proceed, Continue to the shield request, Done to the cable
    // request, Continue after the failed connection test, Ok to the
    // report, No to printing
    Alert::QueueAnswers({1, 3, 3, 2, 3, 0});
    Q9CalibMenu::TestAll();
    const std::string block = Block("TestDac-S&H", "MuxTransfer");
    ASSERT_FALSE(block.empty()) << Notebook();
    EXPECT_EQ(block.find("FAILED") != std::string::npos, c.stuck) << block;
    const std::string report = Report();
    const size_t at = report.find("Connections:");
    ASSERT_NE(at, std::string::npos) << report << Notebook();
    EXPECT_NE(report.find("NOT ok", at), std::string::npos) << report;
  }
  gMarkerAtCableRemoval.clear();
  ToolkitDialogs::SetResponder(&PressFirst, nullptr);
}

// The stimulus path's pipette-offset and leak-conductance entries, the mux
// test's x64 entry and the C-fast and C-slow test's entries, judged by the
// shipped limits: a healthy board (a pipette-offset DAC of 10240 units per
// volt, an inverting leak injection, no x64 option so channel 13 reads at
// gain 1) passes them, each broken part fails its own entry and makes the
// amplifier NOT ok (a dead C-fast 1 amplitude DAC its C-fast entries). The
// healthy board's run is the one all of them are judged against.
TEST_F(Q9FullTestRigStepsTest, VpOffsetLeakMuxAndCFastEntriesJudgeTheBoard) {
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::Board&);
    const char* failing;  // the entry that fails (nullptr: none)
    bool othersPass;      // the other entries pass (a bad channel 13 also skews the corrected gains)
  };
  const Case cases[] = {
      {"healthy", [](BoardSim::Board&) {}, nullptr, true},
      {"pipette-offset span too wide", [](BoardSim::Board& b) { b.vpOffsetSpan = 0.5; }, "Vp Offset Dac", true},
      {"leak injection not inverted", [](BoardSim::Board& b) { b.gLeakGain = 1.0; }, "G-Leak", true},
      {"channel 13 gain 10 % high", [](BoardSim::Board& b) { b.stimulusGain = 1.1; }, "MuxTransfer", false},
      // (the C-fast 1 amplitude DAC's full-scale gain)
      {"dead C-fast 1 DAC", [](BoardSim::Board& b) { b.cap.cf1Dac = 0.001; }, "CFastAmp1_10pF", false},
  };
  ASSERT_EQ(Q9Base::HardwareVersion & 1, 0) << "the rig's board has no x64 mux option";
  const BoardSim::Board healthy = BoardSim::Of(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSim::Of(0, 0) = healthy;
    c.breakIt(BoardSim::Of(0, 0));
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    // as in VerdictsReportAndProtocolFile: no BNC loops, Continue after the
    // failed connection test
    Alert::QueueAnswers({1, 3, 3, 2, 3, 3, 3, 3, 0});
    Q9CalibMenu::TestAll();
    // every mux test written: its fourth transfer (channel 13, x64 switched)
    std::string record3;
    std::istringstream lines(Notebook());
    int32_t muxTests = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("MuxTransfer", 0) != 0) continue;
      ++muxTests;
      int32_t transfers = 0;
      while (transfers < 4 && std::getline(lines, line)) {
        if (line.find("ain") == std::string::npos && line.find("AIN") == std::string::npos) continue;
        if (++transfers == 4) record3 += line + "\n";
      }
    }
    ASSERT_GE(muxTests, 1) << Notebook();
    const struct {
      const char* label;
      std::string block;
    } entries[] = {{"MuxTransfer", record3},
                   {"G-Leak", Block("G-Leak", "G-Leak FeedThru")},
                   {"Vp Offset Dac", Block("Vp Offset Dac", "Stim to 10pF")},
                   {"CFastAmp1_10pF", Block("CFastAmp1_10pF", "CFastAmp2_10pF")}};
    for (const auto& e : entries) {
      ASSERT_FALSE(e.block.empty()) << e.label << "\n" << Notebook();
      const bool fails = c.failing != nullptr && std::string(c.failing) == e.label;
      if (!fails && !c.othersPass) continue;
      EXPECT_EQ(e.block.find("FAILED") != std::string::npos, fails) << e.label << "\n" << e.block;
    }
    const std::string report = Report();
    const size_t at = report.find("Amplifier:");
    ASSERT_NE(at, std::string::npos) << Notebook();
    if (c.failing != nullptr) {
      EXPECT_NE(report.substr(at, report.find("Probe:", at) - at).find("NOT ok"), std::string::npos) << report;
    }
  }
}

// With the self-test marker only the connection stage's mux test runs and
// every verdict is OK; a board with a broken part is "NOT ok" and its
// protocol is written.
TEST_F(Q9FullTestRigTest, VerdictsReportAndProtocolFile) {
  struct Case {
    const char* name;
    bool testsOff;
    int32_t deadChannel;
    bool ok;
  };
  const Case cases[] = {{"tests off", true, -1, true}, {"dead mux channel 11", false, 11, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.testsOff) MarkTestsOff();
    else std::filesystem::remove(dir_ / "QorTest.Off");
    BoardSim::Of(0, 0).deadMuxChannel = c.deadChannel;
    std::filesystem::remove(dir_ / "Selftest.txt");
    Alert::ClearQuestions();
    Alert::ClearMessages();
    // Yes to proceed, Continue to the shield request, Done to the DA-AD loop,
    // (tests on, no BNC loops) Continue after the failed connection test,
    // to the 0.5 GOhm request of the CC tracking and to the 10 MOhm request
    // that follows it on a true-CC board, and to the probe tests' shield
    // request, Ok to the report, then (broken) No to printing
    if (c.testsOff) Alert::QueueAnswers({1, 3, 3, 3, 0});
    else Alert::QueueAnswers({1, 3, 3, 2, 3, 3, 3, 3, 0});
    Q9CalibMenu::TestAll();
    const std::string report = Report();
    ASSERT_FALSE(report.empty()) << Notebook();
    EXPECT_NE(report.find("Amplifier:"), std::string::npos);
    EXPECT_NE(report.find("Connections:"), std::string::npos);
    EXPECT_EQ(report.find("NOT ok") == std::string::npos, c.ok) << report;
    EXPECT_EQ(report.find("contact KDRL") != std::string::npos, !c.ok);
    EXPECT_EQ(std::filesystem::exists(dir_ / "Selftest.txt"), !c.ok);
    EXPECT_TRUE(Said("Amplifier re-initialized!"));
    EXPECT_EQ(Alert::Questions().back().text, c.ok ? report : "Do you want to print it now?");
    if (!c.ok) {
      std::ifstream in(dir_ / "Selftest.txt");
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("Stim Buffer"), std::string::npos);
      EXPECT_NE(text.find("FAILED"), std::string::npos);
    }
  }
}

// The calibrations of a scale file that the user loads and saves (no menu
// command calls them), on the board of off-nominal true constants. The file
// is the nominal record with probe offsets far off the board's; the chooser
// keeps the default name, so the file loaded is the file saved.
// The user at the file chooser (template 3901) takes the file it offers:
// to load, types the name its title asks for (Find "<name>" to load:) into
// the folder it opened in; to save, keeps the suggested name.
bool TakeTheOfferedFile(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  char text[256] = "";
  ToolkitDialogs::GetDialogItemText(d, 6, text, sizeof text);
  if (text[0] == 0) {
    ToolkitDialogs::GetDialogItemText(d, 3, text, sizeof text);
    const std::string title = text;
    const size_t first = title.find('"'), last = title.rfind('"');
    if (first == std::string::npos || last <= first) return false;
    ToolkitDialogs::SetDialogItemText(d, 6, title.substr(first + 1, last - first - 1).c_str());
  }
  itemHit = 1;
  return true;
}

class Q9CalibRigLoadedFileTest : public Q9CalibRigTest {
 protected:
  void SetUp() override {
    Q9CalibRigTest::SetUp();
    startedToolkit_ = !ToolkitScreen::Started();
    if (startedToolkit_) ToolkitScreen::Start(ToolkitScreen::ScreenConfig{}, ToolkitScreen::Backend::Headless);
    ToolkitDialogs::SetResponder(&TakeTheOfferedFile, nullptr);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    if (startedToolkit_) ToolkitScreen::Stop();
    Q9Base::ScaleFromDisk = false;
    Q9CalibRigTest::TearDown();
  }
  bool startedToolkit_ = false;
  // Writes the working record, changed by `mark`, as the scale file; the
  // working record then goes back to the nominal one.
  void WriteLoadedFile(void (*mark)(Q9Scale::Q9ScaleRecord&)) {
    Q9Scale::LoadDefaults();
    for (Q9Scale::Q9RangeCalibration& range : Q9Scale::Scale.Ranges) range.ProbeOffsetDac = 100;
    mark(Q9Scale::Scale);
    ASSERT_TRUE(ScaleFromDisk());
    Q9Scale::LoadDefaults();
  }
  Q9Scale::Q9ScaleRecord Saved() {
    Q9Scale::Q9ScaleRecord record{};
    std::ifstream in(Q9Init::ScaleFileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char serial[16] = "";
    char version = 0;
    EXPECT_TRUE(Q9ScaleFiles::FileToScale(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int32_t>(bytes.size()), &record, sizeof record,
                                          Strings::CStr::Z(Q9Base::SerialNumber), Q9Base::BoardVersion, serial,
                                          version));
    return record;
  }
};

// The steps without HF into the loaded file: the saved file has the board's
// constants and probe offsets, and the loaded HF values of the medium and
// high range.
TEST_F(Q9CalibRigLoadedFileTest, CalibrateNoHFSavesTheBoardsConstantsAndKeepsTheLoadedHF) {
  WriteLoadedFile([](Q9Scale::Q9ScaleRecord& r) {
    for (int32_t range = 1; range <= 2; ++range) {
      r.Ranges[range].HFCompDac = static_cast<uint16_t>(1111 * range);
      r.Ranges[range].TFastDac1 = static_cast<uint16_t>(77 * range);
      r.Ranges[range].TSlowDac2 = static_cast<uint16_t>(99 * range);
    }
  });
  Alert::QueueAnswers({1, 1});  // Yes to loading, Yes to saving
  EXPECT_TRUE(Q9AutoCal::CalibrateNoHF()) << TestIO::ErrorText << Notebook();
  EXPECT_FALSE(Said("Calibration failed!"));
  const Q9Scale::Q9ScaleRecord saved = Saved();
  const BoardTruth::Truth& t = BoardTruth::Of(0, 0);
  EXPECT_NEAR(saved.CFastFactor, t.cFastAmp, 0.02 * t.cFastAmp);
  EXPECT_NEAR(saved.GLeakFactor, t.gLeak, 0.02 * t.gLeak);
  EXPECT_NEAR(saved.StimDacScale, t.stimDacGain, 0.02 * t.stimDacGain);
  for (int32_t range = 0; range < 3; ++range) {
    EXPECT_NEAR(saved.Ranges[range].ProbeOffsetDac, t.probeOffsetDacZero, 2) << range;
  }
  for (int32_t range = 1; range <= 2; ++range) {
    EXPECT_EQ(saved.Ranges[range].HFCompDac, 1111 * range) << range;
    EXPECT_EQ(saved.Ranges[range].TFastDac1, 77 * range) << range;
    EXPECT_EQ(saved.Ranges[range].TSlowDac2, 99 * range) << range;
  }
  // a loaded headstage ends the run with the head-stage alert, unsaved
  BoardTruth::Edit(0, 0).headstageLoaded = true;
  std::filesystem::remove(Q9Init::ScaleFileName);
  WriteLoadedFile([](Q9Scale::Q9ScaleRecord&) {});
  Alert::ClearMessages();
  Alert::QueueAnswers({1, 3, 1});
  EXPECT_FALSE(Q9AutoCal::CalibrateNoHF());
  BoardTruth::Edit(0, 0).headstageLoaded = false;
  EXPECT_TRUE(Said("Calibration failed!"));
  EXPECT_EQ(Saved().Ranges[1].ProbeOffsetDac, 100);  // the file as loaded
}

// The quick calibration into the loaded file: the main HF component of the
// medium and high range and the probe offsets; the saved file has the
// offsets and the HF values the run found.
TEST_F(Q9CalibRigLoadedFileTest, QuickCalibrationSavesItsProbeOffsetsAndHF) {
  WriteLoadedFile([](Q9Scale::Q9ScaleRecord&) {});
  Alert::QueueAnswers({1, 1});
  EXPECT_TRUE(Q9AutoCal::QuickCalibration()) << Notebook();
  EXPECT_TRUE(Wrote("... successful")) << Notebook();
  EXPECT_FALSE(Wrote("unsuccessful"));
  const Q9Scale::Q9ScaleRecord saved = Saved();
  const BoardTruth::Truth& t = BoardTruth::Of(0, 0);
  for (int32_t range = 0; range < 3; ++range) {
    EXPECT_NEAR(saved.Ranges[range].ProbeOffsetDac, t.probeOffsetDacZero, 2) << range;
  }
  for (int32_t range = 1; range <= 2; ++range) {
    EXPECT_EQ(saved.Ranges[range].HFCompDac, Q9Scale::Scale.Ranges[range].HFCompDac) << range;
    EXPECT_EQ(saved.Ranges[range].TFastDac1, Q9Scale::Scale.Ranges[range].TFastDac1) << range;
  }
  // not saved: not calibrated
  Alert::QueueAnswers({1, 0});
  EXPECT_FALSE(Q9AutoCal::QuickCalibration());
}

}  // namespace
