// The arrays of the trace-valued functions against the test's own
// arithmetic on the samples: the stretch, Q, dt, 1/x, ln, log, the X axis,
// the stimulus (ramps only too), histograms against direct binning; a
// stored parametric entry recomputed; the validity of entries.
#include "analysis/ParametricPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "base/IOBytes.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/MatFile.h"
#include "tests/analysis/RunFixture.h"

namespace {

using namespace analysistest;

class ParametricPlotTest : public OnlineRunTest {
 protected:
  OnlineEntrySource Source(uint8_t kind, int32_t first, int32_t count, int32_t operand = 0) {
    OnlineEntrySource s{};
    s.TraceCount = 1;
    s.Kind = kind;
    s.FirstSample = first;
    s.SampleCount = count;
    s.AvgPoints = operand;
    return s;
  }
  std::vector<float> Data(const OnlineEntrySource& s) {
    std::vector<float> out(4096);
    std::vector<double> spectrum(1024);
    int32_t count = -1;
    const TraceRecord* t = nullptr;
    Record();
    EXPECT_TRUE(ParametricPlot::GetFunctionData(0, 0, series, sweeps[0], s, out.data(), spectrum.data(), 4096, count, t));
    out.resize(static_cast<size_t>(std::max(count, 0)));
    return out;
  }
  float S(int32_t i) const { return samples[static_cast<size_t>(i)]; }
};

TEST_F(ParametricPlotTest, TraceTransformsFollowTheSamples) {
  const int32_t first = 100, n = 200;
  struct Case {
    uint8_t kind;
    int32_t count;
    std::function<double(int32_t)> expected;  // value i of the array
    const char* equation = "";                // of a trace equation
  } cases[] = {
      {39, n, [&](int32_t i) { return S(first + i); }},
      {41, n, [&](int32_t i) { return 1 / static_cast<double>(S(first + i)); }},
      {43, n, [&](int32_t i) { return std::log(std::fabs(S(first + i))); }},
      {45, n, [&](int32_t i) { return std::log10(std::fabs(S(first + i))); }},
      {70, n - 1, [&](int32_t i) { return (static_cast<double>(S(first + i + 1)) - S(first + i)) / kDt; }},
      {47, n, [&](int32_t i) { return (first + i) * kDt; }},
      // Every point of the stretch, which starts at sample `first`.
      {78, n, [&](int32_t i) { return 2.0 * S(first + i); }, "y*2"},
  };
  for (const Case& c : cases) {
    OnlineEntrySource source = Source(c.kind, first, n);
    Strings::Assign(Strings::Str(source.ParseText), Strings::CStr::Z(c.equation));
    const std::vector<float> a = Data(source);
    ASSERT_EQ(static_cast<int32_t>(a.size()), c.count) << int(c.kind);
    for (int32_t i = 0; i < c.count; i += 17) {
      EXPECT_NEAR(a[static_cast<size_t>(i)], c.expected(i), 1e-5 * std::fabs(c.expected(i)) + 1e-30) << int(c.kind) << " " << i;
    }
  }
  // Q: the running trapezoid sum, one value fewer.
  const std::vector<float> q = Data(Source(40, first, n));
  ASSERT_EQ(q.size(), static_cast<size_t>(n - 1));
  double sum = 0;
  for (int32_t i = 1; i < n; ++i) {
    sum += (static_cast<double>(S(first + i - 1)) + S(first + i)) * kDt / 2;
    EXPECT_NEAR(q[static_cast<size_t>(i - 1)], sum, 1e-6 * std::fabs(sum)) << i;
  }
  // Logarithms of (near) zero take their floor values.
  samples[100] = 0;
  EXPECT_NEAR(Data(Source(43, 100, 1))[0], -73.682724, 1e-4);
  EXPECT_NEAR(Data(Source(45, 100, 1))[0], -32, 1e-6);
}

TEST_F(ParametricPlotTest, StimulusAndRampsOnly) {
  // The second segment becomes a ramp from the first level to its own.
  auto* ramp = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  ramp->SegmentClass = Stim::Ramp;
  const std::vector<float> a = Data(Source(25, 50, 10));
  ASSERT_EQ(a.size(), 350u);  // from sample 50 to the trace's end
  EXPECT_FLOAT_EQ(a[0], -0.07f);
  EXPECT_FLOAT_EQ(a[49], -0.07f);
  for (int32_t j : {0, 99, 199}) {
    EXPECT_NEAR(a[static_cast<size_t>(50 + j)], -0.07 + (0.01 + 0.07) / 200 * (j + 1), 1e-7) << j;
  }
  EXPECT_FLOAT_EQ(a[250], -0.07f);
  // Ramps only: the ramp's values alone.
  OnlineEntrySource s = Source(25, 50, 10);
  s.DoFit = 1;
  const std::vector<float> r = Data(s);
  ASSERT_EQ(r.size(), 200u);
  EXPECT_NEAR(r[0], -0.07 + 0.08 / 200, 1e-7);
  // The trace over ramps only: the samples of the ramp segment.
  OnlineEntrySource t = Source(39, 50, 300);
  t.DoFit = 1;
  const std::vector<float> kept = Data(t);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept[0], S(100));
  EXPECT_EQ(kept[199], S(299));
}

