// The display route: acquired sweeps (erasing and redrawing by the overlay
// and scaling settings, the online analysis' first and last sweeps) and
// replays of the Replay window's target (offline analysis, marked-only,
// trace targets, "Next", refusals, the flags a replay leaves).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "replay/TreeProcs.h"
#include "tests/replay/ReplayTestSupport.h"

namespace {

using namespace replaytest;
using V = std::vector<std::string>;

class RouteTest : public ReplayTest {
 protected:
  // Acquires a series of five sweeps as the sweep cycle shows them: the
  // sweep becomes the selection, then goes through the route. Per sweep:
  // the display level and the stored sweeps read back before it.
  struct Shown {
    int32_t level;
    V reads;
    bool plotted;  // the analysis graph shows the sweep's index
  };
  std::vector<Shown> Acquire(const std::vector<double>& ranges) {
    SeriesRecord* series = AddSeries(1, 0);
    std::vector<Shown> shown;
    for (size_t w = 0; w < ranges.size(); ++w) {
      SweepRecord* sweep = AddSweep(series, true, ranges[w]);
      TreeProcs::NewSelection(sweep, false);
      FileReads().clear();
      EXPECT_TRUE(TreeProcs::DisplayOnlineSweep(Group(1), series, sweep, w + 1 == ranges.size()));
      shown.push_back(Shown{Display::DisplayLevel, FileReads(), analysed_ && analysed_->Plotted(static_cast<int32_t>(w + 1))});
      EXPECT_EQ(H().Target, sweep) << "the Replay selection follows each sweep";
    }
    return shown;
  }
};

// Overlay settings decide when the screen is cleared (a cleared screen or
// a first sweep shows at level 3); a new Y range at sweep 5 clears and
// redraws sweeps 1 to 4 from the file before sweep 5 is drawn.
TEST_F(RouteTest, AcquiredSweepsEraseAndRedrawByTheOverlaySettings) {
  struct Case {
    const char* what;
    bool overlayAll, overlaySweeps, autoY;
    std::vector<int32_t> levels;
    std::vector<V> reads;
  };
  const V none;
  const Case cases[] = {
      {"overlay all never erases", true, true, false, {3, 2, 2, 2, 2}, {none, none, none, none, none}},
      {"no overlay erases at every sweep", false, false, false, {3, 3, 3, 3, 3}, {none, none, none, none, none}},
      {"overlay sweeps erases at the first", false, true, false, {3, 2, 2, 2, 2}, {none, none, none, none, none}},
      {"a new range at sweep 5", false, true, true, {3, 2, 2, 2, 3},
       {none, none, none, none, V{"1_1_1", "1_1_2", "1_1_3", "1_1_4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Setup::Settings.OverlayAll = c.overlayAll;
    Setup::Settings.OverlaySweeps = c.overlaySweeps;
    Setup::Settings.AutoYScaling = c.autoY;
    // Sweep 2 widens nothing: sweep 1 set the display's range already.
    Display::Erase(false, true);
    Display::DisplayWiped = false;
    for (int32_t t = 1; t <= 2; ++t) {
      StimBase::State.TraceDisplay[t].YBottom = -1.0 - 0.02 * 2;
      StimBase::State.TraceDisplay[t].YTop = 1.0 + 0.02 * 2;
    }
    WatchAnalysis();
    ASSERT_TRUE(analysed_->ShowGraph());
    const std::vector<Shown> shown = Acquire({1.0, 1.0, 1.0, 1.0, 10.0});
    for (size_t w = 0; w < shown.size(); ++w) {
      EXPECT_EQ(shown[w].level, c.levels[w]) << "sweep " << w + 1;
      EXPECT_EQ(shown[w].reads, c.reads[w]) << "sweep " << w + 1;
      // The graph, scaled once per series, is drawn when the last sweep came.
      EXPECT_EQ(shown[w].plotted, w + 1 == shown.size()) << "sweep " << w + 1;
    }
    EXPECT_EQ(Analysed(), (V{"on 1_1_1 first #1", "on 1_1_2 #2", "on 1_1_3 #3", "on 1_1_4 #4", "on 1_1_5 #5"}));
    EXPECT_TRUE(TreeProcs::OfflineMode);
    EXPECT_FALSE(TreeProcs::Replaying);
    // The next case records a series of its own.
    Tree::Delete(H().ViveroTree, H().Target);
    void* series = Series(1, 1);
    Tree::Delete(H().ViveroTree, series);
    H().Target = H().SelectAnchor = Group(1);
  }
}

// A nil sweep changes nothing.
// The displays of the target (the Parameters window among them) are
// brought up to date once a sweep: after the traces' pass, whose last trace
// is the selection that stays, or at the sweep when it has no trace.
TEST_F(RouteTest, TheTargetsDisplaysAreRefreshedOnceASweep) {
  SeriesRecord* series = AddSeries(1, 0);
  SweepRecord* withTraces = AddSweep(series, true);
  SweepRecord* bare = nullptr;
  ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, bare, Tree::Entries(series) + 1));
  bare->StimIndex = withTraces->StimIndex;
  series->NumberSweeps = Tree::Entries(series);
  for (SweepRecord* sweep : {withTraces, bare}) {
    TreeProcs::NewSelection(sweep, false);
    ShowVivero::TargetCalls = 0;
    EXPECT_TRUE(TreeProcs::DisplayOnlineSweep(Group(1), series, sweep, sweep == bare));
    EXPECT_EQ(ShowVivero::TargetCalls, 1) << Tree::Entries(sweep) << " traces";
    EXPECT_EQ(H().Sweep, sweep);
  }
}

TEST_F(RouteTest, ANilSweepIsRefused) {
  const std::vector<Shown> shown = Acquire({5.0});
  EXPECT_EQ(shown[0].level, 3);
  WatchAnalysis();
  EXPECT_FALSE(TreeProcs::DisplayOnlineSweep(Group(1), Series(1, 1), nullptr, true));
  EXPECT_TRUE(Analysed().empty());
  EXPECT_TRUE(TreeProcs::OfflineMode);
  EXPECT_FALSE(TreeProcs::Replaying);
}

// An acquired sweep shown while a replay polls the event loop leaves that
// replay's guard and stored-sweep mode as they were.
TEST_F(RouteTest, AnAcquiredSweepInsideAReplayKeepsTheReplaysGuard) {
  SeriesRecord* series = AddSeries(1, 1, true);
  WatchAnalysis();
  TreeProcs::Replaying = true;
  EXPECT_TRUE(TreeProcs::DisplayOnlineSweep(Group(1), series, Sweep(1, 1, 1), true));
  EXPECT_TRUE(TreeProcs::Replaying);
  EXPECT_TRUE(TreeProcs::OfflineMode);
  EXPECT_EQ(Analysed(), V{"on 1_1_1 first #1"}) << "it was analysed online";
  TreeProcs::Replaying = false;
}

// A double-click-like replay of a series: every sweep read from the file
// and analysed offline, the first as a new series; the selection ends on
// the last sweep.
TEST_F(RouteTest, ReplayingASeriesAnalysesEverySweepOffline) {
  AddSeries(1, 3);
  WatchAnalysis();
  TreeProcs::NewSelection(Series(1, 1), false);
  EXPECT_TRUE(TreeProcs::ShowTarget());
  EXPECT_EQ(FileReads(), (V{"1_1_1", "1_1_2", "1_1_3"}));
  EXPECT_EQ(Analysed(), (V{"off 1_1_1 first #1", "off 1_1_2 #2", "off 1_1_3 #3"}));
  EXPECT_FALSE(TreeProcs::Replaying);
  EXPECT_TRUE(TreeProcs::DoAnalyze);
  // The selection followed down to the sweep level ("Tracing").
  EXPECT_EQ(H().Target, Sweep(1, 1, 3));
  // Stepping back to a sweep does not count it: shown twice, it takes the
  // next index both times.
  ForgetAnalysed();
  TreeProcs::NewSelection(Sweep(1, 1, 2), false);
  EXPECT_TRUE(TreeProcs::ShowSelection(true));
  EXPECT_TRUE(TreeProcs::ShowSelection(true));
  EXPECT_EQ(Analysed(), (V{"off 1_1_2 #4", "off 1_1_2 #4"})) << "same series, not counted";
  // Without analysis only the drawing.
  ForgetAnalysed();
  EXPECT_TRUE(TreeProcs::ShowSelection(false));
  EXPECT_TRUE(Analysed().empty());
}

TEST_F(RouteTest, ASecondReplayIsRefused) {
  AddSeries(1, 2);
  WatchAnalysis();
  TreeProcs::NewSelection(Series(1, 1), false);
  TreeProcs::Replaying = true;
  EXPECT_FALSE(TreeProcs::ShowTarget());
  EXPECT_FALSE(TreeProcs::DisplaySweep(Group(1), Series(1, 1), Sweep(1, 1, 1)));
  EXPECT_EQ(NotebookCount("Cannot replay while replaying... "), 2);
  EXPECT_TRUE(FileReads().empty());
  EXPECT_TRUE(Analysed().empty());
  EXPECT_TRUE(TreeProcs::Replaying) << "the refusal changes no flag";
  TreeProcs::Replaying = false;
}

// Marked-only: every sweep of the group is drawn, only marked ones are
// analysed, and the Notebook listing is written for marked nodes only.
TEST_F(RouteTest, MarkedOnlyDrawsAllAndAnalysesTheMarked) {
  AddSeries(1, 2);
  AddSeries(1, 2);
  Tree::SetMark(Group(1), true);
  Tree::SetMark(Series(1, 2), true);
  Tree::SetMark(Sweep(1, 2, 2), true);
  WatchAnalysis();
  Setup::Settings.ShowTreeInfo = true;
  // The info listings write the group and series headers of flag group 1.
  ShowVivero::InitModule();
  for (int32_t flag : {942, 939, 63, 141}) ShowViveroBase::WriteFlags[flag] = 1;
  StimBase::State.OnlyMarked = true;
  StimBase::State.MarkedIteration = true;
  TreeProcs::NewSelection(Group(1), false);
  NotebookCapture::ClearLines();
  EXPECT_TRUE(TreeProcs::ShowTarget());
  StimBase::State.OnlyMarked = false;
  StimBase::State.MarkedIteration = false;
  EXPECT_EQ(FileReads(), (V{"1_1_1", "1_1_2", "1_2_1", "1_2_2"}));
  EXPECT_EQ(Analysed(), V{"off 1_2_2 first #1"});
  V listed;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.find("GROUP_") != std::string::npos || l.text.find("SERIES_") != std::string::npos)
      listed.push_back(l.text);
  }
  const std::string group = "GROUP_" + std::to_string(Group(1)->GroupCount);
  EXPECT_EQ(listed, (V{group, "SERIES" + group.substr(5) + "_" + std::to_string(Series(1, 2)->SeriesCount)}))
      << "the group and the marked series are listed, the unmarked series is not";
  ShowVivero::InitModule();
}

