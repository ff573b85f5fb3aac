// The probe model on a unit of several boards: numbering, walking the active
// positions, running an action at every active probe, per-probe solutions,
// parameters and labels.
#include "lab/probes/ProbeSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "records/Vivero.h"
#include "stimulus/PgfBase.h"
#include "tests/lab/probes/ProbeSupport.h"

namespace {

using probetest::ProbeRig;

class ProbeModelTest : public ProbeRig {};

TEST_F(ProbeModelTest, ProbesAreNumberedBoardFirstWithinEachPosition) {
  struct Case {
    int16_t positions;
    int32_t boards, board, position, index;
  } cases[] = {
      {4, 2, 1, 3, 6},  // board 2 at position 3
      {4, 2, 0, 1, 1},  {4, 2, 1, 4, 8}, {4, 2, 0, 0, 1},  // position 0: no selector
      {1, 2, 1, 3, 2},  // one position: the board alone
      {0, 4, 3, 2, 4},
  };
  for (const Case& c : cases) {
    Setup::Settings.Probes = c.positions;
    ProbeSelector::ActiveAmplifiers = c.boards;
    ProbeSelector::ActiveSelectors = c.positions;
    EXPECT_EQ(ProbeSelector::StateToAmplIndex(c.board, c.position), c.index)
        << c.positions << " " << c.board << " " << c.position;
  }
  // The inverse, for a template and for a plain sequence.
  StimulationRecord templ{}, plain{};
  templ.HtTemplate = 1;
  Setup::Settings.Probes = 4;
  ProbeSelector::ActiveAmplifiers = 2;
  ProbeSelector::ActiveSelectors = 4;
  int32_t board = -1, position = -1;
  ProbeSelector::GetAmplStateIndices(&templ, 6, board, position);
  EXPECT_EQ(std::make_pair(board, position), std::make_pair(1, 3));
  ProbeSelector::GetAmplStateIndices(&plain, 6, board, position);
  EXPECT_EQ(std::make_pair(board, position), std::make_pair(5, 0));
  EXPECT_EQ(ProbeSelector::GetMaxAmplifiers(&templ, 2), 8);
  EXPECT_EQ(ProbeSelector::GetMaxAmplifiers(&plain, 2), 2);
  EXPECT_EQ(ProbeSelector::GetMaxAmplifiers(&plain, 0), 1) << "no boards configured: one state all the same";
}

TEST_F(ProbeModelTest, TraceIdsFollowTheBoardWhoseOutputTheChannelUses) {
  Unit(2, 4);
  Click(16 * 1 + 3 + 162);  // board 2 alone to position 3
  ASSERT_EQ(At(), std::make_pair(2, 3));
  StimulationRecord templ{}, plain{};
  templ.HtTemplate = 2;
  ChannelRecord channel{};
  channel.DacChannel = Stim(1);
  EXPECT_EQ(ProbeSelector::GetTraceID(&templ, &channel, 99), 6);
  EXPECT_EQ(ProbeSelector::GetTraceIDLeak(&templ, &channel, 99), 14);
  EXPECT_EQ(ProbeSelector::GetTraceID(&plain, &channel, 99), 99);
  channel.DacChannel = 7;  // no board stimulates there
  EXPECT_EQ(ProbeSelector::GetTraceID(&templ, &channel, 99), 99);
  // The probe index of the board's traces.
  EXPECT_EQ(ProbeSelector::GetAmplIndex(true, 1), 6);
  EXPECT_EQ(ProbeSelector::GetAmplIndex(false, 1), 2);
}

// The order in which an action runs at every active probe: each board's
// positions, the board put back where it was, the active board last.
TEST_F(ProbeModelTest, ForAllDoVisitsEveryActiveProbeAndPutsTheBoardsBack) {
  static std::vector<std::pair<int, int>> visits;
  Unit(2, 2);
  ASSERT_EQ(At(), std::make_pair(1, 1));
  visits.clear();
  ProbeSelector::ForAllDo([] { visits.push_back(At()); });
  EXPECT_EQ(visits, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {2, 2}, {2, 1}, {1, 1}}));
  // An inactive probe is skipped without switching to it.
  Click(2 * 16 - 16 + 2 + 2);  // probe box of board 2, position 2
  ASSERT_FALSE(ProbeSelector::ProbeFlag(2, 2));
  visits.clear();
  ProbeSelector::ForAllDo([] { visits.push_back(At()); });
  EXPECT_EQ(visits, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {2, 1}, {1, 1}}));
  EXPECT_EQ(At(), std::make_pair(1, 1));
}

