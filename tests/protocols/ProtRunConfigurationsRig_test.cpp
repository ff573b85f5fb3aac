// One short series recorded on the simulated rig in the configuration of
// the table below, set up in this process, and the stored samples compared
// with the model cell's circuit computed here: seal || (access + membrane)
// when settled, and the membrane charging through the access resistance
// after the step. The other configurations start the program as a user
// starts the rig (tests/shell/ConfiguredStart_test.cpp); this one stays
// beside its started counterpart there (ConfiguredLongTraces, two inputs
// over two blocks on the simulator's fast clock): its 50 s recording runs
// on the interface's virtual clock here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9Types.h"
#include "files/AmplTree.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "tests/protocols/GapFreeRigClock.h"
#include "tests/protocols/ReplayRigFixture.h"

// A namespace of its own: the folder's sources are compiled together.
namespace configuredrig {

using namespace rigtest;

// The cell: seal 10 GOhm, access 5 MOhm, membrane 500 MOhm || 20 pF, no
// pipette capacitance, no noise.
constexpr double kSeal = 10e9, kRs = 5e6, kRm = 500e6, kCm = 20e-12;
// V, the step of segment 2 (from kHolding) in the first sweep; each sweep
// steps 10 mV further, so that a sweep stored twice, or one left from the
// sweep before, differs from the cell's.
constexpr double kLevel = -0.01;
constexpr double kIncrement = -0.01;
constexpr double kInterval = 1e-4;   // s
constexpr int32_t kFirst = 50;       // points of segment 1 (5 ms), then the step's, 50 back
constexpr int32_t kSweeps = 3;
constexpr double kLeakSize = 0.25;
constexpr double kLeakHolding = -0.1;  // V

double Steady(double v) { return v / kSeal + v / (kRs + kRm); }
double Level(int32_t sweep) { return kLevel + (sweep - 1) * kIncrement; }
// The current `t` s after the command stepped from kHolding to `level`.
double Charging(double level, double t) {
  const double tau = kCm * (kRs * kRm / (kRs + kRm));
  const double settled = Steady(level);
  const double jump = (level - kHolding) / kRs;
  return settled + (jump - (settled - Steady(kHolding))) * std::exp(-t / tau);
}

struct Configuration {
  const char* name;
  VrlBase::BoardType board;
  bool gapFree;
  int32_t leaks;
  double leakDelay;  // s; negative: the leak pulses before the main pulse
  int8_t fileFlush;  // Write Tree Files: 0 after Update File, 1 after series, 2 after sweeps
  int32_t stepPoints = 100;  // a step of 1 s or more makes the sweep long: read chunk by chunk
  uint8_t trigger = 0;       // 1 the series, 2 every pulse, 3 the main pulse of every sweep
  uint8_t edition = StimBase::KindAcquisition;  // KindChart: the chart recorder
  // The leak pulses' holding: 0 the leak holding absolute, the output
  // waiting at the holding between pulses; 1 relative to the holding; 2
  // absolute, the output waiting at it. Alternating leak pulses, averaged.
  uint8_t leakHoldMode = 0;
  bool alternate = false;
  int32_t average = 1;  // the Control window's Average: repetitions averaged into each sweep
  bool continuous = false;  // the last segment continuous: the chart recording, read page by page
  int32_t sweeps = kSweeps;
  // 2: a second channel records the current input as well (its own output
  // holds 0 V on an output nothing is cabled to).
  int32_t traces = 1;
  int32_t tailPoints = kFirst;  // points of segment 3, back at the holding
  // The acquisition's sample and stimulus point limits; 0: the rig's 20000.
  int32_t maxPoints = 0;
};

const Configuration kConfigurations[] = {
    // Two traces of 500150 points each (50 s at 100 us, nearly all of it the
    // continuous segment after the step): above 500000 points
    // a sweep's long traces are stored interleaved, in blocks.
    {"Vrl18_InterleavedContinuousSegment", VrlBase::kVrl18, false, 0, 0, 1, 100, 0, StimBase::KindAcquisition, 0,
     false, 1, true, 1, 2, 500000},
};

class ConfiguredRig : public ProtRunRigFixture, public ::testing::WithParamInterface<Configuration> {
 protected:
  void SetUp() override {
    savedKind = StimBase::ProgramKind;
    StimBase::ProgramKind = GetParam().edition;
    rigInterface = GetParam().board;
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // the configuration names the interface the rig opened
    Setup::Settings.ADBoard = GetParam().board;
    // On a Vrl16 the model 9's command words keep the chip-select bit low
    // (the program's model-9 adapter sets the mask, not this test).
    EXPECT_EQ(Q9Base::MaskChipSelectBit, GetParam().board == VrlBase::kVrl16);
    // The amplifier as its start-up leaves it, then the medium probe range
    // (the charging current after the step stays inside the monitor's
    // range) and the first output gain as the amplifier window's items set
    // them. The program scales the current input and the stimulus output
    // from its state and calibration: nothing here computes a factor (the
    // fixture's, for the high range, would be a hundred times off).
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Panel::SetRange(1);
    Q9Panel::SetGain(0);
    Play();
    Amplifier::UpdateAdcAndDacValues();
    // the cell without pipette capacitance
    Cell(kSeal, kRs, kCm, kRm, 0, 0, 0);
    // The stimulus output drives the headstage's command also between
    // pulses (the leak holding before a leak pulse among them).
    AmplCell::AttachCommandOutput(Vrl::DacMappings[0], VrlBase::DacUnitsPerVolt[0]);
    sim.SetAnalogListener(&AmplCell::AnalogOutput, nullptr);
    StimBase::State.Holding = kHolding;
    Amplifier::SetVHold();
    gapFreeClock.Up(P(""));
  }
  void TearDown() override {
    gapFreeClock.Down();
    sim.SetAnalogListener(nullptr, nullptr);
    ProtRunRigFixture::TearDown();
    StimBase::ProgramKind = savedKind;
    ControlDialog::RunningAverage = 1;
  }

