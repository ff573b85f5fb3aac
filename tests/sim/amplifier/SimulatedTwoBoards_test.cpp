// Two amplifier boards on the "-SIMULATE" rig (the unit a configuration with
// probe selectors makes: two model 10 Plus boards, a cell on each): the
// Amplifier window's board buttons switch between them, each board keeps
// the recording mode chosen for it, and every sweep stores each board's
// trace with the mode that board is in when the sweep is recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "lockin/LockIn.h"
#include "display/oscilloscope/Display.h"
#include "lab/probes/ProbeSelector.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simtwoboards {

using namespace amplwin;
using namespace simrig;
using simwin::ChooseWithTheMouse;

constexpr double kInterval = 5e-5;  // s
constexpr int kAmpl1 = 5;           // the board buttons: "Ampl1", "Ampl2"
constexpr int kFilter1 = 133;       // filter 1's list

// A sequence "Both" of one sweep: each board's stimulus output steps from
// 0 to 10 mV, each board's current monitor is recorded.
struct BoardsMachinery : RigSession {
  bool Up(const std::string& dataFile) {
    if (!RigSession::Up(false) || !NewSequencePool()) return false;
    auto* seq = NewSweepSequence("Both", kInterval);
    for (int b = 0; b < 2; ++b) {
      const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
      if (s == nullptr) return false;
      auto* ch = rigtest::AddRecordingChannel(stimTree, seq, s->StimDac, s->ImonAdc, 0.0, "A");
      AddSteps(ch, {{0.0, 0.002}, {0.01, 0.002}});
    }
    return OpenExperiment(dataFile, 2, "Boards");
  }

  // The recording modes of the two traces one series of "Both" stores
  // (-1 when it stored none).
  std::vector<int> Record() {
    if (!RecordSeries("Both")) return {};
    auto* sweep = LastSeriesSweep();
    if (sweep == nullptr) return {};
    std::vector<int> modes;
    for (int k = 1; k <= Tree::Entries(sweep); ++k)
      modes.push_back(static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, k))->RecordingMode);
    return modes;
  }
};

// One step of the user's: the board clicked, the mode chosen on it, or a
// series recorded.
struct Step {
  enum Kind { Board, Mode, Record } kind;
  int value;                // the board (0, 1) or the mode
  std::vector<int> expect;  // Board: the mode list's entry; Record: each board's trace mode
};
const Step kSteps[] = {
    {Step::Mode, Amplifier::kOnCell, {}},
    // the second board, never visited, is in the default mode, which it
    // shows when it is clicked
    {Step::Record, 0, {Amplifier::kOnCell, Amplifier::kWholeCell}},
    {Step::Board, 1, {Amplifier::kWholeCell}},
    {Step::Mode, Amplifier::kOutOut, {}},
    {Step::Board, 0, {Amplifier::kOnCell}},
    {Step::Mode, Amplifier::kWholeCell, {}},
    {Step::Record, 0, {Amplifier::kWholeCell, Amplifier::kOutOut}},
    {Step::Board, 1, {Amplifier::kOutOut}},
    {Step::Mode, Amplifier::kInOut, {}},
    {Step::Record, 0, {Amplifier::kWholeCell, Amplifier::kInOut}},
    {Step::Board, 0, {Amplifier::kWholeCell}},
    {Step::Record, 0, {Amplifier::kWholeCell, Amplifier::kInOut}},
    // current clamp on the second board, recorded from the second
    {Step::Board, 1, {Amplifier::kInOut}},
    {Step::Mode, Amplifier::kCClamp, {}},
    {Step::Record, 0, {Amplifier::kWholeCell, Amplifier::kCClamp}},
};

struct Seen {
  bool unit = false, window = false, machinery = false;
  std::vector<std::vector<int>> results;  // per step: the list entry, or the traces' modes
  std::vector<int> activeBoard;           // per step: the board state's board
  std::string notebook;
};
Seen gSeen;
std::string gDataFile;

// The settings read at start ask for probe selectors of two positions:
// the simulated start makes the unit two boards. Whether it did (`unit`),
// then the Amplifier window of the two-board unit, every item shown:
// whether it opened.
bool TwoBoardsWithTheirWindow(bool& unit) {
  Setup::Settings.ActiveAmpl = 2;
  Setup::Settings.Probes = 2;
  bool dialog = true;
  ProbeSelector::Shutdown();
  ProbeSelector::InitModule();
  SimStart::AfterConfiguration(dialog);
  unit = Q9Base::Q9Boards == 2 && Q9Select::GetStateAdr(1) != nullptr;
  if (!unit) return false;
  Amplifier::ModuleInit();
  AmplSettings::SetDefaults();
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  ConfigureOneBoardWindow(q.ImonAdc, q.VmonAdc, q.StimDac, false);
  Setup::Settings.AmplBoards = 2;
  Setup::Settings.Probes = 2;
  StimBase::State.MultiBoard = true;
  StimBase::State.MultiAmplifier = true;
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Amplifier::HoldingOutput = true;
  Amplifier::SetEnableVrl(true);
  return AmplInit::InitializeDialog();
}

bool OnTheTwoBoards() {
  gSeen.window = TwoBoardsWithTheirWindow(gSeen.unit);
  if (!gSeen.unit) return true;
  if (gSeen.window) {
    gRig = &VrlSim::Get();
    BoardsMachinery m;
    gSeen.machinery = m.Up(gDataFile);
    if (gSeen.machinery) {
      for (const Step& s : kSteps) {
        switch (s.kind) {
          case Step::Board:
            Click(kAmpl1 + s.value);
            gSeen.results.push_back({static_cast<int>(Shown(144))});
            break;
          case Step::Mode:
            ChooseWithTheMouse(144, s.value);
            gSeen.results.push_back({static_cast<int>(Shown(144))});
            break;
          case Step::Record: gSeen.results.push_back(m.Record()); break;
        }
        gSeen.activeBoard.push_back(Q9Types::State.Board);
      }
    }
    gSeen.notebook = NotebookText();
    m.Down();
    gRig = nullptr;
    CloseWindow();
  }
  ProbeSelector::Shutdown();
  return true;
}

