// The online-analysis function families that read the stimulus, the trace
// and sweep records, the results of other functions, and the whole trace
// (spectra, histograms), driven by a protocol run on the simulated rig
// (ProtRunRigFixture.h) with the broken-in model cell (seal 10 GOhm, Rs
// 5 MOhm, Cm 20 pF, Rm 500 MOhm; the pipette's capacitance taken as fully
// compensated). Three sweeps step from the -70 mV holding to -50, -40 and
// -30 mV; each value is compared with the arithmetic of the cell's circuit
// or of the samples read back from the data file.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/ParametricPlot.h"
#include "hooks/OnlineCalls.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace onlinefamilies {

using namespace rigtest;

constexpr int32_t kSweeps = 3;
constexpr double kDt = 1e-5;
constexpr double kFirst = 0.005, kStep = 0.02;  // the step's start and duration
constexpr int32_t kStepStart = 500, kStepPoints = 2000;
constexpr double kSeal = 10e9, kRs = 5e6, kCm = 20e-12, kRm = 500e6;
constexpr int32_t kBins = 50;

double StepVoltage(int32_t sweep) { return -0.05 + 0.01 * (sweep - 1); }

class ProtRunOnlineFamiliesRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Cell(kSeal, kRs, kCm, kRm, 0, 0, 0);
    step->NumberSweeps = kSweeps;
    step->SweepInterval = 0.5;
    step->SampleInterval = kDt;
    ChannelRecord* ch = StepFrom(StepVoltage(1), 0.01);
    const double durations[] = {kFirst, kStep, 0.005};
    for (int32_t n = 1; n <= 3; ++n) static_cast<StimSegmentRecord*>(Tree::Get(ch, n))->Duration = durations[n - 1];
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");

    OnlineSettings(32);
    OnlineWindowSettings();

    // The functions as the Analysis window's New makes them (segment
    // cursors 0..1 of the relevant segment, trace 1, to the Notebook).
    analysis.Create(32);
    for (int32_t kind : {4, 5, 26, 54,        // 1..4 stimulus: amplitude, duration, abs. and rel. time
                         10, 11, 5,           // 5 steady mean, 6 integral, 7 duration again
                         31, 30, 32, 28,      // 8 Mean*dt, 9 Int - 8, 10 Ampl/Mean, 11 constant
                         29,                  // 12 Ampl + constant (the step's size)
                         17, 18, 55, 83,      // 13..16 trace parameters
                         19, 60,              // 17, 18 sweep parameters
                         51, 50, 48, 49,      // 19..22 histogram, spectrum
                         39, 78}) {           // 23, 24 the trace and a trace equation
      analysis.Add(kind);
    }
    // Point by point: the sample in pA, its index in the trace and the
    // running integral in fC.
    Strings::Assign(F(24).ParseText, "y*1e12 + i + Q*1e15");
    F(5).LBound = 0.5;  // the steady current: the step's second half
    F(8).AvgPoints = 5, F(8).RightOp = 7;
    F(9).AvgPoints = 6, F(9).RightOp = 8;
    F(10).AvgPoints = 1, F(10).RightOp = 5;
    F(11).Constant = 0.07;  // minus the holding
    F(12).AvgPoints = 1, F(12).RightOp = 11;
    F(19).AvgPoints = F(20).AvgPoints = kBins;
    // Graphs: the histogram, the spectrum, the equation against the trace.
    const struct {
      int32_t x, y;
    } graphs[] = {{19, 20}, {21, 22}, {23, 24}};
    for (int32_t g = 0; g < 3; ++g) {
      analysis.root->GraphWindow[g] = 1;
      OnlineGraphRecord& r = analysis.method->Graph[g];
      r.On = true;
      r.Entry[0].On = true;
      r.Entry[0].XFunction = graphs[g].x;
      r.Entry[0].YFunction = graphs[g].y;
    }
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    ASSERT_TRUE(OnlineGraphs::Initialize());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    OnlineGraphs::Shutdown();
    analysis.Reset();
    ProtRunRigFixture::TearDown();
  }
  OnlineFunctionRecord& F(int32_t n) {
    OnlineFunctionRecord* f = nullptr;
    EXPECT_TRUE(OnlineCalls::GetFunction(n, f));
    return *f;
  }

  analysistest::Analysis analysis;
};

