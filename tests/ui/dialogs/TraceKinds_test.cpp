// Trace kinds and trace counts: classification by source kind, leak
// indices, amplifier monitors, the trace-count searches with the report of
// an unassigned trace, and default trace counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "display/oscilloscope/Display.h"
#include "config/Setup.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/DialogUt.h"

namespace {

constexpr uint16_t kLeak = 1u << 1, kVirtual = 1u << 2, kVoltageMonitor = 1u << 4;

class TraceKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Setup::Settings;
    Setup::Settings.AmplBoards = 2;  // four amplifier traces
    Setup::Settings.Probes = 1;
    Setup::Settings.ActiveAmpl = 1;
    TreeTools::ModuleInit();
    TreeTools::ClearTreeHandle(h);
    ASSERT_TRUE(TreeTools::CreateTrees(h));
    group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
    ASSERT_NE(group, nullptr);
    group->GroupCount = 1;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, group, series, 2));
    ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweep, 3));
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    TreeTools::DeleteTrees(h);
    Setup::Settings = saved;
  }
  // A trace of the sweep: source kind, source number, data-kind flags.
  TraceRecord* Add(char sourceKind, int16_t number, uint16_t flags, int32_t leakCount = 0) {
    TraceRecord* t = nullptr;
    EXPECT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, t, 0));
    t->SourceKind = sourceKind;
    t->SourceNumber = number;
    t->DataKind = static_cast<uint16_t>(t->DataKind | flags);
    t->LeakCount = leakCount;
    return t;
  }
  void Table(std::vector<Setup::TraceCountEntry> entries) {
    Setup::Settings.TcCount = static_cast<int16_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) Setup::Settings.TcTable[i] = entries[i];
  }
  void Classify(TraceRecord* t, bool report = false) {
    DialogUt::Trace_to_TcKind(series, sweep, t, nullptr, true, report);
  }
  Setup::SettingsRecord saved{};
  TreeHandle h{};
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
};

// The amplifier's monitor traces are the ones recorded with a monitor data
// kind; the voltage monitor of amplifier 1 has enumerator 1.
TEST_F(TraceKindsTest, TracesAreClassifiedBySource) {
  struct Case {
    char sourceKind;
    int16_t number;
    uint16_t flags;
    int32_t leakCount;
    uint8_t kind;
    int32_t enumerator;
  };
  // In sweep order: later traces count the leak and computed traces before them.
  const Case cases[] = {
      {1, 3, 0, 0, 2, 3},              // ADC channel
      {1, 9, kVoltageMonitor, 0, 1, 1},  // amplifier monitor
      {2, 0, 0, 0, 4, 0},              // digital word
      {4, 5, kVirtual, 0, 6, 4},       // lock-in kind 5
      {4, 23, kVirtual, 0, 7, 2},      // chirp kind 23
      {4, 37, kVirtual, 0, 9, 6},      // imaging kind 37
      {4, 83, kVirtual, 0, 10, 2},     // scanning probe kind 83
      {4, 0, kVirtual, 0, 5, 0},       // computed
      {4, 0, kVirtual, 0, 5, 1},       // the second computed trace
      {1, 0, kLeak, 1, 3, 4},          // leak traces count on from A = 4
      {1, 0, kLeak, 1, 3, 5},
      {1, 0, kLeak, 0, 3, 0},          // no main trace found
  };
  for (const Case& c : cases) {
    TraceRecord* t = Add(c.sourceKind, c.number, c.flags, c.leakCount);
    Classify(t);
    EXPECT_EQ(t->TcKind, c.kind) << t->TraceID;
    EXPECT_EQ(t->TcEnumerator, c.enumerator) << t->TraceID;
  }
}

TEST_F(TraceKindsTest, FillFindsTheTracesSweepAndSeries) {
  Table({{0, 0}, {3, 2}});
  TraceRecord* t = Add(1, 3, 0);
  DialogUt::Fill_TcKind(t);
  EXPECT_EQ(t->TcKind, 2);
  EXPECT_EQ(t->TcEnumerator, 3);
  EXPECT_EQ(t->TraceCount, 2);
  DialogUt::Fill_TcKind(nullptr);
}

// A leak trace with leak field 0 belongs to the sweep's trace of identifier
// 0: a voltage monitor's leak trace takes the monitor's enumerator.
TEST_F(TraceKindsTest, AMonitorsLeakTraceTakesItsMainTracesEnumerator) {
  TraceRecord* main = Add(1, 0, kVoltageMonitor);
  main->TraceID = 0;
  main->TcKind = 1;
  main->TcEnumerator = 1;
  TraceRecord* leak = Add(1, 0, kLeak);
  Classify(leak);
  EXPECT_EQ(leak->TcKind, 3);
  EXPECT_EQ(leak->TcEnumerator, 1);
  char name[80] = {};
  DialogUt::TcKind_to_String(leak->TcKind, leak->TcEnumerator, name);
  EXPECT_STREQ(name, "Leak_V-mon");
}

TEST_F(TraceKindsTest, TraceCountsFollowTheConfiguredTable) {
  Table({{1, 1}, {3, 2}, {0, 0}, {5, 0}});  // (enumerator, kind)
  TraceRecord* monitor = Add(1, 9, kVoltageMonitor);
  TraceRecord* second = Add(1, 9, kVoltageMonitor);  // same kind: count 1 is taken
  TraceRecord* adc = Add(1, 3, 0);      // kind 2, enumerator 3: trace count 2
  TraceRecord* other = Add(1, 7, 0);    // nothing fits and no plain entry is free
  Classify(monitor);
  Classify(adc);
  EXPECT_EQ(monitor->TraceCount, 1);
  EXPECT_EQ(adc->TraceCount, 2);
  Classify(second, true);
  EXPECT_EQ(second->TraceCount, 3);  // the first free plain entry
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "  ### Unassigned trace \"Trace2\" in sweep_1_2_3 ##  ");
  Classify(other);
  EXPECT_EQ(other->TraceCount, 4);  // any free one
  TraceRecord* last = Add(1, 8, 0);
  Classify(last);
  EXPECT_EQ(last->TraceCount, 0);
  // A classified trace with a trace count is left alone without force.
  monitor->TraceCount = 4;
  DialogUt::Trace_to_TcKind(series, sweep, monitor, nullptr, false, false);
  EXPECT_EQ(monitor->TraceCount, 4);
}

TEST_F(TraceKindsTest, DefaultTraceCountsTakeFreePlainEntries) {
  Table({{0, 0}, {1, 2}, {1, 0}});
  TraceRecord* first = Add(1, 0, 0);
  TraceRecord* taken = Add(1, 0, 0);
  TraceRecord* third = Add(1, 0, 0);
  TraceRecord* unnamed = Add(1, 0, 0);
  taken->TraceCount = 1;
  unnamed->Label[0] = 0;
  DialogUt::AssignDefaultTraceCounts(sweep);
  EXPECT_EQ(first->TraceCount, 3);
  EXPECT_EQ(taken->TraceCount, 1);
  EXPECT_EQ(third->TraceCount, 0);
  EXPECT_EQ(unnamed->TraceCount, 0);
  ASSERT_EQ(NotebookCapture::Lines().size(), 2u);
  EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
  EXPECT_EQ(NotebookCapture::Lines()[0].text,
            "TraceCount of trace \"Trace3\" is not defined in TraceProperties, and faild to be assigned.");
  EXPECT_EQ(NotebookCapture::Lines()[1].text,
            "TraceCount of trace [4] is not defined in TraceProperties, and faild to be assigned.");
}

}  // namespace
