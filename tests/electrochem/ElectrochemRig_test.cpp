// The electrochemical methods end to end on the simulated rig
// (ProtRunRigFixture.h) with an electrochemical cell on the headstage: the
// protocol's method event builds its sequence and analysis, the series runs
// on the rig's virtual clock, and the analysis measures the cell.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9window/BravikQor9.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "electrochem/MethodDialog.h"
#include "electrochem/MethodProcs.h"
#include "electrochem/CV_Method.h"
#include "electrochem/OCP_Method.h"
#include "electrochem/EIS_Method.h"
#include "electrochem/EISCalibration.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "electrochem/SqVoltammetry.h"
#include "sim/amplifier/AmplCell.h"
#include "protocols/ProtASCII.h"
#include "protocols/editor/ProtProcs.h"
#include "replay/TreeProcs.h"
#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"
#include "stimulus/PgfProcs.h"
#include "ui/windows/Alert.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/base/SmallDisk.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/shell/MenuPickSupport.h"

namespace {

using namespace rigtest;

// A fast cell: the double layer settles within milliseconds.
constexpr double kRs = 1e3, kRct = 100e3, kCdl = 100e-9, kEoc = 0.2;

class ElectrochemRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    AmplCell::Reset(AmplCell::Electrochemical(kRs, kRct, kCdl, kEoc));
    ProgramRig();
    if (HasFatalFailure()) return;

    auto& s = Setup::Settings;
    s.OnlineResults = 16;
    s.OnlineSweeps = 100;
    s.OnlineControl = 1;  // the sequence's analysis method runs
    s.MultiChannels = 1;
    OnlineBase::UseAssignedPool = false;
    OnlineProcs::ModuleInit();
    OnlineRun::InitModule();
    OnlineRun::ReallocateMatrix(s.OnlineSweeps, s.OnlineResults);
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    ASSERT_TRUE(OnlineGraphs::Initialize());
    OnlineProcs::InitAnalyses();
    OnlineDialog::InitializeOnlineControl();
    OCP_Method::InitModule();
    CV_Method::InitModule();
    SqVoltammetry::InitModule();
    // The methods build their sequences in the rig's pool.
    savedPoolTree = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = stimTree;
  }
  void TearDown() override {
    sim.SetAnalogListener(nullptr, nullptr);
    amplwin::CloseWindow();
    PgfBase::PgfPoolTree = savedPoolTree;
    OnlineGraphs::Shutdown();
    Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::Reset();
    OnlineRun::InitModule();
    ProtRunRigFixture::TearDown();
  }
  // The rig as the program sets it up for a user: the board's nominal
  // calibration and its state sent, the channels the amplifier gives (the
  // current monitor on AD6, the voltage monitor on AD5, the stimulus on
  // DA3), the Amplifier window, and the first entry of its gain list (the
  // low range at its lowest gain) chosen there. The cell is cabled as on the
  // real rig: the stimulus output drives the headstage's command, the
  // monitors reach their inputs, the voltage monitor at ten times the
  // potential.
  void ProgramRig() {
    Q9Scale::LoadDefaults();
    Q9Panel::LoadTheState();
    AmplSettings::DefaultConfig = true;
    Amplifier::SetDefaultChannels();
    AmplSettings::DefaultConfig = false;
    ASSERT_TRUE(AmplInit::InitializeDialog());
    amplwin::PlayEntry(AmplGain::kGainItem, 0);
    Play();
    const Setup::SettingsRecord& s = Setup::Settings;
    AmplCell::Attach(s.CurrentIn, VrlBase::AdcUnitsPerVolt[s.CurrentIn], AmplSettings::Config.VCStimScale, 20e-6);
    AmplCell::AttachVmon(s.VoltageIn, 10.0);
    AmplCell::AttachCommandOutput(s.HoldOut, VrlBase::DacUnitsPerVolt[s.HoldOut]);
    sim.SetAnalogListener(&AmplCell::AnalogOutput, nullptr);
  }
  bool Run() { return RunProtocol(60.0); }
  // A REPEAT owned by "CV" (`repeats` runs) around one CV cycle from
  // +0.3 V down to -0.3 V and back at `rate` (V/s); with `peaks`, the
  // anodic peak window 0 .. 0.3 V and the cathodic one -0.3 .. 0 V.
  ProtBase::RepeatParams& AddCvLoop(double rate, int32_t repeats, bool peaks, bool autoRanging = false) {
    ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
    r.RepeatCount = repeats;
    Strings::Assign(r.RepeatOwner, "CV");
    ProtBase::CVParams& cv = AddAt(ProtBase::CV, 1)->Params.Cv;
    cv = ProtBase::CVParams{};
    cv.CVRevPot1 = 0.3;
    cv.CVRevPot2 = -0.3;
    cv.CVScanRate = rate;
    cv.CVCycles = 1;
    cv.CVAutoRanging = autoRanging;
    if (peaks) {
      cv.CVCursorLeft1 = 0.0;
      cv.CVCursorRight1 = 0.3;
      cv.CVCursorLeft2 = -0.3;
      cv.CVCursorRight2 = 0.0;
    }
    AddAt(ProtBase::EndRepeat, 1);
    return r;
  }
  // The potentiostat edition (the caller puts the program kind back)
  // records one CV cycle with the peak windows at `rate` on the cell of
  // rs, rct, cdl and eoc; TRUE when the protocol ran to its end.
  bool RecordCv(double rs, double rct, double cdl, double eoc, double rate) {
    AmplCell::Reset(AmplCell::Electrochemical(rs, rct, cdl, eoc));
    StimBase::ProgramKind = StimBase::KindPotentiostat;
    LongSweeps();
    AddCvLoop(rate, 5, true);
    Alert::ClearMessages();
    return Run();
  }
  // An electrochemical cell on the headstage of the rig's board, whose
  // current path (filter 1 and the headstage's phase per Hz) is the board's
  // design, as the amplifier state the program keeps names it.
  static void PutCell(double rs, double rct, double cdl, double eoc) {
    AmplCell::Params cell = AmplCell::Electrochemical(rs, rct, cdl, eoc);
    cell.filterGeneration = AmplCell::FilterGenerationOf(static_cast<char>(Q9Types::State.BoardVersion));
    cell.model9 = Q9Types::State.AmplKind == Q9Types::kModel9;
    AmplCell::Reset(cell);
  }
  ProtBase::EventRecord* AddAt(uint8_t kind, int16_t level) {
    ProtBase::EventRecord* e = Add(kind);
    e->Level = level;
    return e;
  }
  // The potentiostat edition's rig for impedance: the trace counts of the
  // current, the voltage and the seven lock-in results, the lock-in in
  // Basic Spectroscopy with a manual correction of none.
  void PrepareImpedance() {
    LongSweeps();
    auto& st = Setup::Settings;
    st.TcCount = 9;
    st.TcTable[0] = {0, 1};
    st.TcTable[1] = {1, 1};
    const int16_t kinds[7] = {LockIn::KindRealY, LockIn::KindImagY, LockIn::KindAdmitY, LockIn::KindPhase,
                              LockIn::KindRealZ, LockIn::KindImagZ, LockIn::KindImpZ};
    for (int32_t i = 0; i < 7; ++i) st.TcTable[2 + i] = {static_cast<int16_t>(kinds[i] - 1), 6};
    LockIn::InitModules();
    st.LockInOn = true;
    LockInCalc::LockInSettings& lock = *LockInCalc::LockInPtr;
    lock.LMode = LockInCalc::ModeSpectroscopy;
    lock.Calibration = LockInCalc::CalManual;
    lock.ManualPhaseShift = 0;
    lock.ManualAttenuation = 1;
    EIS_Method::InitModule();
  }
  // Room for sweeps and stimuli of 100000 points, with a scratch vector to
  // match.
  void LongSweeps() {
    StimBase::State.MaxSamplePoints = 100000;
    StimBase::State.MaxStimPoints = 100000;
    scratch.assign(1 << 22, 0);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
  }
  // An EIS event at `level` from 100 Hz down to 10 Hz, two frequencies a
  // decade, a 10 mV sine of three cycles whose first is skipped, the
  // measured voltage trace as the stimulus.
  ProtBase::EISParams& AddEis(int16_t level) {
    ProtBase::EISParams& eis = AddAt(ProtBase::EIS, level)->Params.Eis;
    eis = ProtBase::EISParams{};
    eis.EIS_StartFreq = 100;
    eis.EIS_EndFreq = 10;
    eis.EIS_FreqPerDec = 2;
    eis.EIS_SineAmpl = 0.01;
    eis.EIS_CycleCount = 3;
    eis.EIS_SkipCycles = 1;
    eis.EIS_UseTheoStim = false;
    return eis;
  }
  // One EIS event inside its REPEAT (100 Hz down to 10 Hz) on the cell of
  // Rs, Rct and Cdl, with or without the calibration table asked for; the
  // last run's results (10 Hz) against the circuit (see the test below).
  void RunEisAndCompareWithTheCell(bool calibrationTable) {
    constexpr double rs = 100e3, rct = 1e6, cdl = 100e-9, eoc = 0.0;
    PutCell(rs, rct, cdl, eoc);
    const uint8_t savedKind = StimBase::ProgramKind;
    StimBase::ProgramKind = StimBase::KindPotentiostat;
    PrepareImpedance();

    ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
    r.RepeatCount = 1;
    Strings::Assign(r.RepeatOwner, "EIS");
    AddEis(1).EIS_CalibTable = calibrationTable;
    AddAt(ProtBase::EndRepeat, 1);
    Alert::ClearMessages();
    const bool ran = Run();
    StimBase::ProgramKind = savedKind;
    ASSERT_TRUE(ran) << Lines();
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
    EXPECT_EQ(r.RepeatCount, 2);
    ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
    EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "EIS");
    // The last run: 10 Hz.
    const double f = OnlineRun::GetLastResult(1);
    EXPECT_NEAR(f, 10, 1e-6) << Lines();
    const std::complex<double> z = rs + rct / std::complex<double>(1, 2 * M_PI * f * rct * cdl);
    std::printf("EIS at %.3f Hz: RealZ %.1f (%.1f), -ImagZ %.1f (%.1f), ImpZ %.1f (%.1f), Phase %.2f (%.2f)\n", f,
                OnlineRun::GetLastResult(8), z.real(), OnlineRun::GetLastResult(9), -z.imag(),
                OnlineRun::GetLastResult(10), std::abs(z), OnlineRun::GetLastResult(7), -std::arg(z) * 180 / M_PI);
    EXPECT_NEAR(OnlineRun::GetLastResult(10), std::abs(z), 0.05 * std::abs(z)) << Lines();
    EXPECT_NEAR(OnlineRun::GetLastResult(3), 1 / std::abs(z), 0.05 / std::abs(z));
    EXPECT_NEAR(OnlineRun::GetLastResult(7), -std::arg(z) * 180 / M_PI, 3.0);
    EXPECT_NEAR(OnlineRun::GetLastResult(9), -z.imag(), 0.05 * std::abs(z));
    EXPECT_NEAR(OnlineRun::GetLastResult(8), z.real(), 0.1 * z.real());
  }
  Tree::TreeDescriptor* savedPoolTree = nullptr;
};

