// The processing commands of the Replay menu ("With Marked Target and
// Children": Delete Target, Average Sweep, Average Series, Duplicate Target,
// Compress Target, Collapse Target; the deconvolution with its dialog) on
// series recorded on the simulated rig (the model-9/10 board with the model
// cell, the real sweep cycle storing into an experiment file). Each new or
// changed trace is read back from the data file's bytes and compared with
// the test's own arithmetic over the samples the rig recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "hooks/RunControl.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/Digitizer.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeDialog.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "acquisition/sweeps/StimGen.h"
#include "base/IOFiles.h"
#include "files/DataTempFile.h"
#include "electrochem/MethodProcs.h"
#include "files/MarkerDialog.h"
#include "files/MarkerProcs.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "replay/TreeProcs.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "shell/MainMenus.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "tests/base/SmallDisk.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "tests/replay/ReplayRigSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace rigtest;
using menutest::Pick;
using Samples = std::vector<double>;

// One answer to a modal dialog: texts put into its fields, then the item
// pressed (by a click for the file chooser, which reads its fields then).
struct Answer {
  int16_t templateId;
  std::vector<std::pair<int16_t, std::string>> fields;
  bool click = false;
};

// A file's bytes ("" when it cannot be read).
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A small disk's folder in a line: each file's name but the filler's, and
// whether it holds `earlier` or how long it is.
std::string FolderNow(const std::string& folder, const std::string& earlier) {
  std::map<std::string, std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(folder)) {
    const std::string name = f.path().filename().string();
    if (name != "filler") files[name] = FileBytes(f.path().string());
  }
  std::string out;
  for (const auto& [name, bytes] : files)
    out += name + (bytes == earlier ? " (the earlier file); " : " (" + std::to_string(bytes.size()) + " bytes); ");
  return out;
}

class ReplayProcessingRig : public ReplayRigFixture, protected replayrig::RecordedTree {
 protected:
  void SetUp() override {
    ReplayRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // The export range spans the whole sweep, as the oscilloscope's page
    // (the fixture's) does.
    Setup::Settings.StartTime = 0.0;
    Setup::Settings.EndTime = 1.0;
    answers_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " dialog answers were not used";
    InputDialog::Shutdown();
    ReplayRigFixture::TearDown();
  }

  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<ReplayProcessingRig*>(user);
    if (self->answers_.empty() || self->answers_.front().templateId != templateId) return false;
    const Answer a = self->answers_.front();
    self->answers_.pop_front();
    for (const auto& [field, text] : a.fields) ToolkitDialogs::SetDialogItemText(d, field, text.c_str());
    if (a.click) {
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      return false;
    }
    itemHit = 1;
    return true;
  }

  // Records `series` series of `sweeps` sweeps of the "Step" sequence; the
  // step grows by 10 mV from sweep to sweep unless `flat`, so that the
  // sweeps differ.
  void Record(int32_t series, int32_t sweeps, bool flat) {
    step->NumberSweeps = sweeps;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    seg->DeltaVIncrement = flat ? 0.0 : 0.01;
    ClearProtocol();
    for (int32_t s = 0; s < series; ++s) {
      Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    }
    ASSERT_TRUE(RunProtocol()) << Lines();
  }

  static SeriesRecord* SeriesAt(int32_t group, int32_t series) {
    return static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, group), series));
  }

  static Samples Mean(const std::vector<Samples>& traces) {
    Samples out(traces.front().size(), 0.0);
    for (const Samples& t : traces) {
      for (size_t i = 0; i < out.size(); ++i) out[i] += t[i] / static_cast<double>(traces.size());
    }
    return out;
  }

  // Every value within `tolerance` (plus a float's rounding of the value).
  static void ExpectNear(const Samples& got, const Samples& want, double tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int32_t wrong = 0;
    for (size_t i = 0; i < want.size() && wrong < 5; ++i) {
      if (std::fabs(got[i] - want[i]) > tolerance + 1e-6 * std::fabs(want[i])) {
        ADD_FAILURE() << what << " point " << i << ": " << got[i] << " expected " << want[i];
        ++wrong;
      }
    }
  }

  void Target(void* node) { TreeProcs::NewSelection(node, false); }

  // A click on an item of the Replay window, in front, run through the
  // main loop as the display delivers it (a second after the last click, so
  // never a double click).
  static void ClickReplay(int32_t item) { Click(TreeDialog::Dialog, TreeDialog::ItemVector[item]->rect); }
  // A click on an item of a window, brought to the front; with `text`, a
  // second click opens the field, the text is typed and Return ends it.
  static void Click(DialogTypes::DialogRecord& d, const DialogTypes::Rect& r, const char* text = nullptr) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(d.macWindow);
    const ToolkitTypes::Point at{static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                                 static_cast<int16_t>(content.left + (r.left + r.right) / 2)};
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    if (text != nullptr) {
      ToolkitEvents::PostClick(at);
      ToolkitEvents::PostText(text);
      ToolkitEvents::PostKeyDown(13, 0x24);
    }
    for (int idle = 0, passes = 0; idle < 3 && passes < 50; ++passes) idle = ModDialogLoop::DoPoll(true) ? 0 : idle + 1;
  }
  // The samples the oscilloscope holds for a trace after a replay.
  static Samples Shown(void* series, void* sweep, const TraceRecord* trace) {
    int32_t first = 0, count = 0;
    const float* data = Display::GetTraceData(series, sweep, trace, false, first, count);
    if (data == nullptr || first != 0) return {};
    return Samples(data, data + count);
  }
  // "Mark All" in the Replay window: the target with its children.
  void MarkAll(void* node) {
    Target(node);
    TreeTools::MarkAllChildren(H(), H().Target, false);
  }

  std::deque<Answer> answers_;
};

// Two series of three sweeps. The first series' sweep 1, marked, goes with
// "Delete Target" (the series keeps sweeps counted 2 and 3); then, all
// marked, "Average Sweep" means the five traces, "Average Series" means
// sweep n with sweep n by their counts (the first series met starts at 2),
// "Duplicate Target" copies the second series, "Compress Target" by 3
// block-averages the copy in place, and the deconvolution (its dialog:
// factor 0.5, trace 1) undoes a low-pass on the averaged series, forward in
// its first sweep and backward in its second.
TEST_F(ReplayProcessingRig, ProcessingCommandsOnRecordedSeries) {
  Record(2, 3, false);
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 1);
  SeriesRecord* first = SeriesAt(1, 1);
  SeriesRecord* second = SeriesAt(1, 2);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Tree::Entries(first), 3);
  ASSERT_EQ(Tree::Entries(second), 3);
  std::vector<Samples> a, b;  // a[w-1], b[w-1]: sweep w of the first and second series
  for (int32_t w = 1; w <= 3; ++w) {
    a.push_back(Stored(TraceOf(first, w)));
    b.push_back(Stored(TraceOf(second, w)));
    ASSERT_EQ(a.back().size(), 700u);
    ASSERT_EQ(b.back().size(), 700u);
  }
  ASSERT_GT(std::fabs(b[2][300] - b[0][300]), 1e-11) << "the sweeps differ by their steps";
  const double quantum = TraceOf(first, 1)->DataFactor;

  {
    SCOPED_TRACE("Delete Target");
    MarkAll(SweepOf(first, 1));
    Target(first);
    Alert::QueueAnswers({1});  // "Yes" to the question
    Pick(MainMenus::ReplayMenu, "  Delete Target");
    ASSERT_EQ(Tree::Entries(first), 2) << Lines();
    EXPECT_EQ(SweepOf(first, 1)->SweepCount, 2);
    EXPECT_EQ(SweepOf(first, 2)->SweepCount, 3);
    ExpectNear(Stored(TraceOf(first, 1)), a[1], 0, "sweep 2 kept");
    ExpectNear(Stored(TraceOf(first, 2)), a[2], 0, "sweep 3 kept");
  }

  void* group = Tree::Get(H().ViveroRoot, 1);
  MarkAll(group);
  {
    SCOPED_TRACE("Average Sweep");
    Pick(MainMenus::ReplayMenu, "  Average Sweep");
    SeriesRecord* avg = LastSeries();
    ASSERT_NE(avg, first);
    ASSERT_NE(avg, second) << Lines();
    EXPECT_EQ(std::string(avg->Label), "*" + std::string(first->Label));
    ASSERT_EQ(Tree::Entries(avg), 1);
    EXPECT_EQ(TraceOf(avg, 1)->AverageCount, 5);
    ExpectNear(Stored(TraceOf(avg, 1)), Mean({a[1], a[2], b[0], b[1], b[2]}), 0, "the mean of five");
  }
  {
    SCOPED_TRACE("Average Series");
    Target(group);
    Pick(MainMenus::ReplayMenu, "  Average Series");
    SeriesRecord* avg = LastSeries();
    ASSERT_EQ(Tree::Entries(avg), 2) << "as many sweeps as the first series";
    for (int32_t w = 1; w <= 2; ++w) {
      const int32_t count = w + 1;
      SCOPED_TRACE("sweep count " + std::to_string(count));
      EXPECT_EQ(SweepOf(avg, w)->SweepCount, count);
      EXPECT_EQ(TraceOf(avg, w)->AverageCount, 2);
      ExpectNear(Stored(TraceOf(avg, w)), Mean({a[static_cast<size_t>(count - 1)], b[static_cast<size_t>(count - 1)]}),
                 0, "sweep n with sweep n");
    }
  }
  SeriesRecord* averaged = LastSeries();
  {
    SCOPED_TRACE("Duplicate Target");
    Target(second);
    Pick(MainMenus::ReplayMenu, "  Duplicate Target");
    SeriesRecord* copy = LastSeries();
    ASSERT_NE(copy, averaged);
    ASSERT_EQ(Tree::Entries(copy), 3);
    for (int32_t w = 1; w <= 3; ++w) {
      EXPECT_NE(TraceOf(copy, w)->DataOffset, TraceOf(second, w)->DataOffset) << "samples of its own";
      ExpectNear(Stored(TraceOf(copy, w)), b[static_cast<size_t>(w - 1)], 0, "copied");
    }
  }
  SeriesRecord* copy = LastSeries();
  {
    SCOPED_TRACE("Compress Target");
    const double interval = TraceOf(copy, 1)->XInterval;
    MarkAll(copy);
    Target(copy);
    answers_ = {Answer{2011, {{6, "3"}, {8, "0"}}}};
    Pick(MainMenus::ReplayMenu, "  Compress Target");
    for (int32_t w = 1; w <= 3; ++w) {
      const Samples& s = b[static_cast<size_t>(w - 1)];
      Samples want;
      for (size_t i = 0; i + 3 <= s.size(); i += 3) want.push_back((s[i] + s[i + 1] + s[i + 2]) / 3.0);
      EXPECT_EQ(TraceOf(copy, w)->DataPoints, 233);
      EXPECT_DOUBLE_EQ(TraceOf(copy, w)->XInterval, 3 * interval);
      ExpectNear(Stored(TraceOf(copy, w)), want, quantum, "blocks of 3, in 16 bits");
      ExpectNear(Stored(TraceOf(second, w)), s, 0, "the source untouched");
    }
  }
  {
    SCOPED_TRACE("Deconvolution");
    std::vector<Samples> in;
    for (int32_t w = 1; w <= 2; ++w) in.push_back(Stored(TraceOf(averaged, w)));
    Target(averaged);
    answers_ = {Answer{2011, {{6, "0.5"}, {8, "1"}}}};
    TreeProcs::DeconvoluteSeries();
    SeriesRecord* out = LastSeries();
    ASSERT_NE(out, copy);
    ASSERT_EQ(Tree::Entries(out), 2);
    const double f = 0.5;
    for (int32_t w = 1; w <= 2; ++w) {
      const Samples& x = in[static_cast<size_t>(w - 1)];
      Samples want(x.size());
      const bool forward = w % 2 == 1;
      const size_t n = x.size();
      double prev = forward ? x.front() : x.back();
      for (size_t k = 0; k < n; ++k) {
        const size_t i = forward ? k : n - 1 - k;
        want[i] = (x[i] - f * prev) / (1 - f);
        prev = x[i];
      }
      ExpectNear(Stored(TraceOf(out, w)), want, 0, forward ? "forward" : "backward");
      ExpectNear(Stored(TraceOf(averaged, w)), x, 0, "the source untouched");
    }
  }
}

