/*
 * Runs the tree helpers on live trees and compares the records, marks and handle fields they leave
 * behind with literal values. The base fixture creates the trees of a new experiment, and a test
 * then grows the data tree downwards from the group in h, passing each parent record to the next
 * Add call. A second fixture adds one series with four sweeps of two traces for the tests on
 * marks, shown children and temp-file state. Experiment number and version text go into the new
 * records, so they must be set before CreateTrees.
 */
#include "records/TreeTools.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Buffer.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

using TreeTools::AddGroup;
using TreeTools::AddSeries;
using TreeTools::AddSweep;
using TreeTools::AddTrace;

class TreeToolsTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    TreeTools::ClearTreeHandle(h);
    Setup::Settings.ExpNumber = 12;
    Strings::Assign(StimBase::TextVersion, "v1.0.0");
    ASSERT_TRUE(TreeTools::CreateTrees(h));
    tree = h.ViveroTree;
  }
  void TearDown() override {
    TreeTools::DeleteTrees(h);
    RecordsTest::TearDown();
  }
  TreeHandle h{};
  // Copied once in SetUp. DeleteTrees nulls the handle's pointer but not this one, so a test that
  // recreates the trees must read h.ViveroTree again before it adds nodes.
  Tree::TreeDescriptor* tree = nullptr;
};

TEST_F(TreeToolsTest, CreateTreesBuildsANewExperiment) {
  ASSERT_NE(h.ViveroRoot, nullptr);
  EXPECT_EQ(h.ViveroRoot->Version, 1000);
  EXPECT_EQ(h.ViveroRoot->UpgradeFlags, 7);
  EXPECT_STREQ(h.ViveroRoot->VersionName, "v1.0.0");
  EXPECT_EQ(h.ViveroRoot->MaxSamplePoints, StimBase::State.MaxSamplePoints);
  EXPECT_GT(h.ViveroRoot->StartTime, 0.0);
  ASSERT_NE(h.Group, nullptr);
  EXPECT_STREQ(h.Group->Label, "E-12");
  EXPECT_EQ(h.Group->ExpNumber, 12);
  EXPECT_EQ(h.Group->GroupCount, 1);
  EXPECT_EQ(h.Target, h.Group);
  EXPECT_EQ(h.SelectAnchor, h.Group);
  EXPECT_EQ(h.TargetLevel, 1);
  ASSERT_NE(h.StimRoot, nullptr);
  EXPECT_EQ(h.StimRoot->Version, 1000);
  EXPECT_EQ(h.StimRoot->ParamRowsStored, 1);
  EXPECT_NE(h.OnlinePlotRoot, nullptr);
  EXPECT_NE(h.AmplRoot, nullptr);
  EXPECT_NE(h.MarkerRoot, nullptr);
  EXPECT_NE(h.Methods, nullptr);
  EXPECT_EQ(h.SolTree, nullptr) << "solutions are not in use";
  EXPECT_NE(Buffer::Lookup("ViveroBuf.KD"), nullptr);

  // Deletes ahead of TearDown to see the heap names vanish from Buffer::Lookup. The handle can be
  // filled again: CreateTrees does so below, and TearDown deletes that second set.
  TreeTools::DeleteTrees(h);
  EXPECT_EQ(h.ViveroTree, nullptr);
  EXPECT_EQ(Buffer::Lookup("ViveroBuf.KD"), nullptr);
  EXPECT_EQ(Buffer::Lookup("Methods.KD"), nullptr);
  EXPECT_TRUE(h.FileState);
  EXPECT_EQ(h.FileKind, 2);
  EXPECT_TRUE(h.ViewReset);

  // Read while CreateTrees runs, so the trees have to be made anew before a solution root appears.
  Setup::Settings.UseSolutions = 1;
  ASSERT_TRUE(TreeTools::CreateTrees(h));
  EXPECT_NE(h.SolRoot, nullptr);
}

