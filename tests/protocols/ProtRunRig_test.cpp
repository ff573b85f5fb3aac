// A protocol run end to end on the simulated rig (ProtRunRigFixture.h).
#include <cmath>
#include <string>
#include <vector>

#include "tests/protocols/ProtRunRigFixture.h"

namespace {

using namespace rigtest;
using ProtRunRig = ProtRunRigFixture;

TEST_F(ProtRunRig, HoldingTwoSeriesWithAValueChangeAndANotebookValue) {
  // File: NewGroup "Cell 3"; Amplifier: Vh=-70mV; Value-1 := -50 mV;
  // PgfParam-1 := Value-1; Series "Step"; Value-1 := +50 mV; PgfParam-1 :=
  // Value-1; Series "Step"; WriteValue of the I/O Control window's Value-1.
  ProtBase::FileParams& f = Add(ProtBase::File)->Params.File;
  f.FileNewGroup = true;
  Strings::Assign(f.FileName, "Cell 3");
  ProtBase::AmplifierParams& a = Add(ProtBase::Amplifier)->Params.Amplifier;
  a.AmplSetHolding = true;
  a.AmplHolding = kHolding;
  for (double level : {-0.05, 0.05}) {
    ProtBase::ValueParams& v = Add(ProtBase::Value)->Params.Value;
    v.ValueTarget = ProtBase::FirstValueTarget;
    v.ValueNumber = level;
    ProtBase::PgfParams& g = Add(ProtBase::SetPgf)->Params.Pgf;
    g.PgfParamIndex = 0;
    g.PgfValueIndex = 0;
    g.PgfOperation = 5;  // PgfParam-1 := Value-1
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  }
  ProtBase::WriteValueParams& w = Add(ProtBase::WriteValue)->Params.WriteValue;
  Strings::Assign(w.WriteLabel, "Last step: ");
  Strings::Assign(w.WriteItem, "IOControl Value1");
  w.WriteToNotebook = true;
  w.WriteLineFeed = true;

  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();

  // The holding reached the amplifier and its holding output.
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, kHolding);
  // The value the I/O Control window shows, written to the Notebook.
  EXPECT_EQ(Written().back(), "Last step:  50.00m") << Lines();

  // Both series are in the data tree, each with its two sweeps of one trace.
  // Both series are in the new group (it took the place of the empty first
  // one), which has the event's label.
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->Label, "Cell 3");
  ASSERT_EQ(Tree::Entries(group), 2) << Lines();
  std::vector<double> pulseCurrents, holdingCurrents;
  for (int32_t s = 1; s <= 2; ++s) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
    ASSERT_EQ(Tree::Entries(series), 2) << s;
    for (int32_t n = 1; n <= 2; ++n) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
      ASSERT_NE(trace, nullptr);
      const std::vector<double> samples = StoredSamples(trace);
      ASSERT_EQ(samples.size(), 700u) << s << " " << n;
      // The steady current at the end of the step, against the current at
      // the holding level before it: the step's size over the cell's
      // input resistance (seal parallel to membrane, plus access).
      pulseCurrents.push_back(samples[590] - samples[90]);
      holdingCurrents.push_back(samples[90]);
    }
  }
  const double rInput = 1.0 / (1.0 / 10e9 + 1.0 / 500e6) + 5e6;
  const double expected[2] = {(-0.05 - kHolding) / rInput, (0.05 - kHolding) / rInput};
  for (size_t i = 0; i < pulseCurrents.size(); ++i) {
    EXPECT_NEAR(pulseCurrents[i], expected[i / 2], 0.05 * std::abs(expected[i / 2])) << i;
    // The cell sits at the amplifier's holding between the steps.
    EXPECT_NEAR(holdingCurrents[i], kHolding / rInput, 0.05 * std::abs(kHolding / rInput)) << i;
  }
}

// A series of five sweeps recorded through the real display route: each
// stored sweep becomes the Replay selection and goes to the online analysis,
// the first with its first flag, the last with its last flag.
TEST_F(ProtRunRig, EveryRecordedSweepGoesThroughTheDisplayRoute) {
  step->NumberSweeps = 5;
  Setup::Settings.OverlaySweeps = true;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  OnlineRun::AnalysisCalls.clear();
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(root, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 5);
  std::vector<std::string> calls;
  for (const auto& c : OnlineRun::AnalysisCalls) {
    calls.push_back(std::string(c.online ? "online " : "offline ") +
                    std::to_string(Tree::GetEntry(c.sweep)) + (c.first ? " first" : "") + (c.flag ? " last" : ""));
    EXPECT_EQ(c.series, series);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"online 1 first", "online 2", "online 3", "online 4", "online 5 last"}));
  EXPECT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, 5)) << "the selection followed to the last sweep";
  EXPECT_TRUE(TreeProcs::OfflineMode);
  EXPECT_FALSE(TreeProcs::Replaying);
}

}  // namespace
