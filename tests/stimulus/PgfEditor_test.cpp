// The template editor window: opening and refreshing from the pool, and
// editing sequences, segments and channels with scripted clicks on the
// headless backend (list choices are made as the framework's final choice
// makes them); the refresh's figures and per-channel rules.
#include "stimulus/PgfDialog.h"

#include <string>

#include "platform/toolkit/ToolkitEvents.h"
#include "stimulus/PgfProcs.h"
#include "tests/stimulus/StimTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

namespace TE = ToolkitEvents;
using DialogTypes::DialogItem;

// The dialog framework's screen and modules (and the heap), started before
// the pool.
struct Framework : frametest::FrameworkFixture {
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  void TestBody() override {}
  using FrameworkFixture::Drain;
  using FrameworkFixture::Middle;
};

int32_t RowItem(int32_t row, int32_t j) { return 221 + 14 * row + j; }
int32_t ColumnItem(int32_t column, int32_t j) { return 32 + 14 * column + j; }

class PgfEditorTest : public StimTest {
 protected:
  void SetUp() override {
    framework_.Up();
    StimTest::SetUp();
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 1;
    PgfBase::ChnScrollOffset = 0;
    PgfBase::ActiveChnIndex = 1;
    PgfBase::SegScrollOffset = 0;
    // The channels the tests make are not all valid sequences: validated
    // without questions.
    PgfBase::CheckingEnabled = false;
    Setup::Settings.DialogFontSize = 9;
    Strings::Assign(Setup::Settings.PgfFile, "pools/Standard.pgf");
  }
  void TearDown() override {
    PgfDialog::Shutdown();
    StimBase::State.Acquiring = false;
    StimBase::State.ShowReplaySeq = false;
    StimBase::State.PoolReadOnly = false;
    StimTest::TearDown();
    framework_.Down();
  }

  void Open() {
    ASSERT_TRUE(PgfDialog::Initialize());
    ModDialog::BringToFront(PgfDialog::Dialog);
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
  }
  static DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(PgfDialog::Dialog, n); }
  static std::string Text(int32_t n) { return Item(n).text; }
  static double Value(int32_t n) { return DialogTypes::ValueAsReal(Item(n)); }

  // A click in the middle of an item, run through the main loop.
  void Click(int32_t item) {
    TE::PostClick(Framework::Middle(PgfDialog::Dialog, Item(item)));
    Framework::Drain();
  }
  // The final choice of a list entry, as the framework makes it: the item
  // check, the old value kept for a restore, the value, the item procedure
  // and the refresh after the event.
  void Choose(int32_t item, int32_t entry) {
    DialogTypes::DialogRecord& d = PgfDialog::Dialog;
    if (d.helpProc(item)) return;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(Item(item), entry));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
    PgfDialog::UpdateIfNeeded();
  }

  static StimulationRecord* Sequence(int32_t n) {
    return static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
  }
  static ChannelRecord* Channel(StimulationRecord* s, int32_t n) { return static_cast<ChannelRecord*>(Tree::Get(s, n)); }
  // Appends channels with AD inputs 1, 2, ... until the sequence has count.
  static void Channels(StimulationRecord* s, int32_t count) {
    while (Tree::Entries(s) < count) {
      auto* c = PgfProcs::CreateChannel(s);
      ASSERT_NE(c, nullptr);
      c->AdcChannel = static_cast<int16_t>(Tree::Entries(s) % 16);
    }
  }

 private:
  Framework framework_;
};

TEST_F(PgfEditorTest, OpensAndShowsTheCurrentSequence) {
  Open();
  EXPECT_TRUE(PgfDialog::Dialog.open);
  EXPECT_EQ(Text(5), "Test");
  EXPECT_EQ(Value(5), 1);
  EXPECT_EQ(Text(7), "");
  EXPECT_EQ(Text(26), "Test");
  EXPECT_EQ(Text(RowItem(1, 0)), "Ch-1");
  EXPECT_EQ(Text(RowItem(2, 0)), "---");
  EXPECT_EQ(Item(RowItem(2, 7)).zeroText, 2) << "an empty row shows ---";
  // The default channel has three segments: the fourth column keeps its
  // class list for appending, the fifth has none.
  EXPECT_TRUE(Item(ColumnItem(4, 1)).enabled);
  EXPECT_FALSE(Item(ColumnItem(5, 1)).enabled);
  EXPECT_EQ(Item(ColumnItem(1, 3)).value, &static_cast<StimSegmentRecord*>(Tree::Get(Channel(Sequence(1), 1), 1))->Duration);
}

TEST_F(PgfEditorTest, AnEmptyPoolIsRefused) {
  void* only = Sequence(1);
  Tree::Delete(PgfBase::PgfPoolTree, only);
  EXPECT_FALSE(PgfDialog::Initialize());
  EXPECT_EQ(Alert::Messages().back(), "The Stimulation Tree is empty!");
}

