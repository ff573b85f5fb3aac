// The online analysis of a protocol run on the simulated rig
// (ProtRunRigFixture.h): five sweeps of growing voltage steps onto the model
// cell, measured by a method whose graphs are drawn in Analysis Window 1,
// checked against arithmetic on the samples stored in the data file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineEntries.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/editor/OnlineProcs.h"
#include "export/Export.h"
#include "export/base/ExpBase.h"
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
#include "tests/export/ExportReaders.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/replay/ReplayRigSupport.h"

namespace {

using namespace rigtest;

// The run's clock starts ten seconds before a midnight when the test
// starts (whatever rig time the rig's set-up took).
double gMidnight = 0, gTestStart = 0;
double MidnightClock() { return gMidnight - 10.0 + gRig->Now() - gTestStart; }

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
    gTestStart = gRig->Now();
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

  // A click on an item of a property dialog, brought to the front, as the
  // display delivers it, a second after the input before it.
  static void Click(DialogTypes::DialogRecord& d, int32_t item) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item)));
    frametest::HeldFramework::Drain();
  }
  // An entry (from 1) of a list item chosen as the display delivers a press
  // on it: the list opens with its shown entry over the item, the mouse
  // rests on the entry and is released there.
  static void Pop(DialogTypes::DialogRecord& d, int32_t item, int32_t entry) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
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
  }
  // A text typed over a field of a property dialog brought to the front.
  static void TypeOver(DialogTypes::DialogRecord& d, int32_t item, const char* text) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    replayrig::PostTypeOver(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item)), text);
    frametest::HeldFramework::Drain();
  }

  // A series recorded by the protocol; each sweep's raw peak, mean and
  // tau as the run computed them.
  struct Values {
    double peak, mean, tau;
  };
  std::vector<Values> RecordSeries() {
    std::vector<Values> out;
    StartWholeProtocol();
    EXPECT_TRUE(StimBase::State.ProtocolRunning) << Lines();
    int32_t seen = OnlineRun::SweepNumber;
    PassUntilDone(RigClock() + 60.0, [&] {
      if (OnlineRun::SweepNumber == seen || OnlineRun::SweepNumber <= 0) return;
      seen = OnlineRun::SweepNumber;
      out.push_back({OnlineRun::GetLastResult(3), OnlineRun::GetLastResult(4), OnlineRun::GetLastResult(5)});
    });
    EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
    return out;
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
    // The refined top lies on the largest sample's side of zero, within a
    // tenth of it: the cubic fitted around it follows the samples, but not
    // through them (over the 26 samples from the step's first one the
    // decay's fourth derivative keeps the cubic's end below that sample).
    EXPECT_GT(peak * e.peak, 0);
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
  // it: the jump lies 10.1 ms before the step's edge). The values are the
  // circuit's (seal 10 GOhm, Rs 100 MOhm, Cm 10 pF, Rm 10 GOhm, the 5 pF
  // pipette's 2 us charging) through the DAC's 0.4 us filter, the
  // stimulus filter's two 0.5 us stages, filter 1's setting 0 (a y'' + b y'
  // + y with a = 7.2e-13 s^2, b = 1.44 us) and the interface's 0.15 us input
  // filter, read 100 + 4.65 + 7.78 us (the sample interval, the DA-to-AD
  // delay and the high range's path) before each sample's time, so the
  // step's first sample is read 87.6 us after its edge, taken in whole
  // ADC units (3200 per volt at 50 mV/pA): Extr the cubic fitted over that
  // sample and the 25 after it at its end (sweep 1: the range's last 26),
  // Tau the straight line through ln|I| of samples 2 to 19.
  const std::vector<std::string> online = AnalysisLines();
  const std::vector<std::string> golden = {
      "Sweep #\t  Time[s]\t  Extr[A]\t  Mean[A]\t   Tau[s]",
      "      1\t   0.0000\t -13.396p\t -13.531p\t  635.96\xB5",
      "      2\t   3.0000\t  32.223p\t -12.938p\t  648.86\xB5",
      "      3\t   6.0000\t  59.912p\t -12.337p\t  409.44\xB5",
      "      4\t   9.0000\t  87.603p\t -11.744p\t  627.29\xB5",
      "      5\t   12.000\t  115.30p\t -11.144p\t  729.67\xB5",
  };
  EXPECT_EQ(online, golden) << Lines();
  // The partner's lines: the titles, then each sweep's clock time (the
  // first at the run's first pass, 1 ms after ten seconds before midnight;
  // past midnight for the last) and its values.
  std::vector<std::string> remote;
  for (const auto& l : link.Pending(0)) {
    if (l.rfind("GetOnlineAnalysis ", 0) == 0) remote.push_back(l);
  }
  const std::vector<std::string> goldenRemote = {
      "GetOnlineAnalysis 1, 1, 0, \"SweepTime[s],\tTime[s]\tExtr[A]\tMean[A]\tTau[s]\"",
      "GetOnlineAnalysis 1, 1, 1, 23:59:50.001,    0.0000\t -13.396p\t -13.531p\t  635.96\xB5",
      "GetOnlineAnalysis 1, 1, 2, 23:59:53.001,    3.0000\t  32.223p\t -12.938p\t  648.86\xB5",
      "GetOnlineAnalysis 1, 1, 3, 23:59:56.001,    6.0000\t  59.912p\t -12.337p\t  409.44\xB5",
      "GetOnlineAnalysis 1, 1, 4, 23:59:59.001,    9.0000\t  87.603p\t -11.744p\t  627.29\xB5",
      "GetOnlineAnalysis 1, 1, 5, 00:00:02.001,    12.000\t  115.30p\t -11.144p\t  729.67\xB5",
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

// The program's periodic filter while a measure drag is held, standing for
// the main loop's scheduler: the protocol started by `start` goes on one
// pass at a time on the rig's clock; when it has ended, `done` runs once.
// The drag's poll may come back into the filter from the run's own polls:
// those passes leave the run alone.
std::function<void()> gStartRun, gRunDone;
bool gInRun = false;
void RunDuringTheDrag(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (gInRun) return;
  gInRun = true;
  if (gStartRun && !NotebookCapture::Lines().empty()) {
    const std::function<void()> start = std::move(gStartRun);
    gStartRun = nullptr;
    start();
  } else if (!gStartRun && (StimBase::State.ProtocolRunning || StimBase::State.Acquiring)) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  } else if (!gStartRun && gRunDone) {
    const std::function<void()> done = std::move(gRunDone);
    gRunDone = nullptr;
    done();
  }
  gInRun = false;
}

// A series recorded while the user holds a measure drag in the peak graph
// (pressed after an earlier series drew it): each of its sweeps is
// analysed and drawn during the drag, the graph rescaled to the new peaks.
// Under the same method the drag goes on: after the series the mouse moves
// to a place in the graph as it is drawn now, and the line reads that
// place. The sweeps' result lines written meanwhile are not replaced: a
// position after them starts a line of its own. A sequence that names
// another method ("IV", graph 1 showing its mean) ends the drag when the
// series brings it, with the line of the press; the series goes on.
TEST_F(ProtRunOnlineRig, ASeriesRecordedDuringAMeasureDragIsMeasuredInTheGraphAsDrawnThen) {
  // "IV": the sweep count and the steady current, in graph 1 as well.
  OnlineMethodRecord* const first = analysis.method;
  auto* iv = static_cast<OnlineMethodRecord*>(Tree::Create(analysis.tree, analysis.root));
  OnlineProcs::FillDefaultMethod(analysis.root, iv);
  Strings::Assign(iv->Name, "IV");
  analysis.method = iv;
  analysis.Add(0);
  OnlineFunctionRecord* mean = analysis.Add(10);
  mean->LBound = 0.8;
  mean->RBound = 1.0;
  analysis.method = first;
  iv->Graph[0] = first->Graph[0];
  iv->Graph[0].Entry[0].XFunction = 1;
  iv->Graph[0].Entry[0].YFunction = 2;
  Strings::Assign(first->Name, "Peaks");
  step->NumberSweeps = 3;
  step->SweepInterval = 0;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");

  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  DialogTypes::DialogRecord& window = OnlineGraphs::GraphDialog1;
  // The global point of the place (fx, fy) of graph 0's axes, as drawn now.
  auto at = [&](double fx, double fy) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(d.Graph.DataWindow, d.XMin + fx * (d.XMax - d.XMin), d.YMin + fy * (d.YMax - d.YMin), h,
                            v);
    return frametest::HeldFramework::Global(window, h, v);
  };
  const DialogTypes::EventFilterProc filter = ModDialogTools::UserEventFilter;
  const ModDialogLoop::ClockProc clock = ModDialogLoop::Clock;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  ModDialogLoop::SetPollIncrement(0);  // every pass of the drag polls
  // The program's time is the rig's: a drag within 0.1 s of the last one's
  // start measures nothing, and the series between two drags takes seconds
  // of it, however fast the machine runs them.
  const OnlineGraphs::ClockProc measureClock = OnlineGraphs::Clock;
  OnlineGraphs::Clock = &RigClock;
  struct Case {
    const char* what;
    const char* method;  // the sequence's
    bool goesOn;
  } cases[] = {{"the same method", "", true}, {"a sequence naming IV", "IV", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Strings::Assign(step->AnalName, "");
    Setup::Settings.OnlineControl = 0;
    OnlineBase::OnlineMethod = first;
    OnlineRun::DrawLast(1);
    // A first series draws the peaks.
    StartWholeProtocol();
    PassUntilDone(RigClock() + 60.0, [] {});
    ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
    ASSERT_EQ(OnlineBase::OnlineMethod, first);
    ASSERT_NE(d.Graph.DataWindow, nullptr);
    ASSERT_TRUE(ModDialog::BringToFront(window));
    ModDialogLoop::ActiveTerminal = window.terminal;
    ModDialogLoop::ActiveDialogPtr = &window;
    frametest::HeldFramework::Drain();
    Strings::Assign(step->AnalName, Strings::CStr::Z(c.method));
    Setup::Settings.OnlineControl = c.method[0] != 0 ? 1 : 0;

    // The press, the series during the drag, then the move and the
    // release where the graph is drawn after it.
    double wantX = 0, wantY = 0;
    gStartRun = [] {
      StartWholeProtocol();
      EXPECT_TRUE(StimBase::State.ProtocolRunning) << "started during the drag";
    };
    gRunDone = [&] {
      ToolkitTypes::Point to{300, 300};
      if (d.Graph.DataWindow != nullptr) {
        to = at(0.75, 0.25);
        wantX = d.XMin + 0.75 * (d.XMax - d.XMin);
        wantY = d.YMin + 0.25 * (d.YMax - d.YMin);
      }
      ToolkitEvents::PostMouseMove(to);
      ToolkitEvents::PostMouseUp(to);
    };
    ModDialogTools::UserEventFilter = &RunDuringTheDrag;
    NotebookCapture::ClearLines();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostMouseDown(at(0.5, 0.5));
    frametest::HeldFramework::Drain();
    ModDialogTools::UserEventFilter = filter;
    EXPECT_FALSE(gStartRun) << "the press started no drag";
    if (c.goesOn) {
      EXPECT_FALSE(gRunDone) << "the series did not end during the drag";
    } else {
      // The drag ended under the series, which goes on; the user lets go.
      EXPECT_TRUE(gRunDone) << "the drag went on under another method";
      gRunDone = nullptr;
      PassUntilDone(RigClock() + 60.0, [] {});
      ToolkitEvents::PostMouseUp(at(0.5, 0.5));
      frametest::HeldFramework::Drain();
    }
    EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
    EXPECT_FALSE(ToolkitEvents::Button()) << "released";
    EXPECT_EQ(OnlineBase::OnlineMethod, c.goesOn ? first : iv);

    const std::string line = OnlineGraphs::MeasureText;
    const bool diff = line.find("diff") != std::string::npos;
    EXPECT_EQ(diff, c.goesOn) << line;
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) {
      if (!l.text.empty()) lines.push_back(l.text);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().find("diff"), std::string::npos) << "the press's line first: " << lines.front();
    if (c.goesOn) {
      // The sweeps wrote their results (tab-separated) during the drag: a
      // position after them starts a line of its own below them rather
      // than replacing the last sweep's results.
      ASSERT_GE(lines.size(), 3u) << Lines();
      EXPECT_EQ(lines.back().find('\t'), std::string::npos) << "a position below the results:" << Lines();
      EXPECT_NE(lines[lines.size() - 2].find('\t'), std::string::npos) << "the last sweep's results:" << Lines();
      // The values of the place (engineering notation: a number and its
      // magnitude letter), within a pixel of a cell 600 high.
      auto value = [](const char* text) {
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        const std::string letters = "afpnum";
        const double scales[] = {1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3};
        const size_t k = *end != 0 ? letters.find(*end) : std::string::npos;
        return k != std::string::npos ? v * scales[k] : v;
      };
      const size_t comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      const double x = value(line.c_str()), y = value(line.c_str() + comma + 1);
      EXPECT_NEAR(x, wantX, 0.01 * (d.XMax - d.XMin)) << line;
      EXPECT_NEAR(y, wantY, 0.01 * (d.YMax - d.YMin)) << line;
    }
  }
  ModDialogLoop::SetPollIncrement(0.1);
  ModDialogLoop::Clock = clock;
  OnlineGraphs::Clock = measureClock;
}