TEST_F(ProbeModelTest, NextPositionWalksTheActivePositionsCyclically) {
  Unit(2, 4);
  ASSERT_EQ(ProbeSelector::ActiveColumn, 1);
  // Positions 2 and 4 active: 1 -> 2 -> 4 -> 2.
  for (int p : {1, 3}) Click(130 + p);  // position boxes off
  ASSERT_FALSE(ProbeSelector::PositionFlag(1));
  std::vector<int> walk;
  for (int i = 0; i < 3; ++i) {
    ProbeSelector::SetNextPosition();
    walk.push_back(ProbeSelector::ActiveColumn);
    EXPECT_EQ(At().second, ProbeSelector::ActiveColumn);
  }
  EXPECT_EQ(walk, (std::vector<int>{2, 4, 2}));
  EXPECT_EQ(ProbeSelector::FirstActivePos(), 1);
  EXPECT_EQ(ProbeSelector::LastActivePos(), 3);
  EXPECT_EQ(ProbeSelector::NextActivePos(2), 3);
  // Only the present position active: it stays; none active: nothing moves.
  Click(134);
  ProbeSelector::SetNextPosition();
  EXPECT_EQ(ProbeSelector::ActiveColumn, 2);
  Click(132);
  ProbeSelector::SetNextPosition();
  EXPECT_EQ(ProbeSelector::ActiveColumn, 2);
  EXPECT_EQ(ProbeSelector::FirstActivePos(), 4);
  EXPECT_EQ(ProbeSelector::LastActivePos(), -1);
}

TEST_F(ProbeModelTest, SolutionCommandsAddressOneProbeOrTheFirstPositions) {
  Unit(2, 4);
  char message[80] = {};
  EXPECT_TRUE(ProbeSelector::ProcessSolutionIndex(0, 7, true, message));
  EXPECT_TRUE(ProbeSelector::ProcessSolutionIndex(6, 9, false, message));
  EXPECT_TRUE(ProbeSelector::ProcessSolutionValue(0, 1.25, false, "a name longer than thirty-one characters", message));
  for (int p = 1; p <= 8; ++p) {
    EXPECT_EQ(ProbeSelector::ProbeIntSolIndex[p - 1], p <= 4 ? 7 : 0) << p;
    EXPECT_EQ(std::isnan(ProbeSelector::ProbeExtSolValue[p - 1]), p > 4) << p;
  }
  EXPECT_EQ(ProbeSelector::ProbeExtSolIndex[5], 9);
  EXPECT_STREQ(ProbeSelector::ProbeExtSolName[0], "a name longer than thirty-one c");
  const struct {
    int32_t probe;
    bool value;
    const char* text;
  } refusals[] = {
      {129, false, "Target-Trace of Solution-Index out-of-bounds"},
      {-1, false, "Target-Trace of Solution-Index out-of-bounds"},
      {129, true, "Target-Trace of Solution-Value out-of-bounds"},
  };
  for (const auto& r : refusals) {
    message[0] = 0;
    const bool ok = r.value ? ProbeSelector::ProcessSolutionValue(r.probe, 2.0, true, "x", message)
                            : ProbeSelector::ProcessSolutionIndex(r.probe, 3, true, message);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(message, r.text);
  }

  // A new trace of probe 3 takes what was set for it; probe 6 only its
  // external number; what is not set stays.
  Vivero::TraceRecord trace{};
  trace.TraceID = 3;
  trace.IntSolValue = 5.0;
  Strings::Assign(trace.IntSolName, "own");
  ProbeSelector::SetTraceSolution(&trace);
  EXPECT_EQ(trace.IntSolution, 7);
  EXPECT_EQ(trace.ExtSolValue, 1.25);
  EXPECT_EQ(trace.IntSolValue, 5.0);
  EXPECT_STREQ(trace.IntSolName, "own");
  Vivero::TraceRecord other{};
  other.TraceID = 6;
  ProbeSelector::SetTraceSolution(&other);
  EXPECT_EQ(other.ExtSolution, 9);
  EXPECT_EQ(other.IntSolution, 0);
}