TEST_F(PgfEditorTest, SequenceButtonsAndSwitches) {
  Open();
  Click(30);  // NEW
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 2);
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(2));
  EXPECT_EQ(Text(7), "New-1");
  EXPECT_EQ(Value(7), 1);
  EXPECT_EQ(Value(5), 0);
  EXPECT_TRUE(StimBase::State.PoolModified);
  Click(5);  // the first sequence's switch
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(1));
  EXPECT_EQ(Text(26), "Test");
  Click(31);  // DELETE the current one
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 1);
  EXPECT_EQ(Text(5), "New-1");
  Click(31);
  EXPECT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 1) << "the last sequence stays";
}

TEST_F(PgfEditorTest, SegmentClassListsEditTheActiveChannel) {
  Open();
  ChannelRecord* channel = Channel(Sequence(1), 1);
  struct Case {
    int32_t column, entry, segments;
    uint8_t classOfColumn;
  };
  const Case cases[] = {
      {2, Stim::Ramp, 3, Stim::Ramp},      // a class
      {4, Stim::Constant, 4, 0},           // the first empty column appends
      {1, 8, 5, Stim::Constant},           // Duplicate
      {2, 9, 4, Stim::Ramp},               // Delete (the copy)
      {6, Stim::Ramp, 4, 0},               // a later empty column is disabled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column * 100 + c.entry);
    Choose(ColumnItem(c.column, 1), c.entry);
    EXPECT_EQ(Tree::Entries(channel), c.segments);
    if (c.column <= Tree::Entries(channel)) {
      EXPECT_EQ(static_cast<StimSegmentRecord*>(Tree::Get(channel, c.column))->SegmentClass, c.classOfColumn);
    }
  }
}

TEST_F(PgfEditorTest, ChannelsAreMadeOnTheEmptyRowAndPickedRelativeToTheScroll) {
  Open();
  StimulationRecord* s = Sequence(1);
  Choose(RowItem(2, 1), 2);  // DA-2 on the empty row
  ASSERT_EQ(Tree::Entries(s), 2);
  EXPECT_EQ(Channel(s, 2)->DacKind, 1);
  EXPECT_EQ(Channel(s, 2)->DacChannel, 2);
  EXPECT_EQ(PgfBase::ActiveChnIndex, 2);
  EXPECT_EQ(Text(RowItem(2, 0)), "Ch-2");
  Channels(s, 6);
  PgfBase::UpdateEverything(false);
  Click(220);  // page down: channel 5
  EXPECT_EQ(PgfBase::ActiveChnIndex, 5);
  EXPECT_EQ(PgfBase::ChnScrollOffset, 1);
  EXPECT_EQ(Text(RowItem(1, 0)), "Ch-2");
  Click(RowItem(1, 0));  // the first row shows channel 2
  EXPECT_EQ(PgfBase::ActiveChnIndex, 2);
  Click(RowItem(4, 0));
  EXPECT_EQ(PgfBase::ActiveChnIndex, 5);
  // DA and AD "off" on a channel deletes it; never the first.
  Choose(RowItem(4, 2), 17);
  Choose(RowItem(4, 1), 9);
  EXPECT_EQ(Tree::Entries(s), 5);
  PgfBase::ChnScrollOffset = 0;
  PgfBase::UpdateEverything(false);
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
  Choose(RowItem(4, 1), 3);  // the empty row after channel 32
  EXPECT_EQ(Tree::Entries(s), 32);
  EXPECT_EQ(Alert::Messages().back(), "Cannot create more than 32 channels!");
  EXPECT_EQ(PgfBase::ActiveChnIndex, 30);
  EXPECT_EQ(PgfDialog::GetCurrentChannel(), Channel(s, 30));
  Click(RowItem(3, 0));
  EXPECT_EQ(PgfBase::ActiveChnIndex, 32) << "selection still works";
  EXPECT_EQ(Text(RowItem(3, 0)), "Ch-32");
}

TEST_F(PgfEditorTest, RefusedTraceKindsAreNotStored) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  const uint8_t kind = c->AdcKind;
  const int16_t input = c->AdcChannel;
  Setup::Settings.LockInOn = false;
  Setup::Settings.SpectroscopyOn = false;
  for (int32_t entry : {49, 62, 40, 47}) {
    SCOPED_TRACE(entry);
    Choose(RowItem(1, 2), entry);
    EXPECT_EQ(c->AdcKind, kind);
    EXPECT_EQ(c->AdcChannel, input);
  }
  EXPECT_EQ(Alert::Messages().back(), "\"Spectroscopy\" is not active in the Configuration!");
  Setup::Settings.LockInOn = true;
  Choose(RowItem(1, 2), 49);
  EXPECT_EQ(c->AdcKind, 4);
  EXPECT_EQ(c->AdcChannel, 7);
}

