// The per-sweep run on a sweep of analytic traces: the sample ranges of the
// functions, the trace measures against the test's own arithmetic, the
// abscissae and operators, the result matrix, and the Notebook and remote
// lines.
#include "analysis/OnlineRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/LongMath.h"
#include "base/RealTime.h"
#include "lab/probes/ProbeSelector.h"
#include "lab/solutions/SolFile.h"
#include "records/StimBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineFit.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "remote/TvnCommIO.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/analysis/RunFixture.h"
#include "ui/windows/Alert.h"

namespace {

using namespace analysistest;

TEST_F(OnlineRunTest, CursorBoundsGiveTheSampleRange) {
  struct Case {
    double left, right;
    int32_t yOffs;
    uint8_t cursorSource;
    int32_t first, count;
  } cases[] = {
      {0.25, 0.75, 0, 0, 150, 100},  // 200 points from sample 100
      {0.006, 0.999, 0, 0, 101, 198},  // the left bound rounds, the right truncates
      {0, 1, -1, 0, 0, 100},
      {0, 1, 1, 0, 300, 100},
      {0.5, 2.0, 1, 0, 350, 50},  // clipped to the trace's end
      {0.1, 0.2, 0, 1, 40, 40},  // relative to the whole trace
      {0.9, 0.1, 0, 0, 280, -160},  // right before left: no samples
  };
  for (const Case& c : cases) {
    OnlineFunctionRecord* f = Add(10, c.yOffs);
    f->LBound = c.left;
    f->RBound = c.right;
    f->CursorSource = c.cursorSource;
  }
  Analyse(0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    OnlineFunctionRecord* f = nullptr;
    ASSERT_TRUE(OnlineFill::GetFunction(static_cast<int32_t>(k + 1), f));
    EXPECT_EQ(f->FirstSample, cases[k].first) << k;
    EXPECT_EQ(f->SampleCount, cases[k].count) << k;
    if (cases[k].count > 0) {
      EXPECT_NEAR(OnlineRun::GetLastResult(static_cast<int32_t>(k + 1)),
                  Sum(cases[k].first, cases[k].first + cases[k].count - 1) / cases[k].count, 1e-15)
          << k;
    } else {
      EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(static_cast<int32_t>(k + 1)))) << k;
    }
  }
}

TEST_F(OnlineRunTest, TraceMeasuresMatchTheAnalyticWaveform) {
  struct Case {
    int32_t kind, yOffs;
    double left, right;
    double expected, tolerance;  // tolerance relative to the expected value
  } cases[] = {
      {105, 0, 0.1, 0.9, kTau, 1e-5},                                      // tau of the decay
      {9, 0, 0, 1, kAmplitude, 1e-6},                                      // its peak (negative)
      {14, 0, 0.1, 1, 20 * kDt, 1e-9},                                     // its time in the segment
      {11, 0, 0, 1, 0, 0},                                                 // integral: below
      {13, 1, 0, 1, kRampSlope, 1e-4},                                     // slope of the ramp
      {102, 1, 0, 1, 0.2 - 300 * kRampSlope * kDt, 1e-4},                  // its intercept at sample 0
      {10, -1, 0, 1, 0, 0},                                                // mean: below
      {15, 0, 0, 1, 0, 0},                                                 // anodic charge: 0
      {16, 0, 0, 1, 0, 0},                                                 // cathodic charge: below
      {98, 0, 0, 1, Current(150), 1e-6},                                   // Y at x = 15 ms
  };
  for (const Case& c : cases) {
    OnlineFunctionRecord* f = Add(c.kind, c.yOffs);
    f->LBound = c.left;
    f->RBound = c.right;
    if (c.kind == 98) f->Constant = 0.015;
  }
  Analyse(0);
  const double integral = Sum(100, 299) * kDt;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const double v = OnlineRun::GetLastResult(static_cast<int32_t>(k + 1));
    double expected = cases[k].expected;
    double tolerance = std::fabs(expected) * cases[k].tolerance;
    if (cases[k].kind == 11) expected = integral, tolerance = 1e-6 * std::fabs(integral);
    if (cases[k].kind == 10) expected = Sum(0, 99) / 100, tolerance = 1e-18;
    if (cases[k].kind == 15) tolerance = 0;
    if (cases[k].kind == 16) expected = -integral, tolerance = 1e-6 * std::fabs(integral);
    EXPECT_NEAR(v, expected, tolerance) << "kind " << cases[k].kind;
  }
  // The units taken from the trace at the new series.
  OnlineFunctionRecord* f = nullptr;
  ASSERT_TRUE(OnlineFill::GetFunction(5, f));
  EXPECT_STREQ(f->ResultUnit, "A/s");
  ASSERT_TRUE(OnlineFill::GetFunction(4, f));
  EXPECT_STREQ(f->ResultUnit, "As");
}

// Tau with seeded noise of 0.5 % of the amplitude stays within 1 %.
TEST_F(OnlineRunTest, TauWithNoiseStaysWithinOnePercent) {
  uint32_t seed = 12345;
  for (int32_t i = 100; i < 300; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 0.01 * kAmplitude;
    samples[static_cast<size_t>(i)] = static_cast<float>(Current(i) + noise);
  }
  OnlineFunctionRecord* f = Add(105);
  f->RBound = 0.5;  // where the decay still stands well above the noise
  Analyse(0);
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kTau, 0.01 * kTau);
}

// Tau over a decay with samples that have no logarithm (a zero, a NaN) and
// one of the wrong sign: those two are left out, each other sample keeps
// its own time, and the sign does not matter, so the fit still finds the
// decay's time constant.
TEST_F(OnlineRunTest, TauLeavesOutSamplesWithoutALogarithm) {
  samples[120] = 0;
  samples[150] = LongMath::NaN_Short;
  samples[170] = -samples[170];
  OnlineFunctionRecord* f = Add(105);
  f->RBound = 0.5;
  Analyse(0);
  ASSERT_EQ(f->FirstSample, 100);
  ASSERT_EQ(f->SampleCount, 100);
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kTau, 1e-5 * kTau);
}

