// "Save to Tree" on an open experiment file: a summary graph stored as a
// series of the data tree (its sweep, Y_/X_ pairs and stimulation, read
// back from the reopened file), the proposed names, sorting, "Replace",
// "Append", the refusals, and failures halfway that leave the file as it
// was before the store.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/IOFiles.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;

// Fixture around one graph of the online method: SetUp prepares the graph, its two functions and a
// source series, a test fills the result slots, calls DoSaveGraph and reads the new series back.
// The graph descriptor, the method and the dialog's names are global state, so a test starts from
// known values only because SetUp sets them and TearDown takes them back.
class SaveToTree : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // checked here before the code below uses what the base should have prepared.
    if (HasFatalFailure()) return;
    Setup::Settings.ShownTraces = 4;
    OnlineDialog::ModuleInit();
    OnlineDialog::InitVariables();
    OnlineProcs::InitAnalyses();
    method_ = OnlineBase::OnlineMethod;
    ASSERT_NE(method_, nullptr);
    // Function 1 gives X (mV), function 2 gives Y (pA).
    x_ = Function(1);
    y_ = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, method_));
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(y_, 10));
    Strings::Assign(x_->ResultUnit, "mV");
    Strings::Assign(y_->ResultUnit, "pA");
    Strings::Assign(x_->Name, "Vm");
    Strings::Assign(y_->Name, "Imean");
    OnlineGraphRecord& g = method_->Graph[0];
    // Every entry is switched off first, so that a store writes only the entries a test fills in
    // on purpose.
    for (auto& e : g.Entry) e.On = false;
    g.Entry[0] = OnlineEntryRecord{1, 2, 1, {0, 0, 0}, 0, true, false, false};
    // With an empty header the proposed name falls back to the word "Graph" and the slot number,
    // which gives "Graph_1" for slot 0.
    g.Header[0] = 0;
    OnlineBase::ActiveGraphIndex = 0;
    // The parametric test below refers to sweeps 1 and 2 of this series, so it needs both of them.
    source_ = AddSeries(1, 2);
    // Time and comment are set to recognisable values because the stored series is expected to
    // take them over from its source.
    source_->Time = 1234.5;
    Strings::Assign(source_->Comment, "cell 3");
    OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    d.GroupIndex = 1;
    d.SeriesIndex = 1;
    // The axis limits decide the YRange of the stored traces. The first test expects the larger
    // magnitude of each pair: 80e-3 from -80e-3 and 40e-3 for X, and 5e-12 from -2e-12 and 5e-12
    // for Y.
    d.XMin = -80e-3;
    d.XMax = 40e-3;
    d.YMin = -2e-12;
    d.YMax = 5e-12;
    ToolkitDialogs::SetResponder(&Accept, nullptr);
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    // The slots belong to slots_, which dies with the fixture, while the descriptor is global and
    // would keep pointing at them.
    d.Values = nullptr;
    d.ValuesSize = 0;
    // Slots count from 0, so -1 stands for "no result yet".
    d.Newest = d.Highest = -1;
    Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::Reset();
    OnlineDialog::InitVariables();
    ReplayTest::TearDown();
  }
  // Every text dialog (the name prompt) and message is answered with OK.
  static bool Accept(ToolkitDialogs::DialogRef, int16_t, int16_t& item, void*) {
    item = 1;
    return true;
  }
  static OnlineFunctionRecord* Function(int32_t n) {
    return static_cast<OnlineFunctionRecord*>(Tree::Get(OnlineBase::OnlineMethod, n));
  }
  // The graph's stored results, oldest first.
  void Results(const std::vector<std::pair<double, double>>& points) {
    // One slot more than there are points. An empty list therefore still gives a valid one-slot
    // array, and only Newest, 0 - 1 = -1, tells that it holds no result.
    slots_.assign(points.size() + 1, OnlineResultSlot{});
    for (size_t k = 0; k < points.size(); ++k) {
      slots_[k].Entry[0].X = points[k].first;
      slots_[k].Entry[0].Y = points[k].second;
      slots_[k].Entry[1].X = points[k].first;
      // Entries 1 and 2 share the X values but carry the negated Y, so a test that switches them
      // on can tell their traces from those of entry 0.
      slots_[k].Entry[1].Y = -points[k].second;
      slots_[k].Entry[2] = slots_[k].Entry[1];
    }
    OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    d.Values = slots_.data();
    // Reassigning slots_ may move its memory, so pointer, size and newest index are set together
    // after each fill.
    d.ValuesSize = static_cast<int32_t>(slots_.size());
    d.Newest = d.Highest = static_cast<int32_t>(points.size()) - 1;
  }
  static SeriesRecord* Last() {
    // Series stand at level 2 of the data tree. A store adds its series at the end, so right after
    // a successful one this returns the new series.
    return static_cast<SeriesRecord*>(Tree::SearchLast(H().ViveroRoot, 2));
  }
  static TraceRecord* TraceOf(const SeriesRecord* series, int32_t sweep, int32_t trace) {
    // Sweeps and traces count from 1. An entry stores its Y trace before its X trace: traces 1 and
    // 2 belong to the first stored entry, 3 and 4 to the second.
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, sweep), trace));
  }
  // The samples of a trace as stored, read from the file's bytes.
  static std::vector<float> Stored(const TraceRecord* trace) { return tracesamples::StoredFloats(trace); }
  static void Reopen() {
    // Closing and opening again makes the checks see what reached the file and not the records
    // still in memory. Record pointers fetched earlier are stale afterwards, so callers look the
    // series up again.
    FileIO::CloseFiles(true);
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 3, false));
  }
  static int32_t SeriesCount() {
    int32_t n = 0;
    // Starts at the last series and steps back through its sisters until there is none, which
    // gives 0 when no series exists.
    for (void* s = Tree::SearchLast(H().ViveroRoot, 2); s != nullptr; s = Tree::LastSister(s)) ++n;
    return n;
  }

  OnlineMethodRecord* method_ = nullptr;
  OnlineFunctionRecord *x_ = nullptr, *y_ = nullptr;
  SeriesRecord* source_ = nullptr;
  // Backing memory of the descriptor's Values. It must not be resized without setting the
  // descriptor again.
  std::vector<OnlineResultSlot> slots_;
};

