// Template series on a unit of two boards with four positions: the template
// channel expanded to one channel per board and collapsed again, the
// channels of inactive probes switched off per sweep, the walk over the
// active positions with its sweep merging (byte 1) and the merging of a
// whole series into the run's first one (byte 2), on trees built here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/oscilloscope/Display.h"
#include "lab/probes/ProbeSelector.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "stimulus/PgfBase.h"
#include "tests/files/StoredSamples.h"
#include "tests/lab/probes/ProbeSupport.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

using probetest::ProbeRig;
constexpr uint16_t kInactive = ProbeSelector::kInactiveProbeFlag;

class ProbeTemplateTest : public ProbeRig {
 protected:
  void SetUp() override {
    ProbeRig::SetUp();
    savedPoolTree = PgfBase::PgfPoolTree;
    savedData = StimBase::State.DataFile;
    poolTree = DefineTree(kStimForm, "ProbePool.KD");
    stimTree = DefineTree(kStimForm, "ProbeStim.KD");
    dataTree = DefineTree(kViveroForm, "ProbeData.KD");
    ASSERT_TRUE(poolTree != nullptr && stimTree != nullptr && dataTree != nullptr);
    PgfBase::PgfPoolTree = poolTree;
    void* poolRoot = Tree::Create(poolTree, nullptr);
    templ = static_cast<StimulationRecord*>(Tree::Create(poolTree, poolRoot));
    templ->HtTemplate = 1;
    auto* c = static_cast<ChannelRecord*>(Tree::Create(poolTree, templ));
    c->DacKind = 1;
    c->AdcKind = 1;
    c->DacChannel = 3;
    c->AdcChannel = 6;
    c->LinkedChannel = 1;
    c->DoWrite = true;
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.StimTree = stimTree;
    h.StimRoot = static_cast<Stim::StimRootRecord*>(Tree::Create(stimTree, nullptr));
    h.ViveroTree = dataTree;
    h.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::Create(dataTree, nullptr));
    group = static_cast<GroupRecord*>(Tree::Create(dataTree, h.ViveroRoot));
    Setup::Settings.FileFlush = 0;
    StimBase::State.MaxSamplePoints = 1024;  // the display buffers a merged sweep reloads into
    Unit(2, 4);
    c->DacChannel = Stim(0);
    c->AdcChannel = Imon(0);
  }
  void TearDown() override {
    StimBase::State.DataFile = savedData;
    PgfBase::PgfPoolTree = savedPoolTree;
    Tree::Shutdown(poolTree);
    Tree::Shutdown(stimTree);
    Tree::Shutdown(dataTree);
    ProbeRig::TearDown();
  }

  static ChannelRecord* Channel(StimulationRecord* s, int n) { return static_cast<ChannelRecord*>(Tree::Get(s, n)); }
  // The expanded template's copy in the data file's stimulus tree.
  StimulationRecord* StoreCopy() {
    void* root = StimBase::State.DataFile.StimRoot;
    EXPECT_TRUE(Tree::Copy(stimTree, templ, root, Tree::Entries(root) + 1));
    return static_cast<StimulationRecord*>(Tree::Get(root, Tree::Entries(root)));
  }
  SeriesRecord* AddSeries() { return static_cast<SeriesRecord*>(Tree::Create(dataTree, group)); }
  // A sweep of main traces of the probes given (then their leak traces when
  // leaks), labelled by probe, describing stimulation 1.
  SweepRecord* AddSweep(SeriesRecord* series, std::vector<int> probes, bool leaks = false) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Create(dataTree, series));
    sweep->StimIndex = 1;
    for (int pass = 0; pass < (leaks ? 2 : 1); ++pass) {
      for (int p : probes) {
        auto* t = static_cast<TraceRecord*>(Tree::Create(dataTree, sweep));
        t->AmplIndex = static_cast<char>(p);
        t->TraceCount = Tree::Entries(sweep);
        t->DataKind = pass == 1 ? 2 : 8;
        Strings::AssignStd(t->Label, (pass == 1 ? "L" : "M") + std::to_string(p));
        Tree::SetStore(t, true);
      }
    }
    return sweep;
  }
  static std::string Labels(const void* sweep) {
    std::string out;
    for (int k = 1; k <= Tree::Entries(sweep); ++k)
      out += std::string(out.empty() ? "" : " ") + static_cast<const TraceRecord*>(Tree::Get(sweep, k))->Label;
    return out;
  }

  Tree::TreeDescriptor* savedPoolTree = nullptr;
  TreeDefs::TreeHandle savedData{};
  Tree::TreeDescriptor *poolTree = nullptr, *stimTree = nullptr, *dataTree = nullptr;
  StimulationRecord* templ = nullptr;
  GroupRecord* group = nullptr;
};

