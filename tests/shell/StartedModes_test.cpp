// Ways of recording that a user chooses at the start or while recording,
// met in the whole program started on the simulated rig
// (StartedProgramSupport.h) and read back from the experiment file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace startedmodes {

using namespace startedprogram;
using namespace startedrecording;

class StartedModes : public StartedProgram {};

void RefuseEveryOpening(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  const auto refuse = BoardControl<VrlSim_SetOpenFailures_t>("VrlSim_SetOpenFailures");
  ASSERT_NE(refuse, nullptr);
  refuse(-1);
}
void DefineTorvaneWithoutABoard() {
  DefineTorvane();
  Torvane::AfterConfiguration = &RefuseEveryOpening;
}

// Demo Mode, chosen at the start when the board does not open ("\"Demo\"
// Mode" to the start's question): a series the Control window starts asks
// "Acquire demo data?" and, answered "Yes", stores demo data; the next
// series asks no more. Each sweep's
// current input echoes the stimulus the sweep plays, in converter units,
// amplified by the amplifier's current-range index (6 x range + gain of its
// present state): every sample of the stored current is that code over
// the stimulus scale (16-bit converters of 10.24 V: 3200 codes a volt)
// times the trace's factor. Sweeps that differ (the "IV" steps) and a
// second series show that each sweep echoes its own stimulus.
TEST_F(StartedModes, DemoModeStoresEachSweepsStimulusAsItsCurrent) {
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    int32_t started = 0, acquireDemo = 0;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (ItemWithText(d, "\"Demo\" Mode") != 0) {
        ++started;
        return dialogtest::Click(ItemWithText(d, "\"Demo\" Mode"));
      }
      const std::string text = AllText(d);
      if (text.find("Cannot start acquiring: AD-board is not initialized.") != std::string::npos &&
          text.find("Acquire demo data?") != std::string::npos) {
        ++acquireDemo;
        return dialogtest::Click(ItemWithText(d, "Yes"));
      }
      return {};
    };
    struct Recorded {
      std::vector<SweepSamples> sweeps;
      std::vector<double> factors;
      int32_t rangeIndex = 0;
      int32_t series = 0;
    };
    Recorded first, second;
    const auto take = [](Recorded& r) {
      r.sweeps = LastSeriesSamples(0);
      void* series = const_cast<Vivero::SeriesRecord*>(LastSeries());
      for (int32_t k = 1; series != nullptr && k <= Tree::Entries(series); ++k)
        r.factors.push_back(static_cast<Vivero::TraceRecord*>(Tree::Get(Tree::Get(series, k), 1))->DataFactor);
      r.rangeIndex = 6 * Q9Types::State.Range + Q9Types::State.Gain;
      void* root = StimBase::State.DataFile.ViveroRoot;
      r.series = root != nullptr && Tree::Entries(root) > 0 ? Tree::Entries(Tree::Get(root, 1)) : 0;
    };
    bool open = true;
    auto pressed = std::chrono::steady_clock::now();
    run.actions.push_back({[] {}, [&] { open = Vrl::Status() != 0; }});
    RecordInANewExperiment(run, pressed, 1, [&] { take(first); });  // "IV"
    PressSequence(run, pressed, 1, [&] { take(second); });
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run, &DefineTorvaneWithoutABoard);
    ASSERT_TRUE(run.loopReached);
    std::string all;
    for (const std::string& d : dialogs) all += d + "----\n";
    EXPECT_EQ(started, 1) << all;
    EXPECT_FALSE(open) << "the interface left closed";
    EXPECT_EQ(acquireDemo, 1) << "asked at the first series only: " << all;
    EXPECT_EQ(dialogs.size(), 2u) << all;
    const double stimScale = Setup::Settings.VCStimScale;  // command volts per DAC volt
    ASSERT_GT(stimScale, 0);
    int32_t number = 0;
    for (const Recorded* r : {&first, &second}) {
      SCOPED_TRACE(++number == 1 ? "the first series" : "the second series");
      EXPECT_EQ(r->series, number);
      ASSERT_GT(r->rangeIndex, 1) << "an index that shows";
      ASSERT_EQ(r->sweeps.size(), 11u);
      ASSERT_EQ(r->factors.size(), 11u);
      for (size_t k = 0; k < r->sweeps.size(); ++k)
        for (size_t i = 0; i < r->sweeps[k].trace.size(); ++i) {
          const double level = r->sweeps[k].level[i];
          if (std::isnan(level)) continue;
          const double code = std::clamp(std::round(level / stimScale * 3200) * r->rangeIndex, -32768.0, 32767.0);
          ASSERT_NEAR(r->sweeps[k].trace[i], code * r->factors[k], 1e-6 * std::fabs(code * r->factors[k]) + 1e-18)
              << "sweep " << k + 1 << ", sample " << i;
        }
      ExpectEverySettledSample(r->sweeps, [](double) { return 0.0; }, 0, 1);  // the levels of their own
    }
  });
}

}  // namespace startedmodes