TEST_F(OnlineRunTest, AbscissaeConstantsAndOperators) {
  Add(0);                           // 1 sweep count
  Add(1);                           // 2 time
  Add(24);                          // 3 series time
  Add(28)->Constant = 3;            // 4 constant
  OnlineFunctionRecord* op = Add(31);  // 5 a * b
  op->AvgPoints = 1;
  op->RightOp = 4;
  auto bitOf = [&](int32_t a, int32_t b) {
    OnlineFunctionRecord* f = Add(65);
    f->AvgPoints = static_cast<int16_t>(a);
    f->RightOp = static_cast<int16_t>(b);
  };
  bitOf(4, 7);             // 6: bit 3 of a function not yet evaluated
  Add(28)->Constant = 8;   // 7
  bitOf(4, 7);             // 8: bit 3 of 8
  Add(28)->Constant = 7;   // 9
  bitOf(4, 9);             // 10: bit 3 of 7
  Add(28)->Constant = 20;  // 11
  bitOf(11, 7);            // 12: bit 20 of 8
  OnlineFunctionRecord* source = Add(28);  // 13: the constant from value 5
  source->SourceVal = 5;
  Setup::Settings.Values[4] = 42;
  OnlineFunctionRecord* target = Add(0);  // 14: stored as value 7
  target->TargetVal = 7;

  Analyse(0);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 1);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 0);
  EXPECT_EQ(OnlineRun::GetLastResult(3), 0);
  EXPECT_EQ(OnlineRun::GetLastResult(5), 3);
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(6)));
  EXPECT_EQ(OnlineRun::GetLastResult(8), 1);
  EXPECT_EQ(OnlineRun::GetLastResult(10), 0);
  EXPECT_EQ(OnlineRun::GetLastResult(12), 0);
  EXPECT_EQ(OnlineRun::GetLastResult(13), 42);
  EXPECT_EQ(Setup::Settings.Values[6], 1);
  EXPECT_STREQ(op->GeneratedName, "a1*b4");
  Analyse(1);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 2);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 1);  // one second later
  EXPECT_EQ(OnlineRun::GetLastResult(3), 1);
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(6)));  // not the last sweep's value either
  // Outside the matrix: NaN.
  for (int32_t n : {0, -1, 17}) EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(n))) << n;
}

// The scan values read the series' microscope scan block: the matrix
// indices as unsigned words, and the 3D positions from operand a, the
// group's matrix size, "GraphdX"/"GraphdY", the Y index and (3D_Y) the Y
// range of the function's trace; NaN without operand or trace.
TEST_F(OnlineRunTest, ScanValuesFromTheSeriesScanBlock) {
  group->MatrixWidth = 2e-6;
  group->MatrixHeight = 4e-6;
  Setup::Settings.GraphdX = 0.5;
  Setup::Settings.GraphdY = 0.25;
  series->ScanParams.Word1 = 65535;
  series->ScanParams.Word2 = 3;
  trace.YRange = 10;
  Add(28)->Constant = 1.5;  // 1: operand a
  Add(96);                  // 2
  Add(97);                  // 3
  const struct {
    int32_t kind, operand, trace;
    double expected;  // NaN: none
  } cases[] = {
      {100, 1, 1, 1.5 + 4e-6 * 0.5 * 3},
      {101, 1, 1, 1.5 + (4e-6 / 2e-6) * 0.25 * 3 * 10},
      {101, 1, 9, NAN},    // no such trace
      {100, 0, 1, NAN},    // no operand
      {101, 40, 1, NAN},   // operand outside the matrix
  };
  for (const auto& c : cases) {
    OnlineFunctionRecord* f = Add(c.kind);
    f->AvgPoints = static_cast<int16_t>(c.operand);
    f->YTrace = static_cast<int16_t>(c.trace);
  }
  Analyse(0);
  // A group without a matrix width: no 3D_Y position.
  const double width = group->MatrixWidth;
  group->MatrixWidth = 0;
  OnlineFunctionRecord* noWidth = Add(101);
  noWidth->AvgPoints = 1;
  noWidth->YTrace = 1;
  Analyse(0);
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(4 + static_cast<int32_t>(std::size(cases)))));
  group->MatrixWidth = width;
  Analyse(0);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 65535);
  EXPECT_EQ(OnlineRun::GetLastResult(3), 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double v = OnlineRun::GetLastResult(static_cast<int32_t>(4 + i));
    if (std::isnan(cases[i].expected)) {
      EXPECT_TRUE(std::isnan(v)) << i;
    } else {
      EXPECT_NEAR(v, cases[i].expected, 1e-12 * std::fabs(cases[i].expected)) << i;
    }
  }
}

// Only the sweep count and the analysis index are written as integers: the
// matrix indices are written in the Notebook as any other value is, the
// same text as a constant of the same value.
TEST_F(OnlineRunTest, MatrixIndicesAreWrittenAsValues) {
  series->ScanParams.Word1 = 3;
  series->ScanParams.Word2 = 5;
  for (int32_t kind : {96, 97}) Add(kind)->ToNotebook = true;
  for (double c : {3.0, 5.0}) {
    OnlineFunctionRecord* f = Add(28);
    f->Constant = c;
    f->ToNotebook = true;
  }
  NotebookCapture::ClearLines();
  Analyse(0);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> columns;
  for (size_t at = 0, next = 0; next != std::string::npos; at = next + 1) {
    next = lines[1].find('\t', at);
    columns.push_back(lines[1].substr(at, next == std::string::npos ? std::string::npos : next - at));
  }
  ASSERT_EQ(columns.size(), 5u) << lines[1];
  EXPECT_EQ(columns[1], columns[3]) << "Matrix-X";
  EXPECT_EQ(columns[2], columns[4]) << "Matrix-Y";
  EXPECT_NE(columns[1], "        3");
}

// The solution values come from the experiment's solution tree; a solution
// the tree lacks keeps the value stored with the trace.
TEST_F(OnlineRunTest, SolutionValuesComeFromTheExperimentsSolutionTree) {
  Tree::TreeDescriptor* solutions = nullptr;
  ASSERT_TRUE(SolFile::DefineSolTree(solutions));
  void* solRoot = Tree::Create(solutions, nullptr);
  auto* ringer = static_cast<::Solution::SolutionRecord*>(Tree::Create(solutions, solRoot));
  ringer->Index = 5;
  ringer->NumericValue = 0.002;
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  Tree::TreeDescriptor* const savedTree = h.SolTree;
  void* const savedRoot = h.SolRoot;
  h.SolTree = solutions;
  h.SolRoot = solRoot;
  trace.IntSolution = 5;
  trace.IntSolValue = 0;
  trace.ExtSolution = 7;  // not in the tree
  trace.ExtSolValue = 0.25;
  Add(71);
  Add(72);
  Analyse(0);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 0.002);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 0.25);
  h.SolTree = savedTree;
  h.SolRoot = savedRoot;
  Tree::Shutdown(solutions);
}