TEST_F(SaveToTree, SummaryGraphBecomesASeriesOfTheReopenedFile) {
  // Three points at an even distance of 20e-3: the X interval is 20e-3 and the page width -20e-3 -
  // (-60e-3) = 40e-3, as checked below.
  Results({{-60e-3, -1e-12}, {-40e-3, 0.5e-12}, {-20e-3, 2e-12}});
  // Counted before the store, so that the one stimulation it adds can be found by its number.
  const int32_t stimulations = Tree::Entries(H().StimRoot);
  OnlineDialog::DoSaveGraph();
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages()[0];
  EXPECT_STREQ(OnlineDialog::SeriesName[0], "Graph_1");
  Reopen();
  SeriesRecord* s = Last();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->Label, "Graph_1");
  EXPECT_STREQ(s->Comment, "cell 3");
  EXPECT_EQ(s->Time, 1234.5);
  EXPECT_EQ(s->NumberSweeps, 1);
  EXPECT_NEAR(s->PageWidth, 40e-3, 1e-8);
  ASSERT_EQ(Tree::Entries(s), 1);
  const auto* sweep = static_cast<SweepRecord*>(Tree::Get(s, 1));
  EXPECT_EQ(sweep->Time, 1234.5);
  // A summary sweep has no single source sweep to take a Timer from, and NaN is expected. The
  // parametric test expects the source sweep's value instead.
  EXPECT_TRUE(std::isnan(sweep->Timer));
  ASSERT_EQ(Tree::Entries(H().StimRoot), stimulations + 1);
  // StimIndex counts from 1, so the stimulation just added at the end has the old count plus one.
  EXPECT_EQ(sweep->StimIndex, stimulations + 1);
  const auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, sweep->StimIndex));
  EXPECT_STREQ(stim->EntryName, "Graph_1");
  EXPECT_NEAR(stim->SampleInterval, 20e-3, 1e-8);
  ASSERT_EQ(Tree::Entries(stim), 1);
  const auto* ch = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  EXPECT_EQ(ch->LinkedChannel, 1);
  EXPECT_EQ(ch->AdcKind, 4);
  EXPECT_EQ(ch->DacKind, 0);
  EXPECT_EQ(ch->CompressionMode, 1);
  const auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
  // The duration covers the steps between the points, not the points: (3 - 1) * 20e-3 = 40e-3.
  EXPECT_NEAR(seg->Duration, 40e-3, 1e-8);

  ASSERT_EQ(Tree::Entries(sweep), 2);
  const TraceRecord* y = TraceOf(s, 1, 1);
  const TraceRecord* x = TraceOf(s, 1, 2);
  EXPECT_STREQ(y->Label, "Y_Imean");
  EXPECT_STREQ(x->Label, "X_Vm");
  EXPECT_STREQ(y->YUnit, "pA");
  EXPECT_STREQ(y->XUnit, "mV");
  EXPECT_STREQ(x->YUnit, "mV");
  EXPECT_STREQ(x->XUnit, "s");
  // The Y trace names its X trace by TraceID, and this link is what makes the two a pair. The X
  // trace links to nothing, hence 0.
  EXPECT_EQ(y->ParamLink, x->TraceID);
  EXPECT_EQ(x->ParamLink, 0);
  EXPECT_EQ(y->TcKind, 5);
  EXPECT_EQ(y->TcEnumerator, 1);
  EXPECT_EQ(x->TcEnumerator, 0);
  EXPECT_DOUBLE_EQ(y->YRange, 5e-12);
  EXPECT_DOUBLE_EQ(x->YRange, 80e-3);
  for (const TraceRecord* t : {y, x}) {
    EXPECT_FALSE(t->TimeCourse);
    EXPECT_EQ(t->DataFormat, 2);
    EXPECT_TRUE(t->TraceBool66);
    EXPECT_EQ(t->SourceKind, 4);
    EXPECT_EQ(t->DAChannel, 1);
    EXPECT_EQ(t->RecordedChannel, 1);
    EXPECT_NE(t->DataKind & (1u << 2), 0u);
    EXPECT_EQ(t->DataPoints, 3);
    // The X values pass through 4-byte floats. The expected value takes the same way, because
    // -60e-3 as a double differs from -60e-3f widened to a double.
    EXPECT_EQ(t->XStart, static_cast<double>(-60e-3f));  // the smallest stored X
    EXPECT_NEAR(t->XInterval, 20e-3, 1e-8);
  }
  // The tolerance is a millionth of the values, enough for the rounding to float.
  EXPECT_NEAR(y->YMin, -1e-12, 1e-18);
  EXPECT_NEAR(y->YMax, 2e-12, 1e-18);
  EXPECT_EQ(Stored(y), (std::vector<float>{-1e-12f, 0.5e-12f, 2e-12f}));
  EXPECT_EQ(Stored(x), (std::vector<float>{-60e-3f, -40e-3f, -20e-3f}));
}

