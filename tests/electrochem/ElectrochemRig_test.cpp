// The electrochemical methods end to end on the simulated rig
// (ProtRunRigFixture.h) with an electrochemical cell on the headstage: the
// protocol's method event builds its sequence and analysis, the series runs
// on the rig's virtual clock, and the analysis measures the cell.
#include <cmath>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9window/BravikQor9.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "electrochem/MethodProcs.h"
#include "electrochem/CV_Method.h"
#include "electrochem/OCP_Method.h"
#include "sim/amplifier/AmplCell.h"
#include "stimulus/PgfProcs.h"
#include "ui/windows/Alert.h"
#include "tests/protocols/ProtRunRigFixture.h"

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
    AmplCell::Attach(0, VrlBase::AdcUnitsPerVolt[0], 0.1, 20e-6);
    // The voltage monitor on the configured voltage input, in volts.
    AmplCell::AttachVmon(Vrl::AdcMappings[Setup::Settings.VoltageIn], 1.0);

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
    // The amplifier window exists: mode changes reach the board.
    BravikQor9::WindowExists = true;
    // The methods build their sequences in the rig's pool.
    savedPoolTree = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = stimTree;
  }
  void TearDown() override {
    PgfBase::PgfPoolTree = savedPoolTree;
    OnlineGraphs::Shutdown();
    Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::Reset();
    OnlineRun::InitModule();
    ProtRunRigFixture::TearDown();
  }
  bool Run() {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    if (!StimBase::State.ProtocolRunning) return false;
    const double end = RigClock() + 60.0;
    ProtRun::NextProtocol();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    return !StimBase::State.ProtocolRunning;
  }
  ProtBase::EventRecord* AddAt(uint8_t kind, int16_t level) {
    ProtBase::EventRecord* e = Add(kind);
    e->Level = level;
    return e;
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
// a h every sample interval h: at the end of each hold
//   (E - Eoc) / (Rs + Rct) + a h (1/Rs - 1/(Rs + Rct)) q / (1 - q),
// q = exp(-h / tau), tau = Cdl Rs Rct / (Rs + Rct) (for h -> 0 the ramp's
// Cdl k^2 a, k = Rct / (Rs + Rct)), once the double layer's 0.1 ms
// transient is over. The stimulus and monitor filters delay the decay by
// about 3 us and the interface samples its inputs at its own offsets: we
// allow 10 % of the charging current (2 % of the largest current). "CV-max"
// and "CV-min" are the ramps' ends.
TEST_F(ElectrochemRig, CvCurrentsFollowTheCellUnderARamp) {
  constexpr double rs = 1e3, rct = 1e6, cdl = 100e-9, eoc = 0.25, rate = 2.0;
  AmplCell::Reset(AmplCell::Electrochemical(rs, rct, cdl, eoc));
  Q9Set::ProbeResistor(0);  // low range: 2 uA at full scale
  Play();
  Digitizer::IO.Adc[0].Factor = 1 / AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  const uint8_t savedKind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  StimBase::State.MaxSamplePoints = 100000;
  StimBase::State.MaxStimPoints = 100000;
  scratch.assign(1 << 22, 0);
  StimBase::State.ScratchVector = scratch.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());

  ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  r.RepeatCount = 5;
  Strings::Assign(r.RepeatOwner, "CV");
  ProtBase::CVParams& cv = AddAt(ProtBase::CV, 1)->Params.Cv;
  cv = ProtBase::CVParams{};
  cv.CVRevPot1 = 0.3;
  cv.CVRevPot2 = -0.3;
  cv.CVScanRate = rate;
  cv.CVCycles = 1;
  cv.CVCursorLeft1 = 0.0;
  cv.CVCursorRight1 = 0.3;
  cv.CVCursorLeft2 = -0.3;
  cv.CVCursorRight2 = 0.0;
  AddAt(ProtBase::EndRepeat, 1);
  Alert::ClearMessages();
  const bool ran = Run();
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
  const double tau = cdl * rs * rct / (rs + rct), q = std::exp(-h / tau);
  const double charging = rate * h * (1 / rs - 1 / (rs + rct)) * q / (1 - q);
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

}  // namespace