// The scheduler for a user who lets go while the graphs are wiped: the
// protocol started by `start` (which wipes them, "Wipe at start") waits
// while the button is still held, so that the release comes before the
// series' first sweep draws the graph again; then the run goes on.
void HoldTheRunWhileTheButtonIsDown(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&,
                                    bool) {
  if (gInRun) return;
  gInRun = true;
  if (gStartRun && !NotebookCapture::Lines().empty()) {
    const std::function<void()> start = std::move(gStartRun);
    gStartRun = nullptr;
    start();
  } else if (!gStartRun && !ToolkitEvents::Button() &&
             (StimBase::State.ProtocolRunning || StimBase::State.Acquiring)) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  gInRun = false;
}

// A series started during a measure drag wipes the graph ("Wipe at start")
// until its first sweep draws it again. The drag goes on over the wiped
// graph: the place the user moves to and lets go meanwhile is read in the
// graph's axes (those it is drawn with again), and the Notebook's line
// gives it with its difference to the press, not the press alone.
TEST_F(ProtRunOnlineRig, AMeasureDragReadsWhereTheUserLetsGoWhileTheSeriesWipedTheGraph) {
  ASSERT_TRUE(Setup::Settings.WipeAtStart);
  step->NumberSweeps = 3;
  step->SweepInterval = 0;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  OnlineGraphRecord& graph = analysis.method->Graph[0];
  // Fixed axes: the series draws the graph again on the same ones.
  graph.XScaling.ScaleMode = graph.YScaling.ScaleMode = 0;
  graph.XScaling.Min = 0;
  graph.XScaling.Max = 4;
  graph.YScaling.Min = -200e-12;
  graph.YScaling.Max = 200e-12;

  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  DialogTypes::DialogRecord& window = OnlineGraphs::GraphDialog1;
  // The global point of the value (x, y) of graph 0 as it is drawn.
  auto at = [&](double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(d.Graph.DataWindow, x, y, h, v);
    return frametest::HeldFramework::Global(window, h, v);
  };
  const DialogTypes::EventFilterProc filter = ModDialogTools::UserEventFilter;
  const ModDialogLoop::ClockProc clock = ModDialogLoop::Clock;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  ModDialogLoop::SetPollIncrement(0);  // every pass of the drag polls
  // The program's time is the rig's: a drag within 0.1 s of the last one's
  // start measures nothing, and the series between two drags takes seconds
  // of it, however fast the machine runs them.
  const OnlineGraphs::ClockProc measureClock = OnlineGraphs::Clock;
  OnlineGraphs::Clock = &RigClock;

  // A first series draws the peaks.
  StartWholeProtocol();
  PassUntilDone(RigClock() + 60.0, [] {});
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_NE(d.Graph.DataWindow, nullptr);
  ASSERT_TRUE(ModDialog::BringToFront(window));
  ModDialogLoop::ActiveTerminal = window.terminal;
  ModDialogLoop::ActiveDialogPtr = &window;
  frametest::HeldFramework::Drain();

  // The press at sweep 1, 0 A; once its line is written the series starts,
  // and while its graph is wiped the user moves to sweep 3, 100 pA and lets
  // go.
  bool wiped = false;
  ToolkitTypes::Point letGo{};
  gStartRun = [&] {
    StartWholeProtocol();
    EXPECT_TRUE(StimBase::State.ProtocolRunning) << "started during the drag";
    wiped = d.Restart;
    letGo = at(3, 100e-12);
    ToolkitEvents::PostMouseMove(letGo);
    ToolkitEvents::PostMouseUp(letGo);
  };
  ModDialogTools::UserEventFilter = &HoldTheRunWhileTheButtonIsDown;
  NotebookCapture::ClearLines();
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostMouseDown(at(1, 0));
  frametest::HeldFramework::Drain();
  ModDialogTools::UserEventFilter = filter;
  EXPECT_FALSE(gStartRun) << "the press started no drag";
  EXPECT_TRUE(wiped) << "the series' start wiped the graph";
  EXPECT_FALSE(ToolkitEvents::Button()) << "released";
  const std::string line = OnlineGraphs::MeasureText;
  PassUntilDone(RigClock() + 60.0, [] {});
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ModDialogLoop::SetPollIncrement(0.1);
  ModDialogLoop::Clock = clock;
  OnlineGraphs::Clock = measureClock;
  ASSERT_NE(d.Graph.DataWindow, nullptr);
  const ToolkitTypes::Point redrawn = at(3, 100e-12);
  EXPECT_EQ(redrawn.h, letGo.h) << "the series draws the graph on the same axes";
  EXPECT_EQ(redrawn.v, letGo.v) << "the series draws the graph on the same axes";

  // "  x,  y,   diff: dx,  dy  ": the place let go at and its difference to
  // the press, each within 2 % of its axis (a pixel of the graph's cell, a
  // quarter of the window, is under 1 %).
  auto value = [](const std::string& text, size_t from) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str() + from, &end);
    const std::string letters = "afpnum";
    const double scales[] = {1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3};
    const size_t k = *end != 0 ? letters.find(*end) : std::string::npos;
    return k != std::string::npos ? v * scales[k] : v;
  };
  const size_t diff = line.find("diff:");
  ASSERT_NE(diff, std::string::npos) << "the place let go at: " << line;
  const size_t comma = line.find(',');
  const size_t diffComma = line.find(',', diff);
  ASSERT_NE(diffComma, std::string::npos) << line;
  EXPECT_NEAR(value(line, 0), 3, 0.08) << line;
  EXPECT_NEAR(value(line, comma + 1), 100e-12, 8e-12) << line;
  EXPECT_NEAR(value(line, diff + 5), 2, 0.08) << line;
  EXPECT_NEAR(value(line, diffComma + 1), 100e-12, 8e-12) << line;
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
  Click(OnlineEntries::Dialog, OnlineEntries::kColor);
  Click(OnlineEntries::Dialog, OnlineEntries::kDone);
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
  Click(OnlineScale::Dialog, OnlineScale::kYZeroLine);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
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
    Pop(OnlineScale::Dialog, m.item, m.entry);
    Click(OnlineScale::Dialog, m.done ? OnlineScale::kDone : OnlineScale::kCancel);
    EXPECT_FALSE(OnlineScale::Dialog.visible);
    for (int32_t k = 0; k < kOnlineSweeps; ++k) {
      EXPECT_TRUE(ColourNear(0, m.x(k + 1.0), m.y(peaks[static_cast<size_t>(k)]), 0x0000FF)) << k;
    }
  }
  ModDialogLoop::Clock = &RealTime::GetTime;
  OnlineScale::Shutdown();
  OnlineEntries::Shutdown();
}

