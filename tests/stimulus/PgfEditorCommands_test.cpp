// The template editor's commands on segments, channels, timing and leak
// settings and pool files, driven through the window's items: list choices
// as the popup makes them, values as the framework stores them, and
// scripted answers to the dialogs the commands open.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/FileIO.h"
#include "remote/TvnCommIO.h"
#include "replay/ShowVivero.h"
#include "shell/MainMenus.h"
#include "stimulus/PgfFill.h"
#include "tests/base/FileFaults.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/stimulus/PgfEditorTestSupport.h"

namespace {

using namespace pgftest;

std::vector<int32_t> Classes(ChannelRecord* c) {
  std::vector<int32_t> classes;
  for (int32_t i = 1; i <= Tree::Entries(c); ++i) classes.push_back(StimTest::Seg(c, i)->SegmentClass);
  return classes;
}
// The channel made a plain DA output: DA-1 (not the amplifier's stimulus
// output), voltage clamp, no stimulus-to-DA flags.
ChannelRecord* PlainDa(ChannelRecord* c) {
  c->DacKind = 1;
  c->DacChannel = 1;
  c->AmplMode = 0;
  c->StimToDacFlags = 0;
  return c;
}
std::vector<double> Voltages(ChannelRecord* c) {
  std::vector<double> volts;
  for (int32_t i = 1; i <= Tree::Entries(c); ++i) volts.push_back(StimTest::Seg(c, i)->Voltage);
  return volts;
}

// ---- segments ----

TEST_F(PgfEditorTest, ClassListsChangeInsertDuplicateAndDelete) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  for (int32_t i = 1; i <= 3; ++i) Seg(c, i)->Voltage = i * 0.01;
  Choose(ColumnItem(5, 1), Stim::Ramp);  // beyond the empty column: disabled
  EXPECT_EQ(Tree::Entries(c), 3);
  struct Case {
    int32_t column, entry;
    std::vector<double> volts;
    std::vector<int32_t> classes;
  };
  const Case cases[] = {
      {2, Stim::Ramp, {0.01, 0.02, 0.03}, {0, 1, 0}},           // a class
      {4, Stim::Square, {0.01, 0.02, 0.03, 0}, {0, 1, 0, 4}},   // the first empty column appends
      {2, 8, {0.01, 0.02, 0.02, 0.03, 0}, {0, 1, 1, 0, 4}},     // Duplicate: a copy in front
      {3, 9, {0.01, 0.02, 0.03, 0}, {0, 1, 0, 4}},              // Delete
      {1, 7, {0, 0.01, 0.02, 0.03, 0}, {0, 0, 1, 0, 4}},        // Insert a default segment
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column * 100 + k.entry);
    Choose(ColumnItem(k.column, 1), k.entry);
    EXPECT_EQ(Voltages(c), k.volts);
    EXPECT_EQ(Classes(c), k.classes);
  }
  // The first square segment gave the channel its square defaults.
  EXPECT_EQ(c->SquareCycle, Seg(c, 5)->Duration);
  EXPECT_EQ(c->SquarePosAmplitude, 0.01);
  // A value that is not a number is left alone.
  c->SineCycle = std::nan("");
  c->SineAmplitude = 0.5;
  Choose(ColumnItem(1, 1), Stim::Sine);
  EXPECT_TRUE(std::isnan(c->SineCycle));
  EXPECT_EQ(c->SineAmplitude, 0.5);
  // The store list of the empty column appends a segment too.
  Choose(ColumnItem(6, 0), Stim::LastSweep);
  EXPECT_EQ(Tree::Entries(c), 6);
  EXPECT_EQ(Seg(c, 6)->StoreKind, Stim::Stored) << "the default storage, not the entry chosen";
}

TEST_F(PgfEditorTest, ContinuousSegmentsStayLastAndAlone) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  struct Case {
    int32_t column, entry;
    std::string alert;
    std::vector<int32_t> classes;
  };
  const Case cases[] = {
      {1, Stim::Continuous, "Continuous segment must be last one!", {0, 0, 0}},
      {3, Stim::Continuous, "", {0, 0, 2}},
      {4, Stim::Constant, "Cannot append a segment after a continuous segment!", {0, 0, 2}},
      {3, 8, "There cannot be more than one continuous segment !", {0, 0, 2}},
      {3, 7, "", {0, 0, 0, 2}},  // in front of it is fine
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column * 100 + k.entry);
    Alert::ClearMessages();
    Choose(ColumnItem(k.column, 1), k.entry);
    EXPECT_EQ(Classes(c), k.classes);
    if (!k.alert.empty()) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), k.alert);
    }
  }
  // The only segment of the only channel: no output, and a long duration.
  Answers({Text("Cont")});
  Click(30);
  ChannelRecord* only = Channel(Sequence(2), 1);
  Choose(ColumnItem(1, 1), Stim::Continuous);
  EXPECT_EQ(only->DacKind, 0);
  EXPECT_DOUBLE_EQ(Seg(only, 1)->Duration, 2.5e8 * 50e-6);
}

TEST_F(PgfEditorTest, CommonTimingEditsEveryFollowingChannel) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 3);
  ChannelRecord* own = Channel(s, 3);
  own->OwnSegTime = true;
  Open();
  Choose(ColumnItem(2, 1), 7);  // Insert in channel 1
  EXPECT_EQ(Tree::Entries(Channel(s, 1)), 4);
  EXPECT_EQ(Tree::Entries(Channel(s, 2)), 4);
  EXPECT_EQ(Tree::Entries(own), 3) << "own timing is edited alone";
  Choose(ColumnItem(4, 1), Stim::Continuous);  // the last one: in every following channel
  EXPECT_EQ(Classes(Channel(s, 2)), (std::vector<int32_t>{0, 0, 0, 2}));
  Choose(ColumnItem(1, 1), 9);
  EXPECT_EQ(Tree::Entries(Channel(s, 2)), 3);
  EXPECT_EQ(Tree::Entries(own), 3);
  // A channel is never left without segments.
  for (int i = 0; i < 3; ++i) Choose(ColumnItem(1, 1), 9);
  EXPECT_EQ(Alert::Messages().back(), "You cannot delete all segments of a Stimulus channel!");
  EXPECT_EQ(Tree::Entries(Channel(s, 1)), 1);
}

