// The online analysis of a protocol run on the simulated rig
// (ProtRunRigFixture.h): five sweeps of growing voltage steps onto the model
// cell, measured by a method whose graphs are drawn in Analysis Window 1,
// checked against arithmetic on the samples stored in the data file.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineEntries.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/editor/OnlineProcs.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/dialogs/ModDialogTools.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/remote/RemoteTestSupport.h"

namespace {

using namespace rigtest;

// The run's clock starts ten seconds before a midnight.
double gMidnight = 0;
double MidnightClock() { return gMidnight - 10.0 + gRig->Now(); }

constexpr int32_t kOnlineSweeps = 5;
constexpr int32_t kSegStart = 100;  // the step starts after 10 ms at 0.1 ms
constexpr int32_t kSegPoints = 500;

class ProtRunOnlineRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // A slower cell than the fixture's, with little leak: the charging of
    // the membrane takes about ten samples, so its decay has a tau to
    // measure, and its peak stays inside the current monitor's range.
    Cell(10e9, 100e6, 10e-12, 10e9);
    RealTime::DateTimeRecord date;
    date.year = 2026;
    date.month = 12;
    date.day = 13;
    gMidnight = RealTime::DateTimeToSeconds(date);
    StimRun::Clock = &MidnightClock;
    ProtRun::Clock = &MidnightClock;

    // Five sweeps three seconds apart, stepping from -68 mV by 3 mV.
    step->NumberSweeps = kOnlineSweeps;
    step->SweepInterval = 3.0;
    StepFrom(-0.068, 0.003);

    OnlineSettings(16);
    // The oscilloscope's page spans the whole sweep: a replay loads it all.
    OnlineWindowSettings();
    auto& s = Setup::Settings;
    s.DialogFontSize = 9;
    Strings::Assign(s.ASCIISeparator, "\t");

    analysis.Create(16);
    auto add = [&](int32_t kind, bool notebook) {
      OnlineFunctionRecord* f = analysis.Add(kind);
      f->ToNotebook = notebook;
      return f;
    };
    add(0, false);                  // 1 sweep count
    add(1, true);                   // 2 time
    OnlineFunctionRecord* peak = add(7, true);  // 3 the extremum, refined between samples
    peak->DoFit = false;
    // from the step's first sample on the monitor: the interface reads the
    // current one sample interval (and a few microseconds) behind the command
    peak->LBound = 0.002;
    peak->RBound = 0.1;
    OnlineFunctionRecord* mean = add(10, true);  // 4 the steady current at the step's end
    mean->LBound = 0.8;
    mean->RBound = 1.0;
    OnlineFunctionRecord* tau = add(105, true);  // 5 the charging's decay
    tau->LBound = 0.004;
    tau->RBound = 0.04;
    OnlineFunctionRecord* x = add(47, false);  // 6, 7: the trace over its time
    OnlineFunctionRecord* y = add(39, false);
    x->CursorSource = y->CursorSource = 1;

    // Window 1: peak over sweep count, mean over time, tau over sweep
    // count, the trace as a parametric plot.
    const struct {
      int32_t x, y;
    } graphs[] = {{1, 3}, {2, 4}, {1, 5}, {6, 7}};
    for (int32_t g = 0; g < 4; ++g) {
      analysis.root->GraphWindow[g] = 1;
      OnlineGraphRecord& r = analysis.method->Graph[g];
      r.On = true;
      r.Entry[0].On = true;
      r.Entry[0].XFunction = graphs[g].x;
      r.Entry[0].YFunction = graphs[g].y;
      r.Entry[0].MarkerType = g == 3 ? 0 : 5;  // squares; the trace as a line
      r.Entry[0].TraceColor = false;
    }
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    ASSERT_TRUE(OnlineGraphs::Initialize());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    StimBase::State.RemoteActive = false;
    OnlineBase::SendOnlineAnalysis = 0;
    OnlineGraphs::Shutdown();
    analysis.Reset();
    ProtRunRigFixture::TearDown();
  }

  // Whether a red pixel lies within one pixel of the world point of graph g.
  bool RedNear(int32_t g, double x, double y) { return ColourNear(g, x, y, 0xFF0000); }
  bool ColourNear(int32_t g, double x, double y, uint32_t rgb) {
    Graphics::GraphicsWindow* w = OnlineGraphs::GraphDescr[g].Graph.DataWindow;
    if (w == nullptr) return false;
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(w, x, y, h, v);
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
    for (int dv = -1; dv <= 1; ++dv) {
      for (int dh = -1; dh <= 1; ++dh) {
        const uint32_t p = ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h + dh), static_cast<int16_t>(v + dv));
        if ((p & 0xFFFFFF) == rgb) return true;
      }
    }
    return false;
  }

  // The Notebook lines of the analysis: its header and value lines.
  std::vector<std::string> AnalysisLines() const {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.rfind("Sweep #", 0) == 0 || (l.text.size() > 8 && l.text[7] == '\t')) out.push_back(l.text);
    }
    return out;
  }

  analysistest::Analysis analysis;
};