// REPEAT 2 x OCP (0.5 s, SetOCP): each series records the cell's potential
// at zero current, "OCP-value" equals Eoc, and the amplifier takes it as
// its holding in voltage clamp, where the cell then carries no current.
TEST_F(ElectrochemRig, OcpMeasuresTheOpenCircuitPotentialAndHoldsAtIt) {
  ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  r.RepeatCount = 2;
  r.RepeatMode = ProtBase::RepeatCounted;
  AddAt(ProtBase::OCP, 1)->Params.Ocp = ProtBase::OCPParams{0.5, true};
  AddAt(ProtBase::EndRepeat, 1);
  StimBase::State.Holding = kHolding;
  Alert::ClearMessages();
  ASSERT_TRUE(Run()) << Lines();
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;

  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 2) << Lines();
  for (int32_t n = 1; n <= 2; ++n) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, n));
    EXPECT_STREQ(series->Method, "OCP");
    EXPECT_EQ(series->MethodTag, n);  // each start stored its text
    auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
    ASSERT_NE(trace, nullptr);
    const std::vector<double> samples = StoredSamples(trace);
    const StimulationRecord* sequence = PgfProcs::FindSequence("OCP");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(static_cast<double>(samples.size()), std::round(0.5 / sequence->SampleInterval));
    // At zero current the monitor reads the cell's potential (3.1 mV steps).
    EXPECT_NEAR(samples.back(), kEoc, 2e-3) << n;
  }
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "OCP");
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kEoc, 2e-3) << Lines();
  // SetOCP: voltage clamp at the measured potential.
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, OnlineRun::GetLastResult(1));
  RigWait(0.05);
  (void)Vrl::ReadAdcReal(0);
  EXPECT_NEAR(AmplCell::CellCurrent(), 0.0, 5e-3 / (kRs + kRct)) << "held at the open-circuit potential";
}

