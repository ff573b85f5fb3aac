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
#include <memory>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/Continuous.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/Digitizer.h"
#include "remote/TvnComm.h"
#include "sim/amplifier/PhotoRig.h"
#include "sim/imaging/ImagingPeer.h"
#include "shell/ControlDialog.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInPgf.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfProcs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/photometry/PhotometryRigSupport.h"
#include "tests/protocols/GapFreeRigClock.h"
#include "tests/protocols/ImagingLinkSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/windows/Alert.h"
#include "shell/MainMenus.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Shell.h"
#include "records/StimDecode.h"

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
    // The outputs' range, as the amplifier's start takes it from the
    // interface: the editor's check measures the levels typed against it.
    StimBase::State.MaxOutVolts = VrlBase::MaxOutVolts;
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
    EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(files_.empty()) << files_.size() << " file choices were not used";
    EXPECT_TRUE(names_.empty()) << names_.size() << " names were not used";
    EXPECT_TRUE(texts_.empty()) << texts_.size() << " texts were not used";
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
    // The long-text dialog (2000) answered with the next text and OK.
    if (templateId == 2000 && !self->texts_.empty()) {
      ToolkitDialogs::SetDialogItemText(d, 6, self->texts_.front().c_str());
      self->texts_.pop_front();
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
  // `each` after every pass (a partner's link served).
  const SeriesRecord* Execute(const std::function<void()>& each = {}) {
    Click(PgfFill::kExecute);
    const double end = RigClock() + 10.0;
    ProtRun::NextProtocol();
    while (StimBase::State.Acquiring && RigClock() < end) {
      RigWait(1e-3);
      if (each) each();
      ProtRun::NextProtocol();
    }
    EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }

  // The editor opened again, as a change in the Configuration leaves it:
  // its lists and items follow the settings.
  static void Reopen() {
    PgfDialog::Shutdown();
    ASSERT_TRUE(PgfDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
  }

  // "Step" typed to a pulse of -20 mV for 30 ms, one sweep; on the empty
  // second row the AD list's AD-1 makes channel 2 and the DA list sends it
  // to DA-1, which the board loops back to AD-1 (both scaled a volt a
  // volt). Made without an output, its holding and levels are 0 V; the
  // segment table shows it. Nil when it was not made.
  ChannelRecord* SecondChannelOnDa1() {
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
    if (Tree::Entries(sequence) != 2) {
      ADD_FAILURE() << "no second channel" << Lines();
      return nullptr;
    }
    Choose(pgftest::RowItem(2, 1), 1);  // DA-1
    auto* second = static_cast<ChannelRecord*>(Tree::Get(sequence, 2));
    EXPECT_EQ(second->DacKind, 1);
    EXPECT_EQ(second->DacChannel, 1);
    EXPECT_EQ(PgfBase::ActiveChnIndex, 2) << "the segment table shows channel 2";
    return second;
  }

  // One sweep recorded with Execute (`each` after every pass): its traces
  // as the file holds them (2-byte samples), `traces` of them expected.
  std::vector<Samples> Record(int32_t traces, const std::function<void()>& each = {}) {
    std::vector<Samples> out;
    const void* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    const SeriesRecord* series = Execute(each);
    EXPECT_NE(series, nullptr) << Lines();
    if (series == nullptr || series == before) {
      ADD_FAILURE() << "no series recorded" << Lines();
      return out;
    }
    const void* sweep = Tree::Get(series, 1);
    EXPECT_EQ(Tree::Entries(sweep), traces) << "traces stored";
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n)
      out.push_back(StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, n))));
    return out;
  }
  // Trace n of the last series' first sweep.
  static const TraceRecord* LastTrace(int32_t n) {
    const void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    return static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, 1), n));
  }

  std::deque<std::string> files_, names_, texts_;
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
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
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
// is cabled to the configured voltage input (its 10 V/V); "Step" is
// typed to a pulse of -20 mV for 30 ms, one sweep. On the empty second row
// the AD list's entry of that input makes channel 2, recording it beside
// channel 1's current. Execute records both: trace 2 holds the potential
// the headstage applied, -70 mV around the typed -20 mV pulse; trace 1
// stays the cell's current.
TEST_F(PgfEditorRig, AChannelAddedInTheEditorRecordsTheVoltageMonitor) {
  const int32_t input = Setup::Settings.VoltageIn;
  AmplCell::AttachVmon(input, 10.0);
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
  AmplCell::AttachVmon(input, 10.0);
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-20");
  TypeInto(ColumnItem(2, 3), "30");
  TypeInto(ColumnItem(2, 5), "10");
  TypeInto(PgfFill::kSweepNo, "4");
  Choose(pgftest::RowItem(2, 2), input);
  ASSERT_EQ(Tree::Entries(Tree::Get(PgfBase::PgfPoolRoot, 1)), 2) << Lines();
  const auto potentials = [this](int32_t sweeps) {
    std::vector<Samples> out;
    const void* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    const SeriesRecord* series = Execute();
    EXPECT_NE(series, nullptr) << Lines();
    if (series == nullptr || series == before) {
      ADD_FAILURE() << "no series recorded" << Lines();
      return out;
    }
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

// "Use Scan Rates" on a sequence whose last segment is a falling ramp (from
// the -20 mV pulse down to -70 mV in 10 ms, read on the voltage monitor):
// the editor gives that ramp its rate with the sign of its direction
// (-5 V/s), and the recording keeps the ramp, 10 ms long, as in duration
// mode; a rate typed for it (2.5 V/s) makes it 20 ms long. Before, a
// falling ramp's negative rate gave it a negative duration: it was left out
// of the sweep.
TEST_F(PgfEditorRig, AFallingRampGivenByItsScanRateIsRecorded) {
  const int32_t input = Setup::Settings.VoltageIn;
  AmplCell::AttachVmon(input, 10.0);
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-20");
  TypeInto(ColumnItem(2, 3), "30");
  TypeInto(PgfFill::kSweepNo, "1");
  Choose(pgftest::RowItem(2, 2), input);
  Choose(ColumnItem(3, 1), 1);  // the last segment: "Ramp"
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  auto* last = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(sequence, 1), 3));
  ASSERT_EQ(last->SegmentClass, Stim::Ramp);
  Choose(154, 1);  // "Use Scan Rates"
  ASSERT_TRUE(sequence->UseScanRates) << (Alert::Questions().empty() ? std::string() : Alert::Questions().back().text);
  EXPECT_NEAR(last->ScanRate, -5.0, 1e-9) << "falling: the rate has the ramp's sign";
  for (const double ms : {10.0, 20.0}) {
    SCOPED_TRACE(ms);
    if (ms == 20.0) TypeInto(ColumnItem(3, 8), "2.5");
    const void* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    const SeriesRecord* series = Execute();
    ASSERT_NE(series, nullptr) << Lines();
    ASSERT_NE(static_cast<const void*>(series), before) << Lines();
    const Samples v = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 2)));
    const size_t ramp = static_cast<size_t>(10 * ms);
    ASSERT_EQ(v.size(), 400u + ramp) << "10 ms before the pulse, 30 ms of it, then the ramp";
    EXPECT_NEAR(Mean(v, 402, 400 + ramp - 2), (-0.02 + kHolding) / 2, 2e-3);
    EXPECT_LT(v[400 + ramp - 5], v[405]) << "falling";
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
  Setup::Settings.ShowPgfLeaks = true;
  Reopen();
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  ChannelRecord* second = SecondChannelOnDa1();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->StimToDacFlags, CheckStim::kDaScaling) << "an output of its own is DA-scaled";
  TypeInto(ColumnItem(2, 2), "0.03");  // volts: an output without the stimulus scale
  auto* pulse2 = static_cast<StimSegmentRecord*>(Tree::Get(second, 2));
  ASSERT_NEAR(pulse2->Voltage, 0.03, 1e-12);
  ASSERT_NEAR(Pulse()->Voltage, -0.02, 1e-12) << "channel 1's pulse stays";

  const std::vector<Samples> first = Record(2);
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
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_STREQ(LastTrace(2)->YUnit, "mV");
  }
  auto* one = static_cast<ChannelRecord*>(Tree::Get(sequence, 1));

  // Row 1's "   relative to Holding" (bit 1 of the stimulus-to-DA list)
  // with the amplifier held at -10 mV: the command is that holding plus
  // each level, -80 mV around -30 mV, and the cell's current follows.
  // The holding typed into the Amplifier window.
  ASSERT_TRUE(amplwin::OpenOnTheRig());
  struct Closed {
    ~Closed() { ModDialog::Shutdown(Qor9Base::Dialog); }
  } closed;
  amplwin::PlayReal(142, -0.01);
  ASSERT_EQ(StimBase::State.Holding, -0.01);
  Choose(pgftest::RowItem(1, 12), PgfFill::StimIDItemsOffset - 1 + 1);
  ASSERT_EQ(one->StimToDacFlags, CheckStim::kApplyStimScale | CheckStim::kRelative);
  {
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    const double held = (-0.01 + kHolding) / kInput, pulsed = (-0.01 - 0.02) / kInput;
    EXPECT_NEAR(Mean(v[0], 10, 90), held, 0.01 * std::fabs(held));
    EXPECT_NEAR(Mean(v[0], 150, 390), pulsed, 0.01 * std::fabs(pulsed));
  }
  Choose(pgftest::RowItem(1, 12), PgfFill::StimIDItemsOffset - 1 + 1);
  ASSERT_EQ(one->StimToDacFlags, CheckStim::kApplyStimScale);
  amplwin::PlayReal(142, 0.0);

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
    const std::vector<Samples> v = Record(3);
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
    const std::vector<Samples> v = Record(7);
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
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(LastTrace(1)->ZeroOffset, Mean(v[0], 250, 400), 1e-3 * std::fabs(Mean(v[0], 250, 400)));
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
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[0].size(), 50u);
    EXPECT_NEAR(LastTrace(1)->XInterval, 1e-3, 1e-12);
    const double quantum = std::fabs(LastTrace(1)->DataFactor);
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
  ASSERT_EQ(Record(2).size(), 2u);
  const int32_t unstored = LastTrace(2)->DataOffset;
  EXPECT_EQ(unstored, LastTrace(1)->DataOffset + 50 * 2) << "behind the stored trace";
  ASSERT_EQ(Record(2).size(), 2u);
  EXPECT_EQ(LastTrace(1)->DataOffset, unstored) << "written over by the next sweep";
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