// The Replay window's own items on a recorded series of three sweeps, each
// clicked as a user clicks it: "ScrollDown" steps from sweep 1 to 2, "Show"
// replays it (the oscilloscope holds the samples the data file stores),
// "Mark" marks it with its trace (and its ancestors), "Label" names it, "ScrollLeft"
// climbs to the series whose "Comment" ("Text") takes a comment; Replay >
// Show replays sweep 3, reached by "ScrollEnd". "Delete" then removes the
// target, sweep 1, once the question is answered; the comment, the label
// and the two sweeps left are what the reopened file holds.
TEST_F(ReplayProcessingRig, TheReplayWindowsItemsStepShowMarkLabelAndDelete) {
  Record(1, 3, false);
  SeriesRecord* series = SeriesAt(1, 1);
  ASSERT_EQ(Tree::Entries(series), 3);
  std::vector<Samples> s;
  for (int32_t w = 1; w <= 3; ++w) s.push_back(Stored(TraceOf(series, w)));
  Setup::Settings.AutoShow = false;
  Target(SweepOf(series, 1));

  ClickReplay(TreeDialog::kScrollDown);
  ASSERT_EQ(H().Target, SweepOf(series, 2)) << Lines();
  ClickReplay(TreeDialog::kShowIt);
  ExpectNear(Shown(series, SweepOf(series, 2), TraceOf(series, 2)), s[1], 0, "sweep 2 shown");

  ClickReplay(TreeDialog::kMarkIt);
  std::string marks;
  for (int32_t w = 1; w <= 3; ++w) marks += Tree::GetMark(SweepOf(series, w)) ? "M" : "-";
  EXPECT_EQ(marks, "-M-");
  EXPECT_TRUE(Tree::GetMark(TraceOf(series, 2)));
  EXPECT_TRUE(Tree::GetMark(series)) << "the ancestors follow";

  answers_ = {Answer{150, {{4, "Washout"}}}};
  ClickReplay(TreeDialog::kLabel);
  EXPECT_STREQ(SweepOf(series, 2)->Label, "Washout");

  ClickReplay(TreeDialog::kScrollLeft);
  ASSERT_EQ(H().Target, series) << "one level up";
  answers_ = {Answer{2000, {{6, "after the wash"}}}};
  ClickReplay(TreeDialog::kText);
  EXPECT_STREQ(series->Comment, "after the wash");

  Target(SweepOf(series, 2));
  ClickReplay(TreeDialog::kScrollEnd);
  ASSERT_EQ(H().Target, SweepOf(series, 3));
  Pick(MainMenus::ReplayMenu, "Show");
  ExpectNear(Shown(series, SweepOf(series, 3), TraceOf(series, 3)), s[2], 0, "sweep 3 shown");

  Target(SweepOf(series, 1));
  Alert::QueueAnswers({1});  // "Yes" to "Really delete Sweep?"
  Pick(MainMenus::ReplayMenu, "Delete");
  ASSERT_EQ(Tree::Entries(series), 2) << Lines();
  ExpectNear(Stored(TraceOf(series, 1)), s[1], 0, "sweep 2 kept");
  ExpectNear(Stored(TraceOf(series, 2)), s[2], 0, "sweep 3 kept");

  SeriesRecord* reopened = ReopenedLastSeries();
  ASSERT_NE(reopened, nullptr) << Lines();
  EXPECT_STREQ(reopened->Comment, "after the wash");
  ASSERT_EQ(Tree::Entries(reopened), 2);
  EXPECT_EQ(SweepOf(reopened, 1)->SweepCount, 2);
  EXPECT_STREQ(SweepOf(reopened, 1)->Label, "Washout");
  EXPECT_EQ(SweepOf(reopened, 2)->SweepCount, 3);
  EXPECT_STREQ(SweepOf(reopened, 2)->Label, "");
}

// The sweep the Oscilloscope shows after recording (the series' last) goes
// with the Replay window's "Delete", alone or with its series; the
// Oscilloscope's redraws that follow (its picture drawn again, the Y range
// fitted to the sweep, a page to the right) then reach no removed record:
// it shows nothing of the deleted sweep, and a redraw of a kept sweep
// finds it as stored.
TEST_F(ReplayProcessingRig, TheOscilloscopesRedrawsAfterDeletingTheShownSweepReachNoRemovedRecord) {
  struct Case {
    const char* what;
    bool wholeSeries;
  };
  for (const Case& c : {Case{"the shown sweep", false}, Case{"its series", true}}) {
    SCOPED_TRACE(c.what);
    Record(1, 3, false);
    SeriesRecord* series = LastSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(series), 3);
    SweepRecord* shown = SweepOf(series, 3);
    ASSERT_EQ(Display::Last.Sweep, shown) << "the last recorded sweep is shown";
    ASSERT_TRUE(Display::Last.Valid);
    const Samples kept = Stored(TraceOf(series, 2));
    Target(c.wholeSeries ? static_cast<void*>(series) : shown);
    Alert::QueueAnswers({1});  // "Yes" to "Really delete ...?"
    Pick(MainMenus::ReplayMenu, "Delete");
    if (!c.wholeSeries) {
      ASSERT_EQ(Tree::Entries(series), 2) << Lines();
    }
    EXPECT_NE(Display::Last.Sweep, shown);
    EXPECT_FALSE(Display::Last.Valid);
    EXPECT_FALSE(Display::Last.SweepComplete);
    OsciProcs::DrawLast();
    OsciProcs::AutoYScaleSweep();
    OsciProcs::MoveRight();
    EXPECT_NE(Display::Last.Sweep, shown) << "the deleted sweep is not drawn again";
    if (!c.wholeSeries) {
      Target(SweepOf(series, 2));
      Pick(MainMenus::ReplayMenu, "Show");
      ExpectNear(Shown(series, SweepOf(series, 2), TraceOf(series, 2)), kept, 0, "sweep 2 redrawn");
    }
  }
}

// The Buffer menu on a recorded series of three sweeps whose steps differ
// (a, b, c their stored samples), each item picked in the menu bar with
// the Replay window's target on a sweep's trace: "Accumulate Trace" three
// times keeps the running mean, "Deaccumulate Trace" takes c out again;
// "Clear" empties it; "Subtract Trace" then "Add Trace" give b - a; "Scale"
// (factor 2, offset 1 nA) and "Equation" ("y*1e9", nA) act on that;
// "Replace Target Trace" stores it over sweep 3's trace; with the three
// traces marked, "  Accumulate" means them; "Buffer 2" takes "  Add" of the
// marked traces (their sum) apart from buffer 1; "Clear All" empties both.
// Before those, "ExportBuffer" writes b - a as binary and template files,
// "ImportBuffer" adds the binary file to the cleared buffer twice.
TEST_F(ReplayProcessingRig, TheBufferMenuOnRecordedSweeps) {
  Record(1, 3, false);
  SeriesRecord* series = SeriesAt(1, 1);
  ASSERT_EQ(Tree::Entries(series), 3);
  std::vector<Samples> s;
  for (int32_t w = 1; w <= 3; ++w) s.push_back(Stored(TraceOf(series, w)));
  const Samples &a = s[0], &b = s[1], &c = s[2];
  const size_t n = a.size();
  auto each = [n](auto f) {
    Samples out(n);
    for (size_t i = 0; i < n; ++i) out[i] = f(i);
    return out;
  };
  const int32_t menu = TraceBuffer::BufferMenu;
  ASSERT_NE(menu, 0);
  // The buffer's samples: single floats, so within a float's rounding of
  // the recorded values (or one part in 1e6 of the largest).
  auto buffer = [](int32_t k) {
    const float* p = TraceBuffer::Data(k);
    return p == nullptr ? Samples{} : Samples(p, p + TraceBuffer::Current[k].Points);
  };
  double largest = 0;
  for (const Samples& t : s)
    for (double v : t) largest = std::max(largest, std::fabs(v));
  const double tol = 1e-6 * largest;
  auto on = [&](int32_t w, const char* item) {
    Target(TraceOf(series, w));
    Pick(menu, item);
  };

  // The item names the count accumulated so far.
  on(1, "Accumulate Trace (0)");
  on(2, "Accumulate Trace (1)");
  on(3, "Accumulate Trace (2)");
  ExpectNear(buffer(0), each([&](size_t i) { return (a[i] + b[i] + c[i]) / 3; }), tol, "the mean of three");
  EXPECT_EQ(TraceBuffer::Current[0].AccumulationCount, 3);
  on(3, "Deaccumulate Trace");
  ExpectNear(buffer(0), each([&](size_t i) { return (a[i] + b[i]) / 2; }), tol, "the mean of two");
  Pick(menu, "Clear");
  EXPECT_TRUE(buffer(0).empty() || TraceBuffer::NoData(0));

  on(1, "Subtract Trace");
  on(2, "Add Trace");
  const Samples diff = each([&](size_t i) { return b[i] - a[i]; });
  ExpectNear(buffer(0), diff, tol, "b - a");
  answers_ = {Answer{2011, {{6, "2"}, {8, "1e-9"}}}};
  Pick(menu, "Scale");
  const Samples scaled = each([&](size_t i) { return 2 * diff[i] + 1e-9; });
  ExpectNear(buffer(0), scaled, 2 * tol, "2 (b - a) + 1 nA");
  Strings::Assign(Setup::Settings.TBufEquation[0], "y*1e9");
  Alert::QueueAnswers({3});  // "Do It"
  Pick(menu, "Equation");
  const Samples nano = each([&](size_t i) { return scaled[i] * 1e9; });
  ExpectNear(buffer(0), nano, 2e9 * tol, "in nA");
  // "Show" hands the oscilloscope its copy of buffer 1 (trace count 33).
  Pick(menu, "Show");
  const StimBase::TraceDisplayEntry& drawn = StimBase::State.TraceDisplay[33];
  ASSERT_EQ(drawn.Trace, &TraceBuffer::Current[0].Trace);
  ASSERT_NE(drawn.Samples, nullptr);
  ExpectNear(Samples(drawn.Samples, drawn.Samples + n), nano, 2e9 * tol, "the copy drawn");

  // Back to b - a, stored over sweep 3's trace in its 16 bits.
  Pick(menu, "Clear");
  on(1, "Subtract Trace");
  on(2, "Add Trace");
  const double quantum = TraceOf(series, 3)->DataFactor;
  on(3, "Replace Target Trace");
  ExpectNear(Stored(TraceOf(series, 3)), diff, quantum / 2, "sweep 3 holds b - a");
  ExpectNear(Stored(TraceOf(series, 1)), a, 0, "sweep 1 untouched");

  // "ExportBuffer": the buffer's 32-bit floats, in nA for a template of a
  // current; "ImportBuffer" adds a file's values to the buffer's.
  const std::string folder = P("");
  auto floatsOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Samples out;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      float f = 0;
      std::memcpy(&f, bytes.data() + at, 4);
      out.push_back(f);
    }
    return out;
  };
  const struct {
    const char* item;
    const char* name;
    double factor;
  } exports[] = {{"as Binary file", "diff.bin", 1.0}, {"as Stimulus Template file", "diff.tpl", 1e9}};
  for (const auto& c : exports) {
    SCOPED_TRACE(c.item);
    answers_ = {Answer{3901, {{5, folder}, {6, c.name}}, true}};
    ModMenus::ExecuteMenuProc(TraceBuffer::ExportMenu, menutest::Item(TraceBuffer::ExportMenu, c.item));
    ExpectNear(floatsOf(P(c.name)), each([&](size_t i) { return diff[i] * c.factor; }), tol * c.factor, "written");
  }
  Pick(menu, "Clear");
  for (int k = 0; k < 2; ++k) {
    answers_ = {Answer{3901, {{5, folder}, {6, "diff.bin"}}, true}};
    ModMenus::ExecuteMenuProc(TraceBuffer::ImportMenu, menutest::Item(TraceBuffer::ImportMenu, "Add Binary file"));
  }
  ExpectNear(buffer(0), each([&](size_t i) { return 2 * diff[i]; }), 2 * tol, "the file added twice");

  // The marked forms, with the three traces marked (sweep 3 now b - a).
  Pick(menu, "Clear");
  MarkAll(series);
  Target(series);
  Pick(menu, "  Accumulate");
  ExpectNear(buffer(0), each([&](size_t i) { return (a[i] + b[i] + diff[i]) / 3; }), tol + quantum,
             "the mean of the marked");
  Pick(menu, "Buffer 2");
  Target(series);
  Pick(menu, "  Add");
  ExpectNear(buffer(1), each([&](size_t i) { return a[i] + b[i] + diff[i]; }), 2 * tol + quantum,
             "the sum of the marked");
  ExpectNear(buffer(0), each([&](size_t i) { return (a[i] + b[i] + diff[i]) / 3; }), tol + quantum,
             "buffer 1 kept");
  Pick(menu, "Clear All");
  EXPECT_EQ(TraceBuffer::Current[0].Points, 0);
  EXPECT_EQ(TraceBuffer::Current[1].Points, 0);
}