TEST_F(ProbeModelTest, TemplateSegmentsTakeTheProbesParameterRow) {
  Unit(2, 4);
  Stim::StimRootRecord root{};
  for (int r = 0; r < Stim::ParamRows; ++r) root.ParamValues[r][2] = 0.001 * (r + 1);
  Stim::StimRootRecord* saved = PgfBase::PgfPoolRoot;
  PgfBase::PgfPoolRoot = &root;
  StimulationRecord templ{};
  templ.HtTemplate = 1;
  ChannelRecord channel{};
  StimSegmentRecord segment{};
  segment.Voltage = -0.07;
  segment.VoltageSource = 4;  // p-3
  const struct {
    int16_t dac;
    int board, position;
    double expected;
  } cases[] = {
      {Stim(1), 2, 1, 0.002},  // probe 2
      {Stim(0), 1, 4, 0.007},  // probe 7
      {7, 1, 1, 0.001},        // no probe: the pool's ordinary parameter set
  };
  for (const auto& c : cases) {
    ProbeSelector::SetOnePosition(c.board - 1, c.position - 1, true);
    channel.DacChannel = c.dac;
    EXPECT_DOUBLE_EQ(ProbeSelector::SegmentAmplitude(1, &templ, &channel, &segment, 0.0, false), c.expected)
        << c.dac << " " << c.board << " " << c.position;
  }
  PgfBase::PgfPoolRoot = saved;
}

TEST_F(ProbeModelTest, TraceAndSweepLabelsNameTheProbes) {
  Unit(2, 4);
  StimulationRecord stim{};
  stim.HtTemplate = 1;
  // The traces' AD source is looked up by channel position: the tree gives
  // the channels. Without a channel the store flag does not count.
  struct Case {
    int index;
    uint16_t dataKind;
    bool vmon, imon;
    const char* label;
  } cases[] = {
      {3, 0, false, true, "Imon-03"},
      {12, 0, true, false, "Vmon-12"},
      {7, 2, true, false, "Leak-07"},  // a leak trace whatever the monitor
      {5, 0, false, false, ""},
  };
  for (const Case& c : cases) {
    Vivero::TraceRecord trace{};
    Strings::Assign(trace.Label, "old");
    trace.AmplIndex = static_cast<char>(c.index);
    trace.DataKind = c.dataKind;
    ProbeSelector::SetTraceLabel(&stim, &trace, c.vmon, c.imon);
    EXPECT_STREQ(trace.Label, c.label);
  }
  StimulationRecord plain{};
  Vivero::TraceRecord kept{};
  Strings::Assign(kept.Label, "mine");
  ProbeSelector::SetTraceLabel(&plain, &kept, false, true);
  EXPECT_STREQ(kept.Label, "mine");

  const struct {
    bool store;
    int start, column;
    const char* label;
  } sweeps[] = {{true, 1, 2, "1-4"}, {false, 2, 4, "#3-8"}};
  for (const auto& s : sweeps) {
    ProbeSelector::ActiveColumn = s.column;
    Vivero::SweepRecord sweep{};
    ProbeSelector::SetSweepLabel(&stim, &sweep, s.store, s.start);
    EXPECT_STREQ(sweep.Label, s.label);
  }
  Vivero::SweepRecord labelled{};
  Strings::Assign(labelled.Label, "given");
  ProbeSelector::SetSweepLabel(&stim, &labelled, true, 1);
  EXPECT_STREQ(labelled.Label, "given");
}

}  // namespace
