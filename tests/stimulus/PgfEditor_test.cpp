// The template editor window: opening and refreshing from the pool, the
// sequence commands (new, copy, move, delete, rename, paging) with scripted
// clicks, list choices and dialog answers on the headless backend, the
// item check, the refresh's figures and per-channel rules, the picture and
// the listing of an edited sequence.
#include "stimulus/PgfDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>
#include <vector>

#include "base/Decode.h"
#include "base/IOFiles.h"
#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineDialog.h"
#include "display/oscilloscope/OsciDialog.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "lockin/LockInPgf.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtRun.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "shell/Torvane.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfPool.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "stimulus/PgfIcons.h"
#include "tests/analysis/HiddenAnalysisWindow.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "tests/platform/toolkit/RealClockBackend.h"
#include "tests/remote/RemoteTestSupport.h"
#include "remote/TvnComm.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ANSITerm.h"

namespace {

using namespace pgftest;
using DialogTypes::DialogItem;

TEST_F(PgfEditorTest, OpensAndShowsTheCurrentSequence) {
  Open();
  EXPECT_TRUE(PgfDialog::Dialog.open);
  EXPECT_EQ(TextOf(5), "Test");
  EXPECT_EQ(Value(5), 1);
  EXPECT_EQ(TextOf(7), "");
  EXPECT_EQ(TextOf(26), "Test");
  EXPECT_EQ(TextOf(RowItem(1, 0)), "Ch-1");
  EXPECT_EQ(TextOf(RowItem(2, 0)), "---");
  EXPECT_EQ(Item(RowItem(2, 7)).zeroText, 2) << "an empty row shows ---";
  EXPECT_EQ(Value(RowItem(2, 1)), 9) << "an empty row's DA list shows off";
  EXPECT_EQ(Value(RowItem(2, 2)), 17);
  // The default channel has three segments: the fourth column keeps its
  // class list for appending, the fifth has none and shows ---.
  EXPECT_TRUE(Item(ColumnItem(4, 1)).enabled);
  EXPECT_FALSE(Item(ColumnItem(5, 1)).enabled);
  EXPECT_EQ(Item(ColumnItem(5, 3)).zeroText, 2);
  EXPECT_EQ(Item(ColumnItem(1, 3)).value, &Seg(Channel(Sequence(1), 1), 1)->Duration);
  EXPECT_EQ(TextOf(136), "NOT Checking") << "the tests start with checking off";
}

TEST_F(PgfEditorTest, AnEmptyPoolIsRefused) {
  void* only = Sequence(1);
  Tree::Delete(PgfBase::PgfPoolTree, only);
  EXPECT_FALSE(PgfDialog::Initialize());
  EXPECT_EQ(Alert::Messages().back(), "The Stimulation Tree is empty!");
}

TEST_F(PgfEditorTest, NewSequencesAreNamedAndMadeCurrent) {
  Open();
  Setup::Settings.CtrlLeft = 20;
  Setup::Settings.CtrlTop = 60;
  Setup::Settings.CtrlWidth = 640;
  Setup::Settings.CtrlHeight = 0;
  Setup::Settings.FixedProtocols = 0;
  Setup::Settings.HideCtrlPGF = false;
  ASSERT_TRUE(ControlDialog::Initialize()) << (Alert::Messages().empty() ? "" : Alert::Messages().back());
  // "New" proposes "Sequence-2"; the name typed (blanks trimmed) is kept.
  Answers({Text("  IV  ")});
  Click(30);
  ASSERT_EQ(Names(), (std::vector<std::string>{"Test", "IV"}));
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(2));
  EXPECT_EQ(Tree::Entries(Sequence(2)), 1);
  EXPECT_EQ(Tree::Entries(Channel(Sequence(2), 1)), 1);
  EXPECT_EQ(TextOf(7), "IV");
  EXPECT_EQ(Value(7), 1);
  EXPECT_EQ(Value(5), 0);
  EXPECT_TRUE(StimBase::State.PoolModified);
  // The Control window's sequence row follows the pool.
  EXPECT_EQ(std::string(DialogTypes::ItemOf(ControlDialog::Dialog, ControlDialog::kPgFirst + 2)->text), "IV");
  // A taken name, an empty one and a cancelled dialog make nothing; names
  // differing in case only are different names.
  struct Case {
    Answer answer;
    std::string alert;
  };
  const Case cases[] = {{Text("IV"), "Name already taken !"}, {Text("   "), "Empty Name String !"}, {CancelText(), ""}};
  for (const Case& c : cases) {
    Alert::ClearMessages();
    Answers({c.answer});
    Click(30);
    EXPECT_EQ(Count(), 2);
    if (!c.alert.empty()) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.alert);
    }
  }
  Answers({Text("iv")});
  Click(9);  // the sequence switch after the last sequence makes one too
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "IV", "iv"}));
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(3));
  // Clicking a sequence's switch makes it current.
  Click(5);
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(1));
  EXPECT_EQ(TextOf(26), "Test");
}

TEST_F(PgfEditorTest, CopyMoveAndRename) {
  Open();
  for (const char* name : {"A", "B", "C", "D"}) AddSequence(name);
  PgfBase::UpdateEverything(false);
  // Copy proposes the name, "-" and the new count, cut to 31 characters:
  // for a name of 31 characters that is the name itself, which is taken.
  Strings::Assign(Sequence(1)->EntryName, S(std::string(31, 'x')));
  Answers({Answer{150, {}, 1}});
  Click(28);
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(Alert::Messages().back(), "Name already taken !");
  Answers({Text("Copy")});
  Click(28);
  ASSERT_EQ(Count(), 6);
  EXPECT_EQ(std::string(Sequence(6)->EntryName), "Copy");
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(6));
  EXPECT_NE(Tree::Get(Sequence(6), 1), Tree::Get(Sequence(1), 1)) << "a deep copy";
  // Move: the position entered, clamped to the pool.
  struct Case {
    int32_t from;
    std::string to;
    std::vector<std::string> names;
    int32_t current;
  };
  void* copy = Sequence(6);
  Tree::Delete(PgfBase::PgfPoolTree, copy);
  Strings::Assign(Sequence(1)->EntryName, "Test");
  const Case cases[] = {
      {2, "4", {"Test", "B", "C", "A", "D"}, 4},
      {4, "0", {"A", "Test", "B", "C", "D"}, 1},
      {1, "99", {"Test", "B", "C", "D", "A"}, 5},
      {3, "3", {"Test", "B", "C", "D", "A"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ASSERT_TRUE(PgfProcs::SetPoolSequence(c.from, false, false));
    PgfBase::UpdateEverything(false);
    Answers({Text(c.to)});
    Click(29);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(c.current));
  }
  // Renaming through the name field: trimmed, unique, never empty.
  ASSERT_TRUE(PgfProcs::SetPoolSequence(1, false, false));
  PgfBase::UpdateEverything(false);
  struct Rename {
    std::string typed, stored;
  };
  // A name longer than an entry holds is kept cut: the cut one must be free.
  Strings::Assign(Sequence(3)->EntryName, S(std::string(31, 'y')));
  for (const Rename& r : {Rename{" Steps ", "Steps"}, Rename{"B", "Steps"}, Rename{"", "Steps"},
                          Rename{std::string(31, 'y') + "z", "Steps"}}) {
    EnterText(26, r.typed);
    EXPECT_EQ(std::string(Sequence(1)->EntryName), r.stored) << r.typed;
  }
}

