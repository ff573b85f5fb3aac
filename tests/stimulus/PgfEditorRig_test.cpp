// The stimulus template editor on the simulated rig (the model-9/10 board
// with the model cell, the real sweep cycle storing into an experiment
// file): a sequence changed in the editor's fields as a user types into
// them, the pool saved and loaded again through the editor's SAVE and LOAD
// buttons and the file chooser, then the sequence recorded with the
// editor's Execute. The recorded current must be the model cell's answer to
// the typed steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/Digitizer.h"
#include "shell/ControlDialog.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfProcs.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Shell.h"

namespace pgfeditorrig {

using namespace rigtest;
using Samples = std::vector<double>;

// The cell: seal 10 GOhm, access 5 MOhm, membrane 20 pF and 500 MOhm;
// its steady input resistance, the seal beside access and membrane.
constexpr double kInput = 1.0 / (1.0 / 10e9 + 1.0 / (5e6 + 500e6));

using pgftest::ColumnItem;  // the segment table: column c (segment c), field j
constexpr int32_t kLoad = 22, kSave = 23;

class PgfEditorRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 1;
    PgfBase::ChnScrollOffset = 0;
    PgfBase::ActiveChnIndex = 1;
    PgfBase::SegScrollOffset = 0;
    // The sequence as the editor makes one: its relevant segments the pulse.
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
    ch->RelevantXSegment = 2;
    ch->RelevantYSegment = 2;
    Strings::AssignStd(Setup::Settings.PgfFile, P("rig.pgf"));
    // The program's menu bar, as start-up makes it (its Edit menu copies
    // the window in front).
    menus_.Install();
    Setup::Settings.PgfShow = true;
    Setup::Settings.PgfLeft = 100;
    Setup::Settings.PgfTop = 60;
    ASSERT_TRUE(PgfDialog::Initialize());
    ModDialog::BringToFront(PgfDialog::Dialog);
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(files_.empty()) << files_.size() << " file choices were not used";
    EXPECT_TRUE(names_.empty()) << names_.size() << " names were not used";
    PgfDialog::Shutdown();
    // LOAD replaced the rig's pool tree by the one read from the file (and
    // let the old one go): the machinery's stop ends the pool in use.
    if (PgfBase::PgfPoolTree != stimTree) stimTree = PgfBase::PgfPoolTree;
    menus_.Remove();
    ProtRunRigFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }

  // The file chooser answered with a name in the test's folder, by a click
  // on its OK button (the chooser reads its fields then).
  // The one-line name dialog (150) answered with the next name and OK.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<PgfEditorRig*>(user);
    if (templateId == 150 && !self->names_.empty()) {
      ToolkitDialogs::SetDialogItemText(d, 4, self->names_.front().c_str());
      self->names_.pop_front();
      itemHit = 1;
      return true;
    }
    if (templateId != 3901 || self->files_.empty()) return false;
    dialogtest::ChooseFirst(d, self->P(""), self->files_);
    return false;
  }

  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(PgfDialog::Dialog, n); }
  static void TypeInto(int32_t item, const char* text) { pgftest::TypeIntoEditor(item, text); }
  static void Click(int32_t item) { pgftest::ClickEditor(item); }
  // A list entry (from 0) chosen as the popup chooses it.
  static void Choose(int32_t item, int32_t entry) { pgftest::ChooseInEditor(item, entry); }

  static StimSegmentRecord* Pulse() {
    return static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(Tree::Get(PgfBase::PgfPoolRoot, 1), 1), 2));
  }

  // The mean over samples [from, to).
  static double Mean(const Samples& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += s[i];
    return sum / static_cast<double>(to - from);
  }

  // Execute in the editor, the protocol machinery run on the rig's clock
  // until the sequence has been recorded; the recorded series.
  const SeriesRecord* Execute() {
    Click(PgfFill::kExecute);
    const double end = RigClock() + 10.0;
    ProtRun::NextProtocol();
    while (StimBase::State.Acquiring && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }

  std::deque<std::string> files_, names_;
  menutest::ProgramMenus menus_;
};

