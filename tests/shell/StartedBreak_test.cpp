// A continuous recording ended by Break with "Save after Break" off, met
// as a user meets it: the program's own start on the simulated rig
// (StartedProgramSupport.h), the stimulus editor's continuous segment, the
// Control window's Break, then what the experiment holds and the next
// series.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "config/Setup.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "stimulus/PgfDialog.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/windows/ModMenus.h"

namespace startedbreak {

using namespace startedprogram;
using namespace startedrecording;

class StartedBreak : public StartedProgram {};

// "Test"'s last segment made continuous and 20 s long in the stimulus
// editor and its second segment 4 s long (the page as wide as the segments
// before the continuous one), "Save after Break" off: Break a second into
// the sweep, before its first page, throws the sweep away: marked not
// stored at once, gone when the next series starts, and no alert. The next series,
// "IV", records whole, every settled sample the resistor's current.
TEST_F(StartedBreak, ABreakBeforeThePageWithoutSaveAfterBreakThrowsTheSweepAwayAndTheRigRecordsOn) {
  constexpr double kResistor = 1e9, kSegment = 20, kPage = 4;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, [](Setup::SettingsRecord& c) {
    c.PgfShow = true;      // the stimulus editor open at the start
    c.BreakStore = false;  // "Save after Break" off
  }));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    run.actions.push_back({[] { pgftest::ChooseInEditor(pgftest::ColumnItem(3, 1), Stim::Continuous); }, nullptr});
    run.actions.push_back({[] { pgftest::ChooseInEditor(pgftest::ColumnItem(3, 3), kSegment); }, nullptr});
    // the second segment 4 s long: the page is as wide as the segments
    // before the continuous one
    run.actions.push_back({[] { pgftest::ChooseInEditor(pgftest::ColumnItem(2, 3), kPage); }, nullptr});
    auto pressed = std::chrono::steady_clock::now();
    auto running = pressed;
    bool seenRunning = false, ran = false;
    size_t breakAt = 0;
    run.busy = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (now - pressed > std::chrono::seconds(60)) return false;
      if (run.next != breakAt) return true;
      // the Break comes once the sweep has run a second
      if (!Continuous::Running()) return true;
      if (!seenRunning) {
        seenRunning = true;
        running = now;
      }
      return now - running < std::chrono::seconds(1);
    };
    int32_t keptSweeps = -1, groups = 0, allSweeps = 0;
    std::vector<SweepSamples> next;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    run.actions.push_back({[&] {
                             pressed = std::chrono::steady_clock::now();
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Test"
                           },
                           nullptr});
    breakAt = run.actions.size();
    run.actions.push_back({[&] {
                             ran = seenRunning;
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kBreak);
                           },
                           [&] {
                             // the sweep marked not stored ("#" before its name)
                             keptSweeps = 0;
                             const Vivero::SeriesRecord* series = LastSeries();
                             void* node = const_cast<Vivero::SeriesRecord*>(series);
                             for (int32_t k = 1; series != nullptr && k <= Tree::Entries(node); ++k)
                               keptSweeps += static_cast<Vivero::SweepRecord*>(Tree::Get(node, k))->Label[0] != '#';
                           }});
    PressSequence(run, pressed, 1, [&] {
      next = LastSeriesSamples(25);
      // every sweep the experiment holds after the next series
      allSweeps = 0;
      void* root = StimBase::State.DataFile.ViveroRoot;
      groups = root != nullptr ? Tree::Entries(root) : 0;
      for (int32_t g = 1; g <= groups; ++g) {
        void* group = Tree::Get(root, g);
        for (int32_t k = 1; k <= Tree::Entries(group); ++k) allSweeps += Tree::Entries(Tree::Get(group, k));
      }
    });  // "IV"
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
    ASSERT_TRUE(run.loopReached);
    std::string all;
    for (const std::string& d : dialogs) all += d + "----\n";
    EXPECT_TRUE(dialogs.empty()) << all;
    EXPECT_TRUE(ran) << "the sweep recorded a second before the Break";
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(keptSweeps, 0) << "the broken sweep marked not stored";
    EXPECT_EQ(allSweeps, 11) << "the broken sweep gone, the next series' sweeps alone";
    ASSERT_EQ(next.size(), 11u) << "the next series";
    ExpectEverySettledSample(next, [](double level) { return level / kResistor; }, 0.005, 1e-13);
  });
}

}  // namespace startedbreak