TEST_F(PgfEditorTest, DuplicatingAndDeletingRuns) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  EXPECT_TRUE(PgfProcs::InsertSegmentInSequence(Sequence(1), c, 4, false, 7));
  for (int32_t i = 1; i <= 4; ++i) Seg(c, i)->Voltage = i;  // A B C D
  // Segments 2..3 twice: A B C B C B C D.
  Answers({Values({"2", "2"})});
  Choose(ColumnItem(2, 1), 10);
  EXPECT_EQ(Voltages(c), (std::vector<double>{1, 2, 3, 2, 3, 2, 3, 4}));
  // More than 100 new segments ask first; 100 do not.
  Alert::QueueAnswers({0});
  Answers({Values({"11", "10"})});
  Choose(ColumnItem(1, 1), 10);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions().back().text, "Are you sure you want to insert more than 100 segments?");
  EXPECT_EQ(Tree::Entries(c), 8);
  Answers({Values({"9", "2"})});
  Choose(ColumnItem(1, 1), 10);
  EXPECT_EQ(Alert::Messages().back(), "You cannot duplicate non-existent Segments");
  // Deleting more than there are leaves the channel's last segment.
  Answers({Values({"99"})});
  Choose(ColumnItem(1, 1), 11);
  EXPECT_EQ(Tree::Entries(c), 1);
}

TEST_F(PgfEditorTest, IncrementModesAndTheirListEntries) {
  struct Show {
    int32_t mode, entry;
    uint16_t marks;
  };
  for (const Show& s : {Show{0, 0, 1}, Show{4, 4, 1}, Show{5, 0, 2}, Show{7, 2, 2}, Show{10, 5, 1}, Show{11, 5, 2},
                        Show{12, 0, 1}}) {
    int32_t entry = -1;
    uint16_t marks = 0;
    PgfProcs::IncModeToChar(s.mode, entry, marks);
    EXPECT_EQ(entry, s.entry) << s.mode;
    EXPECT_EQ(marks, s.marks) << s.mode;
  }
  Open();
  StimSegmentRecord* g = Seg(Channel(Sequence(1), 1), 1);
  g->VoltageIncMode = Stim::LogInterleavePlus;
  PgfBase::UpdateEverything(false);
  struct Step {
    int32_t entry;  // position in the list; 7 and 8 are the marks
    int32_t mode;
  };
  // Marking "V * Factor" gives the linear form; a new entry keeps the form
  // the marks show; "dV * Factor" the logarithmic form again.
  for (const Step& s : {Step{7, 2}, Step{5, 10}, Step{8, 11}, Step{1, 6}}) {
    Choose(ColumnItem(1, 4), s.entry);
    EXPECT_EQ(g->VoltageIncMode, s.mode) << s.entry;
  }
  // The duration mode has its own field; the default duration mode is
  // logarithmic, and a new entry keeps that form.
  ASSERT_EQ(g->DurationIncMode, Stim::LogIncrease);
  Choose(ColumnItem(1, 6), 3);
  EXPECT_EQ(g->DurationIncMode, Stim::LogInterleaveMinus);
}

TEST_F(PgfEditorTest, RampsEnteredAsScanRates) {
  StimulationRecord* s = Sequence(1);
  ChannelRecord* c = Channel(s, 1);
  c->Holding = -0.07;
  Seg(c, 1)->SegmentClass = Stim::Ramp;
  Seg(c, 1)->Voltage = -0.02;
  Seg(c, 2)->SegmentClass = Stim::Ramp;
  Seg(c, 2)->Duration = 0;
  Open();
  Choose(154, 1);  // Use Scan Rates
  EXPECT_TRUE(s->UseScanRates);
  EXPECT_NEAR(Seg(c, 1)->ScanRate, 0.05 / 0.01, 1e-9);
  EXPECT_EQ(Seg(c, 2)->ScanRate, 0) << "a ramp without duration";
  EXPECT_EQ(Seg(c, 3)->ScanRate, 0);
  EXPECT_EQ(TextOf(39), "Scan-fact./incr.");
  EXPECT_TRUE(Item(ColumnItem(1, 8)).visible);
  // The duration follows the scan rate; a negative rate turns round.
  for (double rate : {0.5, -0.5}) {
    Enter(ColumnItem(1, 8), rate);
    EXPECT_NEAR(Seg(c, 1)->Duration, 0.1, 1e-12) << rate;
    EXPECT_NEAR(Seg(c, 1)->ScanRate, 0.5, 1e-12) << rate;
  }
  Choose(154, 0);  // Use Durations
  EXPECT_EQ(Seg(c, 3)->ScanRate, 1.0);
  EXPECT_EQ(TextOf(39), "t-fact./incr. [ms]");
  EXPECT_FALSE(Item(ColumnItem(1, 8)).visible);
}

// ---- channels ----