// "Step" changed in the editor: its pulse a typed value of -20 mV for
// 30 ms, rising 10 mV a sweep, three sweeps. SAVE writes the pool; the
// pulse is then typed to 0 mV and LOAD reads the saved pool back. Execute
// records three sweeps whose pulses draw the cell's current for -20, -10
// and 0 mV against the holding of -70 mV, for 30 ms from 10 ms on.
TEST_F(PgfEditorRig, ASequenceTypedInTheEditorIsSavedLoadedAndRecorded) {
  Choose(ColumnItem(2, 9), 0);  // the pulse's voltage: "val", not a parameter
  ASSERT_EQ(Pulse()->VoltageSource, 0);
  TypeInto(ColumnItem(2, 2), "-20");  // mV
  TypeInto(ColumnItem(2, 3), "30");  // ms
  TypeInto(ColumnItem(2, 5), "10");  // the voltage's increment, mV
  TypeInto(PgfFill::kSweepNo, "3");
  EXPECT_NEAR(Pulse()->Voltage, -0.02, 1e-12);
  EXPECT_NEAR(Pulse()->Duration, 0.03, 1e-12);
  EXPECT_NEAR(Pulse()->DeltaVIncrement, 0.01, 1e-12);
  EXPECT_EQ(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1))->NumberSweeps, 3);

  files_ = {"edited.pgf"};
  Click(kSave);
  ASSERT_TRUE(std::filesystem::exists(P("edited.pgf"))) << Lines();
  TypeInto(ColumnItem(2, 2), "0");
  ASSERT_NEAR(Pulse()->Voltage, 0.0, 1e-12);
  files_ = {"edited.pgf"};
  Click(kLoad);
  ASSERT_NE(Pulse(), nullptr) << Lines();
  EXPECT_NEAR(Pulse()->Voltage, -0.02, 1e-9) << "the saved pool read back";
  EXPECT_NEAR(Pulse()->Duration, 0.03, 1e-9);

  Click(PgfFill::kExecute);
  const double end = RigClock() + 10.0;
  ProtRun::NextProtocol();
  while (StimBase::State.Acquiring && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_FALSE(StimBase::State.Acquiring) << Lines();
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 3);
  for (int32_t w = 1; w <= 3; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w));
    const auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
    const Samples s = StoredSamples(trace);
    // 10 ms holding, 30 ms pulse, 10 ms holding at 100 us.
    ASSERT_EQ(s.size(), 500u);
    const double level = -0.02 + 0.01 * (w - 1);
    const double holding = Mean(s, 10, 90), pulse = Mean(s, 150, 390), after = Mean(s, 420, 490);
    EXPECT_NEAR(holding, kHolding / kInput, 0.01 * std::fabs(kHolding / kInput));
    EXPECT_NEAR(pulse - holding, (level - kHolding) / kInput, 0.01 * std::fabs((level - kHolding) / kInput));
    EXPECT_NEAR(after, holding, 0.01 * std::fabs(kHolding / kInput)) << "the pulse ends after 30 ms";
  }
}