// The sine panel on a lock-in sequence with a second analog output: the
// 1 kHz sine of 20 mV at -60 mV sampled at 50 us (20 samples a cycle), DA-1
// held at 0 V on the same timing. 1300 Hz entered into the panel's
// "Requested Freq." needs another sample interval, which the panel asks
// about; "Keep" keeps the interval, and the panel shows 1 kHz again. Done
// (the editor checks the sequence then): the sine still plays 1 kHz in
// whole samples, not a cycle of 15 samples (1333 Hz) that nobody asked for.
TEST_F(PgfEditorRig, KeptSampleIntervalOfTheSinePanelKeepsTheSinesFrequency) {
  LockInOnTheCell(LockInCalc::CalMeasured);
  StimulationRecord* seq = AddLockInSineSequence(stimTree, step);
  seq->SampleInterval = 5e-5;
  auto* sine = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  Digitizer::IO.Dac[1].Factor = 1.0;
  Digitizer::IO.Dac[1].Offset = 0.0;
  auto* held = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  *held = *static_cast<const ChannelRecord*>(Tree::Get(step, 1));
  held->DacChannel = 1;
  held->AdcChannel = 1;
  held->DoWrite = false;
  held->Holding = 0.0;
  held->StimToDacFlags = 0;
  held->DacKind = 1;
  held->OwnSegTime = false;  // channel 1's timing
  for (double duration : {0.01, 0.2, 0.01}) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, held));
    seg->SegmentClass = Stim::Constant;
    seg->StoreKind = Stim::Stored;
    seg->Duration = duration;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
  }
  struct Restored {
    ~Restored() {
      LockInCalc::CalibrationFlag = false;
      LockInCalc::ExecutionMode = 0;
      LockIn::InitModules();
    }
  } restored;
  PgfBase::CheckingEnabled = true;
  PgfBase::UpdateEverything(false);
  Click(7);  // the second sequence's switch
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
  ASSERT_EQ(PgfDialog::GetCurrentChannel(), sine);

  DialogTypes::DialogRecord& panel = LockInPgf::Dialog;
  Click(137);  // "Sine Wave"
  ASSERT_TRUE(panel.visible);
  ASSERT_TRUE(LockInPgf::CheckingOn);
  ASSERT_EQ(LockInPgf::LockInCount, 2);
  Alert::ClearQuestions();
  Alert::QueueAnswers({2});  // "Keep"
  // 1300 Hz entered into "Requested Freq." as the dialog framework
  // enters a typed value: the panel's check, the old value kept for a
  // restore, the new value, the item's procedure.
  ASSERT_FALSE(panel.helpProc(LockInPgf::kReqFreq));
  ModDialog::StoreItemValue(panel, LockInPgf::kReqFreq, panel.lastValue, false);
  ASSERT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(panel, LockInPgf::kReqFreq), 1300.0));
  ModDialog::LastSelectedItem = LockInPgf::kReqFreq;
  ModDialog::Execute(panel, LockInPgf::kReqFreq);
  ASSERT_EQ(Alert::Questions().size(), 1u) << Lines();
  EXPECT_EQ(Alert::Questions()[0].text.rfind("The change requires that the sample interval should be adapted.", 0), 0u)
      << Alert::Questions()[0].text;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(panel, *DialogTypes::ItemOf(panel, LockInPgf::kDone)));
  Framework::Drain();
  ASSERT_FALSE(panel.visible);
  EXPECT_DOUBLE_EQ(LockInPgf::RequestedFreq, 1000.0);
  EXPECT_NEAR(seq->SampleInterval, 5e-5, 1e-12);
  EXPECT_DOUBLE_EQ(sine->SineCycle, 1e-3);
  // The wave plays whole cycles of the samples the lock-in demodulates.
  const double points = sine->SineCycle / seq->SampleInterval;
  EXPECT_NEAR(points, std::round(points), 1e-6) << sine->SineCycle << " s a cycle";
}