TEST_F(SaveToTree, RefusalsAndNames) {
  struct Case {
    std::vector<std::pair<double, double>> points;
    const char* message;
  } cases[] = {
      {{{1, 2}}, "Cannot store graph 1: at least 2 points are required."},
      {{}, "Cannot store graph 1: at least 2 points are required."},
  };
  // One point and no point get the same refusal. The unchanged series count shows that the check
  // comes before anything is added to the tree.
  for (const Case& c : cases) {
    Alert::ClearMessages();
    Results(c.points);
    const int32_t before = SeriesCount();
    OnlineDialog::DoSaveGraph();
    // Comparing the whole list also catches a second, unexpected message.
    EXPECT_EQ(Alert::Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(SeriesCount(), before);
  }
  // A header names the series after it and the slot.
  Results({{1, 2}, {3, 4}});
  Strings::Assign(method_->Graph[2].Header, "IV");
  method_->Graph[2] = method_->Graph[0];
  // The copy above brings the empty header of graph 0 along, so the header has to be assigned
  // after it.
  Strings::Assign(method_->Graph[2].Header, "IV");
  OnlineBase::ActiveGraphIndex = 2;
  OnlineGraphs::GraphDescr[2] = OnlineGraphs::GraphDescr[0];
  OnlineDialog::DoSaveGraph();
  // TearDown resets descriptor 0 only. This copy points into slots_ as well and has to be dropped
  // here.
  OnlineGraphs::GraphDescr[2] = OnlineGraphDescriptor{};
  OnlineGraphs::GraphDescr[2].Newest = OnlineGraphs::GraphDescr[2].Highest = -1;
  // The number in the name counts from 1: slot 2 gives "_3".
  EXPECT_STREQ(Last()->Label, "IV_3");
  // Two series of the proposed name: refused; names differing in case do
  // not count.
  OnlineBase::ActiveGraphIndex = 0;
  // A name already standing in SeriesName is used in place of a proposed one, and the accepted
  // prompt leaves it unchanged.
  Strings::Assign(OnlineDialog::SeriesName[0], "Twice");
  Strings::Assign(source_->Label, "Twice");
  Strings::Assign(AddSeries(2, 1)->Label, "twice");
  Strings::Assign(AddSeries(2, 1)->Label, "Twice");
  const int32_t before = SeriesCount();
  Alert::ClearMessages();
  // Two exact matches leave open which series is meant, so the store refuses. A single match would
  // lead to the "already exists" question instead.
  OnlineDialog::DoSaveGraph();
  EXPECT_EQ(Alert::Messages(),
            std::vector<std::string>{"Cannot store graph: Multiple series with name \"Twice\" exists."});
  EXPECT_EQ(SeriesCount(), before);
  // Without a data file.
  FileIO::CloseFiles(false);
  Alert::ClearMessages();
  OnlineDialog::DoSaveGraph();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Cannot store graph: No data file is open."});
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
}

// Graphs of one long header (the copies a multi-amplifier analysis makes
// of its first graphs share it) are told apart by their numbers: the
// proposed series names keep the whole number, the header giving way, so
// storing the second graph makes a series of its own and asks nothing.
TEST_F(SaveToTree, LongHeadersKeepTheGraphNumberInTheProposedName) {
  struct Case {
    size_t headerLength;
    char letter;
    int32_t first, second;  // graph slots, counted from 0
    std::string firstName, secondName;
  } cases[] = {
      {29, 'h', 0, 9, std::string(29, 'h') + "_1", std::string(28, 'h') + "_10"},
      {31, 'k', 0, 2, std::string(29, 'k') + "_1", std::string(29, 'k') + "_3"},
  };
  Results({{1, 2}, {3, 4}});
  // Kept as a copy because the loop resets the second slot's descriptor after each case and fills
  // it again in the next.
  const OnlineGraphDescriptor stored = OnlineGraphs::GraphDescr[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerLength);
    for (int32_t g : {c.first, c.second}) {
      method_->Graph[g] = method_->Graph[0];
      // Names hold 31 characters. A header of 29 and "_1" just fit, "_10" leaves room for 28, and
      // a header of 31 is cut to 29 before "_1" or "_3".
      Strings::AssignStd(method_->Graph[g].Header, std::string(c.headerLength, c.letter));
      OnlineGraphs::GraphDescr[g] = stored;
    }
    const int32_t before = SeriesCount();
    Alert::ClearQuestions();
    for (int32_t g : {c.first, c.second}) {
      OnlineBase::ActiveGraphIndex = g;
      OnlineDialog::DoSaveGraph();
    }
    // A question would mean that the two names collided. Cutting 29 letters and "_10" at 31
    // characters would give the "_1" name of the first graph again.
    EXPECT_TRUE(Alert::Questions().empty()) << Alert::Questions().front().text;
    ASSERT_EQ(SeriesCount(), before + 2);
    SeriesRecord* second = Last();
    // The two stores follow each other, so the series before the last is the first of this case.
    auto* first = static_cast<SeriesRecord*>(Tree::LastSister(second));
    EXPECT_EQ(Strings::ToStd(Strings::CStr(first->Label)), c.firstName);
    EXPECT_EQ(Strings::ToStd(Strings::CStr(second->Label)), c.secondName);
    if (c.second != 0) {
      OnlineGraphs::GraphDescr[c.second] = OnlineGraphDescriptor{};
      OnlineGraphs::GraphDescr[c.second].Newest = OnlineGraphs::GraphDescr[c.second].Highest = -1;
    }
  }
}