TEST_F(PgfEditorTest, DeletingSequences) {
  Open();
  AddSequence("A");
  AddSequence("B");
  PgfBase::UpdateEverything(false);
  // "No" keeps the sequence.
  Alert::QueueAnswers({0});
  Click(31);
  EXPECT_EQ(Count(), 3);
  // Deleting the last sequence makes the one before it current; deleting
  // another keeps the page position.
  ASSERT_TRUE(PgfProcs::SetPoolSequence(3, false, false));
  Alert::QueueAnswers({1});
  Click(31);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "A"}));
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(2));
  ASSERT_TRUE(PgfProcs::SetPoolSequence(1, false, false));
  Alert::QueueAnswers({1});
  Click(31);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
  // The only sequence gives way to a default sequence "New".
  Alert::QueueAnswers({1});
  Click(31);
  EXPECT_EQ(Alert::Messages().back(), "The last sequence cannot be entirely removed.");
  ASSERT_EQ(Names(), (std::vector<std::string>{"New"}));
  EXPECT_EQ(Tree::Entries(Channel(Sequence(1), 1)), 1);
  EXPECT_EQ(TextOf(5), "New");
}

TEST_F(PgfEditorTest, ThePagingRule) {
  struct Case {
    int32_t position, offset, count, page, step;
    bool room;
    int32_t direction, wantPosition, wantOffset;
  };
  const Case cases[] = {
      {1, 0, 12, 6, 5, false, 3, 6, 6},   // the end: the last entry current on the last page
      {1, 0, 12, 6, 5, false, 1, 1, 5},   // forward by the step, not the page
      {3, 5, 12, 6, 5, false, 0, 6, 0},   // back: the same entry stays current
      {1, 2, 12, 6, 5, false, 0, 1, 0},   // back past the beginning
      {4, 6, 12, 6, 5, false, 2, 1, 0},   // to the beginning
      {1, 0, 10, 4, 3, true, 3, 3, 7},    // room for a new entry: 8..10 and an empty place
      {2, 0, 0, 4, 3, true, 1, 2, 0},     // no entries count as one
      {2, 9, 10, 4, 3, false, 7, 4, 6},   // other directions only clamp
  };
  for (const Case& c : cases) {
    int32_t position = c.position;
    int32_t offset = c.offset;
    PgfProcs::DoScroll(position, offset, c.count, c.page, c.step, c.room, c.direction);
    EXPECT_EQ(position, c.wantPosition) << c.count << "/" << c.direction;
    EXPECT_EQ(offset, c.wantOffset) << c.count << "/" << c.direction;
  }
}

TEST_F(PgfEditorTest, TheSequenceRowPages) {
  for (int i = 2; i <= 12; ++i) AddSequence(std::string("S").append(std::to_string(i)));
  Open();
  Click(21);  // to the end
  EXPECT_EQ(PgfBase::SeqScrollOffset, 6);
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(12));
  EXPECT_EQ(TextOf(5), "S7");
  EXPECT_EQ(TextOf(6), "7");
  EXPECT_EQ(Value(15), 1);
  Click(20);  // to the beginning
  Click(19);  // forward by five
  EXPECT_EQ(PgfBase::SeqScrollOffset, 5);
  EXPECT_EQ(TextOf(5), "S6");
}

TEST_F(PgfEditorTest, TheItemCheckFollowsTheProgramState) {
  Open();
  StimBase::State.Acquiring = true;
  EXPECT_TRUE(PgfDialog::CheckModification(ColumnItem(1, 2)));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify pgf-templates: still executing or acquiring... ");
  EXPECT_FALSE(PgfDialog::CheckModification(RowItem(1, 0)));
  EXPECT_TRUE(PgfDialog::CheckModification(RowItem(2, 0))) << "no channel in row 2";
  StimBase::State.Acquiring = false;
  // Save with a locked configuration and a read-only pool names only the
  // configuration.
  StimBase::State.SetupReadOnly = true;
  StimBase::State.PoolReadOnly = true;
  EXPECT_TRUE(PgfDialog::CheckModification(23));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot save pgf-template: Configuration is locked.");
  StimBase::State.SetupReadOnly = false;
  EXPECT_TRUE(PgfDialog::CheckModification(ColumnItem(1, 2)));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify a read-only pgf-template.");
  StimBase::State.PoolReadOnly = false;
  StimBase::State.ShowReplaySeq = true;
  EXPECT_TRUE(PgfDialog::CheckModification(5));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify a stored pgf-template.");
  EXPECT_FALSE(PgfDialog::CheckModification(167)) << "the relevant segments stay editable";
  EXPECT_TRUE(PgfDialog::CheckModification(0));
  // Without a data file the replayed template cannot be shown: the editor
  // closes.
  PgfDialog::Activate();
  EXPECT_EQ(Alert::Messages().back(), "No data file is open!");
  EXPECT_FALSE(PgfDialog::Dialog.visible);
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
  EXPECT_EQ(TextOf(RowItem(1, 0)), "Ch-2");
  EXPECT_EQ(Channel(s, 2)->StimToDacFlags, 0);
}

TEST_F(PgfEditorTest, TheRefreshShowsRampsBreaksAndFigures) {
  StimulationRecord* s = Sequence(1);
  ChannelRecord* c = Channel(s, 1);
  c->Holding = -0.07;
  Seg(c, 1)->SegmentClass = Stim::Ramp;
  Seg(c, 1)->Voltage = -0.02;
  Seg(c, 1)->Duration = 0.1;
  Seg(c, 2)->SegmentClass = Stim::Ramp;
  Seg(c, 2)->Duration = 0;
  Seg(c, 3)->VoltageSource = 1;  // the holding level
  Seg(c, 3)->VoltageIncMode = Stim::LogInterleavePlus;
  Seg(c, 3)->DeltaVIncrement = 0.01;
  s->BreakOnNext = true;
  Open();
  // A ramp without scan rates shows its slope from the level before it;
  // a ramp of no duration shows 0.
  EXPECT_NEAR(Value(ColumnItem(1, 8)), (-0.02 + 0.07) / 0.1, 1e-12);
  EXPECT_EQ(Value(ColumnItem(2, 8)), 0);
  // The increment mode shows its entry and its mark.
  EXPECT_EQ(Value(ColumnItem(3, 4)), 2);
  EXPECT_EQ(Marks(ColumnItem(3, 4)), 2);
  EXPECT_EQ(Item(ColumnItem(3, 2)).drawProc, &PgfBase::TextIsVmemb);
  // Without a continuous segment the break settings are dropped.
  EXPECT_FALSE(s->BreakOnNext);
  EXPECT_FALSE(Item(159).enabled);
  // The figures of the sequence: 100 + 0 + 10 ms at 50 us.
  EXPECT_NEAR(Value(294), 0.11, 1e-12);
  EXPECT_EQ(Value(295), 2200);
  EXPECT_EQ(Value(302), CheckStim::GetNumberOfTraces(s));
  EXPECT_EQ(Value(RowItem(1, 6)), 2200);
  EXPECT_EQ(Value(298), 4400);
  EXPECT_EQ(std::string(Item(298).unit), " bytes");
}