// The potentiostat edition: REPEAT (owner "CV", one run) with a CV from
// 0 V to +0.3 V, down to -0.3 V and back at 2 V/s on the low current range.
// The stored cycle (the two reversal ramps) follows the closed-form current
// of the cell under the ramp as the DAC holds it, a staircase of steps
// a h every sample interval h. The sequence's automatic filter (its
// bandwidth a seventh of the sampling rate) averages the staircase's
// charging transients, so that the current reads as under the smooth ramp:
//   (E - Eoc) / (Rs + Rct) + Cdl k^2 a,  k = Rct / (Rs + Rct),
// once the double layer's 0.1 ms transient is over (the filter's delay of
// some 70 us moves the first term by a fraction of a nA). We allow 10 % of
// the charging current (2 % of the largest current). "CV-max" and "CV-min"
// are the ramps' ends.
TEST_F(ElectrochemRig, CvCurrentsFollowTheCellUnderARamp) {
  constexpr double rs = 1e3, rct = 1e6, cdl = 100e-9, eoc = 0.25, rate = 2.0;
  const uint8_t savedKind = StimBase::ProgramKind;
  const bool ran = RecordCv(rs, rct, cdl, eoc, rate);
  StimBase::ProgramKind = savedKind;
  ASSERT_TRUE(ran) << Lines();
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;

  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 1) << "the REPEAT owned by CV runs once" << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  EXPECT_STREQ(series->Method, "CV");
  auto* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 2);
  const std::vector<double> current = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
  const std::vector<double> potential = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2)));
  ASSERT_EQ(current.size(), potential.size());
  const size_t n = current.size();
  ASSERT_GT(n, 1000u);
  // From +0.3 V down to -0.3 V and back up.
  EXPECT_NEAR(potential.front(), 0.3, 2e-3);
  EXPECT_NEAR(potential[n / 2], -0.3, 4e-3);
  EXPECT_NEAR(potential.back(), 0.3, 4e-3);
  const double h = static_cast<TraceRecord*>(Tree::Get(sweep, 1))->XInterval;
  // (The board's filter codes put it at 5.4 kHz.)
  ASSERT_LT(Q9Types::State.Filter2Frequency, 0.25 / h) << "the automatic filter spans more than a hold";
  const double k = rct / (rs + rct), charging = cdl * k * k * rate;
  const size_t skip = n / 100;  // 3 ms around the reversals: 30 time constants
  double worst = 0;
  for (size_t i = skip; i < n - skip; ++i) {
    if (i > n / 2 - skip && i < n / 2 + skip) continue;
    const double slope = i < n / 2 ? -rate : rate;
    const double expected = (potential[i] - eoc) / (rs + rct) + (slope > 0 ? charging : -charging);
    worst = std::max(worst, std::fabs(current[i] - expected));
  }
  EXPECT_LT(worst, 0.1 * charging + 1e-9) << "largest deviation from the closed form (A)";
  // The extremes: the ends of the two ramps.
  const double high = (0.3 - eoc) / (rs + rct) + charging;
  const double low = (-0.3 - eoc) / (rs + rct) - charging;
  EXPECT_NEAR(OnlineRun::GetLastResult(8), high, 0.1 * charging + 1e-9) << Lines();
  // The scan rate of the first stored ramp, and the peaks in their windows:
  // the anodic window (0 .. 0.3 V) on the rising ramp peaks at its end, the
  // cathodic one (-0.3 .. 0 V) on the falling ramp at its end.
  EXPECT_NEAR(OnlineRun::GetLastResult(3), -rate, 0.01 * rate);
  EXPECT_NEAR(OnlineRun::GetLastResult(4), high, 0.1 * charging + 1e-9);
  EXPECT_NEAR(OnlineRun::GetLastResult(5), 0.3, 4e-3);
  EXPECT_NEAR(OnlineRun::GetLastResult(6), low, 0.1 * charging + 1e-9);
  EXPECT_NEAR(OnlineRun::GetLastResult(7), -0.3, 4e-3);
  EXPECT_NEAR(OnlineRun::GetLastResult(9), low, 0.1 * charging + 1e-9) << Lines();
}

// A later session: the experiment opened again and its CV series shown
// from the Replay window while the analysis in use has no "CV" method (the
// user works with another one). The series is measured by the CV analysis
// made again from the method stored with it, as "Copy To Analysis" makes
// it: the scan rate and the peaks of the recording, not the other method's
// NaN.
TEST_F(ElectrochemRig, AStoredCvSeriesShownInALaterSessionIsMeasuredByItsMethod) {
  constexpr double rs = 1e3, rct = 1e6, cdl = 100e-9, eoc = 0.25, rate = 2.0;
  struct KindBack {
    uint8_t kind;
    ~KindBack() { StimBase::ProgramKind = kind; }
  } back{StimBase::ProgramKind};
  ASSERT_TRUE(RecordCv(rs, rct, cdl, eoc, rate)) << Lines();
  double recorded[8] = {};
  for (int32_t k = 3; k <= 7; ++k) recorded[k] = OnlineRun::GetLastResult(k);

  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_TRUE(StartReplayTree());
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  OnlineDialog::NameToMethod("CV", OnlineBase::MasterRoot, method, index);
  ASSERT_NE(method, nullptr) << "the run made the CV analysis";
  Tree::Delete(OnlineBase::MasterPool, method);
  OnlineDialog::ActivateAnalysis(1, true);
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  ASSERT_STRNE(OnlineBase::OnlineMethod->Name, "CV");

  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  TreeProcs::NewSelection(series, false);
  EXPECT_TRUE(TreeProcs::ShowSelection(true)) << Lines();
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "CV");
  const double k = rct / (rs + rct), charging = cdl * k * k * rate;
  EXPECT_NEAR(OnlineRun::GetLastResult(3), -rate, 0.01 * rate) << Lines();
  EXPECT_NEAR(OnlineRun::GetLastResult(4), (0.3 - eoc) / (rs + rct) + charging, 0.1 * charging + 1e-9);
  EXPECT_NEAR(OnlineRun::GetLastResult(6), (-0.3 - eoc) / (rs + rct) - charging, 0.1 * charging + 1e-9);
  for (int32_t n = 3; n <= 7; ++n) EXPECT_DOUBLE_EQ(OnlineRun::GetLastResult(n), recorded[n]) << "result " << n;
  EXPECT_EQ(Lines().find("NAN"), std::string::npos) << Lines();
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  StopReplayTree();
}

// One SWV scan from -0.3 V to +0.3 V at 0.3 V/s
// with 25 mV square-wave amplitude and a 20 ms period (100 periods of 100
// samples of 0.2 ms), the current sampled over the second half of each
// half period. The oracle is the cell in closed form under the DAC's hold:
// over each half period the command E is constant and the double layer
// relaxes towards (E Rct + Eoc Rs) / (Rs + Rct) with
// tau = Cdl Rs Rct / (Rs + Rct), the current is (E - Vdl) / Rs, and sample
// j of a half period reads the current (j - 1/2) h after the step (the
// interface's input offset, less its DA-to-AD delay), less the delay
// of the sequence's automatic filter (filter 2, a four-pole Bessel at a
// third of the sampling rate, delays a transient much slower than itself
// by 2.114 / (2 pi f), about one sample). The forward and reverse points are the means of samples
// 25 .. 49 of each half, the difference their difference, the mean
// potential the staircase level. The first periods (the step from the
// holding) are left out; the filters' few microseconds against a 2 ms
// decay and the monitor's resolution give our tolerance: 2 % of the
// transient left at the window's start plus 1 nA.
// Both editions measure alike; the mean-potential trace is "E-mean" or
// "V-mean" by edition.
class ElectrochemRigSwv : public ElectrochemRig, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(ElectrochemRigSwv, SwvPointsFollowTheCellUnderTheSquareWave) {
  constexpr double rs = 10e3, rct = 1e6, cdl = 0.2e-6, eoc = 0.25;
  constexpr double from = -0.3, to = 0.3, rate = 0.3, ampl = 0.025, period = 0.02;
  AmplCell::Reset(AmplCell::Electrochemical(rs, rct, cdl, eoc));
  const uint8_t savedKind = StimBase::ProgramKind;
  StimBase::ProgramKind = GetParam();
  LongSweeps();

