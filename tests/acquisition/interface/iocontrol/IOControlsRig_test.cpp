// The I/O Control window used as a user uses it on the simulated rig (the
// model-9/10 board with the model cell, the real sweep cycle storing into
// an experiment file): a scale typed into an input's row becomes what the
// recorded sweeps of that input hold, and the solutions typed and chosen
// in the window are the ones the stored sweeps carry, read back from the
// closed and reopened experiment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "config/window/SetupTraces.h"
#include "records/Digitizer.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"

namespace iocontrolrig {

using namespace rigtest;

constexpr double kUnitsPerVolt = 3200.0;  // the board's converters: 16 bits over +-10.24 V
constexpr double kLevel = 0.5;            // volts on DA-1, which the board loops back to AD-1

class IOControlsRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    auto& s = Setup::Settings;
    s.ShowSol = 1;
    s.SolBaseOn = true;
    s.IntSols[0] = 0;
    s.ExtSols[0] = 0;
    s.IOParamShow = true;
    // AD-1's scale is entered by hand in the window.
    Strings::Assign(s.AdcTheo[1].Name, "Probe");
    Strings::Assign(s.AdcTheo[1].Unit, "");
    s.AdcTheo[1].Value = s.AdcTheo[1].DefaultValue = s.AdcTheo[1].LastValue = 1.0;
    s.AdcTheo[1].Source = 16;
    s.AdcTheo[1].Show = true;
    Digitizer::IO.Adc[1].Factor = 1.0;
    // A base of 40 solutions, 101 "Sol1" to 140 "Sol40"; the window opened
    // again to show it.
    std::vector<solbase::Entry> base;
    for (int32_t p = 1; p <= 40; ++p) base.push_back({100 + p, "Sol" + std::to_string(p)});
    solbase::Make(base);
    if (HasFatalFailure()) return;
    IOControls::Shutdown();
    IOControls::InitModule();
    ASSERT_TRUE(IOControls::Initialize());
    // "Step" records AD-1 too: DA-1 held at 0.5 V for the whole sweep.
    auto* ch = AddRecordingChannel(stimTree, step, 1, 1, kLevel, "V");
    ch->StimToDacFlags = 0;
    ch->LinkedChannel = 2;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
    seg->SegmentClass = Stim::Constant;
    seg->StoreKind = Stim::Stored;
    seg->Voltage = kLevel;
    seg->Duration = 0.07;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
    Digitizer::IO.Dac[1].Factor = 1.0;
    Digitizer::IO.Dac[1].Offset = 0.0;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  }
  void TearDown() override {
    solbase::Reset();
    Setup::Settings.ShowSol = 0;
    Setup::Settings.SolBaseOn = false;
    ProtRunRigFixture::TearDown();
  }

  static DialogTypes::DialogItem* It(int32_t item) { return DialogTypes::ItemOf(IOControls::Dialog, item); }
  // What the user types into a field of the window: a double click, the
  // keys, Return, through the main loop.
  static void TypeInto(int32_t item, const char* text) {
    DialogTypes::DialogRecord& d = IOControls::Dialog;
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *It(item)));
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *It(item)));
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    frametest::HeldFramework::Drain();
  }
  // A list entry (from 0) chosen as the popup leaves it.
  static void Choose(int32_t item, int32_t entry) {
    DialogTypes::DialogRecord& d = IOControls::Dialog;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(*It(item), entry));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
  }
  static double Mean(const std::vector<double>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += s[i];
    return sum / static_cast<double>(to - from);
  }
};

// AD-1's scale typed into its row (item 116): the stored sweeps of a run
// afterwards hold the board's 0.5 V times that scale.
TEST_F(IOControlsRig, AScaleTypedIntoAnInputsRowScalesItsRecordedSweeps) {
  ASSERT_NE(It(116), nullptr);
  ASSERT_EQ(It(116)->kind, DialogTypes::KindDrag) << "a scale entered by hand is typed";
  struct Case {
    const char* typed;
    double scale;
  };
  // The number is typed over the one shown; a prefix letter shown stays
  // (the last one, 0.1, shows as "100.0 mV/V").
  for (const Case& c : {Case{"2", 2.0}, Case{"40", 40.0}, Case{"0.1", 0.1}}) {
    SCOPED_TRACE(c.typed);
    TypeInto(116, c.typed);
    ASSERT_DOUBLE_EQ(Setup::Settings.AdcTheo[1].DefaultValue, c.scale) << "stored with the settings";
    ASSERT_TRUE(RunProtocol()) << Lines();
    auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(series), 2);
    for (int32_t w = 1; w <= 2; ++w) {
      // The sequence's second channel: AD-1.
      auto* sweep = Tree::Get(series, w);
      ASSERT_EQ(Tree::Entries(sweep), 2) << "sweep " << w;
      const auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
      const std::vector<double> s = StoredSamples(t);
      ASSERT_EQ(s.size(), 700u) << "sweep " << w;
      EXPECT_NEAR(Mean(s, 50, 650), kLevel * c.scale, 0.005 * kLevel * c.scale) << "sweep " << w;
    }
  }
}