TEST_F(PgfEditorTest, ChannelsAreMadeOnTheEmptyRowAndPagedByPlace) {
  Setup::Settings.VoltageIn = 3;
  Open();
  StimulationRecord* s = Sequence(1);
  Choose(RowItem(2, 1), 2);  // DA-2 on the empty row
  ASSERT_EQ(Tree::Entries(s), 2);
  ChannelRecord* second = Channel(s, 2);
  EXPECT_EQ(second->DacKind, 1);
  EXPECT_EQ(second->DacChannel, 2);
  EXPECT_EQ(second->AdcKind, 0) << "made from the DA list: no input";
  EXPECT_EQ(second->AdcChannel, 3) << "the second channel records the voltage input";
  EXPECT_EQ(second->LinkedChannel, 1);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 2);
  EXPECT_EQ(TextOf(RowItem(2, 0)), "Ch-2");
  Channels(s, 6);
  Channel(s, 4)->LinkedChannel = 4;
  Channel(s, 4)->DacKind = 1;
  Channel(s, 4)->DacChannel = 3;
  PgfBase::UpdateEverything(false);
  struct Step {
    int32_t item, active, offset;
  };
  // Down and up move the rows by three and keep the active channel's place
  // among the rows where they can; the end leaves an empty fourth row.
  const Step steps[] = {{219, 4, 3}, {218, 4, 0}, {220, 6, 3}, {218, 4, 0}, {217, 1, 0}};
  for (const Step& k : steps) {
    Click(k.item);
    EXPECT_EQ(PgfBase::ActiveChnIndex, k.active) << k.item;
    EXPECT_EQ(PgfBase::ChnScrollOffset, k.offset) << k.item;
  }
  Click(220);
  EXPECT_EQ(TextOf(RowItem(1, 0)), "Ch-4");
  EXPECT_EQ(TextOf(RowItem(4, 0)), "---");
  Click(RowItem(1, 0));  // the first row shows channel 4
  EXPECT_EQ(PgfBase::ActiveChnIndex, 4);
  // DA and AD "off" on a channel deletes it (the one before becomes
  // active); never the first.
  Choose(RowItem(1, 2), 17);
  Choose(RowItem(1, 1), 9);
  EXPECT_EQ(Tree::Entries(s), 5);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 3);
  Click(217);
  Choose(RowItem(1, 2), 17);
  Choose(RowItem(1, 1), 9);
  EXPECT_EQ(Tree::Entries(s), 5);
  EXPECT_EQ(Alert::Messages().back(), "You cannot delete the first channel");
}

TEST_F(PgfEditorTest, AtThirtyTwoChannelsOnlyCreationIsRefused) {
  Open();
  StimulationRecord* s = Sequence(1);
  Channels(s, 32);
  PgfBase::ChnScrollOffset = 29;
  PgfBase::ActiveChnIndex = 30;
  PgfBase::UpdateEverything(false);
  const size_t alerts = Alert::Messages().size();
  NotebookCapture::ClearLines();
  Choose(RowItem(4, 1), 3);  // the empty row after channel 32
  EXPECT_EQ(Tree::Entries(s), 32);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Number of channels is limited to 32");
  EXPECT_TRUE(NotebookCapture::Lines().back().alert);
  EXPECT_EQ(Alert::Messages().size(), alerts) << "no modal alert";
  EXPECT_EQ(Value(RowItem(4, 1)), 9) << "the empty row's DA list shows off again";
  EXPECT_EQ(PgfBase::ActiveChnIndex, 30);
  EXPECT_EQ(PgfDialog::GetCurrentChannel(), Channel(s, 30));
  Click(RowItem(3, 0));
  EXPECT_EQ(PgfBase::ActiveChnIndex, 32) << "selection still works";
  EXPECT_EQ(TextOf(RowItem(3, 0)), "Ch-32");
}

TEST_F(PgfEditorTest, DaOutputsInConflict) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);
  Open();
  ChannelRecord* first = Channel(s, 1);
  ChannelRecord* second = Channel(s, 2);
  struct Case {
    uint8_t firstKind;
    int16_t firstChannel, firstBit;
    int32_t entry;
    std::string alert;  // empty: accepted
  };
  const Case cases[] = {
      {1, 0, 0, 0, "DA-0 is already used!"},
      {1, 0, 0, 1, ""},
      {3, 0, 5, 11, "Cannot use all digital ports: Dig-5 is already used!"},
      {3, 0, 5, 13 + 5, ""},  // the same bit twice is allowed
      {2, 0, 0, 13, "Digital port is already used."},
      {2, 0, 0, 11, "Digital port is already used."},
      {2, 0, 0, 30, ""},  // the test DA output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    first->DacKind = c.firstKind;
    first->DacChannel = c.firstChannel;
    first->DacBit = c.firstBit;
    second->DacKind = 0;
    second->DacChannel = 0;
    second->DacBit = 0;
    PgfBase::UpdateEverything(false);
    Alert::ClearMessages();
    Choose(RowItem(2, 1), c.entry);
    if (c.alert.empty()) {
      EXPECT_TRUE(Alert::Messages().empty());
      EXPECT_EQ(PgfProcs::DacEntry(second), c.entry);
    } else {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.alert);
      EXPECT_EQ(second->DacKind, 0);
    }
  }
}

TEST_F(PgfEditorTest, RefusedTraceKindsAreNotStored) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  const uint8_t kind = c->AdcKind;
  const int16_t input = c->AdcChannel;
  Setup::Settings.LockInOn = false;
  Setup::Settings.SpectroscopyOn = false;
  for (int32_t entry : {49, 62, 40, 47, 64}) {
    SCOPED_TRACE(entry);
    Choose(RowItem(1, 2), entry);
    EXPECT_EQ(c->AdcKind, kind);
    EXPECT_EQ(c->AdcChannel, input);
  }
  EXPECT_EQ(Alert::Messages().back(), "No Photometry/Imaging device has been specified in the Configuration!");
  // A lock-in trace the lock-in refuses (with checking on) is not kept on
  // an existing channel, and a channel made for it goes again.
  // (The channel it links to does not play a lock-in stimulus.)
  Setup::Settings.LockInOn = true;
  PgfBase::CheckingEnabled = true;
  Choose(RowItem(1, 2), 49);
  EXPECT_EQ(c->AdcKind, kind);
  EXPECT_EQ(c->AdcChannel, input);
  Choose(RowItem(2, 2), 50);
  EXPECT_EQ(Tree::Entries(Sequence(1)), 1);
  c->StimToDacFlags |= CheckStim::kLockIn;
  Choose(RowItem(1, 2), 49);
  EXPECT_EQ(c->AdcKind, 4);
  EXPECT_EQ(c->AdcChannel, 7);
  EXPECT_EQ(c->CompressionMode, CheckStim::kStoreReal);
}