  ProtBase::SqrVoltammParams& sq = AddAt(ProtBase::SqrVoltamm, 0)->Params.Sqr;
  sq = ProtBase::SqrVoltammParams{};
  sq.SqStartPot = from;
  sq.SqEndPot = to;
  sq.SqScanRate = rate;
  sq.SqDovurAmpl = ampl;
  sq.SqTau = period;
  sq.SqSampleLeft = 0.5;
  sq.SqSampleRight = 1.0;
  sq.SqCycles = 1;
  sq.SqCreateImon = sq.SqCreateEmon = sq.SqCreateIforw = sq.SqCreateIreverse = true;
  sq.SqAnalysisKind = 2;  // one peak in a given window
  sq.SqCursorLeft1 = -0.1;
  sq.SqCursorRight1 = 0.1;
  Alert::ClearMessages();
  const bool ran = Run();
  StimBase::ProgramKind = savedKind;
  ASSERT_TRUE(ran) << Lines();
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;

  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 1) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  EXPECT_STREQ(series->Method, "SWV");
  EXPECT_EQ(series->MethodTag, 1);
  auto* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 6) << Lines();
  // The compressed traces are stored as 4-byte reals.
  auto points = [&](int32_t role) {
    const auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, role + 1));
    EXPECT_EQ(trace->DataFormat, 2) << role;
    const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    const std::string bytes = Get(path.substr(path.find_last_of('/') + 1));
    return FloatSamples(bytes, trace);
  };
  EXPECT_STREQ(static_cast<TraceRecord*>(Tree::Get(sweep, 6))->Label,
               GetParam() == StimBase::KindPotentiostat ? "E-mean" : "V-mean");
  const std::vector<double> forward = points(2), reverse = points(3), diff = points(4), mean = points(5);
  constexpr int32_t periods = 100, half = 50;
  ASSERT_EQ(forward.size(), size_t{periods});
  ASSERT_EQ(reverse.size(), size_t{periods});
  ASSERT_EQ(diff.size(), size_t{periods});
  ASSERT_EQ(mean.size(), size_t{periods});

  const double h = period / 100, tau = cdl * rs * rct / (rs + rct), step = rate * period;
  ASSERT_NEAR(Q9Types::State.Filter2Frequency, 1 / (3 * h), 0.05 / (3 * h)) << "the automatic filter";
  const double filterDelay = 2.114 / (2 * M_PI * Q9Types::State.Filter2Frequency);
  // The interface takes an input half a sample interval before the
  // output's point (with the stimulus and two inputs, one slot of half the
  // interval less the interval), and its DA-to-AD delay, 4.65 us, earlier:
  // sample j of a half period reads the cell that long after the step.
  const auto read = [&](int32_t j) { return (j - 0.5) * h - 4.65e-6; };
  double vdl = (from + ampl) * rct / (rs + rct) + eoc * rs / (rs + rct);
  double worstCurrent = 0, worstPotential = 0, peak = -1;
  const double tolerance = 0.02 * (2 * ampl / rs) * std::exp(-25 * h / tau) + 1e-9;
  for (int32_t n = 0; n < periods; ++n) {
    const double level = from + n * step;
    double expected[2] = {};
    for (int32_t k = 0; k < 2; ++k) {
      const double e = level + (k == 0 ? ampl : -ampl);
      const double target = e * rct / (rs + rct) + eoc * rs / (rs + rct);
      double sum = 0;
      for (int32_t j = 25; j < half; ++j) {
        const double v = target + (vdl - target) * std::exp(-(read(j) - filterDelay) / tau);
        sum += (e - v) / rs;
      }
      expected[k] = sum / 25;
      vdl = target + (vdl - target) * std::exp(-half * h / tau);
    }
    if (n < 2) continue;
    worstCurrent = std::max({worstCurrent, std::fabs(forward[n] - expected[0]), std::fabs(reverse[n] - expected[1]),
                             std::fabs(diff[n] - (expected[0] - expected[1]))});
    worstPotential = std::max(worstPotential, std::fabs(mean[n] - level));
    if (level >= -0.1 && level <= 0.1) peak = std::max(peak, expected[0] - expected[1]);
  }
  EXPECT_LT(worstCurrent, tolerance) << "largest deviation from the closed form (A)";
  EXPECT_LT(worstPotential, 2e-3) << "largest deviation of the mean potential (V)";
  // The raw monitors read the cell at the same moments: sample j of a half
  // period reads the potential (j - 1/2) h after the step as it reads the
  // current,
  // so the sample on the edge (j = 0) still holds the previous half's
  // potential and its current the previous half's decay end, and the next
  // sample holds the new potential (its current, 5 uA, is beyond the range).
  const std::vector<double> imon = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
  const std::vector<double> emon = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2)));
  ASSERT_EQ(emon.size(), size_t{periods * 100});
  ASSERT_EQ(imon.size(), emon.size());
  double worstEdge = 0;
  vdl = (from + ampl) * rct / (rs + rct) + eoc * rs / (rs + rct);
  double previous = from + ampl;
  for (int32_t n = 0; n < periods; ++n) {
    for (int32_t k = 0; k < 2; ++k) {
      const double e = from + n * step + (k == 0 ? ampl : -ampl);
      const double target = e * rct / (rs + rct) + eoc * rs / (rs + rct);
      const size_t edge = static_cast<size_t>(n * 100 + k * half);
      if (n >= 2) {
        worstEdge = std::max({worstEdge, std::fabs(emon[edge] - previous), std::fabs(emon[edge + 1] - e)});
        EXPECT_NEAR(imon[edge], (previous - vdl) / rs, tolerance) << n << "/" << k << ": before the step";
      }
      vdl = target + (vdl - target) * std::exp(-half * h / tau);
      previous = e;
    }
  }
  EXPECT_LT(worstEdge, 2e-3) << "the potential monitor's largest deviation at the edges (V)";
  // The analysis: I-diff against E-mean; in the window of -0.1 .. 0.1 V the
  // peak of the (nearly flat) difference current of a linear cell.
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "SWV");
  EXPECT_NEAR(OnlineRun::GetLastResult(4), peak, tolerance) << Lines();
  const double peakPotential = OnlineRun::GetLastResult(3);
  EXPECT_GE(peakPotential, -0.1 - 2e-3);
  EXPECT_LE(peakPotential, 0.1 + 2e-3);

  // A later session: the program started afresh (no SWV sequence built),
  // the experiment opened, the series selected in the Replay tree and its
  // method shown with Replay > Show Protocol Method. Copy To Analysis makes
  // the SWV analysis measure the series' I-diff and mean-potential traces,
  // and the series shown with its analysis gives the cell's peak again.
  const int32_t diffCount = static_cast<TraceRecord*>(Tree::Get(sweep, 5))->TraceCount;
  const int32_t meanCount = static_cast<TraceRecord*>(Tree::Get(sweep, 6))->TraceCount;
  SqVoltammetry::ModuleInit();
  StimBase::ProgramKind = GetParam();
  SeriesRecord* reopened = ReopenedLastSeries();
  ASSERT_NE(reopened, nullptr) << Lines();
  ASSERT_TRUE(StartReplayTree());
  MethodDialog::InitModule();
  ASSERT_TRUE(MethodDialog::Initialize());
  WindowSwitch::InitModule();
  WindowSwitch::DefineTargets();
  menutest::ProgramMenus menus;
  menus.Install();
  TreeProcs::NewSelection(reopened, false);
  menutest::Pick(MainMenus::ReplayMenu, "Show Protocol Method");
  DialogTypes::DialogRecord& w = MethodDialog::Dialog;
  EXPECT_EQ(MethodDialog::TheEvent.Kind, ProtBase::SqrVoltamm);
  ModDialogLoop::ActiveDialogPtr = &w;
  ModDialogLoop::ActiveTerminal = w.terminal;
  ToolkitEvents::PostClick(amplwin::Screen::Middle(w, *DialogTypes::ItemOf(w, MethodDialog::kCopyToAnalysis)), 0);
  amplwin::Screen::Drain();
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  OnlineDialog::NameToMethod("SWV", OnlineBase::MasterRoot, method, index);
  ASSERT_NE(method, nullptr);
  auto function = [&](int32_t n) { return static_cast<OnlineFunctionRecord*>(Tree::Get(method, n)); };
  ASSERT_GE(Tree::Entries(method), 4);
  EXPECT_EQ(function(1)->YTrace, diffCount) << "I-diff";
  EXPECT_EQ(function(2)->YTrace, meanCount) << "the mean potential";
  EXPECT_EQ(function(3)->YTrace, diffCount);
  EXPECT_EQ(function(3)->RightOp, meanCount);
  EXPECT_EQ(function(4)->YTrace, diffCount);
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "SWV");
  TreeProcs::NewSelection(reopened, false);
  EXPECT_TRUE(TreeProcs::ShowSelection(true)) << Lines();
  EXPECT_NEAR(OnlineRun::GetLastResult(4), peak, tolerance) << Lines();
  EXPECT_NEAR(OnlineRun::GetLastResult(3), peakPotential, 2e-3);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  StimBase::ProgramKind = savedKind;
  menus.Remove();
  MethodDialog::Shutdown();
  MethodDialog::InitModule();
  StopReplayTree();
  Shell::List = nullptr;  // freed with the buffer heap
}