// Solutions typed into the number fields (108 internal, 110 external) and
// chosen from the internal list (106) reach the traces of the next run;
// a number the base does not hold is refused and the run keeps the one in
// force. The experiment closed and opened again holds them.
TEST_F(IOControlsRig, SolutionsTypedAndChosenInTheWindowReachTheStoredSweeps) {
  struct Case {
    const char* what;
    int32_t item;  // 108 or 110 typed, 106 chosen
    const char* typed;
    int32_t entry;
    int32_t internal, external;  // in force for the run
  };
  const Case cases[] = {
      {"internal 105 typed", 108, "105", 0, 105, 0},
      {"external 112 typed", 110, "112", 0, 105, 112},
      {"internal entry 3 chosen", 106, nullptr, 2, 103, 112},
      {"external 7 refused", 110, "7", 0, 103, 112},
      {"internal 137 typed (past entry 30)", 108, "137", 0, 137, 112},
  };
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.typed != nullptr) {
      TypeInto(c.item, c.typed);
    } else {
      Choose(c.item, c.entry);
    }
    EXPECT_EQ(Setup::Settings.IntSols[0], c.internal);
    EXPECT_EQ(Setup::Settings.ExtSols[0], c.external);
    ASSERT_TRUE(RunProtocol()) << Lines();
    runs.push_back({c.internal, c.external});
  }
  // Every run's sweeps, as the file holds them.
  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  auto* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), static_cast<int32_t>(runs.size()));
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(cases[r].what);
    auto* series = Tree::Get(group, static_cast<int32_t>(r + 1));
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
      auto* sweep = Tree::Get(series, w);
      for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
        auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
        EXPECT_EQ(t->IntSolution, runs[r].first) << "sweep " << w << " trace " << n;
        EXPECT_EQ(t->ExtSolution, runs[r].second) << "sweep " << w << " trace " << n;
      }
    }
  }
  // The experiment holds the base's record of every solution a run used
  // (0, "none", is no solution).
  void* solutions = StimBase::State.DataFile.SolRoot;
  ASSERT_NE(solutions, nullptr);
  const std::vector<int32_t> held = solbase::Indices(solutions);
  for (int32_t number : {105, 112, 103, 137}) {
    bool found = false;
    for (int32_t n = 1; n <= Tree::Entries(solutions); ++n) {
      auto* sol = static_cast<Solution::SolutionRecord*>(Tree::Get(solutions, n));
      if (sol->Index != number) continue;
      found = true;
      EXPECT_EQ(std::string(sol->Name), "Sol" + std::to_string(number - 100));
    }
    EXPECT_TRUE(found) << number << " among " << ::testing::PrintToString(held);
  }
}

// An amplifier the program does not control (the Configuration's choice 7,
// "model 7") in front of the rig's board, its current monitor cabled to
// AD-0 and its command to DA-0: the gain the user types in mV/pA into the
// current-gain row (item 112) scales the current the next run records. The
// board's own gain typed: the cell's current, the step of 50 mV over the
// cell's input resistance; twice that gain typed: half of it.
TEST_F(IOControlsRig, ACurrentGainTypedForAnOutsideAmplifierScalesItsRecordedCurrent) {
  const uint8_t savedActive = AmplSettings::ActiveAmpl, savedOld = AmplInit::OldAmpl;
  struct Restored {
    uint8_t active, old;
    ~Restored() {
      KdrlBoards::SetWaitHandler(nullptr);
      KdrlBoards::SetClockHandler(nullptr);
      AmplSettings::ActiveAmpl = active;
      AmplInit::OldAmpl = old;
      Amplifier::ActiveAmplToAmplKind();
    }
  } restored{savedActive, savedOld};
  // The interface's start waits on the rig's clock, as on "-SIMULATE".
  KdrlBoards::SetWaitHandler(&BoardWait);
  KdrlBoards::SetClockHandler(&RigClock);
  ASSERT_EQ(Amplifier::ChangeAmplifier(7), 7) << Lines();
  ASSERT_EQ(StimBase::State.AmplifierKind, Amplifier::kNone);
  ASSERT_EQ(Vrl::Status(), 1) << "the rig's interface is open again";
  // The Configuration's channel lists for the cabling; the current-gain row
  // shown.
  ASSERT_TRUE(SetupTraces::ChangeCurrentIn(0));
  ASSERT_TRUE(SetupTraces::ChangeHoldOut(0));
  Lookups::IGain().Show = true;
  ASSERT_EQ(Lookups::IGain().Source, 16) << "a gain entered by hand";
  IOControls::Shutdown();
  IOControls::InitModule();
  ASSERT_TRUE(IOControls::Initialize());
  ASSERT_NE(It(112), nullptr);

  // The board as the outside amplifier: its gain at its registers (V/A).
  Play();
  const double board = AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  ASSERT_GT(board, 0);
  StepFrom(-0.02, 0);
  const double input = rigtest::kCellInput;
  for (const double times : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << times << " x the board's gain");
    char typed[32];
    std::snprintf(typed, sizeof typed, "%.6g", board * times * 1e-9);  // mV/pA
    TypeInto(112, typed);
    EXPECT_NEAR(Lookups::IGain().Value, 1 / (board * times), 1e-5 / (board * times)) << "held in A/V";
    ASSERT_TRUE(RunProtocol()) << Lines();
    auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(series, nullptr);
    const auto* t = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
    const std::vector<double> s = StoredSamples(t);
    ASSERT_EQ(s.size(), 700u);
    const double step = Mean(s, 400, 590) - Mean(s, 20, 95);
    const double expected = 0.05 / input / times;
    EXPECT_NEAR(step, expected, 0.02 * expected);
  }
}

}  // namespace iocontrolrig
