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
#include "base/IOBase.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "acquisition/sweeps/Continuous.h"
#include "sim/start/SimStart.h"
#include "stimulus/PgfDialog.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace startedmodes {

using namespace startedprogram;
using namespace startedrecording;

class StartedModes : public StartedProgram {
 protected:
  void BreakAContinuousRecording(bool chart);
};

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

// A continuous recording ended by Break (in the full program, or in the
// chart recorder when `chart`): the "Test" sequence's last
// segment made continuous, 20 s long and at -50 mV in the stimulus editor
// (open at the start), with "Save after Break" on. Break from the Control
// window once the sweep has recorded for a second ends it: the sweep stays
// stored with every point recorded up to the break, each the resistor's
// current at its level, whole in the data file, and the stored stimulus's
// continuous segment shortened to what was recorded ((points - its first
// point) x the sample interval). The continuous segment plays no points of
// its own: all through it the output holds the holding it had before the
// series (the amplifier's 0 mV), not the segment's -50 mV, and the resistor
// draws the holding's current. The next series records and breaks alike,
// and the first series stays as it was.
void StartedModes::BreakAContinuousRecording(bool chart) {
  constexpr double kResistor = 1e9, kSegment = 20, kSegmentLevel = -0.05;
  ASSERT_NO_FATAL_FAILURE(StoreRig(
      dir_, 2, 'Q', VrlBase::kVrl18,
      [](Setup::SettingsRecord& c) {
        c.PgfShow = true;     // the stimulus editor open at the start
        c.BreakStore = true;  // "Save after Break"
      },
      chart));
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
    // The editor's third segment of "Test": continuous, then 20 s, then a
    // level of its own (a value, not the holding).
    run.actions.push_back({[] { pgftest::ChooseInEditor(pgftest::ColumnItem(3, 1), Stim::Continuous); }, nullptr});
    run.actions.push_back({[] { pgftest::ChooseInEditor(pgftest::ColumnItem(3, 3), kSegment); }, nullptr});
    run.actions.push_back({[] { pgftest::ChooseInEditor(pgftest::ColumnItem(3, 9), 0); }, nullptr});
    run.actions.push_back({[] { pgftest::EnterInEditor(pgftest::ColumnItem(3, 2), kSegmentLevel); }, nullptr});
    // The word the amplifier's stimulus input has on the board.
    const auto output = BoardControl<VrlSim_Output_t>("VrlSim_Output");
    ASSERT_NE(output, nullptr);
    const auto played = [&output] { return output(VrlBase::kVrl18, Setup::Settings.HoldOut); };
    struct Series {
      std::vector<SweepSamples> sweeps;
      int32_t before = 0, during = 0;  // the output's word before the series and in the continuous segment
      double level = 0;                // the continuous segment's level as stored
      int32_t points = 0, series = 0;
      double interval = 0, segmentStart = 0, segment = 0;
      std::uintmax_t fileBytes = 0;
    };
    const auto take = [](Series& r) {
      r.sweeps = LastSeriesSamples(25);
      const Vivero::SeriesRecord* series = LastSeries();
      void* root = StimBase::State.DataFile.ViveroRoot;
      r.series = root != nullptr && Tree::Entries(root) > 0 ? Tree::Entries(Tree::Get(root, 1)) : 0;
      if (series == nullptr || Tree::Entries(const_cast<Vivero::SeriesRecord*>(series)) != 1) return;
      auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(const_cast<Vivero::SeriesRecord*>(series), 1));
      const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1));
      r.points = trace->DataPoints;
      r.interval = trace->XInterval;
      void* stim = Tree::Get(StimBase::State.DataFile.StimRoot, sweep->StimIndex);
      void* channel = stim != nullptr ? Tree::Get(stim, 1) : nullptr;
      for (int32_t j = 1; channel != nullptr && j <= Tree::Entries(channel); ++j) {
        const auto* segment = static_cast<const Stim::StimSegmentRecord*>(Tree::Get(channel, j));
        if (segment->SegmentClass == Stim::Continuous) {
          r.segment = segment->Duration;
          r.level = segment->Voltage;
          break;
        }
        r.segmentStart += segment->Duration;
      }
      std::error_code e;
      r.fileBytes = std::filesystem::file_size(StimBase::State.DataFile.DataFileName, e);
    };
    Series first, second, firstAgain;
    auto pressed = std::chrono::steady_clock::now();
    auto running = pressed;
    bool seenRunning = false;
    std::vector<size_t> breaks;  // the actions that press Break
    run.busy = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (now - pressed > std::chrono::seconds(60)) return false;
      if (std::find(breaks.begin(), breaks.end(), run.next) == breaks.end()) return true;
      // the next action is a Break: it comes once the sweep has run a second
      if (!Continuous::Running()) return true;
      if (!seenRunning) {
        seenRunning = true;
        running = now;
      }
      return now - running < std::chrono::seconds(1);
    };
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    for (Series* r : {&first, &second}) {
      run.actions.push_back({[&, r] {
                               pressed = std::chrono::steady_clock::now();
                               seenRunning = false;
                               r->before = played();
                               PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Test"
                             },
                             nullptr});
      breaks.push_back(run.actions.size());
      run.actions.push_back({[&, r] {
                               r->during = played();
                               PostItemClick(ControlDialog::Dialog, ControlDialog::kBreak);
                             },
                             [&take, r, &firstAgain, &second] {
                               take(*r);
                               if (r != &second) return;
                               // the first series read back again after the second
                               void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
                               firstAgain.sweeps = SeriesSamples(
                                   group != nullptr && Tree::Entries(group) >= 1
                                       ? static_cast<const Vivero::SeriesRecord*>(Tree::Get(group, 1))
                                       : nullptr,
                                   25);
                             }});
    }
    Start(dir_, {"-NOLOGO", "-SIMULATE", P(chart ? "settings/Scriva.set" : "settings/Torvane.set"), P("resistor.cell")},
          run, chart ? &DefineScriva : &DefineTorvane);
    ASSERT_TRUE(run.loopReached);
    std::string all;
    for (const std::string& d : dialogs) all += d + "----\n";
    EXPECT_TRUE(dialogs.empty()) << all;
    int32_t number = 0;
    for (const Series* r : {&first, &second}) {
      SCOPED_TRACE(++number == 1 ? "the first series" : "the second series");
      EXPECT_EQ(r->series, number);
      ASSERT_EQ(r->sweeps.size(), 1u) << "the sweep kept after the break";
      ASSERT_GT(r->interval, 0);
      const auto planned = static_cast<int32_t>(std::lround((r->segmentStart + kSegment) / r->interval));
      EXPECT_GE(r->points * r->interval, r->segmentStart + 0.5) << "a second of recording, at least half of it kept";
      EXPECT_LT(r->points, planned / 2) << "ended by the break, not by itself";
      EXPECT_EQ(r->sweeps[0].trace.size(), static_cast<size_t>(r->points)) << "every point whole in the data file";
      EXPECT_NEAR(r->segment, (r->points - std::lround(r->segmentStart / r->interval)) * r->interval,
                  0.5 * r->interval)
          << "the continuous segment as long as what was recorded";
      EXPECT_EQ(r->level, kSegmentLevel) << "the level entered, stored with the segment";
      EXPECT_NEAR(r->during, r->before, 2) << "the continuous segment plays the holding";
      ExpectEverySettledSample(r->sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    }
    ASSERT_EQ(firstAgain.sweeps.size(), 1u);
    EXPECT_TRUE(firstAgain.sweeps[0].trace == first.sweeps[0].trace) << "the first series as it was stored";
  });
}