TEST_F(ParametricPlotTest, HistogramsAgainstDirectBinning) {
  trace.YRange = 1e-9;
  OnlineRun::ClearGraphs();  // a new scale: the range follows the trace
  const int32_t bins = 20;
  const std::vector<float> counts = Data(Source(50, 0, kPoints, bins));
  ASSERT_EQ(counts.size(), static_cast<size_t>(bins));
  const double r = 1e-9, w = 2 * r / bins;
  std::vector<float> direct(bins, 0);
  for (int32_t i = 0; i < kPoints; ++i) {
    const double k = std::trunc((r + S(i)) / w);
    if (k >= 0 && k < bins) direct[static_cast<size_t>(k)] += 1;
  }
  EXPECT_EQ(counts, direct);
  const std::vector<float> edges = Data(Source(51, 0, kPoints, bins));
  ASSERT_EQ(edges.size(), static_cast<size_t>(bins));
  EXPECT_FLOAT_EQ(edges[0], static_cast<float>(-r));
  EXPECT_FLOAT_EQ(edges[10], static_cast<float>(10 * w - r));
  // Bins are held to 1024.
  EXPECT_EQ(Data(Source(50, 0, kPoints, 5000)).size(), 1024u);
  EXPECT_TRUE(Data(Source(50, 0, kPoints, 0)).empty());
}

// The automatic X range of a histogram graph spans the bins that hold
// counts; a trace whose samples all fall into one bin gives that bin's
// width, whether it lies inside or is the last one (the range 2 % wider on
// either side).
TEST_F(ParametricPlotTest, AHistogramOfOneBinSpansThatBin) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  trace.YRange = 1e-9;
  constexpr int32_t kBins = 10;
  constexpr double kWidth = 2e-10;  // 2 x 1 nA over 10 bins
  for (int32_t kind : {51, 50}) {
    OnlineFunctionRecord* f = Add(kind);
    f->AvgPoints = kBins;
    f->CursorSource = 1;
  }
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.XScaling.ScaleMode = 2;
  g.XScaling.NiceValues = false;
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  const struct {
    float sample;
    double bin;  // the bin's lower edge
  } cases[] = {{1e-10F, 0.0}, {9e-10F, 8e-10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bin);
    std::fill(samples.begin(), samples.end(), c.sample);
    OnlineRun::ClearGraphs();
    Analyse(0);
    EXPECT_NEAR(d.XMin, c.bin - 0.02 * kWidth, 1e-16);
    EXPECT_NEAR(d.XMax, c.bin + 1.02 * kWidth, 1e-16);
  }
  StimBase::State.DataFile.ViveroRoot = nullptr;
  ParametricPlot::Shutdown();
}

// A trace of one value on an automatic axis gets a range around it, as a
// single value does in a graph of one value per sweep: 10 % of the value
// either side, 0..1 for the value 0 (not a range of no width).
TEST_F(ParametricPlotTest, AConstantTraceGetsARangeAroundItsValue) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  for (int32_t kind : {47, 39}) Add(kind)->CursorSource = 1;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.YScaling.ScaleMode = 2;
  g.YScaling.NiceValues = false;
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  for (const float value : {-2e-10F, 0.0F}) {
    SCOPED_TRACE(value);
    std::fill(samples.begin(), samples.end(), value);
    OnlineRun::ClearGraphs();
    Analyse(0);
    const double spread = value != 0 ? 0.1 * std::fabs(value) : 0;
    EXPECT_NEAR(d.YMin, value != 0 ? value - spread : 0, 1e-18);
    EXPECT_NEAR(d.YMax, value != 0 ? value + spread : 1, 1e-18);
  }
  StimBase::State.DataFile.ViveroRoot = nullptr;
  ParametricPlot::Shutdown();
}