TEST_F(PgfEditorTest, TheBreakListShowsTheChannelsBreak) {
  StimulationRecord* s = Sequence(1);
  ChannelRecord* c = Channel(s, 1);
  Seg(c, 3)->SegmentClass = Stim::Continuous;
  s->BreakOnNext = true;
  Open();
  EXPECT_EQ(Marks(159), 1u << 5) << "break on next alone";
  EXPECT_EQ(Value(159), 5);
  // Choosing entry 3 (bit 2): break mode 2, shown with its level.
  Choose(159, 2);
  EXPECT_EQ(c->BreakMode, 2);
  EXPECT_EQ(Marks(159), (1u << 2) | (1u << 5));
  EXPECT_EQ(Item(158).value, &c->BreakLevel);
  Choose(159, 5);  // break on next off
  EXPECT_FALSE(s->BreakOnNext);
}

// A long sweep is read chunk by chunk and keeps its break conditions through
// the editor's refresh; a sweep read whole loses them.
TEST_F(PgfEditorTest, LongSweepsKeepTheirBreakConditions) {
  struct Case {
    const char* what;
    double lastDuration;  // s
    bool noRedraw;
    bool leaks;
    bool kept;
  };
  const Case cases[] = {
      {"a sweep of 2 s", 2.0, false, false, true},
      {"a sweep of 2 s without continuous redraw", 2.0, true, false, false},
      {"a sweep of 2 s with leak pulses", 2.0, false, true, false},
      {"a sweep of 0.5 s", 0.5, false, false, false},
  };
  Open();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StimulationRecord* s = Sequence(1);
    ChannelRecord* c = Channel(s, 1);
    Seg(c, 3)->Duration = k.lastDuration;
    s->NoContinuousRedraw = k.noRedraw;
    s->NumberLeaks = k.leaks ? 4 : 0;
    c->LeakDovurOn = k.leaks;
    s->BreakOnNext = true;
    c->BreakMode = 2;
    PgfBase::UpdateEverything(false);
    EXPECT_EQ(s->BreakOnNext, k.kept);
    EXPECT_EQ(c->BreakMode, k.kept ? 2 : 0);
    EXPECT_EQ(Item(159).enabled, k.kept);
    if (k.kept) {
      EXPECT_EQ(Marks(159), (1u << 2) | (1u << 5));
    }
  }
}

// The two mode buttons show one flag, the sequence's gap-free flag.
TEST_F(PgfEditorTest, ModeButtonsSetAndClearTheGapFreeFlag) {
  Open();
  auto on = [](int32_t item) {
    return (DialogTypes::ValueAsByte(Item(item)) != 0) != Item(item).part.box.offValue;
  };
  ASSERT_FALSE(Sequence(1)->SlowSampling);
  EXPECT_TRUE(on(150));
  EXPECT_FALSE(on(151));
  Click(151);
  EXPECT_TRUE(Sequence(1)->SlowSampling);
  EXPECT_TRUE(StimBase::State.PoolModified);
  EXPECT_FALSE(on(150));
  EXPECT_TRUE(on(151));
  Click(151);  // choosing it again keeps it
  EXPECT_TRUE(Sequence(1)->SlowSampling);
  Click(150);
  EXPECT_FALSE(Sequence(1)->SlowSampling);
  EXPECT_TRUE(on(150));
  // A read-only pool keeps its flag.
  StimBase::State.PoolReadOnly = true;
  Click(151);
  EXPECT_FALSE(Sequence(1)->SlowSampling);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify a read-only pgf-template.");
}

// Escape pressed while a list is held open dismisses the list: the value
// stays what it was, even with the mouse released over another entry, and
// the key does nothing else (the editor stays open). A plain choice after
// it works as before.
TEST_F(PgfEditorTest, EscapeWhileAListIsHeldDismissesOnlyTheList) {
  ChannelRecord* c = Channel(Sequence(1), 1);
  Open();
  // The program's own event filter, whose Escape closes the active window.
  struct ProgramFilter {
    DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
    ProgramFilter() { ModDialogTools::UserEventFilter = &Torvane::MainEventFilter; }
    ~ProgramFilter() { ModDialogTools::UserEventFilter = saved; }
  } filter;
  const int32_t list = RowItem(1, 1);  // channel 1's DA list
  const int16_t dac = c->DacChannel;
  const ToolkitTypes::Point down = Framework::Middle(PgfDialog::Dialog, Item(list));
  // Three entries further down the list the mouse rests on another DA.
  const ToolkitTypes::Point over{static_cast<int16_t>(down.v + 3 * ToolkitMenus::MenuItemHeight()), down.h};
  ToolkitEvents::AdvanceTicks(60);
  const uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(down, 0, t);
  ToolkitEvents::PostMouseMove(over, t + 10);
  ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape, 0, t + 20);
  ToolkitEvents::PostKeyUp(27, ToolkitTypes::VKey::Escape, 0, t + 25);
  ToolkitEvents::PostMouseUp(over, 0, t + 30);
  Framework::Drain();
  EXPECT_TRUE(PgfDialog::Dialog.open);
  EXPECT_TRUE(PgfDialog::Dialog.visible);
  EXPECT_EQ(c->DacChannel, dac);
  EXPECT_EQ(ToolkitEvents::QueuedInputs(), 0);
  // The same gesture without the key chooses the entry under the mouse.
  ToolkitEvents::AdvanceTicks(60);
  const uint32_t u = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(down, 0, u);
  ToolkitEvents::PostMouseMove(over, u + 10);
  ToolkitEvents::PostMouseUp(over, 0, u + 30);
  Framework::Drain();
  EXPECT_TRUE(PgfDialog::Dialog.open);
  EXPECT_NE(c->DacChannel, dac);
}