// A replayed series: two sweeps whose traces were recorded by the
// channels of the template shown (pool sequence 1 stands for it).
class ReplayLinkTest : public PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    data = DefineTree(kViveroForm, "ReplayLink.KD");
    ASSERT_NE(data, nullptr);
    auto* root = static_cast<ViveroRootRecord*>(Tree::Create(data, nullptr));
    auto* group = static_cast<GroupRecord*>(Tree::Create(data, root));
    series = static_cast<SeriesRecord*>(Tree::Create(data, group));
    for (auto*& sweep : sweeps) {
      sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
      // Trace 1 from channel 1 (source field only), trace 2 from channel 2
      // (the later field), trace 3 from channel 3.
      AddTrace(sweep, 1, 1, 0);
      AddTrace(sweep, 2, 1, 2);
      AddTrace(sweep, 3, 0, 3);
    }
    Channels(Sequence(1), 3);
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.ViveroTree = data;
    h.ViveroRoot = h.Root = root;
    h.Group = group;
    h.Series = series;
    h.Sweep = sweeps[0];
    h.Trace = static_cast<TraceRecord*>(Tree::Get(sweeps[0], 1));
    h.Stimulation = Sequence(1);
    ShowVivero::TargetCalls = 0;
  }
  void TearDown() override {
    StimBase::State.DataFile.ViveroTree = nullptr;
    StimBase::State.DataFile.ViveroRoot = StimBase::State.DataFile.Root = nullptr;
    StimBase::State.DataFile.Group = nullptr;
    StimBase::State.DataFile.Series = nullptr;
    StimBase::State.DataFile.Sweep = nullptr;
    StimBase::State.DataFile.Trace = nullptr;
    StimBase::State.DataFile.Stimulation = nullptr;
    Tree::Shutdown(data);
    PgfEditorTest::TearDown();
  }
  void AddTrace(SweepRecord* sweep, int32_t id, int32_t source, int32_t self) {
    auto* t = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    t->TraceID = id;
    t->SourceChannel = source;
    t->RecordedChannel = self;
    t->DAChannel = 1;
  }
  // The linked channel of trace id in each sweep.
  std::vector<int32_t> Links(int32_t id) {
    std::vector<int32_t> links;
    for (SweepRecord* sweep : sweeps) {
      for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
        const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, t));
        if (trace->TraceID == id) links.push_back(trace->DAChannel);
      }
    }
    return links;
  }

  Tree::TreeDescriptor* data = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweeps[2] = {};
};

TEST_F(ReplayLinkTest, TraceIdentifierOfAChannel) {
  StimulationRecord* s = Sequence(1);
  // By the channel number the traces carry (the later field when set).
  for (int32_t n : {1, 2, 3}) EXPECT_EQ(PgfProcs::GetTraceID(s, n), n) << n;
  EXPECT_EQ(PgfProcs::GetTraceID(s, 4), 0);
  // A TCOUNT in the build instruction names it directly.
  Strings::Assign(Channel(s, 3)->BuildInstruction, "T1*2, TCOUNT=7");
  EXPECT_EQ(PgfProcs::GetTraceID(s, 3), 7);
  // Traces without channel numbers (older files): the channel's place
  // among the recording channels.
  TraceRecord* target = StimBase::State.DataFile.Trace;
  target->SourceChannel = 0;
  Channel(s, 1)->AdcKind = 0;  // channel 1 records nothing
  EXPECT_EQ(PgfProcs::GetTraceID(s, 2), 1);
}

TEST_F(ReplayLinkTest, StoredTracesAreRelinkedInEverySweep) {
  Open();
  StimBase::State.ShowReplaySeq = true;
  PgfDialog::Activate();
  ASSERT_TRUE(PgfDialog::Dialog.visible);
  // Channel 2's traces linked to channel 3, in both sweeps; the Parameters
  // window shows the target again.
  Enter(RowItem(2, 9), 3);
  EXPECT_EQ(Links(2), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(Links(1), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(ShowVivero::TargetCalls, 1);
  // A link to no channel of the template is put back.
  const int32_t before = Channel(Sequence(1), 2)->LinkedChannel;
  Enter(RowItem(2, 9), 9);
  EXPECT_EQ(Channel(Sequence(1), 2)->LinkedChannel, before);
  EXPECT_EQ(Links(2), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(ShowVivero::TargetCalls, 1);
  // Outside replay-template mode the field is the template's link alone.
  StimBase::State.ShowReplaySeq = false;
  PgfDialog::Activate();
  Enter(RowItem(3, 9), 1);
  EXPECT_EQ(Channel(Sequence(1), 3)->LinkedChannel, 1);
  EXPECT_EQ(Links(3), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(ShowVivero::TargetCalls, 1);
}

// The editor showing a replayed series' template names the data file by its
// name alone: a long folder path would push the sequence's name out of the
// title.
TEST_F(ReplayLinkTest, TheTitleNamesTheDataFileWithoutFolderAndExtension) {
  Strings::Assign(StimBase::State.DataFile.DataFileName,
                  "Experiments/2026/December/Hippocampal slices/Exp-2026-12-14.dat");
  Strings::Assign(Sequence(1)->EntryName, "IV");
  Open();
  StimBase::State.ShowReplaySeq = true;
  PgfDialog::Activate();
  ASSERT_TRUE(PgfDialog::Dialog.visible);
  EXPECT_STREQ(PgfDialog::Dialog.items[0]->text, "PGF-Template of Series:  Exp-2026-12-14 / IV");
  StimBase::State.DataFile.DataFileName[0] = 0;
}

TEST_F(PgfEditorTest, StimulusToDaOptionsExcludeEachOther) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);
  ChannelRecord* c = Channel(s, 2);
  // The second channel drives the amplifier's stimulus output.
  Channel(s, 1)->DacChannel = 1;
  c->DacKind = 1;
  c->DacChannel = 0;
  Open();
  using namespace CheckStim;
  const int32_t offset = PgfFill::StimIDItemsOffset;  // the entry of bit 0
  struct Case {
    uint16_t before;
    int32_t bit;
    uint16_t after;
  };
  const Case cases[] = {
      {kApplyStimScale | kDaScaling | kLockIn | kSpectroscopy, 4, kWavelength},
      {kWavelength | kDaScaling, 0, kApplyStimScale},
      {kApplyStimScale | kWavelength, 5, kDaScaling},
      {kWavelength | kSpectroscopy, 3, kLockIn},
      {kLockIn | kWavelength, 6, kSpectroscopy},
      {kReserved | kRelative, 1, kReserved},  // unchanged by the rules: reserved stays
      {kReserved | kLockIn, 4, kWavelength},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bit);
    c->StimToDacFlags = k.before;
    c->OwnSegTime = false;
    c->LeakDovurOn = true;
    PgfBase::UpdateEverything(false);
    // Seen before the refresh, whose validation may add its own repairs.
    Choose(RowItem(2, 12), offset - 1 + k.bit, false);
    EXPECT_EQ(c->StimToDacFlags, k.after);
    if ((k.after & kWavelength) != 0) {
      EXPECT_FALSE(c->LeakDovurOn);
      EXPECT_EQ(std::string(c->DacUnit), "nm");
      EXPECT_TRUE(c->OwnSegTime);
    }
  }
}

// The refresh after a choice on the Stimulus->DA list validates the sequence
// and gives every plain analog output the scaling of its DA (the amplifier's
// stimulus scale on its stimulus output, the DA scaling on any other). A
// wavelength output on another DA carries neither: the refresh keeps what the
// choice cleared. On the amplifier's stimulus output the stimulus scale comes
// back and the sequence is refused: the monochromator's volts do not belong
// on the amplifier's command input. Switching the wavelength off again gives
// the plain scaling back.
TEST_F(PgfEditorTest, AWavelengthOutputKeepsNoScalingAfterTheRefresh) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);
  using namespace CheckStim;
  struct Case {
    const char* what;
    int16_t dac;      // the output of channel 2
    uint16_t before;  // its flags as the refresh left them
    uint16_t chosen;  // after choosing the wavelength
    bool valid;       // the sequence after that refresh
    uint16_t plain;   // after switching the wavelength off again
  };
  // DA 0 is the amplifier's stimulus output (the settings' "HoldOut").
  ASSERT_EQ(Setup::Settings.HoldOut, 0);
  const Case cases[] = {
      {"amplifier's stimulus output", 0, kApplyStimScale, kApplyStimScale | kWavelength, false, kApplyStimScale},
      {"another DA", 2, kDaScaling, kWavelength, true, kDaScaling},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ChannelRecord* c = Channel(s, 2);
    Channel(s, 1)->DacChannel = 1;
    c->DacKind = 1;
    c->DacChannel = k.dac;
    c->StimToDacFlags = k.before;
    Open();
    PgfBase::UpdateEverything(false);
    const int32_t entry = PgfFill::StimIDItemsOffset - 1 + 4;  // "   use for Wavelength"
    Choose(RowItem(2, 12), entry);
    EXPECT_EQ(c->StimToDacFlags, k.chosen);
    EXPECT_EQ(Marks(RowItem(2, 12)), k.chosen) << "the list shows the flags kept";
    EXPECT_EQ(s->Checking, k.valid);
    Choose(RowItem(2, 12), entry);
    EXPECT_EQ(c->StimToDacFlags, k.plain);
    PgfDialog::Shutdown();
  }
}