// A parametric entry (the trace over its X axis) stored with a sweep is
// recomputed from the data tree.
TEST_F(ParametricPlotTest, AStoredEntryIsRecomputed) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  OnlineFunctionRecord* x = Add(47);
  OnlineFunctionRecord* y = Add(39);
  x->CursorSource = y->CursorSource = 1;
  x->RBound = y->RBound = 0.5;
  analysis.FirstGraph(1, 2);
  EXPECT_TRUE(OnlineRun::IsParametric(0));
  EXPECT_TRUE(OnlineRun::HasParametric());
  Analyse(0);
  const SeriesRecord* s = nullptr;
  const SweepRecord* w = nullptr;
  const float *xs = nullptr, *ys = nullptr;
  const double *xl = nullptr, *yl = nullptr;
  int32_t count = 0;
  bool isLong = true;
  ASSERT_TRUE(ParametricPlot::LoadOne(0, 0, 0, s, w, xs, ys, xl, yl, count, isLong));
  EXPECT_EQ(w, sweeps[0]);
  EXPECT_FALSE(isLong);
  ASSERT_EQ(count, 200);
  EXPECT_EQ(ys[150], S(150));
  EXPECT_NEAR(xs[150], 150 * kDt, 1e-9);
  // The axes take their units from the trace at the series' start.
  EXPECT_STREQ(OnlineGraphs::GraphDescr[0].XUnit, "s");
  EXPECT_STREQ(OnlineGraphs::GraphDescr[0].YUnit, "A");
  EXPECT_STREQ(y->ResultUnit, "A");
  StimBase::State.DataFile.ViveroRoot = nullptr;
  ParametricPlot::Shutdown();
}

// The thinning factor of "CompressVectors": halvings of the page's sample
// count until about four values per pixel remain.
TEST(ParametricThinning, FactorsAndDegenerateInputs) {
  struct Case {
    const char* what;
    double width, interval;
    int32_t pixels, count, factor;
  } cases[] = {
      {"fits the window", 0.07, 1e-4, 400, 700, 1},
      {"exactly at the limit", 0.1599, 1e-4, 400, 2000, 1},
      {"one halving", 0.07, 1e-4, 100, 700, 2},
      {"four halvings", 1.0, 1e-4, 200, 10000, 16},
      {"no drawing area", 1.0, 1e-4, 0, 10000, 1},
      {"no sample interval", 1.0, 0, 100, 10000, 1},
      {"no page width", 0, 1e-4, 100, 10000, 1},
      {"page width not a number", std::nan(""), 1e-4, 100, 10000, 1},
      {"a huge width stops past the array", 1e300, 1e-4, 100, 1000, 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParametricPlot::ThinningFactor(c.width, c.interval, c.pixels, c.count), c.factor) << c.what;
  }
}

// Without an analysis window a time-over-time entry is loaded whole: the
// thinning needs a drawing area.
TEST_F(ParametricPlotTest, NoWindowNoThinning) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  Setup::Settings.CompressVectors = true;
  trace.TimeCourse = true;
  series->PageWidth = 100.0;
  OnlineFunctionRecord* x = Add(47);
  OnlineFunctionRecord* y = Add(39);
  x->CursorSource = y->CursorSource = 1;
  analysis.FirstGraph(1, 2);
  Analyse(0);
  const SeriesRecord* s = nullptr;
  const SweepRecord* w = nullptr;
  const float *xs = nullptr, *ys = nullptr;
  const double *xl = nullptr, *yl = nullptr;
  int32_t count = 0;
  bool isLong = true;
  ASSERT_TRUE(ParametricPlot::LoadOne(0, 0, 0, s, w, xs, ys, xl, yl, count, isLong));
  EXPECT_EQ(count, kPoints);
  EXPECT_EQ(ys[150], S(150));
  Setup::Settings.CompressVectors = false;
  StimBase::State.DataFile.ViveroRoot = nullptr;
  ParametricPlot::Shutdown();
}