// The stimulus-to-DA list of a second channel's own output: DA-1, which
// the board loops back to AD-1, where the channel records it. Without a
// photometry or imaging device in the Configuration the list does not
// offer "   use for Wavelength" nor "   use for Camera Trigger".
// "   load from file template": the channel's samples come from
// "Step_2.tpl" beside the pool file (4-byte reals in volts, point k of the
// file point k of the sweep), not from its segments: a whole file plays
// point for point; a file 200 points short gives the Notebook line naming
// the points missing and the segments' levels play there; with no file
// the series stops at the alert naming the last file looked for; files
// of their own for each sweep, in a folder named after the sequence, play
// sweep by sweep. Not
// DA-scaled, a file template may be "   relative to Holding" (the editor's
// check refuses it for the DA-scaled output): DA-1 held at 0.2 V in the
// I/O Control window, every point plays 0.2 V higher.
// "   use for Wavelength", offered once the Configuration names the pti
// DeltaRAM monochromator on DA-1: the channel's DA unit becomes "nm", its
// segments are typed in nm and its cycle of three segments is set in the
// editor's Photometry dialog; DA-1 plays each wavelength's volts, the
// device's linear conversion -0.021414 V/nm about 450 nm. With the grating
// monochromator named instead, the rig's light path passes each typed
// wavelength at the volts DA-1 plays.
// "   use for Camera Trigger", offered once the Configuration names the
// documentation camera, replaces the wavelength. Execute then asks the
// camera's application (the imaging peer's stand-in on the batch link) to
// start the sequence, which it does; the rig has no camera: the trigger
// pulse typed is what the output plays.
TEST_F(PgfEditorRig, TheStimulusToDaOptionsOfAnOwnOutputShapeWhatItPlays) {
  ChannelRecord* second = SecondChannelOnDa1();
  ASSERT_NE(second, nullptr);
  const int32_t options = pgftest::RowItem(2, 12), o = PgfFill::StimIDItemsOffset;
  const auto offered = [options, o](int32_t k) {
    return ModDialogUt::ItemEnabled(PgfDialog::Dialog, options, static_cast<int16_t>(o + k));
  };
  EXPECT_TRUE(offered(2)) << "load from file template";
  EXPECT_FALSE(offered(4)) << "use for Wavelength";
  EXPECT_FALSE(offered(7)) << "use for Camera Trigger";

  // "   relative to Holding" on a DA-scaled output of its own: the
  // editor's check refuses it at once.
  Alert::ClearQuestions();
  Choose(options, o - 1 + 1);
  EXPECT_EQ(second->StimToDacFlags & CheckStim::kRelative, 0) << second->StimToDacFlags;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Error in sequence \"Step\", channel-2: \rLookup table cannot be relative.");

  // The file template: a sine of 0.5 V about 0.1 V, 125 points a cycle,
  // over the sweep's 500 points. Not DA-scaled, it may be relative to the
  // output's holding.
  Choose(options, o - 1 + 2);
  ASSERT_NE(second->StimToDacFlags & CheckStim::kFileTemplate, 0) << second->StimToDacFlags;
  Choose(options, o - 1 + 1);
  EXPECT_NE(second->StimToDacFlags & CheckStim::kRelative, 0) << second->StimToDacFlags;
  EXPECT_EQ(Alert::Questions().size(), 1u) << Alert::Questions().back().text;
  TypeInto(ColumnItem(2, 2), "0.03");  // the pulse's level, where the file ends early
  Samples wave(500);
  for (size_t k = 0; k < wave.size(); ++k) wave[k] = 0.1 + 0.5 * std::sin(2 * std::numbers::pi * k / 125.0);
  const auto writeTemplate = [this, &wave](size_t points) {
    std::string bytes;
    for (size_t k = 0; k < points; ++k) {
      const float v = static_cast<float>(wave[k]);
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    Put("Step_2.tpl", bytes);
  };
  const double quantum = 2.0 / VrlBase::AdcUnitsPerVolt[1];
  const auto compare = [quantum](const Samples& got, const std::function<double(size_t)>& want) {
    ASSERT_EQ(got.size(), 500u);
    int32_t wrong = 0;
    for (size_t k = 0; k < got.size() && wrong < 5; ++k) {
      if (std::fabs(got[k] - want(k)) > quantum + 1e-3) {
        ADD_FAILURE() << "point " << k << ": " << got[k] << " expected " << want(k);
        ++wrong;
      }
    }
  };
  // DA-1 held at 0.2 V, typed into the I/O Control window.
  Setup::Settings.ShowDacs = true;
  IOControls::Shutdown();
  IOControls::InitModule();
  ASSERT_TRUE(IOControls::Initialize());
  {
    DialogTypes::DialogRecord& io = IOControls::Dialog;
    EXPECT_TRUE(ModDialog::BringToFront(io));
    ModDialogLoop::ActiveTerminal = io.terminal;
    ModDialogLoop::ActiveDialogPtr = &io;
    ModDialog::DialogPtr = &io;
    const auto at = pgftest::Framework::Middle(io, *DialogTypes::ItemOf(io, 14));  // DA-1
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText("0.2");
    ToolkitEvents::PostKeyDown(13, 0x24);
    pgftest::Framework::Drain();
    EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
  }
  ASSERT_NEAR(sim.Output(VrlBase::kVrl18, 1), 0.2 * VrlBase::DacUnitsPerVolt[1], 2) << Lines();
  constexpr double kHeld = 0.2;
  writeTemplate(500);
  NotebookCapture::ClearLines();
  {
    SCOPED_TRACE("the whole file");
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    compare(v[1], [&wave](size_t k) { return kHeld + wave[k]; });
    EXPECT_NEAR(sim.Output(VrlBase::kVrl18, 1), kHeld * VrlBase::DacUnitsPerVolt[1], 2) << "DA-1 back at its holding";
    for (const auto& l : NotebookCapture::Lines())
      EXPECT_EQ(l.text.find(".tpl"), std::string::npos) << l.text;
  }
  writeTemplate(300);
  NotebookCapture::ClearLines();
  {
    SCOPED_TRACE("a file of 300 points");
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    // Points 300..399 lie in the pulse (0.03 V), 400..499 after it (0 V),
    // both relative to the holding.
    compare(v[1], [&wave](size_t k) { return kHeld + (k < 300 ? wave[k] : k < 400 ? 0.03 : 0.0); });
    const std::string missing = P("Step_2.tpl") + " - requested: 500 -> missing: 200";
    bool told = false;
    for (const auto& l : NotebookCapture::Lines()) told = told || l.text == missing;
    EXPECT_TRUE(told) << Lines();
  }
  std::filesystem::remove(P("Step_2.tpl"));
  {
    SCOPED_TRACE("no file");
    Alert::ClearMessages();
    const auto* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    const int32_t sweeps = before != nullptr ? Tree::Entries(before) : 0;
    Execute();
    const std::string named = "'" + P("Step/Step_1_2.tpl") + "': ";
    bool alerted = false;
    for (const std::string& m : Alert::Messages()) alerted = alerted || m.rfind(named, 0) == 0;
    EXPECT_TRUE(alerted) << Lines();
    const auto* after = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    EXPECT_TRUE(after == before || Tree::Entries(after) == 0) << "no sweep recorded after " << sweeps;
  }
  // A file of its own for each sweep, in a folder named after the
  // sequence: two sweeps, the second playing the first's sine inverted.
  {
    SCOPED_TRACE("a file a sweep");
    std::filesystem::create_directories(P("Step"));
    for (int32_t w = 1; w <= 2; ++w) {
      std::string bytes;
      for (double x : wave) {
        const float f = static_cast<float>(w == 1 ? x : -x);
        bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
      }
      Put("Step/Step_" + std::to_string(w) + "_2.tpl", bytes);
    }
    TypeInto(PgfFill::kSweepNo, "2");
    const SeriesRecord* series = Execute();
    ASSERT_NE(series, nullptr) << Lines();
    ASSERT_EQ(Tree::Entries(series), 2) << Lines();
    for (int32_t w = 1; w <= 2; ++w) {
      SCOPED_TRACE("sweep " + std::to_string(w));
      const double sign = w == 1 ? 1 : -1;
      compare(StoredSamples(static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, w), 2))),
              [&wave, sign](size_t k) { return kHeld + sign * wave[k]; });
    }
    TypeInto(PgfFill::kSweepNo, "1");
  }
  Choose(options, o - 1 + 1);
  Choose(options, o - 1 + 2);
  ASSERT_EQ(second->StimToDacFlags & (CheckStim::kFileTemplate | CheckStim::kRelative), 0);

  // The monochromator named in the Configuration: the editor offers the
  // wavelength.
  Photometry::ModuleInit();
  Photometry::InitModule();
  struct PhotometryOff {
    ~PhotometryOff() {
      PhotometryPgf::Shutdown();
      Photometry::InitModule();
    }
  } photometryOff;
  PhotometryPgf::InitImaging();
  Setup::Settings.ImagingKind = 0;
  Setup::Settings.Pallix = false;
  photorigsupport::RatioParams();  // DA-1, a dead time of 1 ms
  Reopen();
  ASSERT_TRUE(offered(4)) << "use for Wavelength";
  EXPECT_FALSE(offered(7)) << "use for Camera Trigger";
  Choose(options, o - 1 + 4);
  EXPECT_EQ(second->StimToDacFlags, CheckStim::kWavelength) << "without the DA scaling";
  EXPECT_STREQ(second->DacUnit, "nm");
  const double nm[3] = {340, 380, 450};
  for (int32_t c = 1; c <= 3; ++c) {
    Choose(ColumnItem(c, 9), 0);
    TypeInto(ColumnItem(c, 2), std::to_string(static_cast<int>(nm[c - 1])).c_str());
  }
  for (int32_t c = 1; c <= 3; ++c)
    ASSERT_DOUBLE_EQ(static_cast<StimSegmentRecord*>(Tree::Get(second, c))->Voltage, nm[c - 1]) << "segment " << c;
  Click(139);  // "Photometry"
  ASSERT_TRUE(PhotometryPgf::InPgfExtension) << Lines();
  photorigsupport::TypePgfDialog(PhotometryPgf::kSegmentNo, "3");
  photorigsupport::TypePgfDialog(PhotometryPgf::kMaxCycles, "1");
  photorigsupport::ClickPgfDialog(PhotometryPgf::kDone);
  photorigsupport::EditorInFront();
  EXPECT_EQ(second->PhotoCycleSegments, 3);
  EXPECT_EQ(second->PhotoCycles, 1);
  {
    SCOPED_TRACE("pti DeltaRAM");
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[1].size(), 500u);
    const double volts[3] = {-0.021414 * (340 - 450), -0.021414 * (380 - 450), 0.0};
    EXPECT_NEAR(Mean(v[1], 10, 90), volts[0], 2e-3);
    EXPECT_NEAR(Mean(v[1], 110, 390), volts[1], 2e-3);
    EXPECT_NEAR(Mean(v[1], 410, 490), volts[2], 2e-3);
  }
  // The grating monochromator (TILL Photonics / Cairn OptoScan) on DA-1 with
  // its calibration as delivered: the rig's light path, whose grating the
  // galvanometer turns by the DA volts, passes each typed wavelength.
  Photometry::InitParams(Photometry::Params, 1);
  Setup::Settings.PhotoKind = 1;
  Photometry::GetTitle();
  Photometry::Params.DeadTime = 0.001;
  Photometry::Params.DacFilter = 1;
  {
    SCOPED_TRACE("grating monochromator");
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[1].size(), 500u);
    EXPECT_NEAR(PhotoRig::Wavelength(Mean(v[1], 10, 90)), nm[0], 0.5);
    EXPECT_NEAR(PhotoRig::Wavelength(Mean(v[1], 110, 390)), nm[1], 0.5);
    EXPECT_NEAR(PhotoRig::Wavelength(Mean(v[1], 410, 490)), nm[2], 0.5);
  }

  // The documentation camera in place of the monochromator: its trigger
  // replaces the wavelength.
  Setup::Settings.PhotoKind = 0;
  Setup::Settings.Pallix = true;
  Reopen();
  EXPECT_FALSE(offered(4)) << "use for Wavelength";
  ASSERT_TRUE(offered(7)) << "use for Camera Trigger";
  Choose(options, o - 1 + 7);
  EXPECT_EQ(second->StimToDacFlags & (CheckStim::kWavelength | CheckStim::kCameraTrigger), CheckStim::kCameraTrigger);
  EXPECT_TRUE(second->OwnSegTime);
  // A trigger pulse of 5 V in the middle segment, 0 V around it.
  for (int32_t c = 1; c <= 3; ++c) TypeInto(ColumnItem(c, 2), c == 2 ? "5" : "0");
  {
    SCOPED_TRACE("camera trigger");
    const int32_t recorded = Tree::Entries(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 1));
    imaginglink::UseBatchFolder(P("batch/"));
    ImagingPeer::Settings settings;
    settings.folder = P("batch/");
    std::unique_ptr<ImagingPeer::Peer> peer;
    ASSERT_NO_FATAL_FAILURE(imaginglink::StartPeerAndLink(settings, peer));
    struct LinkEnded {
      std::unique_ptr<ImagingPeer::Peer>& peer;
      ~LinkEnded() { imaginglink::EndPeerAndLink(peer); }
    } linkEnded{peer};
    const std::vector<Samples> v = Record(2, [&peer] {
      (void)TvnComm::Process();
      peer->Serve();
    });
    ASSERT_EQ(v.size(), 2u);
    compare(v[1], [](size_t k) { return k >= 100 && k < 400 ? 5.0 : 0.0; });
    // The camera's application was asked to start the sequence: one frame
    // (a frame a cycle, the one cycle of the one sweep), in group 1 as the
    // series after those recorded before, for the experiment's file.
    std::string start;
    for (const std::string& l : peer->log)
      if (l.rfind("ImagingStartSeq ", 0) == 0) start = l;
    const std::string expected = "ImagingStartSeq \"Step\", 1, 1, " + std::to_string(recorded + 1) + ", ";
    EXPECT_EQ(start.rfind(expected, 0), 0u) << start;
    const std::string file = ", \"rig\"";
    EXPECT_TRUE(start.size() > file.size() && start.compare(start.size() - file.size(), file.size(), file) == 0)
        << start;
  }
}

