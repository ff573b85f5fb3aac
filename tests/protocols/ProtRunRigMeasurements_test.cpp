// The online analysis's baselines of the extremum measures on sweeps
// recorded on the simulated rig (ProtRunRigFixture.h): "Auto Bounds" and
// "Baseline: Cursor Intersections", compared with the model cell's circuit.
//
// Each sweep of "Step" holds at -70 mV for 100 ms, steps to -30 mV for
// 200 ms and holds again for 100 ms, at 100 us a sample; the cell (seal
// 10 GOhm, Rs 5 MOhm, Cm 2 pF, Rm 500 MOhm) answers the step with a
// steady current and a charging transient at each edge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/OnlineRun.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace rigmeasurements {

using namespace rigtest;

constexpr double kDt = 1e-4, kOn = 0.1, kOff = 0.3, kEnd = 0.4, kStepTo = -0.03;
constexpr double kSeal = 10e9, kRs = 5e6, kCm = 2e-12, kRm = 500e6;

class ProtRunRigMeasurements : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Cell(kSeal, kRs, kCm, kRm, 0, 0, 0);
    StimBase::State.MaxSamplePoints = 40000;
    StimBase::State.MaxStimPoints = 40000;
    step->NumberSweeps = 1;
    ChannelRecord* ch = StepFrom(kStepTo, 0);
    const double durations[] = {kOn, kOff - kOn, kEnd - kOff};
    for (int32_t n = 1; n <= 3; ++n) static_cast<StimSegmentRecord*>(Tree::Get(ch, n))->Duration = durations[n - 1];
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    OnlineSettings(16);
    OnlineWindowSettings();
    analysis.Create(16);
  }
  void TearDown() override {
    analysis.Reset();
    ProtRunRigFixture::TearDown();
  }
  // A function of `kind` between the times `from` and `to` of the trace,
  // unrefined, with `baseline`.
  OnlineFunctionRecord* Measure(int32_t kind, double from, double to, uint8_t baseline) {
    OnlineFunctionRecord* f = analysis.Add(kind);
    f->CursorSource = 1;
    f->LBound = from / kEnd;
    f->RBound = to / kEnd;
    f->ToNotebook = false;
    f->DoFit = true;
    f->Baseline = baseline;
    return f;
  }
  analysistest::Analysis analysis;
};

// "Auto Bounds" on the whole trace: the bounds go to the steepest rise of
// the smoothed current and the steepest fall after it, which are the step's
// edges: a Gaussian's derivative peaks at the edge, moved earlier by the
// edge's charging transient (a charge Q on a step of current A under a
// Gaussian of width s moves it by t with Q t^2 / s^2 - A t - Q = 0). The
// maximum between them is the onset's transient. "Baseline: Cursor
// Intersections" over the steady part of the step less its ends' line
// leaves no current; without it the maximum is the steady current.
TEST_F(ProtRunRigMeasurements, AutoBoundsFindTheStepsEdgesAndTheCursorBaselineTakesTheLineAway) {
  OnlineFunctionRecord* autoMax = Measure(8, 0, kEnd, 2);
  Measure(8, kOn + 0.05, kOff - 0.01, 1);  // 2 the step's plateau, its baseline taken away
  Measure(8, kOn + 0.05, kOff - 0.01, 0);  // 3 the same without
  StartWholeProtocol();
  PassUntilDone(RigClock() + 10.0, [] {});
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();

  const double n = kEnd / kDt;
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  const std::vector<double> y =
      StoredSamples(static_cast<const TraceRecord*>(Tree::Get(Tree::Get(const_cast<SeriesRecord*>(series), 1), 1)));
  ASSERT_EQ(y.size(), static_cast<size_t>(std::lround(n)));
  const auto at = [](double t) { return static_cast<size_t>(std::lround(t / kDt)); };
  const auto mean = [&](double from, double to) {
    double sum = 0;
    for (size_t i = at(from); i < at(to); ++i) sum += y[i];
    return sum / static_cast<double>(at(to) - at(from));
  };
  // The step's current A and its transient's charge Q, as stored.
  const double before = mean(kOn - 0.02, kOn), steady = mean(kOn + 0.05, kOff - 0.01);
  const double a = steady - before;
  double q = 0;
  for (size_t i = at(kOn); i < at(kOn + 0.005); ++i) q += (y[i] - steady) * kDt;
  // The 10 Hz corner asks for a kernel wider than the filter makes: it is
  // clamped to a relative corner of 0.004216, a sigma of 0.132505 / 0.004216
  // samples.
  const double s = 0.132505 / 0.004216 * kDt;
  const double shift = (a - std::sqrt(a * a + 4 * q * q / (s * s))) / (2 * q / (s * s));  // the root near 0
  std::printf("auto bounds %.5f .. %.5f; A %.4g A, Q %.4g C, edges expected at %.5f, %.5f (shift %.3f ms)\n",
              autoMax->LBound, autoMax->RBound, a, q, (kOn + shift) / kEnd, (kOff + shift) / kEnd, shift * 1e3);
  EXPECT_NEAR(autoMax->LBound * n * kDt, kOn + shift, 2 * kDt);
  EXPECT_NEAR(autoMax->RBound * n * kDt, kOff + shift, 2 * kDt);
  // The circuit's step: through the seal beside access and membrane.
  const double gIn = 1 / kSeal + 1 / (kRs + kRm);
  const double full = (kStepTo - kHolding) * gIn;
  EXPECT_NEAR(a, full, 0.02 * full);
  double top = y[at(kOn)];
  for (size_t i = at(kOn); i < at(kOff); ++i) top = std::max(top, y[i]);
  EXPECT_NEAR(OnlineRun::GetLastResult(1), top, 1e-15) << "the onset's transient";
  EXPECT_NEAR(OnlineRun::GetLastResult(2), 0.0, 0.01 * full) << "the plateau less its line";
  EXPECT_NEAR(OnlineRun::GetLastResult(3), kStepTo * gIn, 0.01 * full) << "the plateau";
}

// The scan values of a recorded series: this program records no scanning
// probe, so every series it records keeps a zero scan block: its matrix
// indices are 0 (kinds 96, 97) and the scan-line position (100) is its
// operand alone, the mean of the step's plateau.
TEST_F(ProtRunRigMeasurements, ScanValuesOfARecordedSeriesAreThoseOfAZeroScanBlock) {
  Measure(10, kOn + 0.05, kOff - 0.01, 0);  // 1 the plateau's mean
  Measure(96, 0, kEnd, 0);
  Measure(97, 0, kEnd, 0);
  Measure(100, 0, kEnd, 0)->AvgPoints = 1;
  Setup::Settings.GraphdX = 2.5;
  ASSERT_TRUE(RunProtocol()) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  const double gIn = 1 / kSeal + 1 / (kRs + kRm);
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStepTo * gIn, 0.01 * (kStepTo - kHolding) * gIn);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 0.0);
  EXPECT_EQ(OnlineRun::GetLastResult(3), 0.0);
  EXPECT_EQ(OnlineRun::GetLastResult(4), OnlineRun::GetLastResult(1));
  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr);
  const auto* scan = reinterpret_cast<const unsigned char*>(&series->ScanParams);
  EXPECT_EQ(std::count(scan, scan + sizeof series->ScanParams, 0), static_cast<long>(sizeof series->ScanParams))
      << "the scan block as the file keeps it";
}

}  // namespace rigmeasurements