// The measures as the test computes them from the stored samples.
struct Expected {
  double peak, mean, tau;
};

Expected Measure(const std::vector<double>& stored) {
  std::vector<float> y(stored.begin(), stored.end());
  Expected e{};
  // The extremum of the first tenth of the step from its first sample on
  // the monitor (one sample behind the command): the sample of largest
  // magnitude.
  double best = 0;
  for (int32_t i = kSegStart + 1; i < kSegStart + kSegPoints / 10; ++i) {
    if (std::fabs(y[static_cast<size_t>(i)]) > std::fabs(best)) {
      best = y[static_cast<size_t>(i)];
    }
  }
  e.peak = best;
  double sum = 0;
  const int32_t from = kSegStart + 400, to = kSegStart + kSegPoints - 1;
  for (int32_t i = from; i <= to; ++i) sum += y[static_cast<size_t>(i)];
  e.mean = sum / (to - from + 1);
  // Tau: the straight line through ln|I| over the sample index.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t m = 0;
  for (int32_t i = kSegStart + 2; i <= kSegStart + 19; ++i) {
    const double l = std::log(std::fabs(static_cast<double>(y[static_cast<size_t>(i)])));
    if (!std::isfinite(l)) continue;
    const double x = i - (kSegStart + 2);
    sx += x, sy += l, sxx += x * x, sxy += x * l;
    ++m;
  }
  const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
  e.tau = std::fabs(1e-4 / slope);
  return e;
}