TEST_F(TreeToolsTest, AddGroupReusesAnEmptyLastGroup) {
  GroupRecord* g = nullptr;
  ASSERT_TRUE(AddGroup(tree, h.ViveroRoot, g, 13, 0));
  EXPECT_EQ(g, h.Group) << "the first group has no series yet";
  EXPECT_STREQ(g->Label, "E-13");
  EXPECT_EQ(g->GroupCount, 1) << "a reused group keeps its count";
  EXPECT_EQ(Tree::Entries(h.ViveroRoot), 1);

  SeriesRecord* s = nullptr;
  ASSERT_TRUE(AddSeries(tree, g, s, 0));
  // A count of 6 with one group in the tree tells two rules apart: previous count plus one gives
  // 7, the number of groups would give 2.
  g->GroupCount = 6;
  GroupRecord* g2 = nullptr;
  ASSERT_TRUE(AddGroup(tree, h.ViveroRoot, g2, 14, 0));
  EXPECT_NE(g2, g);
  EXPECT_EQ(g2->GroupCount, 7);
  GroupRecord* g3 = nullptr;
  // g2 has no series and is handed back again, but the explicit 40 replaces its count of 7.
  ASSERT_TRUE(AddGroup(tree, h.ViveroRoot, g3, 15, 40));
  EXPECT_EQ(g3, g2);
  EXPECT_EQ(g3->GroupCount, 40);
}

TEST_F(TreeToolsTest, CountsFollowThePreviousSister) {
  Strings::Assign(Setup::Settings.UserName, "Ada");
  SeriesRecord* s = nullptr;
  ASSERT_TRUE(AddSeries(tree, h.Group, s, 0));
  EXPECT_EQ(s->SeriesCount, 1);
  EXPECT_STREQ(s->UserName, "Ada");
  EXPECT_EQ(s->LockInParams.TotAttenuation, 1.0);
  s->SeriesCount = 4;
  SeriesRecord* s2 = nullptr;
  ASSERT_TRUE(AddSeries(tree, h.Group, s2, 0));
  EXPECT_EQ(s2->SeriesCount, 5);

  SweepRecord *w1 = nullptr, *w2 = nullptr, *w3 = nullptr;
  ASSERT_TRUE(AddSweep(tree, s2, w1, 0));
  EXPECT_EQ(w1->SweepCount, 1);
  ASSERT_TRUE(AddSweep(tree, s2, w2, 0));
  w2->SweepCount = 7;
  ASSERT_TRUE(AddSweep(tree, s2, w3, 0));
  EXPECT_EQ(w3->SweepCount, 8) << "one above the previous sweep, not the number of sweeps";

  TraceRecord *t1 = nullptr, *t4 = nullptr, *t = nullptr;
  ASSERT_TRUE(AddTrace(tree, w3, t1, 0));
  EXPECT_EQ(t1->TraceID, 1);
  // An explicit number leaves a gap: the sweep holds traces 1 and 4, so the next automatic one is
  // 5, not 3.
  ASSERT_TRUE(AddTrace(tree, w3, t4, 4));
  ASSERT_TRUE(AddTrace(tree, w3, t, 0));
  EXPECT_EQ(t->TraceID, 5);
  EXPECT_STREQ(t->Label, "Trace5");
}

TEST_F(TreeToolsTest, NewTracesHaveTheirDefaults) {
  SeriesRecord* s = nullptr;
  SweepRecord* w = nullptr;
  TraceRecord* t = nullptr;
  ASSERT_TRUE(AddSeries(tree, h.Group, s, 0));
  ASSERT_TRUE(AddSweep(tree, s, w, 0));
  ASSERT_TRUE(AddTrace(tree, w, t, 0));
  EXPECT_STREQ(t->YUnit, "V");
  EXPECT_STREQ(t->XUnit, "s");
  EXPECT_EQ(t->DataFactor, 1.0);
  EXPECT_EQ(t->LoadedFactor, 1.0);
  EXPECT_EQ(t->YRange, 1.0);
  EXPECT_EQ(t->Bandwidth, 1e6);
  EXPECT_EQ(t->AverageCount, 1);
  EXPECT_EQ(t->AmplIndex, 1);
  EXPECT_TRUE(t->TimeCourse);
  EXPECT_EQ(t->RecordingMode, 6);
  EXPECT_EQ(t->SealResistance, 0.0);
  const uint16_t little = std::endian::native == std::endian::little ? 1 : 0;
  EXPECT_EQ(t->DataKind, little);
  EXPECT_FALSE(t->InTempFile);

  // Display depth decides which new nodes show their children.
  Setup::Settings.TreeDisplayDepth = 3;
  SeriesRecord* shown = nullptr;
  SweepRecord* hidden = nullptr;
  // The root is level 0, so a series is level 2 and a sweep level 3. With a depth of 3 the series
  // shows its children and the sweep, at the limit, does not.
  ASSERT_TRUE(AddSeries(tree, h.Group, shown, 0));
  ASSERT_TRUE(AddSweep(tree, shown, hidden, 0));
  EXPECT_TRUE(Tree::GetShowChildren(shown));
  EXPECT_FALSE(Tree::GetShowChildren(hidden));
}