INSTANTIATE_TEST_SUITE_P(Editions, ElectrochemRigSwv,
                         ::testing::Values(StimBase::KindPotentiostat, StimBase::KindAcquisition));

// Automatic ranging on the rig: a CV whose current leaves the monitor's
// range breaks off its sweep; the series is discarded (label "#", not
// stored), the amplifier steps its current gain down and the REPEAT owned
// by "CV" runs the CV again, until a series keeps its range and ends the
// loop.
TEST_F(ElectrochemRig, CvAutoRangingDiscardsTheClippedSeriesAndEndsWhenTheRangeStays) {
  constexpr double rs = 1e3, rct = 1e6, cdl = 10e-9, eoc = 0.25;
  AmplCell::Reset(AmplCell::Electrochemical(rs, rct, cdl, eoc));
  const uint8_t savedKind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  LongSweeps();
  // A gain three steps up: 0.2 uA at full scale.
  for (int32_t i = 0; i < 3; ++i) BravikQor9::StepGain(true);
  const double before = Amplifier::MaxImonCurrent();

  const ProtBase::RepeatParams& r = AddCvLoop(2.0, 1, false, true);
  Alert::ClearMessages();
  const bool ran = Run();
  StimBase::ProgramKind = savedKind;
  ASSERT_TRUE(ran) << Lines();
  const double after = Amplifier::MaxImonCurrent();
  // The cell draws up to (0.3 + 0.25) V / 1.001 MOhm = 0.55 uA.
  const double peak = 0.55 / (rs + rct);
  EXPECT_GT(after, before) << "the current range became wider";
  EXPECT_GT(0.95 * after, peak) << "the last range holds the current";
  // Two runs: the clipped one discarded, the second kept.
  const std::string lines = Lines();
  size_t runs = 0;
  for (size_t at = 0; (at = lines.find("Execute Series: CV", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, 2u) << lines;
  void* root = StimBase::State.DataFile.ViveroRoot;
  ASSERT_EQ(Tree::Entries(root), 1);
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, 1));
  ASSERT_EQ(Tree::Entries(group), 1) << "the discarded series is not in the file";
  auto* kept = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  EXPECT_STREQ(kept->Label, "CV");
  EXPECT_TRUE(Tree::GetStore(kept));
  EXPECT_NEAR(OnlineRun::GetLastResult(8), (0.3 - eoc) / (rs + rct), 0.1 * peak) << "measured on the new range";
  EXPECT_EQ(r.RepeatMode, ProtBase::RepeatCounted) << "the range stayed: the loop ended";
  EXPECT_FALSE(CV_Method::OldAutoRangingDefined);
  EXPECT_FALSE(CV_Method::OldStimRangingDefined);
}

// The potentiostat edition: REPEAT "EIS" around an EIS event from 100 Hz
// down to 10 Hz, one point per decade step (2 per decade: 100 and 10 Hz)
// with a 10 mV sine, the lock-in in Basic Spectroscopy with a manual
// correction of none and the measured voltage trace as the stimulus. The
// REPEAT runs once per frequency; the last run's analysis reads the
// realised 10 Hz and the cell's Z(f) = Rs + Rct / (1 + j 2 pi f Rct Cdl)
// (the lock-in reports the admittance's phase and -Imag(Z)). The automatic
// filter (3 x the sample rate's period, 667 Hz here) and the monitor's
// delay turn the phase by about 1 degree: we allow 5 % of |Z| and 3
// degrees.
TEST_F(ElectrochemRig, EisResultsFollowTheCellImpedance) { RunEisAndCompareWithTheCell(false); }

// An impedance calibration file, "<amplifier>_<serial>.EIS" in the common
// folder, is read when an EIS event that asks for the table starts. The
// amplifiers of this program report no current ranges, so no range's
// phase and attenuation can be read from the file: the table is not
// applied (no correction of 20 degrees and 2 here) and the results are the
// circuit's, as without a file.
TEST_F(ElectrochemRig, EisCalibrationFileOfNoRangesLeavesTheResultsUncorrected) {
  Strings::AssignStd(Setup::Settings.CommonPath, P(""));
  char path[256] = {};
  EISCalibration::CalibrationName(nullptr, path);
  const std::string name = std::string(path).substr(std::string(path).find_last_of('/') + 1);
  ASSERT_GT(name.size(), 5u);
  EXPECT_EQ(name.substr(name.size() - 4), ".EIS");
  EXPECT_NE(name.find('_'), std::string::npos) << name;
  // three frequencies, each with one range's phase and attenuation
  Put(name, "  1  1.000E+02  2.000E+01  2.000E+00 \n  2  3.162E+01  2.000E+01  2.000E+00 \n"
            "  3  1.000E+01  2.000E+01  2.000E+00 \n");
  RunEisAndCompareWithTheCell(true);
  EXPECT_FALSE(EISCalibration::UseCalibrationTable);
  const LockInCalc::LockInSettings& lock = *LockInCalc::LockInPtr;
  EXPECT_EQ(lock.ManualPhaseShift, 0.0);
  EXPECT_EQ(lock.ManualAttenuation, 1.0);
}

// A current beyond the monitor's range breaks the EIS sweep off; the
// frequency is measured again one gain lower, as one more run of the REPEAT
// owned by "EIS". At the gain list's lowest entry no lower gain exists: the
// overload cannot be avoided, the spectrum goes on with its next frequency
// and the protocol ends after one run a frequency. A resistive cell (the
// double layer too small to matter at 100 and 10 Hz) carries 10 mV / R:
// a fifth of the lowest gain's input range fits there but overloads the
// fourth entry (a range eight times smaller); three times the range
// overloads every entry.
struct OverloadCase {
  const char* what;
  double currentOfRange;  // the cell's current, in input ranges of the lowest gain
  int startEntry;
};
class ElectrochemRigOverload : public ElectrochemRig, public ::testing::WithParamInterface<OverloadCase> {};