// The parameter panels of the lock-in waves, the chirp and photometry
// open for the current channel; coming back from one changes nothing
// else, and closing the editor cancels them.
TEST_F(PgfEditorTest, ParameterPanelsOpenForTheChannelAndAreCancelledOnClose) {
  Open();
  struct Binding {
    int32_t item;
    DialogTypes::NoArgProc proc;
  } bindings[] = {{137, &LockInPgf::SineExtension}, {138, &LockInPgf::SquareExtension},
                  {139, &PhotometryPgf::Show},       {140, &ChirpPgf::PgfExtension},
                  {141, &PhotometryPgf::Show}};
  for (const Binding& b : bindings) EXPECT_EQ(Item(b.item).executeProc, b.proc) << b.item;

  ChannelRecord* c = Channel(Sequence(1), 1);
  StimTest::Seg(c, 2)->SegmentClass = Stim::Square;
  PgfBase::UpdateEverything(false);
  ASSERT_TRUE(Item(138).visible);
  Click(138);
  ASSERT_TRUE(LockInPgf::InPgfExtension);
  EXPECT_STREQ(DialogTypes::ItemOf(LockInPgf::Dialog, 0)->text, "Squarewave Parameters");
  EXPECT_EQ(LockInPgf::TheDASource, c);
  // What the panel would change, and an edit of another kind.
  const double cycle = c->SquareCycle;
  const uint8_t kind = c->SquareKind;
  c->SquareCycle = cycle + 0.25;
  c->SquareKind = 1;
  c->Holding = -0.07;
  // Leaving for the panel and coming back: only the flag is cleared (the
  // refresh of a real activation would switch checking on), and the
  // panel's edits stay.
  PgfDialog::Deactivate();
  PgfBase::CheckingEnabled = false;
  PgfDialog::Activate();
  EXPECT_FALSE(LockInPgf::InPgfExtension);
  EXPECT_FALSE(PgfBase::CheckingEnabled);
  // Opened again, the panel keeps the values it finds for Cancel; closing
  // the editor cancels it: its fields come back, others stay.
  Click(138);
  ASSERT_TRUE(LockInPgf::InPgfExtension);
  c->SquareCycle = cycle + 0.5;
  c->SquareKind = kind;
  // (The chirp pane opens only on a channel with a chirp segment.)
  StimTest::Seg(c, 2)->SegmentClass = Stim::Chirp;
  ChirpPgf::PgfExtension();
  EXPECT_TRUE(ChirpPgf::InPgfExtension);
  const double endFrequency = c->ChirpEndFreq;
  c->ChirpEndFreq = endFrequency + 1234;
  PgfDialog::CloseDialog();
  EXPECT_FALSE(PgfDialog::Dialog.visible);
  EXPECT_FALSE(LockInPgf::InPgfExtension);
  EXPECT_FALSE(LockInPgf::Dialog.visible);
  EXPECT_FALSE(ChirpPgf::InPgfExtension);
  EXPECT_EQ(c->SquareCycle, cycle + 0.25);
  EXPECT_EQ(c->SquareKind, 1);
  EXPECT_EQ(c->ChirpEndFreq, endFrequency);
  EXPECT_EQ(c->Holding, -0.07);
  // Without a channel the lock-in panel says so and stays closed.
  PgfBase::ActiveChnIndex = 5;
  LockInPgf::SineExtension();
  EXPECT_EQ(Alert::Messages().back(), "No valid channel is selected.");
  EXPECT_FALSE(LockInPgf::InPgfExtension);
  PhotometryPgf::Show();
  EXPECT_FALSE(PhotometryPgf::InPgfExtension);
}

TEST_F(PgfEditorTest, ThePictureIsDrawn) {
  Setup::Settings.PgfPictMode = 0;
  for (auto& colour : Setup::Settings.TraceRGB) colour = Setup::SettingsRecord::RGB{0, 0, 0xFFFF};
  Open();
  PgfBase::UpdateCartoon();
  const DialogItem& picture = Item(4);
  auto blue = [&] {
    int n = 0;
    for (int v = picture.rect.top; v < picture.rect.bottom; ++v) {
      for (int h = picture.rect.left; h < picture.rect.right; ++h) {
        n += Framework::Pixel(PgfDialog::Dialog, h, v) == 0x0000FF;
      }
    }
    return n;
  };
  EXPECT_GT(blue(), 50);
  Setup::Settings.PgfPictMode = 6;  // no picture: cleared
  PgfBase::UpdateCartoon();
  EXPECT_EQ(blue(), 0);
}

// A sequence edited only through the window, listed with the "List"
// button, against the listing built here.
TEST_F(PgfEditorTest, TheListingOfAnEditedSequence) {
  Open();
  Answers({Text("IV")});
  Click(30);
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), Sequence(2));
  Choose(ColumnItem(2, 1), Stim::Constant);  // a second segment
  Choose(ColumnItem(2, 1), Stim::Ramp);
  Enter(ColumnItem(2, 2), -0.05);
  Enter(ColumnItem(2, 3), 0.02);
  Enter(145, 3);  // sweeps
  NotebookCapture::ClearLines();
  Click(27);
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  EXPECT_EQ(lines, OneChannelListing("IV", 2, 3, {{"Constant,   ", 0, 0.01}, {"Ramp,       ", -0.05, 0.02}}));
}

TEST_F(PgfEditorTest, IconTexts) {
  struct Time {
    double seconds;
    std::string text;
  };
  const Time times[] = {
      {86400 + 3600 + 60 + 1, "  1d 01h 01m"},
      {100 * 86400.0 + 59, "100d 00h 01m"},
      {86400, "00:00:00.0"},  // one day exactly is still a clock time
      {3661.04, "01:01:01.0"},
      {99, "plain"},
  };
  for (const Time& t : times) EXPECT_EQ(PgfIcons::TimeText(t.seconds, "plain"), t.text) << t.seconds;
  using namespace CheckStim;
  EXPECT_EQ(PgfIcons::StimToDacText(0), "absolute voltage");
  EXPECT_EQ(PgfIcons::StimToDacText(kApplyStimScale | kRelative), "StimScale, Relative");
  EXPECT_EQ(PgfIcons::StimToDacText(kReserved | kLockIn | kCameraTrigger), "reserved");
  EXPECT_EQ(PgfIcons::StimToDacText(kWavelength | kCameraTrigger), "Wavelength, Camera");
  char eng[40] = {};
  Decode::Engineering(20000, eng, 6);
  std::string expected = std::string("50 us") + "  " + eng;
  expected[expected.size() - 6] = '(';
  EXPECT_EQ(PgfIcons::WithFrequency("50 us", 20000), expected + "Hz)");
}

TEST_F(PgfEditorTest, ExecuteAutoRangeAndParameters) {
  // The auto-range list is a slow-acquisition item of the potentiostat.
  StimBase::State.SlowAcquisition = true;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  Open();
  // Execute starts the current sequence as a series (the sweep set-up is
  // asked for it; refused here, so nothing is acquired).
  static StimulationRecord* asked = nullptr;
  asked = nullptr;
  const ProtRun::SetupSweepProc savedSetup = ProtRun::SetupSweep;
  ProtRun::SetupSweep = [](Strings::Str, StimulationRecord* s, bool, int32_t, bool, bool, bool) {
    asked = s;
    return false;
  };
  StimBase::State.NoBoard = true;
  Click(135);
  ProtRun::SetupSweep = savedSetup;
  EXPECT_EQ(asked, Sequence(1));
  EXPECT_FALSE(StimBase::State.Acquiring);
  StimulationRecord* s = Sequence(1);
  // Auto current range needs a sample interval of a second.
  s->HtTemplate = 1;
  PgfBase::UpdateEverything(false);
  Choose(192, 1);
  EXPECT_EQ(Alert::Messages().back(), "Sample Interval must be >= 1.0s for Auto Current Range!");
  EXPECT_EQ(s->HtTemplate, 0);
  s->SampleInterval = 1.0;
  Channel(s, 1)->CompressionMode = 0;
  Choose(192, 1);
  EXPECT_EQ(Channel(s, 1)->CompressionMode, CheckStim::kStoreReal);
  // A parameter that is not a number becomes 0 with any parameter change.
  PgfBase::PgfPoolRoot->ParamValues[0][4] = std::nan("");
  Enter(193, 0.25);
  EXPECT_EQ(PgfBase::PgfPoolRoot->ParamValues[0][0], 0.25);
  EXPECT_EQ(PgfBase::PgfPoolRoot->ParamValues[0][4], 0);
  StimBase::State.SlowAcquisition = false;
  StimBase::ProgramKind = StimBase::KindAcquisition;
}