// A template series run over the probes: while the sweep is analysed as
// it is recorded, the segment amplitude reads the holding of the trace's
// probe (a holding segment gives that holding), and the template channel
// keeps its own holding afterwards.
TEST_F(OnlineRunTest, TemplateSeriesReadTheProbesHolding) {
  stim->HtTemplate = 1;
  channel->DacKind = 0;  // the holding is the channel's, not a recorded DAC's
  channel->Holding = 0;
  auto* relevant = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  relevant->VoltageSource = 1;  // the holding
  trace.AmplIndex = 3;
  const ProbeSelector::ProbeStoreEntry saved = ProbeSelector::TempStore[0];
  ProbeSelector::TempStore[0] = ProbeSelector::ProbeStoreEntry{-0.07, 0, 0, 3};
  Add(4);
  Analyse(0);
  EXPECT_DOUBLE_EQ(OnlineRun::GetLastResult(1), -0.07);
  EXPECT_EQ(channel->Holding, 0);
  ProbeSelector::TempStore[0] = saved;
}

// The sweeps of a series taken across midnight: the time keeps rising.
TEST_F(OnlineRunTest, TimeKeepsRisingAcrossMidnight) {
  RealTime::DateTimeRecord date;
  date.year = 2026;
  date.month = 12;
  date.day = 13;
  const double midnight = RealTime::DateTimeToSeconds(date);
  sweeps[0]->Time = midnight - 10;
  sweeps[1]->Time = midnight - 1;
  sweeps[2]->Time = midnight + 5;
  series->Time = midnight - 12;
  Add(1);
  Add(24);
  Add(3);
  const double expected[3][3] = {{0, 2, 86390}, {9, 11, 86399}, {15, 17, 5}};
  for (int32_t k = 0; k < 3; ++k) {
    Analyse(k);
    for (int32_t n = 0; n < 3; ++n) EXPECT_NEAR(OnlineRun::GetLastResult(n + 1), expected[k][n], 1e-6) << k << n;
  }
}

TEST_F(OnlineRunTest, MoreFunctionsThanResultsAreEvaluatedButNotKept) {
  ASSERT_TRUE(OnlineRun::ReallocateMatrix(Setup::Settings.OnlineSweeps, 2));
  for (int32_t k = 0; k < 4; ++k) Add(28)->Constant = k;
  OnlineFunctionRecord* last = Add(0);
  last->ToNotebook = true;
  Analyse(0);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 1);
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(3)));
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[1].substr(0, 8), "      1\t");
}

TEST_F(OnlineRunTest, NotebookAndRemoteLines) {
  OnlineFunctionRecord* mean = Add(10);
  mean->ToNotebook = true;
  OnlineFunctionRecord* time = Add(1);
  time->ToNotebook = true;
  Add(39);  // a whole trace: no value of its own
  RemoteTest::PollingLink link;  // a polling receiver: the lines wait on its pending stack
  StimBase::State.RemoteActive = true;
  link.PartnerSends({"SendOnlineAnalysis all"});
  NotebookCapture::ClearLines();  // the link's own lines
  Analyse(0);
  Analyse(1);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Sweep #\t  Mean[A]\t  Time[s]");
  EXPECT_EQ(lines[1].substr(0, 9), "      1\t ");
  EXPECT_EQ(lines[2].substr(0, 9), "      2\t ");
  EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), '\t'), 2);
  const std::vector<std::string> out = link.Pending(0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "GetOnlineAnalysis 1, 3, 0, \"SweepTime[s],\tMean[A]\tTime[s]\tunknown\"");
  char clock[40] = {};
  RealTime::ToTime(sweeps[1]->Time, clock, true);
  EXPECT_EQ(out[2].rfind("GetOnlineAnalysis 1, 3, 2, " + std::string(clock) + ", ", 0), 0u) << "[" << out[2] << "]";
  EXPECT_NE(out[2].find("NAN"), std::string::npos);  // the whole trace's NaN
  OnlineFunctionRecord* trace = nullptr;
  ASSERT_TRUE(OnlineFill::GetFunction(3, trace));
  EXPECT_FALSE(trace->ToNotebook);

  // Switched off by the partner, an analysed sweep sends nothing (the
  // answer to the partner's block took the waiting lines along).
  link.PartnerSends({"SendOnlineAnalysis OFF"});
  ASSERT_TRUE(link.Pending(0).empty());
  Analyse(2);
  EXPECT_TRUE(link.Pending(0).empty());

  // A call that evaluates nothing sends nothing.
  link.PartnerSends({"SendOnlineAnalysis ALL"});
  OnlineBase::OnlineRoot = nullptr;
  Analyse(2);
  EXPECT_TRUE(link.Pending(0).empty());
  StimBase::State.RemoteActive = false;
  Setup::Settings.BatchCommKind = 0;
}

TEST_F(OnlineRunTest, ReplayedSweepsGiveTheSameValues) {
  Add(0);
  Add(10);
  Add(105)->RBound = 0.5;
  std::vector<double> online;
  for (int32_t k = 0; k < 3; ++k) {
    Analyse(k);
    for (int32_t n = 1; n <= 3; ++n) online.push_back(OnlineRun::GetLastResult(n));
  }
  std::vector<double> replayed;
  for (int32_t k = 0; k < 3; ++k) {
    OnlineRun::OfflineAnalysis(series, sweeps[k], stim, false, true);
    for (int32_t n = 1; n <= 3; ++n) replayed.push_back(OnlineRun::GetLastResult(n));
  }
  EXPECT_EQ(online, replayed);
  EXPECT_TRUE(OnlineRun::IsFirstSweep(series, sweeps[0]));
  EXPECT_TRUE(OnlineRun::IsLastSweep(series, sweeps[2]));
  // Marked sweeps only: the first and last marked ones.
  StimBase::State.OnlyMarked = true;
  Tree::SetMark(sweeps[1], true);
  // No marked sweep precedes the unmarked first one, nor follows the last.
  EXPECT_TRUE(OnlineRun::IsFirstSweep(series, sweeps[0]));
  EXPECT_TRUE(OnlineRun::IsLastSweep(series, sweeps[2]));
  EXPECT_FALSE(OnlineRun::IsLastSweep(series, sweeps[0]));
  EXPECT_TRUE(OnlineRun::IsFirstSweep(series, sweeps[1]));
  EXPECT_TRUE(OnlineRun::IsLastSweep(series, sweeps[1]));
  EXPECT_FALSE(OnlineRun::IsFirstSweep(series, sweeps[2]));
  StimBase::State.OnlyMarked = false;
}