// "Use Full Trace" and the buffer's ASCII and Igor-wave files, on a
// recorded sweep shown with the oscilloscope's page on its second half
// (35 ms to 70 ms of 70 ms): "Add Trace" takes the 350 samples on the page
// from sample 350, or, once "Use Full Trace" is checked, all 700 from
// sample 0. The whole sweep then goes out through "ExportBuffer" as an
// ASCII file (a value a line, 14 digits) and an Igor wave (version 2, 32-bit
// floats in A at the sweep's interval) and comes back through
// "ImportBuffer" into the cleared buffer, each file added once: twice the
// sweep.
TEST_F(ReplayProcessingRig, UseFullTraceAndTheBuffersAsciiAndIgorFiles) {
  Record(1, 1, false);
  SeriesRecord* series = SeriesAt(1, 1);
  TraceRecord* trace = TraceOf(series, 1);
  const Samples a = Stored(trace);
  ASSERT_EQ(a.size(), 700u);
  const int32_t menu = TraceBuffer::BufferMenu;
  auto buffer = [] {
    const float* p = TraceBuffer::Data(0);
    return p == nullptr ? Samples{} : Samples(p, p + TraceBuffer::Current[0].Points);
  };
  double largest = 0;
  for (double v : a) largest = std::max(largest, std::fabs(v));
  const double tol = 1e-6 * largest;

  StimBase::State.PageNumber = 1.0;
  Setup::Settings.StartTime = StimBase::State.DisplayStart = 0.5;
  Setup::Settings.EndTime = StimBase::State.DisplayEnd = 1.0;
  Target(trace);
  Pick(MainMenus::ReplayMenu, "Show");
  const int32_t fullItem = menutest::Item(menu, "Use Full Trace");
  ASSERT_FALSE(Setup::Settings.TBufFullTrace);
  EXPECT_FALSE(ModMenus::GetItemChecked(menu, fullItem));
  Pick(menu, "Add Trace");
  ExpectNear(buffer(), Samples(a.begin() + 350, a.end()), tol, "the page's samples");

  Pick(menu, "Use Full Trace");
  EXPECT_TRUE(Setup::Settings.TBufFullTrace);
  EXPECT_TRUE(ModMenus::GetItemChecked(menu, fullItem));
  Pick(menu, "Clear");
  Target(trace);
  Pick(menu, "Add Trace");
  ExpectNear(buffer(), a, tol, "the whole sweep");

  const std::string folder = P("");
  const struct {
    const char* exportItem;
    const char* importItem;
    const char* name;
  } files[] = {{"as ASCII file", "Add ASCII file", "full.asc"}, {"as Igor Wave", "Add Igor Wave", "full.ibw"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    answers_ = {Answer{3901, {{5, folder}, {6, f.name}}, true}};
    ModMenus::ExecuteMenuProc(TraceBuffer::ExportMenu, menutest::Item(TraceBuffer::ExportMenu, f.exportItem));
    std::ifstream in(P(f.name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Samples written;
    if (f.name == std::string("full.asc")) {
      std::istringstream lines(bytes);
      for (std::string line; std::getline(lines, line);) written.push_back(std::stod(line));
      ExpectNear(written, a, 1e-13 * largest, "a value a line");
    } else {
      // A 16-byte file header, a 110-byte wave header, the samples, and
      // 16 bytes of wave note and formula sizes.
      ASSERT_GT(bytes.size(), 126u);
      int16_t version = 0, type = 0;
      int32_t points = 0;
      double xStep = 0;
      std::memcpy(&version, bytes.data(), 2);
      std::memcpy(&type, bytes.data() + 16, 2);
      std::memcpy(&points, bytes.data() + 16 + 42, 4);
      std::memcpy(&xStep, bytes.data() + 16 + 48, 8);
      EXPECT_EQ(version, 2);
      EXPECT_EQ(type, 2) << "32-bit floats";
      EXPECT_DOUBLE_EQ(xStep, trace->XInterval);
      EXPECT_STREQ(std::string(bytes.data() + 16 + 34, 4).c_str(), "A") << "data units";
      ASSERT_EQ(points, 700);
      ASSERT_GE(bytes.size(), 126u + 4u * 700u);
      for (size_t i = 0; i < 700; ++i) {
        float v = 0;
        std::memcpy(&v, bytes.data() + 126 + 4 * i, 4);
        written.push_back(v);
      }
      ExpectNear(written, a, tol, "the wave's samples");
    }
  }
  Pick(menu, "Clear");
  for (const auto& f : files) {
    answers_ = {Answer{3901, {{5, folder}, {6, f.name}}, true}};
    ModMenus::ExecuteMenuProc(TraceBuffer::ImportMenu, menutest::Item(TraceBuffer::ImportMenu, f.importItem));
  }
  Samples twice;
  for (double v : a) twice.push_back(2 * v);
  ExpectNear(buffer(), twice, 2 * tol, "both files added");
  Pick(menu, "Use Full Trace");
  EXPECT_FALSE(Setup::Settings.TBufFullTrace);
}

// The trace files of the Replay menu's "Export Trace" and of the trace
// buffer's "Export" over a file of that name (the user's file from the day
// before), onto a full disk and into a folder that cannot be written (a
// small tmpfs of its own, read-only for the second): the alert says why,
// and the earlier file stays as it was, never emptied or cut where the disk
// filled, with nothing half-written beside it. With room again the export
// takes its place whole. The sweep (3500 samples) is long enough that no
// export fits into the room the earlier file takes.
TEST_F(ReplayProcessingRig, TraceFilesTheDiskRefusesKeepTheEarlierFileOfTheirName) {
  step->SampleInterval = 2e-5;
  Record(1, 1, false);
  TraceRecord* trace = TraceOf(SeriesAt(1, 1), 1);
  const size_t points = Stored(trace).size();
  ASSERT_EQ(points, 3500u);
  Target(trace);
  Pick(MainMenus::ReplayMenu, "Show");
  Pick(TraceBuffer::BufferMenu, "Add Trace");
  ASSERT_EQ(TraceBuffer::Current[0].Points, 3500);

  const std::string folder = P("small");
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(folder, "1m", why)) GTEST_SKIP() << why << ": the trace files are not exported onto it";
  std::string earlier;
  for (int k = 0; k < 20; ++k) earlier += "the file of the day before\n";
  const struct {
    int32_t menu;
    const char* item;
    const char* name;
    size_t bytes;  // the whole export's length, or 0 where it is not simple
  } cases[] = {
      {MainMenus::ExportMenu, "as ASCII file", "trace.asc", 0},
      {MainMenus::ExportMenu, "as Binary file", "trace.bin", 4 * points},
      {MainMenus::ExportMenu, "as Igor Wave", "trace.ibw", 0},
      {MainMenus::ExportMenu, "as Stimulus Template file", "trace.tpl", 4 * points},
      {TraceBuffer::ExportMenu, "as ASCII file", "buffer.asc", 0},
      {TraceBuffer::ExportMenu, "as Binary file", "buffer.bin", 4 * points},
      {TraceBuffer::ExportMenu, "as Igor Wave", "buffer.ibw", 0},
      {TraceBuffer::ExportMenu, "as Stimulus Template file", "buffer.tpl", 4 * points},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.menu == MainMenus::ExportMenu ? "Export Trace " : "Trace Buffer Export ") + c.item);
    const std::string before = std::string(c.name) + " (the earlier file); ";
    auto folderNow = [&] { return FolderNow(folder, earlier); };
    {
      std::ofstream(folder + "/" + c.name, std::ios::binary) << earlier;
    }
    // The chooser names the earlier file, and the user confirms "Replace".
    auto exportIt = [&] {
      Alert::ClearMessages();
      Alert::QueueAnswers({3});
      answers_ = {Answer{3901, {{5, folder + "/"}, {6, c.name}}, true}};
      ModMenus::ExecuteMenuProc(c.menu, menutest::Item(c.menu, c.item));
    };
    // The wave module opens its file only to write it whole: whatever the
    // fault, its alert is the write's.
    const bool wave = std::string(c.name).find(".ibw") != std::string::npos;

    const std::string filler = small.Fill();
    exportIt();
    EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Error writing file: disk full"});
    EXPECT_EQ(folderNow(), before) << "the earlier file kept whole, nothing beside it";
    std::filesystem::remove(filler);

    ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
    exportIt();
    EXPECT_EQ(Alert::Messages(), std::vector<std::string>{wave ? "Error writing file: disk is write protected."
                                                               : "Error opening file: disk is write protected."});
    EXPECT_EQ(folderNow(), before);
    ASSERT_TRUE(small.SetReadOnly(false, why)) << why;

    exportIt();
    EXPECT_EQ(Alert::Messages(), std::vector<std::string>{});
    const std::string written = FileBytes(folder + "/" + c.name);
    EXPECT_EQ(folderNow(), std::string(c.name) + " (" + std::to_string(written.size()) + " bytes); ")
        << "the new file alone";
    EXPECT_GT(written.size(), earlier.size());
    EXPECT_EQ(written.find("the file of the day before"), std::string::npos) << "no tail of the earlier file";
    if (c.bytes != 0) {
      EXPECT_EQ(written.size(), c.bytes);
    }
    std::filesystem::remove(folder + "/" + c.name);
  }
}