// The dark pixels inside a button's frame: how many in all, and how many
// in its outermost ink columns and rows (an arrow's point is one pixel, its
// far end a stroke).
struct ArrowInk {
  int total = 0, leftEnd = 0, rightEnd = 0, topEnd = 0, bottomEnd = 0;
};
ArrowInk InkInsideButton(const DialogItem& it) {
  const ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(PgfDialog::Dialog.macWindow);
  const auto& r = it.rect;
  std::vector<std::pair<int, int>> dark;
  for (int v = r.top + 2; v < r.bottom - 2; ++v) {
    for (int h = r.left + 2; h < r.right - 2; ++h) {
      if ((ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF) == 0)
        dark.push_back({h, v});
    }
  }
  ArrowInk ink;
  ink.total = static_cast<int>(dark.size());
  if (dark.empty()) return ink;
  int minH = dark[0].first, maxH = minH, minV = dark[0].second, maxV = minV;
  for (const auto& [h, v] : dark) {
    minH = std::min(minH, h), maxH = std::max(maxH, h), minV = std::min(minV, v), maxV = std::max(maxV, v);
  }
  for (const auto& [h, v] : dark) {
    ink.leftEnd += h == minH;
    ink.rightEnd += h == maxH;
    ink.topEnd += v == minV;
    ink.bottomEnd += v == maxV;
  }
  return ink;
}

// The paging buttons of sequences, segments and channels show arrows that
// point where they page to.
TEST_F(PgfEditorTest, PagingButtonsShowTheirArrows) {
  // Black ink on white buttons.
  for (auto* rgb : {&Setup::Settings.BackRGB, &Setup::Settings.ButtonRGB, &Setup::Settings.WBackRGB})
    rgb->red = rgb->green = rgb->blue = 0xFFFF;
  Open();
  ModDialog::Update(PgfDialog::Dialog);
  Framework::Drain();
  enum Way { Left, Right, Up, Down };
  const std::pair<int32_t, Way> buttons[] = {{20, Left},  {18, Left},  {19, Right}, {21, Right},
                                             {132, Left}, {130, Left}, {131, Right}, {133, Right},
                                             {217, Up},   {218, Up},   {219, Down},  {220, Down}};
  for (const auto& [item, way] : buttons) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(Item(item).visible);
    const ArrowInk ink = InkInsideButton(Item(item));
    EXPECT_GT(ink.total, 10) << "an arrow is drawn";
    switch (way) {
      case Left: EXPECT_LT(ink.leftEnd, ink.rightEnd); break;
      case Right: EXPECT_GT(ink.leftEnd, ink.rightEnd); break;
      case Up: EXPECT_LT(ink.topEnd, ink.bottomEnd); break;
      case Down: EXPECT_GT(ink.topEnd, ink.bottomEnd); break;
    }
  }
}

// The sequence's analysis button: the Analysis window, hidden, comes to the
// front with the sequence's method active; an unknown method says so and
// leaves the editor in front.
TEST_F(PgfEditorTest, TheAnalysisButtonBringsTheAnalysisWindowForward) {
  ASSERT_NO_FATAL_FAILURE(analysistest::OpenHiddenAnalysisWindow("Peak", "IV"));
  Open();
  Framework::Drain();
  ASSERT_FALSE(ToolkitWindows::IsWindowVisible(OnlineDialog::Dialog.macWindow));

  TypeInto(148, "Ramp");
  Click(147);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Analysis \"Ramp\" not found.");
  EXPECT_EQ(std::string(OnlineBase::OnlineMethod->Name), "Peak");
  EXPECT_EQ(ToolkitWindows::FrontWindow(), PgfDialog::Dialog.macWindow);

  TypeOverEditor(148, "IV");
  ASSERT_EQ(std::string(Sequence(1)->AnalName), "IV");
  Alert::ClearMessages();
  Click(147);
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(std::string(OnlineBase::OnlineMethod->Name), "IV");
  EXPECT_TRUE(ToolkitWindows::IsWindowVisible(OnlineDialog::Dialog.macWindow));
  EXPECT_EQ(ToolkitWindows::FrontWindow(), OnlineDialog::Dialog.macWindow);
  OnlineDialog::Shutdown();
}

// The Oscilloscope window shown with its top-left corner and size.
void ShowScopeWindowAt(int16_t left, int16_t top, int16_t width, int16_t height) {
  Setup::Settings.OsciLeft = left;
  Setup::Settings.OsciTop = top;
  Setup::Settings.OsciWidth = width;
  Setup::Settings.OsciHeight = height;
  OsciDialog::ModuleInit();
  OsciDialog::InitModule();
  ASSERT_TRUE(OsciDialog::Initialize());
  if (!OsciDialog::Dialog.visible) ModDialog::Show(OsciDialog::Dialog);
  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  Framework::Drain();
}

// "Execute" shows the sweeps: an Oscilloscope hidden under the editor comes
// to the front before the series starts.
TEST_F(PgfEditorTest, ExecuteBringsAHiddenOscilloscopeForward) {
  Open();
  const auto& editor = PgfDialog::Dialog.position;
  ShowScopeWindowAt(static_cast<int16_t>(editor.left + 20), static_cast<int16_t>(editor.top + 40), 300, 200);
  EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
  Framework::Drain();
  ASSERT_FALSE(ModDialog::ItemFullyVisible(OsciDialog::Dialog, 0)) << "the editor covers it";
  const ProtRun::SetupSweepProc savedSetup = ProtRun::SetupSweep;
  ProtRun::SetupSweep = [](Strings::Str, StimulationRecord*, bool, int32_t, bool, bool, bool) { return false; };
  StimBase::State.NoBoard = true;
  Click(135);
  ProtRun::SetupSweep = savedSetup;
  EXPECT_EQ(ToolkitWindows::FrontWindow(), OsciDialog::Dialog.macWindow);
  EXPECT_TRUE(ModDialog::ItemFullyVisible(OsciDialog::Dialog, 0));
  OsciDialog::Shutdown();
}

// An editor that may not open (here: a stored template with no data file)
// closes and leaves the user on the Oscilloscope, not on the window below.
TEST_F(PgfEditorTest, ARefusedActivationLeavesTheOscilloscopeInFront) {
  Open();
  ShowScopeWindowAt(20, 500, 300, 200);
  Setup::Settings.CtrlLeft = 700;
  Setup::Settings.CtrlTop = 60;
  Setup::Settings.CtrlWidth = 300;
  Setup::Settings.CtrlHeight = 0;
  ASSERT_TRUE(ControlDialog::Initialize());
  EXPECT_TRUE(ModDialog::BringToFront(ControlDialog::Dialog));
  Framework::Drain();
  StimBase::State.ShowReplaySeq = true;
  EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
  Framework::Drain();
  EXPECT_EQ(Alert::Messages().back(), "No data file is open!");
  EXPECT_FALSE(PgfDialog::Dialog.visible);
  EXPECT_EQ(ToolkitWindows::FrontWindow(), OsciDialog::Dialog.macWindow);
  OsciDialog::Shutdown();
}