TEST_F(ProbeTemplateTest, TheTemplateChannelIsCopiedForEveryBoardAndCollapsedAgain) {
  const struct {
    int16_t templateAdc;
    int16_t adcs[2];
  } cases[] = {
      {Imon(0), {Imon(0), Imon(1)}},  // the current monitor of board 1: current monitors
      {Vmon(1), {Vmon(0), Vmon(1)}},  // the voltage monitor of board 2: voltage monitors
      {9, {Imon(0), Imon(1)}},        // no monitor: current monitors
  };
  for (const auto& c : cases) {
    Channel(templ, 1)->AdcChannel = c.templateAdc;
    ASSERT_TRUE(ProbeSelector::ExpandStim(templ, false));
    ASSERT_EQ(Tree::Entries(templ), 2);
    EXPECT_TRUE(templ->HtExpanded);
    for (int n = 1; n <= 2; ++n) {
      const ChannelRecord* ch = Channel(templ, n);
      EXPECT_EQ(ch->DacChannel, Stim(n - 1));
      EXPECT_EQ(ch->AdcChannel, c.adcs[n - 1]) << c.templateAdc;
      EXPECT_DOUBLE_EQ(ch->Holding, -0.01 * n);
      EXPECT_EQ(ch->LinkedChannel, n);
      EXPECT_TRUE(ch->DoWrite);
    }
    // Expanding again collapses first: still one channel per board.
    ASSERT_TRUE(ProbeSelector::ExpandStim(templ, false));
    EXPECT_EQ(Tree::Entries(templ), 2);
    ProbeSelector::CollapseStimSeq(templ, false, true);
    EXPECT_EQ(Tree::Entries(templ), 1);
    EXPECT_FALSE(templ->HtExpanded);
    EXPECT_FALSE(Channel(templ, 1)->DoWrite);  // the saved store flag
    Channel(templ, 1)->DoWrite = true;
  }
  // A plain sequence is left alone.
  templ->HtTemplate = 0;
  ASSERT_TRUE(ProbeSelector::ExpandStim(templ, true));
  EXPECT_EQ(Tree::Entries(templ), 1);
}

TEST_F(ProbeTemplateTest, AnInactiveProbesChannelOutputsItsHoldingAndItsTraceIsHidden) {
  ASSERT_TRUE(ProbeSelector::ExpandStim(templ, true));
  StimulationRecord* stored = StoreCopy();
  ProbeSelector::SetOnePosition(1, 0, true);  // the working state on board 2
  Q9Types::State.VHold = -0.05;
  Click(16 + 1 + 2);                           // probe (2, 1) inactive
  ProbeSelector::SetOnePosition(0, 0, true);
  ASSERT_FALSE(ProbeSelector::ProbeFlag(2, 1));
  EXPECT_TRUE(ProbeSelector::DisableChannels(templ, stored, true));
  for (StimulationRecord* s : {templ, stored}) {
    EXPECT_EQ(Channel(s, 1)->StimToDacFlags & kInactive, 0);
    EXPECT_TRUE(Channel(s, 1)->DoWrite);
    EXPECT_NE(Channel(s, 2)->StimToDacFlags & kInactive, 0);
    EXPECT_FALSE(Channel(s, 2)->DoWrite);
  }
  EXPECT_DOUBLE_EQ(Channel(stored, 2)->Holding, -0.05);
  EXPECT_EQ(ProbeSelector::TempStore[1].Probe, 2);
  EXPECT_EQ(ProbeSelector::TempStore[1].DaChannel, Stim(1));
  EXPECT_EQ(ProbeSelector::TempStore[1].AdChannel, Imon(1));
  EXPECT_DOUBLE_EQ(ProbeSelector::TempStore[1].Holding, -0.05);
  EXPECT_EQ(ProbeSelector::NextFreeStoreIndex(), 2);

  // Its current trace: hidden and labelled as not stored; a leak trace of
  // probe 7 on such a channel likewise.
  TraceRecord trace{};
  trace.SourceChannel = 2;
  trace.AmplIndex = 2;
  ProbeSelector::SetTraceLabel(stored, &trace, false, true);
  EXPECT_TRUE(trace.Hidden);
  EXPECT_STREQ(trace.Label, "#Imon-02");
  trace.AmplIndex = 7;
  trace.DataKind = 2;
  ProbeSelector::SetTraceLabel(stored, &trace, false, true);
  EXPECT_STREQ(trace.Label, "#Leak-07");
  trace.SourceChannel = 1;
  ProbeSelector::SetTraceLabel(stored, &trace, false, true);
  EXPECT_FALSE(trace.Hidden);
  EXPECT_STREQ(trace.Label, "Leak-07");
  // The probe's stored holding is what online analysis sees for its trace.
  TraceRecord probe2{};
  probe2.AmplIndex = 2;
  ChannelRecord source{};
  ProbeSelector::FixupHolding(&probe2, stored, &source);
  EXPECT_DOUBLE_EQ(source.Holding, -0.05);
}