// A pool merged and listed through the editor. "Step", typed to a pulse of
// -30 mV for 20 ms over two sweeps, is saved with SAVE; typed back to 0 mV,
// the pool takes the saved file with MERGE: its "Step" is not unique, the
// user gives it the new name "Merged", which becomes the pool's second
// sequence. Chosen in the sequence row, LIST writes its listing to the
// Notebook (its name and number, its two sweeps, its three segments), Edit
// > Copy puts the same lines on the clipboard, and
// Execute records it: the pulse draws the cell's current for -30 mV, not
// for the 0 mV of the pool's own "Step".
TEST_F(PgfEditorRig, APoolMergedInTheEditorIsListedAndRecorded) {
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-30");
  TypeInto(ColumnItem(2, 3), "20");
  TypeInto(PgfFill::kSweepNo, "2");
  files_ = {"saved.pgf"};
  Click(kSave);
  ASSERT_TRUE(std::filesystem::exists(P("saved.pgf"))) << Lines();
  TypeInto(ColumnItem(2, 2), "0");
  ASSERT_NEAR(Pulse()->Voltage, 0.0, 1e-12);

  files_ = {"saved.pgf"};
  names_ = {"Merged"};
  Alert::ClearQuestions();
  Alert::QueueAnswers({3});  // "Stimulus name "Step" is not unique!": a new name
  Click(24);                 // MERGE
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 2) << Lines();
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions()[0].text, "Stimulus name \"Step\" is not unique!");
  auto* merged = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 2));
  EXPECT_STREQ(merged->EntryName, "Merged");
  EXPECT_NEAR(Pulse()->Voltage, 0.0, 1e-12) << "the pool's own Step kept";

  Click(7);  // the second sequence's switch
  ASSERT_EQ(PgfBase::ActiveSeqIndex, 2);
  NotebookCapture::ClearLines();
  Click(27);  // LIST
  std::vector<std::string> listed;
  for (const auto& l : NotebookCapture::Lines()) listed.push_back(l.text);
  ASSERT_GE(listed.size(), 3u) << Lines();
  EXPECT_EQ(listed[0], "PGF-stimulus: Merged,  Sequence: 2");
  EXPECT_EQ(listed[1], "TIMING:");
  EXPECT_EQ(listed[2].rfind("NumberSweeps: 2,", 0), 0u) << listed[2];
  std::string segments;
  for (const std::string& line : listed)
    if (line.size() > 3 && line[1] == ':' && line.find("Constant,") != std::string::npos) segments += line.substr(0, 2);
  EXPECT_EQ(segments, "1:2:3:") << Lines();
  // Edit > Copy with the editor in front puts the same lines on the
  // clipboard, and nothing in the Notebook.
  ToolkitClipboard::ClearCurrentScrap();
  NotebookCapture::ClearLines();
  menutest::Pick(ModMenus::EditMenu, "Copy");
  std::string copied;
  EXPECT_TRUE(ToolkitClipboard::GetText(copied));
  std::string want;
  for (const std::string& line : listed) want += line + "\r";
  EXPECT_EQ(copied, want);
  EXPECT_TRUE(NotebookCapture::Lines().empty()) << Lines();

  const SeriesRecord* series = Execute();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 2);
  for (int32_t w = 1; w <= 2; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w));
    const Samples s = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1)));
    // 10 ms holding, 20 ms pulse, 10 ms holding at 100 us.
    ASSERT_EQ(s.size(), 400u);
    const double holding = Mean(s, 10, 90), pulse = Mean(s, 150, 290);
    EXPECT_NEAR(pulse - holding, (-0.03 - kHolding) / kInput, 0.01 * std::fabs((-0.03 - kHolding) / kInput));
  }
}

// A channel added in the editor's channel rows. The rig's voltage monitor
// is cabled to the configured voltage input (one volt a volt); "Step" is
// typed to a pulse of -20 mV for 30 ms, one sweep. On the empty second row
// the AD list's entry of that input makes channel 2, recording it beside
// channel 1's current. Execute records both: trace 2 holds the potential
// the headstage applied, -70 mV around the typed -20 mV pulse; trace 1
// stays the cell's current.
TEST_F(PgfEditorRig, AChannelAddedInTheEditorRecordsTheVoltageMonitor) {
  const int32_t input = Setup::Settings.VoltageIn;
  AmplCell::AttachVmon(input, 1.0);
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-20");
  TypeInto(ColumnItem(2, 3), "30");
  TypeInto(PgfFill::kSweepNo, "1");
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  ASSERT_EQ(Tree::Entries(sequence), 1);
  Choose(pgftest::RowItem(2, 2), input);  // the AD list: AD-0, AD-1, ...
  ASSERT_EQ(Tree::Entries(sequence), 2) << Lines();
  const auto* added = static_cast<ChannelRecord*>(Tree::Get(sequence, 2));
  EXPECT_EQ(added->AdcKind, 1);
  EXPECT_EQ(added->AdcChannel, input);
  EXPECT_TRUE(added->DoWrite) << "stored";

  const SeriesRecord* series = Execute();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 1);
  const void* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 2) << "a trace a channel";
  const Samples current = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
  const Samples potential = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 2)));
  ASSERT_EQ(potential.size(), 500u);
  ASSERT_EQ(current.size(), 500u);
  EXPECT_NEAR(Mean(potential, 10, 90), kHolding, 1e-3);
  EXPECT_NEAR(Mean(potential, 150, 390), -0.02, 1e-3);
  EXPECT_NEAR(Mean(potential, 420, 490), kHolding, 1e-3);
  const double holding = Mean(current, 10, 90), pulse = Mean(current, 150, 390);
  EXPECT_NEAR(pulse - holding, (-0.02 - kHolding) / kInput, 0.01 * std::fabs((-0.02 - kHolding) / kInput));
}