TEST_F(PgfEditorTest, TheItemCheckFollowsTheProgramState) {
  Open();
  StimBase::State.Acquiring = true;
  EXPECT_TRUE(PgfDialog::CheckModification(ColumnItem(1, 2)));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify pgf-templates: still executing or acquiring... ");
  EXPECT_FALSE(PgfDialog::CheckModification(RowItem(1, 0)));
  EXPECT_TRUE(PgfDialog::CheckModification(RowItem(2, 0))) << "no channel in row 2";
  StimBase::State.Acquiring = false;
  StimBase::State.ShowReplaySeq = true;
  const auto before = NotebookCapture::Lines().size();
  Click(5);
  EXPECT_EQ(NotebookCapture::Lines().size(), before + 1);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify a stored pgf-template.");
  EXPECT_TRUE(PgfDialog::CheckModification(0));
}

TEST_F(PgfEditorTest, StoredSizeFigures) {
  struct Case {
    int64_t bytes, figure;
    std::string unit;
  };
  const Case cases[] = {{102399, 102399, " bytes"},
                        {102400, 100, " kb"},
                        {104857599, 102399, " kb"},
                        {104857600, 100, " MB"},
                        {int64_t{5} << 32, 20480, " MB"}};
  for (const Case& c : cases) {
    const char* unit = nullptr;
    EXPECT_EQ(PgfBase::StoredSizeFigure(c.bytes, unit), c.figure);
    EXPECT_EQ(std::string(unit), c.unit);
  }
}

TEST_F(PgfEditorTest, StoredBytesCountTracesLeaksAndLockInCycles) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 2);
  ChannelRecord* first = Channel(s, 1);
  ChannelRecord* lockIn = Channel(s, 2);
  first->LinkedChannel = 1;
  first->DoWrite = true;
  first->CompressionMode = 0;
  first->LeakDovurOn = true;
  first->LeakStoreMode = 2;
  s->NumberLeaks = 3;
  const int32_t points = StimDecode::MaxChannelPoints(s, first, first);
  ASSERT_GT(points, 0);
  lockIn->DoWrite = false;
  int32_t shown[32] = {};
  const double length = StimDecode::MaxSweepLength(s);
  EXPECT_EQ(PgfBase::StoredSweepBytes(s, length, shown), int64_t{points} * 2 * (1 + 4));
  EXPECT_EQ(shown[0], points);
  // A lock-in trace counts one point per cycle; a cycle longer than the
  // sweep leaves the points as they are.
  lockIn->AdcKind = 4;
  lockIn->AdcChannel = 7;
  lockIn->LinkedChannel = 1;
  lockIn->SineKind = 2;
  lockIn->SineCycle = length / 4;
  PgfBase::StoredSweepBytes(s, length, shown);
  EXPECT_EQ(shown[1], points / 4);
  lockIn->SineCycle = length * 3;
  PgfBase::StoredSweepBytes(s, length, shown);
  EXPECT_EQ(shown[1], points);
}

TEST_F(PgfEditorTest, TimingAndStimToDacAreDecidedPerChannel) {
  StimulationRecord* s = Sequence(1);
  Channels(s, 3);
  ChannelRecord* third = Channel(s, 3);
  third->OwnSegTime = false;
  // Without own timing the durations are those of channel 1, whatever row
  // comes first.
  PgfBase::ChnScrollOffset = 1;
  EXPECT_EQ(PgfBase::TimingSegment(s, third, 2), Tree::Get(Channel(s, 1), 2));
  third->OwnSegTime = true;
  EXPECT_EQ(PgfBase::TimingSegment(s, third, 2), Tree::Get(third, 2));
  EXPECT_EQ(PgfBase::TimingSegment(s, third, 9), nullptr);
  EXPECT_EQ(PgfBase::NoDacStimToDac(1), CheckStim::kApplyStimScale);
  EXPECT_EQ(PgfBase::NoDacStimToDac(2), 0);
  StimBase::ProgramKind = StimBase::KindChart;
  EXPECT_EQ(PgfBase::NoDacStimToDac(1), 0);
  StimBase::ProgramKind = StimBase::KindAcquisition;
  // A channel in the first row without DA output is not channel 1.
  Open();
  Channel(s, 2)->DacKind = 0;
  Channel(s, 2)->StimToDacFlags = CheckStim::kRelative;
  PgfBase::ChnScrollOffset = 1;
  PgfBase::ActiveChnIndex = 2;
  PgfBase::UpdateEverything(false);
  EXPECT_EQ(Text(RowItem(1, 0)), "Ch-2");
  EXPECT_EQ(Channel(s, 2)->StimToDacFlags, 0);
}

}  // namespace