// A redraw (the trace buffer's, a chunk's) evaluates nothing, does not
// count the sweep and restarts nothing: the analysis index and the time
// origin go on, whether the graph shown overlays series or not.
TEST_F(OnlineRunTest, PlotOnlyCallsNeitherEvaluateNorCount) {
  analysis.root->GraphWindow[0] = 1;
  analysis.method->Graph[0].On = true;
  analysis.method->Graph[0].Entry[0].On = true;
  Add(52);
  Add(1);
  for (const bool overlay : {true, false}) {
    analysis.method->Graph[0].Overlay = overlay;
    OnlineRun::ClearGraphs();
    Analyse(0);
    Analyse(1);
    EXPECT_EQ(OnlineRun::GetLastResult(1), 2) << overlay;
    OnlineRun::OnlinePlot(series, sweeps[2], stim, false);
    EXPECT_EQ(OnlineRun::SweepNumber, 2) << overlay;
    EXPECT_EQ(OnlineRun::GetLastResult(1), 2) << overlay;
    Analyse(2);
    EXPECT_EQ(OnlineRun::GetLastResult(1), 3) << overlay;
    EXPECT_DOUBLE_EQ(OnlineRun::GetLastResult(2), sweeps[2]->Time - sweeps[0]->Time) << overlay;
  }
}

}  // namespace

namespace {

// The action-potential measures on a piecewise-linear spike over a baseline
// of 0.1: rise from 0 to 1 over samples 20..40 of the measuring range,
// fall to -0.3 at 80, recovery to 0 at 160.
double Spike(int32_t j) {
  if (j < 20) return 0;
  if (j <= 40) return (j - 20) / 20.0;
  if (j <= 80) return 1 - 1.3 * (j - 40) / 40.0;
  if (j <= 160) return -0.3 + 0.3 * (j - 80) / 80.0;
  return 0;
}

TEST_F(OnlineRunTest, ActionPotentialMeasuresOfAPiecewiseLinearSpike) {
  const double base = 0.1;
  for (int32_t i = 0; i < kPoints; ++i) {
    samples[static_cast<size_t>(i)] = static_cast<float>(base + (i < 100 ? 0 : Spike(i - 100)));
  }
  const double c = 0.1, lo = c, hi = 1 - c, half = 0.5;
  // Crossing positions of the linear pieces.
  const double t1 = 20 + lo * 20, t2 = 20 + hi * 20;
  const double t3 = 40 + (1 - hi) / 1.3 * 40, t4 = 40 + (1 - lo) / 1.3 * 40, tHalf = 40 + (1 - half) / 1.3 * 40;
  const struct {
    int32_t kind;
    double expected;
  } cases[] = {
      {84, base},
      {85, 1.0},
      {86, 40 * kDt},
      {87, -0.3},
      {88, 80 * kDt},
      {89, (t2 - t1) * kDt},
      {90, (hi - lo) / ((t2 - t1) * kDt)},
      {91, t1 * kDt},
      {92, (t4 - t3) * kDt},
      {93, (lo - hi) / ((t4 - t3) * kDt)},
      {94, t3 * kDt},
      {95, (tHalf - t3) * kDt},
  };
  for (const auto& k : cases) Add(k.kind)->Constant = c;
  Analyse(0);
  for (size_t n = 0; n < std::size(cases); ++n) {
    EXPECT_NEAR(OnlineRun::GetLastResult(static_cast<int32_t>(n + 1)), cases[n].expected,
                1e-4 * std::fabs(cases[n].expected))
        << "kind " << cases[n].kind;
  }
}

// Threshold time and crossings, and Auto Bounds on a peak, through the run.
// "Maximum" with "Baseline: Cursor Intersections" over the first fifth of
// the step (samples 100 to 139, so the line runs through the first and the
// last sample). A sweep whose first or last sample there is no number has
// no baseline, and so no maximum against it; the sweeps around it measure
// against their own line.
TEST_F(OnlineRunTest, ABaselineThroughASampleThatIsNoNumberGivesNoExtremum) {
  OnlineFunctionRecord* max = Add(8);
  max->Baseline = 1;
  max->RBound = 0.2;
  ASSERT_TRUE(max->DoFit);  // no refinement: the largest corrected sample
  const int32_t first = 100, last = 139;
  auto expected = [&](const std::vector<float>& x) {
    const double s = x[first], e = x[last];
    double top = -HUGE_VAL;
    for (int32_t i = first; i <= last; ++i) {
      const double line = s + (i - first) * (e - s) / (last - first);
      top = std::max(top, static_cast<double>(static_cast<float>(x[static_cast<size_t>(i)] - line)));
    }
    return top;
  };
  const std::vector<float> clean = samples;
  struct Case {
    int32_t noNumberAt;  // -1: none
  } cases[] = {{-1}, {first}, {last}, {-1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noNumberAt);
    samples = clean;
    if (c.noNumberAt >= 0) samples[static_cast<size_t>(c.noNumberAt)] = NAN;
    Analyse(1);
    const double v = OnlineRun::GetLastResult(1);
    if (c.noNumberAt >= 0) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_NEAR(v, expected(clean), 1e-15);
      EXPECT_GT(v, 1e-12);
    }
  }
}

TEST_F(OnlineRunTest, ThresholdsAndAutomaticBounds) {
  // A sine of 5 periods over the whole trace.
  for (int32_t i = 0; i < kPoints; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * i / 80));
  OnlineFunctionRecord* t = Add(77);
  t->Constant = 0.5;
  t->CursorSource = 1;
  OnlineFunctionRecord* n = Add(99);
  n->Constant = 0.5;
  n->CursorSource = 1;
  OnlineFunctionRecord* anchored = Add(10);  // follows the crossing time
  anchored->CursorSource = 1;
  anchored->RBound = 0.1;
  anchored->CursorAnker = 1;
  Analyse(0);
  const double first = 80 * std::asin(0.5) / (2 * M_PI);
  EXPECT_NEAR(OnlineRun::GetLastResult(1), first * kDt, 1e-2 * kDt);  // the chord of 80 samples a period
  int32_t crossings = 0;
  for (int32_t i = 1; i < kPoints; ++i) {
    crossings += (samples[i - 1] < 0.5) != (samples[i] < 0.5) ? 1 : 0;
  }
  EXPECT_EQ(OnlineRun::GetLastResult(2), crossings);
  EXPECT_EQ(anchored->FirstSample, std::lround(t->ResultTime / kDt));

  // Auto Bounds: the steepest rise and the fall after it of a smooth bump
  // in the second segment.
  for (int32_t i = 0; i < kPoints; ++i) {
    const double x = (i - 200) / 15.0;
    samples[static_cast<size_t>(i)] = static_cast<float>(std::exp(-x * x));
  }
  OnlineFunctionRecord* peak = Add(8);
  peak->Baseline = 2;
  NotebookCapture::ClearLines();
  Analyse(1);
  EXPECT_NEAR(OnlineRun::GetLastResult(4), 1.0, 1e-6);
  EXPECT_LT(peak->FirstSample, 200);
  EXPECT_GT(peak->FirstSample + peak->SampleCount - 1, 200);
  EXPECT_GT(peak->LBound, 0);
  EXPECT_LT(peak->RBound, 1);
  for (const auto& line : NotebookCapture::Lines()) EXPECT_FALSE(line.alert) << line.text;
}