TEST_F(SaveToTree, SortingAndEqualXValues) {
  method_->Graph[0].Sort = true;
  // Two results share X = 1. They must keep the order in which they were recorded, 10 before 11,
  // so the sort has to be stable and move each Y along with its X.
  Results({{3, 30}, {1, 10}, {2, 20}, {1, 11}});
  OnlineDialog::DoSaveGraph();
  const TraceRecord* y = TraceOf(Last(), 1, 1);
  const TraceRecord* x = TraceOf(Last(), 1, 2);
  EXPECT_EQ(Stored(x), (std::vector<float>{1, 1, 2, 3}));
  EXPECT_EQ(Stored(y), (std::vector<float>{10, 11, 20, 30}));
  EXPECT_NE(x->DataKind & (1u << 7), 0u);
  EXPECT_EQ(y->DataKind & (1u << 7), 0u);
  // A NaN never moves a pair.
  float xs[] = {2, NAN, 1}, ys[] = {20, 0, 10};
  OnlineDialog::SortData(xs, ys, 3);
  EXPECT_EQ(xs[0], 2);
  EXPECT_EQ(ys[2], 10);

  // All X equal: the X step would be 0, which becomes the stimulation's
  // sample interval that later code divides by: 1 with a Notebook line.
  method_->Graph[0].Sort = false;
  // The series stored above already has the proposed name, so another one is set to keep the
  // "already exists" question out of this step.
  Strings::Assign(OnlineDialog::SeriesName[0], "Flat");
  Results({{5, 1}, {5, 2}});
  NotebookCapture::ClearLines();
  OnlineDialog::DoSaveGraph();
  SeriesRecord* flat = Last();
  ASSERT_STREQ(flat->Label, "Flat");
  const auto* stim = static_cast<StimulationRecord*>(
      Tree::Get(H().StimRoot, static_cast<SweepRecord*>(Tree::Get(flat, 1))->StimIndex));
  EXPECT_EQ(stim->SampleInterval, 1.0);
  bool noted = false;
  for (const auto& l : NotebookCapture::Lines()) noted = noted || l.text.find("sample interval is set to 1") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST_F(SaveToTree, MoreResultsThanTheWorkBufferStoreWhatFits) {
  StimBase::State.MaxSamplePoints = 3;
  TempBuffer::Clear();
  // Five results meet a limit of three points. The oldest three are stored, not the newest, and a
  // Notebook line tells the user about the rest.
  Results({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  NotebookCapture::ClearLines();
  OnlineDialog::DoSaveGraph();
  const TraceRecord* x = TraceOf(Last(), 1, 2);
  EXPECT_EQ(Stored(x), (std::vector<float>{1, 2, 3}));
  bool noted = false;
  for (const auto& l : NotebookCapture::Lines()) noted = noted || l.text.find("only the first 3") != std::string::npos;
  EXPECT_TRUE(noted);
}

// The steps build on each other: the first store makes the series that "Append" extends, the
// failing stores must leave alone and "Replace" finally removes.
TEST_F(SaveToTree, ReplaceAppendAndFailuresHalfway) {
  Results({{1, 10}, {2, 20}});
  Strings::Assign(OnlineDialog::SeriesName[0], "Stored");
  OnlineDialog::DoSaveGraph();
  SeriesRecord* first = Last();
  ASSERT_STREQ(first->Label, "Stored");
  const int32_t firstStim = static_cast<SweepRecord*>(Tree::Get(first, 1))->StimIndex;
  const double range = first->PageWidth;

  // "Append" uses the series' stimulation and keeps its X range.
  Results({{1, 10}, {2, 20}, {4, 40}});
  const int32_t stimulations = Tree::Entries(H().StimRoot);
  // Answers are queued before the store because the question comes up inside DoSaveGraph. Answer 2
  // takes "Append", answer 1 "Replace".
  Alert::QueueAnswers({2});
  OnlineDialog::DoSaveGraph();
  // The same record is still the last one, so the sweep went into the old series and no new series
  // was made.
  ASSERT_EQ(Last(), first);
  EXPECT_EQ(Tree::Entries(first), 2);
  EXPECT_EQ(first->NumberSweeps, 2);
  EXPECT_EQ(static_cast<SweepRecord*>(Tree::Get(first, 2))->StimIndex, firstStim);
  EXPECT_EQ(Tree::Entries(H().StimRoot), stimulations);
  // The appended sweep reaches from X = 1 to 4, but the width stays at 2 - 1 = 1 from the first
  // store.
  EXPECT_EQ(first->PageWidth, range);
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Series \"Stored\" already exists.");

  // A failure halfway: the second entry finds no free trace slot.
  method_->Graph[0].Entry[1] = method_->Graph[0].Entry[0];
  // Three active entries need 3 * 2 = 6 traces while ShownTraces allows 4, so the store runs out
  // after it has already begun to write.
  method_->Graph[0].Entry[2] = method_->Graph[0].Entry[0];
  Alert::QueueAnswers({2});
  Alert::ClearMessages();
  OnlineDialog::DoSaveGraph();
  EXPECT_EQ(Alert::Messages(),
            std::vector<std::string>{"Not enough unassigned traces. Increase \"Max. Shown Traces\" in Configuration."});
  EXPECT_EQ(Tree::Entries(first), 2) << "the sweep this store appended is taken back";
  EXPECT_EQ(first->NumberSweeps, 2);
  // "Replace" that fails keeps the old series; the new one and its
  // stimulation are taken back.
  const int32_t series = SeriesCount();
  Alert::QueueAnswers({1});
  OnlineDialog::DoSaveGraph();
  EXPECT_EQ(SeriesCount(), series);
  EXPECT_EQ(Last(), first);
  EXPECT_EQ(Tree::Entries(H().StimRoot), stimulations);
  // "Replace" that works: the new series stands, the old one is gone.
  method_->Graph[0].Entry[2].On = false;
  Alert::QueueAnswers({1});
  Alert::ClearMessages();
  OnlineDialog::DoSaveGraph();
  EXPECT_TRUE(Alert::Messages().empty());
  // One series came and one went. The pointer first now refers to a removed record and must not be
  // used from here on.
  EXPECT_EQ(SeriesCount(), series);
  SeriesRecord* replaced = Last();
  EXPECT_STREQ(replaced->Label, "Stored");
  ASSERT_EQ(Tree::Entries(replaced), 1);
  EXPECT_EQ(Tree::Entries(Tree::Get(replaced, 1)), 4);
  Reopen();
  EXPECT_STREQ(Last()->Label, "Stored");
  EXPECT_EQ(Tree::Entries(Tree::Get(Last(), 1)), 4);
  // Trace 3 is the Y trace of the second entry, whose values Results negated: 10, 20 and 40 come
  // back with a minus sign.
  EXPECT_EQ(Stored(TraceOf(Last(), 1, 3)), (std::vector<float>{-10, -20, -40}));
}

// A parametric graph (trace against trace): one sweep per stored result,
// each target stored once, the pairs taking the source traces' values.
TEST_F(SaveToTree, ParametricGraphStoresOneSweepPerResultAndEachTargetOnce) {
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(x_, 39));
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(y_, 39));
  x_->YTrace = 1;
  y_->YTrace = 2;
  OnlineGraphRecord& graph = method_->Graph[0];
  graph.On = true;
  graph.OverlaySweeps = true;
  for (auto& w : OnlineBase::OnlineRoot->GraphWindow) w = 0;
  OnlineBase::OnlineRoot->GraphWindow[0] = 1;
  // The expectations below hold only for a parametric graph, so the test stops here if the
  // settings above do not make it one.
  ASSERT_TRUE(OnlineRun::IsParametric(0));
  auto* sourceY = static_cast<TraceRecord*>(Tree::Get(Tree::Get(source_, 2), 2));
  // Only the Y source trace gets a potential. The stored Y trace must show it and the X trace must
  // stay at 0, which proves that each takes its values from its own source.
  sourceY->CellPotential = -0.07;
  static_cast<SweepRecord*>(Tree::Get(source_, 2))->Timer = 12.5;
  // Results: sweep 1, sweep 2, sweep 1 again.
  slots_.assign(4, OnlineResultSlot{});
  // The third result names sweep 1 again. Three results thus have two targets, and two sweeps are
  // expected in the stored series.
  const int32_t sweeps[] = {1, 2, 1};
  for (int32_t k = 0; k < 3; ++k) {
    OnlineResultEntry& e = slots_[static_cast<size_t>(k)].Entry[0];
    e.Group = 1;
    e.Series = 1;
    e.Sweep = sweeps[k];
    e.XSource.TraceCount = 1;
    e.YSource.TraceCount = 2;
    e.XSource.Kind = e.YSource.Kind = 39;
    e.XSource.SampleCount = e.YSource.SampleCount = points_;
  }
  OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  d.Values = slots_.data();
  d.ValuesSize = 4;
  d.Newest = d.Highest = 2;
  OnlineDialog::DoSaveGraph();
  ASSERT_TRUE(Alert::Messages().empty()) << Alert::Messages()[0];
  SeriesRecord* s = Last();
  ASSERT_STREQ(s->Label, "Graph_1");
  ASSERT_EQ(Tree::Entries(s), 2);
  EXPECT_EQ(s->NumberSweeps, 2);
  auto* second = static_cast<SweepRecord*>(Tree::Get(s, 2));
  EXPECT_EQ(second->Timer, 12.5);  // the source sweep's
  const TraceRecord* y = TraceOf(s, 2, 1);
  const TraceRecord* x = TraceOf(s, 2, 2);
  EXPECT_EQ(y->CellPotential, -0.07);
  EXPECT_EQ(x->CellPotential, 0.0);
  std::vector<float> expectX, expectY;
  for (int32_t i = 0; i < points_; ++i) {
    // Stored sweep 2 comes from source sweep 2, with X from its trace 1 and Y from its trace 2,
    // compared sample by sample.
    expectX.push_back(Value(2, 1, i));
    expectY.push_back(Value(2, 2, i));
  }
  EXPECT_EQ(Stored(x), expectX);
  EXPECT_EQ(Stored(y), expectY);
  // The interval spreads an X span of 6 over the points_ - 1 steps between the samples.
  EXPECT_NEAR(x->XInterval, 6.0 / (points_ - 1), 1e-12);
  EXPECT_EQ(x->XStart, 210.0);
  // Without "OvrlSwp" (and without Shift) only the newest result.
  graph.OverlaySweeps = false;
  Strings::Assign(OnlineDialog::SeriesName[0], "Newest");
  OnlineDialog::DoSaveGraph();
  ASSERT_STREQ(Last()->Label, "Newest");
  EXPECT_EQ(Tree::Entries(Last()), 1);
  // The newest result is the third slot, which names sweep 1. Its first X sample shows that the
  // newest result was taken and not the highest sweep number.
  EXPECT_EQ(Stored(TraceOf(Last(), 1, 2))[0], Value(1, 1, 0));
}

}  // namespace