TEST_F(ProtRunOnlineRig, FiveSweepsAreMeasuredDrawnWrittenAndReplayed) {
  // A remote partner on a polling link receives the Notebook values.
  RemoteTest::PollingLink link;
  StimBase::State.RemoteActive = true;
  link.PartnerSends({"SendOnlineAnalysis NOTEBOOK"});
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();

  // The protocol runs one sweep at a time: after each stored sweep the
  // analysis values are those of the samples in the file.
  std::vector<double> times;
  std::vector<std::vector<double>> values;
  int32_t checked = 0;
  SeriesRecord* series = nullptr;
  const double end = RigClock() + 60.0;
  auto check = [&] {
    if (StimBase::State.RecordingSeries != nullptr) series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    if (series == nullptr || OnlineRun::SweepNumber <= checked) return;
    // A new sweep has been analysed.
    ++checked;
    SCOPED_TRACE("sweep " + std::to_string(checked));
    ASSERT_EQ(OnlineRun::SweepNumber, checked);
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, checked));
    ASSERT_NE(sweep, nullptr);
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    ASSERT_NE(trace, nullptr);
    const std::vector<double> stored = StoredSamples(trace);
    ASSERT_EQ(stored.size(), 700u);
    const Expected e = Measure(stored);
    times.push_back(sweep->Time);
    const double peak = OnlineRun::GetLastResult(3);
    EXPECT_EQ(OnlineRun::GetLastResult(1), checked);
    EXPECT_NEAR(OnlineRun::GetLastResult(2), sweep->Time - times.front(), 1e-9);
    // The refined top lies beyond the largest sample, on its side of zero:
    // at the step's rounded edge the curve through the neighbouring samples
    // rises over them, by less than a tenth.
    EXPECT_GE(peak * e.peak, e.peak * e.peak * (1 - 1e-6));
    EXPECT_NEAR(peak, e.peak, 0.1 * std::fabs(e.peak));
    EXPECT_NEAR(OnlineRun::GetLastResult(4), e.mean, 1e-6 * std::fabs(e.mean));
    EXPECT_NEAR(OnlineRun::GetLastResult(5), e.tau, 1e-6 * e.tau);
    values.push_back({OnlineRun::GetLastResult(2), peak, OnlineRun::GetLastResult(4), OnlineRun::GetLastResult(5)});

    // Each graph gains its point; the parametric graph draws the trace.
    EXPECT_TRUE(RedNear(0, checked, peak));
    EXPECT_TRUE(RedNear(1, OnlineRun::GetLastResult(2), OnlineRun::GetLastResult(4)));
    EXPECT_TRUE(RedNear(2, checked, OnlineRun::GetLastResult(5)));
    for (int32_t i : {450, 550, 650}) EXPECT_TRUE(RedNear(3, i * 1e-4, stored[static_cast<size_t>(i)])) << i;
  };
  PassUntilDone(end, check);
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_EQ(checked, kOnlineSweeps) << Lines();

  // The steady current grows with the step; the sweeps span midnight and
  // the time keeps rising by the sweep interval.
  for (int32_t k = 1; k < kOnlineSweeps; ++k) {
    EXPECT_GT(values[static_cast<size_t>(k)][2], values[static_cast<size_t>(k - 1)][2]) << k;
    EXPECT_NEAR(values[static_cast<size_t>(k)][0] - values[static_cast<size_t>(k - 1)][0], 3.0, 1e-3) << k;
  }
  EXPECT_GT(RealTime::SecSinceMidnight(times.front()), 86000.0);
  EXPECT_LT(RealTime::SecSinceMidnight(times.back()), 10.0);

  // The Notebook: a header and one line per sweep (the model cell and the
  // virtual clock make the run repeat exactly). The first sweep starts from
  // 0 V: its step comes 10 ms after the jump to the holding, whose charging
  // (tau = Cm x (Ra || Rm) = 0.99 ms) has not quite died out; the tau of the
  // first sweep depends on that tail, so on the time the model cell last
  // moved before the sweep (the monitor's reading of the inputs just before
  // it).
  const std::vector<std::string> online = AnalysisLines();
  const std::vector<std::string> golden = {
      "Sweep #\t  Time[s]\t  Extr[A]\t  Mean[A]\t   Tau[s]",
      "      1\t   0.0000\t -13.397p\t -13.531p\t  630.56\xB5",
      "      2\t   3.0000\t  29.349p\t -12.938p\t  648.02\xB5",
      "      3\t   6.0000\t  55.315p\t -12.337p\t  409.41\xB5",
      "      4\t   9.0000\t  81.279p\t -11.744p\t  627.46\xB5",
      "      5\t   12.000\t  107.24p\t -11.144p\t  729.82\xB5",
  };
  EXPECT_EQ(online, golden) << Lines();
  // The partner's lines: the titles, then each sweep's clock time (past
  // midnight for the last) and its values.
  std::vector<std::string> remote;
  for (const auto& l : link.Pending(0)) {
    if (l.rfind("GetOnlineAnalysis ", 0) == 0) remote.push_back(l);
  }
  const std::vector<std::string> goldenRemote = {
      "GetOnlineAnalysis 1, 1, 0, \"SweepTime[s],\tTime[s]\tExtr[A]\tMean[A]\tTau[s]\"",
      "GetOnlineAnalysis 1, 1, 1, 23:59:50.006,    0.0000\t -13.397p\t -13.531p\t  630.56\xB5",
      "GetOnlineAnalysis 1, 1, 2, 23:59:53.006,    3.0000\t  29.349p\t -12.938p\t  648.02\xB5",
      "GetOnlineAnalysis 1, 1, 3, 23:59:56.006,    6.0000\t  55.315p\t -12.337p\t  409.41\xB5",
      "GetOnlineAnalysis 1, 1, 4, 23:59:59.006,    9.0000\t  81.279p\t -11.744p\t  627.46\xB5",
      "GetOnlineAnalysis 1, 1, 5, 00:00:02.006,    12.000\t  107.24p\t -11.144p\t  729.82\xB5",
  };
  EXPECT_EQ(remote, goldenRemote);
  StimBase::State.RemoteActive = false;

  // The stored sweeps replayed one by one through the display route: read
  // back from the file, they give the same values and Notebook lines.
  ASSERT_TRUE(TreeProcs::OfflineMode);
  NotebookCapture::ClearLines();
  for (int32_t k = 1; k <= kOnlineSweeps; ++k) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, k));
    EXPECT_TRUE(TreeProcs::DisplaySweep(static_cast<GroupRecord*>(Tree::GetParent(series)), series, sweep))
        << k << Lines();
    const std::vector<double>& v = values[static_cast<size_t>(k - 1)];
    EXPECT_EQ(OnlineRun::GetLastResult(1), k);
    EXPECT_EQ(OnlineRun::GetLastResult(3), v[1]) << k;
    EXPECT_EQ(OnlineRun::GetLastResult(4), v[2]) << k;
    EXPECT_EQ(OnlineRun::GetLastResult(5), v[3]) << k;
  }
  const std::vector<std::string> replayed = AnalysisLines();
  EXPECT_EQ(replayed, online);
}