TEST_F(PgfEditorTest, TheRemoteLoadAnswers) {
  char reply[64] = "old";
  // A failed load keeps the user's pool.
  AddSequence("Mine");
  StimRootRecord* root = PgfBase::PgfPoolRoot;
  Strings::AssignStd(Setup::Settings.PgfFile, P("missing.pgf"));
  EXPECT_FALSE(PgfProcs::LoadNew(reply));
  EXPECT_EQ(std::string(reply), "error_file_not_loaded");
  EXPECT_EQ(PgfBase::PgfPoolRoot, root);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Mine"}));
  WriteBytes("bad.pgf", std::vector<uint8_t>(40, 0x5A));
  Strings::AssignStd(Setup::Settings.PgfFile, P("bad.pgf"));
  EXPECT_FALSE(PgfProcs::LoadNew(reply));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Mine"}));
  // A good file replaces it.
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool.pgf"));
  AddSequence("Stored");
  ASSERT_TRUE(PgfPool::Save());
  EXPECT_TRUE(PgfProcs::LoadNew(reply));
  EXPECT_EQ(std::string(reply), "");
  EXPECT_NE(PgfBase::PgfPoolRoot, root);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Mine", "Stored"}));
}

TEST_F(PgfEditorTest, BuildInstructionsAreTestedBeforeTheyAreKept) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  Strings::Assign(c->BuildInstruction, "old");
  // An empty instruction is accepted at once.
  Answers({Answer{2000, {{6, "   "}}, 1}});
  PgfProcs::EditTraceMath(c);
  EXPECT_EQ(std::string(c->BuildInstruction), "");
  // A failing one offers Repeat and Cancel; Cancel keeps what was there.
  Strings::Assign(c->BuildInstruction, "old");
  Alert::QueueAnswers({3});
  Answers({Answer{2000, {{6, "((("}}, 1}});
  PgfProcs::EditTraceMath(c);
  EXPECT_EQ(std::string(c->BuildInstruction), "old");
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().buttons[0], "Repeat");
  EXPECT_EQ(Alert::Questions().back().buttons[2], "Cancel");
}

TEST_F(PgfEditorTest, AnActiveChannelBeyondTheSequenceShowsItsLast) {
  AddSequence("Two");
  Channels(Sequence(1), 3);
  Open();
  ASSERT_TRUE(PgfProcs::SetPoolSequence(2, false, false));
  PgfBase::ActiveChnIndex = 3;
  PgfBase::UpdateEverything(false);
  EXPECT_EQ(PgfDialog::GetCurrentSequence(), Sequence(2)) << "the sequence shown stays the current one";
  EXPECT_EQ(PgfBase::ActiveChnIndex, 1);
  EXPECT_EQ(TextOf(26), "Two");
}

TEST_F(PgfEditorTest, Broadcasts) {
  Open();
  DialogTypes::DialogRecord& d = PgfDialog::Dialog;
  const auto before = Item(PgfFill::kWindowSwitch).rect;
  EXPECT_TRUE(d.broadcastProc(4));
  EXPECT_EQ(Item(PgfFill::kWindowSwitch).rect.left, before.left) << "the shortcut file changes nothing";
  EXPECT_TRUE(d.broadcastProc(5));
  const auto shown = Item(PgfFill::kWindowSwitch).rect;
  EXPECT_TRUE(d.broadcastProc(6));
  EXPECT_NE(Item(PgfFill::kWindowSwitch).rect.left, shown.left);
  StimBase::State.SetupReadOnly = true;
  EXPECT_TRUE(d.broadcastProc(7));
  for (int32_t item : {22, 23, 24, 28, 29, 31}) EXPECT_FALSE(Item(item).enabled) << item;
  StimBase::State.SetupReadOnly = false;
}

// Typed edits: a click into the name field, the keys of the new name and
// Return, through the main loop.
// Names typed into the "Entry" and "AnalName" fields: a click, the keys,
// Return. The blanks around a name go; those inside it are part of it.
TEST_F(PgfEditorTest, ANameTypedIntoTheEntryField) {
  Open();
  struct Case {
    const char* typed;
    const char* stored;
  };
  for (const Case& c : {Case{"Steps", "Steps"}, Case{"IV 1", "IV 1"}, Case{"  Step  IV  ", "Step  IV"}}) {
    TypeOverEditor(26, c.typed);
    EXPECT_EQ(std::string(Sequence(1)->EntryName), c.stored) << c.typed;
    EXPECT_EQ(TextOf(5), c.stored) << c.typed;
  }
  // A name taken by another sequence only once its inner blanks are gone
  // is a name of its own.
  AddSequence("IV1");
  TypeOverEditor(26, "IV 1");
  EXPECT_EQ(std::string(Sequence(1)->EntryName), "IV 1");
  // The analysis method's name keeps its inner blank too.
  TypeOverEditor(148, " My Method ");
  EXPECT_EQ(std::string(Sequence(1)->AnalName), "My Method");
}

}  // namespace

