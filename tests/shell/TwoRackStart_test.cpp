// The model 10 on a Vrl1600 of two racks, a board in each, started as a
// user starts it: the settings the program stores for the model 10 with a
// board in the second rack (the start-up dialog's boards list: one board
// in each rack), the template pool the user saved, a cell file giving each
// rack's board a cell of its own, "-SIMULATE". The program's own start-up
// finds both racks' boards and computes every factor; the rig puts the
// second rack's cell on the second board's headstage. Then the user's
// actions: File ▸ New..., the Control window from the main menu, and the
// sequence recorded three times, its channel row set in the stimulus
// editor (open at the start) to the first board's "Stim-1" and "Imon-1",
// then to the second board's "Stim-2" and "Imon-2", then back to the
// first's. Every settled sample of every sweep, read back from the data
// file, is compared with the circuit of the cell on the board recorded.
#include <gtest/gtest.h>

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
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/q9core/Q9Base.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "tests/shell/ConfiguredStartSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/dialogs/ModDialogUt.h"

namespace tworackstart {

using namespace startedprogram;
using configuredstart::InAProcessOfItsOwn;
using configuredstart::StoredSamples;

// The two cells, whole cell, no pipette capacitance, no offset, no noise:
// seal, access, membrane resistance and capacitance. Their currents differ
// at every level by more than twice (a series recorded against the other
// cell cannot pass).
struct Cell {
  double seal, rs, rm, cm;
  double Steady(double v) const { return v / seal + v / (rs + rm); }
};
constexpr Cell kFirstRack{10e9, 5e6, 500e6, 20e-12};
constexpr Cell kSecondRack{5e9, 10e6, 200e6, 10e-12};

constexpr double kHolding = -0.07;  // V
// The step of the first sweep; each sweep steps 10 mV further.
constexpr double kLevel = -0.01, kIncrement = -0.01;
constexpr double kInterval = 1e-4;  // s
constexpr int32_t kFirst = 50, kStepPoints = 100, kTail = 50, kSweeps = 3;
// 1.5 ms after each change of the command: the membranes (tau 0.1 ms) and
// the amplifier's filter settled; the first segment too, which starts from
// whatever the board's stimulus output held before.
constexpr int32_t kSettle = 15;
// The stimulus editor's first channel row: its DA and AD lists.
constexpr int32_t kRow1Da = 236, kRow1Ad = 237;

// The entry (from 1) of an editor's list that reads `text` (0: none).
int16_t EntryReading(int32_t item, const std::string& text) {
  DialogTypes::DialogRecord& d = PgfDialog::Dialog;
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  const int32_t count = it != nullptr ? it->part.list.entryCount : 0;
  for (int16_t e = 1; e <= count; ++e) {
    char shown[256] = {};
    ModDialogUt::GetListText(d, item, e, shown);
    if (text == shown) return e;
  }
  return 0;
}

class TwoRackStart : public StartedProgram {
 protected:
  // The settings the program stores for the model 10 with one board in
  // each rack, and the template pool the user saved: its first sequence
  // "Step", three sweeps at 100 us, 5 ms at the holding, a step (one level
  // a sweep), 5 ms back.
  void StoreTheRig() {
    std::filesystem::create_directories(P("settings"));
    std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
    ASSERT_TRUE(StoreSettings(P("settings/Torvane.set"), "Torvane", false, [&](Setup::SettingsRecord& s) {
      s.ActiveAmpl = s.OldAmpl = 3;  // the model 10
      s.ADBoard = VrlBase::kVrl1600;
      SetupProcs::InitSettings(true);  // the channels and scales of that hardware
      // the start-up dialog's boards list: one board in the first rack, one in the second
      s.AmplBoards = 2;
      s.AmplBoard2 = 1;
      s.Header.NeverStored = false;
      s.AskForData = false;
      s.VerifyExit = false;
      s.SolBaseOn = false;
      s.AutoName = true;
      s.PgfShow = true;  // the stimulus editor open at the start
      Strings::AssignStd(s.CommonPath, P("settings/"));
      Strings::AssignStd(s.DataFile, P("rig.dat"));
      Strings::AssignStd(s.PgfFile, P("settings/Rig.pgf"));
    }));
    Stim::InitModule();
    StimFile::InitModule();
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* step = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(step, nullptr);
    Strings::Assign(step->EntryName, "Step");
    step->NumberSweeps = kSweeps;
    step->SampleInterval = kInterval;
    step->SweepInterval = 0;
    step->SlowSampling = false;
    step->NumberLeaks = 0;
    auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Get(step, 1));
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(Tree::Entries(ch), 3);
    ch->Holding = kHolding;
    ch->StimToDacFlags |= StimGen::ApplyStimScale;
    ch->LeakStoreMode = 0;
    const double durations[3] = {kFirst * kInterval, kStepPoints * kInterval, kTail * kInterval};
    for (int32_t k = 1; k <= 3; ++k) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, k));
      seg->Duration = durations[k - 1];
      seg->VoltageSource = 0;
      seg->Voltage = k == 2 ? kLevel : kHolding;
      seg->VoltageIncMode = Stim::Increase;
      seg->DeltaVIncrement = k == 2 ? kIncrement : 0.0;
    }
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
  }
};

// One series as read back: its trace's name and factor, the samples of
// each sweep.
struct Series {
  std::string trace;
  int32_t amplifier = 0;  // the amplifier the trace says recorded it (from 1)
  double factor = 0;      // A per stored unit
  std::vector<std::vector<double>> sweeps;
};