// An own output DA-scaled by a lookup table the Configuration names
// ("DacTheo2": DA-1 through the table file "da1.tab"): the tables are
// loaded as the program's start loads them. Loaded, the pulse of 0.03 V
// plays the table's 0.5 V and the rest the 0.1 V below its threshold. A
// table file that is missing or damaged leaves the table unloaded: the
// series is refused at its start with an alert naming the table, no sweep
// is recorded and DA-1 plays nothing (before, every point played 0 V, a
// level the table never gave). With the file put back, the next series
// plays the table again.
TEST_F(PgfEditorRig, AnOutputScaledByATableThatDidNotLoadIsRefusedWithTheTablesName) {
  ChannelRecord* second = SecondChannelOnDa1();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->StimToDacFlags, CheckStim::kDaScaling);
  TypeInto(ColumnItem(2, 2), "0.03");
  const std::string table = P("da1.tab");
  Setup::DacDescriptor& scaling = Setup::Settings.DacTheo[1];
  Strings::AssignStd(scaling.Text, table);
  scaling.Kind = 1;
  scaling.Factor = 1.0;
  const struct {
    const char* name;
    const char* file;  // nullptr: no file
    bool plays;
  } cases[] = {
      {"missing", nullptr, false},
      {"damaged", "0.02 0.5\n-1 x\n", false},
      {"put back", "0.02 0.5\n-1 0.1\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(table);
    if (c.file != nullptr) Put("da1.tab", c.file);
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Lookups::LoadAllTables(false);
    ASSERT_EQ(Digitizer::IO.DacTables[1].Valid, c.plays) << Lines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    if (c.plays) {
      const std::vector<Samples> v = Record(2);
      ASSERT_EQ(v.size(), 2u);
      ASSERT_EQ(v[1].size(), 500u);
      EXPECT_NEAR(Mean(v[1], 10, 90), 0.1, 1e-3) << "DA-1 below the threshold";
      EXPECT_NEAR(Mean(v[1], 150, 390), 0.5, 1e-3) << "DA-1 in the pulse";
      continue;
    }
    const void* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    const int32_t sweeps = before != nullptr ? Tree::Entries(before) : 0;
    (void)Execute();  // the series, if any, is looked at below
    std::string said;
    for (const Alert::Question& q : Alert::Questions()) said += q.text + "\n";
    for (const std::string& m : Alert::Messages()) said += m + "\n";
    EXPECT_NE(said.find("\"" + table + "\""), std::string::npos) << said << Lines();
    EXPECT_NE(said.find("DA-1"), std::string::npos) << said;
    const void* after = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    EXPECT_TRUE(after == before ? Tree::Entries(after) == sweeps : Tree::Entries(after) == 0)
        << "no sweep recorded";
    EXPECT_NEAR(sim.Output(VrlBase::kVrl18, 1), 0, 2) << "DA-1 left at 0 V";
  }
}