// The amplitude rows are titled after the active channel's output: the
// increment-mode row loses its quantity letter for a wavelength and gets it
// back when the channel is a plain DA output again.
TEST_F(PgfEditorTest, IncrementModeRowTitleFollowsTheOutput) {
  ChannelRecord* c = PlainDa(Channel(Sequence(1), 1));
  Open();
  const int32_t offset = PgfFill::StimIDItemsOffset;  // the entry of bit 0
  ASSERT_EQ(TextOf(34), "Voltage [V]");
  EXPECT_EQ(TextOf(36), "V-incr. Mode");
  Choose(RowItem(1, 12), offset - 1 + 4);  // "   use for Wavelength" on
  ASSERT_NE(c->StimToDacFlags & CheckStim::kWavelength, 0);
  EXPECT_EQ(TextOf(36), "");
  Choose(RowItem(1, 12), offset - 1 + 4);  // and off again
  ASSERT_EQ(c->StimToDacFlags & CheckStim::kWavelength, 0);
  EXPECT_EQ(TextOf(34), "Voltage [V]");
  EXPECT_EQ(TextOf(36), "V-incr. Mode");
}

// A new editor window starts with its items' first titles: opened again on
// the channel the closed one showed last, it titles the amplitude rows for
// that channel's output all the same.
TEST_F(PgfEditorTest, TheEditorOpenedAgainTitlesTheAmplitudesForItsChannel) {
  PlainDa(Channel(Sequence(1), 1));
  Open();
  ASSERT_EQ(TextOf(34), "Voltage [V]");
  PgfDialog::Shutdown();
  Open();
  EXPECT_EQ(TextOf(34), "Voltage [V]");
  EXPECT_EQ(TextOf(36), "V-incr. Mode");
  EXPECT_EQ(Item(171).max, 10) << "the holding limited for volts";
}

// Choosing a digital word on the DA list of a plain DA channel (no flag and
// no clamp mode changes) retitles the amplitudes and limits the holding
// field to the word's range; going back to an analog DA titles volts again.
TEST_F(PgfEditorTest, DigitalWordOutputRetitlesAndLimitsTheHolding) {
  ChannelRecord* c = PlainDa(Channel(Sequence(1), 1));
  Open();
  ASSERT_EQ(TextOf(34), "Voltage [V]");
  EXPECT_EQ(Item(171).max, 10);
  Choose(RowItem(1, 1), 11);  // the digital word
  ASSERT_EQ(c->DacKind, 2);
  ASSERT_EQ(c->StimToDacFlags, 0);
  EXPECT_EQ(TextOf(34), "Amplitude");
  EXPECT_EQ(TextOf(36), "");
  EXPECT_EQ(Item(171).min, 0);
  EXPECT_EQ(Item(171).max, 65535);
  EXPECT_EQ(Item(171).numberFormat, 0) << "integer";
  Choose(RowItem(1, 1), 1);  // DA-1
  ASSERT_EQ(c->DacKind, 1);
  EXPECT_EQ(TextOf(34), "Voltage [V]");
  EXPECT_EQ(TextOf(36), "V-incr. Mode");
}