TEST_F(ParametricPlotTest, EntryValidity) {
  Add(39);                 // 1 trace
  Add(40)->DoFit = true;   // 2 Q, "Ramps only" unlike the trace
  Add(10);                 // 3 a value
  Add(50);                 // 4 histogram
  Add(51);                 // 5 its bins
  struct Case {
    int16_t x, y;
    bool valid;
    const char* message;
  } cases[] = {
      {1, 1, true, ""},
      {1, 2, false, "The \"Ramps\" flag must be equal in both entries."},
      {1, 3, false, "Entry contains invalid combination of function types."},
      {5, 4, true, ""},
      {4, 4, false, "Entry contains invalid combination of function types."},
      {3, 9, false, "NIL function."},
      {0, 3, false, "Entry contains invalid combination of function types."},  // index 0 becomes 1
  };
  for (const Case& c : cases) {
    OnlineEntryRecord e{};
    e.XFunction = c.x;
    e.YFunction = c.y;
    char message[80] = {};
    EXPECT_EQ(ParametricPlot::IsEntryValid(e, message), c.valid) << c.x << " " << c.y;
    EXPECT_STREQ(message, c.message) << c.x << " " << c.y;
    EXPECT_GE(e.XFunction, 1);
  }
}

}  // namespace

namespace {

// Exports of a parametric entry (the trace over its X axis) stored with two
// sweeps of 200 and 100 values.
class ParametricExportTest : public ParametricPlotTest {
 protected:
  void SetUp() override {
    ParametricPlotTest::SetUp();
    Setup::Settings.OnlineMaxSwp = 10;  // parametric rings hold 10 sweeps
    StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
    x = Add(47);
    y = Add(39);
    x->CursorSource = y->CursorSource = 1;
    x->RBound = y->RBound = 0.5;
    analysis.FirstGraph(1, 2);
    Analyse(0);
    x->RBound = y->RBound = 0.25;
    Analyse(1);
    selection[0][0] = true;
  }
  void TearDown() override {
    StimBase::State.DataFile.ViveroRoot = nullptr;
    ParametricPlot::Shutdown();
    ParametricPlotTest::TearDown();
  }
  bool Open(const char* name) {
    Strings::Assign(ExpBase::FileName, Strings::CStr::Z(name));
    ExpBase::WritingOK = true;
    return IOBytes::Open(Strings::CStr::Z(name), nullptr, IOBase::OpenWrite | IOBase::OpenCreate, ExpBase::IOHandle);
  }
  std::vector<std::string> ReadLines(const std::string& name) {
    std::ifstream in(P(name));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  OnlineFunctionRecord* x = nullptr;
  OnlineFunctionRecord* y = nullptr;
  bool selection[OnlineGraphs16][4] = {};
};

TEST_F(ParametricExportTest, IgorTextWavesParseBack) {
  ASSERT_TRUE(Open("p.itx"));
  ASSERT_TRUE(ParametricPlot::ExportToIgor(0, 0, 1, x, y, "tx", "ty"));
  ASSERT_TRUE(ExpBase::CloseFile());
  const std::vector<std::string> lines = ReadLines("p.itx");
  ASSERT_EQ(lines.size(), 2u * (2 + 100 + 3));
  EXPECT_EQ(lines[0], "WAVES tx");
  EXPECT_EQ(lines[1], "BEGIN");
  for (int32_t i = 0; i < 100; i += 9) {
    // 32-bit values written with 16 digits.
    EXPECT_NEAR(std::stod(lines[static_cast<size_t>(2 + i)]), static_cast<float>(i * kDt), 1e-9 * i * kDt) << i;
    EXPECT_NEAR(std::stod(lines[static_cast<size_t>(107 + i)]), S(i), 1e-9 * std::fabs(S(i))) << i;
  }
  EXPECT_EQ(lines[102], "END");
  EXPECT_EQ(lines[103], "X SetScale d 0,0,\"s\", tx");
  EXPECT_EQ(lines[104], "");
  EXPECT_EQ(lines[105], "WAVES ty");
}

TEST_F(ParametricExportTest, AsciiBlocksRunTo1024Rows) {
  ASSERT_TRUE(Open("p.txt"));
  Strings::Assign(Setup::Settings.ASCIISeparator, "\t");
  ASSERT_TRUE(ParametricPlot::ExportToASCII(selection));
  ASSERT_TRUE(ExpBase::CloseFile());
  const std::vector<std::string> lines = ReadLines("p.txt");
  ASSERT_EQ(lines.size(), 1024u);
  auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) out.push_back(line.substr(at, tab - at));
    out.push_back(line.substr(at));
    return out;
  };
  const auto first = cells(lines[0]);
  ASSERT_EQ(first.size(), 5u);  // the row index and four columns
  EXPECT_EQ(first[0], "      0");
  const auto mid = cells(lines[150]);
  EXPECT_NE(mid[1].find_first_not_of(' '), std::string::npos);  // the first sweep has 200 values
  EXPECT_EQ(mid[3], std::string(16, ' '));                       // the second only 100
  for (size_t r : {200u, 1023u}) {
    for (size_t c = 1; c < 5; ++c) EXPECT_EQ(cells(lines[r])[c], std::string(16, ' ')) << r << " " << c;
  }
}