// The same output scaled by an equation of the Configuration ("AMPL" the
// level): one the parser refuses ("AMPL*(") refuses the series at its
// start with an alert naming the equation, and nothing is recorded
// (before, every point played 0 V, with a Notebook line for each); a good
// one plays its value for each level.
TEST_F(PgfEditorRig, AnOutputScaledByAnEquationThatCannotBeEvaluatedIsRefused) {
  ChannelRecord* second = SecondChannelOnDa1();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->StimToDacFlags, CheckStim::kDaScaling);
  TypeInto(ColumnItem(2, 2), "0.03");
  Setup::DacDescriptor& scaling = Setup::Settings.DacTheo[1];
  scaling.Kind = 2;
  scaling.Factor = 1.0;
  for (const char* equation : {"AMPL*(", "AMPL*2+0.1"}) {
    SCOPED_TRACE(equation);
    Strings::Assign(scaling.Text, Strings::CStr::Z(equation));
    Alert::ClearMessages();
    Alert::ClearQuestions();
    if (equation[5] != '(') {
      const std::vector<Samples> v = Record(2);
      ASSERT_EQ(v.size(), 2u);
      ASSERT_EQ(v[1].size(), 500u);
      EXPECT_NEAR(Mean(v[1], 10, 90), 0.1, 1e-3) << "DA-1 at 0 V scaled";
      EXPECT_NEAR(Mean(v[1], 150, 390), 0.16, 1e-3) << "DA-1 in the pulse";
      continue;
    }
    const void* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    const int32_t sweeps = before != nullptr ? Tree::Entries(before) : 0;
    (void)Execute();  // the series, if any, is looked at below
    std::string said;
    for (const Alert::Question& q : Alert::Questions()) said += q.text + "\n";
    EXPECT_NE(said.find("DA-1"), std::string::npos) << said << Lines();
    EXPECT_NE(said.find(std::string("\"") + equation + "\""), std::string::npos) << said;
    const void* after = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    EXPECT_TRUE(after == before ? Tree::Entries(after) == sweeps : Tree::Entries(after) == 0)
        << "no sweep recorded";
  }
}