TEST_F(RouteTest, ATraceTargetIsDrawnAloneWithoutAnalysis) {
  AddSeries(1, 2);
  WatchAnalysis();
  TreeProcs::NewSelection(Tree::Get(Sweep(1, 1, 2), 1), false);
  ASSERT_EQ(H().TargetLevel, 4);
  EXPECT_TRUE(TreeProcs::ShowTarget());
  EXPECT_EQ(FileReads(), V{"1_1_2"});
  EXPECT_TRUE(Analysed().empty());
}

// "Next" while the first sweep is read skips the rest of the series (that
// sweep is still analysed) and leaves the status at running.
TEST_F(RouteTest, NextSkipsTheRestOfTheSeries) {
  AddSeries(1, 4);
  WatchAnalysis();
  Display::LoadStored = [](const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset) {
    StimBase::State.ProgramStatus = StimBase::StatusNext;
    return RecordingLoader(sweep, trace, count, offset);
  };
  TreeProcs::NewSelection(Series(1, 1), false);
  EXPECT_TRUE(TreeProcs::ShowTarget());
  EXPECT_EQ(FileReads(), V{"1_1_1"});
  EXPECT_EQ(Analysed(), V{"off 1_1_1 first #1"});
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
}

// A group whose first series has no sweep has no trace to show: FALSE at
// once, even though a later series has sweeps.
TEST_F(RouteTest, AGroupWithoutATraceBelowItsFirstSeriesIsNotReplayed) {
  AddSeries(1, 0);
  AddSeries(1, 2);
  TreeProcs::NewSelection(Group(1), true);
  EXPECT_FALSE(TreeProcs::ShowTarget());
  EXPECT_FALSE(TreeProcs::Replaying);
  EXPECT_TRUE(FileReads().empty());
}

}  // namespace