TEST_P(ElectrochemRigOverload, EisOverloadStepsTheGainDownOrGoesOnAtTheLowestGain) {
  const OverloadCase& c = GetParam();
  const int32_t imon = Setup::Settings.CurrentIn;
  amplwin::PlayEntry(AmplGain::kGainItem, 3);
  const double fourth = Amplifier::GetYRange(imon);
  amplwin::PlayEntry(AmplGain::kGainItem, 0);
  const double lowest = Amplifier::GetYRange(imon);
  ASSERT_LE(fourth, lowest / 8);
  const double sine = 0.01, current = c.currentOfRange * lowest;
  AmplCell::Reset(AmplCell::Electrochemical(sine / current - 10.0, 10.0, 1e-12, 0.0));
  const uint8_t savedKind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  PrepareImpedance();
  amplwin::PlayEntry(AmplGain::kGainItem, c.startEntry);
  const double startRange = Amplifier::GetYRange(imon);

  ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  r.RepeatCount = 1;
  Strings::Assign(r.RepeatOwner, "EIS");
  const ProtBase::EISParams& eis = AddEis(1);
  AddAt(ProtBase::EndRepeat, 1);
  Alert::ClearMessages();
  const bool ran = Run();
  StimBase::ProgramKind = savedKind;
  const std::string lines = Lines();
  EXPECT_NEAR(eis.EIS_LastFreq, 10, 0.2) << "the last run played 10 Hz";
  EXPECT_TRUE(ran) << "the protocol ends" << lines.substr(lines.size() > 2000 ? lines.size() - 2000 : 0);
  if (c.startEntry == 0) {
    EXPECT_EQ(r.RepeatCount, 2) << "one run a frequency";
    EXPECT_EQ(Amplifier::GetYRange(imon), lowest);
    EXPECT_NE(lines.find("Impedance Spectroscopy: current beyond the range at the lowest gain."), std::string::npos);
  } else {
    EXPECT_GE(r.RepeatCount, 3) << "at least one frequency measured again";
    EXPECT_LE(r.RepeatCount, 2 + c.startEntry);
    EXPECT_GT(Amplifier::GetYRange(imon), startRange) << "a lower gain";
    EXPECT_NEAR(OnlineRun::GetLastResult(1), 10, 1e-6) << "the last run measured 10 Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ElectrochemRigOverload,
                         ::testing::Values(OverloadCase{"StepsDown", 0.2, 3}, OverloadCase{"BeyondTheLowestGain", 3.0, 0}),
                         [](const ::testing::TestParamInfo<OverloadCase>& info) { return info.param.what; });

// The impedance calibration on the rig with three current ranges (the
// facade's test seam) and a 1 MOhm model cell in place of the cell: REPEAT
// "EIS_Calibrate" (one run per range) around REPEAT "EIS" (one run per
// frequency, 100 Hz and 10 Hz) around the EIS event in calibration mode.
// An impedance calibration switches the amplifier through its current
// ranges; the rig's amplifier has none, so the run stops at the EIS event
// with the alert, and no ".EIS" file is stored.
TEST_F(ElectrochemRig, EisCalibrationNeedsCurrentRanges) {
  AmplCell::Params resistor = AmplCell::Electrochemical(1e3, 1e6, 1e-9, 0);
  resistor.calibrationResistor = 1e6;
  AmplCell::Reset(resistor);
  const uint8_t savedKind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  PrepareImpedance();
  Strings::AssignStd(Setup::Settings.CommonPath, P(""));
  const bool debug = Qor9Debug::DebugOn;
  Qor9Debug::DebugOn = true;  // the calibration protocol stays for the test

  ProtBase::RepeatParams& outer = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  outer.RepeatCount = 3;
  Strings::Assign(outer.RepeatOwner, "EIS_Calibrate");
  ProtBase::RepeatParams& inner = AddAt(ProtBase::Repeat, 1)->Params.Repeat;
  inner.RepeatCount = 1;
  Strings::Assign(inner.RepeatOwner, "EIS");
  AddEis(2).EIS_Calibration = true;
  AddAt(ProtBase::EndRepeat, 2);
  AddAt(ProtBase::EndRepeat, 1);
  Alert::ClearMessages();
  Run();
  StimBase::ProgramKind = savedKind;
  Qor9Debug::DebugOn = debug;
  ASSERT_FALSE(Alert::Messages().empty()) << Lines();
  EXPECT_EQ(Alert::Messages().front(), "Impedance Spectroscopy: this amplifier does not support EIS_Calibration.");
  EXPECT_EQ(Lines().find("EIS Calibration file stored: "), std::string::npos) << Lines();
  char path[256] = {};
  EISCalibration::CalibrationName(nullptr, path);
  EXPECT_FALSE(Exists(std::string(path).substr(std::string(path).find_last_of('/') + 1)));
}

// A series of no method, then an OCP method recorded on the cell (REPEAT 1
// x OCP of 0.3 s without SetOCP), then looked at again as a user does after reopening the
// experiment. While recording, the method store beside the data file
// ("rig.mth") receives the event's line: one entry, a 4-byte block size
// (a multiple of 16, the text and its zero byte within it), then the
// text. Reopened, the series names the method "OCP" and entry 1; with the
// series selected in the Replay tree, Replay > Show Protocol Method shows
// the series' label, "OCP", the stored text and the OCP pane with the
// recorded parameters; Copy To Protocol inserts an OCP event with them
// after the current event; Copy To Analysis, with the OCP analysis deleted
// from the pool, builds it again and makes it the current one; the Windows
// menu's "Protocol Methods" brings the hidden window back with the same
// method. The series of no method, selected, empties the open window
// silently; the menu command on it says "Show Method: Series was not
// acquired by a method.".
TEST_F(ElectrochemRig, TheMethodIsStoredBesideTheDataShownAndCopiedBackAfterReopening) {
  // First a series of no method ("Step", one sweep).
  step->NumberSweeps = 1;
  Strings::Assign(AddAt(ProtBase::Series, 0)->Params.Sequence.SequenceName, "Step");
  ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  r.RepeatCount = 1;
  r.RepeatMode = ProtBase::RepeatCounted;
  ProtBase::EventRecord* ocp = AddAt(ProtBase::OCP, 1);
  ocp->Params.Ocp = ProtBase::OCPParams{0.3, false};
  AddAt(ProtBase::EndRepeat, 1);
  char line[256] = {};
  ASSERT_TRUE(ProtASCII::DecodeEvent(ocp, 0, 0, line, true));
  const std::string event = line;
  Alert::ClearMessages();
  ASSERT_TRUE(Run()) << Lines();
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;

  // The store beside the data file.
  const std::string mth = Get("rig.mth");
  ASSERT_GE(mth.size(), 4u) << "rig.mth";
  int32_t block = 0;
  std::memcpy(&block, mth.data(), 4);
  EXPECT_EQ(block % 16, 0);
  ASSERT_EQ(mth.size(), 4u + static_cast<size_t>(block)) << "one entry";
  ASSERT_GT(static_cast<size_t>(block), event.size());
  EXPECT_EQ(std::string(mth.data() + 4), event);
  EXPECT_NE(event.find("OCP"), std::string::npos) << event;

  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  EXPECT_STREQ(series->Method, "OCP");
  EXPECT_EQ(series->MethodTag, 1);
  const std::string label(series->Label, strnlen(series->Label, sizeof series->Label));

  // The program's windows and menus: the Replay tree on the reopened
  // experiment, the Acquisition Method window, the menu bar with the
  // Windows menu's list.
  ASSERT_TRUE(StartReplayTree());
  MethodDialog::InitModule();
  ASSERT_TRUE(MethodDialog::Initialize());
  WindowSwitch::InitModule();
  WindowSwitch::DefineTargets();
  menutest::ProgramMenus menus;
  menus.Install();
  TreeProcs::NewSelection(series, false);
  Alert::ClearMessages();
  menutest::Pick(MainMenus::ReplayMenu, "Show Protocol Method");
  DialogTypes::DialogRecord& w = MethodDialog::Dialog;
  auto text = [&](int32_t item) { return std::string(DialogTypes::ItemOf(w, item)->text); };
  auto expectShown = [&](const char* how) {
    SCOPED_TRACE(how);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(MethodDialog::ShownPane(), MethodDialog::kFirstPaneItem + 40) << "the OCP pane";
    EXPECT_EQ(text(MethodDialog::kSeriesName), label);
    EXPECT_EQ(text(MethodDialog::kMethodName), "OCP");
    EXPECT_EQ(std::string(MethodDialog::MethodText), event);
    EXPECT_EQ(MethodDialog::TheEvent.Kind, ProtBase::OCP);
    EXPECT_DOUBLE_EQ(MethodDialog::TheEvent.Params.Ocp.OCPDuration, 0.3);
    EXPECT_FALSE(MethodDialog::TheEvent.Params.Ocp.OCPSet);
  };
  expectShown("Replay > Show Protocol Method");
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();

  auto click = [&](int32_t item) {
    ModDialogLoop::ActiveDialogPtr = &w;
    ModDialogLoop::ActiveTerminal = w.terminal;
    ToolkitEvents::PostClick(amplwin::Screen::Middle(w, *DialogTypes::ItemOf(w, item)), 0);
    amplwin::Screen::Drain();
  };
  // Copy To Protocol: a fifth event, an OCP with the recorded parameters.
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 4);
  click(MethodDialog::kCopyToProtocol);
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 5) << Lines();
  int32_t copies = 0;
  for (int32_t n = 1; n <= 5; ++n) {
    const auto* e = static_cast<ProtBase::EventRecord*>(Tree::Get(ProtBase::Protocol, n));
    if (e == ocp || e->Kind != ProtBase::OCP) continue;
    ++copies;
    EXPECT_DOUBLE_EQ(e->Params.Ocp.OCPDuration, 0.3);
    EXPECT_FALSE(e->Params.Ocp.OCPSet);
  }
  EXPECT_EQ(copies, 1);

  // Copy To Analysis: the OCP analysis built again and current.
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  OnlineDialog::NameToMethod("OCP", OnlineBase::MasterRoot, method, index);
  ASSERT_NE(method, nullptr) << "the run made the OCP analysis";
  // The user deletes it and works with another analysis (the first).
  Tree::Delete(OnlineBase::MasterPool, method);
  OnlineDialog::NameToMethod("OCP", OnlineBase::MasterRoot, method, index);
  ASSERT_EQ(method, nullptr);
  ASSERT_GT(Tree::Entries(OnlineBase::MasterRoot), 0) << "another analysis";
  OnlineDialog::ActivateAnalysis(1, true);
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  ASSERT_STRNE(OnlineBase::OnlineMethod->Name, "OCP");
  click(MethodDialog::kCopyToAnalysis);
  OnlineDialog::NameToMethod("OCP", OnlineBase::MasterRoot, method, index);
  ASSERT_NE(method, nullptr) << Lines();
  EXPECT_GT(Tree::Entries(method), 0) << "its functions";
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "OCP");

  // Windows > Protocol Methods.
  MethodDialog::HandleDone();
  ASSERT_FALSE(w.visible);
  // The Windows menu's entries stand padded to the longest name.
  std::string entry;
  for (int32_t i = 1; i <= ModMenus::CountItems(MainMenus::MainMenu); ++i) {
    char item[ModMenus::kNameLength] = {};
    ModMenus::GetItemText(MainMenus::MainMenu, i, item);
    if (std::string(item).rfind("Protocol Methods", 0) == 0) entry = item;
  }
  ASSERT_FALSE(entry.empty()) << "the Windows menu lists the window";
  menutest::Pick(MainMenus::MainMenu, entry);
  expectShown("Windows > Protocol Methods");
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;

  // The series of no method: the window, open, shows the empty pane
  // without a word; the menu command says why.
  void* group = Tree::GetParent(series);
  ASSERT_EQ(Tree::Entries(group), 2);
  TreeProcs::NewSelection(Tree::Get(group, 1), false);
  EXPECT_EQ(MethodDialog::ShownPane(), MethodDialog::kNoMethod);
  EXPECT_TRUE(Alert::Messages().empty());
  menutest::Pick(MainMenus::ReplayMenu, "Show Protocol Method");
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages().front(), "Show Method: Series was not acquired by a method.");
  EXPECT_EQ(MethodDialog::ShownPane(), MethodDialog::kNoMethod);

  menus.Remove();
  MethodDialog::Shutdown();
  MethodDialog::InitModule();
  StopReplayTree();
  Shell::List = nullptr;  // freed with the buffer heap
}

