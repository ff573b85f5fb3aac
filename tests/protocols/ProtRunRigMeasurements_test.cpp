// The online analysis's baselines of the extremum measures on sweeps
// recorded on the simulated rig (ProtRunRigFixture.h): "Auto Bounds" and
// "Baseline: Cursor Intersections", compared with the model cell's circuit.
//
// Each sweep of "Step" holds at -70 mV for 100 ms, steps to -30 mV for
// 200 ms and holds again for 100 ms, at 100 us a sample; the cell (seal
// 10 GOhm, Rs 5 MOhm, Cm 2 pF, Rm 1 GOhm) answers the step with a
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

constexpr double kDt = 1e-4, kOn = 0.1, kOff = 0.3, kEnd = 0.4, kStepTo = -0.03, kStepBy = 0.04;
constexpr double kSeal = 10e9, kRs = 5e6, kCm = 2e-12, kRm = 1e9;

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
// the smoothed current (of its negative for the minimum) and the steepest
// fall after it, which are the step's edges: a Gaussian's derivative peaks
// at the edge, moved by the edge's charging transient (a charge Q on a step
// of current A under a Gaussian of width s moves it by t with
// Q t^2 / s^2 - A t - Q = 0). Held at 0 mV, sweep 1 steps up to +40 mV and
// is measured for its maximum, sweep 2 down to -40 mV for its minimum; the extremum
// between the bounds is the onset's transient. "Baseline: Cursor
// Intersections" over the steady part of sweep 1's step less its ends' line
// leaves no current; without it the maximum is the steady current.
TEST_F(ProtRunRigMeasurements, AutoBoundsFindTheStepsEdgesAndTheCursorBaselineTakesTheLineAway) {
  // Held at 0 mV, so that the trace's start is as level as its end:
  // sweep 1 steps to +40 mV, sweep 2 to -40 mV.
  step->NumberSweeps = 2;
  ChannelRecord* ch = StepFrom(kStepBy, -2 * kStepBy);
  ch->Holding = 0;
  for (int32_t n : {1, 3}) static_cast<StimSegmentRecord*>(Tree::Get(ch, n))->Voltage = 0;
  OnlineFunctionRecord* autoMax = Measure(8, 0, kEnd, 2);
  OnlineFunctionRecord* autoMin = Measure(9, 0, kEnd, 2);
  Measure(8, kOn + 0.05, kOff - 0.01, 1);  // 3 the step's plateau, its baseline taken away
  Measure(8, kOn + 0.05, kOff - 0.01, 0);  // 4 the same without
  struct Seen {
    double lBound, rBound, extremum, lessLine, plateau;
  };
  std::vector<Seen> seen;
  StartWholeProtocol();
  PassUntilDone(RigClock() + 10.0, [&] {
    if (OnlineRun::SweepNumber <= static_cast<int32_t>(seen.size())) return;
    const bool up = seen.empty();
    const OnlineFunctionRecord* f = up ? autoMax : autoMin;
    seen.push_back({f->LBound, f->RBound, OnlineRun::GetLastResult(up ? 1 : 2), OnlineRun::GetLastResult(3),
                    OnlineRun::GetLastResult(4)});
  });
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_EQ(seen.size(), 2u) << Lines();

  const double n = kEnd / kDt;
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  const auto at = [](double t) { return static_cast<size_t>(std::lround(t / kDt)); };
  const double gIn = 1 / kSeal + 1 / (kRs + kRm);
  for (int32_t w = 1; w <= 2; ++w) {
    SCOPED_TRACE(w == 1 ? "sweep 1, up, maximum" : "sweep 2, down, minimum");
    const double sign = w == 1 ? 1 : -1;  // the maximum of the current, or of its negative
    const std::vector<double> y = StoredSamples(
        static_cast<const TraceRecord*>(Tree::Get(Tree::Get(const_cast<SeriesRecord*>(series), w), 1)));
    ASSERT_EQ(y.size(), static_cast<size_t>(std::lround(n)));
    const auto mean = [&](double from, double to) {
      double sum = 0;
      for (size_t i = at(from); i < at(to); ++i) sum += y[i];
      return sum / static_cast<double>(at(to) - at(from));
    };
    // The step's current A and its transient's charge Q, as stored, of the
    // signal searched.
    const double before = mean(kOn - 0.02, kOn), steady = mean(kOn + 0.05, kOff - 0.01);
    const double a = sign * (steady - before);
    double q = 0;
    for (size_t i = at(kOn); i < at(kOn + 0.005); ++i) q += sign * (y[i] - steady) * kDt;
    // The 10 Hz corner asks for a kernel wider than the filter makes: it is
    // clamped to a relative corner of 0.004216, a sigma of 0.132505 /
    // 0.004216 samples.
    const double s = 0.132505 / 0.004216 * kDt;
    const double shift = (a - std::sqrt(a * a + 4 * q * q / (s * s))) / (2 * q / (s * s));  // the root near 0
    EXPECT_NEAR(seen[w - 1].lBound * n * kDt, kOn + shift, 2 * kDt) << "A " << a << ", Q " << q;
    EXPECT_NEAR(seen[w - 1].rBound * n * kDt, kOff + shift, 2 * kDt);
    // The circuit's step: through the seal beside access and membrane.
    const double level = w == 1 ? kStepBy : -kStepBy;
    const double full = std::fabs(level * gIn);
    EXPECT_NEAR(a, full, 0.02 * full);
    double top = sign * y[at(kOn)];
    for (size_t i = at(kOn); i < at(kOff); ++i) top = std::max(top, sign * y[i]);
    EXPECT_NEAR(seen[w - 1].extremum, sign * top, 1e-15) << "the onset's transient";
    if (w == 1) {
      EXPECT_NEAR(seen[0].lessLine, 0.0, 0.01 * full) << "the plateau less its line";
      EXPECT_NEAR(seen[0].plateau, level * gIn, 0.01 * full) << "the plateau";
    }
  }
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