// The Markers window on a recorded series of three sweeps, its items
// clicked and typed into as the display delivers them. With sweep 2
// selected in the Replay window, "From Sweep" puts the sweep's time into the
// time field, a text is typed and "Add Marker" adds the marker at that time
// ("1 of 1"), inside the sweep. Stepped past it with the arrow, "Show
// Marker" with sweep 2 selected shows it again; from sweep 1 "Show Sweep"
// selects sweep 2.
// "Write to Notebook" lists the marker between the series' lines, Copy puts
// that list on the clipboard, and the experiment, closed and opened again,
// keeps the marker.
TEST_F(ReplayProcessingRig, TheMarkersWindowOnARecordedSeries) {
  Record(1, 3, false);
  SeriesRecord* series = SeriesAt(1, 1);
  ASSERT_EQ(Tree::Entries(series), 3);
  const double t2 = SweepOf(series, 2)->Time;
  ASSERT_GT(t2, SweepOf(series, 1)->Time);
  MarkerDialog::InitModule();
  ASSERT_TRUE(MarkerDialog::Initialize());
  struct Closed {
    ~Closed() { MarkerDialog::Shutdown(); }
  } closed;
  DialogTypes::DialogRecord& d = MarkerDialog::Dialog;
  auto item = [&](int32_t n) -> DialogTypes::DialogItem& { return *DialogTypes::ItemOf(d, n); };
  auto click = [&](int32_t n, const char* text = nullptr) { Click(d, item(n).rect, text); };

  Target(SweepOf(series, 2));
  click(MarkerDialog::kNewGetTime);
  EXPECT_NE(std::string(item(MarkerDialog::kNewTime).text), "") << "the sweep's time";
  click(MarkerDialog::kNewText, "washout");
  click(MarkerDialog::kNewMarker);
  ASSERT_EQ(MarkerProcs::GetEntries(), 1) << Lines() << ::testing::PrintToString(Alert::Messages());
  double time = 0;
  int32_t value = 0;
  uint8_t kind = 0;
  char text[80] = {};
  ASSERT_TRUE(MarkerProcs::GetMarkerInfo(0, time, value, kind, text));
  EXPECT_STREQ(text, "washout");
  EXPECT_GE(time, t2) << "inside sweep 2, not before its start";
  EXPECT_NEAR(time, t2, 1e-3) << "at sweep 2's start";
  EXPECT_EQ(std::string(item(MarkerDialog::kOldMarkerIndex).text), "1 of 1");
  EXPECT_EQ(std::string(item(MarkerDialog::kOldText).text), "washout");

  click(MarkerDialog::kNextMarker);
  EXPECT_EQ(std::string(item(MarkerDialog::kOldText).text), "- no marker -") << "past the last";
  Target(SweepOf(series, 2));
  click(MarkerDialog::kSweepToMarker);
  EXPECT_EQ(std::string(item(MarkerDialog::kOldText).text), "washout");
  Target(SweepOf(series, 1));
  click(MarkerDialog::kMarkerToSweep);
  EXPECT_EQ(H().Target, SweepOf(series, 2)) << Lines();

  NotebookCapture::ClearLines();
  click(MarkerDialog::kListMarkers);
  const std::string listed = Lines();
  EXPECT_NE(listed.find("washout"), std::string::npos) << listed;
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  Pick(ModMenus::EditMenu, "Copy");
  std::string copied;
  ASSERT_TRUE(ToolkitClipboard::GetText(copied)) << "Copy with the Markers window in front";
  EXPECT_NE(copied.find("washout"), std::string::npos) << copied;

  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  ASSERT_EQ(MarkerProcs::GetEntries(), 1) << "kept in the file";
  ASSERT_TRUE(MarkerProcs::GetMarkerInfo(0, time, value, kind, text));
  EXPECT_STREQ(text, "washout");
  EXPECT_GE(time, t2);
  EXPECT_NEAR(time, t2, 1e-3);
}

// A stimulus template made from a recording and played back. A sweep
// stepping from -30 mV to -20 mV for 50 ms goes out through Replay >
// Export Trace > "as Stimulus Template file" as "Step_1.tpl" beside the
// sequence pool (the file template of channel 1 of "Step"): its values are
// the current in nA, about -0.062 then -0.042, with the charging spikes at
// the edges. "Step" with its channel set to play the file template then
// records again: the file's values are the command in V, so in the middle
// of each level the cell's current is the level times the cell's input
// conductance (10 GOhm seal beside 5 MOhm + 500 MOhm).
TEST_F(ReplayProcessingRig, AStimulusTemplateExportedFromASweepPlaysThroughTheCell) {
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool.pgf"));
  // Levels of -30 and -20 mV: played as volts, the currents they give stay
  // inside the converter's range.
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  ch->Holding = -0.03;
  const double levels[] = {-0.03, -0.02, -0.03};
  for (int32_t n = 1; n <= 3; ++n) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, n));
    seg->VoltageSource = 0;
    seg->Voltage = levels[n - 1];
  }
  Record(1, 1, true);
  TraceRecord* trace = TraceOf(LastSeries(), 1);
  Target(trace);
  Pick(MainMenus::ReplayMenu, "Show");
  answers_ = {Answer{3901, {{5, P("")}, {6, "Step_1.tpl"}}, true}};
  ModMenus::ExecuteMenuProc(MainMenus::ExportMenu, menutest::Item(MainMenus::ExportMenu, "as Stimulus Template file"));
  std::ifstream in(P("Step_1.tpl"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 4u * 700u) << Lines();
  Samples command;
  for (size_t i = 0; i < 700; ++i) {
    float f = 0;
    std::memcpy(&f, bytes.data() + 4 * i, 4);
    command.push_back(f);
  }
  const double gIn = 1 / 10e9 + 1 / (5e6 + 500e6);
  ASSERT_NEAR(command[80], -0.03 * gIn * 1e9, 0.02 * 0.03 * gIn * 1e9) << "the holding current in nA";

  ch->StimToDacFlags |= StimGen::FileTemplate;
  Record(1, 1, true);
  const Samples played = Stored(TraceOf(LastSeries(), 1));
  ASSERT_EQ(played.size(), 700u);
  const double quantum = TraceOf(LastSeries(), 1)->DataFactor;
  const struct {
    size_t from, to;
    const char* what;
  } windows[] = {{60, 100, "-30 mV"}, {300, 600, "-20 mV"}, {660, 700, "-30 mV again"}};
  for (const auto& l : windows) {
    double v = 0, i = 0;
    for (size_t k = l.from; k < l.to; ++k) v += command[k], i += played[k];
    v /= static_cast<double>(l.to - l.from);
    i /= static_cast<double>(l.to - l.from);
    EXPECT_NEAR(i, v * gIn, 0.02 * std::fabs(v * gIn) + quantum) << l.what << ": " << v << " V";
  }
}

// The Parameters window brought up while the user selects a recorded sweep
// in the Replay window: its series rows name the sequence and its two
// sweeps, its sweep rows the sweep's count, its trace rows the 700 points
// of 70 ms at 100 us in A; a step in the Replay window moves it along.
TEST_F(ReplayProcessingRig, TheParametersWindowFollowsTheSelectedRecordedSweep) {
  Record(1, 2, false);
  ShowVivero::InitModule();
  ASSERT_TRUE(ShowVivero::Initialize());
  struct Closed {
    ~Closed() { ShowVivero::Shutdown(); }
  } closed;
  SeriesRecord* series = SeriesAt(1, 1);
  // What the "Parameters" entry of the window list does.
  ShowVivero::BringToFront();
  Target(SweepOf(series, 2));
  using ShowViveroBase::ItemVector;
  auto text = [](int32_t item) { return std::string(ItemVector[item].Text); };
  EXPECT_EQ(text(141), "SERIES_1_1");
  EXPECT_EQ(text(144), "Step") << "the sequence's name";
  EXPECT_EQ(ItemVector[153].IntValue, 2) << "Number Sweeps";
  EXPECT_EQ(text(252), "SWEEP_1_1_2");
  EXPECT_EQ(ItemVector[258].IntValue, 2) << "sweep count";
  EXPECT_EQ(text(393), "TRACE_1_1_2_1");
  EXPECT_EQ(text(396), "Imon");
  EXPECT_EQ(ItemVector[402].IntValue, 700) << "70 ms at 100 us";
  EXPECT_DOUBLE_EQ(ItemVector[441].Value, 1e-4) << "X-interval";
  EXPECT_EQ(text(435), "A");
  // Its amplifier rows: the state stored with the series, of the rig's
  // model-10 (USB) amplifier in voltage clamp.
  EXPECT_EQ(text(756), "QOR10_USB");
  EXPECT_EQ(text(759), "V-Clamp");
  // A step up in the Replay window: the window follows to sweep 1.
  ClickReplay(TreeDialog::kScrollUp);
  ASSERT_EQ(H().Target, SweepOf(series, 1));
  EXPECT_EQ(text(252), "SWEEP_1_1_1");
  EXPECT_EQ(ItemVector[258].IntValue, 1);
  EXPECT_EQ(text(393), "TRACE_1_1_1_1");
}