namespace {

// A number typed into a field without its unit counts in the unit the
// field shows, and one outside the field's limits is set to the nearer
// limit ("No of Sweeps": 1 to 32767) without an alert: a click into the
// field, the keys and Return, through the main loop; a double click opens
// a drag field for typing.
TEST_F(PgfEditorTest, NumbersTypedWithoutUnitsAndOutOfRange) {
  Open();
  StimulationRecord* s = Sequence(1);
  s->SweepInterval = 0.25;
  s->NumberSweeps = 3;
  PgfBase::UpdateAll();
  const std::string interval = TextOf(155);
  EXPECT_NE(interval.find("ms"), std::string::npos) << interval;
  TypeInto(155, "100");
  EXPECT_DOUBLE_EQ(s->SweepInterval, 0.1) << interval << " -> " << TextOf(155);
  // The sample interval shows its rate after it: "50.0 µs (20.0 kHz)".
  const std::string sampling = TextOf(143);
  EXPECT_NE(sampling.find("kHz)"), std::string::npos) << sampling;
  TypeInto(143, "200");
  EXPECT_NEAR(s->SampleInterval, 2e-4, 1e-12) << sampling << " -> " << TextOf(143);
  Alert::ClearMessages();
  TypeInto(145, "1000000000");
  EXPECT_EQ(s->NumberSweeps, 32767);
  TypeInto(145, "-5");
  EXPECT_EQ(s->NumberSweeps, 1);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
}

// A segment duration typed below the field's lower limit (0) holds the
// limit: the field shows it and the template's picture is drawn with it at
// once (the step of the second segment moves to the picture's start), as for
// any other value typed.
TEST_F(PgfEditorTest, ADurationTypedBelowItsLimitHoldsTheLimitAndIsShownAtOnce) {
  Setup::Settings.PgfPictMode = 0;
  for (auto& colour : Setup::Settings.TraceRGB) colour = Setup::SettingsRecord::RGB{0, 0, 0xFFFF};
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  ASSERT_NE(Seg(c, 2), nullptr);
  const DialogItem& picture = Item(4);
  auto pixels = [&] {
    std::vector<uint32_t> p;
    for (int v = picture.rect.top; v < picture.rect.bottom; ++v)
      for (int h = picture.rect.left; h < picture.rect.right; ++h) p.push_back(Framework::Pixel(PgfDialog::Dialog, h, v));
    return p;
  };
  TypeInto(ColumnItem(2, 2), "50");  // a step the picture shows
  TypeInto(ColumnItem(1, 3), "20");
  ASSERT_NEAR(Seg(c, 1)->Duration, 0.02, 1e-12);
  const auto drawnBefore = pixels();
  for (const char* typed : {"-5", "-0.01", "-1e9"}) {
    SCOPED_TRACE(typed);
    TypeInto(ColumnItem(1, 3), "20");
    TypeInto(ColumnItem(1, 3), typed);
    EXPECT_EQ(Seg(c, 1)->Duration, 0.0);
    std::string shown = TextOf(ColumnItem(1, 3));
    shown.erase(0, shown.find_first_not_of(' '));
    EXPECT_EQ(shown, "0.00");
    const auto drawn = pixels();
    EXPECT_NE(drawn, drawnBefore) << "the picture shows the new duration";
    PgfBase::UpdateCartoon();
    EXPECT_EQ(pixels(), drawn) << "the picture was drawn before the new duration";
  }
}

// A field opened for typing starts with the text it shows, blanks inside
// it included: the caret moved to the end and three places back stands
// before the unit (" ms"), and a digit typed there extends the number.
TEST_F(PgfEditorTest, AFieldIsEditedAsItShowsItsValue) {
  Open();
  StimulationRecord* s = Sequence(1);
  s->SweepInterval = 0.25;
  PgfBase::UpdateAll();
  std::string shown = TextOf(155);
  shown.erase(0, shown.find_first_not_of(' '));
  shown.erase(shown.find_last_not_of(' ') + 1);
  ASSERT_EQ(shown, "250. ms");
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, Item(155)));
  ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, Item(155)));
  ToolkitEvents::PostKeyDown(29, ToolkitTypes::VKey::Right);
  for (int i = 0; i < 3; ++i) ToolkitEvents::PostKeyDown(28, ToolkitTypes::VKey::Left);
  ToolkitEvents::PostText("5");
  ToolkitEvents::PostKeyDown(13, 0x24);
  Framework::Drain();
  EXPECT_NEAR(s->SweepInterval, 0.2505, 1e-12) << TextOf(155);
}

// A channel's unit fills its record's eight bytes when a stored template
// carries no 0 byte behind it; the unit field edits seven characters. Opening
// the field and leaving it with Return, unchanged, keeps the unit the record
// holds (the traces, listings and exports take all eight); a unit typed
// replaces it.
TEST_F(PgfEditorTest, AUnitLeftUnchangedInItsFieldKeepsAllItsCharacters) {
  Open();
  ChannelRecord* c = Channel(Sequence(1), 1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->AdcKind, 0);
  ASSERT_NE(c->DacKind, 0);
  struct Field {
    int32_t item;
    char* unit;
  };
  const Field fields[] = {{RowItem(1, 3), c->AdcUnit}, {RowItem(1, 10), c->DacUnit}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.item);
    std::memcpy(f.unit, "mV/ms/cm", 8);  // eight characters, no 0 byte
    PgfBase::UpdateAll();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, Item(f.item)));
    ToolkitEvents::PostKeyDown(13, 0x24);
    Framework::Drain();
    EXPECT_EQ(std::string(f.unit, 8), "mV/ms/cm");
    TypeOverEditor(f.item, "pA");
    EXPECT_STREQ(f.unit, "pA");
  }
}

// An integer field reads the number the whole entry writes: an exponent is
// part of it ("1e9" is a thousand million, set to the highest count of "No
// of Sweeps", 32767; "2e1" is 20), and an entry that only starts with a
// number is not read as its first digits (the count stays).
TEST_F(PgfEditorTest, IntegerFieldsReadTheWholeNumberTyped) {
  Open();
  StimulationRecord* s = Sequence(1);
  s->NumberSweeps = 3;
  PgfBase::UpdateAll();
  struct Case {
    const char* typed;
    int32_t sweeps;
  };
  const Case cases[] = {
      {"1e9", 32767},         {"2e1", 20},    {"4e4", 32767}, {"2.5e1", 25},
      {"99999999999", 32767}, {"2e1", 20},    {"1.5e", 20},   {"1k", 1000}, {"7", 7},
  };
  for (const Case& c : cases) {
    Alert::ClearMessages();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, Item(145)));
    ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, Item(145)));
    ToolkitEvents::PostText(c.typed);
    ToolkitEvents::PostKeyDown(13, 0x24);
    Framework::Drain();
    EXPECT_EQ(s->NumberSweeps, c.sweeps) << c.typed;
    EXPECT_TRUE(Alert::Messages().empty()) << c.typed << ": " << Alert::Messages().back();
  }
}

}  // namespace

namespace {

// The chart recorder's quit asks about a sequence changed by typing: the
// default "Test" made gap-free, its sample interval, segment duration and
// sweep count typed into their fields (a click into the field, the keys and
// Return, through the main loop), then Exit without saving the
// configuration: the pool question follows, and "Save" stores the pool.
TEST_F(PgfEditorTest, TheChartRecordersQuitAsksAboutASequenceChangedByTyping) {
  StimBase::ProgramKind = StimBase::KindChart;
  ASSERT_TRUE(PgfPool::GenDefPool());
  StimBase::State.PoolModified = false;
  Strings::AssignStd(Setup::Settings.PgfFile, P("Scriva.pgf"));
  Setup::Settings.VerifyExit = true;
  Open();
  // Each edit on its own marks the pool modified.
  const struct {
    const char* name;
    std::function<void()> edit;
  } edits[] = {{"gap free", [&] { Click(151); }},
               {"sample interval", [&] { TypeInto(143, "200u"); }},
               {"duration", [&] { TypeInto(ColumnItem(1, 3), "9.98"); }},
               {"sweeps", [&] { TypeInto(145, "18"); }}};
  for (const auto& e : edits) {
    StimBase::State.PoolModified = false;
    e.edit();
    EXPECT_TRUE(StimBase::State.PoolModified) << e.name;
  }
  StimulationRecord* s = Sequence(1);
  ASSERT_TRUE(s->SlowSampling);
  EXPECT_NEAR(s->SampleInterval, 200e-6, 1e-12);
  EXPECT_EQ(s->NumberSweeps, 18);
  EXPECT_TRUE(StimBase::State.PoolModified);
  MainMenus::ResetQuitSaves();
  Answers({File(dir_, "Scriva.pgf")});  // the pool's name, as the save asks
  Alert::ClearQuestions();
  Alert::QueueAnswers({2, 1});  // "Exit", then "Save" the pool
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[1].text, "The PGF-pool was modified:");
  int32_t length = 0;
  EXPECT_TRUE(IOFiles::Lookup(Setup::Settings.PgfFile, length)) << "the pool is stored";
  EXPECT_FALSE(StimBase::State.PoolModified);
}

}  // namespace