TEST_F(TwoRackStart, EachRacksBoardRecordsTheCellOnItsHeadstage) {
  ASSERT_NO_FATAL_FAILURE(StoreTheRig());
  std::ofstream(P("racks.cell")) << "Patch = WholeCell\nNoise = 0\nOffset = 0\nCPipette = 0\nSeal = "
                                 << kFirstRack.seal << "\nRs = " << kFirstRack.rs << "\nRm = " << kFirstRack.rm
                                 << "\nCm = " << kFirstRack.cm
                                 << "\nRack2.Patch = WholeCell\nRack2.Noise = 0\nRack2.Offset = 0\nRack2.CPipette = 0"
                                 << "\nRack2.Seal = " << kSecondRack.seal << "\nRack2.Rs = " << kSecondRack.rs
                                 << "\nRack2.Rm = " << kSecondRack.rm << "\nRack2.Cm = " << kSecondRack.cm << "\n";
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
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
    int32_t board = -1, boards = -1, secondRackBoards = -1;
    bool editorOpen = false;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, [&] {
                             board = Vrl::GetBoardType();
                             boards = Q9Base::Q9Boards;
                             secondRackBoards = Q9Base::SecondRackBoards;
                             editorOpen = PgfDialog::Dialog.open;
                           }});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    // Each series: the board's stimulus output and current monitor picked
    // by their names in the editor's first channel row, then the
    // sequence's button.
    std::vector<Series> series;
    std::vector<std::string> missing;  // list entries not found by their names
    const auto record = [&](int32_t number) {
      run.actions.push_back({[&, number] {
                               const std::string n = std::to_string(number);
                               const int16_t da = EntryReading(kRow1Da, "Stim-" + n);
                               const int16_t ad = EntryReading(kRow1Ad, "Imon-" + n);
                               if (da == 0) missing.push_back("Stim-" + n);
                               if (ad == 0) missing.push_back("Imon-" + n);
                               if (da > 0) pgftest::ChooseInEditor(kRow1Da, da - 1);
                               if (ad > 0) pgftest::ChooseInEditor(kRow1Ad, ad - 1);
                             },
                             nullptr});
      run.actions.push_back({[&] {
                               pressed = std::chrono::steady_clock::now();
                               PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Step"
                             },
                             [&] {
                               Series got;
                               const Vivero::SeriesRecord* s = startedrecording::LastSeries();
                               for (int32_t w = 1; s != nullptr && w <= Tree::Entries(s); ++w) {
                                 void* sweep = Tree::Get(s, w);
                                 if (Tree::Entries(sweep) < 1) continue;
                                 const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1));
                                 got.trace = Strings::ToStd(trace->Label);
                                 got.amplifier = trace->AmplIndex;
                                 got.factor = trace->DataFactor;
                                 got.sweeps.push_back(StoredSamples(trace));
                               }
                               series.push_back(got);
                             }});
    };
    record(1);
    record(2);
    record(1);
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("racks.cell")}, run);
    ASSERT_TRUE(run.loopReached) << said;
    EXPECT_EQ(board, VrlBase::kVrl1600) << "the interface the start opened";
    EXPECT_EQ(boards, 2) << "the boards the program's start-up found";
    EXPECT_EQ(secondRackBoards, 1) << "in the second rack";
    ASSERT_TRUE(editorOpen) << "the stimulus editor open at the start";
    for (const std::string& m : missing) ADD_FAILURE() << "no list entry \"" << m << "\"";
    ASSERT_EQ(series.size(), 3u) << said;
    const Cell* const cells[3] = {&kFirstRack, &kSecondRack, &kFirstRack};
    const char* const traces[3] = {"Imon-1", "Imon-2", "Imon-1"};
    const int32_t points = kFirst + kStepPoints + kTail;
    for (size_t k = 0; k < series.size(); ++k) {
      SCOPED_TRACE("series " + std::to_string(k + 1) + ", on " + traces[k]);
      const Series& got = series[k];
      EXPECT_EQ(got.trace, traces[k]) << "the trace the series recorded";
      EXPECT_EQ(got.amplifier, k == 1 ? 2 : 1) << "the board that recorded it";
      ASSERT_EQ(got.sweeps.size(), static_cast<size_t>(kSweeps)) << said;
      ASSERT_GT(got.factor, 0);
      for (int32_t n = 1; n <= kSweeps; ++n) {
        SCOPED_TRACE("sweep " + std::to_string(n));
        const std::vector<double>& y = got.sweeps[static_cast<size_t>(n - 1)];
        ASSERT_EQ(y.size(), static_cast<size_t>(points));
        const double level = kLevel + (n - 1) * kIncrement;
        int32_t differ = 0, compared = 0;
        std::string first;
        for (int32_t i = 0; i < points; ++i) {
          const int32_t segmentStart = i < kFirst ? 0 : i < kFirst + kStepPoints ? kFirst : kFirst + kStepPoints;
          if (i < segmentStart + kSettle) continue;
          const double e = cells[k]->Steady(segmentStart == kFirst ? level : kHolding);
          ++compared;
          // two units of the stored trace (the input's and the output's
          // rounding) and 1 %
          const double got_i = y[static_cast<size_t>(i)];
          if (std::fabs(got_i - e) <= 2 * got.factor + 0.01 * std::fabs(e)) continue;
          if (differ++ == 0) {
            std::ostringstream o;
            o << "point " << i << ": " << got_i << " A for " << e << " A";
            first = o.str();
          }
        }
        EXPECT_EQ(differ, 0) << differ << " of " << compared << " settled samples differ, first " << first;
      }
    }
  });
}

}  // namespace tworackstart