// Two series recorded with the amplifier set two ways (the second in the
// high current range, where the 1000 pF C-slow range and the Rs
// compensation are not to be had) and a third in current clamp: after the
// file is closed and opened again, the Parameters window on each series'
// sweep shows in its amplifier rows the state that series was recorded in:
// the holding, the filters (filter 2's bandwidth combined with filter 1's),
// the stimulus filter, the compensations and their ranges, C-fast's
// effective time constant, the Rs time constant that filter 1 sets, the
// liquid junction and pipette offset, the current-clamp settings, the
// stimulus and monitor scales, the electrode mode, the gain the board's
// model has at its registers, and the lock-in's calibration, mode and kind.
TEST_F(ReplayProcessingRig, TheParametersWindowsAmplifierRowsShowEachSeriesState) {
  struct Case {
    const char* what;
    int32_t range, gain;
    int32_t filter1, f2response;
    double f2frequency;
    bool stimFilter;
    double cfast1, cfast2;
    bool cfastHigh;
    int32_t cslowRange;
    double holding, cslow, rseries, stimScale, vpOffset;
    bool lockInCalibrated;
    double rsFraction;
    double gleak, junction;
    int32_t ccGain, lfvc;
    double lfvcHold;
    int32_t ccSpeed;
    bool vrefX2, vmonX100, bathSense;
    int16_t lockInMode, calibration;
    // expected
    const char *filter1Text, *f2Text, *cslowText, *ccGainText, *lfvcText, *ccFastText;
    double f1Bandwidth, stimFilterHz, rsTau;
    const char *vmonText, *stimScaleText, *electrodes, *cfastRangeText, *lockInModeText, *calibrationText;
  };
  const Case cases[] = {
      {"first", 1, 3, 2, 1, 5000, true, 2e-12, 1e-12, false, 1, -0.04, 22e-12, 6e6, 0.5, 0.004, true, 0.5, 1e-9,
       0.01, 0, 3, -0.05, 1, false, true, true, 1, 1, "Bessel-10kHz", "Butterworth", "CSlow30", "0.1pA/mV",
       "LFVC_10", "CC-fast", 10000, 10000, 1e-5, "100x", "10x", "3", "Normal", "Sine+DC", "Calculated"},
      // filter 2 on the voltage monitor ("V_Bessel"): its row is that
      // filter's frequency
      {"second", 2, 1, 1, 3, 3000, false, 0.5e-12, 0, true, 3, 0.02, 60e-12, 3e6, -2, -0.002, false, 0.3, 0,
       -0.005, 1, 0, 0, 0, true, false, false, 3, 2, "Bessel-30kHz", "V_Bessel", "CSlow100", "1.0pA/mV", "LFVC_Off",
       "CC-slow", 30000, 100000, 0, "2x", "5x", "2", "Extended", "On_Cell", "Manual"},
  };
  // The board's options as the amplifier's start-up reads them: fast and
  // low-gain current clamp, the internal V-mon, true current clamp with
  // its voltage tracking, V-mon x 100, bath sense, filter-2 routing, the
  // extended C-fast and stimulus ranges; not the high current-clamp ranges.
  Q9Base::HardwareVersion |= 0x5F78;
  Q9Panel::CopyQ9BaseFields();
  // The board's current monitor is the rig's input 0, which "Step" records.
  Q9Types::State.ImonAdc = 0;
  LockIn::InitModules();
  std::vector<double> gains, offsets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q9Panel::SetRange(c.range);
    Q9Panel::SetGain(c.gain);
    Q9Panel::SetFilter1(c.filter1);
    Q9Panel::SetF2Response(c.f2response);
    if (c.f2response >= 3) {
      Q9Panel::SetVmonFilter(c.f2frequency);
    } else {
      Q9Panel::SetF2Frequency(c.f2frequency);
    }
    Q9Panel::SetStimFilter(c.stimFilter);
    Q9Panel::SetVrefX2(c.vrefX2);
    Q9Panel::SetVmonX100(c.vmonX100);
    Q9Panel::SetBathSense(c.bathSense);
    Q9Panel::SetCFastHigh(c.cfastHigh);
    Q9Panel::SetCFast1(c.cfast1);
    Q9Panel::SetCFast2(c.cfast2);
    Q9Panel::SetCFastTau(2e-6);
    Q9Panel::SetCSlowRange(c.cslowRange);
    Q9Panel::SetVHold(c.holding);
    Q9Panel::SetCSlow(c.cslow);
    Q9Panel::SetGSeries(1 / c.rseries);
    Q9Panel::SetStimScale(c.stimScale);
    Q9Panel::SetRsOn(c.rsFraction > 0);
    Q9Panel::SetRsFraction(c.rsFraction);
    Q9Panel::SetGLeak(c.gleak);
    // The liquid junction moves the pipette offset by its change.
    const double junctionBefore = Q9Types::State.VLiquidJunction;
    Q9Panel::SetVpOffset(c.vpOffset);
    Q9Panel::SetVLiquidJunction(c.junction);
    offsets.push_back(c.vpOffset + c.junction - junctionBefore);
    Q9Panel::SetCCGain(c.ccGain);
    Q9Panel::SetCCTrackTau(c.lfvc);
    Q9Panel::SetCCTrackHold(c.lfvcHold);
    Q9Panel::SetCCSpeed(c.ccSpeed);
    LockInCalc::LockInPtr->LMode = c.lockInMode;
    LockInCalc::LockInPtr->Calibration = c.calibration;
    // A measured calibration in force: its phase and attenuation go with
    // the series.
    LockInCalc::CriticalParams.MeasuredValid = c.lockInCalibrated;
    LockInCalc::LockInPtr->IntPhase = 12.5;
    LockInCalc::LockInPtr->IntAttenuation = 0.875;
    Play();
    // The gain of the board's model at its registers, in V/pA.
    gains.push_back(AmplCell::CurrentGain(AmplSim::Registers(0, 0)) * 1e-12);
    Record(1, 1, true);
  }
  // A third series in current clamp, holding 30 pA: the board switched
  // and the program recording in that mode, as the amplifier window's mode
  // switch leaves them.
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  StimBase::State.RecordingMode = Amplifier::kCClamp;
  Q9Panel::SetCCIHold(30e-12);
  Play();
  Record(1, 1, true);
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  TreeProcs::FileOpenedOrMerged();
  ShowVivero::InitModule();
  ASSERT_TRUE(ShowVivero::Initialize());
  struct Closed {
    ~Closed() { ShowVivero::Shutdown(); }
  } closed;
  ShowVivero::BringToFront();
  using ShowViveroBase::ItemVector;
  auto text = [](int32_t item) { return std::string(ItemVector[item].Text); };
  auto value = [](int32_t item) { return ItemVector[item].Value; };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    Target(SweepOf(SeriesAt(1, static_cast<int32_t>(k + 1)), 1));
    EXPECT_EQ(text(759), "V-Clamp");
    EXPECT_EQ(ShowViveroBase::Title(762)[0], 'V');
    EXPECT_STREQ(ItemVector[762].Unit, " V");
    EXPECT_NEAR(value(762), c.holding, 1e-9) << "V-pipette";
    EXPECT_DOUBLE_EQ(value(768), c.stimScale) << "Ext.Stimulation";
    EXPECT_NEAR(value(792), c.cslow, 0.02 * c.cslow) << "C-slow";
    EXPECT_NEAR(value(798), c.rseries, 0.02 * c.rseries) << "R-series";
    EXPECT_NEAR(value(813), offsets[k], 0.5e-3) << "V-offset";
    EXPECT_DOUBLE_EQ(value(771), c.lockInCalibrated ? 12.5 : 0) << "LockIn Phase";
    EXPECT_DOUBLE_EQ(value(855), c.lockInCalibrated ? 0.875 : 0) << "LockIn Attenuation";
    EXPECT_NEAR(value(765), gains[k], 1e-3 * gains[k]) << "Gain";
    EXPECT_EQ(text(774), c.filter1Text);
    EXPECT_EQ(text(780), c.f2Text);
    // Filter 2's sections sit where their DACs' codes put them; on the
    // current it combines with filter 1.
    const double combined = 1 / std::sqrt(1 / (c.f1Bandwidth * c.f1Bandwidth) + 1 / (c.f2frequency * c.f2frequency));
    const double filter2 = c.f2response >= 3 ? c.f2frequency : combined;
    EXPECT_NEAR(value(777), filter2, 0.01 * filter2) << "Filter 2";
    EXPECT_DOUBLE_EQ(value(783), c.stimFilterHz) << "Stimulus Filter";
    EXPECT_NEAR(value(786), c.cfast1 + c.cfast2, 0.02e-12) << "C-fast";
    // Component 2's time constant, the fourth of the calibration's steps of
    // 0.5 us, over the share of component 2.
    const double tau = 2e-6 * c.cfast2 / (c.cfast1 + c.cfast2);
    EXPECT_NEAR(value(789), tau, 0.01 * tau + 1e-12) << "C-fast Tau";
    EXPECT_EQ(text(843), c.cfastRangeText);
    EXPECT_EQ(text(795), c.cslowText);
    EXPECT_NEAR(value(801), 100 * c.rsFraction, 0.5) << "Rs-comp.";
    EXPECT_DOUBLE_EQ(value(804), c.rsTau) << "Rs-comp. Tau";
    // G-leak as its DAC's step gives it.
    EXPECT_NEAR(value(807), c.gleak, 0.03 * c.gleak) << "Leak Comp.";
    EXPECT_DOUBLE_EQ(value(810), c.junction) << "Liquid Junction";
    EXPECT_EQ(text(816), c.ccGainText);
    EXPECT_EQ(text(819), c.lfvcText);
    EXPECT_NEAR(value(822), c.lfvcHold, 1e-4) << "LFVC V-memb";
    EXPECT_EQ(text(825), c.ccFastText);
    EXPECT_EQ(text(837), c.vmonText);
    EXPECT_EQ(text(861), c.stimScaleText);
    EXPECT_EQ(text(846), c.electrodes);
    EXPECT_EQ(text(852), c.lockInModeText);
    EXPECT_EQ(text(849), c.calibrationText);
  }
  // In current clamp the holding row is the current, titled "I-pipette".
  Target(SweepOf(SeriesAt(1, 3), 1));
  EXPECT_EQ(text(759), "C-Clamp");
  EXPECT_EQ(ShowViveroBase::Title(762)[0], 'I');
  EXPECT_STREQ(ItemVector[762].Unit, " A");
  EXPECT_NEAR(value(762), 30e-12, 1e-15) << "I-pipette";
}