namespace {

// A pool parameter changed in the editor reaches the probe selector's
// parameter list through the procedure the selector registers.
int gProbeParamUpdates = 0;
void CountProbeParamUpdate() { ++gProbeParamUpdates; }

TEST_F(PgfEditorTest, AChangedPoolParameterUpdatesTheProbeSelectorsList) {
  Open();
  gProbeParamUpdates = 0;
  PgfPool::SetProbeProcs(PgfPool::ProbeProcs{.UpdateParams = &CountProbeParamUpdate, .CollapseStimSeq = nullptr});
  Enter(193, 0.25);
  PgfPool::SetProbeProcs(PgfPool::ProbeProcs{});
  EXPECT_EQ(PgfBase::PgfPoolRoot->ParamValues[0][0], 0.25);
  EXPECT_EQ(gProbeParamUpdates, 1);
}

// With dialog writing switched on, the editor writes its layout file as
// every window does.
TEST_F(PgfEditorTest, WritesItsLayoutFileWhenDialogWritingIsOn) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tvn_pgfdia_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  char savedPath[sizeof IODialog::DiaFilesPath];
  std::memcpy(savedPath, IODialog::DiaFilesPath, sizeof savedPath);
  Strings::Assign(IODialog::DiaFilesPath, Strings::CStr::Of(folder.string() + "/"));
  ModDialog::WriteAllDialogs = true;
  Open();
  ModDialog::WriteAllDialogs = false;
  std::memcpy(IODialog::DiaFilesPath, savedPath, sizeof savedPath);
  const bool written = fs::exists(folder / "PgfEditor.dia");
  fs::remove_all(folder);
  EXPECT_TRUE(written);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
}

}  // namespace

namespace {

// The sample interval's field holds at most 1 s, the longest interval a
// template takes: an interval typed above it ("2000000" in the microseconds
// the field shows, or "2 s") becomes 1 s and the editor says so, naming the
// limit; an interval within it is taken without a word.
TEST_F(PgfEditorTest, ASampleIntervalTypedAboveTheLimitIsLimitedAndSaidSo) {
  Open();
  StimulationRecord* s = Sequence(1);
  const struct {
    const char* typed;
    double interval;
    bool said;
  } cases[] = {{"2000000", 1.0, true}, {"2 s", 1.0, true}, {"500m", 0.5, false}, {"1 s", 1.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    s->SampleInterval = 50e-6;
    PgfBase::UpdateAll();
    Alert::ClearMessages();
    TypeInto(143, c.typed);
    EXPECT_NEAR(s->SampleInterval, c.interval, 1e-9) << TextOf(143);
    if (c.said) {
      ASSERT_FALSE(Alert::Messages().empty()) << "limited without a word";
      EXPECT_NE(Alert::Messages().back().find("Sample interval too long, maximum is:"), std::string::npos)
          << Alert::Messages().back();
      EXPECT_NE(Alert::Messages().back().find("1.00"), std::string::npos) << Alert::Messages().back();
    } else {
      EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
    }
  }
}

}  // namespace

namespace {

namespace TE = ToolkitEvents;

// The partner's block, written into the link's in-file once the user's drag
// has taken its first step, and the link run on every pass of the event
// filter, as the program's main event filter runs it. The button is let go
// once the pointer's movements are all read.
std::string gPartnerIn;
bool gPartnerSent = false, gReleased = false;
const int32_t* gDragged = nullptr;
int32_t gDragStart = 0;
ToolkitTypes::Point gPressAt{};
ToolkitTypes::Point Above(int16_t pixels) {
  return ToolkitTypes::Point{static_cast<int16_t>(gPressAt.v - pixels), gPressAt.h};
}
void PartnerDuringDrag(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (!gPartnerSent && gDragged != nullptr && *gDragged != gDragStart) {
    gPartnerSent = true;
    gDragged = nullptr;  // the sequence goes
    // The sequence made next takes the memory the deleted one gave back.
    RemoteTest::WriteBytes(gPartnerIn, RemoteTest::Block('+', 18,
                                                         {"DeleteSequence Test",
                                                          "NewSequence Mine,Fresh,0,0,2,3,10m,0,10m,5m,10m,0"},
                                                         false));
  }
  RemoteTest::VirtualTime() += 1.0;
  TvnComm::PeriodicTask();
  if (gPartnerSent && !gReleased && TE::QueuedInputs() == 0) {
    gReleased = true;
    TE::PostMouseUp(Above(40));
  }
}

// The user drags the sweep count of the sequence shown while the partner
// deletes that sequence and makes a new one. The drag's later steps and its
// end must not change the new sequence, which the user never touched.
TEST_F(PgfEditorTest, ASweepCountDraggedWhileThePartnerReplacesTheSequenceChangesNoOther) {
  StimulationRecord* other = AddSequence("Mine");
  ASSERT_NE(other, nullptr);
  other->NumberSweeps = 9;
  Open();
  StimulationRecord* shown = PgfDialog::GetCurrentSequence();
  ASSERT_NE(shown, nullptr);
  ASSERT_STREQ(shown->EntryName, "Test");
  shown->NumberSweeps = 5;
  PgfDialog::UpdateWindow();
  ModDialog::Update(PgfDialog::Dialog);
  const DialogItem& field = Item(145);
  ASSERT_TRUE(field.visible && field.enabled);
  ASSERT_EQ(field.value, static_cast<void*>(&shown->NumberSweeps));
  RemoteTest::TempFolder link;
  ASSERT_TRUE(RemoteTest::StartBatchLink(link.File("batch")));
  gPartnerIn = link.File("batch/Q9Batch.In");
  gPartnerSent = gReleased = false;
  gDragged = &shown->NumberSweeps;
  gDragStart = 5;
  gPressAt = Framework::Middle(PgfDialog::Dialog, field);
  const DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &PartnerDuringDrag;
  {
    // The button held still past the double-click time (a drag, not the
    // click that opens the field for typing), then moved up in four steps.
    RealClockBackend display;
    ModDialog::MouseDoubleTime = 0;
    TE::PostMouseDown(gPressAt);
    TE::InstallTimer(300, 0, [](void*) {
      for (int16_t up = 10; up <= 80; up += 10) TE::PostMouseMove(Above(up));
    }, nullptr);
    Framework::Drain();
    EXPECT_FALSE(RealClockBackend::Stuck());
  }
  ModDialogTools::UserEventFilter = saved;
  RemoteTest::StopBatchLink();
  ASSERT_TRUE(gPartnerSent) << "the drag took a step";
  ASSERT_EQ(Names(), (std::vector<std::string>{"Mine", "Fresh"})) << "the partner's commands ran";
  EXPECT_EQ(Seq(2)->NumberSweeps, 2) << "the drag wrote into a sequence the user never chose";
  EXPECT_EQ(other->NumberSweeps, 9);
}

}  // namespace