// The channel rows' "Link" field and build instruction, on recordings made
// with Execute. Channel 2 records AD-1 and plays its own pulse of 0.03 V
// on DA-1, which the board loops back to AD-1; given "Separate Timing",
// its first segment, in the segment table of channel 2, is made "Not
// Stored". Linked to channel 1,
// as a second channel is made, its trace is stored by channel 1's
// segments: all 500 points, the first 100 at 0 V. Its Link typed "2", by
// its own: the trace begins with the pulse, 100 points shorter, channel
// 1's trace as before. A Link of "3" becomes the last channel, 2. Then
// the AD list's "Virtual" on the empty third row makes channel 3, and its
// compression list's "Build Instructions:" opens the long-text dialog:
// "T2*" is refused with the trace math's message, "Repeat" opens the
// dialog again, and "T2*2-T1*1E8" is kept. The recorded trace 3 holds,
// point for point, twice trace 2 less 1E8 times trace 1: the products
// first, though the text is read from left to right. A fourth channel's
// quoted equation "2*tr[2]+x" gives twice trace 2 plus the point's time;
// before it, "T9*2" names a trace the sweep does not have: the recording
// reports it in the Notebook and goes on.
// Last, with the sequence's template shown from Replay for a recorded
// series, the Link field relinks that series' stored traces.
TEST_F(PgfEditorRig, TheLinkAndBuildInstructionOfTheChannelRowsShapeTheStoredTraces) {
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  ChannelRecord* second = SecondChannelOnDa1();
  ASSERT_NE(second, nullptr);
  TypeInto(ColumnItem(2, 2), "0.03");
  Choose(162, 1);  // "Separate Timing": the segments' storage of its own
  ASSERT_TRUE(second->OwnSegTime);
  Choose(ColumnItem(1, 0), 0);  // "Not Stored"
  ASSERT_EQ(static_cast<StimSegmentRecord*>(Tree::Get(second, 1))->StoreKind, 0);
  ASSERT_EQ(static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(sequence, 1), 1))->StoreKind, Stim::Stored);
  EXPECT_EQ(second->LinkedChannel, 1);
  {
    SCOPED_TRACE("linked to channel 1");
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[1].size(), 500u);
    EXPECT_NEAR(Mean(v[1], 10, 90), 0, 1e-3);
    EXPECT_NEAR(Mean(v[1], 110, 390), 0.03, 1e-3);
    EXPECT_NEAR(Mean(v[1], 410, 490), 0, 1e-3);
  }
  TypeInto(pgftest::RowItem(2, 9), "2");
  ASSERT_EQ(second->LinkedChannel, 2);
  {
    SCOPED_TRACE("linked to itself");
    const std::vector<Samples> v = Record(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].size(), 500u) << "channel 1's trace";
    ASSERT_EQ(v[1].size(), 400u);
    EXPECT_NEAR(Mean(v[1], 10, 290), 0.03, 1e-3);
    EXPECT_NEAR(Mean(v[1], 310, 390), 0, 1e-3);
  }
  // A link beyond the sequence's channels names its last one.
  TypeInto(pgftest::RowItem(2, 9), "3");
  EXPECT_EQ(second->LinkedChannel, 2);
  TypeInto(pgftest::RowItem(2, 9), "1");
  Choose(ColumnItem(1, 0), 1);  // "Stored"
  ASSERT_EQ(second->LinkedChannel, 1);

  Choose(pgftest::RowItem(3, 2), 19);  // "Virtual"
  ASSERT_EQ(Tree::Entries(sequence), 3) << Lines();
  auto* third = static_cast<ChannelRecord*>(Tree::Get(sequence, 3));
  EXPECT_EQ(third->AdcKind, 4);
  texts_ = {"T2*", "T2*2-T1*1E8"};
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});  // "Repeat"
  Choose(pgftest::RowItem(3, 5), 15);
  EXPECT_STREQ(third->BuildInstruction, "T2*2-T1*1E8");
  ASSERT_EQ(Alert::Questions().size(), 1u) << Alert::Questions().back().text;
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Math. Error: ", 0), 0u) << Alert::Questions()[0].text;
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "Repeat");
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "Cancel");
  // The quoted form: an equation evaluated point by point, with the
  // trace's time x.
  Choose(pgftest::RowItem(4, 2), 19);  // "Virtual"
  ASSERT_EQ(Tree::Entries(sequence), 4) << Lines();
  auto* fourth = static_cast<ChannelRecord*>(Tree::Get(sequence, 4));
  // An operand the sweep does not record passes the editor's test of the
  // text; the recording reports it in the Notebook and goes on.
  texts_ = {"T9*2"};
  Choose(pgftest::RowItem(4, 5), 15);
  ASSERT_STREQ(fourth->BuildInstruction, "T9*2");
  NotebookCapture::ClearLines();
  ASSERT_EQ(Record(4).size(), 4u);
  bool reported = false;
  for (const auto& l : NotebookCapture::Lines()) reported = reported || (l.alert && l.text == "Trace-9 not found");
  EXPECT_TRUE(reported) << Lines();

  texts_ = {"\"2*tr[2]+x\""};
  Choose(pgftest::RowItem(4, 5), 15);
  EXPECT_STREQ(fourth->BuildInstruction, "\"2*tr[2]+x\"");

  TypeInto(PgfFill::kSweepNo, "2");
  const std::vector<Samples> v = Record(4);
  ASSERT_EQ(v.size(), 4u);
  ASSERT_EQ(v[0].size(), 500u);
  ASSERT_EQ(v[1].size(), 500u);
  EXPECT_NEAR(Mean(v[1], 110, 390), 0.03, 1e-3) << "an operand that changes";
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  const std::string bytes = Get(path.substr(path.find_last_of('/') + 1));
  const struct {
    const char* what;
    int32_t trace;
    std::function<double(size_t)> want;
  } computed[] = {
      {"T2*2-T1*1E8", 3, [&v](size_t k) { return 2 * v[1][k] - 1e8 * v[0][k]; }},
      {"\"2*tr[2]+x\"", 4, [&v](size_t k) { return 2 * v[1][k] + 1e-4 * static_cast<double>(k); }},
  };
  for (const auto& c : computed) {
    SCOPED_TRACE(c.what);
    const Samples got = FloatSamples(bytes, LastTrace(c.trace));
    ASSERT_EQ(got.size(), 500u);
    int32_t wrong = 0;
    for (size_t k = 0; k < 500 && wrong < 5; ++k) {
      if (std::fabs(got[k] - c.want(k)) > 1e-6) {
        ADD_FAILURE() << "point " << k << ": " << got[k] << " expected " << c.want(k) << " from " << v[1][k]
                      << " and " << v[0][k];
        ++wrong;
      }
    }
  }

  // Replay > "Show PGF-Template" with trace 2 of the last series the
  // Replay window's target: the editor shows the series' sequence; row 2's
  // Link typed "2" relinks trace 2 of both sweeps to channel 2, as the file
  // keeps it.
  ASSERT_TRUE(StartReplayTree());
  struct TreeDown {
    ~TreeDown() {
      TreeProcs::Shutdown();
      TreeProcs::InitModules();
    }
  } treeDown;
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_EQ(Tree::Entries(series), 2);
  const auto traceOf = [](const void* s, int32_t w, int32_t n) {
    return static_cast<const TraceRecord*>(Tree::Get(Tree::Get(s, w), n));
  };
  for (int32_t w = 1; w <= 2; ++w) ASSERT_EQ(traceOf(series, w, 2)->DAChannel, 1) << "sweep " << w;
  TreeProcs::NewSelection(const_cast<TraceRecord*>(traceOf(series, 1, 2)), false);
  menutest::Pick(MainMenus::ReplayMenu, "Show PGF-Template");
  ASSERT_TRUE(StimBase::State.ShowReplaySeq);
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), StimBase::State.DataFile.Stimulation);
  // A link beyond the sequence's four channels relinks nothing.
  TypeInto(pgftest::RowItem(2, 9), "5");
  for (int32_t w = 1; w <= 2; ++w) EXPECT_EQ(traceOf(series, w, 2)->DAChannel, 1) << "sweep " << w;
  TypeInto(pgftest::RowItem(2, 9), "2");
  const SeriesRecord* reopened = ReopenedLastSeries();
  ASSERT_NE(reopened, nullptr);
  for (int32_t w = 1; w <= 2; ++w) {
    EXPECT_EQ(traceOf(reopened, w, 2)->DAChannel, 2) << "sweep " << w;
    EXPECT_EQ(traceOf(reopened, w, 1)->DAChannel, 1) << "sweep " << w;
  }
}