// The rounding the analysis graphs' automatic limits take with "Nice
// Values", worked out here from its rule: x rounded up (mode 3) or down
// (mode 4) on a grid of tenths of its decade whose step grows with the
// mantissa, with the multiplier k and the step s of that grid.
struct Rounded {
  double v;
  int64_t k, s;
};
Rounded RoundNicely(double x, int mode) {
  if (!(x > 0) && !(x < 0)) return {0, 0, 1};
  const bool negative = x < 0;
  const double a = negative ? -x : x;
  if (negative) mode = mode == 3 ? 4 : 3;
  double d = std::pow(10.0, std::trunc(std::log10(a)));
  if (a < 1) d /= 10;
  const double m = a / d;
  int64_t k = 0, s = 1;
  if (mode == 4) {
    k = static_cast<int64_t>(10 * m);
    s = k > 50 ? 10 : k > 20 ? 5 : k > 10 ? 2 : 1;
    k = k / s * s;
  } else {
    k = static_cast<int64_t>(10 * m + 0.999);
    if (k > 10) {
      s = k > 50 ? 10 : k > 20 ? 5 : 2;
      k = (k + s - 1) / s * s;
    }
  }
  const double v = static_cast<double>(k) * d / 10;
  return negative ? Rounded{-v, -k, s} : Rounded{v, k, s};
}
// The nice limits of lo .. hi and the number of tics drawn for `wanted`.
struct NiceAxis {
  double lo, hi;
  int32_t tics;
};
NiceAxis NiceLimits(double lo, double hi, int32_t wanted) {
  if (lo == hi) return {lo, hi, wanted};
  const Rounded l = RoundNicely(lo, 4), h = RoundNicely(hi, 3);
  double a = l.v, b = h.v, t = 0;
  int64_t above = 0, below = 0;
  if (h.k >= 0 && l.k >= 0) {
    t = b / static_cast<double>(h.k / h.s);
    a = std::trunc(a / t) * t;
    above = std::llround((b - a) / t);
  } else if (h.k >= 0) {
    if (b >= -a) {
      t = b / static_cast<double>(h.k / h.s);
      a = std::floor(a / t) * t;
    } else {
      t = a / static_cast<double>(l.k / l.s);
      b = std::ceil(b / t) * t;
    }
    above = std::llround(b / t);
    below = std::llabs(std::llround(a / t));
  } else {
    t = a / static_cast<double>(l.k / l.s);
    b = std::trunc(b / t) * t;
    above = std::llabs(std::llround((b - a) / t));
  }
  if (above + below <= 0) return {lo, hi, wanted};
  // Fewer intervals while both counts share a factor 2, then 5; then
  // doubled back up to the wanted count.
  int64_t divisor = 2;
  while (above + below > wanted) {
    if (above % divisor == 0 && below % divisor == 0) {
      above /= divisor;
      below /= divisor;
    } else if (divisor == 2) {
      divisor = 5;
    } else {
      break;
    }
  }
  int64_t n = above + below;
  if (n <= 0) n = 4;
  while (n < wanted) n *= 2;
  return {a, b, static_cast<int32_t>(n + 1)};
}