// Auto Bounds moves the bounds of the function the Analysis window shows:
// the window's two bound items are redrawn; the bounds of another function
// leave them alone.
TEST_F(OnlineRunTest, AutomaticBoundsRedrawTheShownFunctionsBounds) {
  OnlineDialog::ModuleInit();
  for (int32_t i = 0; i < kPoints; ++i) {
    const double x = (i - 200) / 15.0;
    samples[static_cast<size_t>(i)] = static_cast<float>(std::exp(-x * x));
  }
  OnlineFunctionRecord* other = Add(0);
  OnlineFunctionRecord* peak = Add(8);
  peak->Baseline = 2;
  struct Case {
    const char* name;
    OnlineFunctionRecord* shown;
    int32_t redraws;
  };
  const Case cases[] = {{"the peak shown", peak, 1}, {"another function shown", other, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peak->LBound = 0;
    peak->RBound = 1;
    OnlineBase::OnlineFunction = c.shown;
    const int32_t before = OnlineDialog::BoundsUpdates;
    Analyse(1);
    OnlineBase::OnlineFunction = nullptr;
    EXPECT_GT(peak->LBound, 0);
    EXPECT_LT(peak->RBound, 1);
    EXPECT_EQ(OnlineDialog::BoundsUpdates - before, c.redraws);
  }
}

}  // namespace


