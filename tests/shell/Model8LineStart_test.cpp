// The amplifiers of the model-8 line started as a user starts them: the
// settings the program stores for the model 8 (on the Vrl18's main digital
// port) or the model 800 (on the USB, with the Vrl18), the template pool
// the user saved, a cell file, "-SIMULATE". The program's own start finds
// the amplifier and reads its gain back; the rig cables the amplifier's
// headstage, with the model cell on it, to the interface. Then the user's
// actions as the display delivers them: File ▸ New..., the Amplifier window
// from the main menu and -70 mV typed into its V-membrane, the Control
// window from the main menu, the sequence's button; in the rows that change
// the gain, the Amplifier window's gain list moved one entry down and the
// sequence's button again. Every settled sample of every sweep of every
// series, read back from the data file, is compared with the cell's circuit
// computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "sim/amplifier/SimQor8.h"
#include "sim/hid/SimQor800.h"
#include "acquisition/sweeps/StimGen.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/shell/ConfiguredStartSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"

namespace model8linestart {

using namespace startedprogram;
using configuredstart::InAProcessOfItsOwn;
using configuredstart::StoredSamples;

// The cell: seal 10 GOhm, access 5 MOhm, membrane 500 MOhm || 20 pF.
constexpr double kSeal = 10e9, kRs = 5e6, kRm = 500e6, kCm = 20e-12;
constexpr double kHolding = -0.07;  // V
// The step of the first sweep; each sweep steps 10 mV further, each series
// (in the rows that record two) starts 5 mV further again.
constexpr double kLevel = -0.01, kIncrement = -0.01, kSeriesShift = -0.005;
constexpr double kInterval = 1e-4;  // s
constexpr int32_t kFirst = 50, kStepPoints = 100, kTail = 50, kSweeps = 3;
// 1.5 ms after each change of the command: the membrane (tau 0.1 ms) and
// the amplifier's filter settled.
constexpr int32_t kSettle = 15;

double Steady(double v) { return v / kSeal + v / (kRs + kRm); }

struct Row {
  const char* name;
  // the configuration's amplifier: 5 under the program's control, 6 under
  // its front panel's
  uint8_t choice;
  char letter;  // its version: 'B' the model 8, 'C' the model 800
  bool gainChanged = false;  // a second series after the gain list moved one entry down
  bool knobTurned = false;   // the front panel's gain knob turned to 5 mV/pA once the program started
};

const Row kRows[] = {
    {"Model8", 5, 'B'},
    {"Model800", 5, 'C'},
    {"Model8_FrontPanel", 6, 'B', false, true},
    {"Model800_FrontPanel", 6, 'C', false, true},
    {"Model8_GainChanged", 5, 'B', true},
    {"Model800_GainChanged", 5, 'C', true},
};

constexpr double kKnobGain = 5e9;  // V/A, 5 mV/pA: the model 8's gain index 10

// The gain list's entries (V/A; 6 and 13 are gaps), the same for both
// amplifiers.
constexpr double kListGains[19] = {5e6, 1e7, 2e7, 5e7,  1e8,  2e8,  0,    5e8,  1e9, 2e9,
                                   5e9, 1e10, 2e10, 0, 5e10, 1e11, 2e11, 5e11, 1e12};

// A list of a window pressed and released on its entry `entry` (from 0)
// where the open list shows it: the list opens with its present entry at
// the item's text, moved down or up to stay on the screen below the menu
// bar.
void PostListChoose(DialogTypes::DialogRecord& d, int32_t item, int32_t entry) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  if (it == nullptr || d.macWindow == nullptr) {
    ADD_FAILURE() << "no item " << item;
    return;
  }
  const int32_t height = ToolkitMenus::MenuItemHeight();
  const int32_t count = ToolkitMenus::CountMenuItems(it->part.list.menu);
  const auto present = static_cast<int32_t>(std::lround(DialogTypes::ValueAsReal(*it)));
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  const int32_t screen = ToolkitScreen::Config().height, bar = ToolkitScreen::MenuBarHeight();
  int32_t top = c.top + it->rect.top + it->textBase - 12 - present * height;
  if (count * height <= screen - bar) top = std::clamp(top, bar, screen - count * height);
  PostListPress(d, item, 0, 0, top + entry * height + height / 2);
}

// The gain the simulated amplifier holds (V/A).
double AmplifierGain(char letter) {
  return letter == 'C' ? SimQor800::State().gain * 1e9 : SimQor8::CurrentGain();
}