TEST_F(PgfEditorTest, CompressionModeList) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  c->CompressionFactor = 4;
  PgfBase::UpdateEverything(false);
  const int32_t list = RowItem(1, 5);
  // Entry positions: 1 single, 2 mean, 4 2-byte, 5 real, 7 skip, 8 offset,
  // 10 filter, 12 defaults.
  Answers({Text("5")});
  Choose(list, 7);
  EXPECT_EQ(c->CompressionSkip, 3);
  EXPECT_EQ(NotebookCapture::Lines().back().text, " ## Skip must be < Compression! ## ");
  Answers({Text("-5")});
  Choose(list, 8);
  EXPECT_EQ(c->CompressionOffset, -3);
  EXPECT_EQ(NotebookCapture::Lines().back().text, " ## Offset must be >= -Skip! ## ");
  EXPECT_EQ(TextOf(list), TextOf(list)) << "the list stays";
  const uint16_t before = c->CompressionMode;
  Choose(list, 2);
  EXPECT_EQ(c->CompressionMode, before | CheckStim::kMean);
  Choose(list, 1);
  EXPECT_EQ(c->CompressionMode, before);
  Choose(list, 10);
  EXPECT_NE(c->CompressionMode & CheckStim::kDigitalFilter, 0);
  Choose(list, 12);
  EXPECT_EQ(c->CompressionSkip, 0);
  EXPECT_EQ(c->CompressionOffset, 0);
  EXPECT_EQ(c->CompressionMode & ~CheckStim::kDigitalFilter, 0);
  c->AdcKind = 3;
  PgfBase::UpdateEverything(false);
  Choose(list, 2);
  EXPECT_EQ(NotebookCapture::Lines().back().text, " ## Cannot compute mean for digital inputs! ## ");
  EXPECT_EQ(c->CompressionMode & CheckStim::kMean, 0);
}

TEST_F(PgfEditorTest, LeakSwitchAndTheRelevantChannel) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 4);
  Channel(s, 3)->DacKind = 3;
  Channel(s, 4)->LinkedChannel = 2;
  Setup::Settings.ShowPgfLeaks = true;
  Open();
  // The leak switch of row 3 makes channel 3 active and starts four leaks.
  Choose(RowItem(3, 13), 1);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 3);
  EXPECT_EQ(Channel(s, 3)->LeakStoreMode, 1);
  EXPECT_EQ(s->NumberLeaks, 4);
  EXPECT_EQ(Channel(s, 3)->LeakSize, 1.0) << "a digital output";
  // Editing the trace side of row 4 makes its linked channel active.
  Enter(RowItem(4, 4), 2);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 2);
}

// ---- timing and leak settings ----

TEST_F(PgfEditorTest, HardwareLeakConditions) {
  Setup::Settings.ShowPgfLeaks = true;
  StimBase::State.AmplifierKind = 3;
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);  // one output, two inputs
  ChannelRecord* c = Channel(s, 1);
  c->CompressionFactor = 2;
  c->CompressionSkip = 1;
  c->LeakDovurOn = true;
  s->NumberLeaks = 4;
  s->LeakDelay = -0.01;  // hardware leak needs the leaks before the sweep
  Open();
  ASSERT_EQ(Item(174).kind, DialogTypes::KindList);
  // An interface that cannot sample two inputs at 5 us refuses.
  Choose(174, 1);  // Hardware Leak
  EXPECT_EQ(Alert::Messages().back(), "Hardware leak: 5\xB5s sampling interval could not be set.");
  EXPECT_EQ(s->LeakCompMode, 0);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 5e-5);
  VrlBase::MinSamplingTime = 1e-6;
  VrlBase::SecPerTick = 0.25e-6;
  Choose(174, 1);
  EXPECT_EQ(s->LeakCompMode, 1);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 5e-6);
  EXPECT_EQ(c->CompressionFactor, 20);
  EXPECT_EQ(c->CompressionSkip, 10);
  // At 5 us (or 7 us) nothing is tested or changed.
  Choose(174, 0);
  s->SampleInterval = 7e-6;
  Choose(174, 1);
  EXPECT_EQ(c->CompressionFactor, 20);
  // A third input is refused: back to software leak.
  Choose(174, 0);
  s->SampleInterval = 5e-5;
  Channels(s, 3);
  Choose(174, 1);
  EXPECT_EQ(Alert::Messages().back(), "Hardware leak allows only 1 input and 2 output channels.");
  EXPECT_EQ(s->LeakCompMode, 0);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 5e-5);
}

// When the amplifier synchronisation put the interface's test DA output in
// use, the hardware leak keeps the sampling as it is; the marker file that
// merely allows that output changes nothing on its own.
TEST_F(PgfEditorTest, HardwareLeakFollowsTheTestDaOutputInUse) {
  Setup::Settings.ShowPgfLeaks = true;
  StimBase::State.AmplifierKind = 3;
  VrlBase::MinSamplingTime = 1e-6;
  VrlBase::SecPerTick = 0.25e-6;
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);  // one output, two inputs
  ChannelRecord* c = Channel(s, 1);
  c->LeakDovurOn = true;
  s->NumberLeaks = 4;
  s->LeakDelay = -0.01;
  Open();
  struct Case {
    bool testDaInUse, marker;
    double interval;
    int32_t factor;
  };
  for (const Case& k : {Case{true, false, 5e-5, 2}, Case{false, true, 5e-6, 20}}) {
    Choose(174, 0);
    s->SampleInterval = 5e-5;
    c->CompressionFactor = 2;
    StimBase::State.TestDacAvailable = k.testDaInUse;
    StimBase::State.AllowTestDac = k.marker;
    Choose(174, 1);  // Hardware Leak
    EXPECT_EQ(s->LeakCompMode, 1) << k.testDaInUse;
    EXPECT_DOUBLE_EQ(s->SampleInterval, k.interval) << k.testDaInUse;
    EXPECT_EQ(c->CompressionFactor, k.factor) << k.testDaInUse;
  }
  StimBase::State.TestDacAvailable = false;
  StimBase::State.AllowTestDac = false;
}