namespace {

// The result store of graph 0 in window 1: entry 0 plots function 2 (Y)
// over function 1 (X), both constants read from user values 1 and 2, so
// the test feeds the values of each sweep.
class ResultStoreTest : public OnlineRunTest {
 protected:
  void SetUp() override {
    OnlineRunTest::SetUp();
    Setup::Settings.OnlineSweeps = 100;
    Setup::Settings.OnlineMaxSwp = 10;
    Setup::Settings.OnlineExtend = false;
    OnlineRun::ReallocateMatrix(100, 16);
    analysis.root->GraphWindow[0] = 1;
    graph = &analysis.method->Graph[0];
    graph->On = true;
    graph->Entry[0].On = true;
    graph->Entry[0].XFunction = 1;
    graph->Entry[0].YFunction = 2;
    graph->XScaling.ScaleMode = graph->YScaling.ScaleMode = 0;
    for (int16_t v : {1, 2, 3, 4}) Add(28)->SourceVal = v;
    for (int32_t v = 0; v < 4; ++v) Setup::Settings.Values[v] = LongMath::NaN;
    Analyse(0);  // a new series: the ring restarts, with nothing of this sweep
  }
  void Feed(double x, double y, double x2 = LongMath::NaN, double y2 = LongMath::NaN) {
    Setup::Settings.Values[0] = x;
    Setup::Settings.Values[1] = y;
    Setup::Settings.Values[2] = x2;
    Setup::Settings.Values[3] = y2;
    Analyse(1);
  }
  // Clears the graphs and starts a new series whose first sweep stores
  // nothing.
  void Restart() {
    OnlineRun::ClearGraphs();
    for (int32_t v = 0; v < 4; ++v) Setup::Settings.Values[v] = LongMath::NaN;
    Analyse(0);
  }
  OnlineGraphDescriptor& D() { return OnlineGraphs::GraphDescr[0]; }
  std::vector<int32_t> Order(bool all = true) {
    std::vector<int32_t> out;
    int32_t index = 0, state = 0;
    while (OnlineRun::ForEachDo(0, all, index, state)) out.push_back(index);
    return out;
  }
  OnlineGraphRecord* graph = nullptr;
};

TEST_F(ResultStoreTest, AFullRingWrapsOrGrows) {
  // The first sweep fed NaN: the slot was given back.
  EXPECT_EQ(D().Newest, -1);
  EXPECT_TRUE(Order().empty());
  for (int32_t k = 0; k < 150; ++k) Feed(k, 2 * k);
  EXPECT_EQ(D().Newest, 49);
  EXPECT_EQ(D().Highest, 99);
  std::vector<int32_t> expected;
  for (int32_t i = 50; i <= 99; ++i) expected.push_back(i);
  for (int32_t i = 0; i <= 49; ++i) expected.push_back(i);
  EXPECT_EQ(Order(), expected);
  EXPECT_EQ(Order(false), std::vector<int32_t>{49});
  EXPECT_EQ(OnlineRun::GetResult_X(49, 0, 0), 149);
  EXPECT_EQ(OnlineRun::GetResult_Y(50, 0, 0), 100);
  EXPECT_TRUE(std::isnan(OnlineRun::GetResult_X(100, 0, 0)));
  EXPECT_TRUE(std::isnan(OnlineRun::GetResult_X(-1, 0, 0)));

  // With "OnlineExtend" the 101st sweep grows the ring by 1024.
  Setup::Settings.OnlineExtend = true;
  Restart();
  for (int32_t k = 0; k < 150; ++k) Feed(k, k);
  EXPECT_EQ(D().ValuesSize, 1124);
  EXPECT_EQ(D().Newest, 149);
  EXPECT_EQ(OnlineRun::GetResult_X(0, 0, 0), 0);
  EXPECT_EQ(OnlineRun::GetResult_X(149, 0, 0), 149);
}

TEST_F(ResultStoreTest, SlotsOfNothingAreGivenBackAndGapsKept) {
  Feed(1, 1);
  Feed(LongMath::NaN, LongMath::NaN);
  EXPECT_EQ(D().Newest, 0);  // given back
  graph->Entry[1] = graph->Entry[0];
  graph->Entry[1].XFunction = 3;
  graph->Entry[1].YFunction = 4;
  Feed(2, 2, LongMath::NaN, LongMath::NaN);  // the second entry NaN: stored as a gap
  EXPECT_EQ(D().Newest, 1);
  EXPECT_EQ(OnlineRun::GetResult_X(1, 0, 0), 2);
  EXPECT_TRUE(std::isnan(OnlineRun::GetResult_Y(1, 0, 1)));
}

TEST_F(ResultStoreTest, AutomaticLimits) {
  graph->XScaling.ScaleMode = graph->YScaling.ScaleMode = 2;
  graph->XScaling.NiceValues = graph->YScaling.NiceValues = false;
  struct Case {
    std::vector<std::pair<double, double>> points;
    uint8_t yAxis;
    bool includeZero;
    double xMin, xMax, yMin, yMax;
  } cases[] = {
      {{{5, 5}}, 0, false, 4.5, 5.5, 4.5, 5.5},      // one point: 10 % either side
      {{{0, 0}}, 0, false, 0, 1, 0, 1},              // the value 0: 0..1
      {{{1, -2}, {3, 4}, {2, 1}}, 0, false, 1, 3, -2, 4},
      {{{1, -2}, {3, 4}, {2, 1}}, 1, false, 1, 3, 1, 4},  // log axis: negatives ignored
      {{{1, 2}, {3, 4}}, 0, true, 1, 3, 0, 4},
  };
  for (const Case& c : cases) {
    graph->YScaling.AxisType = c.yAxis;
    graph->YScaling.IncludeZero = c.includeZero;
    Restart();
    for (const auto& p : c.points) Feed(p.first, p.second);
    EXPECT_DOUBLE_EQ(D().XMin, c.xMin) << c.points.size();
    EXPECT_DOUBLE_EQ(D().XMax, c.xMax) << c.points.size();
    EXPECT_DOUBLE_EQ(D().YMin, c.yMin) << c.points.size();
    EXPECT_DOUBLE_EQ(D().YMax, c.yMax) << c.points.size();
    // The scaling record follows the limits found.
    EXPECT_DOUBLE_EQ(graph->YScaling.Max, c.yMax);
  }
  // A new series whose first sweep has no valid value leaves the limits
  // (those of the last case, 0..4) as they are, "Include Zero" or not: zero
  // widens a range of values, it makes none.
  for (const bool includeZero : {false, true}) {
    graph->YScaling.IncludeZero = includeZero;
    Restart();
    EXPECT_DOUBLE_EQ(D().YMin, 0) << includeZero;
    EXPECT_DOUBLE_EQ(D().YMax, 4) << includeZero;
    EXPECT_DOUBLE_EQ(graph->YScaling.Max, 4) << includeZero;
  }
}

// A fixed, centred axis moves its drawn range to the values; the limits
// the user typed stay in the graph record.
TEST_F(ResultStoreTest, AFixedCentredAxisKeepsItsTypedLimits) {
  graph->YScaling.Centered = true;
  graph->YScaling.NiceValues = false;
  graph->YScaling.Min = -1;
  graph->YScaling.Max = 1;
  Restart();
  // A new series' first sweep rescales.
  Setup::Settings.Values[0] = 1;
  Setup::Settings.Values[1] = 5;
  Analyse(0);
  ASSERT_EQ(D().Newest, 0);
  EXPECT_DOUBLE_EQ((D().YMin + D().YMax) / 2, 5);
  EXPECT_DOUBLE_EQ(graph->YScaling.Min, -1);
  EXPECT_DOUBLE_EQ(graph->YScaling.Max, 1);
}

TEST_F(ResultStoreTest, NormalisationAndSorting) {
  graph->Normalize = 1;
  Feed(1, 2);
  Feed(2, 4);
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(0, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(1, 0, 0), 1);
  // A reference of no width yet (the first value of mode 2, a first 0 in
  // mode 1) gives 0: the point is stored, not lost as 0/0.
  graph->Normalize = 2;
  Restart();
  Feed(1, 2);
  Feed(2, 4);
  EXPECT_EQ(D().Newest, 1);
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(1, 0, 0), 1);
  graph->Normalize = 1;
  Restart();
  Feed(1, 0);
  Feed(2, 4);
  EXPECT_EQ(D().Newest, 1);
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(1, 0, 0), 1);
  // A wrapped ring: every stored slot follows the new reference.
  OnlineRun::ReallocateMatrix(10, 16);
  Restart();
  for (int32_t k = 1; k <= 12; ++k) Feed(k, k);  // the ring wraps at 10
  Feed(13, 26);  // a new maximum
  for (int32_t i = 0; i <= D().Highest; ++i) {
    const double x = OnlineRun::GetResult_X(i, 0, 0);
    if (i == D().Newest) continue;
    EXPECT_NEAR(OnlineRun::GetResult_Y(i, 0, 0), x / 26, 1e-12) << i;
  }
  EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(D().Newest, 0, 0), 1);

  // Sorting by X: the newest value moves back to its place.
  graph->Normalize = 0;
  graph->Sort = true;
  Restart();
  for (double x : {1.0, 4.0, 2.0, 3.0}) Feed(x, 10 * x);
  std::vector<double> xs;
  for (int32_t i : Order()) xs.push_back(OnlineRun::GetResult_X(i, 0, 0));
  EXPECT_EQ(xs, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(OnlineRun::GetResult_Y(1, 0, 0), 20);
}

TEST_F(ResultStoreTest, WrapPagesOfAFixedTimeAxis) {
  graph->XScaling.Min = 0;
  graph->XScaling.Max = 10;
  for (uint8_t wrap : {1, 2}) {
    graph->Wrap = wrap;
    Restart();
    for (double x : {2.0, 6.0, 9.5, 10.2}) Feed(x, 1);
    EXPECT_EQ(D().WrapPage, 1) << int(wrap);
    EXPECT_DOUBLE_EQ(D().XMin, 10);
    EXPECT_DOUBLE_EQ(D().XMax, 20);
    if (wrap == 1) {
      EXPECT_EQ(Order(), std::vector<int32_t>{0});  // the ring restarts with that sweep
      EXPECT_DOUBLE_EQ(OnlineRun::GetResult_X(0, 0, 0), 10.2);
    } else {
      EXPECT_EQ(Order().size(), 4u);  // the points stay
    }
  }
  // A page width that is not positive never wraps.
  graph->Wrap = 1;
  graph->XScaling.Max = 0;
  Restart();
  for (double x : {2.0, 60.0, 95.0}) Feed(x, 1);
  EXPECT_EQ(D().WrapPage, 0);
  EXPECT_EQ(Order().size(), 3u);
}