class Model8LineStart : public StartedProgram, public ::testing::WithParamInterface<Row> {
 protected:
  // The settings the program stores for the row's amplifier chosen in the
  // Configuration window, and the template pool the user saved: its first
  // sequence "Step", three sweeps at 100 us, 5 ms at the holding, a step
  // (one level a sweep), 5 ms back, recorded on the current input.
  void StoreTheRig(int32_t series) {
    const Row& r = GetParam();
    std::filesystem::create_directories(P("settings"));
    std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
    ASSERT_TRUE(StoreSettings(P("settings/Torvane.set"), "Torvane", false, [&](Setup::SettingsRecord& s) {
      s.ActiveAmpl = s.OldAmpl = r.choice;
      s.AmplVersion = static_cast<uint8_t>(r.letter);
      s.ADBoard = VrlBase::kVrl18;
      SetupProcs::InitSettings(true);  // the channels and scales of that hardware
      s.Header.NeverStored = false;
      s.AskForData = false;
      s.VerifyExit = false;
      s.SolBaseOn = false;
      s.AutoName = true;
      Strings::AssignStd(s.CommonPath, P("settings/"));
      Strings::AssignStd(s.DataFile, P("rig.dat"));
      Strings::AssignStd(s.PgfFile, P("settings/Rig.pgf"));
    }));
    Stim::InitModule();
    StimFile::InitModule();
    ASSERT_TRUE(PgfPool::GenDefPool());
    // the first sequence once more for a second series, each its own levels
    if (series > 1)
      ASSERT_TRUE(Tree::Copy(PgfBase::PgfPoolTree, Tree::Get(PgfBase::PgfPoolRoot, 1), PgfBase::PgfPoolRoot, 2));
    for (int32_t n = 1; n <= series; ++n) {
      auto* step = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
      ASSERT_NE(step, nullptr);
      Strings::AssignStd(step->EntryName, "Step" + std::to_string(n));
      step->NumberSweeps = kSweeps;
      step->SampleInterval = kInterval;
      step->SweepInterval = 0;
      step->SlowSampling = false;
      step->NumberLeaks = 0;
      auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Get(step, 1));
      ASSERT_NE(ch, nullptr);
      ASSERT_EQ(Tree::Entries(ch), 3);
      ch->Holding = kHolding;
      ch->DacChannel = Setup::Settings.HoldOut;
      ch->StimToDacFlags |= StimGen::ApplyStimScale;
      ch->LeakStoreMode = 0;
      const double durations[3] = {kFirst * kInterval, kStepPoints * kInterval, kTail * kInterval};
      for (int32_t k = 1; k <= 3; ++k) {
        auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, k));
        seg->Duration = durations[k - 1];
        seg->VoltageSource = 0;
        seg->Voltage = k == 2 ? kLevel + (n - 1) * kSeriesShift : kHolding;
        seg->VoltageIncMode = Stim::Increase;
        seg->DeltaVIncrement = k == 2 ? kIncrement : 0.0;
      }
    }
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
  }
};