// Three one-sweep series of an unchanging step: "Collapse Target" on the
// group merges them into the first, labelled "*", its sweeps counted 1, 2,
// 3 and holding the samples the rig recorded in that order. Series 3 was
// the reference, subtracted: it went with the collapse, and so did the
// check marks of Reference Series > "Set" and "Subtract Ref. Series".
TEST_F(ReplayProcessingRig, CollapseMergesRecordedOneSweepSeries) {
  Record(3, 1, true);
  void* group = Tree::Get(H().ViveroRoot, 1);
  ASSERT_EQ(Tree::Entries(group), 3);
  std::vector<Samples> s;
  for (int32_t k = 1; k <= 3; ++k) s.push_back(Stored(TraceOf(SeriesAt(1, k), 1)));
  const std::string label = SeriesAt(1, 1)->Label;
  auto checked = [](int32_t menu, const std::string& item) {
    return ModMenus::GetItemChecked(menu, menutest::Item(menu, item));
  };
  Target(SeriesAt(1, 3));
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
  Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
  ASSERT_TRUE(checked(MainMenus::RefSeriesMenu, "Set"));
  ASSERT_TRUE(checked(MainMenus::DisplayMenu, "Subtract Ref. Series"));
  MarkAll(group);
  Target(group);
  Pick(MainMenus::ReplayMenu, "  Collapse Target");
  ASSERT_EQ(Tree::Entries(group), 1) << Lines();
  EXPECT_EQ(H().RefSeries, nullptr);
  EXPECT_FALSE(checked(MainMenus::RefSeriesMenu, "Set"));
  EXPECT_FALSE(checked(MainMenus::DisplayMenu, "Subtract Ref. Series"));
  SeriesRecord* merged = SeriesAt(1, 1);
  EXPECT_EQ(std::string(merged->Label), label[0] == '*' ? label : "*" + label);
  ASSERT_EQ(Tree::Entries(merged), 3);
  for (int32_t w = 1; w <= 3; ++w) {
    EXPECT_EQ(SweepOf(merged, w)->SweepCount, w);
    ExpectNear(Stored(TraceOf(merged, w)), s[static_cast<size_t>(w - 1)], 0, "sweep " + std::to_string(w));
  }
}

// One series of four sweeps. "Recompute Zero Offset" (its dialog: trace 1,
// 10 % to 90 % of segment 1, the 10 ms at the holding potential) sets each
// sweep's offset to the mean of the recorded samples 10 .. 89. Then sweep
// 2's trace, shown, goes out through "Export Trace" as the
// oscilloscope shows it, less its zero offset (ASCII, binary, Igor wave,
// stimulus template), and comes back through "Import Trace" into sweep 3
// (ASCII), sweep 1 (binary) and sweep 4 (Igor wave), whose stored samples
// become those values.
// A sweep recorded with its zero segment gets its zero offset at once; the
// Oscilloscope then shows it less that offset. "Recompute Zero Offset" on
// the shown trace takes the mean of the stored samples, not of the shown
// ones (which would give an offset near nothing).
TEST_F(ReplayProcessingRig, RecomputingTheZeroOffsetOfAShownTraceUsesTheStoredSamples) {
  static_cast<ChannelRecord*>(Tree::Get(step, 1))->ZeroSegment = 1;
  Record(1, 1, true);
  SeriesRecord* series = SeriesAt(1, 1);
  TraceRecord* trace = TraceOf(series, 1);
  const Samples stored = Stored(trace);
  ASSERT_TRUE(Setup::Settings.SubtractZero);
  ASSERT_LT(trace->ZeroOffset, -1e-11) << "the holding current, recorded as the zero offset";
  Target(trace);
  Pick(MainMenus::ReplayMenu, "Show");
  MarkAll(series);
  Target(series);
  answers_ = {Answer{2013, {{6, "1"}, {8, "10"}, {10, "90"}, {12, "1"}}}};
  Pick(MainMenus::ReplayMenu, "  Recompute Zero Offset");
  double sum = 0;
  for (size_t i = 10; i < 90; ++i) sum += stored[i];
  EXPECT_NEAR(trace->ZeroOffset, sum / 80.0, 1e-6 * std::fabs(sum / 80.0));
}

TEST_F(ReplayProcessingRig, ZeroOffsetAndTraceFilesOnARecordedSeries) {
  Record(1, 4, false);
  SeriesRecord* series = SeriesAt(1, 1);
  ASSERT_EQ(Tree::Entries(series), 4);
  std::vector<Samples> s;
  for (int32_t w = 1; w <= 4; ++w) s.push_back(Stored(TraceOf(series, w)));
  const double quantum = TraceOf(series, 1)->DataFactor;
  {
    SCOPED_TRACE("Recompute Zero Offset");
    MarkAll(series);
    Target(series);
    answers_ = {Answer{2013, {{6, "1"}, {8, "10"}, {10, "90"}, {12, "1"}}}};
    Pick(MainMenus::ReplayMenu, "  Recompute Zero Offset");
    for (int32_t w = 1; w <= 4; ++w) {
      double sum = 0;
      for (size_t i = 10; i < 90; ++i) sum += s[static_cast<size_t>(w - 1)][i];
      EXPECT_NEAR(TraceOf(series, w)->ZeroOffset, sum / 80.0, 1e-6 * std::fabs(sum / 80.0)) << "sweep " << w;
    }
  }
  // The oscilloscope shows sweep 2 less its zero offset ("Subtract Zero
  // Offset" is on): that is what the export writes and the import stores.
  ASSERT_TRUE(Setup::Settings.SubtractZero);
  double zero = 0;
  for (size_t i = 10; i < 90; ++i) zero += s[1][i] / 80.0;
  Samples shown;
  for (double v : s[1]) shown.push_back(v - zero);
  const std::string folder = P("");
  // The recorded trace is the amplifier's current monitor: a stimulus
  // template of it holds its values in nA (times 1e9), the other files in A.
  ASSERT_NE(TraceOf(series, 2)->DataKind & 8u, 0u) << "a current-monitor trace";
  enum Kind { Ascii, Binary, Wave, Template };
  const struct {
    const char* exportItem;
    const char* importItem;  // nil: no import of that kind
    const char* name;
    Kind kind;
    int32_t into;  // the sweep whose trace takes the file
  } cases[] = {{"as ASCII file", "from ASCII file", "sweep2.asc", Ascii, 3},
               {"as Binary file", "from Binary file", "sweep2.bin", Binary, 1},
               {"as Igor Wave", "from Igor Wave", "sweep2.ibw", Wave, 4},
               {"as Stimulus Template file", nullptr, "sweep2.tpl", Template, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Target(TraceOf(series, 2));
    Pick(MainMenus::ReplayMenu, "Show");
    answers_ = {Answer{3901, {{5, folder}, {6, c.name}}, true}};
    ModMenus::ExecuteMenuProc(MainMenus::ExportMenu, menutest::Item(MainMenus::ExportMenu, c.exportItem));
    ASSERT_TRUE(std::filesystem::exists(P(c.name))) << Lines() << ::testing::PrintToString(Alert::Messages());
    std::ifstream in(P(c.name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto floatsFrom = [&bytes](size_t at, size_t count) {
      Samples out;
      for (size_t k = 0; k < count && at + 4 * k + 4 <= bytes.size(); ++k) {
        float f = 0;
        std::memcpy(&f, bytes.data() + at + 4 * k, 4);
        out.push_back(f);
      }
      return out;
    };
    Samples written;
    double factor = 1.0;
    switch (c.kind) {
      case Ascii: {
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) written.push_back(std::stod(line));
        break;
      }
      case Binary: written = floatsFrom(0, bytes.size() / 4); break;
      case Template:
        written = floatsFrom(0, bytes.size() / 4);
        factor = 1e9;
        break;
      case Wave: {
        // An Igor binary wave of version 2: a 16-byte file header, a 110-byte
        // wave header, the samples; the 16-bit words of both headers and the
        // first 16 sample bytes add up to 0.
        ASSERT_GT(bytes.size(), 142u);
        auto i16 = [&bytes](size_t at) {
          int16_t v = 0;
          std::memcpy(&v, bytes.data() + at, 2);
          return v;
        };
        int32_t points = 0;
        double xStep = 0;
        std::memcpy(&points, bytes.data() + 16 + 42, 4);
        std::memcpy(&xStep, bytes.data() + 16 + 48, 8);
        EXPECT_EQ(i16(0), 2) << "version";
        EXPECT_EQ(i16(16), 2) << "32-bit floats";
        EXPECT_DOUBLE_EQ(xStep, TraceOf(series, 2)->XInterval);
        EXPECT_STREQ(std::string(bytes.data() + 16 + 34, 4).c_str(), "A") << "data units";
        EXPECT_STREQ(std::string(bytes.data() + 16 + 38, 4).c_str(), "s") << "x units";
        uint16_t sum = 0;
        for (size_t at = 0; at < 142; at += 2) sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(i16(at)));
        EXPECT_EQ(sum, 0) << "header checksum";
        ASSERT_EQ(bytes.size(), 126u + 4u * static_cast<size_t>(points) + 16u);
        written = floatsFrom(126, static_cast<size_t>(points));
        break;
      }
    }
    Samples want;
    for (double v : shown) want.push_back(v * factor);
    ExpectNear(written, want, 1e-16 * factor, "the file holds what the oscilloscope shows");
    if (c.importItem == nullptr) continue;
    ASSERT_GT(std::fabs(Stored(TraceOf(series, c.into))[300] - shown[300]), quantum) << "not yet the file's";
    Target(TraceOf(series, c.into));
    answers_ = {Answer{3901, {{5, folder}, {6, c.name}}, true}};
    ModMenus::ExecuteMenuProc(MainMenus::ImportMenu, menutest::Item(MainMenus::ImportMenu, c.importItem));
    // Stored in 16 bits through the trace's data factor: the transient's
    // peaks, shifted by the offset, lie beyond the range and are clipped.
    Samples clipped;
    for (double v : shown) clipped.push_back(std::clamp(v, -32768 * quantum, 32767 * quantum));
    ExpectNear(Stored(TraceOf(series, c.into)), clipped, quantum / 2, "the file's values stored in 16 bits");
    ExpectNear(Stored(TraceOf(series, 2)), s[1], 0, "sweep 2 untouched");
  }
  // Buffer > "Add Trace" takes the trace as the oscilloscope shows it: less
  // its zero offset while "Subtract Zero Offset" is on, the stored samples
  // once the Display menu's item has turned it off.
  for (const bool subtract : {true, false}) {
    SCOPED_TRACE(subtract ? "zero offset subtracted" : "as stored");
    ASSERT_EQ(Setup::Settings.SubtractZero, subtract);
    Pick(TraceBuffer::BufferMenu, "Clear");
    Target(TraceOf(series, 2));
    Pick(TraceBuffer::BufferMenu, "Add Trace");
    const float* p = TraceBuffer::Data(0);
    ASSERT_NE(p, nullptr);
    ExpectNear(Samples(p, p + TraceBuffer::Current[0].Points), subtract ? shown : s[1], 1e-16, "buffer 1");
    Pick(MainMenus::DisplayMenu, "Subtract Zero Offset");
  }
  Pick(MainMenus::DisplayMenu, "Subtract Zero Offset");
}

// A sweep recorded with the lock-in on: the recording channel holds at
// -60 mV for 10 ms (segment 1), plays a 1 kHz sine for 200 ms (segment 2)
// and holds again; its CM entry stores one point per cycle. The recording
// channel's zero segment is 1, the CM entry's 2. "Recompute Zero Offset" on
// the CM trace takes the segment and its timing from the CM entry: the
// offset is the mean of the CM points 30 .. 189 (10 % to 90 % of the 200
// points from point 10), and a segment typed into the dialog goes to the CM
// entry, never to the recording channel.
TEST_F(ReplayProcessingRig, ZeroOffsetOfALockInTraceFollowsItsOwnEntry) {
  LockInCalc::LockInSettings& li = LockInOnTheCell(LockInCalc::CalManual);
  li.ManualAttenuation = 1.0;
  li.ManualPhaseShift = 0.0;
  auto* seq = rigtest::AddLockInSineSequence(stimTree, step);
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  ch->ZeroSegment = 1;
  ChannelRecord* cmEntry = rigtest::AddLockInEntry(stimTree, seq, LockIn::KindCM);
  cmEntry->ZeroSegment = 2;
  ClearProtocol();
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
  ASSERT_TRUE(RunProtocol(30.0)) << Lines();

  SeriesRecord* series = LastSeries();
  ASSERT_NE(series, nullptr);
  SweepRecord* sweep = SweepOf(series, 1);
  TraceRecord* cm = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (LockIn::IsLockInTrace(t) && t->SourceNumber == LockIn::KindCM) cm = t;
  }
  ASSERT_NE(cm, nullptr) << "the recording made the CM trace";
  ASSERT_NEAR(cm->XInterval, 1e-3, 1e-12);
  const Samples points = Stored(cm);
  ASSERT_GE(points.size(), 190u);
  double sum = 0;
  for (size_t i = 30; i < 190; ++i) sum += points[i];
  const double expected = sum / 160.0;
  // Segment 1, before the sine, holds no lock-in results.
  ASSERT_TRUE(std::isfinite(expected));
  ASSERT_TRUE(std::isnan(points[5])) << points[5];

  // The sweep's own stimulation record, as stored with the experiment.
  auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, sweep->StimIndex));
  ASSERT_NE(stim, nullptr);
  auto* recorded = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  auto* entry = static_cast<ChannelRecord*>(Tree::Get(stim, cm->RecordedChannel));
  ASSERT_NE(entry, recorded);
  ASSERT_EQ(recorded->ZeroSegment, 1);
  ASSERT_EQ(entry->ZeroSegment, 2);
  const struct {
    const char* segment;  // typed into the dialog
    const char* what;
  } cases[] = {{"0", "the entry's zero segment"}, {"2", "segment 2 typed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cm->ZeroOffset = 0.0;
    MarkAll(sweep);
    Target(sweep);
    answers_ = {Answer{2013, {{6, std::to_string(cm->TraceCount)}, {8, "10"}, {10, "90"}, {12, c.segment}}}};
    Pick(MainMenus::ReplayMenu, "  Recompute Zero Offset");
    EXPECT_NEAR(cm->ZeroOffset, expected, 1e-5 * std::fabs(expected)) << Lines();
    EXPECT_EQ(recorded->ZeroSegment, 1) << "the recording channel keeps its zero segment";
    EXPECT_EQ(entry->ZeroSegment, 2);
  }
}