TEST_F(ResultStoreTest, SharedXAxisFollowsTheFirstGraphUnlessItIsFixed) {
  analysis.root->GraphWindow[1] = 1;
  analysis.method->Graph[1] = *graph;
  analysis.method->ShareX1 = true;
  graph->XScaling.ScaleMode = 2;
  graph->XScaling.NiceValues = false;
  Feed(3, 1);
  Feed(7, 1);
  Feed(5, 1);
  EXPECT_DOUBLE_EQ(OnlineGraphs::GraphDescr[1].XMin, 3);
  EXPECT_DOUBLE_EQ(OnlineGraphs::GraphDescr[1].XMax, 7);
  // The first graph fixed: no synchronisation.
  graph->XScaling.ScaleMode = 0;
  analysis.method->Graph[1].XScaling.ScaleMode = 2;
  analysis.method->Graph[1].XScaling.NiceValues = false;
  Restart();
  Feed(20, 1);
  Feed(30, 1);
  EXPECT_DOUBLE_EQ(OnlineGraphs::GraphDescr[1].XMin, 20);
  EXPECT_NE(OnlineGraphs::GraphDescr[0].XMin, 20);
}

}  // namespace

namespace {

// The method of a series in the pool modes: the sequence's analysis name
// selects it at the series' first sweep; in the assigned mode a missing one
// is copied, but only when the program is not busy.
TEST_F(OnlineRunTest, TheSequenceNamesTheMethodOfTheSeries) {
  Strings::Assign(analysis.method->Name, "First");
  Add(28)->Constant = 1;
  auto* second = static_cast<OnlineMethodRecord*>(Tree::Create(analysis.tree, analysis.root));
  OnlineProcs::FillDefaultMethod(analysis.root, second);
  Strings::Assign(second->Name, "Second");
  OnlineFunctionRecord* two = static_cast<OnlineFunctionRecord*>(Tree::Create(analysis.tree, second));
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(two, 28));
  two->Constant = 2;
  Strings::Assign(stim->AnalName, "Second");
  struct Case {
    int8_t control;
    const char* name;
    bool acquiring;
    double result;  // of function 1
    const char* alert;
  } cases[] = {
      {0, "Second", false, 1, nullptr},  // the selected method
      {1, "Second", false, 2, nullptr},
      {1, "None", false, 1, nullptr},
      {2, "None", false, 1, "Creating Analysis-Plot failed: Analysis method \"None\" not found"},
      {2, "None", true, 1, nullptr},  // busy: no copy
  };
  for (const Case& c : cases) {
    Setup::Settings.OnlineControl = c.control;
    Strings::Assign(stim->AnalName, Strings::CStr::Z(c.name));
    OnlineBase::OnlineMethod = analysis.method;
    StimBase::State.Acquiring = c.acquiring;
    // The loaded analysis is the one in use; it does not know "None".
    OnlineBase::UseAssignedPool = true;
    OnlineBase::MasterRoot = analysis.root;
    NotebookCapture::ClearLines();
    Analyse(0);
    EXPECT_EQ(OnlineRun::GetLastResult(1), c.result) << int(c.control) << c.name;
    const bool alerted = !NotebookCapture::Lines().empty() && NotebookCapture::Lines().back().alert;
    EXPECT_EQ(alerted, c.alert != nullptr) << int(c.control) << c.name;
    if (c.alert != nullptr && alerted) {
      EXPECT_EQ(NotebookCapture::Lines().back().text, c.alert);
    }
    // Later sweeps of the series keep the method.
    Strings::Assign(stim->AnalName, "First");
    Analyse(1);
    EXPECT_EQ(OnlineRun::GetLastResult(1), c.result);
  }
  OnlineBase::UseAssignedPool = false;
  OnlineBase::MasterRoot = nullptr;
  StimBase::State.Acquiring = false;
  Setup::Settings.OnlineControl = 0;
  // "No Analysis": nothing is evaluated, the sweep is not counted.
  Setup::Settings.OnlineControl = 3;
  const int32_t counted = OnlineRun::SweepNumber;
  OnlineRun::ResultMatrixPtr[0] = 7;
  Analyse(0);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 7);
  EXPECT_EQ(OnlineRun::SweepNumber, counted);
  Setup::Settings.OnlineControl = 0;
}

// Without "WipeAtStart" the time origin runs on from series to series, and
// the Notebook header is written at each new series.
TEST_F(OnlineRunTest, WithoutWipeAtStartTheTimeRunsOn) {
  Setup::Settings.WipeAtStart = false;
  Add(1)->ToNotebook = true;
  Analyse(0);
  Analyse(2);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 2);
  Analyse(0);  // the next series starts with the first sweep again
  EXPECT_EQ(OnlineRun::GetLastResult(1), 0);  // the same time, the origin kept
  int32_t headers = 0;
  for (const auto& line : NotebookCapture::Lines()) headers += line.text.rfind("Sweep #", 0) == 0 ? 1 : 0;
  EXPECT_EQ(headers, 2);
  // A clear restarts the origin.
  sweeps[0]->Time += 50;
  OnlineRun::ClearGraphs();
  Analyse(1);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 0);
}

}  // namespace

namespace {

// Amplitudes read from a second trace: interpolated between samples,
// averaged, aligned by time; positions outside it give NaN.
TEST_F(OnlineRunTest, SecondTraceAmplitudes) {
  std::vector<float> volts(100);
  for (int32_t i = 0; i < 100; ++i) volts[static_cast<size_t>(i)] = static_cast<float>(0.01 * i);
  TraceRecord* second = sweeptree::AddTrace(data, sweeps[0], 2);
  ASSERT_NE(second, nullptr);
  second->XInterval = 2 * kDt;  // half the rate of the current trace
  Strings::Assign(second->YUnit, "V");
  ASSERT_NE(sweeptree::Hold(data, second, volts), nullptr);
  ASSERT_EQ(second->DataPoints, 100);
  char unit[8] = {};
  struct Case {
    double position;  // on the current trace
    int32_t averaging;
    double expected;
  } cases[] = {
      {100, 1, 0.5},             // sample 50 of the second trace
      {101, 1, 0.505},           // halfway to sample 51
      {101, 3, 0.505},           // means of 3 around both neighbours
      {198, 1, 0.99},            // its last sample
      {199, 1, LongMath::NaN},   // beyond it
      {-2, 1, LongMath::NaN},
  };
  for (const Case& c : cases) {
    const double v = OnlineFit::IndexToAmplitude(stim, series, sweeps[0], traces[0], c.position, 2, c.averaging, unit);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v)) << c.position;
    } else {
      EXPECT_NEAR(v, c.expected, 1e-6) << c.position << " " << c.averaging;
    }
  }
  EXPECT_STREQ(unit, "V");
  // An action-potential measure over an empty range: NaN.
  OnlineFunctionRecord* f = Add(85);
  f->LBound = 0.5;
  f->RBound = 0.5;
  Analyse(0);
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(1)));
}

}  // namespace