// The method texts of an experiment reopened for modifying, on a disk
// that fills at the first store of the method file after the reopening: the
// potentiostat edition records OCP series (REPEAT n x OCP) into an
// experiment on a small disk of its own, enough of them that the method
// file nearly fills a page of the disk; the experiment is closed as the user
// closes it, kept in a bundle or in separate files, and opened again for
// modifying; the disk is filled; another OCP series is recorded. The store
// of the method file fails and says so; the method file on the disk
// meanwhile holds every earlier text, whole (a program that ends now leaves
// a file that reads back); with room again the close stores the experiment
// and, reopened, every earlier series shows its text.
TEST_F(ElectrochemRig, AMethodStoreTheDiskRefusesAfterReopeningKeepsTheEarlierTexts) {
  // the edition put back on every way out (the settings go back with the rig)
  struct KindBack {
    uint8_t kind = StimBase::ProgramKind;
    ~KindBack() { StimBase::ProgramKind = kind; }
  } kindBack;
  struct Case {
    const char* name;
    bool bundle;
  };
  for (const Case c : {Case{"separate files", false}, Case{"bundle", true}}) {
    SCOPED_TRACE(c.name);
    smalldisk::SmallDisk disk;
    std::string why;
    const std::string folder = P(c.bundle ? "bundle" : "separate");
    if (!disk.Mount(folder, "1m", why)) GTEST_SKIP() << why;
    Setup::Settings.UseBundle = c.bundle;
    StimBase::ProgramKind = StimBase::KindPotentiostat;
    FileIO::CloseFiles(true);
    const std::string run = folder + "/run";
    Strings::AssignStd(Setup::Settings.DataFile, run);
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
    ClearProtocol();
    ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
    r.RepeatMode = ProtBase::RepeatCounted;
    ProtBase::EventRecord* ocp = AddAt(ProtBase::OCP, 1);
    ocp->Params.Ocp = ProtBase::OCPParams{0.01, false};
    AddAt(ProtBase::EndRepeat, 1);
    char line[256] = {};
    ASSERT_TRUE(ProtASCII::DecodeEvent(ocp, 0, 0, line, true));
    const std::string text = line;
    // each text takes its length word and its block in the method file
    const int32_t entry = 4 + MethodProcs::BlockSize(static_cast<int32_t>(text.size()) + 1);
    const int32_t earlier = 4096 / entry;
    r.RepeatCount = earlier;
    Alert::ClearMessages();
    ASSERT_TRUE(Run()) << Lines();
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
    ASSERT_EQ(MethodProcs::GetEntries(MethodProcs::CurrentStore()), earlier) << Lines();

    FileIO::CloseFiles(true);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 4, false)) << Lines();
    ASSERT_EQ(MethodProcs::GetEntries(MethodProcs::CurrentStore()), earlier) << Lines();
    const std::string filler = disk.Fill();
    r.RepeatCount = 1;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Run();
    EXPECT_NE(Lines().find("Saving methods: disk full"), std::string::npos) << Lines();
    // The method file as a program that ended now would leave it: the
    // earlier texts, each its length word and its block, and nothing cut
    // behind them.
    std::ifstream in(run + ".mth", std::ios::binary);
    const std::string mth((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mth.size(), static_cast<size_t>(earlier * entry)) << "no entry cut short behind the earlier ones";
    for (int32_t n = 0; n < earlier && static_cast<size_t>((n + 1) * entry) <= mth.size(); ++n) {
      int32_t block = 0;
      std::memcpy(&block, mth.data() + n * entry, 4);
      EXPECT_EQ(block, entry - 4) << "entry " << n + 1;
      EXPECT_EQ(std::string(mth.data() + n * entry + 4), text) << "entry " << n + 1;
    }

    // With room again the close stores the experiment; reopened, every
    // earlier series holds its sweep and shows its text.
    std::filesystem::remove(filler);
    FileIO::CloseFiles(true);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true)) << Lines();
    void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
    ASSERT_NE(group, nullptr);
    ASSERT_GE(Tree::Entries(group), earlier);
    for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
      SCOPED_TRACE("series " + std::to_string(n));
      const auto* series = static_cast<const SeriesRecord*>(Tree::Get(group, n));
      EXPECT_EQ(Tree::Entries(series), 1) << "its sweep";
      EXPECT_STREQ(series->Method, "OCP");
      char stored[MethodProcs::TextCapacity] = {};
      int32_t length = 0;
      char message[256] = {};
      ASSERT_TRUE(MethodProcs::GetMethod(MethodProcs::CurrentStore(), series->MethodTag, stored, sizeof stored,
                                         length, message))
          << message;
      EXPECT_EQ(std::string(stored), text);
    }
    FileIO::CloseFiles(false);
    disk.Unmount();
  }
}