  GapFreeRigClock gapFreeClock;
  uint8_t savedKind = 0;
};

TEST_P(ConfiguredRig, AShortSeriesStoresTheCellsCurrent) {
  const Configuration& c = GetParam();
  if (c.maxPoints > 0) StimBase::State.MaxSamplePoints = StimBase::State.MaxStimPoints = c.maxPoints;
  Setup::Settings.FileFlush = c.fileFlush;
  ControlDialog::RunningAverage = c.average;
  Setup::Settings.SubtractLeak = true;
  step->NumberSweeps = c.sweeps;
  step->SampleInterval = kInterval;
  step->SlowSampling = c.gapFree;
  step->NumberLeaks = c.leaks;
  step->LeakDelay = c.leakDelay;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  ch->LeakSize = kLeakSize;
  ch->LeakHoldMode = c.leakHoldMode;
  ch->LeakHolding = c.leakHoldMode == 1 ? kLeakHolding - kHolding : kLeakHolding;
  ch->LeakAlternate = c.alternate;
  ch->AltLeakAveraging = c.alternate;
  ch->LeakDovurOn = true;
  ch->LeakStoreMode = c.leaks > 0 ? 1 : 0;
  // the leak pulses' baseline (their holding's current) is taken from the
  // second half of segment 1
  ch->ZeroSegment = 1;
  step->ExtTrigger = c.trigger;
  const int32_t stepPoints = c.stepPoints, points = kFirst + stepPoints + c.tailPoints;
  // The cell's settled current at point i of a sweep, NaN while it
  // charges: 1.5 ms after each change of the command (fifteen time
  // constants and the converters' delay: the step's jump of some 10 nA has
  // decayed below the monitor's resolution).
  constexpr int32_t kSettle = 15;
  // With P/n leaks the command moves between the holding and the leak
  // holding where a pulse begins: the first points of each pulse charge
  // the membrane too.
  const int32_t settledFrom = c.leaks > 0 ? kSettle : 0;
  const auto settledAt = [&](int32_t i, double level) {
    if (i < settledFrom) return std::nan("");
    if (i < kFirst) return Steady(kHolding);
    if (i < kFirst + stepPoints) return i >= kFirst + kSettle ? Steady(level) : std::nan("");
    return i >= kFirst + stepPoints + kSettle ? Steady(kHolding) : std::nan("");
  };
  const double durations[3] = {kFirst * kInterval, stepPoints * kInterval, c.tailPoints * kInterval};
  for (int32_t n = 1; n <= 3; ++n) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, n));
    seg->Duration = durations[n - 1];
    seg->VoltageSource = 0;
  }
  auto* stepSegment = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
  stepSegment->Voltage = kLevel;
  stepSegment->VoltageIncMode = Stim::Increase;
  stepSegment->DeltaVIncrement = kIncrement;
  if (c.continuous) static_cast<StimSegmentRecord*>(Tree::Get(ch, 3))->SegmentClass = Stim::Continuous;
  if (c.traces == 2) {
    auto* second = AddRecordingChannel(stimTree, step, 1, 0, 0.0, "A");
    second->StimToDacFlags = 0;
    for (int32_t n = 1; n <= 3; ++n) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, second));
      *seg = *static_cast<StimSegmentRecord*>(Tree::Get(ch, n));
      seg->Voltage = 0.0;
      seg->DeltaVIncrement = 0.0;
    }
  }
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");

  // The trigger fired every fifth pass while the rig waits for it.
  bool gapFreeRan = false, chunked = false;
  int32_t triggers = 0, waited = 0;
  // The tree file on disk while the series runs: its size before, and the
  // sweeps the series held in memory when the file first grew (-1: never).
  std::uintmax_t treeBefore = 0;
  int32_t sweepsAtFirstGrowth = -1;
  TreeHandle& h = StimBase::State.DataFile;
  const auto lastSeries = [&] { return static_cast<SeriesRecord*>(Tree::SearchLast(h.ViveroRoot, 2)); };
  const auto treeSize = [&] {
    std::error_code e;
    const std::uintmax_t size = std::filesystem::file_size(P("rig.pul"), e);
    return e ? 0 : size;
  };
  const auto record = [&] {
    gapFreeRan = chunked = false;
    triggers = waited = 0;
    treeBefore = treeSize();
    sweepsAtFirstGrowth = -1;
    StartWholeProtocol();
    PassUntilDone(RigClock() + 30.0 + c.sweeps * points * kInterval, [&] {
      if (sweepsAtFirstGrowth < 0 && treeSize() != treeBefore) {
        SeriesRecord* series = lastSeries();
        sweepsAtFirstGrowth = series != nullptr ? Tree::Entries(series) : 0;
      }
      gapFreeRan = gapFreeRan || GapFree::IsAcquiring();
      chunked = chunked || Continuous::Running();
      GapFree::PeriodicTask();
      // Fired every fifth pass while the rig is set to wait, counting the
      // pulses it released (a pulse may start and end between two passes).
      if (!StimRun::AqDescr.WaitForTrigger) {
        waited = 0;
      } else if (++waited % 5 == 0) {
        triggers += sim.Trigger();
      }
    });
  };
  record();
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(gapFreeRan, c.gapFree) << "a gap-free stream ran";
  EXPECT_EQ(chunked, c.continuous || c.stepPoints * kInterval >= 1.0) << "the sweeps were read chunk by chunk";
  const int32_t pulses[4] = {0, 1, c.sweeps * (1 + c.leaks), c.sweeps};
  EXPECT_EQ(triggers, pulses[c.trigger]) << "pulses that waited for the trigger";
  // Write Tree Files: after Update File the tree file stays as it was
  // while the series runs; after the series it grows once the series
  // holds all its sweeps; after sweeps it grows while sweeps are still to
  // come.
  if (c.fileFlush == 0) {
    EXPECT_EQ(sweepsAtFirstGrowth, -1) << "the tree file grew";
    EXPECT_EQ(treeSize(), treeBefore);
  } else if (c.fileFlush == 1) {
    EXPECT_EQ(sweepsAtFirstGrowth, c.sweeps) << "sweeps when the tree file first grew";
  } else {
    EXPECT_GE(sweepsAtFirstGrowth, 1);
    EXPECT_LT(sweepsAtFirstGrowth, c.sweeps) << "sweeps when the tree file first grew";
  }
  // Every settled sample of `y` against `expected(i)` (NaN while the cell
  // charges) within `tolerance(expected)`: the samples that differ counted,
  // the first of them shown.
  const auto expectSettled = [&](const std::vector<double>& y, const auto& expected, const auto& tolerance,
                                 const char* what) {
    int32_t differ = 0, compared = 0;
    std::string first;
    for (int32_t i = 0; i < static_cast<int32_t>(y.size()); ++i) {
      const double e = expected(i);
      if (std::isnan(e)) continue;
      ++compared;
      if (std::fabs(y[i] - e) <= tolerance(e)) continue;
      if (differ++ == 0) {
        std::ostringstream o;
        o << "point " << i << ": " << y[i] << " A for " << e << " A";
        first = o.str();
      }
    }
    EXPECT_EQ(differ, 0) << what << ": " << differ << " of " << compared << " settled samples differ, first " << first;
  };
  const auto expectTheCell = [&](SeriesRecord* series) {
    ASSERT_NE(series, nullptr) << Lines();
    ASSERT_EQ(Tree::Entries(series), c.sweeps) << Lines();
    {
      // The board's state stored with the series: voltage clamp, the
      // medium range at the first output gain, 5e8 V/A (the nominal
      // calibration's range gain times 1).
      const AmplTree::AmplSeriesRecord* amplSeries = AmplTree::GetSeries(series->AmplStateSeries);
      ASSERT_NE(amplSeries, nullptr);
      const auto* stored = static_cast<const AmplTree::AmplStateRecord*>(Tree::Get(amplSeries, 1));
      ASSERT_NE(stored, nullptr);
      Q9Types::Q9StateRecord board{};
      Q9StateFile::FileToState(stored->State.Bytes, board, false);
      EXPECT_EQ(board.Mode, Q9Types::kVoltageClamp);
      EXPECT_EQ(board.Range, 1);
      EXPECT_EQ(board.Gain, 0);
      EXPECT_DOUBLE_EQ(board.CurrentGain, 5e8);
    }
    for (int32_t n = 1; n <= c.sweeps; ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n));
      const double level = Level(n);
      const auto cell = [&](int32_t i) { return settledAt(i, level); };
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, n));
      ASSERT_EQ(Tree::Entries(sweep), c.leaks > 0 ? 2 : c.traces);
      for (int32_t n = 2; n <= c.traces; ++n) {
        // Every trace of the sweep records the same input: each holds the
        // cell's current at every settled sample, at the blocks' boundaries
        // too when the traces are stored interleaved.
        SCOPED_TRACE("trace " + std::to_string(n));
        const auto* first = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
        const auto* other = static_cast<TraceRecord*>(Tree::Get(sweep, n));
        EXPECT_EQ(other->InterleaveSize > 0, points > 500000) << "stored interleaved";
        for (const TraceRecord* t : {first, other}) {
          const std::vector<double> y = StoredSamples(t);
          ASSERT_EQ(y.size(), static_cast<size_t>(points)) << Lines();
          const double unit = 2 * t->DataFactor;
          expectSettled(y, cell, [&](double e) { return unit + 0.01 * std::fabs(e); }, "the trace");
        }
      }
      auto* main = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      const std::vector<double> y = StoredSamples(main);
      ASSERT_EQ(y.size(), static_cast<size_t>(points)) << Lines();
      const double unit = 2 * main->DataFactor;
      const auto near = [&](double expected) { return unit + 0.01 * std::fabs(expected); };
      if (c.leaks > 0) {
        // A linear cell: the leak pulses, scaled back by the leak size, take
        // the step's whole response off the main trace, which keeps the
        // holding's current at every settled sample; the leak trace holds
        // that response (this sweep's step's), nothing outside the step.
        expectSettled(
            y, [&](int32_t i) { return std::isnan(cell(i)) ? cell(i) : Steady(kHolding); }, near,
            "the leak-subtracted trace");
        const auto* leak = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
        const std::vector<double> l = StoredSamples(leak);
        ASSERT_EQ(l.size(), static_cast<size_t>(points));
        expectSettled(
            l, [&](int32_t i) { return cell(i) - Steady(kHolding); },
            [&](double e) { return 4 * leak->DataFactor / kLeakSize + 0.01 * std::fabs(e); }, "the leak trace");
        continue;
      }
      // Every settled sample the cell's: at the holding before the step and
      // again after it, at this sweep's level on the step (0.5 ms, five
      // time constants, after each change).
      expectSettled(y, cell, near, "the trace");
      // The step: the membrane charging through the access resistance,
      // read a little late (the converters' and the filters' delays, some
      // 80 us at most), then settled at the step's level.
      for (int32_t k = 3; k <= 8; ++k) {
        const double t = k * kInterval;
        EXPECT_GE(y[kFirst + k], Charging(level, t) - unit) << "point " << kFirst + k;
        EXPECT_LE(y[kFirst + k], Charging(level, t - 8e-5) + unit) << "point " << kFirst + k;
      }
    }
  };
  {
    SCOPED_TRACE("the series recorded last");
    expectTheCell(lastSeries());
  }
}

INSTANTIATE_TEST_SUITE_P(Configurations, ConfiguredRig, ::testing::ValuesIn(kConfigurations),
                         [](const ::testing::TestParamInfo<Configuration>& info) { return info.param.name; });

}  // namespace configuredrig