// SweepLabel "Set in Selected Sweep": after a recording the user selects a
// sweep in the Replay window; a protocol's label goes to that sweep alone
// and stays in the file.
TEST_F(ReplayProcessingRig, ASweepLabelForTheSelectedSweepLabelsTheSweepChosenInTheTree) {
  Record(1, 3, true);
  Target(SweepOf(LastSeries(), 2));
  ClearProtocol();
  ProtBase::EventRecord* e = Add(ProtBase::SweepLabel);
  Strings::AssignStd(e->Params.Text.Text1, "Washout");
  e->Params.Text.Flag1 = 1;
  ASSERT_TRUE(RunProtocol()) << Lines();
  EXPECT_STREQ(StimBase::State.NextSweepLabel, "") << "not for the next sweep";
  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 3);
  const char* expected[] = {"", "Washout", ""};
  for (int32_t w = 1; w <= 3; ++w) EXPECT_STREQ(SweepOf(series, w)->Label, expected[w - 1]) << "sweep " << w;
}

// "Copy PGF to PGF-Pool": the sequence a recorded series was made with
// (not the pool's entry of that name, changed since) goes into the pool as
// a new last entry under the name the user confirms.
TEST_F(ReplayProcessingRig, CopyPgfToPoolCopiesTheRecordedSequenceUnderTheConfirmedName) {
  Record(1, 2, false);
  // The pool's "Step" changed after the recording.
  step->NumberSweeps = 5;
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->Duration = 0.02;
  Target(SweepOf(LastSeries(), 2));
  const int32_t before = Tree::Entries(PgfBase::PgfPoolRoot);
  answers_ = {Answer{150, {{4, "Recorded"}}}};
  Pick(MainMenus::ReplayMenu, "Copy PGF to PGF-Pool");
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), before + 1) << Lines();
  auto* copy = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, before + 1));
  EXPECT_STREQ(copy->EntryName, "Recorded");
  EXPECT_TRUE(StimBase::State.PoolModified);
  // As recorded: two sweeps at 0.1 ms, one channel, 10 ms at -70 mV, 50 ms
  // at 0 V growing 10 mV a sweep, 10 ms back.
  EXPECT_EQ(copy->NumberSweeps, 2);
  EXPECT_DOUBLE_EQ(copy->SampleInterval, 1e-4);
  ASSERT_EQ(Tree::Entries(copy), 1);
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(copy, 1));
  ASSERT_EQ(Tree::Entries(channel), 3);
  const struct {
    double voltage, duration, increment;
  } segments[] = {{kHolding, 0.01, 0}, {0.0, 0.05, 0.01}, {kHolding, 0.01, 0}};
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("segment " + std::to_string(n));
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
    EXPECT_DOUBLE_EQ(seg->Voltage, segments[n - 1].voltage);
    EXPECT_DOUBLE_EQ(seg->Duration, segments[n - 1].duration);
    EXPECT_DOUBLE_EQ(seg->DeltaVIncrement, segments[n - 1].increment);
  }
}

// "Show PGF-Template" on a recorded sweep: the template editor is brought
// up on the sequence stored with the series (two sweeps, the 50 ms step
// growing by 10 mV), not on the pool's "Step" changed since. Its fields are
// bound anew when the window is activated: the screen's activation event,
// taken by the main loop after the menu command, binds them to the recorded
// sequence.
TEST_F(ReplayProcessingRig, ShowPgfTemplateShowsTheRecordedSequenceNotThePoolsEntry) {
  Record(1, 2, false);
  step->NumberSweeps = 5;
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->Duration = 0.02;
  // The editor window open, where the configuration puts it.
  Setup::Settings.PgfShow = true;
  Setup::Settings.PgfLeft = 100;
  Setup::Settings.PgfTop = 60;
  ASSERT_TRUE(PgfDialog::Initialize());
  struct Closed {
    ~Closed() {
      StimBase::State.ShowReplaySeq = false;
      PgfDialog::Shutdown();
    }
  } closed;
  // Sweep 2 chosen in the Replay window, by a step down from sweep 1.
  Target(SweepOf(LastSeries(), 1));
  ClickReplay(TreeDialog::kScrollDown);
  ASSERT_EQ(H().Target, SweepOf(LastSeries(), 2));
  Pick(MainMenus::ReplayMenu, "Show PGF-Template");
  ASSERT_TRUE(StimBase::State.ShowReplaySeq) << Lines();
  const StimulationRecord* shown = PgfBase::CurrentReplaySeq;
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, step);
  EXPECT_EQ(shown->NumberSweeps, 2);
  EXPECT_DOUBLE_EQ(shown->SampleInterval, 1e-4);
  ASSERT_EQ(Tree::Entries(shown), 1);
  const auto* seg = static_cast<const StimSegmentRecord*>(Tree::Get(Tree::Get(shown, 1), 2));
  ASSERT_NE(seg, nullptr);
  EXPECT_DOUBLE_EQ(seg->Duration, 0.05);
  EXPECT_DOUBLE_EQ(seg->DeltaVIncrement, 0.01);
  EXPECT_TRUE(PgfDialog::Dialog.visible) << "the editor brought up";
  // The main loop takes the screen's events: the editor, now in front, is
  // activated and binds its fields to the recorded sequence.
  for (int idle = 0, passes = 0; idle < 3 && passes < 50; ++passes) idle = ModDialogLoop::DoPoll(true) ? 0 : idle + 1;
  EXPECT_EQ(ModDialogLoop::ActiveDialogPtr, &PgfDialog::Dialog) << "the editor is the active window";
  // Its "No of Sweeps" field shows the recorded 2, not the pool's 5.
  const DialogTypes::DialogItem* sweeps = DialogTypes::ItemOf(PgfDialog::Dialog, 145);
  ASSERT_NE(sweeps, nullptr);
  ASSERT_NE(sweeps->value, nullptr);
  EXPECT_EQ(sweeps->value, &shown->NumberSweeps) << "bound to the recorded sequence";
  EXPECT_EQ(*static_cast<const int32_t*>(sweeps->value), 2);
}

// "Save Front Dialog" with the Replay window in front writes its layout
// file, named after the window, in the layout folder: a 512-byte header and
// 312 bytes for each item from 0; the layout loader reads it back over a
// window whose items and place have changed since.
TEST_F(ReplayProcessingRig, SaveFrontDialogWritesTheLayoutTheLoaderReadsBack) {
  const std::string savedPath = IODialog::DiaFilesPath;
  Strings::AssignStd(IODialog::DiaFilesPath, P(""));
  DialogTypes::DialogRecord& d = TreeDialog::Dialog;
  ASSERT_TRUE(d.open);
  EXPECT_TRUE(ModDialog::BringToFront(d));
  Pick(MainMenus::MainMenu, "Save Front Dialog");
  const std::string file = P("Replay.dia");
  ASSERT_TRUE(std::filesystem::exists(file)) << Lines();
  EXPECT_EQ(std::filesystem::file_size(file), 512u + 312u * static_cast<uintmax_t>(d.lastItem + 1));
  DialogTypes::DialogItem* item = DialogTypes::ItemOf(d, 1);
  ASSERT_NE(item, nullptr);
  const ToolkitTypes::Rect rect = item->rect;
  const DialogTypes::WindowParameters position = d.position;
  item->rect.left = static_cast<int16_t>(item->rect.left + 40);
  item->rect.right = static_cast<int16_t>(item->rect.right + 40);
  d.position.left = static_cast<int16_t>(d.position.left + 50);
  char name[256] = {};
  Strings::AssignStd(name, file);
  ASSERT_TRUE(IODialog::Load(d, name, true)) << Lines();
  EXPECT_EQ(item->rect.left, rect.left);
  EXPECT_EQ(item->rect.right, rect.right);
  EXPECT_EQ(d.position.left, position.left);
  Strings::AssignStd(IODialog::DiaFilesPath, savedPath);
}