TEST_F(ParametricExportTest, MatFileHoldsOneMatrixPaddedWithNaN) {
  ASSERT_TRUE(MatFile::Open(Strings::CStr::Of(P("p.mat"))));
  ASSERT_TRUE(ParametricPlot::ExportToMatLab(selection));
  ASSERT_TRUE(MatFile::Close());
  std::ifstream in(P("p.mat"), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "MATLAB 5.0");
  int32_t dims[2] = {};
  std::memcpy(dims, bytes.data() + 128 + 8 + 16 + 8, 8);
  EXPECT_EQ(dims[0], 200);  // rows: the longest stored sweep
  EXPECT_EQ(dims[1], 4);    // X and Y of two sweeps
  // Read by SciPy's MAT reader when it is installed.
  // The interpreter on the path may be another than the system's, which
  // scripts/deps gives SciPy.
  std::string python;
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(candidate) + " -c 'import scipy.io' >/dev/null 2>&1").c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is missing (scripts/deps installs it)";
  const std::string script = "import scipy.io, numpy, sys\n"
                             "m = scipy.io.loadmat(sys.argv[1])\n"
                             "a = [v for k, v in m.items() if not k.startswith('__')][0]\n"
                             "ok = a.shape == (200, 4) and numpy.isnan(a[100:, 2]).all() and not numpy.isnan(a[:100, 3]).any()\n"
                             "ok = ok and abs(a[150, 0] - 150e-4) < 1e-9\n"
                             "ok or print(sorted(m), a.shape, a[150], a[100], file=sys.stderr)\n"
                             "sys.exit(0 if ok else 1)\n";
  std::ofstream(P("check.py")) << script;
  EXPECT_EQ(std::system((python + " " + P("check.py") + " " + P("p.mat")).c_str()), 0);
}

}  // namespace