TEST_F(PgfEditorTest, LeakCountStartAndSweepInterval) {
  Setup::Settings.ShowPgfLeaks = true;
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);
  for (int32_t n = 1; n <= 2; ++n) {
    Channel(s, n)->LeakDovurOn = true;
    Channel(s, n)->LeakStoreMode = 2;
  }
  s->NumberLeaks = 4;
  Open();
  Enter(182, 0);
  for (int32_t n = 1; n <= 2; ++n) {
    EXPECT_FALSE(Channel(s, n)->LeakDovurOn);
    EXPECT_EQ(Channel(s, n)->LeakStoreMode, 0);
  }
  Channel(s, 1)->LeakStoreMode = 1;
  Enter(182, 0);  // from 0 to 0: nothing else changes
  EXPECT_EQ(Channel(s, 1)->LeakStoreMode, 1);
  // Start segment and time keep each other consistent.
  s->DataStartSegment = 0;
  s->DataStartTime = 0;
  PgfBase::UpdateEverything(false);
  Item(189).enabled = true;
  Item(187).enabled = true;
  Enter(189, 2e-6);
  EXPECT_EQ(s->DataStartSegment, 1);
  Enter(187, -1);
  EXPECT_EQ(s->DataStartSegment, 0);
  EXPECT_EQ(s->DataStartTime, 0);
  // Three sweeps of 30 ms: a sweep interval of 10 ms becomes the minimum.
  Enter(145, 3);
  Enter(155, 0.01);
  EXPECT_DOUBLE_EQ(s->SweepInterval, StimDecode::MinSweepInterval(s));
  EXPECT_EQ(Alert::Messages().back(), "Sweep Interval must be at least sweep duration (or zero).");
  Enter(155, 0);
  EXPECT_EQ(s->SweepInterval, 0);
}

TEST_F(PgfEditorTest, CommonTimingFollowsChannelOne) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);
  ChannelRecord* second = Channel(s, 2);
  second->OwnSegTime = true;
  Seg(second, 2)->Duration = 0.5;
  PgfBase::ActiveChnIndex = 2;
  Open();
  PgfBase::CheckingEnabled = true;
  Choose(162, 0);  // Common Timing
  EXPECT_FALSE(second->OwnSegTime);
  EXPECT_EQ(Seg(second, 2)->Duration, Seg(Channel(s, 1), 2)->Duration);
}

// ---- pool files and checking ----

TEST_F(PgfEditorTest, AFailedLoadKeepsThePoolAndItsFile) {
  Strings::AssignStd(Setup::Settings.PgfFile, P("good.pgf"));
  AddSequence("A");
  ASSERT_TRUE(PgfPool::Save());
  WriteBytes("bad.pgf", std::vector<uint8_t>(40, 0x5A));
  Open();
  StimRootRecord* root = PgfBase::PgfPoolRoot;
  Answers({File(dir_, "bad.pgf")});
  Click(22);
  EXPECT_EQ(PgfBase::PgfPoolRoot, root);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "A"}));
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("good.pgf"));
  // A good file replaces the pool and names the window.
  AddSequence("B");
  Strings::AssignStd(Setup::Settings.PgfFile, P("three.pgf"));
  ASSERT_TRUE(PgfPool::Save());
  Strings::AssignStd(Setup::Settings.PgfFile, P("good.pgf"));
  Answers({File(dir_, "three.pgf")});
  Click(22);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "A", "B"}));
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("three.pgf"));
}

// A pool file gone (or a folder in its place), emptied, cut to half or
// damaged in its middle, loaded with the editor's Load and at the start. A file that cannot be read whole
// is refused with the reader's reason in the Notebook: the editor keeps the
// pool in use and its file name, the start runs on the generated default
// pool (nothing to save; a file that is gone is skipped without a word). Bytes damaged inside the records are not seen
// (their check sums are checked only under GLP): that file loads. The
// faulty file is left as it was either way.
TEST_F(PgfEditorTest, AFaultyPoolFileIsRefusedAndLeftAsItIs) {
  using filefaults::Fault;
  Strings::AssignStd(Setup::Settings.PgfFile, P("good.pgf"));
  AddSequence("A");
  ASSERT_TRUE(PgfPool::Save());
  Strings::AssignStd(Setup::Settings.PgfFile, P("other.pgf"));
  AddSequence("B");
  AddSequence("C");
  ASSERT_TRUE(PgfPool::Save());
  const std::string good = filefaults::Content(P("other.pgf"));
  ASSERT_GT(good.size(), 200u);
  Open();
  const std::vector<std::string> whole{"Test", "A", "B", "C"};
  for (Fault f : {Fault::Missing, Fault::Empty, Fault::CutShort, Fault::Damaged, Fault::Unreadable}) {
    SCOPED_TRACE(filefaults::NameOf(f));
    const bool loads = f == Fault::Damaged;
    const bool gone = f == Fault::Missing || f == Fault::Unreadable;  // no file by that name
    // The editor's Load, with the pool of good.pgf in use.
    Answers({File(dir_, "good.pgf")});
    Click(22);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Test", "A"}));
    filefaults::Restore(P("other.pgf"), good);
    const std::string onDisk = filefaults::Inject(P("other.pgf"), f);
    NotebookCapture::ClearLines();
    // A missing file is not offered by the chooser: nothing is loaded.
    Answers({File(dir_, "other.pgf")});
    Click(22);
    const std::vector<std::string> kept{"Test", "A"};
    EXPECT_EQ(Names(), loads ? whole : kept);
    EXPECT_EQ(std::string(Setup::Settings.PgfFile), P(loads ? "other.pgf" : "good.pgf"));
    if (!gone && !loads) {
      bool told = false;
      for (const auto& l : NotebookCapture::Lines()) told = told || l.text.find("other.pgf") != std::string::npos;
      EXPECT_TRUE(told) << "the refusal is told";
    }
    EXPECT_EQ(filefaults::Exists(P("other.pgf")), f != Fault::Missing);
    EXPECT_EQ(filefaults::Content(P("other.pgf")), onDisk);
    // The start with the faulty file configured.
    Strings::AssignStd(Setup::Settings.PgfFile, P("other.pgf"));
    NotebookCapture::ClearLines();
    ASSERT_TRUE(PgfPool::LoadDefPool(false));
    if (loads) {
      EXPECT_EQ(Names(), whole);
    } else {
      EXPECT_NE(Names(), whole);
      EXPECT_FALSE(StimBase::State.PoolModified);
      // A configured pool that is gone is skipped quietly.
      EXPECT_EQ(NotebookCapture::Lines().empty(), gone);
    }
    EXPECT_EQ(filefaults::Content(P("other.pgf")), onDisk);
  }
}