// A method store whose append the disk refused leaves the data tree
// listing a series whose text the ".mth" file does not hold (the sweep
// counts as stored: its samples, stimulus and amplifier state are all in
// their files); a program that ends then leaves the method file one text
// short. The experiment, kept in separate files, holds three OCP series of
// three durations; its method file is cut back to the first two texts, as
// such an end leaves it. Opened again for modifying, the third series has
// no text (never another series' text) and the Notebook says so; a fourth
// series of a fourth duration is recorded, and after a close and a reopen
// every series reads back with its sweep and its own text, the third
// still none.
TEST_F(ElectrochemRig, ASeriesWhoseMethodTextTheFileLacksNeverTakesAnothersText) {
  struct KindBack {
    uint8_t kind = StimBase::ProgramKind;
    ~KindBack() { StimBase::ProgramKind = kind; }
  } kindBack;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  Setup::Settings.UseBundle = false;
  const std::string folder = P("texts");
  std::filesystem::create_directories(folder);
  const std::string run = folder + "/run";
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, run);
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
  const double durations[] = {0.01, 0.02, 0.03, 0.04};
  std::vector<std::string> texts;
  auto record = [&](double duration) {
    ClearProtocol();
    ProtBase::EventRecord* ocp = AddAt(ProtBase::OCP, 0);
    ocp->Params.Ocp = ProtBase::OCPParams{duration, false};
    char line[256] = {};
    EXPECT_TRUE(ProtASCII::DecodeEvent(ocp, 0, 0, line, true));
    texts.push_back(line);
    Alert::ClearMessages();
    EXPECT_TRUE(Run()) << Lines();
  };
  for (int n = 0; n < 3; ++n) record(durations[n]);
  ASSERT_EQ(MethodProcs::GetEntries(MethodProcs::CurrentStore()), 3) << Lines();
  FileIO::CloseFiles(true);

  // The method file as a program ended after the third text's refused
  // append leaves it: the first two entries, each a length word and a block.
  {
    std::error_code ec;
    const int64_t two = 2 * 4 + MethodProcs::BlockSize(static_cast<int32_t>(texts[0].size()) + 1) +
                        MethodProcs::BlockSize(static_cast<int32_t>(texts[1].size()) + 1);
    ASSERT_GT(static_cast<int64_t>(std::filesystem::file_size(run + ".mth", ec)), two);
    std::filesystem::resize_file(run + ".mth", static_cast<uintmax_t>(two), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // Each series of the open experiment: its sweeps and its method text
  // ("" when it has none).
  auto read = [&]() {
    std::vector<std::pair<int32_t, std::string>> out;
    void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
    for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
      const auto* series = static_cast<const SeriesRecord*>(Tree::Get(group, n));
      char stored[MethodProcs::TextCapacity] = {};
      int32_t length = 0;
      char message[256] = {};
      std::string text;
      if (series->MethodTag > 0 && MethodProcs::GetMethod(MethodProcs::CurrentStore(), series->MethodTag, stored,
                                                          sizeof stored, length, message)) {
        text = stored;
      }
      out.emplace_back(Tree::Entries(series), text);
    }
    return out;
  };

  NotebookCapture::ClearLines();
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 4, false)) << Lines();
  EXPECT_NE(Lines().find("has no method text"), std::string::npos) << Lines();
  using Read = std::vector<std::pair<int32_t, std::string>>;
  EXPECT_EQ(read(), (Read{{1, texts[0]}, {1, texts[1]}, {1, ""}}));
  record(durations[3]);
  EXPECT_EQ(read(), (Read{{1, texts[0]}, {1, texts[1]}, {1, ""}, {1, texts[3]}}));
  FileIO::CloseFiles(true);
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true)) << Lines();
  EXPECT_EQ(read(), (Read{{1, texts[0]}, {1, texts[1]}, {1, ""}, {1, texts[3]}})) << Lines();
  FileIO::CloseFiles(false);
}

}  // namespace


// A later session: an experiment holding an impedance series and a
// voltammogram opened again, and its series shown in turn from the Replay
// window, each measured by its own method. Each method's graphs take their
// scales from its own series: the voltammogram's "Cyclic Voltammetry" plot
// spans the scan's potentials (not the ohms the impedance's Nyquist plot
// left in the same graph), the impedance's Nyquist plot its cell's
// impedance after the voltammogram (not down to its volts).
TEST_F(ElectrochemRig, ReplayedSeriesScaleTheirMethodsGraphsByTheirOwnResults) {
  struct KindBack {
    uint8_t kind;
    ~KindBack() { StimBase::ProgramKind = kind; }
  } back{StimBase::ProgramKind};
  constexpr double rs = 100e3, rct = 1e6, cdl = 100e-9;
  PutCell(rs, rct, cdl, 0.0);
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  PrepareImpedance();
  ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  r.RepeatCount = 1;
  Strings::Assign(r.RepeatOwner, "EIS");
  AddEis(1);
  AddAt(ProtBase::EndRepeat, 1);
  ASSERT_TRUE(Run()) << Lines();
  ASSERT_TRUE(NewProtocol("CV"));
  ASSERT_TRUE(RecordCv(1e3, 1e6, 100e-9, 0.25, 2.0)) << Lines();

  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  ASSERT_TRUE(StartReplayTree());
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* group = Tree::Get(root, Tree::Entries(root));
  ASSERT_EQ(Tree::Entries(group), 3) << "two impedance series (100 and 10 Hz), one voltammogram";
  struct Shown {
    int32_t series;
    const char* method;
    double xLow, xHigh;  // the range graph 1's X axis must lie in
  };
  // Impedance: graph 1 is the Nyquist plot, Real(Z) between Rs and Rs + Rct;
  // the voltammogram: its plot, the scan from -0.3 V to +0.3 V.
  const Shown steps[] = {{1, "EIS", 0.5 * rs, 1.5 * (rs + rct)},
                         {3, "CV", -0.5, 0.5},
                         {2, "EIS", 0.5 * rs, 1.5 * (rs + rct)}};
  for (const Shown& s : steps) {
    SCOPED_TRACE(testing::Message() << "series " << s.series);
    TreeProcs::NewSelection(static_cast<SeriesRecord*>(Tree::Get(group, s.series)), false);
    EXPECT_TRUE(TreeProcs::ShowSelection(true)) << Lines();
    ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
    EXPECT_STREQ(OnlineBase::OnlineMethod->Name, s.method);
    const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    EXPECT_GE(d.XMin, s.xLow);
    EXPECT_LE(d.XMax, s.xHigh);
    EXPECT_LT(d.XMin, d.XMax);
  }
  StopReplayTree();
}