// The segment table's lists, read on the voltage monitor (cabled to the
// configured voltage input) of recordings made with Execute: "Step"'s
// pulse typed to -20 mV rising 10 mV a sweep over four sweeps. The pulse's
// "V-incr. Mode" list orders the steps by sweep (step counts of sweeps 1 to
// 4): "Decrease" 3, 2, 1, 0; "Interleave +" 0, 2, 1, 3; "Interleave -" 3,
// 1, 2, 0; "Alternate" 0, 3, 1, 2. Its "t-incr. Mode" list does the same
// for the durations. Then the last segment's "Segment
// Class" list made "Ramp": it runs from the pulse's level down to its own
// -70 mV, so its mean is half way; and the first segment's "Store" list
// made "Not Stored": the traces begin with the pulse.
TEST_F(PgfEditorRig, TheSegmentListsShapeWhatTheVoltageMonitorRecords) {
  const int32_t input = Setup::Settings.VoltageIn;
  AmplCell::AttachVmon(input, 1.0);
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-20");
  TypeInto(ColumnItem(2, 3), "30");
  TypeInto(ColumnItem(2, 5), "10");
  TypeInto(PgfFill::kSweepNo, "4");
  Choose(pgftest::RowItem(2, 2), input);
  ASSERT_EQ(Tree::Entries(Tree::Get(PgfBase::PgfPoolRoot, 1)), 2) << Lines();
  const auto potentials = [this](int32_t sweeps) {
    std::vector<Samples> out;
    const SeriesRecord* series = Execute();
    EXPECT_NE(series, nullptr) << Lines();
    if (series == nullptr) return out;
    EXPECT_EQ(Tree::Entries(series), sweeps);
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
      out.push_back(StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 2))));
    }
    return out;
  };
  const struct {
    int32_t entry;
    const char* name;
    int32_t steps[4];
  } modes[] = {{1, "Decrease", {3, 2, 1, 0}},
               {2, "Interleave +", {0, 2, 1, 3}},
               {3, "Interleave -", {3, 1, 2, 0}},
               {4, "Alternate", {0, 3, 1, 2}}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    Choose(ColumnItem(2, 4), m.entry);
    ASSERT_EQ(Pulse()->VoltageIncMode, m.entry);
    const std::vector<Samples> v = potentials(4);
    ASSERT_EQ(v.size(), 4u);
    for (size_t w = 0; w < 4; ++w) {
      ASSERT_EQ(v[w].size(), 500u);
      EXPECT_NEAR(Mean(v[w], 150, 390), -0.02 + 0.01 * m.steps[w], 1e-3) << "sweep " << w + 1;
    }
  }

  // The pulse's "t-incr. Mode" list: "Decrease" with 5 ms a step gives the
  // pulses 45, 40, 35 and 30 ms, counted on the monitor as the samples
  // beyond half way from -70 mV to the pulse's level.
  Choose(ColumnItem(2, 4), 0);  // "Increase" for the voltage again
  TypeInto(ColumnItem(2, 7), "5");
  Choose(ColumnItem(2, 6), 1);  // "Decrease"
  ASSERT_EQ(Pulse()->DurationIncMode, 1);
  {
    const std::vector<Samples> v = potentials(4);
    ASSERT_EQ(v.size(), 4u);
    for (size_t w = 0; w < 4; ++w) {
      const double level = -0.02 + 0.01 * static_cast<double>(w), half = (level + kHolding) / 2;
      const size_t above = static_cast<size_t>(
          std::count_if(v[w].begin(), v[w].end(), [half](double x) { return x > half; }));
      EXPECT_NEAR(static_cast<double>(above), 10.0 * (45 - 5 * static_cast<double>(w)), 1.0) << "sweep " << w + 1;
      EXPECT_EQ(v[w].size(), static_cast<size_t>(10 * (10 + 45 - 5 * static_cast<int32_t>(w) + 10))) << "sweep " << w + 1;
    }
  }
  TypeInto(ColumnItem(2, 7), "0");
  Choose(ColumnItem(2, 6), 0);

  Choose(ColumnItem(3, 1), 1);  // the last segment: "Ramp"
  auto* last = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(Tree::Get(PgfBase::PgfPoolRoot, 1), 1), 3));
  ASSERT_EQ(last->SegmentClass, Stim::Ramp);
  const std::vector<Samples> v = potentials(4);
  ASSERT_EQ(v.size(), 4u);
  for (size_t w = 0; w < 4; ++w) {
    const double level = -0.02 + 0.01 * static_cast<double>(w);
    EXPECT_NEAR(Mean(v[w], 150, 390), level, 1e-3) << "sweep " << w + 1;
    EXPECT_NEAR(Mean(v[w], 402, 498), (level + kHolding) / 2, 1e-3) << "sweep " << w + 1;
    EXPECT_LT(v[w][420], v[w][410]) << "falling";
  }

  // The first segment's "Store" list made "Not Stored": the traces begin
  // with the pulse, 10 ms shorter.
  Choose(ColumnItem(1, 0), 0);
  const std::vector<Samples> u = potentials(4);
  ASSERT_EQ(u.size(), 4u);
  for (size_t w = 0; w < 4; ++w) {
    const double level = -0.02 + 0.01 * static_cast<double>(w);
    ASSERT_EQ(u[w].size(), 400u) << "sweep " << w + 1;
    EXPECT_NEAR(Mean(u[w], 50, 290), level, 1e-3) << "sweep " << w + 1;
    EXPECT_NEAR(Mean(u[w], 302, 398), (level + kHolding) / 2, 1e-3) << "sweep " << w + 1;
  }
}