TEST_F(ProbeTemplateTest, MergingPutsMainTracesBeforeAllLeakTraces) {
  SeriesRecord* series = AddSeries();
  SweepRecord* target = AddSweep(series, {1, 2}, true);
  SweepRecord* next = AddSweep(series, {3, 4}, true);
  Strings::Assign(next->Label, "1-4");
  ASSERT_TRUE(ProbeSelector::CopyTracesToSweep(next, target));
  EXPECT_EQ(Labels(target), "M1 M2 M3 M4 L1 L2 L3 L4");
  EXPECT_STREQ(target->Label, "1-4");
  for (int k = 1; k <= Tree::Entries(next); ++k) EXPECT_FALSE(Tree::GetStore(Tree::Get(next, k)));
  // Traces not stored are not merged.
  SweepRecord* third = AddSweep(series, {5, 6});
  Tree::SetStore(Tree::Get(third, 1), false);
  ASSERT_TRUE(ProbeSelector::CopyTracesToSweep(third, target));
  EXPECT_EQ(Labels(target), "M1 M2 M3 M4 M6 L1 L2 L3 L4");
}

// Byte 1 with positions 2 and 4 active: the run starts at 2, takes three
// positions' span, skips 3, and merges the sweep of position 4 into the one
// of position 2.
TEST_F(ProbeTemplateTest, SweepsOfTheLaterPositionsMergeIntoTheFirst) {
  for (int p : {1, 3}) Click(130 + p);
  int32_t start = 0, counter = 0, sweepRepeats = 0, seriesIndex = 0, seriesRepeats = 0;
  bool savedStore = false;
  ASSERT_TRUE(ProbeSelector::SetFirstActiveProbe(templ, start, counter, sweepRepeats, seriesIndex, seriesRepeats,
                                                 savedStore));
  EXPECT_EQ(start, 2);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(sweepRepeats, 3);
  EXPECT_EQ(seriesRepeats, 0);
  EXPECT_TRUE(savedStore);
  EXPECT_EQ(ProbeSelector::ActiveColumn, 2);
  EXPECT_EQ(Q9Select::GetStateAdr(1)->Selector, 2);

  ASSERT_TRUE(ProbeSelector::ExpandStim(templ, savedStore));
  StimulationRecord* stored = StoreCopy();
  SeriesRecord* series = AddSeries();
  ASSERT_TRUE(ProbeSelector::DisableChannels(templ, stored, savedStore));
  SweepRecord* sweep = AddSweep(series, {3, 4});
  ProbeSelector::SetSweepLabel(templ, sweep, savedStore, start);
  EXPECT_STREQ(sweep->Label, "3-4");
  bool more = false;
  ASSERT_TRUE(ProbeSelector::Resume(templ, stored, series, sweep, savedStore, start, counter, sweepRepeats, more));
  EXPECT_TRUE(more);
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(ProbeSelector::ActiveColumn, 4);

  ASSERT_TRUE(ProbeSelector::DisableChannels(templ, stored, savedStore));
  SweepRecord* second = AddSweep(series, {7, 8});
  ProbeSelector::SetSweepLabel(templ, second, savedStore, start);
  // Every trace's samples are in the data file: 1500 of them, more than one
  // file load gives (1024); trace k's sample i is 10000 k + i.
  StoredSamples file;
  ASSERT_TRUE(file.Open());
  for (SweepRecord* w : {sweep, second}) {
    for (int k = 1; k <= Tree::Entries(w); ++k) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(w, k));
      const double base = 10000.0 * (w == sweep ? k : k + 2);
      ASSERT_TRUE(file.StoreShape(t, 1500, [base](int32_t i, int32_t) { return base + i; }));
    }
  }
  ASSERT_TRUE(ProbeSelector::Resume(templ, stored, series, second, savedStore, start, counter, sweepRepeats, more))
      << testing::PrintToString(AlertLines());
  EXPECT_EQ(second, nullptr);  // merged and gone
  EXPECT_FALSE(more);
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(ProbeSelector::ActiveColumn, 2);
  ASSERT_EQ(Tree::Entries(series), 1);
  EXPECT_EQ(Labels(Tree::Get(series, 1)), "M3 M4 M7 M8");
  EXPECT_STREQ(static_cast<SweepRecord*>(Tree::Get(series, 1))->Label, "3-8");
  // The merged sweep is shown with all the samples stored for its traces,
  // each in a display entry of its own: both positions' sweeps counted their
  // traces 1 and 2, yet M7 must not show M3's samples nor M3 M7's.
  const float bases[] = {10000.0f, 20000.0f, 30000.0f, 40000.0f};  // M3 M4 M7 M8
  for (int k = 1; k <= 4; ++k) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), k));
    ASSERT_NE(t->DataPtr, nullptr) << k;
    EXPECT_EQ(t->DataCount, 1500) << k;
    EXPECT_EQ(t->DataPtr[0], bases[k - 1]) << k;
    EXPECT_EQ(t->DataPtr[1499], bases[k - 1] + 1499.0f) << k;
    ASSERT_GT(t->TraceCount, 0) << k;
    ASSERT_LT(t->TraceCount, 33) << k;
    const StimBase::TraceDisplayEntry& shown = StimBase::State.TraceDisplay[t->TraceCount];
    EXPECT_EQ(shown.Trace, t) << k;
    ASSERT_NE(shown.Samples, nullptr) << k;
    EXPECT_EQ(shown.Samples[0], bases[k - 1]) << k;
    EXPECT_EQ(shown.Samples[1499], bases[k - 1] + 1499.0f) << k;
  }

  // At the end the stored sequence has one channel per probe, each with
  // its probe's outputs, and the traces point at them.
  bool repeat = true, reset = true;
  SeriesRecord* s = series;
  ASSERT_TRUE(ProbeSelector::EndOfSeries(templ, stored, group, s, static_cast<SweepRecord*>(Tree::Get(series, 1)),
                                         savedStore, start, counter, sweepRepeats, seriesIndex, seriesRepeats, repeat,
                                         reset, false));
  EXPECT_FALSE(repeat);
  ASSERT_EQ(Tree::Entries(stored), 4);
  const int16_t dacs[] = {Stim(0), Stim(1), Stim(0), Stim(1)}, adcs[] = {Imon(0), Imon(1), Imon(0), Imon(1)};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(Channel(stored, n)->DacChannel, dacs[n - 1]) << n;
    EXPECT_EQ(Channel(stored, n)->AdcChannel, adcs[n - 1]) << n;
    EXPECT_EQ(Channel(stored, n)->LinkedChannel, n);
    const auto* t = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), n));
    EXPECT_EQ(t->SourceChannel, n);
    EXPECT_EQ(t->DAChannel, n);
  }
  ProbeSelector::CollapseStimSeq(templ, savedStore, true);
  EXPECT_EQ(Tree::Entries(templ), 1);
}