TEST_F(TreeToolsTest, RelativesLabelsAndSourceChannels) {
  SeriesRecord* s = nullptr;
  SweepRecord* w = nullptr;
  TraceRecord* t = nullptr;
  h.Group->GroupCount = 2;
  ASSERT_TRUE(AddSeries(tree, h.Group, s, 3));
  ASSERT_TRUE(AddSweep(tree, s, w, 0));
  ASSERT_TRUE(AddTrace(tree, w, t, 0));
  t->TraceCount = 2;
  char label[32] = {};
  TreeTools::AppendLabel(t, label);
  EXPECT_STREQ(label, "2_3_1_2");
  // AppendLabel adds to the text already there, so the buffer is emptied first; the next two calls
  // then run together as rootNIL.
  Strings::Clear(label);
  TreeTools::AppendLabel(h.ViveroRoot, label);
  TreeTools::AppendLabel(nullptr, label);
  EXPECT_STREQ(label, "rootNIL");

  GroupRecord* empty = nullptr;
  ASSERT_TRUE(AddGroup(tree, h.ViveroRoot, empty, 1, 0));
  TreeTools::GetRelatives(h, t);
  EXPECT_EQ(h.Sweep, nullptr) << "nothing happens without a tree view";
  EXPECT_EQ(h.TargetLevel, 1);
  int view = 0;
  h.TreeView = &view;
  TreeTools::GetRelatives(h, t);
  EXPECT_EQ(h.TargetLevel, 4);
  EXPECT_EQ(h.Sweep, w);
  EXPECT_EQ(h.Series, s);
  EXPECT_EQ(h.Root, h.ViveroRoot);
  // Moving up to a group has to clear the lower fields, or the handle would still point to the
  // series and sweep of the other group.
  TreeTools::GetRelatives(h, empty);
  EXPECT_EQ(h.Group, empty);
  EXPECT_EQ(h.Series, nullptr);
  EXPECT_EQ(h.Sweep, nullptr);
  EXPECT_EQ(h.Trace, nullptr);
  EXPECT_EQ(h.Stimulation, nullptr);

  char name[40] = {}, number[16] = {};
  bool isRef = true;
  Strings::Clear(empty->Label);
  empty->GroupCount = 3;
  TreeTools::IconDovur(empty, 1, &h, name, number, isRef);
  EXPECT_STREQ(name, "Group");
  EXPECT_STREQ(number, "  3");
  EXPECT_FALSE(isRef);
  h.RefSeries = s;
  TreeTools::IconDovur(s, 2, &h, name, number, isRef);
  EXPECT_TRUE(isRef);
  EXPECT_STREQ(number, "  3");
  TreeTools::IconDovur(h.ViveroRoot, 0, &h, name, number, isRef);
  EXPECT_STREQ(name, "Root");
  TreeTools::IconDovur(nullptr, 0, &h, name, number, isRef);
  EXPECT_STREQ(name, "nil");

  // Source channels: two written inputs, then the leak traces of channel 2.
  auto* stimulation = static_cast<StimulationRecord*>(Tree::Create(h.StimTree, h.StimRoot));
  stimulation->NumberLeaks = 2;
  for (int c = 0; c < 2; ++c) {
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(h.StimTree, stimulation));
    ch->AdcKind = 1;
    ch->DoWrite = true;
    ch->LeakStoreMode = c == 1 ? 2 : 0;
  }
  t->DAChannel = 9;
  // Counts 1 and 2 are the two inputs themselves, 3 to 5 belong to channel 2 again through its
  // leak mode, and 6 lies beyond them and falls back to DAChannel, 9. Entry 0 is a filler, as the
  // loop starts at 1.
  const int32_t expected[] = {0, 1, 2, 2, 2, 2, 9};  // TraceCount 1..6 and beyond
  for (int32_t count = 1; count <= 6; ++count) {
    t->TraceCount = count;
    EXPECT_EQ(TreeTools::GetSourceChannel(stimulation, t), expected[count]) << count;
  }
  // A source channel stored in the trace wins over the one derived from TraceCount, which is still
  // 6 here and would give 9.
  t->SourceChannel = 5;
  EXPECT_EQ(TreeTools::GetSourceChannel(stimulation, t), 5);
}