// The one-sided density of one block of n samples, by the direct sum.
std::vector<double> Density(const std::vector<double>& y, int32_t n, double dt) {
  std::vector<double> out(static_cast<size_t>(n / 2));
  for (int32_t k = 0; k < n / 2; ++k) {
    std::complex<double> sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += y[static_cast<size_t>(i)] * std::polar(1.0, -2 * M_PI * k * i / n);
    out[static_cast<size_t>(k)] = 2 * std::norm(sum) * dt / n;
  }
  return out;
}

TEST_F(ProtRunOnlineFamiliesRig, StimulusTraceSweepMathSpectrumAndHistogramFollowTheCell) {
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  // The circuit: the seal beside the access and membrane resistances in
  // series. (The charging peak, dV / Rs = 4 nA and more, lies far beyond
  // the monitor's 200 pA range at this gain: the step's charge, about
  // Cm dV, is cut off in the samples, so the charge is checked against the
  // samples, not against Cm dV.)
  const double gIn = 1 / kSeal + 1 / (kRs + kRm);

  int32_t checked = 0;
  SeriesRecord* series = nullptr;
  std::vector<std::vector<double>> samples;
  const double end = RigClock() + 30.0;
  auto check = [&] {
    if (StimBase::State.RecordingSeries != nullptr) series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    if (series == nullptr || OnlineRun::SweepNumber <= checked) return;
    ++checked;
    SCOPED_TRACE("sweep " + std::to_string(checked));
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, checked));
    ASSERT_NE(sweep, nullptr);
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    ASSERT_NE(trace, nullptr);
    samples.push_back(StoredSamples(trace));
    const double v = StepVoltage(checked), dv = v - kHolding;
    const double steady = v * gIn;
    // The step's charge from the stored samples: each sample of the step
    // times the interval, less its steady mean (the second half) times its
    // duration.
    const std::vector<double>& y = samples.back();
    double integral = 0, mean = 0;
    for (int32_t i = kStepStart; i < kStepStart + kStepPoints; ++i) integral += y[i] * kDt;
    for (int32_t i = kStepStart + kStepPoints / 2; i < kStepStart + kStepPoints; ++i) mean += y[i];
    mean /= kStepPoints / 2;
    const double charge = integral - mean * kStep;
    const auto R = [](int32_t n) { return OnlineRun::GetLastResult(n); };
    const struct {
      int32_t function;
      double expected, tolerance;
      const char* what;
    } rows[] = {
        {1, v, 1e-12, "Amplitude: the step's voltage"},
        {2, kStep, 1e-12, "Duration"},
        {3, kFirst, 1e-9, "Abs. Seg. Time"},
        {4, kFirst, 1e-9, "Rel. Seg. Time"},
        {5, steady, 0.01 * std::fabs(steady), "Mean: V / (Rseal || (Rs + Rm))"},
        {9, charge, 1e-4 * std::fabs(charge), "Int - Mean*dt: the charge of the samples"},
        {10, 1 / gIn, 0.01 / gIn, "Ampl / Mean: the input resistance"},
        {11, 0.07, 0, "Constant"},
        {12, dv, 1e-12, "Ampl + constant: the step's size"},
        {16, 1, 0, "Trace Count"},
    };
    for (const auto& row : rows) {
      EXPECT_NEAR(R(row.function), row.expected, row.tolerance) << row.what;
    }
    // The sweep parameters are those the stored sweep holds.
    EXPECT_EQ(R(17), sweep->UserValues[0]);
    EXPECT_EQ(R(18), sweep->Temperature);
    EXPECT_EQ(R(7), R(2));
    EXPECT_EQ(R(8), R(5) * R(7));
    EXPECT_EQ(R(9), R(6) - R(8));
  };
  PassUntilDone(end, check);
  ASSERT_EQ(checked, kSweeps) << Lines();
  ASSERT_NE(series, nullptr);

  // The graphs: each sweep's histogram and spectrum of the step's samples.
  for (int32_t index = 0; index < kSweeps; ++index) {
    SCOPED_TRACE("graph slot " + std::to_string(index));
    const SeriesRecord* s = nullptr;
    const SweepRecord* sweep = nullptr;
    const float *x = nullptr, *y = nullptr;
    const double *xl = nullptr, *yl = nullptr;
    int32_t count = 0;
    bool isLong = false;
    ASSERT_TRUE(ParametricPlot::LoadOne(0, 0, index, s, sweep, x, y, xl, yl, count, isLong));
    const int32_t k = Tree::GetEntry(sweep);
    ASSERT_GE(k, 1);
    const std::vector<double>& stored = samples[static_cast<size_t>(k - 1)];
    const std::vector<double> stretch(stored.begin() + kStepStart, stored.begin() + kStepStart + kStepPoints);
    const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, 1));
    // Direct binning over the trace's range.
    const double r = trace->YRange, w = 2 * r / kBins;
    std::vector<double> counts(kBins, 0);
    for (double value : stretch) {
      const double b = std::floor((value + r) / w);
      if (b >= 0 && b < kBins) counts[static_cast<size_t>(b)] += 1;
    }
    ASSERT_FALSE(isLong);
    ASSERT_EQ(count, kBins);
    int32_t fullest = 0;
    for (int32_t b = 0; b < kBins; ++b) {
      EXPECT_NEAR(x[b], b * w - r, 1e-6 * r) << b;
      EXPECT_EQ(y[b], counts[static_cast<size_t>(b)]) << b;
      if (y[b] > y[fullest]) fullest = b;
    }
    // The steady current fills the fullest bin.
    const double steady = StepVoltage(k) * gIn;
    EXPECT_LE(std::fabs(x[fullest] + w / 2 - steady), w) << steady;

    ASSERT_TRUE(ParametricPlot::LoadOne(1, 0, index, s, sweep, x, y, xl, yl, count, isLong));
    ASSERT_TRUE(isLong);
    ASSERT_EQ(count, 512);  // one block of 1024 of the 2000 samples
    const std::vector<double> density = Density(stretch, 1024, kDt);
    for (int32_t b = 1; b < count; ++b) {
      EXPECT_NEAR(xl[b], std::log10(b / (kDt * 1024)), 1e-12) << b;
      EXPECT_NEAR(yl[b], std::log10(density[static_cast<size_t>(b)]), 1e-6) << b;
    }
    EXPECT_NEAR(yl[0], std::log10(density[0]), 1e-6);

    // The trace equation over the whole trace (a new function of the trace
    // family measures all of it), each point against the sample itself: y
    // in pA + i (the sample's index) + Q (the trapezoid sum of the samples
    // before it) in fC. The graph keeps about four values a pixel: the
    // mean of each f values of both sides.
    ASSERT_TRUE(ParametricPlot::LoadOne(2, 0, index, s, sweep, x, y, xl, yl, count, isLong));
    ASSERT_FALSE(isLong);
    const int32_t points = static_cast<int32_t>(stored.size());
    ASSERT_GT(count, 1);
    ASSERT_EQ(points % count, 0) << count;
    const int32_t f = points / count;
    std::vector<double> equation;
    double q = 0;
    for (int32_t i = 0; i < points; ++i) {
      if (i > 0) q += (stored[static_cast<size_t>(i - 1)] + stored[static_cast<size_t>(i)]) * kDt / 2;
      equation.push_back(stored[static_cast<size_t>(i)] * 1e12 + i + q * 1e15);
    }
    for (int32_t b = 0; b < count; ++b) {
      double meanX = 0, meanY = 0;
      for (int32_t j = b * f; j < (b + 1) * f; ++j) {
        meanX += stored[static_cast<size_t>(j)] / f;
        meanY += equation[static_cast<size_t>(j)] / f;
      }
      EXPECT_NEAR(x[b], meanX, 1e-6 * std::fabs(meanX)) << b;
      EXPECT_NEAR(y[b], meanY, 1e-5 * std::fabs(meanY) + 1e-3) << b;
      if (::testing::Test::HasFailure()) break;
    }
  }
}

}  // namespace onlinefamilies