class SimulatedTwoBoardsTest : public SimulatedRunTest {
 protected:
  SimulatedTwoBoardsTest() : SimulatedRunTest("simtwoboards") {}
};

TEST_F(SimulatedTwoBoardsTest, EachBoardsTraceKeepsTheModeItsBoardIsIn) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
  gDataFile = folder + "boards";
  gSeen = {};
  ASSERT_TRUE(SimStart::Wrap(&OnTheTwoBoards)());
  ASSERT_TRUE(gSeen.unit);
  ASSERT_TRUE(gSeen.window);
  ASSERT_TRUE(gSeen.machinery) << gSeen.notebook;
  ASSERT_EQ(gSeen.results.size(), std::size(kSteps)) << gSeen.notebook;
  int board = 0;
  for (size_t k = 0; k < std::size(kSteps); ++k) {
    const Step& s = kSteps[k];
    SCOPED_TRACE("step " + std::to_string(k + 1));
    if (s.kind == Step::Board) board = s.value;
    EXPECT_EQ(gSeen.activeBoard[k], board);
    if (s.kind == Step::Mode) {
      EXPECT_EQ(gSeen.results[k], std::vector<int>{s.value});
    } else {
      EXPECT_EQ(gSeen.results[k], s.expect) << gSeen.notebook;
    }
  }
}

// The lock-in on the second board of the unit: the cell file puts the
// model cell on the second board's first probe (the others hold their
// resistors), the first board's filter 1 is set apart from the second's,
// and a Sine + DC lock-in series (1 kHz, 20 mV at -60 mV) is recorded from
// the second board's stimulus output and current monitor with the
// Calculated calibration, which the lock-in computes from the state of the
// board the trace came from. The Cm, Gs and Gm the series stores must be
// the cell's.
struct LockInSeen {
  bool unit = false, machinery = false, recorded = false;
  int32_t amplifier = 0;  // the trace's amplifier number
  double cm = 0, gs = 0, gm = 0;
  std::string notebook;
};
LockInSeen gLockIn;
constexpr double kRs = 5e6, kRm = 500e6, kCm = 20e-12, kSeal = 10e9;

bool LockInOnTheSecondBoard() {
  LockInSeen& seen = gLockIn;
  bool window = TwoBoardsWithTheirWindow(seen.unit);
  seen.unit = seen.unit && window;
  if (!seen.unit) {
    if (window) CloseWindow();
    ProbeSelector::Shutdown();
    return true;
  }
  // The first board's filter 1 at Bessel 10 kHz, the second's (the cell's)
  // at Bessel 100 kHz, each chosen on its board; the second board is the
  // one in control when the series is recorded. A calibration from the
  // wrong board's filters turns the phase at 1 kHz by some degrees.
  Click(kAmpl1);
  PlayEntry(kFilter1, 2);
  Click(kAmpl1 + 1);
  PlayEntry(kFilter1, 0);
  gRig = &VrlSim::Get();
  RigSession m;
  seen.machinery = m.Up(false) && m.NewSequencePool();
  if (seen.machinery) {
    RigSession::LockInSineDCCalculated();
    const Q9Types::Q9StateRecord* second = Q9Select::GetStateAdr(1);
    m.LockInSineSequence("LockIn", 1000, 1e-5, second->StimDac, second->ImonAdc,
                         {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS});
    seen.machinery = m.OpenExperiment(gDataFile, 2, "LockIn");
    seen.recorded = seen.machinery && m.RecordSeries("LockIn");
    if (seen.recorded) {
      const auto* t = static_cast<const Vivero::TraceRecord*>(Tree::Get(RigSession::LastSeriesSweep(), 1));
      seen.amplifier = t->AmplIndex;
      seen.cm = t->LockInCM;
      seen.gs = t->LockInGS;
      seen.gm = t->LockInGM;
    }
  }
  seen.notebook = NotebookText();
  m.Down();
  LockIn::InitModules();
  gRig = nullptr;
  CloseWindow();
  ProbeSelector::Shutdown();
  return true;
}

TEST_F(SimulatedTwoBoardsTest, TheLockInOnTheSecondBoardMeasuresItsCellWithThatBoardsCalibration) {
  gDataFile = folder + "lockin";
  gLockIn = {};
  StartWithCell(Cell("second.cell", "Probe = 2\n" + QuietWholeCell(kRs, kRm, kCm, kSeal)), &LockInOnTheSecondBoard);
  const LockInSeen& seen = gLockIn;
  ASSERT_TRUE(seen.unit);
  ASSERT_TRUE(seen.machinery) << seen.notebook;
  ASSERT_TRUE(seen.recorded) << seen.notebook;
  std::printf("second board: Cm %.3f pF, Gs %.4f uS, Gm %.4f nS\n", seen.cm * 1e12, seen.gs * 1e6, seen.gm * 1e9);
  EXPECT_EQ(seen.amplifier, 2);
  EXPECT_NEAR(seen.cm, kCm, 0.01 * kCm) << seen.notebook;
  EXPECT_NEAR(seen.gs, 1 / kRs, 0.02 / kRs);
  const double gm = 1 / kRm + 1 / kSeal;
  EXPECT_NEAR(seen.gm, gm, 0.05 * gm);
}

}  // namespace simtwoboards