namespace {

// Automatic limits of a parametric graph cover the arrays of its stored
// sweeps, 2 % wider on either side.
TEST_F(ParametricExportTest, AutomaticLimitsCoverTheArrays) {
  OnlineGraphRecord& g = analysis.method->Graph[0];
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 2;
  g.XScaling.NiceValues = g.YScaling.NiceValues = false;
  x->RBound = y->RBound = 0.5;
  OnlineRun::ClearGraphs();  // a fresh range, not one that only grows
  Analyse(0);
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  double lo = S(0), hi = S(0);
  for (int32_t i = 0; i < 200; ++i) lo = std::min<double>(lo, S(i)), hi = std::max<double>(hi, S(i));
  const double xSpan = 199 * kDt;
  EXPECT_NEAR(d.XMin, -0.02 * xSpan, 1e-9);
  EXPECT_NEAR(d.XMax, xSpan + 0.02 * xSpan, 1e-9);
  EXPECT_NEAR(d.YMin, lo - 0.02 * (hi - lo), 1e-15);
  EXPECT_NEAR(d.YMax, hi + 0.02 * (hi - lo), 1e-15);
  EXPECT_DOUBLE_EQ(g.YScaling.Max, d.YMax);
  // A sweep without data for Y (its function on a trace the sweep does not
  // have) leaves the Y range as it was, "Include Zero" or not; the graph
  // shows its last sweep alone.
  g.OverlaySweeps = false;
  y->YTrace = 2;
  for (const bool includeZero : {false, true}) {
    g.YScaling.IncludeZero = includeZero;
    const double yMin = d.YMin, yMax = d.YMax;
    Analyse(1);
    EXPECT_DOUBLE_EQ(d.YMin, yMin) << includeZero;
    EXPECT_DOUBLE_EQ(d.YMax, yMax) << includeZero;
    EXPECT_DOUBLE_EQ(g.YScaling.Max, yMax) << includeZero;
  }
}

// The Notebook hands out at most 16 columns of values and descriptions.
TEST_F(OnlineRunTest, NotebookColumnsForTheMatrixExport) {
  for (int32_t k = 1; k <= 20; ++k) {
    OnlineFunctionRecord* f = Add(28);
    f->Constant = k;
    f->ToNotebook = true;
  }
  Analyse(0);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  size_t tabs = 0;
  for (char c : lines.back()) tabs += c == '\t' ? 1 : 0;
  EXPECT_EQ(tabs, 20u);
  EXPECT_EQ(OnlineRun::GetNoteResultCount(), 16);
  double values[16] = {};
  char titles[16][40] = {};
  EXPECT_EQ(OnlineRun::GetNoteResults(values), 16);
  EXPECT_EQ(OnlineRun::GetNoteResultsDescr(titles), 16);
  EXPECT_EQ(values[15], 16);
  EXPECT_STREQ(titles[0], "Constant");
}

// Segment functions are titled by their name and segment number. Two of one
// long name (31 characters, the most a name holds) on segments 2 and 3 keep
// their numbers: the name gives way, so the Notebook's columns and the
// titles an export names its waves by stay apart.
TEST_F(OnlineRunTest, SegmentColumnsOfALongNameKeepTheirNumbers) {
  const std::string name(31, 'D');
  for (const int16_t offset : {0, 1}) {
    OnlineFunctionRecord* f = Add(5);
    Strings::AssignStd(f->Name, name);
    OnlineBase::FunctionName(*f);  // as the editor does when the user names it
    f->XOffs = offset;
    f->ToNotebook = true;
  }
  Analyse(0);
  char titles[16][40] = {};
  ASSERT_EQ(OnlineRun::GetNoteResultsDescr(titles), 2);
  EXPECT_EQ(std::string(titles[0]), name.substr(0, 30) + "2");
  EXPECT_EQ(std::string(titles[1]), name.substr(0, 30) + "3");
}

}  // namespace

namespace {

// A row of more columns than the export's work line holds is written whole:
// 130 stored sweeps give 260 value columns, every one in full.
TEST_F(ParametricExportTest, AsciiRowsKeepEveryColumn) {
  Setup::Settings.OnlineMaxSwp = 130;
  ASSERT_TRUE(OnlineRun::ReallocateMatrix(130, 16));  // rings of 130 sweeps
  Setup::Settings.ScientUnits = true;
  for (float& v : samples) v = 1e-3f;
  for (int32_t k = 0; k < 130; ++k) Analyse(1);
  ASSERT_EQ(OnlineGraphs::GraphDescr[0].Highest, 129);
  ASSERT_TRUE(Open("wide.txt"));
  Strings::Assign(Setup::Settings.ASCIISeparator, "\t");
  ASSERT_TRUE(ParametricPlot::ExportToASCII(selection));
  ASSERT_TRUE(ExpBase::CloseFile());
  const std::vector<std::string> lines = ReadLines("wide.txt");
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> cells;
  size_t at = 0;
  for (size_t tab; (tab = lines[0].find('\t', at)) != std::string::npos; at = tab + 1) {
    cells.push_back(lines[0].substr(at, tab - at));
  }
  cells.push_back(lines[0].substr(at));
  ASSERT_EQ(cells.size(), 261u);  // the row index and 2 columns per sweep
  for (size_t c = 2; c < cells.size(); c += 2) {
    EXPECT_NEAR(std::stod(cells[c]), static_cast<double>(1e-3f), 1e-12) << "column " << c << ": [" << cells[c] << "]";
  }
  for (size_t c = 1; c < cells.size(); c += 2) EXPECT_DOUBLE_EQ(std::stod(cells[c]), 0) << "column " << c;
}

}  // namespace