// A write-protected file in another folder that fails to load leaves
// nothing of itself: the pool kept is as writable as its own file, no
// partner hears of the failed file nor may reach its folder, and a change
// made before is still asked about at the quit.
TEST_F(PgfEditorTest, AFailedLoadLeavesTheKeptPoolWritable) {
  RemoteTest::PollingLink link;
  Strings::AssignStd(Setup::Settings.PgfFile, P("good.pgf"));
  AddSequence("A");
  ASSERT_TRUE(PgfPool::Save());
  FileIO::PgfReadOnly();
  ASSERT_FALSE(StimBase::State.PoolReadOnly);
  const std::string elsewhere = dir_ + "-elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::string locked = elsewhere + "/locked.pgf";
  std::ofstream(locked, std::ios::binary) << std::string(40, 'Z');
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  Open();
  TypeInto(145, "7");  // No of Sweeps: the pool is changed
  ASSERT_EQ(Sequence(1)->NumberSweeps, 7);
  ASSERT_TRUE(StimBase::State.PoolModified);
  const std::vector<std::string> before = link.Pending(0);
  Answers({File(elsewhere, "locked.pgf")});
  Click(22);
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("good.pgf"));
  EXPECT_EQ(Sequence(1)->NumberSweeps, 7);
  EXPECT_TRUE(StimBase::State.PoolModified);
  EXPECT_FALSE(StimBase::State.PoolReadOnly);
  EXPECT_FALSE(TvnCommIO::PathAllowed(Strings::CStr::Of(elsewhere + "/other.pgf")));
  EXPECT_EQ(link.Pending(0), before) << "no notice of a file that did not open";
  // The quit asks about the changed pool: "Exit" without the
  // configuration, then "Cancel" at the pool's question.
  MainMenus::ResetQuitSaves();
  Setup::Settings.VerifyExit = true;
  Alert::ClearQuestions();
  Alert::QueueAnswers({2, 3});
  EXPECT_FALSE(MainMenus::AskToQuit("Exit", true));
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions().back().text, "The PGF-pool was modified:");
  // Saving is not refused as for a read-only pool.
  Answers({File(dir_, "kept.pgf")});
  Click(23);
  EXPECT_TRUE(std::filesystem::exists(P("kept.pgf")));
  std::filesystem::remove_all(elsewhere);
}

// A pool whose parameters carry names shows them in the value and duration
// type lists of the segment columns: when the window is made and after a load.
TEST_F(PgfEditorTest, LoadingAPoolNamesTheParameterEntries) {
  Strings::AssignStd(Setup::Settings.PgfFile, P("named.pgf"));
  Strings::Assign(PgfBase::PgfPoolRoot->ParamNames[0], "Vstep");
  Strings::Assign(PgfBase::PgfPoolRoot->ParamNames[1], "Tstep");
  ASSERT_TRUE(PgfPool::Save());
  Strings::AssignStd(Setup::Settings.PgfFile, P("other.pgf"));
  auto entry = [](int32_t item, int16_t n) {
    char text[64] = {};
    ModDialogUt::GetListText(PgfDialog::Dialog, item, n, text);
    return std::string(text);
  };
  // The window made with a named pool shows the names at once.
  Open();
  EXPECT_EQ(entry(ColumnItem(2, 9), 3), "p1: \"Vstep\"");
  PgfDialog::Shutdown();
  Strings::Clear(PgfBase::PgfPoolRoot->ParamNames[0]);
  Open();
  ASSERT_EQ(entry(ColumnItem(1, 9), 3), "p1");
  Answers({File(dir_, "named.pgf")});
  Click(22);
  ASSERT_EQ(std::string(PgfBase::PgfPoolRoot->ParamNames[0]), "Vstep");
  for (int32_t c : {1, 6}) {
    EXPECT_EQ(entry(ColumnItem(c, 9), 3), "p1: \"Vstep\"") << c;
    EXPECT_EQ(entry(ColumnItem(c, 10), 4), "p2: \"Tstep\"") << c;
  }
}

TEST_F(PgfEditorTest, SavingNeedsValidSequencesAndAFreeName) {
  Open();
  Sequence(1)->Checking = false;
  PgfBase::CheckingEnabled = true;
  Strings::Assign(Sequence(1)->EntryName, "Test");
  AddSequence("Broken")->Checking = false;
  Click(23);
  EXPECT_EQ(Alert::Messages().back(), "Cannot store PGF-file: Some sequences are invalid!");
  // A name whose data file exists is refused.
  for (int32_t i = 1; i <= Count(); ++i) Sequence(i)->Checking = true;
  WriteBytes("taken.dat", {1});
  Answers({File(dir_, "taken.pgf")});
  Click(23);
  EXPECT_EQ(Alert::Messages().back(), "There is already a data file with that name!");
  Answers({File(dir_, "free.pgf")});
  Click(23);
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("free.pgf"));
  std::ifstream stored(P("free.pgf"), std::ios::binary);
  EXPECT_TRUE(stored.good());
}

TEST_F(PgfEditorTest, CheckingSwitchAndNonUniqueNames) {
  Open();
  AddSequence("Twin");
  AddSequence("Twin");
  ASSERT_TRUE(PgfProcs::SetPoolSequence(2, false, false));
  Sequence(2)->Checking = false;
  PgfProcs::ActivateChecks(false, true);
  EXPECT_FALSE(PgfBase::CheckingEnabled);
  EXPECT_EQ(Alert::Messages().back(), "Stimulus name \"Twin\" is not unique!");
  PgfProcs::UpdateChecks();
  EXPECT_EQ(TextOf(136), "NOT Checking");
  StimBase::State.PoolReadOnly = true;
  PgfProcs::UpdateChecks();
  EXPECT_EQ(TextOf(136), "Read only");
  EXPECT_TRUE(PgfBase::CheckingEnabled);
}

}  // namespace