// The channel rows' other lists and fields, on recordings made with
// Execute. "Step"'s pulse is typed to -20 mV for 30 ms, one sweep; the AD
// list of the empty second row makes channel 2 on AD-1, and its DA list
// sends it to DA-1, which the board loops back to AD-1 (both scaled a volt
// a volt). Its own pulse, typed to 0.03 V, is what AD-1 records around
// its 0 V (a channel made without an output holds at 0 V), while channel
// 1's current answers -20 mV. Row 2's AD unit typed "mV" names the
// trace's unit. Row 1's stimulus-to-DA list made "relative to Holding": its
// levels add to the amplifier's holding; its zero segment typed "2" makes
// the trace's zero offset the pulse's level. Row 1's leak switch: four quarter-size leak pulses, whose
// mean, scaled back, is the stored leak trace and is taken from the stored
// current: on the passive cell the current is left at its holding level and
// the leak trace is the step's response as recorded first; its leak list
// made "Store Each" stores the four pulses too. Row 1's
// compression: the factor 10 with "mean" stores the means of ten samples of
// the current recorded first, with "single sample" every tenth sample. Row
// 2's "Store" box cleared: its samples are overwritten by the next sweep.
TEST_F(PgfEditorRig, TheChannelRowsListsShapeWhatTheSecondChannelPlaysAndTheTracesHold) {
  // The editor with its leak items, as the Configuration's "ShowPgfLeaks"
  // makes it.
  PgfDialog::Shutdown();
  Setup::Settings.ShowPgfLeaks = true;
  ASSERT_TRUE(PgfDialog::Initialize());
  ModDialog::BringToFront(PgfDialog::Dialog);
  ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
  ModDialog::DialogPtr = &PgfDialog::Dialog;
  Digitizer::IO.Adc[1].Factor = 1.0;
  Digitizer::IO.Adc[1].Offset = 0.0;
  Digitizer::IO.Dac[1].Factor = 1.0;
  Digitizer::IO.Dac[1].Offset = 0.0;
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-20");
  TypeInto(ColumnItem(2, 3), "30");
  TypeInto(PgfFill::kSweepNo, "1");
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  Choose(pgftest::RowItem(2, 2), 1);  // AD-1
  ASSERT_EQ(Tree::Entries(sequence), 2) << Lines();
  auto* second = static_cast<ChannelRecord*>(Tree::Get(sequence, 2));
  // Made without an output, its holding and levels are 0 V.
  Choose(pgftest::RowItem(2, 1), 1);  // DA-1
  EXPECT_EQ(second->DacKind, 1);
  EXPECT_EQ(second->DacChannel, 1);
  EXPECT_EQ(second->StimToDacFlags, CheckStim::kDaScaling) << "an output of its own is DA-scaled";
  ASSERT_EQ(PgfBase::ActiveChnIndex, 2) << "the segment table shows channel 2";
  TypeInto(ColumnItem(2, 2), "0.03");  // volts: an output without the stimulus scale
  auto* pulse2 = static_cast<StimSegmentRecord*>(Tree::Get(second, 2));
  ASSERT_NEAR(pulse2->Voltage, 0.03, 1e-12);
  ASSERT_NEAR(Pulse()->Voltage, -0.02, 1e-12) << "channel 1's pulse stays";

  // One sweep: both traces, as the file holds them.
  auto record = [this](int32_t traces) {
    std::vector<Samples> out;
    const SeriesRecord* series = Execute();
    EXPECT_NE(series, nullptr) << Lines();
    if (series == nullptr) return out;
    const void* sweep = Tree::Get(series, 1);
    EXPECT_EQ(Tree::Entries(sweep), traces) << "traces stored";
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n)
      out.push_back(StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, n))));
    return out;
  };
  const auto lastTrace = [](int32_t n) {
    const void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    return static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, 1), n));
  };
  const std::vector<Samples> first = record(2);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(first[1].size(), 500u);
  EXPECT_NEAR(Mean(first[1], 10, 90), 0, 1e-3) << "DA-1";
  EXPECT_NEAR(Mean(first[1], 150, 390), 0.03, 1e-3);
  EXPECT_NEAR(Mean(first[1], 420, 490), 0, 1e-3);
  const Samples& current = first[0];
  ASSERT_EQ(current.size(), 500u);
  EXPECT_NEAR(Mean(current, 150, 390) - Mean(current, 10, 90), (-0.02 - kHolding) / kInput,
              0.01 * (-0.02 - kHolding) / kInput);

  // Row 2's AD unit: the "V" the new channel took deleted, "mV" typed.
  {
    DialogTypes::DialogItem& unit = Item(pgftest::RowItem(2, 3));
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(pgftest::Framework::Middle(PgfDialog::Dialog, unit));
    for (int i = 0; i < 4; ++i) ToolkitEvents::PostKeyDown(8, 0x33);
    ToolkitEvents::PostText("mV");
    ToolkitEvents::PostKeyDown(13, 0x24);
    pgftest::Framework::Drain();
    EXPECT_STREQ(second->AdcUnit, "mV");
    const std::vector<Samples> v = record(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_STREQ(lastTrace(2)->YUnit, "mV");
  }
  auto* one = static_cast<ChannelRecord*>(Tree::Get(sequence, 1));

  // Row 1's "   relative to Holding" (bit 1 of the stimulus-to-DA list)
  // with the amplifier held at -10 mV: the command is that holding plus
  // each level, -80 mV around -30 mV, and the cell's current follows.
  StimBase::State.Holding = -0.01;
  Amplifier::SetVHold();
  Choose(pgftest::RowItem(1, 12), PgfFill::StimIDItemsOffset - 1 + 1);
  ASSERT_EQ(one->StimToDacFlags, CheckStim::kApplyStimScale | CheckStim::kRelative);
  {
    const std::vector<Samples> v = record(2);
    ASSERT_EQ(v.size(), 2u);
    const double held = (-0.01 + kHolding) / kInput, pulsed = (-0.01 - 0.02) / kInput;
    EXPECT_NEAR(Mean(v[0], 10, 90), held, 0.01 * std::fabs(held));
    EXPECT_NEAR(Mean(v[0], 150, 390), pulsed, 0.01 * std::fabs(pulsed));
  }
  Choose(pgftest::RowItem(1, 12), PgfFill::StimIDItemsOffset - 1 + 1);
  ASSERT_EQ(one->StimToDacFlags, CheckStim::kApplyStimScale);
  StimBase::State.Holding = 0;
  Amplifier::SetVHold();

  // Row 1's leak switch: four leak pulses of a quarter of the step, their
  // mean scaled back stored as the leak trace and taken from the current.
  // On the passive cell the stored current is left at its holding level,
  // and the leak trace holds the step's response as recorded first.
  Choose(pgftest::RowItem(1, 13), 1);
  ASSERT_TRUE(one->LeakDovurOn);
  EXPECT_EQ(one->LeakStoreMode, 1);
  EXPECT_EQ(sequence->NumberLeaks, 4);
  EXPECT_DOUBLE_EQ(one->LeakSize, 0.25);
  {
    const std::vector<Samples> v = record(3);
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(v[0].size(), 500u);
    ASSERT_EQ(v[2].size(), 500u);
    const double holding = Mean(current, 10, 90);
    const double step = (-0.02 - kHolding) / kInput;
    EXPECT_NEAR(Mean(current, 150, 390) - holding, step, 0.01 * step);
    // The millisecond after each change of the command is left out: there
    // the full step's charging current passes the input's range, the
    // quarter-size leak pulses' does not.
    int32_t wrong = 0;
    for (size_t i = 10; i < 500 && wrong < 5; ++i) {
      if ((i >= 100 && i < 110) || (i >= 400 && i < 410)) continue;
      if (std::fabs(v[0][i] - holding) > 0.01 * step || std::fabs(v[2][i] - (current[i] - holding)) > 0.01 * step) {
        ADD_FAILURE() << "point " << i << ": current " << v[0][i] << " leak " << v[2][i] << ", recorded first "
                      << current[i] << " at a holding current of " << holding;
        ++wrong;
      }
    }
  }
  // Its leak list made "Store Each": the four single leak pulses are
  // stored too, each stepping a quarter of the way.
  Choose(pgftest::RowItem(1, 8), 2);
  ASSERT_EQ(one->LeakStoreMode, 2);
  {
    const std::vector<Samples> v = record(7);
    ASSERT_EQ(v.size(), 7u);
    const double step = (-0.02 - kHolding) / kInput;
    for (size_t k = 3; k < 7; ++k) {
      ASSERT_EQ(v[k].size(), 500u) << "single leak " << k - 2;
      EXPECT_NEAR(Mean(v[k], 150, 390) - Mean(v[k], 10, 90), 0.25 * step, 0.01 * step) << "single leak " << k - 2;
    }
  }
  Choose(pgftest::RowItem(1, 13), 0);
  ASSERT_FALSE(one->LeakDovurOn);

  // Row 1's zero segment typed "2": the trace's zero offset is the mean of
  // its stored samples over the second half of the pulse.
  TypeInto(pgftest::RowItem(1, 11), "2");
  ASSERT_EQ(one->ZeroSegment, 2);
  {
    const std::vector<Samples> v = record(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(lastTrace(1)->ZeroOffset, Mean(v[0], 250, 400), 1e-3 * std::fabs(Mean(v[0], 250, 400)));
  }
  TypeInto(pgftest::RowItem(1, 11), "0");

  // Row 1's compression: factor 10, then "   mean" and "   single sample".
  TypeInto(pgftest::RowItem(1, 4), "10");
  ASSERT_EQ(one->CompressionFactor, 10);
  struct Compression {
    const char* what;
    int32_t entry;
    bool mean;
  };
  for (const Compression& c : {Compression{"mean", 2, true}, Compression{"single sample", 1, false}}) {
    SCOPED_TRACE(c.what);
    Choose(pgftest::RowItem(1, 5), c.entry);
    ASSERT_EQ((one->CompressionMode & CheckStim::kMean) != 0, c.mean);
    const std::vector<Samples> v = record(2);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[0].size(), 50u);
    EXPECT_NEAR(lastTrace(1)->XInterval, 1e-3, 1e-12);
    const double quantum = std::fabs(lastTrace(1)->DataFactor);
    int32_t wrong = 0;
    for (size_t k = 0; k < 50 && wrong < 5; ++k) {
      const double want = c.mean ? Mean(current, 10 * k, 10 * k + 10) : current[10 * k];
      if (std::fabs(v[0][k] - want) > 2 * quantum + 1e-3 * std::fabs(want)) {
        ADD_FAILURE() << "point " << k << ": " << v[0][k] << " expected " << want;
        ++wrong;
      }
    }
    EXPECT_EQ(v[1].size(), 500u) << "channel 2 uncompressed";
  }

  // Row 2's "Store" box cleared: its samples go behind the stored data,
  // where the next recording writes its own.
  Choose(pgftest::RowItem(2, 7), 0);
  ASSERT_FALSE(second->DoWrite);
  ASSERT_EQ(record(2).size(), 2u);
  const int32_t unstored = lastTrace(2)->DataOffset;
  EXPECT_EQ(unstored, lastTrace(1)->DataOffset + 50 * 2) << "behind the stored trace";
  ASSERT_EQ(record(2).size(), 2u);
  EXPECT_EQ(lastTrace(1)->DataOffset, unstored) << "written over by the next sweep";
}