TEST_P(Model8LineStart, AShortSeriesStoresTheCellsCurrent) {
  const Row& r = GetParam();
  const int32_t seriesCount = r.gainChanged ? 2 : 1;
  ASSERT_NO_FATAL_FAILURE(StoreTheRig(seriesCount));
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\nOffset = 0\nCPipette = 0\nSeal = " << kSeal
                                 << "\nRs = " << kRs << "\nRm = " << kRm << "\nCm = " << kCm << "\n";
  InAProcessOfItsOwn([&] {
    Script run;
    std::string said;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      said += AllText(d) + "\n";
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    auto pressed = std::chrono::steady_clock::now();
    run.busy = [&] {
      return (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
             std::chrono::steady_clock::now() - pressed < std::chrono::seconds(120);
    };
    int32_t board = -1, kind = -1;
    // The user at the amplifier's front panel turns its gain knob.
    if (r.knobTurned) {
      run.actions.push_back({[&] {
                               if (r.letter == 'C') SimQor800::TurnKnob("gain", kKnobGain / 1e9);
                               else SimQor8::SetGainKnob(10);
                             },
                             nullptr});
    }
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, [&] {
                             board = Vrl::GetBoardType();
                             kind = Amplifier::AmplifierKind;
                           }});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); },
                           nullptr});
    double holding = 0;
    run.actions.push_back(
        {[] { PostTypingOver(*Amplifier::DialogPtr, BravikQ9Base::kItemVHold, "-70"); },
         [&] { holding = StimBase::State.Holding; }});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    // Each series: its sequence's button; the samples of every sweep kept,
    // with the gain the amplifier holds and the program's current scale
    // once it ended.
    std::vector<std::vector<std::vector<double>>> series;  // series, sweep, sample
    std::vector<double> gains;                              // V/A, the amplifier's, per series
    std::vector<double> programGains;                       // V/A, the program's current scale, per series
    const auto record = [&](int32_t n) {
      run.actions.push_back({[&, n] {
                               pressed = std::chrono::steady_clock::now();
                               PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst + 2 * (n - 1));
                             },
                             [&] {
                               gains.push_back(AmplifierGain(r.letter));
                               const double scale = Lookups::IGain().Value;
                               programGains.push_back(scale > 0 ? 1 / scale : 0);
                               const Vivero::SeriesRecord* s = startedrecording::LastSeries();
                               std::vector<std::vector<double>> sweeps;
                               for (int32_t w = 1; s != nullptr && w <= Tree::Entries(s); ++w) {
                                 void* sweep = Tree::Get(s, w);
                                 sweeps.push_back(Tree::Entries(sweep) >= 1
                                                      ? StoredSamples(static_cast<const Vivero::TraceRecord*>(
                                                            Tree::Get(sweep, 1)))
                                                      : std::vector<double>{});
                               }
                               series.push_back(sweeps);
                             }});
    };
    record(1);
    long shownGain = -1;  // the gain list's entry before the pick
    if (r.gainChanged) {
      // The gain list pressed and released one entry down: the next gain.
      run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); },
                             nullptr});
      run.actions.push_back({[&] {
                               const DialogTypes::DialogItem* it =
                                   DialogTypes::ItemOf(*Amplifier::DialogPtr, BravikQ9Base::kItemGain);
                               shownGain = it != nullptr ? std::lround(DialogTypes::ValueAsReal(*it)) : -1;
                               if (shownGain >= 0 && shownGain < 18)
                                 PostListChoose(*Amplifier::DialogPtr, BravikQ9Base::kItemGain,
                                                static_cast<int32_t>(shownGain + 1));
                             },
                             nullptr});
      run.actions.push_back(
          {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
      record(2);
    }
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
    ASSERT_TRUE(run.loopReached) << said;
    EXPECT_EQ(board, VrlBase::kVrl18) << "the interface the start opened";
    EXPECT_EQ(kind, r.letter == 'C' ? Amplifier::kQor800 : Amplifier::kQor8) << "the amplifier the start found";
    EXPECT_NEAR(holding, kHolding, 1e-4) << "the holding typed";
    ASSERT_EQ(series.size(), static_cast<size_t>(seriesCount)) << said;
    if (r.knobTurned) EXPECT_DOUBLE_EQ(gains[0], kKnobGain) << "the gain the knob set";
    if (r.gainChanged) {
      // the list's entry and the next one: the gains the amplifier held
      ASSERT_TRUE(shownGain >= 0 && shownGain < 18 && kListGains[shownGain + 1] > 0) << shownGain;
      EXPECT_DOUBLE_EQ(gains[0], kListGains[shownGain]) << "the amplifier's gain before the list moved";
      EXPECT_DOUBLE_EQ(gains[1], kListGains[shownGain + 1]) << "the amplifier's gain after the list moved";
    }
    const int32_t points = kFirst + kStepPoints + kTail;
    for (size_t k = 0; k < series.size(); ++k) {
      SCOPED_TRACE("series " + std::to_string(k + 1));
      EXPECT_DOUBLE_EQ(programGains[k], gains[k]) << "the program's current scale against the amplifier's gain";
      ASSERT_EQ(series[k].size(), static_cast<size_t>(kSweeps)) << said;
      // A unit of the current input at the amplifier's gain (3200 units a
      // volt), twice, for the rounding of input and output.
      const double unit = 2 / (3200.0 * gains[k]);
      for (int32_t n = 1; n <= kSweeps; ++n) {
        SCOPED_TRACE("sweep " + std::to_string(n));
        const std::vector<double>& y = series[k][static_cast<size_t>(n - 1)];
        ASSERT_EQ(y.size(), static_cast<size_t>(points));
        const double level = kLevel + (n - 1) * kIncrement + static_cast<double>(k) * kSeriesShift;
        int32_t differ = 0, compared = 0;
        std::string first;
        for (int32_t i = 0; i < points; ++i) {
          double e = std::nan("");
          if (i < kFirst) {
            e = Steady(kHolding);
          } else if (i < kFirst + kStepPoints) {
            if (i >= kFirst + kSettle) e = Steady(level);
          } else if (i >= kFirst + kStepPoints + kSettle) {
            e = Steady(kHolding);
          }
          if (std::isnan(e)) continue;
          ++compared;
          const double got = y[static_cast<size_t>(i)];
          if (std::fabs(got - e) <= unit + 0.01 * std::fabs(e)) continue;
          if (differ++ == 0) {
            std::ostringstream o;
            o << "point " << i << ": " << got << " A for " << e << " A";
            first = o.str();
          }
        }
        EXPECT_EQ(differ, 0) << differ << " of " << compared << " settled samples differ, first " << first;
        // the membrane charging through the access resistance after the
        // step, in the step's direction
        double peak = 0;
        for (int32_t i = kFirst; i < kFirst + kSettle; ++i)
          peak = std::max(peak, y[static_cast<size_t>(i)] - Steady(level));
        EXPECT_GT(peak, 0.1 * (level - kHolding) / kRs * std::exp(-1.0)) << "the membrane charged";
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Configurations, Model8LineStart, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace model8linestart