TEST_F(StartedModes, AContinuousRecordingEndedByBreakKeepsWhatItRecorded) { BreakAContinuousRecording(false); }

// The chart recorder alike, started as its user starts it on the simulated
// rig with its own settings and template pool (its "Test" sequence on the
// amplifier's stimulus input, stepping to two levels of its own before the
// segment made continuous).
TEST_F(StartedModes, TheChartRecordersRecordingEndedByBreakKeepsWhatItRecorded) { BreakAContinuousRecording(true); }

// The application menu's "Quit Torvane" picked with the mouse.
void PostQuit() {
  ToolkitMenus::MenuRef m = ToolkitMenus::GetMenuHandle(1);
  int16_t item = 0;
  for (int16_t i = 1; m != nullptr && i <= ToolkitMenus::CountMenuItems(m); ++i) {
    char text[80] = {};
    ToolkitMenus::GetMenuItemText(m, i, text, sizeof text);
    if (std::string(text) == "Quit Torvane") item = i;
  }
  if (item == 0) {
    ADD_FAILURE() << "no Quit in the application menu";
    return;
  }
  PostPick(1, item);
}

// Quitting while a continuous recording runs (the "Test" sequence's last
// segment made continuous and 20 s long in the stimulus editor, "Save after
// Break" on): "Quit Torvane" from the application menu a second into the
// sweep ends the recording as a Break does and the program ends. The
// experiment read back after the end holds the sweep with every point
// recorded up to the quit, each the resistor's current at its level, whole
// in the data file. The program started again records "IV" whole against
// the resistor.
TEST_F(StartedModes, QuittingDuringAContinuousRecordingKeepsWhatItRecordedAndTheNextStartRecords) {
  constexpr double kResistor = 1e9, kSegment = 20;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, [](Setup::SettingsRecord& c) {
    c.PgfShow = true;     // the stimulus editor open at the start
    c.BreakStore = true;  // "Save after Break"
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
    std::string experiment;
    auto pressed = std::chrono::steady_clock::now(), running = pressed;
    bool seenRunning = false, quitNext = false, quitWhileRecording = false;
    run.busy = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (now - pressed > std::chrono::seconds(60)) return false;
      if (!quitNext || !Continuous::Running()) return true;
      if (!seenRunning) {
        seenRunning = true;
        running = now;
        experiment = Strings::ToStd(StimBase::State.DataFile.DataFileName);
      }
      return now - running < std::chrono::seconds(1);
    };
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    run.actions.push_back({[&] {
                             pressed = std::chrono::steady_clock::now();
                             quitNext = true;
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Test"
                           },
                           nullptr});
    run.actions.push_back({[&] {
                             quitNext = false;
                             quitWhileRecording = Continuous::Running();
                             PostQuit();
                           },
                           nullptr});
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
    ASSERT_TRUE(run.loopReached);
    EXPECT_TRUE(quitWhileRecording);
    std::string all;
    for (const std::string& d : dialogs) all += d + "----\n";
    EXPECT_TRUE(dialogs.empty()) << all;
    std::ofstream(P("experiment")) << experiment;
  });
  // The experiment as the program left it, read back by a process of its own.
  InAProcessOfItsOwn([&] {
    std::string experiment;
    std::getline(std::ifstream(P("experiment")), experiment);
    ASSERT_FALSE(experiment.empty());
    FileIO::ModuleInit();
    IOBase::Initialize();
    std::vector<int16_t> scratch(1 << 16);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    StimBase::State.MaxSamplePoints = 1 << 20;
    Strings::AssignStd(Setup::Settings.DataFile, experiment);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true)) << experiment;
    void* root = StimBase::State.DataFile.ViveroRoot;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(Tree::Entries(root), 1);
    ASSERT_EQ(Tree::Entries(Tree::Get(root, 1)), 1) << "one series";
    const Vivero::SeriesRecord* series = LastSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(const_cast<Vivero::SeriesRecord*>(series)), 1) << "the sweep kept";
    auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(const_cast<Vivero::SeriesRecord*>(series), 1));
    const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1));
    double segmentStart = 0;
    void* stim = Tree::Get(StimBase::State.DataFile.StimRoot, sweep->StimIndex);
    void* channel = stim != nullptr ? Tree::Get(stim, 1) : nullptr;
    for (int32_t j = 1; channel != nullptr && j <= Tree::Entries(channel); ++j) {
      const auto* segment = static_cast<const Stim::StimSegmentRecord*>(Tree::Get(channel, j));
      if (segment->SegmentClass == Stim::Continuous) break;
      segmentStart += segment->Duration;
    }
    ASSERT_GT(trace->XInterval, 0);
    const auto planned = static_cast<int32_t>(std::lround((segmentStart + kSegment) / trace->XInterval));
    EXPECT_GE(trace->DataPoints * trace->XInterval, segmentStart + 0.5) << "a second of recording, at least half kept";
    EXPECT_LT(trace->DataPoints, planned / 2) << "ended by the quit, not by itself";
    const std::vector<SweepSamples> sweeps = LastSeriesSamples(25);
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps[0].trace.size(), static_cast<size_t>(trace->DataPoints)) << "every point whole in the data file";
    ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    FileIO::CloseFiles(false);
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
  });
  // The next start.
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    std::vector<SweepSamples> iv;
    auto pressed = std::chrono::steady_clock::now();
    RecordInANewExperiment(run, pressed, 1, [&] { iv = LastSeriesSamples(25); });  // "IV"
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
    ASSERT_TRUE(run.loopReached);
    std::string all;
    for (const std::string& d : dialogs) all += d + "----\n";
    EXPECT_TRUE(dialogs.empty()) << all;
    ASSERT_EQ(iv.size(), 11u);
    ExpectEverySettledSample(iv, [](double level) { return level / kResistor; }, 0.005, 1e-13);
  });
}

}  // namespace startedmodes