// The Marker Properties and Scale Properties dialogs on graph 1 of the
// recorded series, their items clicked as the display delivers the
// clicks: "Set Color" with blue picked in the colour picker, then "Done",
// draws the five peaks in blue at once; the Y axis's "Zero Line" draws the
// zero line.
TEST_F(ProtRunOnlineRig, MarkerAndScalePropertiesRedrawTheRecordedGraph) {
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol(60.0)) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, kOnlineSweeps) << Lines();
  std::vector<double> peaks, means;
  for (int32_t k = 0; k < kOnlineSweeps; ++k) {
    peaks.push_back(OnlineRun::GetResult_Y(k, 0, 0));
    means.push_back(OnlineRun::GetResult_Y(k, 1, 0));
  }
  for (int32_t k = 0; k < kOnlineSweeps; ++k) ASSERT_TRUE(RedNear(0, k + 1, peaks[static_cast<size_t>(k)])) << k;

  MacEnv::gInBackground = false;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  const auto click = [](DialogTypes::DialogRecord& d, int32_t item) {
    ModDialog::BringToFront(d);
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item)));
    frametest::HeldFramework::Drain();
  };
  ToolkitDialogs::SetResponder([](ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& item, void*) {
    if (templateId != 3900) return false;
    ToolkitDialogs::SetDialogItemText(d, 6, "0");
    ToolkitDialogs::SetDialogItemText(d, 8, "0");
    ToolkitDialogs::SetDialogItemText(d, 10, "65535");
    item = 1;
    return true;
  }, nullptr);
  OnlineEntries::InitModule();
  ASSERT_TRUE(OnlineEntries::InitDialog());
  OnlineBase::ActiveGraphIndex = 0;
  OnlineProcs::SetEntryProperties(0);
  click(OnlineEntries::Dialog, OnlineEntries::kColor);
  click(OnlineEntries::Dialog, OnlineEntries::kDone);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  EXPECT_FALSE(OnlineEntries::Dialog.visible);
  for (int32_t k = 0; k < kOnlineSweeps; ++k) {
    EXPECT_TRUE(ColourNear(0, k + 1, peaks[static_cast<size_t>(k)], 0x0000FF)) << k;
    EXPECT_FALSE(RedNear(0, k + 1, peaks[static_cast<size_t>(k)])) << k;
  }


  // Scale Properties of the same graph: "Zero Line" of its Y axis, then
  // "Done", draws a black line at 0 A across the graph (its points lie on
  // both sides of zero: the first peaks are negative, the later positive).
  ASSERT_LT(peaks.front(), 0);
  ASSERT_GT(peaks.back(), 0);
  const auto blackAtZero = [](double x) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(OnlineGraphs::GraphDescr[0].Graph.DataWindow, x, 0, h, v);
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
    return (ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF) == 0;
  };
  // The places along zero not yet black (the axes, labels and the lines
  // between the points aside).
  std::vector<double> between;
  for (int32_t i = 11; i < 50; ++i) {
    if (!blackAtZero(i / 10.0)) between.push_back(i / 10.0);
  }
  ASSERT_GT(between.size(), 10u);
  OnlineScale::InitModule();
  ASSERT_TRUE(OnlineScale::InitDialog());
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  click(OnlineScale::Dialog, OnlineScale::kYZeroLine);
  click(OnlineScale::Dialog, OnlineScale::kDone);
  EXPECT_FALSE(OnlineScale::Dialog.visible);
  // Black now, but where a marker or the line between two points lies
  // over it.
  size_t black = 0;
  for (double x : between) black += blackAtZero(x) ? 1 : 0;
  EXPECT_GE(4 * black, 3 * between.size()) << black << " of " << between.size();
  for (int32_t k = 0; k < kOnlineSweeps; ++k) {
    EXPECT_TRUE(ColourNear(0, k + 1, peaks[static_cast<size_t>(k)], 0x0000FF)) << k;
  }

  // The X axis's "Mode" list, chosen as the display delivers a press on it
  // (the list opens with its shown entry over the item, the mouse rests on
  // the entry and is released there), then "Done": the markers move to the
  // sweep counts transformed, log10 k, 1 / k, k squared, back to k for
  // "linear". A choice left with "Cancel" moves nothing. The Y axis's
  // "square" draws the peaks squared, those near zero (the first, small and
  // negative) too: the axis runs from 0, not from the square of its lower
  // limit.
  const auto pop = [](DialogTypes::DialogRecord& d, int32_t item, int32_t entry) {
    ModDialog::BringToFront(d);
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    const DialogTypes::DialogItem& it = *DialogTypes::ItemOf(d, item);
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(d, it.rect.left, it.rect.top + it.textBase - 12, h, v);
    const int32_t height = ToolkitMenus::MenuItemHeight();
    const int32_t rows = it.part.list.entryCount > 0 ? it.part.list.entryCount : 18;
    int32_t top = v - static_cast<int32_t>(DialogTypes::ValueAsReal(it)) * height;
    top = std::max<int32_t>(std::min(top, 768 - rows * height), ToolkitScreen::MenuBarHeight());
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostMouseDown(frametest::HeldFramework::Middle(d, it));
    const ToolkitTypes::Point at{static_cast<int16_t>(top + (entry - 1) * height + height / 2),
                                 static_cast<int16_t>(h + 10)};
    ToolkitEvents::PostMouseMove(at);
    ToolkitEvents::PostMouseUp(at);
    frametest::HeldFramework::Drain();
  };
  const auto same = [](double v) { return v; };
  const struct {
    int32_t item;   // the X or the Y axis's "Mode" list
    int32_t entry;  // of "linear", "log", "inverse", "sqrt", "square"
    bool done;
    double (*x)(double);
    double (*y)(double);
  } modes[] = {{OnlineScale::kXType, 2, true, [](double k) { return std::log10(k); }, same},
               {OnlineScale::kXType, 3, true, [](double k) { return 1 / k; }, same},
               {OnlineScale::kXType, 5, true, [](double k) { return k * k; }, same},
               {OnlineScale::kXType, 4, false, [](double k) { return k * k; }, same},
               {OnlineScale::kXType, 1, true, same, same},
               {OnlineScale::kYType, 5, true, same, [](double v) { return v * v; }},
               {OnlineScale::kYType, 1, true, same, same}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::string(m.item == OnlineScale::kXType ? "X" : "Y") + " entry " + std::to_string(m.entry) +
                 (m.done ? "" : ", cancelled"));
    ASSERT_TRUE(OnlineScale::SetScaleProperties());
    pop(OnlineScale::Dialog, m.item, m.entry);
    click(OnlineScale::Dialog, m.done ? OnlineScale::kDone : OnlineScale::kCancel);
    EXPECT_FALSE(OnlineScale::Dialog.visible);
    for (int32_t k = 0; k < kOnlineSweeps; ++k) {
      EXPECT_TRUE(ColourNear(0, m.x(k + 1.0), m.y(peaks[static_cast<size_t>(k)]), 0x0000FF)) << k;
    }
  }
  ModDialogLoop::Clock = &RealTime::GetTime;
  OnlineScale::Shutdown();
  OnlineEntries::Shutdown();
}

}  // namespace