// The stimulus-to-DA list's "   use for Spectroscopy" of the amplifier's
// channel, offered once the Configuration switches Spectroscopy on, with a
// 10 MOhm resistor in place of the cell (the current monitor's medium
// range). "Step"'s segments 2 and 3 are made "Chirp" segments of 128
// samples at -70 mV, one sweep, and the editor's Chirp Wave pane makes
// them a "Spectroscopy Chirp" of 50 mV, the first chirp skipped (it lets
// the rig settle), which marks the option.
// With the option unmarked in the list, the AD list's "Admit(Y)" on the
// empty second row is refused: the chirp's output is not for spectroscopy.
// Marked again, a compression factor of 10 typed for the chirp's own
// recording is refused, the entry makes channel 2, and Execute records the
// resistor's admittance spectrum: one point a bin of 1 / (128 x 100 us),
// 1 / 10 MOhm below 1 kHz.
TEST_F(PgfEditorRig, TheSpectroscopyOptionOfTheChannelRowsRecordsTheResistorsAdmittance) {
  // The medium range of the current monitor, as the amplifier window's
  // gain list chooses it: the resistor's nanoamperes stay inside it, and the
  // program scales the current input from the range's gain.
  Q9Panel::SetRange(1);
  Play();
  Amplifier::UpdateAdcAndDacValues();
  AmplCell::Params resistor = AmplCell::Settings();
  resistor.calibrationResistor = 10e6;
  resistor.pipetteOffset = 0;
  AmplCell::Reset(resistor);
  const int32_t options = pgftest::RowItem(1, 12), o = PgfFill::StimIDItemsOffset;
  const auto offered = [options, o](int32_t k) {
    return ModDialogUt::ItemEnabled(PgfDialog::Dialog, options, static_cast<int16_t>(o + k));
  };
  EXPECT_FALSE(offered(6)) << "without Spectroscopy";
  Chirp::ModuleInit();
  Chirp::InitModules();
  Setup::Settings.SpectroscopyOn = true;
  ASSERT_TRUE(Chirp::Initialize());
  struct SpectroscopyOff {
    ~SpectroscopyOff() {
      ChirpPgf::InitModule();
      Chirp::Shutdown();
      Chirp::InitModules();
    }
  } spectroscopyOff;
  Reopen();
  ASSERT_TRUE(offered(6)) << "use for Spectroscopy";

  // Segments 2 and 3 made chirps of 12.8 ms at -70 mV.
  for (int32_t c = 2; c <= 3; ++c) {
    Choose(ColumnItem(c, 9), 0);
    TypeInto(ColumnItem(c, 2), "-70");
    TypeInto(ColumnItem(c, 3), "12.8");
    Choose(ColumnItem(c, 1), 5);  // "Chirp"
  }
  TypeInto(PgfFill::kSweepNo, "1");
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  auto* one = static_cast<ChannelRecord*>(Tree::Get(sequence, 1));
  for (int32_t c = 2; c <= 3; ++c)
    ASSERT_EQ(static_cast<StimSegmentRecord*>(Tree::Get(one, c))->SegmentClass, Stim::Chirp) << "segment " << c;

  // The Chirp Wave pane: "Spectroscopy Chirp", 50 mV and one chirp to skip
  // typed, Done.
  Click(140);
  ASSERT_TRUE(ChirpPgf::InPgfExtension) << Lines();
  DialogTypes::DialogRecord& pane = ChirpPgf::Dialog;
  const auto paneInFront = [&] {
    EXPECT_TRUE(ModDialog::BringToFront(pane));
    ModDialogLoop::ActiveTerminal = pane.terminal;
    ModDialogLoop::ActiveDialogPtr = &pane;
    ModDialog::DialogPtr = &pane;
  };
  paneInFront();
  ASSERT_FALSE(pane.helpProc(ChirpPgf::kMode));
  ModDialog::StoreItemValue(pane, ChirpPgf::kMode, pane.lastValue, false);
  ASSERT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(pane, ChirpPgf::kMode), Chirp::ModeSpectroscopy));
  ModDialog::LastSelectedItem = ChirpPgf::kMode;
  ModDialog::Execute(pane, ChirpPgf::kMode);
  {
    const auto at = pgftest::Framework::Middle(pane, *DialogTypes::ItemOf(pane, ChirpPgf::kAmplitude));
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText("50");  // mV
    ToolkitEvents::PostKeyDown(9, 0x30);  // Tab
    pgftest::Framework::Drain();
  }
  {
    const auto at = pgftest::Framework::Middle(pane, *DialogTypes::ItemOf(pane, ChirpPgf::kSkip));
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText("1");
    ToolkitEvents::PostKeyDown(9, 0x30);  // Tab
    pgftest::Framework::Drain();
  }
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(pgftest::Framework::Middle(pane, *DialogTypes::ItemOf(pane, ChirpPgf::kDone)));
  pgftest::Framework::Drain();
  ASSERT_FALSE(ChirpPgf::InPgfExtension) << Lines();
  EXPECT_EQ(one->ChirpKind, Chirp::ModeSpectroscopy);
  EXPECT_NEAR(one->ChirpAmplitude, 0.05, 1e-12);
  EXPECT_EQ(one->ChirpSkip, 1);
  EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
  ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
  ModDialog::DialogPtr = &PgfDialog::Dialog;
  ASSERT_NE(one->StimToDacFlags & CheckStim::kSpectroscopy, 0) << "the pane's mode marks the option";

  // Unmarked in the list: the admittance is refused.
  Choose(options, o - 1 + 6);
  ASSERT_EQ(one->StimToDacFlags & CheckStim::kSpectroscopy, 0);
  constexpr int32_t kAdmittance = 40 + (Chirp::KindAdmitY - Chirp::KindAvg);
  Alert::ClearMessages();
  Choose(pgftest::RowItem(2, 2), kAdmittance);
  EXPECT_EQ(Tree::Entries(sequence), 1) << "the channel made is deleted again";
  const std::string notSet = "\"Use for Spectroscopy\" is not set in LINK channel of the DA-channel.";
  bool refused = false;
  for (const std::string& m : Alert::Messages()) refused = refused || m.find(notSet) != std::string::npos;
  EXPECT_TRUE(refused) << Lines();

  // Marked: the admittance is recorded.
  Choose(options, o - 1 + 6);
  ASSERT_NE(one->StimToDacFlags & CheckStim::kSpectroscopy, 0);
  // The spectroscopy output's own recording is not compressed: a factor of
  // 10 typed is refused.
  Alert::ClearQuestions();
  TypeInto(pgftest::RowItem(1, 4), "10");
  EXPECT_EQ(one->CompressionFactor, 1);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  const std::string uncompressed = "Compression Factor must be = 1 for an AD-channel linked to a Spectroscopy-DA.";
  EXPECT_NE(Alert::Questions()[0].text.find(uncompressed), std::string::npos) << Alert::Questions()[0].text;
  Choose(pgftest::RowItem(2, 2), kAdmittance);
  ASSERT_EQ(Tree::Entries(sequence), 2) << Lines();
  const auto* admittance = static_cast<ChannelRecord*>(Tree::Get(sequence, 2));
  EXPECT_EQ(admittance->AdcKind, 4);
  EXPECT_EQ(admittance->AdcChannel, Chirp::KindAdmitY);
  const SeriesRecord* series = Execute();
  ASSERT_NE(series, nullptr) << Lines();
  const void* sweep = Tree::Get(series, 1);
  const TraceRecord* trace = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    const auto* t = static_cast<const TraceRecord*>(Tree::Get(sweep, n));
    if (Chirp::IsChirpTrace(t) && t->SourceNumber == Chirp::KindAdmitY) trace = t;
  }
  ASSERT_NE(trace, nullptr) << "the Admit(Y) trace" << Lines();
  const double f0 = 1.0 / (128 * 1e-4);
  EXPECT_NEAR(trace->XStart, f0, 1e-6);
  EXPECT_NEAR(trace->XInterval, f0, 1e-6);
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  const Samples y = FloatSamples(Get(path.substr(path.find_last_of('/') + 1)), trace);
  ASSERT_GE(y.size(), 12u);
  // The raw spectrum keeps the rig's filters and the converters' timing:
  // each bin up to 938 Hz lies within 10 % of 1 / R, their mean within 2 %.
  double sum = 0;
  for (size_t j = 0; j < 12; ++j) {
    EXPECT_NEAR(y[j], 1e-7, 0.1e-7) << "bin " << j + 1 << " at " << (j + 1) * f0 << " Hz";
    sum += y[j];
  }
  EXPECT_NEAR(sum / 12, 1e-7, 0.02e-7);
}