// Byte 2 with three active positions: each position records a series, and
// the later ones are merged into the first and deleted; a stop ends the run.
TEST_F(ProbeTemplateTest, SeriesOfTheLaterPositionsMergeIntoTheFirst) {
  templ->HtTemplate = 2;
  Channel(templ, 1)->DoWrite = false;  // storing off: the run's series is marked
  Click(134);                          // positions 1..3 active
  int32_t start = 0, counter = 0, sweepRepeats = 0, seriesIndex = 0, seriesRepeats = 0;
  bool savedStore = true;
  std::vector<int> columns;
  SeriesRecord* first = nullptr;
  bool repeat = true;
  int round = 0;
  do {
    ++round;
    ASSERT_TRUE(ProbeSelector::SetFirstActiveProbe(templ, start, counter, sweepRepeats, seriesIndex, seriesRepeats,
                                                   savedStore));
    EXPECT_EQ(seriesRepeats, 3);
    EXPECT_EQ(seriesIndex, round);
    columns.push_back(ProbeSelector::ActiveColumn);
    ASSERT_TRUE(ProbeSelector::ExpandStim(templ, savedStore));
    StimulationRecord* stored = StoreCopy();
    SeriesRecord* series = AddSeries();
    Strings::Assign(series->Label, "Run");
    if (first == nullptr) first = series;
    const int base = 2 * (ProbeSelector::ActiveColumn - 1);
    AddSweep(series, {base + 1, base + 2});
    SweepRecord* last = AddSweep(series, {base + 1, base + 2});
    bool reset = false;
    ASSERT_TRUE(ProbeSelector::EndOfSeries(templ, stored, group, series, last, savedStore, start, counter,
                                           sweepRepeats, seriesIndex, seriesRepeats, repeat, reset, false));
    EXPECT_EQ(series == nullptr, round > 1);
    EXPECT_EQ(reset, round > 1);
    ProbeSelector::CollapseStimSeq(templ, savedStore, true);
  } while (repeat && round < 5);
  EXPECT_EQ(round, 3);
  EXPECT_EQ(columns, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(Tree::Entries(group), 1);
  EXPECT_EQ(Labels(Tree::Get(first, 1)), "M1 M2 M3 M4 M5 M6");
  EXPECT_EQ(Labels(Tree::Get(first, 2)), "M1 M2 M3 M4 M5 M6");
  EXPECT_STREQ(first->Label, "#Run");
  EXPECT_FALSE(Tree::GetStore(first));
  // The merged traces point at their own position in the sweep.
  for (int k = 1; k <= 6; ++k)
    EXPECT_EQ(static_cast<TraceRecord*>(Tree::Get(Tree::Get(first, 2), k))->SourceChannel, k);
  // Every series counted its traces 1 and 2; merged, each trace has a data
  // trace count of its own in its sweep.
  for (int w = 1; w <= 2; ++w) {
    std::set<int32_t> counts;
    for (int k = 1; k <= 6; ++k) {
      const int32_t c = static_cast<TraceRecord*>(Tree::Get(Tree::Get(first, w), k))->TraceCount;
      if (c >= 1 && c <= 32) counts.insert(c);
    }
    EXPECT_EQ(counts.size(), 6u) << w;
  }
}

TEST_F(ProbeTemplateTest, ARunWithoutAnActivePositionIsRefused) {
  Click(2);  // "Deactivate All"
  int32_t start = 0, counter = 0, sweepRepeats = 0, seriesIndex = 0, seriesRepeats = 0;
  bool savedStore = false;
  EXPECT_FALSE(ProbeSelector::SetFirstActiveProbe(templ, start, counter, sweepRepeats, seriesIndex, seriesRepeats,
                                                  savedStore));
  EXPECT_EQ(AlertLines(),
            std::vector<std::string>{" ## HT-Template: ProbeSelector start position could not be set. ## "});
  // A plain sequence has no run at all.
  templ->HtTemplate = 0;
  seriesRepeats = 5;
  EXPECT_TRUE(ProbeSelector::SetFirstActiveProbe(templ, start, counter, sweepRepeats, seriesIndex, seriesRepeats,
                                                 savedStore));
  EXPECT_EQ(start + sweepRepeats + seriesIndex + seriesRepeats, 0);
}

}  // namespace