namespace {

// The threshold search with averaging in coarse steps: a crossing behind
// the last whole step (40 samples, averaging 3, the step at sample 37) is
// found, not passed over.
TEST_F(OnlineRunTest, TheThresholdSearchExaminesTheTailOfTheRange) {
  for (int32_t i = 0; i < kPoints; ++i) samples[static_cast<size_t>(i)] = i < 37 ? 0.0f : 1.0f;
  for (int32_t kind : {77, 99}) {
    OnlineFunctionRecord* f = Add(kind);
    f->CursorSource = 1;  // the first 40 samples of the trace
    f->LBound = 0;
    f->RBound = 40.0 / kPoints;
    f->AvgPoints = 3;
    f->Constant = 0.9;
    f->SearchDir = 0;
  }
  Analyse(0);
  // Means of 3 from position 36: 2/3, then 1 at 37; the crossing lies at
  // 37 + 3 div 2 - (1 - 0.9) / (1 - 2/3) = 37.7.
  EXPECT_NEAR(OnlineRun::GetLastResult(1), 37.7 * kDt, 1e-9);
  EXPECT_EQ(OnlineRun::GetLastResult(2), 1);
}

// The action-potential measures of the last segment: its baseline is the
// segment before, and no segment after it only adds no duration.
TEST_F(OnlineRunTest, ActionPotentialMeasuresOfTheLastSegment) {
  // Segment 2 (samples 100..299) at 1, segment 3 (300..399) at 1 with a
  // spike to 6 at sample 350.
  for (int32_t i = 100; i < kPoints; ++i) samples[static_cast<size_t>(i)] = 1.0f;
  samples[350] = 6.0f;
  for (int32_t kind : {84, 85, 86}) Add(kind, 1);  // the third segment
  Analyse(0);
  EXPECT_DOUBLE_EQ(OnlineRun::GetLastResult(1), 1);
  EXPECT_DOUBLE_EQ(OnlineRun::GetLastResult(2), 5);
  EXPECT_NEAR(OnlineRun::GetLastResult(3), 50 * kDt, 1e-12);
}

// Segments whose durations over the sample interval fall just below whole
// counts in doubles (9 ms / 90 us is 99.99999999999999): the baseline is the
// whole first segment and the measuring range runs to the last sample of
// the third.
TEST_F(OnlineRunTest, ActionPotentialRangesOfSegmentsJustBelowWholeCounts) {
  constexpr double dt = 9e-5;
  stim->SampleInterval = dt;
  trace.XInterval = dt;
  const double durations[3] = {0.009, 0.018, 0.009};  // 100, 200 and 100 samples
  for (int32_t s = 1; s <= 3; ++s) static_cast<StimSegmentRecord*>(Tree::Get(channel, s))->Duration = durations[s - 1];
  for (int32_t i = 0; i < kPoints; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(i);  // a ramp
  const double baseline = Sum(0, 99) / 100;
  struct Case {
    int32_t kind;
    double expected;
  } cases[] = {
      {84, baseline},                                       // the mean of samples 0..99
      {85, samples[kPoints - 1] - baseline},                // the peak at the last sample
      {86, (kPoints - 1 - 100) * dt},                       // its time in the segment
  };
  for (const Case& c : cases) {
    OnlineFunctionRecord* f = Add(c.kind);
    f->LBound = 0;
    f->RBound = 1;
  }
  Analyse(0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_NEAR(OnlineRun::GetLastResult(static_cast<int32_t>(k + 1)), cases[k].expected, 1e-9)
        << "kind " << cases[k].kind;
  }
}

// An equation error names the same 1-based position in the Notebook as in
// the Analysis window's alert.
TEST_F(OnlineRunTest, AnEquationErrorNamesItsPositionAsTheEditorDoes) {
  OnlineFunctionRecord* f = Add(27);
  Strings::Assign(f->ParseText, "1+");
  Analyse(0);
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(1)));
  std::string notebook;
  for (const std::string& line : Lines()) {
    if (line.find(" at position ") != std::string::npos) notebook = line;
  }
  ASSERT_FALSE(notebook.empty());
  Alert::ClearMessages();
  OnlineBase::OnlineFunction = f;
  EXPECT_FALSE(OnlineProcs::CheckParserText(true));
  OnlineBase::OnlineFunction = nullptr;
  ASSERT_EQ(Alert::Messages().size(), 1u);
  const std::string& alert = Alert::Messages()[0];
  const std::string tail = notebook.substr(notebook.find(" at position "));
  EXPECT_EQ(alert.substr(alert.size() - std::min(alert.size(), tail.size())), tail);
}

}  // namespace

namespace {

// Bounds that are no numbers, read from an analysis file, come back as the
// whole segment with the loader's warning; bounds far outside the trace are
// clipped to it before they become sample indices.
TEST_F(OnlineRunTest, BoundsFromAFileMeasureWithinTheTrace) {
  struct Case {
    double left, right;
    bool repaired;
    int32_t first, last;  // the samples measured
  } cases[] = {
      {LongMath::NaN, 1.0, true, 100, 299},  // the second segment
      {0.0, std::numeric_limits<double>::infinity(), true, 100, 299},
      {0.0, 1e20, false, 100, kPoints - 1},  // to the trace's end
      {-1e20, 1.0, false, 0, 299},           // from its start
  };
  OnlineFunctionRecord* f = Add(10);
  for (const Case& c : cases) {
    f->LBound = c.left;
    f->RBound = c.right;
    // Through the file image, as an ".onl" file brings the function.
    void* image = nullptr;
    ASSERT_TRUE(OnlineFile::RamToFile(f, 2, image));
    std::vector<uint8_t> area(sizeof(OnlineFunctionRecord), 0);
    std::memcpy(area.data(), image, 168);
    NotebookCapture::ClearLines();
    ASSERT_TRUE(OnlineFile::FileToRam(area.data(), 2, 168, false));
    const auto* loaded = reinterpret_cast<const OnlineFunctionRecord*>(area.data());
    f->LBound = loaded->LBound;
    f->RBound = loaded->RBound;
    const bool warned = !Lines().empty() && Lines().back() == "Loading Analysis Tree: values out of range corrected !";
    EXPECT_EQ(warned, c.repaired) << c.left << " " << c.right;
    if (c.repaired) {
      EXPECT_EQ(f->LBound, 0.0);
      EXPECT_EQ(f->RBound, 1.0);
    }
    Analyse(0);
    EXPECT_NEAR(OnlineRun::GetLastResult(1), Sum(c.first, c.last) / (c.last - c.first + 1), 1e-18)
        << c.left << " " << c.right;
  }
}

}  // namespace