// The Scale Properties dialog's other items on the graphs of recorded
// series, worked as the display delivers a user's input: the tics of the X
// axis typed, its nice values and labels and the Y grid switched off, a
// header typed, then "Done" redraws graph 1 so; a normalisation, "Sort"
// and "Include Zero" chosen take effect on the next series recorded. The drawn axes, tics,
// grid lines, labels, header and points are compared with the rules of the
// graphs worked out here.
TEST_F(ProtRunOnlineRig, ScalePropertiesTicsGridLabelsHeaderNormalizeAndSortRedrawTheGraphs) {
  // Graph 2 plots the steady current over the charging's tau, whose values
  // come in no order, for "Sort" to order them. Each series starts the
  // graphs anew, its sweeps counted from 1.
  OnlineGraphRecord& byTau = analysis.method->Graph[1];
  byTau.Entry[0].XFunction = 5;
  byTau.Entry[0].YFunction = 4;
  for (OnlineGraphRecord& g : analysis.method->Graph) g.Overlay = false;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  const std::vector<Values> first = RecordSeries();
  ASSERT_EQ(first.size(), static_cast<size_t>(kOnlineSweeps)) << Lines();

  MacEnv::gInBackground = false;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  OnlineScale::InitModule();
  ASSERT_TRUE(OnlineScale::InitDialog());
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
  const auto pixel = [&](int32_t h, int32_t v) {
    return ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF;
  };
  const auto scaling = [](int32_t g) {
    std::array<double, 4> s{};
    Graphics::GetScaling(OnlineGraphs::GraphDescr[g].Graph.DataWindow, s[0], s[1], s[2], s[3]);
    return s;
  };
  // The pixels of a kind in the box x0 .. x1, y0 .. y1 of graph g's plot:
  // red (an entry's text, its edges shaded towards the white) or dark (a
  // black text's).
  const auto red = [](uint32_t p) {
    const uint32_t g = (p >> 8) & 0xFF, b = p & 0xFF;
    return (p >> 16) == 0xFF && g == b && g < 0xE0;
  };
  const auto dark = [](uint32_t p) {
    const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r == g && g == b && r < 0xC0;
  };
  const auto count = [&](int32_t g, double x0, double y0, double x1, double y1, bool (*kind)(uint32_t)) {
    Graphics::GraphicsWindow* w = OnlineGraphs::GraphDescr[g].Graph.DataWindow;
    int32_t h0 = 0, v0 = 0, h1 = 0, v1 = 0;
    Graphics::WindowToLocal(w, x0, y0, h0, v0);
    Graphics::WindowToLocal(w, x1, y1, h1, v1);
    int32_t n = 0;
    for (int32_t v = std::min(v0, v1); v <= std::max(v0, v1); ++v)
      for (int32_t h = std::min(h0, h1); h <= std::max(h0, h1); ++h) n += kind(pixel(h, v)) ? 1 : 0;
    return n;
  };
  // A tic of graph g's X axis at x: black just inside the plot over the
  // axis, which stands at the Y minimum.
  const auto ticAt = [&](int32_t g, double x) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(OnlineGraphs::GraphDescr[g].Graph.DataWindow, x, scaling(g)[1], h, v);
    for (int32_t dh = -1; dh <= 1; ++dh)
      if (pixel(h + dh, v - 2) == 0) return true;
    return false;
  };
  // The share of black pixels along a vertical (grid line of the X axis)
  // or horizontal line through the middle 80 % of graph g's plot (the line
  // or a pixel beside it).
  const auto blackAlong = [&](int32_t g, bool vertical, double at) {
    const std::array<double, 4> s = scaling(g);
    const double lo = vertical ? s[1] : s[0], span = vertical ? s[3] - s[1] : s[2] - s[0];
    int32_t h0 = 0, v0 = 0, h1 = 0, v1 = 0;
    auto* w = OnlineGraphs::GraphDescr[g].Graph.DataWindow;
    Graphics::WindowToLocal(w, vertical ? at : lo + 0.1 * span, vertical ? lo + 0.1 * span : at, h0, v0);
    Graphics::WindowToLocal(w, vertical ? at : lo + 0.9 * span, vertical ? lo + 0.9 * span : at, h1, v1);
    int32_t black = 0, all = 0;
    for (int32_t k = vertical ? std::min(v0, v1) : std::min(h0, h1); k <= (vertical ? std::max(v0, v1) : std::max(h0, h1));
         ++k, ++all) {
      bool any = false;
      for (int32_t d = -1; d <= 1; ++d) any |= pixel(vertical ? h0 + d : k, vertical ? k : v0 + d) == 0;
      black += any ? 1 : 0;
    }
    return static_cast<double>(black) / all;
  };
  // Graph 1's function labels: Y's at the top left, X's at the bottom
  // right of its plot, in the entry's colour (red).
  const auto labels = [&](bool y) {
    const std::array<double, 4> s = scaling(0);
    const double w = s[2] - s[0], hgt = s[3] - s[1];
    const double text = Graphics::TextHeight(OnlineGraphs::GraphDescr[0].Graph.DataWindow);
    return y ? count(0, s[0] + 0.2 * w, s[3] - 1.2 * text, s[0] + 0.5 * w, s[3] - 0.3 * text, red)
             : count(0, s[0] + 0.55 * w, s[1] + 0.16 * hgt, s[2] - 0.02 * w, s[1] + 0.16 * hgt + 0.7 * text, red);
  };
  // The header's place: the middle of graph 1's window above its plot.
  const auto header = [&] {
    const Graph::GraphRecord& r = OnlineGraphs::GraphDescr[0].Graph;
    const std::array<double, 4> s = scaling(0);
    int32_t h0 = 0, v0 = 0, h1 = 0, v1 = 0, left = 0, top = 0;
    Graphics::WindowToLocal(r.Window, 0.3, 1, h0, v0);
    Graphics::WindowToLocal(r.Window, 0.7, 1, h1, v1);
    Graphics::WindowToLocal(r.DataWindow, s[0], s[3], left, top);
    int32_t n = 0;
    for (int32_t v = v0; v < top - 1; ++v)
      for (int32_t h = h0; h <= h1; ++h) n += dark(pixel(h, v)) ? 1 : 0;
    return n;
  };

  // As recorded, with the method's defaults (automatic limits with nice
  // values for 3 tics, grids and labels on, no header): the X axis runs over
  // the sweep counts, the Y axis over the peaks, both widened to nice
  // limits with their tics.
  double lowest = first[0].peak, highest = first[0].peak;
  for (const Values& v : first) lowest = std::min(lowest, v.peak), highest = std::max(highest, v.peak);
  const NiceAxis nx = NiceLimits(1, kOnlineSweeps, 3), ny = NiceLimits(lowest, highest, 3);
  ASSERT_EQ(nx.tics, 5);  // 1 .. 5 in 8 steps of 0.5, halved twice, doubled back to 4 intervals
  std::array<double, 4> s = scaling(0);
  EXPECT_NEAR(s[0], nx.lo, 1e-9);
  EXPECT_NEAR(s[2], nx.hi, 1e-9);
  EXPECT_NEAR(s[1], ny.lo, 1e-6 * (ny.hi - ny.lo));
  EXPECT_NEAR(s[3], ny.hi, 1e-6 * (ny.hi - ny.lo));
  // The tics from the `from`-th on (one under a point is hidden).
  const auto ticsAre = [&](int32_t tics, const char* when, int32_t from = 0) {
    SCOPED_TRACE(when);
    const std::array<double, 4> now = scaling(0);
    const double step = (now[2] - now[0]) / (tics - 1);
    for (int32_t i = from; i < tics; ++i) EXPECT_TRUE(ticAt(0, now[0] + i * step)) << i << " of " << tics;
    for (int32_t i = 0; i + 1 < tics; ++i) EXPECT_FALSE(ticAt(0, now[0] + (i + 0.5) * step)) << i + 0.5 << " of " << tics;
  };
  ticsAre(nx.tics, "nice tics");
  const double yTic = ny.lo + (ny.hi - ny.lo) / (ny.tics - 1);
  EXPECT_GT(blackAlong(0, true, 2.0), 0.2) << "the X grid at the tic of sweep 2";
  EXPECT_GT(blackAlong(0, false, yTic), 0.2) << "the Y grid at its second tic";
  EXPECT_GT(labels(true), 0);
  EXPECT_GT(labels(false), 0);
  const int32_t untitled = header();

  // Scale Properties of graph 1: 4 X tics typed, the X axis's "Nice" and
  // "Labels" and the Y axis's "Grid" clicked off, "Peaks" typed as the
  // header, "Done". The X axis keeps its limits and draws 4 tics, its grid
  // at them; no Y grid; the X label gone, the Y label kept; the header
  // drawn.
  OnlineBase::ActiveGraphIndex = 0;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  TypeOver(OnlineScale::Dialog, OnlineScale::kXTics, "4");
  Click(OnlineScale::Dialog, OnlineScale::kXNice);
  Click(OnlineScale::Dialog, OnlineScale::kXLabel);
  Click(OnlineScale::Dialog, OnlineScale::kYGrid);
  TypeOver(OnlineScale::Dialog, OnlineScale::kHeader, "Peaks");
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  EXPECT_FALSE(OnlineScale::Dialog.visible);
  EXPECT_STREQ(analysis.method->Graph[0].Header, "Peaks");
  s = scaling(0);
  EXPECT_NEAR(s[0], 1, 1e-9);
  EXPECT_NEAR(s[2], kOnlineSweeps, 1e-9);
  ticsAre(4, "4 tics typed");
  EXPECT_GT(blackAlong(0, true, 1 + 4.0 / 3), 0.2) << "the X grid at the new second tic";
  EXPECT_LT(blackAlong(0, true, 2.0), 0.05) << "no grid line where the tic was";
  EXPECT_LT(blackAlong(0, false, yTic), 0.1) << "the Y grid gone";
  EXPECT_GT(labels(true), 0) << "the Y axis's label kept";
  EXPECT_EQ(labels(false), 0) << "the X axis's label gone";
  EXPECT_GT(header(), untitled + 10) << "the header drawn";

  // Graph 1's Y values normalised "y' = ( y - min ) / ( max - min )" (the Y
  // "Unit" box hides as the choice is made); graph 2's points sorted and
  // its Y axis made to include zero; a new series.
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  EXPECT_TRUE(DialogTypes::ItemOf(OnlineScale::Dialog, OnlineScale::kYUnit)->visible);
  Pop(OnlineScale::Dialog, OnlineScale::kNormalize, 3);
  EXPECT_FALSE(DialogTypes::ItemOf(OnlineScale::Dialog, OnlineScale::kYUnit)->visible);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  OnlineBase::ActiveGraphIndex = 1;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Click(OnlineScale::Dialog, OnlineScale::kSort);
  Click(OnlineScale::Dialog, OnlineScale::kYIncludeZero);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  EXPECT_TRUE(byTau.YScaling.IncludeZero);
  EXPECT_EQ(analysis.method->Graph[0].Normalize, 2);
  EXPECT_TRUE(analysis.method->Graph[0].YScaling.NoUnit);
  EXPECT_TRUE(byTau.Sort);
  ModDialogLoop::Clock = &RealTime::GetTime;

  const std::vector<Values> second = RecordSeries();
  ASSERT_EQ(second.size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  // The peaks as fractions of their span: the Y axis from 0 to 1 with its
  // nice tics, no unit; the X axis, no longer nice, over the sweep counts
  // with its 4 tics.
  lowest = second[0].peak, highest = second[0].peak;
  for (const Values& v : second) lowest = std::min(lowest, v.peak), highest = std::max(highest, v.peak);
  ASSERT_GT(highest, lowest);
  s = scaling(0);
  const NiceAxis unit = NiceLimits(0, 1, 3);
  EXPECT_NEAR(s[1], unit.lo, 1e-9);
  EXPECT_NEAR(s[3], unit.hi, 1e-9);
  EXPECT_NEAR(s[0], 1, 1e-9);
  EXPECT_NEAR(s[2], kOnlineSweeps, 1e-9);
  ticsAre(4, "the next series", 1);  // the first under the least peak's point, at 0
  EXPECT_STREQ(OnlineGraphs::GraphDescr[0].Graph.YAxis.Unit, "");
  for (int32_t k = 0; k < kOnlineSweeps; ++k) {
    const double y = (second[static_cast<size_t>(k)].peak - lowest) / (highest - lowest);
    EXPECT_NEAR(OnlineRun::GetResult_Y(k, 0, 0), y, 1e-9) << k;
    EXPECT_TRUE(RedNear(0, k + 1, y)) << k;
  }
  // Graph 2's Y axis, its means all below zero, reaches up to zero.
  double least = second[0].mean;
  for (const Values& v : second) least = std::min(least, v.mean);
  ASSERT_LT(least, 0);
  const NiceAxis toZero = NiceLimits(least, 0, 3);
  const std::array<double, 4> s2 = scaling(1);
  EXPECT_NEAR(s2[1], toZero.lo, 1e-6 * (toZero.hi - toZero.lo));
  EXPECT_NEAR(s2[3], 0, 1e-6 * (toZero.hi - toZero.lo));
  // Graph 2's points in the order of their taus, each with its own mean;
  // the line joins them in that order, not in the order they came.
  std::vector<Values> byX = second;
  std::sort(byX.begin(), byX.end(), [](const Values& a, const Values& b) { return a.tau < b.tau; });
  ASSERT_NE(byX.front().tau, second.front().tau) << "the taus come in no order";
  for (int32_t k = 0; k < kOnlineSweeps; ++k) {
    EXPECT_DOUBLE_EQ(OnlineRun::GetResult_X(k, 1, 0), byX[static_cast<size_t>(k)].tau) << k;
    EXPECT_DOUBLE_EQ(OnlineRun::GetResult_Y(k, 1, 0), byX[static_cast<size_t>(k)].mean) << k;
  }
  for (int32_t k = 0; k + 1 < kOnlineSweeps; ++k) {
    const Values& a = byX[static_cast<size_t>(k)];
    const Values& b = byX[static_cast<size_t>(k + 1)];
    EXPECT_TRUE(RedNear(1, (a.tau + b.tau) / 2, (a.mean + b.mean) / 2)) << "sorted segment " << k;
  }
  // A segment between sweeps that came one after the other but are not
  // neighbours in tau is not drawn, where it lies clear of the drawn ones.
  const auto local = [](double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(OnlineGraphs::GraphDescr[1].Graph.DataWindow, x, y, h, v);
    return std::array<double, 2>{static_cast<double>(h), static_cast<double>(v)};
  };
  int32_t clear = 0;
  for (int32_t k = 0; k + 1 < kOnlineSweeps; ++k) {
    const Values& a = second[static_cast<size_t>(k)];
    const Values& b = second[static_cast<size_t>(k + 1)];
    const std::array<double, 2> m = local((a.tau + b.tau) / 2, (a.mean + b.mean) / 2);
    double nearest = 1e9;
    for (int32_t j = 0; j + 1 < kOnlineSweeps; ++j) {
      const std::array<double, 2> p = local(byX[static_cast<size_t>(j)].tau, byX[static_cast<size_t>(j)].mean);
      const std::array<double, 2> q =
          local(byX[static_cast<size_t>(j + 1)].tau, byX[static_cast<size_t>(j + 1)].mean);
      const double dx = q[0] - p[0], dy = q[1] - p[1];
      const double t = std::clamp(((m[0] - p[0]) * dx + (m[1] - p[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      nearest = std::min(nearest, std::hypot(p[0] + t * dx - m[0], p[1] + t * dy - m[1]));
    }
    if (nearest < 6) continue;
    ++clear;
    EXPECT_FALSE(RedNear(1, (a.tau + b.tau) / 2, (a.mean + b.mean) / 2)) << "unsorted segment " << k;
  }
  EXPECT_GT(clear, 0);

  // The X axis's grid factor typed as 0.5: two grid lines to each tic
  // interval, the new ones halfway between the tics.
  OnlineBase::ActiveGraphIndex = 0;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  TypeOver(OnlineScale::Dialog, OnlineScale::kXGridFactor, "0.5");
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  ModDialogLoop::Clock = &RealTime::GetTime;
  EXPECT_DOUBLE_EQ(analysis.method->Graph[0].XScaling.GridFactor, 0.5);
  for (int32_t i = 0; i < 3; ++i) EXPECT_GT(blackAlong(0, true, 1 + (i + 0.5) * 4.0 / 3), 0.2) << i;
  OnlineScale::Shutdown();
}

// "Normalize" chosen on a graph whose series overlay (and are not wiped at
// the start of a series): the next series normalises the points already
// drawn together with its own, all against the least and the largest peak
// of both series; "None" chosen again gives every point its own value back.
TEST_F(ProtRunOnlineRig, NormalizingAnOverlaidGraphTakesInTheSeriesAlreadyDrawn) {
  // The graphs are not wiped when a series starts.
  Setup::Settings.WipeAtStart = false;
  ASSERT_TRUE(analysis.method->Graph[0].Overlay);
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  std::vector<Values> all = RecordSeries();
  ASSERT_EQ(all.size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  MacEnv::gInBackground = false;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  OnlineScale::InitModule();
  ASSERT_TRUE(OnlineScale::InitDialog());
  OnlineBase::ActiveGraphIndex = 0;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Pop(OnlineScale::Dialog, OnlineScale::kNormalize, 3);  // "y' = ( y - min ) / ( max - min )"
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  ModDialogLoop::Clock = &RealTime::GetTime;
  ASSERT_EQ(analysis.method->Graph[0].Normalize, 2);
  const std::vector<Values> next = RecordSeries();
  ASSERT_EQ(next.size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  all.insert(all.end(), next.begin(), next.end());
  double lowest = all[0].peak, highest = all[0].peak;
  for (const Values& v : all) lowest = std::min(lowest, v.peak), highest = std::max(highest, v.peak);
  ASSERT_GT(highest, lowest);
  // Both series' sweeps in the order they came, each over its count in its
  // series.
  for (int32_t k = 0; k < 2 * kOnlineSweeps; ++k) {
    const double y = (all[static_cast<size_t>(k)].peak - lowest) / (highest - lowest);
    const int32_t count = k % kOnlineSweeps + 1;
    EXPECT_EQ(OnlineRun::GetResult_X(k, 0, 0), count) << k;
    EXPECT_NEAR(OnlineRun::GetResult_Y(k, 0, 0), y, 1e-9) << k;
    EXPECT_TRUE(RedNear(0, count, y)) << k;
  }

  // "None" chosen again: the next series draws its peaks as they are, and
  // those of the first two series return to theirs.
  ModDialogLoop::Clock = &frametest::VirtualClock;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Pop(OnlineScale::Dialog, OnlineScale::kNormalize, 1);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  ModDialogLoop::Clock = &RealTime::GetTime;
  ASSERT_EQ(analysis.method->Graph[0].Normalize, 0);
  const std::vector<Values> third = RecordSeries();
  ASSERT_EQ(third.size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  all.insert(all.end(), third.begin(), third.end());
  for (int32_t k = 0; k < 3 * kOnlineSweeps; ++k) {
    const double peak = all[static_cast<size_t>(k)].peak;
    EXPECT_NEAR(OnlineRun::GetResult_Y(k, 0, 0), peak, 1e-9 * (highest - lowest)) << k;
    EXPECT_TRUE(RedNear(0, k % kOnlineSweeps + 1, peak)) << k;
  }
  OnlineScale::Shutdown();
}

// The strokes of a marker drawn at a pixel centre, as pixel offsets from it
// (v growing downwards): s the marker size, h three quarters of it
// (truncated). A dot is the one stroke of no length.
struct Stroke {
  double h0, v0, h1, v1;
};
std::vector<Stroke> MarkerStrokes(int32_t type, int32_t s) {
  const double a = s, h = (3 * s) / 4;
  switch (type) {
    case 1: return {{-a, 0, a, 0}, {0, -a, 0, a}};
    case 2: return {{-a, 0, a, 0}, {a - 2 * h, -a, 2 * a - 2 * h, a}, {a - 2 * h, a, 2 * a - 2 * h, -a}};
    case 3: return {{-a, 0, 0, -a}, {0, -a, a, 0}, {a, 0, 0, a}, {0, a, -a, 0}};
    case 4: return {{-h, -h, h, h}, {-h, h, h, -h}};
    case 5: return {{-h, -h, h, -h}, {h, -h, h, h}, {h, h, -h, h}, {-h, h, -h, -h}};
    default: return {{0, 0, 0, 0}};
  }
}

// The distance of a pixel offset from a stroke.
double FromStroke(const Stroke& k, double h, double v) {
  const double dh = k.h1 - k.h0, dv = k.v1 - k.v0, len = dh * dh + dv * dv;
  const double t = len > 0 ? std::clamp(((h - k.h0) * dh + (v - k.v0) * dv) / len, 0.0, 1.0) : 0.0;
  return std::hypot(k.h0 + t * dh - h, k.v0 + t * dv - v);
}

// The marker of `type` and `size` at the world point (x, y) of graph g in
// Analysis Window 1, in the entry's red: every stroke's pixels drawn (or one
// beside them); with `alone`, no red pixel around the point farther than
// 1.5 pixels from a stroke.
void ExpectMarker(int32_t g, double x, double y, int32_t type, int32_t size, bool alone) {
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
  const auto red = [&](int32_t h, int32_t v) {
    return (ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF) == 0xFF0000;
  };
  int32_t ch = 0, cv = 0;
  Graphics::WindowToLocal(OnlineGraphs::GraphDescr[g].Graph.DataWindow, x, y, ch, cv);
  const std::vector<Stroke> strokes = MarkerStrokes(type, size);
  int32_t missing = 0, stray = 0;
  for (const Stroke& st : strokes) {
    const int32_t n = static_cast<int32_t>(std::max(std::fabs(st.h1 - st.h0), std::fabs(st.v1 - st.v0)));
    for (int32_t i = 0; i <= n; ++i) {
      const double t = n > 0 ? static_cast<double>(i) / n : 0;
      const int32_t h = ch + static_cast<int32_t>(std::lround(st.h0 + t * (st.h1 - st.h0)));
      const int32_t v = cv + static_cast<int32_t>(std::lround(st.v0 + t * (st.v1 - st.v0)));
      bool any = false;
      for (int32_t dv = -1; dv <= 1; ++dv)
        for (int32_t dh = -1; dh <= 1; ++dh) any |= red(h + dh, v + dv);
      missing += any ? 0 : 1;
    }
  }
  EXPECT_EQ(missing, 0);
  if (!alone) return;
  for (int32_t dv = -size - 3; dv <= size + 3; ++dv)
    for (int32_t dh = -size - 3; dh <= size + 3; ++dh) {
      if (!red(ch + dh, cv + dv)) continue;
      double nearest = 1e9;
      for (const Stroke& st : strokes) nearest = std::min(nearest, FromStroke(st, dh, dv));
      stray += nearest > 1.5 ? 1 : 0;
    }
  EXPECT_EQ(stray, 0);
}

// The Scale Properties dialog's axis positions, "Centered" and "Unit" and
// the Marker Properties dialog's marker type, size and "Connect" on graph 1
// of recorded series, their items clicked, chosen and typed as the display
// delivers them. The drawn graph is compared with the rules of the graphs
// worked out here: an axis crosses the other at its minimum, zero or
// maximum; a centred fixed axis keeps its width around the first point of
// a series (on the trace's graph, the mean of its first hundred points),
// also through the dialog's later "Done"s; the Y tic labels lose
// the unit ("A") when "Unit" is cleared; each marker type is drawn with
// its strokes at its size around every point, the points are joined only
// while "Connect" is on, and "Cancel" leaves the entry as it was.
TEST_F(ProtRunOnlineRig, AxisPositionsCentringUnitAndMarkerTypeSizeAndConnectRedrawTheGraph) {
  // Graph 1 (peak over sweep count) with fixed axes, X from 0 to 8, Y
  // from -50 pA to 250 pA, as the Analysis window sets them; each series
  // starts the graph anew.
  OnlineGraphRecord& graph = analysis.method->Graph[0];
  graph.Overlay = false;
  for (OnlineScalingRecord* a : {&graph.XScaling, &graph.YScaling}) {
    a->ScaleMode = 0;
    a->NiceValues = false;
  }
  graph.XScaling.Min = 0;
  graph.XScaling.Max = 8;
  graph.YScaling.Min = -50e-12;
  graph.YScaling.Max = 250e-12;
  // Graph 4, the trace over its time, with a fixed X axis 70 ms wide.
  OnlineScalingRecord& traceX = analysis.method->Graph[3].XScaling;
  traceX.ScaleMode = 0;
  traceX.NiceValues = false;
  traceX.Min = 0;
  traceX.Max = 0.07;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_EQ(RecordSeries().size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  const auto scaling = [] {
    std::array<double, 4> s{};
    Graphics::GetScaling(OnlineGraphs::GraphDescr[0].Graph.DataWindow, s[0], s[1], s[2], s[3]);
    return s;
  };
  EXPECT_DOUBLE_EQ(scaling()[0], 0);
  EXPECT_DOUBLE_EQ(scaling()[2], 8);
  EXPECT_DOUBLE_EQ(scaling()[1], -50e-12);
  EXPECT_DOUBLE_EQ(scaling()[3], 250e-12);

  // "Centered" of both axes (offered for their fixed scaling), both grids
  // and both function labels off (nothing but the axes in black and the
  // points in red), "Done"; the next series centres each axis's width on
  // its first point: X, 8 wide, on sweep 1, from -3 to 5; Y, 300 pA wide,
  // on the first peak.
  MacEnv::gInBackground = false;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  OnlineScale::InitModule();
  ASSERT_TRUE(OnlineScale::InitDialog());
  OnlineBase::ActiveGraphIndex = 0;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  for (const int32_t item : {OnlineScale::kXCentered, OnlineScale::kYCentered}) {
    ASSERT_TRUE(DialogTypes::ItemOf(OnlineScale::Dialog, item)->visible);
    Click(OnlineScale::Dialog, item);
  }
  Click(OnlineScale::Dialog, OnlineScale::kXGrid);
  Click(OnlineScale::Dialog, OnlineScale::kYGrid);
  Click(OnlineScale::Dialog, OnlineScale::kXLabel);
  Click(OnlineScale::Dialog, OnlineScale::kYLabel);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  // The trace's X axis centred too.
  OnlineBase::ActiveGraphIndex = 3;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Click(OnlineScale::Dialog, OnlineScale::kXCentered);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  OnlineBase::ActiveGraphIndex = 0;
  ModDialogLoop::Clock = &RealTime::GetTime;
  const std::vector<Values> series = RecordSeries();
  ASSERT_EQ(series.size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  // The trace's X axis, 70 ms wide, around the mean of its first hundred
  // points' times (0 to 9.9 ms at 0.1 ms).
  std::array<double, 4> t{};
  Graphics::GetScaling(OnlineGraphs::GraphDescr[3].Graph.DataWindow, t[0], t[1], t[2], t[3]);
  EXPECT_NEAR(t[0], 4.95e-3 - 0.035, 1e-8);
  EXPECT_NEAR(t[2], 4.95e-3 + 0.035, 1e-8);
  std::array<double, 4> s = scaling();
  EXPECT_DOUBLE_EQ(s[0], 1 - 4.0);
  EXPECT_DOUBLE_EQ(s[2], 1 + 4.0);
  EXPECT_NEAR(s[1], series[0].peak - 150e-12, 1e-6 * 300e-12);
  EXPECT_NEAR(s[3], series[0].peak + 150e-12, 1e-6 * 300e-12);
  ASSERT_LT(s[1], 0);
  ASSERT_GT(s[3], 0);
  for (int32_t k = 0; k < kOnlineSweeps; ++k) EXPECT_TRUE(RedNear(0, k + 1, series[static_cast<size_t>(k)].peak)) << k;

  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
  const auto pixel = [&](int32_t h, int32_t v) {
    return ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF;
  };
  const auto local = [](double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(OnlineGraphs::GraphDescr[0].Graph.DataWindow, x, y, h, v);
    return std::array<int32_t, 2>{h, v};
  };
  // The share of black pixels (or a pixel beside them) along a vertical
  // line at x or a horizontal one at y across the middle 80 % of the plot.
  const auto blackAlong = [&](bool vertical, double at) {
    const double lo = vertical ? s[1] : s[0], span = vertical ? s[3] - s[1] : s[2] - s[0];
    const std::array<int32_t, 2> a = vertical ? local(at, lo + 0.1 * span) : local(lo + 0.1 * span, at);
    const std::array<int32_t, 2> b = vertical ? local(at, lo + 0.9 * span) : local(lo + 0.9 * span, at);
    const int32_t along = vertical ? 1 : 0, across = 1 - along;
    int32_t black = 0, all = 0;
    for (int32_t k = std::min(a[along], b[along]); k <= std::max(a[along], b[along]); ++k, ++all) {
      bool any = false;
      for (int32_t d = -1; d <= 1; ++d) {
        std::array<int32_t, 2> p{};
        p[along] = k;
        p[across] = a[across] + d;
        any |= pixel(p[0], p[1]) == 0;
      }
      black += any ? 1 : 0;
    }
    return static_cast<double>(black) / all;
  };

  // "Position" of each axis: the X axis crosses the Y axis at its minimum,
  // at zero or at its maximum ("Y-min", "Y-zero", "Y-max"), the Y axis the
  // X axis likewise ("X-min", "X-zero", "X-max"); no line is left where
  // an axis was before.
  ModDialogLoop::Clock = &frametest::VirtualClock;
  const double ys[3] = {s[1], 0, s[3]}, xs[3] = {s[0], 0, s[2]};
  for (const int32_t at : {1, 2, 0}) {
    SCOPED_TRACE("position " + std::to_string(at));
    ASSERT_TRUE(OnlineScale::SetScaleProperties());
    Pop(OnlineScale::Dialog, OnlineScale::kXLevel, at + 1);
    Pop(OnlineScale::Dialog, OnlineScale::kYLevel, at + 1);
    Click(OnlineScale::Dialog, OnlineScale::kDone);
    EXPECT_EQ(graph.XScaling.AxisPosition, at);
    EXPECT_EQ(graph.YScaling.AxisPosition, at);
    for (int32_t other = 0; other < 3; ++other) {
      if (other == at) {
        // (less where the red line between the points crosses it)
        EXPECT_GT(blackAlong(false, ys[other]), 0.8) << "the X axis at y = " << ys[other];
        EXPECT_GT(blackAlong(true, xs[other]), 0.8) << "the Y axis at x = " << xs[other];
      } else {
        EXPECT_LT(blackAlong(false, ys[other]), 0.15) << "no X axis at y = " << ys[other];
        EXPECT_LT(blackAlong(true, xs[other]), 0.15) << "no Y axis at x = " << xs[other];
      }
    }
  }

  // "Unit" of the Y axis cleared: the Y tic labels (engineering numbers
  // with the peak's unit, "A", right-aligned against the axis at the
  // plot's left) lose the letter: the top label's left edge moves right by
  // the letter's width.
  const Graph::GraphRecord& drawn = OnlineGraphs::GraphDescr[0].Graph;
  const auto labelLeft = [&] {
    const std::array<int32_t, 2> top = local(s[0], s[3]);
    for (int32_t h = 0; h < top[0] - 2; ++h)
      for (int32_t v = top[1] - 4; v <= top[1] + 4; ++v) {
        const uint32_t p = pixel(h, v), r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r == g && g == b && r < 0xC0) return h;
      }
    return -1;
  };
  EXPECT_STREQ(drawn.YAxis.Unit, "A");
  const int32_t withUnit = labelLeft();
  ASSERT_GE(withUnit, 0);
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Click(OnlineScale::Dialog, OnlineScale::kYUnit);
  Click(OnlineScale::Dialog, OnlineScale::kDone);
  EXPECT_TRUE(graph.YScaling.NoUnit);
  EXPECT_STREQ(drawn.YAxis.Unit, "");
  double dx = 0, dy = 0;
  Graphics::GetResolution(drawn.AxisWindow, dx, dy);
  const double letter = Graphics::TextWidth(drawn.AxisWindow, "A") / dx;
  ASSERT_GT(letter, 2);
  EXPECT_NEAR(labelLeft() - withUnit, letter, 1.5);

  // Marker Properties of the entry: each type chosen from "Type" and a
  // size typed into "Marker Size", "Connect" off, "Done": around each
  // inner point every stroke of the type at that size is drawn and nothing
  // else in the entry's red.
  OnlineEntries::InitModule();
  ASSERT_TRUE(OnlineEntries::InitDialog());
  const auto connected = [] {
    return DialogTypes::ValueAsReal(*DialogTypes::ItemOf(OnlineEntries::Dialog, OnlineEntries::kConnect)) != 0;
  };
  const auto setMarker = [&](int32_t type, int32_t size, bool connect) {
    OnlineProcs::SetEntryProperties(0);
    Pop(OnlineEntries::Dialog, OnlineEntries::kType, type + 1);
    TypeOver(OnlineEntries::Dialog, OnlineEntries::kSize, std::to_string(size).c_str());
    if (connected() != connect) Click(OnlineEntries::Dialog, OnlineEntries::kConnect);
    Click(OnlineEntries::Dialog, OnlineEntries::kDone);
    EXPECT_FALSE(OnlineEntries::Dialog.visible);
    EXPECT_EQ(graph.Entry[0].MarkerType, type);
    EXPECT_EQ(graph.Entry[0].MarkerSize, size);
    EXPECT_EQ(graph.Entry[0].Connect, connect);
  };
  const auto expectMarker = [&](int32_t k, int32_t type, int32_t size, bool alone) {
    SCOPED_TRACE("point " + std::to_string(k + 1));
    ExpectMarker(0, k + 1, series[static_cast<size_t>(k)].peak, type, size, alone);
  };
  // The middle of the line from point k to point k + 1.
  const auto joined = [&](int32_t k) {
    const Values& a = series[static_cast<size_t>(k)];
    const Values& b = series[static_cast<size_t>(k + 1)];
    return RedNear(0, k + 1.5, (a.peak + b.peak) / 2);
  };
  const struct {
    int32_t type, size;
  } markers[] = {{1, 8}, {2, 8}, {3, 6}, {4, 8}, {5, 7}, {0, 5}};
  for (const auto& m : markers) {
    SCOPED_TRACE("type " + std::to_string(m.type) + ", size " + std::to_string(m.size));
    setMarker(m.type, m.size, false);
    for (int32_t k = 1; k <= 3; ++k) expectMarker(k, m.type, m.size, true);
    for (int32_t k = 1; k <= 2; ++k) EXPECT_FALSE(joined(k)) << k;
  }
  // Another type, size and "Connect" chosen, then "Cancel": the entry
  // stays as it was.
  OnlineProcs::SetEntryProperties(0);
  Pop(OnlineEntries::Dialog, OnlineEntries::kType, 6);
  TypeOver(OnlineEntries::Dialog, OnlineEntries::kSize, "9");
  Click(OnlineEntries::Dialog, OnlineEntries::kConnect);
  Click(OnlineEntries::Dialog, OnlineEntries::kCancel);
  EXPECT_FALSE(OnlineEntries::Dialog.visible);
  EXPECT_EQ(graph.Entry[0].MarkerType, 0);
  EXPECT_EQ(graph.Entry[0].MarkerSize, 5);
  EXPECT_FALSE(graph.Entry[0].Connect);
  // "Connect" on: the points joined in sweep order; a point marker then
  // draws the line alone, a square its squares on it.
  for (const int32_t type : {0, 5}) {
    SCOPED_TRACE("connected, type " + std::to_string(type));
    setMarker(type, 6, true);
    for (int32_t k = 0; k + 1 < kOnlineSweeps; ++k) EXPECT_TRUE(joined(k)) << k;
    if (type == 5)
      for (int32_t k = 1; k <= 3; ++k) expectMarker(k, type, 6, false);
  }
  ModDialogLoop::Clock = &RealTime::GetTime;
  OnlineEntries::Shutdown();
  OnlineScale::Shutdown();
}

// Graphs 2 and 3 both plot the steady current over the time of the
// sweeps, three seconds apart, on fixed axes, the Y axis from -20 pA to 0,
// the X axis 5 s wide and wrapping, graph 2 with "Wrap", graph 3 with
// "Wrap, no wipe": a sweep whose time leaves the page turns the page to
// the one that holds it, the axis drawn from 5 s times the page number on
// and the sweep's point drawn on the new page; "Wrap" wipes the points of
// the page before, "Wrap, no wipe" keeps them where they were drawn.
TEST_F(ProtRunOnlineRig, AWrappingFixedTimeAxisTurnsToThePageOfEachSweep) {
  const struct {
    int32_t graph;
    uint8_t wrap;
  } graphs[] = {{1, 1}, {2, 2}};
  for (const auto& w : graphs) {
    OnlineGraphRecord& byTime = analysis.method->Graph[w.graph];
    byTime.Entry[0].XFunction = 2;
    byTime.Entry[0].YFunction = 4;
    for (OnlineScalingRecord* a : {&byTime.XScaling, &byTime.YScaling}) {
      a->ScaleMode = 0;
      a->NiceValues = false;
    }
    byTime.XScaling.Min = 0;
    byTime.XScaling.Max = 5;
    byTime.YScaling.Min = -20e-12;
    byTime.YScaling.Max = 0;
    byTime.Wrap = w.wrap;
  }
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  int32_t seen = 0;
  std::vector<std::array<double, 2>> points;
  PassUntilDone(RigClock() + 60.0, [&] {
    if (OnlineRun::SweepNumber == seen || OnlineRun::SweepNumber <= 0) return;
    seen = OnlineRun::SweepNumber;
    const double t = OnlineRun::GetLastResult(2), mean = OnlineRun::GetLastResult(4);
    EXPECT_NEAR(t, 3.0 * (seen - 1), 1e-3);
    const double page = std::floor(t / 5);
    for (const auto& w : graphs) {
      SCOPED_TRACE("sweep " + std::to_string(seen) + ", wrap " + std::to_string(w.wrap));
      std::array<double, 4> s{};
      Graphics::GetScaling(OnlineGraphs::GraphDescr[w.graph].Graph.DataWindow, s[0], s[1], s[2], s[3]);
      EXPECT_DOUBLE_EQ(s[0], 5 * page);
      EXPECT_DOUBLE_EQ(s[2], 5 * page + 5);
      EXPECT_TRUE(RedNear(w.graph, t, mean));
      // the points of the pages before, where the page turned them
      for (const auto& p : points) {
        const double before = std::floor(p[0] / 5);
        if (before == page) continue;
        EXPECT_EQ(RedNear(w.graph, p[0] - 5 * before + 5 * page, p[1]), w.wrap == 2) << "the point at " << p[0];
      }
    }
    points.push_back({t, mean});
  });
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(seen, kOnlineSweeps);
}

// Marker Properties on graph 4, the parametric plot of the trace over its
// time, narrowed to the trace's first samples (its functions' cursors over
// the first 1.3 % of the trace) and drawn for the last sweep only, on a
// fixed time axis of 1.2 ms: with a marker type other than "Point" each
// sample gets its marker at its size, joined to the next only while
// "Connect" is on.
TEST_F(ProtRunOnlineRig, MarkerPropertiesOnTheTracesParametricGraph) {
  OnlineGraphRecord& plot = analysis.method->Graph[3];
  plot.OverlaySweeps = false;
  plot.XScaling.ScaleMode = 0;
  plot.XScaling.NiceValues = false;
  plot.XScaling.Min = 0;
  plot.XScaling.Max = 1.2e-3;
  for (int32_t f : {6, 7}) static_cast<OnlineFunctionRecord*>(Tree::Get(analysis.method, f))->RBound = 0.013;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_EQ(RecordSeries().size(), static_cast<size_t>(kOnlineSweeps)) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  const std::vector<double> stored =
      StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, kOnlineSweeps), 1)));
  ASSERT_EQ(stored.size(), 700u);

  MacEnv::gInBackground = false;
  ModDialogLoop::Clock = &frametest::VirtualClock;
  OnlineEntries::InitModule();
  ASSERT_TRUE(OnlineEntries::InitDialog());
  OnlineBase::ActiveGraphIndex = 3;
  for (const bool connect : {false, true}) {
    SCOPED_TRACE(connect ? "connected" : "not connected");
    OnlineProcs::SetEntryProperties(0);
    Pop(OnlineEntries::Dialog, OnlineEntries::kType, 4);  // "Diamond"
    TypeOver(OnlineEntries::Dialog, OnlineEntries::kSize, "4");
    if ((DialogTypes::ValueAsReal(*DialogTypes::ItemOf(OnlineEntries::Dialog, OnlineEntries::kConnect)) != 0) !=
        connect) {
      Click(OnlineEntries::Dialog, OnlineEntries::kConnect);
    }
    Click(OnlineEntries::Dialog, OnlineEntries::kDone);
    ASSERT_EQ(plot.Entry[0].MarkerType, 3);
    ASSERT_EQ(plot.Entry[0].Connect, connect);
    for (int32_t i = 1; i <= 7; ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      ExpectMarker(3, i * 1e-4, stored[static_cast<size_t>(i)], 3, 4, !connect);
      EXPECT_EQ(RedNear(3, (i + 0.5) * 1e-4, (stored[static_cast<size_t>(i)] + stored[static_cast<size_t>(i + 1)]) / 2),
                connect);
    }
  }
  ModDialogLoop::Clock = &RealTime::GetTime;
  OnlineEntries::Shutdown();
}

// Two series of the group, the second of three sweeps stepping from
// -62 mV, exported by a protocol's Export event of the group with the
// analysis graphs: graph 4, the trace over its time, keeps no results
// across series, so it goes out after each series, named with the group's
// and the series' numbers, and holds that series' sweeps as the data file
// stores them. Igor text: an X/Y wave pair a sweep, after the file body,
// the numbers, the graph, the entry and the sweep, none written twice; the
// graph window itself named without the numbers. MAT: a matrix a series,
// an X and a Y column a sweep.
TEST_F(ProtRunOnlineRig, AGroupsExportGivesEachSeriesItsOwnParametricData) {
  ASSERT_TRUE(StartReplayTree());
  struct TreeDown {
    ~TreeDown() {
      StopReplayTree();
      ExpBase::InitModule();
    }
  } treeDown;
  ExpBase::InitModule();
  Export::ModuleInit();
  StimBase::State.ShowAlerts = false;
  analysis.method->Graph[3].Overlay = false;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  const int32_t sweeps[2] = {kOnlineSweeps, 3};
  ASSERT_EQ(RecordSeries().size(), static_cast<size_t>(sweeps[0])) << Lines();
  step->NumberSweeps = sweeps[1];
  StepFrom(-0.062, 0.003);
  ASSERT_EQ(RecordSeries().size(), static_cast<size_t>(sweeps[1])) << Lines();
  auto* group = static_cast<GroupRecord*>(Tree::Get(StimBase::State.DataFile.ViveroRoot, 1));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 2);
  // Sweep k of a series as written: each point the stored sample at its
  // time, 0.1 ms a sample (the values in single precision).
  const auto expectSweep = [&](int32_t series, int32_t k, const std::vector<double>& xs,
                               const std::vector<double>& ys) {
    SCOPED_TRACE("series " + std::to_string(series) + ", sweep " + std::to_string(k));
    const std::vector<double> stored =
        StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(Tree::Get(group, series), k), 1)));
    ASSERT_EQ(xs.size(), ys.size());
    ASSERT_GE(xs.size(), 100u);
    const auto first = static_cast<size_t>(std::lround(xs[0] / 1e-4));
    ASSERT_LE(first + ys.size(), stored.size());
    for (size_t i = 0; i < ys.size(); ++i) {
      const double t = static_cast<double>(first + i) * 1e-4;
      EXPECT_NEAR(xs[i], t, 1e-6 * t + 1e-12) << i;
      EXPECT_NEAR(ys[i], stored[first + i], 1e-6 * std::fabs(stored[first + i]) + 1e-15) << i;
    }
  };

  auto& s = Setup::Settings;
  s.ExportOnline = 1;
  s.ExportSweep = false;
  s.ExportStimulus = false;
  s.IgorMode = 2;
  s.IgorOS = 2;
  s.IgorGraph = true;
  s.IgorLayout = false;
  ClearProtocol();
  ProtBase::TextParams& event = Add(ProtBase::Export)->Params.Text;
  Strings::Assign(event.Text2, "1");
  event.Flag2 = 1;  // overwrite

  s.ExportTarget = 1;
  ASSERT_TRUE(RunProtocol()) << Lines();
  const std::vector<std::string> itx = exporttest::ReadLines(P("rig_1.itx"));
  ASSERT_FALSE(itx.empty()) << ExpBase::Error << Lines();
  std::map<std::string, int32_t> blocks;
  for (const std::string& line : itx)
    if (line.rfind("WAVES ", 0) == 0) ++blocks[line.substr(6)];
  for (const auto& [name, count] : blocks) EXPECT_EQ(count, 1) << name << " written more than once";
  std::map<std::string, std::pair<double, double>> scales;
  const auto waves = exporttest::IgorTextWaves(itx, scales);
  // The names of the waves that start with the body and the numbers.
  const auto named = [&](const std::string& numbers) {
    std::vector<std::string> names;
    for (const auto& b : blocks)
      if (b.first.rfind("rig_1" + numbers, 0) == 0) names.push_back(b.first);
    return names;
  };
  for (int32_t series = 1; series <= 2; ++series) {
    const std::string numbers = "_1_" + std::to_string(series) + "_4_1_";
    for (int32_t k = 1; k <= sweeps[series - 1]; ++k) {
      const std::vector<std::string> names = named(numbers + std::to_string(k) + "_");
      ASSERT_EQ(names.size(), 2u) << series << " " << k << ::testing::PrintToString(blocks);
      const bool xFirst = names[0].back() == 'X';
      ASSERT_EQ(names[xFirst ? 1 : 0].back(), 'Y');
      expectSweep(series, k, waves.at(names[xFirst ? 0 : 1]), waves.at(names[xFirst ? 1 : 0]));
    }
    EXPECT_TRUE(named(numbers + std::to_string(sweeps[series - 1] + 1) + "_").empty());
  }
  int32_t graphs = 0;
  for (const std::string& line : itx) graphs += line == "X DoWindow/C rig_1_Online4" ? 1 : 0;
  EXPECT_EQ(graphs, 2);
  std::filesystem::remove(P("rig_1.itx"));

  s.ExportTarget = 2;
  ASSERT_TRUE(RunProtocol()) << Lines();
  const auto matrices = exporttest::MatDoubles(exporttest::ReadFile(P("rig_1.mat")));
  for (int32_t series = 1; series <= 2; ++series) {
    const std::string name = "rig_1_1_" + std::to_string(series) + "_Online4";
    ASSERT_EQ(matrices.count(name), 1u) << name;
    const exporttest::MatMatrix& mat = matrices.at(name);
    ASSERT_EQ(mat.columns, 2 * sweeps[series - 1]);
    for (int32_t k = 1; k <= sweeps[series - 1]; ++k) {
      // the column's values up to its NaN padding
      std::vector<double> column[2];
      for (int32_t c = 0; c < 2; ++c)
        for (int32_t row = 0; row < mat.rows && !std::isnan(mat.At(row, 2 * (k - 1) + c)); ++row)
          column[c].push_back(mat.At(row, 2 * (k - 1) + c));
      expectSweep(series, k, column[0], column[1]);
    }
  }
  std::filesystem::remove(P("rig_1.mat"));
}

}  // namespace