// The lock-in fields of the channel rows. The pool's second sequence plays
// a 1 kHz sine of 20 mV at -60 mV for 200 ms (not yet for the lock-in):
// chosen in the sequence row, its channel row's stimulus-to-DA list made
// "use for LockIn" and the AD list's "LockIn_CM" entry on the empty second
// row, the lock-in on in Sine + DC with a measured calibration. Execute
// records the calibration on a 10 MOhm resistor in place of the cell,
// then the cell: the CM trace holds the cell's 20 pF, cycle by cycle.
TEST_F(PgfEditorRig, TheLockInFieldsOfTheChannelRowsRecordTheCellsCapacitance) {
  LockInOnTheCell(LockInCalc::CalMeasured);
  StimulationRecord* seq = AddLockInSineSequence(stimTree, step);
  auto* sine = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  sine->StimToDacFlags = StimGen::ApplyStimScale;
  struct Restored {
    ~Restored() {
      LockInCalc::CalibrationFlag = false;
      LockInCalc::ExecutionMode = 0;
      LockIn::InitModules();
    }
  } restored;
  PgfBase::UpdateEverything(false);
  Click(7);  // the second sequence's switch
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
  Choose(pgftest::RowItem(1, 12), PgfFill::StimIDItemsOffset - 1 + 3);  // "   use for LockIn"
  ASSERT_EQ(sine->StimToDacFlags, StimGen::ApplyStimScale | CheckStim::kLockIn) << Lines();
  // The AD list's lock-in entries follow "AD-", "off", "Virtual", the
  // digital inputs and the chirp traces: LockIn_CM is the ninth of them.
  Choose(pgftest::RowItem(2, 2), 49 + 8);
  ASSERT_EQ(Tree::Entries(seq), 2) << Lines();
  const auto* cm = static_cast<ChannelRecord*>(Tree::Get(seq, 2));
  EXPECT_EQ(cm->AdcKind, 4);
  EXPECT_EQ(cm->AdcChannel, LockIn::KindCM);
  EXPECT_EQ(cm->LinkedChannel, 1);

  AmplCell::Params cell = AmplCell::Settings();
  AmplCell::Params resistor = cell;
  resistor.calibrationResistor = 10e6;
  resistor.pipetteOffset = 0;
  AmplCell::Reset(resistor);
  ArmLockInCalibration(seq);
  ASSERT_NE(Execute(), nullptr) << Lines();
  ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();

  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  const SeriesRecord* series = Execute();
  ASSERT_NE(series, nullptr) << Lines();
  const void* sweep = Tree::Get(series, 1);
  const TraceRecord* trace = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    const auto* t = static_cast<const TraceRecord*>(Tree::Get(sweep, n));
    if (LockIn::IsLockInTrace(t) && t->SourceNumber == LockIn::KindCM) trace = t;
  }
  ASSERT_NE(trace, nullptr) << "the CM trace";
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  const Samples values = FloatSamples(Get(path.substr(path.find_last_of('/') + 1)), trace);
  // A point a cycle over the sweep: 10 before the sine, its 200 cycles
  // (the first two skipped), 10 after.
  ASSERT_EQ(values.size(), 220u);
  int32_t wrong = 0;
  for (size_t k = 12; k < 210 && wrong < 5; ++k) {
    if (!(std::fabs(values[k] - cell.cMembrane) < 0.01 * cell.cMembrane)) {
      ADD_FAILURE() << "cycle " << k - 10 << ": " << values[k];
      ++wrong;
    }
  }
}

}  // namespace pgfeditorrig