// "Save Front Dialog" over an earlier layout file of the dialog's name (an
// older layout, shorter than the one written now) onto a full disk and into
// a folder that cannot be written (a small tmpfs of its own): the alert says
// why, and the earlier layout stays as it was with nothing beside it (it was
// emptied and cut where the disk filled). With room the new layout takes its
// place whole.
TEST_F(ReplayProcessingRig, SaveFrontDialogTheDiskRefusesKeepsTheEarlierLayout) {
  struct Back {
    std::string path = IODialog::DiaFilesPath;
    ~Back() { Strings::AssignStd(IODialog::DiaFilesPath, path); }
  } back;
  const std::string folder = P("layouts");
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(folder, "1m", why)) GTEST_SKIP() << why << ": no layout is stored onto it";
  Strings::AssignStd(IODialog::DiaFilesPath, folder + "/");
  DialogTypes::DialogRecord& d = TreeDialog::Dialog;
  ASSERT_TRUE(d.open);
  EXPECT_TRUE(ModDialog::BringToFront(d));
  const std::string file = folder + "/Replay.dia";
  const size_t whole = 512u + 312u * static_cast<size_t>(d.lastItem + 1);
  ASSERT_GT(whole, 4096u) << "more than the page the earlier file frees";
  const std::string earlier = "the layout of the day before\n";
  {
    std::ofstream(file, std::ios::binary) << earlier;
  }
  const std::string before = FolderNow(folder, earlier);
  ASSERT_EQ(before, "Replay.dia (the earlier file); ");
  auto save = [&] {
    Alert::ClearMessages();
    Pick(MainMenus::MainMenu, "Save Front Dialog");
  };

  const std::string filler = small.Fill();
  save();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Error storing '" + file + "':   disk full"});
  EXPECT_EQ(FolderNow(folder, earlier), before) << "the earlier layout kept whole, nothing beside it";
  std::filesystem::remove(filler);

  ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
  save();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Error storing '" + file + "':   disk is write protected."});
  EXPECT_EQ(FolderNow(folder, earlier), before);
  ASSERT_TRUE(small.SetReadOnly(false, why)) << why;

  save();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{});
  EXPECT_EQ(FolderNow(folder, earlier), "Replay.dia (" + std::to_string(whole) + " bytes); ");
  char name[256] = {};
  Strings::AssignStd(name, file);
  EXPECT_TRUE(IODialog::Load(d, name, true)) << Lines();
}

// The processing commands that add a series (Duplicate Target, Average
// Sweep, Average Series, the deconvolution) on an experiment opened with
// File > "Open Read Only...", whose temporary file lies on a full disk (a
// small tmpfs of its own): the user is told once, and the tree is as before
// the command: no new group, no series or sweep without samples for Show to
// draw empty or a later command to fill with its own, the stimulation and
// amplifier records as many as before, the method entry of the series a
// method recorded still its own, no temporary file left. With room
// again the same command puts its result into a new group of its own, as on
// a first try, each trace the test's own arithmetic over the recorded
// samples.
TEST_F(ReplayProcessingRig, AProcessingCommandTheDiskRefusesLeavesTheTreeAsBefore) {
  Record(2, 3, false);
  const std::string file = H().DataFileName;
  const std::string small = P("small");
  smalldisk::SmallDisk disk;
  std::string why;
  if (!disk.Mount(small, "64k", why)) GTEST_SKIP() << why;
  Strings::AssignStd(Setup::Settings.TempPath, small + "/");
  struct Closing {
    ~Closing() { DataTempFile::CloseAndDelete(); }
  } closing;

  // The samples of a trace where they are stored: the data file or the
  // temporary one.
  auto stored = [](const TraceRecord* trace) {
    if (!trace->InTempFile) return Stored(trace);
    IOFiles::FlushFile(H().TempFileName);
    std::ifstream in(H().TempFileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return tracesamples::Decode(bytes, trace);
  };
  // The tree as the Replay window lists it, with the records behind it.
  auto treeNow = [] {
    std::ostringstream out;
    void* root = H().ViveroRoot;
    for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
      void* group = Tree::Get(root, g);
      out << "group " << static_cast<GroupRecord*>(group)->Label << ":";
      for (int32_t se = 1; se <= Tree::Entries(group); ++se) {
        auto* series = static_cast<SeriesRecord*>(Tree::Get(group, se));
        out << " " << series->Label << (series->MethodTag != 0 ? " (method " + std::to_string(series->MethodTag) + ")" : "")
            << " [";
        for (int32_t w = 1; w <= Tree::Entries(series); ++w) out << " " << Tree::Entries(Tree::Get(series, w));
        out << " ]";
      }
      out << "; ";
    }
    out << Tree::Entries(H().StimRoot) << " stimulations, " << Tree::Entries(H().AmplRoot) << " amplifier series, "
        << MethodProcs::GetEntries(H().Methods) << " methods";
    out << (H().TempFileRec.isOpen ? ", a temporary file" : "");
    return out.str();
  };
  auto openReadOnly = [&] {
    answers_ = {Answer{3901,
                       {{5, std::filesystem::path(file).parent_path().string() + "/"},
                        {6, std::filesystem::path(file).filename().string()}},
                       true}};
    Pick(ModMenus::FileMenu, "Open Read Only...");
    ASSERT_TRUE(answers_.empty()) << "the file chooser was not shown" << Lines();
    ASSERT_FALSE(H().Writable) << Lines();
    ASSERT_EQ(Tree::Entries(H().ViveroRoot), 1) << Lines();
  };
  // The first series was recorded by a method: the experiment's method
  // store holds its text, the series its number.
  {
    int32_t index = 0;
    char message[256] = {};
    ASSERT_TRUE(MethodProcs::AddMethod(H().Methods, "CV 0.1 V/s", 11, index, message)) << message;
    SeriesAt(1, 1)->MethodTag = index;
  }
  ASSERT_NO_FATAL_FAILURE(openReadOnly());
  ASSERT_EQ(MethodProcs::GetEntries(H().Methods), 1);
  ASSERT_EQ(SeriesAt(1, 1)->MethodTag, 1);
  std::vector<Samples> a, b;  // a[w-1], b[w-1]: sweep w of the first and second series
  for (int32_t w = 1; w <= 3; ++w) {
    a.push_back(Stored(TraceOf(SeriesAt(1, 1), w)));
    b.push_back(Stored(TraceOf(SeriesAt(1, 2), w)));
  }
  ASSERT_GT(std::fabs(a[2][300] - a[0][300]), 1e-11) << "the sweeps differ by their steps";

  const struct {
    const char* item;  // the Replay menu's, or nil for the deconvolution's dialog
    int32_t series;    // the target: the group (0) or a series of it
    const char* told;  // the one alert, or the one Notebook alert line
    bool alert;
  } cases[] = {
      {"  Duplicate Target", 0, "Copy - Error writing data: disk full", true},
      {"  Average Sweep", 0, "Storing trace failed.", false},
      {"  Average Series", 0, "Storing trace failed.", false},
      {nullptr, 2, "Copy - Error writing data: disk full", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item != nullptr ? c.item : "Deconvolution");
    void* group = Tree::Get(H().ViveroRoot, 1);
    MarkAll(group);
    Target(c.series == 0 ? group : SeriesAt(1, c.series));
    auto run = [&] {
      Alert::ClearMessages();
      NotebookCapture::ClearLines();
      if (c.item != nullptr) {
        Pick(MainMenus::ReplayMenu, c.item);
      } else {
        answers_ = {Answer{2011, {{6, "0.5"}, {8, "1"}}}};
        TreeProcs::DeconvoluteSeries();
      }
    };
    const std::string before = treeNow();

    const std::string filler = disk.Fill();
    run();
    if (c.alert) {
      EXPECT_EQ(Alert::Messages(), std::vector<std::string>{c.told});
    } else {
      EXPECT_EQ(Alert::Messages(), std::vector<std::string>{});
      const std::string lines = Lines();
      const size_t at = lines.find(c.told);
      EXPECT_NE(at, std::string::npos) << lines;
      EXPECT_EQ(lines.find(c.told, at + 1), std::string::npos) << "told once" << lines;
    }
    EXPECT_EQ(treeNow(), before) << Lines();
    EXPECT_FALSE(std::filesystem::exists(H().TempFileName)) << "no temporary file left";
    std::filesystem::remove(filler);

    run();
    EXPECT_EQ(Alert::Messages(), std::vector<std::string>{});
    ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2) << "a new group, as on a first try" << treeNow() << Lines();
    void* made = Tree::Get(H().ViveroRoot, 2);
    const std::string what = c.item != nullptr ? c.item : "";
    std::vector<Samples> want;  // sweep by sweep of the first new series
    if (what == "  Duplicate Target") {
      want = a;
    } else if (what == "  Average Sweep") {
      want = {Mean({a[0], a[1], a[2], b[0], b[1], b[2]})};
    } else if (what == "  Average Series") {
      want = {Mean({a[0], b[0]}), Mean({a[1], b[1]}), Mean({a[2], b[2]})};
    }
    if (!want.empty()) {
      auto* first = static_cast<SeriesRecord*>(Tree::Get(made, 1));
      ASSERT_EQ(Tree::Entries(first), static_cast<int32_t>(want.size())) << treeNow();
      for (size_t w = 0; w < want.size(); ++w) {
        const TraceRecord* trace = TraceOf(first, static_cast<int32_t>(w + 1));
        EXPECT_TRUE(trace->InTempFile);
        ExpectNear(stored(trace), want[w], 0, "sweep " + std::to_string(w + 1));
      }
    } else {
      // The recorded traces are 16-bit: the deconvolution says so and keeps
      // its copy of the series.
      EXPECT_NE(Lines().find("Wrong Data Format"), std::string::npos) << Lines();
      ASSERT_EQ(Tree::Entries(made), 1);
      auto* copy = static_cast<SeriesRecord*>(Tree::Get(made, 1));
      ASSERT_EQ(Tree::Entries(copy), 3);
      for (int32_t w = 1; w <= 3; ++w) ExpectNear(stored(TraceOf(copy, w)), b[static_cast<size_t>(w - 1)], 0, "copied");
    }
    // The next case starts from the experiment as recorded.
    ASSERT_NO_FATAL_FAILURE(openReadOnly());
  }

  // Room for five copied traces of 700 16-bit samples (two pages of the
  // disk) but not for the sixth: the Duplicate of the group keeps the first
  // series copied whole, in its new group with the temporary file that
  // holds its samples, and nothing of the second, of which two sweeps were
  // copied when the disk refused the third.
  void* group = Tree::Get(H().ViveroRoot, 1);
  MarkAll(group);
  const std::string before = treeNow();
  const std::string filler = disk.Fill();
  const auto size = std::filesystem::file_size(filler);
  std::filesystem::resize_file(filler, ((size + 4095) / 4096 - 2) * 4096);
  Alert::ClearMessages();
  Pick(MainMenus::ReplayMenu, "  Duplicate Target");
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Copy - Error writing data: disk full"});
  EXPECT_EQ(treeNow(), "group E-1: Step (method 1) [ 1 1 1 ] Step [ 1 1 1 ]; group E-1: Step (method 1) [ 1 1 1 ]; "
                       "3 stimulations, 3 amplifier series, 1 methods, a temporary file")
      << before;
  auto* copy = static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, 2), 1));
  for (int32_t w = 1; w <= 3; ++w) ExpectNear(stored(TraceOf(copy, w)), a[static_cast<size_t>(w - 1)], 0, "copied");
  std::filesystem::remove(filler);
}

}  // namespace