class TreeToolsMarksTest : public TreeToolsTest {
 protected:
  void SetUp() override {
    TreeToolsTest::SetUp();
    ASSERT_TRUE(AddSeries(tree, h.Group, series, 0));
    // The reference is needed twice: it stores the new node in the array, and the distance of &w
    // from the array start selects the sweep's row in traces.
    for (auto*& w : sweeps) {
      ASSERT_TRUE(AddSweep(tree, series, w, 0));
      for (auto*& t : traces[&w - sweeps]) ASSERT_TRUE(AddTrace(tree, w, t, 0));
    }
  }
  SeriesRecord* series = nullptr;
  SweepRecord* sweeps[4] = {};
  TraceRecord* traces[4][2] = {};
};

TEST_F(TreeToolsMarksTest, UnmarkingClimbsOnlyWhileNothingBelowIsMarked) {
  TreeTools::SetMark(traces[0][0], true, 4);
  TreeTools::SetMark(traces[0][1], true, 4);
  EXPECT_TRUE(Tree::GetMark(sweeps[0]));
  EXPECT_TRUE(Tree::GetMark(h.Group));
  EXPECT_FALSE(Tree::GetMark(h.ViveroRoot)) << "the root is never marked this way";
  // The sister trace is still marked, so the sweep and series keep their marks until the second
  // unmarking clears the path up to the group.
  TreeTools::SetMark(traces[0][0], false, 4);
  EXPECT_TRUE(Tree::GetMark(sweeps[0]));
  EXPECT_TRUE(Tree::GetMark(series));
  TreeTools::SetMark(traces[0][1], false, 4);
  EXPECT_FALSE(Tree::GetMark(sweeps[0]));
  EXPECT_FALSE(Tree::GetMark(series));
  EXPECT_FALSE(Tree::GetMark(h.Group));
}

TEST_F(TreeToolsMarksTest, SetMarkFromLastMarksBackToTheFirstMarkedSister) {
  // The plain Tree call sets this sweep's bit alone. Its traces stay unmarked, which later shows
  // that the walk back from sweeps[3] stopped here without descending.
  Tree::SetMark(sweeps[0], true);
  h.Target = sweeps[3];
  h.TargetLevel = 3;
  TreeTools::SetMarkFromLast(h, true, true, false);
  for (auto* w : sweeps) EXPECT_TRUE(Tree::GetMark(w));
  EXPECT_TRUE(Tree::GetMark(traces[1][1])) << "with their descendants";
  EXPECT_FALSE(Tree::GetMark(traces[0][0])) << "the walk stopped at the marked sister";
  EXPECT_TRUE(TreeTools::TargetHasMarks(h));
  TreeTools::UnmarkAllChildren(h, sweeps[3], false);
  EXPECT_FALSE(TreeTools::TargetHasMarks(h));
}

TEST_F(TreeToolsMarksTest, ShowChildrenAndTempFileQueriesWalkTheTarget) {
  h.Target = series;
  h.TargetLevel = 2;
  Tree::SetShowChildren(h.Group, true);
  TreeTools::HideChildren(h, false);
  EXPECT_FALSE(Tree::GetShowChildren(series));
  EXPECT_FALSE(Tree::GetShowChildren(traces[3][1]));
  EXPECT_TRUE(Tree::GetShowChildren(h.Group));
  TreeTools::ToggleShowAllChildren(h, true);
  EXPECT_TRUE(Tree::GetShowChildren(sweeps[2]));

  EXPECT_FALSE(TreeTools::AllTargetsAreInTempfile(h));
  // One trace in the temp file among the eight under the target is enough to turn the answer to
  // true.
  traces[2][0]->InTempFile = true;
  EXPECT_TRUE(TreeTools::AllTargetsAreInTempfile(h));
  // No trace is marked yet, which gives false; marking the trace that lies in the temp file turns
  // the answer.
  EXPECT_FALSE(TreeTools::AllMarkedTargetsAreInTempfile(h));
  Tree::SetMark(traces[2][0], true);
  EXPECT_TRUE(TreeTools::AllMarkedTargetsAreInTempfile(h));
}

}  // namespace