// Slow acquisition set in the editor's fields as a user sets it: with the
// start-up's permission (the marker file "AllowSlowAq.On"), the sample
// interval typed as "1 s", then three segments of different levels typed
// to 3 s, 4 s and 6 s, the voltage monitor added as the second channel.
// The editor shows each channel's AD delay as the one-point reading has it
// (within one shortest sampling period, not the -950 ms of an interface
// sampling every second). The series records one point a second: 13
// points, each stored at its time (the trace's time offset + its index
// seconds) at the level of the segment that holds that time, 3, 4 and 6
// points to the segments.
TEST_F(PgfEditorRig, ASlowSequenceStoresEveryPointOfEverySegmentAtItsTime) {
  StimBase::State.SlowAcquisition = true;  // as the start-up sets it from the marker file
  const int32_t input = Setup::Settings.VoltageIn;
  AmplCell::AttachVmon(input, 10.0);
  Choose(ColumnItem(2, 9), 0);
  TypeInto(PgfFill::kSweepNo, "1");
  TypeInto(PgfFill::kSampleInt, "1 s");
  const struct {
    const char* level;
    const char* duration;  // ms
    double volts, start, end;
  } segments[] = {{"-70", "3000", -0.07, 0, 3}, {"-20", "4000", -0.02, 3, 7}, {"-45", "6000", -0.045, 7, 13}};
  for (int32_t c = 1; c <= 3; ++c) {
    TypeInto(ColumnItem(c, 2), segments[c - 1].level);
    TypeInto(ColumnItem(c, 3), segments[c - 1].duration);
  }
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  ASSERT_NEAR(sequence->SampleInterval, 1.0, 1e-12) << Item(PgfFill::kSampleInt).text;
  ASSERT_NEAR(StimDecode::MaxSweepLength(sequence), 13.0, 1e-9) << "the typed durations";
  Choose(pgftest::RowItem(2, 2), input);
  ASSERT_EQ(Tree::Entries(sequence), 2) << Lines();
  for (int32_t n = 1; n <= 2; ++n) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(sequence, n));
    EXPECT_LT(std::fabs(channel->AdcTimeOffset), 1e-3) << "the AD delay of channel " << n;
  }

  Click(PgfFill::kExecute);
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while (StimBase::State.Acquiring && RigClock() < end) {
    RigWait(1e-2);
    ProtRun::NextProtocol();
  }
  ASSERT_FALSE(StimBase::State.Acquiring) << Lines();
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr) << Lines();
  const void* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 2) << Lines();
  const auto* monitor = static_cast<const TraceRecord*>(Tree::Get(sweep, 2));
  EXPECT_LT(std::fabs(monitor->TimeOffset), 1e-3);
  const Samples potential = StoredSamples(monitor);
  ASSERT_EQ(potential.size(), 13u) << Lines();
  int32_t counted[3] = {};
  for (size_t i = 0; i < potential.size(); ++i) {
    // Within the one-point reading's few microseconds of its point's time.
    const double t = monitor->TimeOffset + static_cast<double>(i) * monitor->XInterval + 1e-3;
    for (int32_t c = 0; c < 3; ++c) {
      if (t < segments[c].start || t >= segments[c].end) continue;
      ++counted[c];
      EXPECT_NEAR(potential[i], segments[c].volts, 1e-3) << "point " << i << " at " << t << " s";
    }
  }
  EXPECT_EQ(counted[0], 3);
  EXPECT_EQ(counted[1], 4);
  EXPECT_EQ(counted[2], 6) << "the last segment's points";
}

// A gap-free series started with the editor's Execute, as a user records
// one from the stimulus window: "Step"'s "Gap Free Mode" switched on, its
// pulse typed to -50 mV rising 20 mV a sweep over six sweeps of 1.5 s
// (each read chunk by chunk), with the online analysis on: the pulse's
// amplitude (the relevant segment 2) and the mean current, both to the
// Notebook; Break after the third sweep is measured. The Notebook's one
// header names segment 2 and no other; each measured sweep's line holds its
// own step and no NAN.
TEST_F(PgfEditorRig, AGapFreeSeriesExecutedFromTheEditorWritesEachSweepsResultsToTheNotebook) {
  GapFreeRigClock gapFree;
  gapFree.Up(P(""));
  Choose(ColumnItem(2, 9), 0);
  TypeInto(ColumnItem(2, 2), "-50");
  TypeInto(ColumnItem(2, 3), "1500");
  TypeInto(ColumnItem(2, 5), "20");
  TypeInto(PgfFill::kSweepNo, "6");
  Click(151);  // "Gap Free Mode"
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  ASSERT_TRUE(sequence->SlowSampling) << Lines();
  OnlineSettings(8);
  OnlineWindowSettings();
  analysistest::Analysis analysis;
  analysis.Create(8);
  OnlineFunctionRecord* amplitude = analysis.Add(4);
  amplitude->ToNotebook = true;
  const std::string title = Strings::ToStd(Strings::CStr(amplitude->GeneratedName));
  OnlineFunctionRecord* mean = analysis.Add(10);
  mean->ToNotebook = true;
  NotebookCapture::ClearLines();
  bool chunked = false;
  const SeriesRecord* series = Execute([&chunked] {
    chunked = chunked || Continuous::Running();
    if (OnlineRun::SweepNumber == 3 && StimBase::State.ProgramStatus != StimBase::StatusBreak) ControlDialog::SetBreak();
  });
  ASSERT_NE(series, nullptr) << Lines();
  EXPECT_GE(Tree::Entries(series), 3) << Lines();
  EXPECT_LT(Tree::Entries(series), 6) << "the series ended at the Break";
  EXPECT_TRUE(chunked) << "the sweeps read chunk by chunk";
  std::vector<std::string> headers, values;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.rfind("Sweep #", 0) == 0) headers.push_back(l.text);
    if (l.text.size() > 8 && l.text.rfind("      ", 0) == 0 && l.text[6] >= '1' && l.text[6] <= '9' &&
        l.text[7] == ',') {
      values.push_back(l.text);
    }
  }
  gapFree.Down();
  ASSERT_EQ(headers.size(), 1u) << Lines();
  EXPECT_NE(headers[0].find(title + "2"), std::string::npos) << headers[0];
  EXPECT_EQ(headers[0].find(title + "0"), std::string::npos) << headers[0];
  const char* steps[] = {"-50.000m", "-30.000m", "-10.000m"};
  ASSERT_EQ(values.size(), 3u) << Lines();
  for (size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(values[k].find("NAN"), std::string::npos) << values[k];
    EXPECT_NE(values[k].find(steps[k]), std::string::npos) << values[k];
  }
}

}  // namespace pgfeditorrig
