// The Protocol Editor window: the pane bound to the current event, the
// check before an item runs, the event list, and text events.
#include "protocols/editor/ProtDialog.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "hooks/MenuBar.h"
#include "hooks/WindowTargets.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/analysis/HiddenAnalysisWindow.h"
#include "tests/platform/toolkit/RealClockBackend.h"
#include "tests/protocols/editor/EditorFillSupport.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "amplifier/control/Amplifier.h"
#include "protocols/ProtRun.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "remote/TvnComm.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "acquisition/interface/VrlBase.h"
#include "photometry/Photometry.h"
#include "numerics/equations/ParserDialog.h"

namespace {

using namespace ProtBase;

class EditorWindowTest : public editortest::EditorFillTest {
 protected:
  void SetUp() override {
    EditorFillTest::SetUp();
    ProtProcs::ModuleInit();
    ProtTree::InitModule();
    savedState = StimBase::State;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.ProtReadOnly = false;
    StimBase::State.SetupReadOnly = false;
    Setup::Settings.ProtShow = true;
    Setup::Settings.ProtLeft = 20;
    Setup::Settings.ProtTop = 60;
    pooltest::BuildPool({"P"});
    ASSERT_TRUE(ProtDialog::Initialize());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    pooltest::DisposePool();
    StimBase::State = savedState;
    EditorFillTest::TearDown();
  }
  static int N(const char* name) { return ProtDialog::ItemNamed(Strings::CStr::Z(name)); }
  static bool Visible(const char* name) { return It(N(name)).visible; }
  // Appends an event at the end and makes it current.
  static EventRecord* Add(uint8_t kind) {
    int32_t count = 0;
    const int32_t at = Tree::Entries(ProtBase::Protocol);
    EXPECT_TRUE(ProtProcs::AllocateEvent(kind, at, count));
    ProtBase::CurrentEvent = kind == Sweep ? at + 1 : at;
    ProtDialog::UpdateEvents(true);
    return ProtBase::Event;
  }
  static std::string LastLine() {
    return NotebookCapture::Lines().empty() ? std::string() : NotebookCapture::Lines().back().text;
  }
  StimBase::StateRecord savedState{};
};

// Every bound item points into the current event's record; a text item
// edits at most the field's capacity less one, so a full entry keeps its
// terminator.
TEST_F(EditorWindowTest, PaneItemsPointIntoTheCurrentEvent) {
  for (uint8_t kind = 1; kind < Invalid; ++kind) {
    if (kind == EIS || kind == CV || kind == Sweep) continue;
    SCOPED_TRACE(int(kind));
    pooltest::BuildPool({"P"});
    EventRecord* e = Add(kind);
    ASSERT_NE(e, nullptr);
    const auto* begin = reinterpret_cast<const uint8_t*>(e);
    const auto* end = begin + sizeof(EventRecord);
    for (int n = 46; n <= 445; ++n) {
      if (!Defined(n)) continue;
      const auto* value = static_cast<const uint8_t*>(It(n).value);
      if (value < begin || value >= end) continue;
      if (It(n).valueKind == DialogTypes::ValueText) {
        EXPECT_LE(value + It(n).length + 1, end) << It(n).name;
        EXPECT_NE(It(n).length, 0) << It(n).name;
      }
    }
  }
  pooltest::BuildPool({"P"});
  EventRecord* s = Add(Series);
  const DialogTypes::DialogItem& name = It(N("PGFName"));
  EXPECT_EQ(name.value, static_cast<void*>(s->Params.Sequence.SequenceName));
  EXPECT_EQ(name.length, NameSize - 1);
  EXPECT_EQ(It(N("PGFComment")).length, TextSize - 1);
  EXPECT_EQ(It(ProtFill::kDelay).value, static_cast<void*>(&s->Delay));
}

// A protocol renamed in the editor's name field is renamed in the Protocols
// menu as well: the menu bar is asked for its protocol items once the pool
// holds the new name.
TEST_F(EditorWindowTest, ARenamedProtocolIsRenamedInTheProtocolsMenu) {
  static std::vector<std::string> inserted;
  inserted.clear();
  MenuBar::Procs procs{};
  procs.InsertProtocolNames = [] {
    for (int32_t n = 1; n <= Tree::Entries(ProtBase::ProtocolRoot); ++n)
      inserted.emplace_back(static_cast<ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n))->Name);
  };
  MenuBar::SetProcs(procs);
  Strings::Assign(It(ProtFill::kName).text, "Seal");
  ModDialog::Execute(ProtDialog::Dialog, ProtFill::kName);
  MenuBar::SetProcs(MenuBar::Procs{});
  EXPECT_STREQ(ProtBase::Protocol->Name, "Seal");
  EXPECT_EQ(inserted, std::vector<std::string>{"Seal"});
}

// Generated names typed into the name field, longer than a protocol name
// holds and differing from another protocol's name only past the cut: the
// rename is refused (the protocol keeps its name), never two protocols of
// one name. Differing before the cut, the cut name is taken.
TEST_F(EditorWindowTest, ANameDifferingOnlyPastTheCutIsNotTakenByTheRename) {
  uint32_t seed = 2024;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  const size_t kept = NameSize - 1;
  for (int32_t round = 0; round < 16; ++round) {
    std::string typed;
    const size_t length = kept + 1 + next(12);
    for (size_t i = 0; i < length; ++i) typed += letters[next(static_cast<uint32_t>(letters.size()))];
    const bool beforeCut = round % 4 == 3;
    std::string other = typed.substr(0, kept);
    if (beforeCut) other[next(static_cast<uint32_t>(kept))] = '.';  // differs inside the name
    SCOPED_TRACE(typed + " / " + other);
    pooltest::BuildPool({other.c_str(), "B"});
    ProtProcs::SwitchProtocol(ProtProcs::ProtocolAt(2));
    Strings::Assign(It(ProtFill::kName).text, Strings::CStr::Of(typed));
    ModDialog::Execute(ProtDialog::Dialog, ProtFill::kName);
    const std::string first = ProtProcs::ProtocolAt(1)->Name, second = ProtProcs::ProtocolAt(2)->Name;
    EXPECT_NE(first, second);
    EXPECT_EQ(first, other);
    EXPECT_EQ(second, beforeCut ? typed.substr(0, kept) : std::string("B"));
  }
}

TEST_F(EditorWindowTest, TheWaitPaneFollowsItsType) {
  EventRecord* w = Add(Wait);
  struct Case {
    uint8_t type;
    bool any;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {WaitRelative, false, {"WaitDur", "WaitType"}, {"WaitKey", "WaitAny", "WaitText"}},
      {WaitKey, false, {"WaitKey", "WaitAny", "WaitType"}, {"WaitDur", "WaitText"}},
      {WaitKey, true, {"WaitAny", "WaitType"}, {"WaitKey", "WaitDur"}},
      {WaitAlert, false, {"WaitText", "WaitType"}, {"WaitKey", "WaitAny", "WaitDur"}},
      {WaitIcon, false, {"WaitType"}, {"WaitKey", "WaitDur", "WaitText"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    w->Params.Wait.WaitType = c.type;
    w->Params.Wait.WaitAnyKey = c.any;
    ProtDialog::UpdateEvents(true);
    for (const char* n : c.shown) EXPECT_TRUE(Visible(n)) << n;
    for (const char* n : c.hidden) EXPECT_FALSE(Visible(n)) << n;
    EXPECT_FALSE(It(ProtFill::kDelay).visible) << "a wait hides its delay";
  }
  w->Delay = 0.5;
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(It(ProtFill::kDelay).visible) << "unless it has one";
  EXPECT_STREQ(It(ProtFill::kBlockingEvent).text, "\"Blocking\" Event");
}

// An ELSE with a delay shows its delay, and the blocking label says that
// the delay makes it blocking.
TEST_F(EditorWindowTest, AnElseWithADelayShowsItAsBlocking) {
  Add(If);
  EventRecord* e = Add(Else);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Kind, Else);
  const int32_t at = ProtBase::CurrentEvent;
  Add(Beep);
  e->Delay = 0.5;
  ProtDialog::ClipAndScroll(at);
  ASSERT_EQ(ProtBase::Event, e);
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(ModDialog::IsVisible(D(), ProtFill::kDelay));
  EXPECT_TRUE(ModDialog::IsVisible(D(), ProtFill::kBlockingEvent));
  EXPECT_STREQ(It(ProtFill::kBlockingEvent).text, "\"Blocking\" Event");
}

TEST_F(EditorWindowTest, RepeatIfAndValuePanes) {
  EventRecord* r = Add(Repeat);
  Strings::Assign(r->Params.Repeat.RepeatOwner, "EIS");
  ProtDialog::UpdateEvents(true);
  EXPECT_STREQ(It(ProtFill::kBackPane).text, "REPEAT of event EIS");
  EXPECT_FALSE(Visible("RepeatN"));

  pooltest::BuildPool({"P"});
  EventRecord* i = Add(If);
  i->Params.If.LeftSource = SourceKey;
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(Visible("IfKey"));
  EXPECT_FALSE(Visible("IfOp"));
  EXPECT_FALSE(Visible("IfRSource"));
  i->Params.If.LeftSource = SourceAD;
  i->Params.If.IfOperator = OpEqual;
  i->Params.If.RightSource = SourceNumber;
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(Visible("IfValue"));
  EXPECT_TRUE(Visible("IfTolerance"));
  EXPECT_TRUE(Visible("IfRSource"));

  // The tolerance follows the operator and the right source alone, with or
  // without a right side in the pane.
  struct ToleranceCase {
    uint8_t left, op, right;
    bool shown;
  };
  for (const ToleranceCase& t : {ToleranceCase{SourceLastSweep, OpEqual, SourceAD, true},
                                 ToleranceCase{SourceLastSweep, OpNotEqual, SourceAD, true},
                                 ToleranceCase{SourceAD, OpEqual, SourceDig, false},
                                 ToleranceCase{SourceAD, OpNotEqual, SourceTrue, false},
                                 ToleranceCase{SourceLastSweep, OpEqual, SourceFalse, false},
                                 ToleranceCase{SourceAD, OpGreater, SourceNumber, false}}) {
    SCOPED_TRACE(std::to_string(t.left) + " " + std::to_string(t.op) + " " + std::to_string(t.right));
    i->Params.If.LeftSource = t.left;
    i->Params.If.IfOperator = t.op;
    i->Params.If.RightSource = t.right;
    ProtDialog::UpdateEvents(true);
    EXPECT_EQ(Visible("IfTolerance"), t.shown);
    EXPECT_EQ(Visible("IfToleranceH"), t.shown);
  }

  pooltest::BuildPool({"P"});
  EventRecord* v = Add(Value);
  v->Params.Value.ValueOperation = 27;  // equation
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(Visible("ValItemID1"));
  EXPECT_TRUE(Visible("ValEdit"));
  EXPECT_FALSE(Visible("Value"));
}

// While a protocol runs only STEP, Write, Relative and the window switch
// act; a read-only pool refuses changes; an allowed change marks the pool.
TEST_F(EditorWindowTest, TheCheckBeforeAnItemRuns) {
  Add(Beep);
  ProtBase::ProtocolRoot->Modified = false;
  struct Case {
    bool running, readOnly;
    int item;
    bool refused;
    const char* line;
  } cases[] = {
      {true, false, ProtFill::kStep, false, nullptr},
      {true, false, ProtFill::kWriteEvents, false, nullptr},
      {true, false, ProtFill::kDelEvent, true, "Cannot run: protocol is already executing. "},
      {false, true, ProtFill::kDelEvent, true, "Cannot modify read-only protocol."},
      {false, true, ProtFill::kList, false, nullptr},
      {false, false, ProtFill::kDelEvent, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    StimBase::State.ProtocolRunning = c.running;
    StimBase::State.ProtReadOnly = c.readOnly;
    NotebookCapture::ClearLines();
    It(c.item).visible = It(c.item).enabled = It(c.item).executable = true;
    EXPECT_EQ(ProtDialog::CheckModification(c.item), c.refused);
    EXPECT_EQ(LastLine(), c.line != nullptr ? c.line : "");
  }
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified) << "the allowed change marks the pool";

  // While running with Write off the pane only says "Running ...".
  StimBase::State.ProtocolRunning = true;
  StimBase::State.ProtReadOnly = false;
  Setup::Settings.WriteEvents = false;
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(It(ProtFill::kRunBack).visible);
  StimBase::State.ProtocolRunning = false;
  ProtDialog::UpdateEvents(true);
  EXPECT_FALSE(It(ProtFill::kRunBack).visible);
}

TEST_F(EditorWindowTest, ClipAndScrollKeepsTheCurrentEventVisible) {
  for (int i = 0; i < 40; ++i) Add(Beep);
  ProtBase::EventsInList = 10;
  ProtBase::FirstEvent = 0;
  ProtDialog::ClipAndScroll(9);  // the last line counts as not visible
  EXPECT_EQ(ProtBase::FirstEvent, 8);
  ProtDialog::ClipAndScroll(3);
  EXPECT_EQ(ProtBase::FirstEvent, 2);
  ProtDialog::ClipAndScroll(0);
  EXPECT_EQ(ProtBase::FirstEvent, 0);
  ProtDialog::ClipAndScroll(99);
  EXPECT_EQ(ProtBase::CurrentEvent, 39);
}

TEST_F(EditorWindowTest, TextEventsAndTheOverLongText) {
  ASSERT_TRUE(ProtDialog::AppendEvent(Command, "N Stop 1", true));
  ASSERT_TRUE(ProtDialog::AppendEvent(Comment, "; note", true));
  EXPECT_EQ(ProtBase::LastEvent, 1);
  EXPECT_STREQ(ProtProcs::EventAt(0)->Params.Text.Text1, "N Stop 1");

  // An empty current Command event is filled, not followed by a new one.
  ASSERT_TRUE(ProtDialog::AppendEvent(Command, "", true));
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Command, 2, count));
  ProtBase::CurrentEvent = 2;
  ASSERT_TRUE(ProtDialog::AppendEvent(Command, "N Next", false));
  EXPECT_EQ(ProtBase::LastEvent, 2);
  EXPECT_STREQ(ProtProcs::EventAt(2)->Params.Text.Text1, "N Next");

  // A cut macro line would run another command: refused.
  const std::string longText(85, 'x');
  EXPECT_FALSE(ProtDialog::AppendEvent(Command, Strings::CStr::Of(longText), true));
  EXPECT_EQ(ProtBase::LastEvent, 2);
  EXPECT_NE(LastLine().find("not appended"), std::string::npos) << LastLine();

  EXPECT_FALSE(ProtDialog::AppendEvent(Wait, "x", true));
}

// Only a macro line is refused for its length: an over-long comment keeps
// its first 79 characters and an over-long Bell line still beeps, and the
// events after them are appended as usual.
TEST_F(EditorWindowTest, AnOverLongCommentIsCutAndAnOverLongBellIsKept) {
  std::string note = "; ";
  for (int i = 0; note.size() < 100; ++i) note += static_cast<char>('a' + i % 26);
  const std::string bell = "; rings the Bell" + std::string(84, '.');
  ASSERT_EQ(note.size(), 100u);
  ASSERT_EQ(bell.size(), 100u);
  EXPECT_TRUE(ProtDialog::AppendEvent(Comment, Strings::CStr::Of(note), true));
  EXPECT_TRUE(ProtDialog::AppendEvent(Beep, Strings::CStr::Of(bell), true));
  EXPECT_TRUE(ProtDialog::AppendEvent(Command, "N Stop 1", true));
  ASSERT_EQ(ProtBase::LastEvent, 2);
  EXPECT_EQ(ProtProcs::EventAt(0)->Kind, Comment);
  EXPECT_EQ(std::string(ProtProcs::EventAt(0)->Params.Text.Text1), note.substr(0, 79));
  EXPECT_EQ(ProtProcs::EventAt(1)->Kind, Beep);
  EXPECT_EQ(ProtProcs::EventAt(2)->Kind, Command);
  EXPECT_STREQ(ProtProcs::EventAt(2)->Params.Text.Text1, "N Stop 1");
  for (const auto& l : NotebookCapture::Lines()) EXPECT_EQ(l.text.find("not appended"), std::string::npos) << l.text;
}

}  // namespace

namespace {

// Switching the current protocol from the row (the Control window's
// protocol buttons take this path) ends a recording, so the recorded steps
// do not continue in the other protocol.
TEST_F(EditorWindowTest, SwitchingProtocolsFromTheRowEndsARecording) {
  pooltest::BuildPool({"A", "B"});
  ProtProcs::SetProtocolByIndex(1, 0);
  ASSERT_STREQ(ProtBase::Protocol->Name, "A");
  MacrosTools::SetRecordMode(true, &ProtDialog::AddMacroText, &ProtDialog::ResetMacroRecordMode,
                             &ProtDialog::UpdateRelative, ProtDialog::Dialog.idName, ProtFill::kRecordMacro);
  ASSERT_TRUE(ProtDialog::IsRecording());
  NotebookCapture::ClearLines();
  ProtProcs::SetProtocolByIndex(2, 0);
  EXPECT_STREQ(ProtBase::Protocol->Name, "B");
  EXPECT_FALSE(ModDialog::RecordingActive);
  bool aborted = false;
  for (const auto& l : NotebookCapture::Lines()) aborted = aborted || l.text == "Recording macros aborted. ";
  EXPECT_TRUE(aborted);
}

TEST_F(EditorWindowTest, RecordingFillsAnEmptyCommandAndEndsWhenARunStarts) {
  EventRecord* empty = Add(Command);
  MacrosTools::SetRecordMode(true, &ProtDialog::AddMacroText, &ProtDialog::ResetMacroRecordMode,
                             &ProtDialog::UpdateRelative, ProtDialog::Dialog.idName, ProtFill::kRecordMacro);
  ASSERT_TRUE(ProtDialog::IsRecording());
  ProtDialog::UpdateMacroRecordMode();
  EXPECT_STREQ(It(ProtFill::kRecordMacro).text, "Stop Recording");
  ASSERT_TRUE(ProtDialog::AppendEvent(Command, "N Stop 1", false));
  EXPECT_STREQ(empty->Params.Text.Text1, "N Stop 1") << "the empty Command is filled";
  ASSERT_TRUE(ProtDialog::AppendEvent(Command, "N Stop 2", false));
  EXPECT_EQ(ProtBase::LastEvent, 1) << "the next line is appended";

  NotebookCapture::ClearLines();
  StimBase::AmplOnly = false;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, false);
  EXPECT_FALSE(ModDialog::RecordingActive);
  bool aborted = false;
  for (const auto& l : NotebookCapture::Lines()) aborted = aborted || l.text == "Recording macros aborted. ";
  EXPECT_TRUE(aborted);
  ProtRun::StopProtocol();
  EXPECT_EQ(It(ProtFill::kIfResult).value, static_cast<void*>(Amplifier::IfResultText));
}

// A recorded click on "Relative Value" becomes a line for the Relative
// switch while relative mode holds (and ends that mode), and no line while
// it does not; the same with combined names, where the recorder names the
// window by its dialog name.
TEST_F(EditorWindowTest, ARecordedRelativeValueClickUnderBothNameForms) {
  for (const bool combined : {false, true}) {
    SCOPED_TRACE(combined ? "combined names" : "ID-names");
    Discard();
    MacEnv::CombinedNames = combined;
    ASSERT_TRUE(ProtDialog::Initialize());
    pooltest::BuildPool({"P"});
    MacrosTools::SetRecordMode(true, &ProtDialog::AddMacroText, &ProtDialog::ResetMacroRecordMode,
                               &ProtDialog::UpdateRelative, ProtDialog::Dialog.idName, ProtFill::kRecordMacro);
    ASSERT_TRUE(ProtDialog::IsRecording());

    ModDialogTools::RelativeChange = true;
    MacrosTools::RecordMacro(&ProtDialog::Dialog, ProtFill::kToggleRelative);
    ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 1);
    const std::string line = ProtProcs::EventAt(0)->Params.Text.Text1;
    EXPECT_EQ(ProtProcs::EventAt(0)->Kind, Command);
    EXPECT_NE(line.find("Relative"), std::string::npos) << line;
    EXPECT_EQ(line.find("ToggleRelative"), std::string::npos) << line;
    EXPECT_FALSE(ModDialogTools::RelativeChange);
    EXPECT_FALSE(ModDialogTools::WasRelativeChange);

    ModDialogTools::RelativeChange = false;
    ModDialogTools::WasRelativeChange = false;
    MacrosTools::RecordMacro(&ProtDialog::Dialog, ProtFill::kToggleRelative);
    EXPECT_EQ(Tree::Entries(ProtBase::Protocol), 1) << "no line without relative mode";
    ProtDialog::StopMacroRecordMode();
  }
  MacEnv::CombinedNames = false;
}

}  // namespace


namespace {

namespace TE = ToolkitEvents;

// The arrow held: the time goes on an eighth of a second per reading, and
// the button is let go once seven readings have passed.
double gHeldNow = 0.0;
int gHeldReadings = 0;
ToolkitTypes::Point gHeldAt{};
double HeldClock() {
  gHeldNow += 0.125;
  if (++gHeldReadings == 7) TE::PostMouseUp(gHeldAt);
  return gHeldNow;
}

class EditorListTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    Front();
  }
  void TearDown() override {
    ModDialogLoop::ActiveTerminal = nullptr;
    ModDialogLoop::ActiveDialogPtr = nullptr;
    ModDialog::DialogPtr = nullptr;
    ProtProcs::Clock = savedClock;
    Setup::Settings.ScrollRate = savedInterval;
    EditorWindowTest::TearDown();
  }
  // Global point of a line's local v, in the middle of the list.
  static ToolkitTypes::Point ListPoint(int v) {
    const auto r = It(ProtFill::kList).rect;
    return Global(D(), (r.left + r.right) / 2, v);
  }
  static void ClickAt(ToolkitTypes::Point p) {
    TE::AdvanceTicks(60);
    TE::PostClick(p);
    Drain();
  }
  // The editor in front, as the main loop's active window.
  static void Front() {
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialogLoop::ActiveTerminal = D().terminal;
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialog::DialogPtr = &D();
    Drain();
  }
  double (*savedClock)() = ProtProcs::Clock;
  double savedInterval = Setup::Settings.ScrollRate;
};

// Dragging the grow box moves the right-hand column and the buttons under
// the list with the window's edges, stretches the list, and keeps the new
// size for the next start.
TEST_F(EditorListTest, DraggingTheGrowBoxLaysTheWindowOut) {
  for (int i = 0; i < 40; ++i) Add(Beep);
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(D().macWindow);
  const int width = content.right - content.left, height = content.bottom - content.top;
  ASSERT_EQ(width, Setup::Settings.ProtWidth);
  ASSERT_EQ(height, Setup::Settings.ProtHeight);
  const ToolkitTypes::Rect load = It(23).rect, toEnd = It(20).rect, list = It(ProtFill::kList).rect,
             protIndex = It(ProtFill::kProtIndex).rect;
  const int32_t linesBefore = ProtBase::EventsInList;

  const ToolkitTypes::Point corner{static_cast<int16_t>(content.bottom - 5), static_cast<int16_t>(content.right - 5)};
  const ToolkitTypes::Point to{static_cast<int16_t>(corner.v + 60), static_cast<int16_t>(corner.h + 30)};
  TE::AdvanceTicks(60);
  TE::PostMouseDown(corner);
  TE::PostMouseMove(to);
  TE::PostMouseUp(to);
  Drain();

  const ToolkitTypes::Rect grown = ToolkitWindows::GetWindowContentRect(D().macWindow);
  ASSERT_EQ(grown.right - grown.left, width + 30);
  ASSERT_EQ(grown.bottom - grown.top, height + 60);
  EXPECT_EQ(Setup::Settings.ProtWidth, width + 30);
  EXPECT_EQ(Setup::Settings.ProtHeight, height + 60);
  EXPECT_EQ(It(23).rect.left, load.left + 30) << "the right-hand column follows the right edge";
  EXPECT_EQ(It(23).rect.top, load.top);
  EXPECT_EQ(It(20).rect.bottom, toEnd.bottom + 60) << "the buttons under the list follow the bottom edge";
  EXPECT_EQ(It(20).rect.left, toEnd.left);
  EXPECT_EQ(It(ProtFill::kList).rect.right, list.right + 30);
  EXPECT_EQ(It(ProtFill::kList).rect.bottom, list.bottom + 60);
  EXPECT_EQ(It(ProtFill::kProtIndex).rect.left, protIndex.left) << "the protocol row stays";
  EXPECT_GT(ProtBase::EventsInList, linesBefore) << "the longer list shows more events";
}

// With items kept from running while a macro is recorded, the click on
// "Stop Recording" still runs and is not recorded, with ID-names and with
// combined names (where the framework names the window by its dialog name).
TEST_F(EditorListTest, TheStopClickEndsARecordingUnderBothNameForms) {
  const bool savedExecute = MacrosTools::ExecuteWhileRecord;
  for (const bool combined : {false, true}) {
    SCOPED_TRACE(combined ? "combined names" : "ID-names");
    Discard();
    MacEnv::CombinedNames = combined;
    ASSERT_TRUE(ProtDialog::Initialize());
    pooltest::BuildPool({"P"});
    Front();
    MacrosTools::ExecuteWhileRecord = false;
    ClickAt(Middle(D(), It(ProtFill::kRecordMacro)));
    ASSERT_TRUE(ModDialog::RecordingActive);
    EXPECT_STREQ(It(ProtFill::kRecordMacro).text, "Stop Recording");
    ClickAt(Middle(D(), It(ProtFill::kRecordMacro)));
    EXPECT_FALSE(ModDialog::RecordingActive);
    EXPECT_STREQ(It(ProtFill::kRecordMacro).text, "Record Macros");
    EXPECT_EQ(Tree::Entries(ProtBase::Protocol), 0) << "the stop click is not recorded";
    ProtDialog::StopMacroRecordMode();
    MacrosTools::ExecuteWhileRecord = savedExecute;
  }
  MacEnv::CombinedNames = false;
}

// The arrow steps once when pressed and once each interval while held: held
// for three intervals it has made four steps; the other arrow goes back.
TEST_F(EditorListTest, TheHeldArrowStepsOnceAtOnceAndOncePerInterval) {
  for (int i = 0; i < 12; ++i) Add(Beep);
  ProtProcs::DoScroll(0);
  Setup::Settings.ScrollRate = 0.25;  // the configured repeat interval
  ProtProcs::Clock = &HeldClock;
  struct Case {
    int item;
    int32_t from, to;
  };
  for (const Case c : {Case{ProtFill::kUp, 0, 4}, Case{ProtFill::kDown, 8, 4}}) {
    ProtProcs::DoScroll(c.from);
    gHeldNow = 0.0;
    gHeldReadings = 0;
    gHeldAt = Middle(D(), It(c.item));
    TE::AdvanceTicks(60);
    TE::PostMouseDown(gHeldAt);
    Drain();
    EXPECT_EQ(ProtBase::CurrentEvent, c.to) << c.item;
    EXPECT_EQ(gHeldReadings, 7) << c.item;
  }
}

// A click on a line selects its event; a click above the first line selects
// the first listed event, one below the last line the last event.
TEST_F(EditorListTest, ClicksOnTheListSelectLinesAndTheEnds) {
  for (int i = 0; i < 5; ++i) Add(Beep);
  ProtProcs::DoScroll(1);
  ASSERT_GT(ProtBase::EventsInList, 5);
  const int32_t listTop = It(ProtFill::kList).rect.top;
  int32_t top = 0, bottom = 0;
  ProtProcs::GetRectCoords(3, top, bottom);
  ClickAt(ListPoint((top + bottom) / 2));
  EXPECT_EQ(ProtBase::CurrentEvent, 3);
  EXPECT_EQ(ProtBase::Event, ProtProcs::EventAt(3));

  ProtProcs::GetRectCoords(4, top, bottom);
  ClickAt(ListPoint(bottom + 20));
  EXPECT_EQ(ProtBase::CurrentEvent, ProtBase::LastEvent);

  ProtProcs::GetRectCoords(0, top, bottom);
  ASSERT_GT(top, listTop) << "room above the first line";
  ProtProcs::DoScroll(2);
  ClickAt(ListPoint(listTop + 1));
  EXPECT_EQ(ProtBase::CurrentEvent, ProtBase::FirstEvent);
}

// The copy holds one line per event in file notation and an empty line,
// without a header.
TEST_F(EditorListTest, TheCopyHoldsTheEventsInFileNotation) {
  ASSERT_TRUE(ProtDialog::AppendEvent(Command, "N Stop 1", true));
  ASSERT_TRUE(ProtDialog::AppendEvent(Comment, "; note", true));
  auto clipboard = [] {
    int32_t size = 0;
    if (ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kTextFlavor, size) != 0) return std::string("<none>");
    std::string text(static_cast<size_t>(size), '?');
    ToolkitClipboard::GetScrapFlavorData(ToolkitClipboard::kTextFlavor, size, text.data());
    text.resize(static_cast<size_t>(size));
    return text;
  };
  char first[256] = {}, second[256] = {};
  ProtProcs::EventToString(0, true, Strings::Str(first, sizeof first));
  ProtProcs::EventToString(1, true, Strings::Str(second, sizeof second));
  ProtProcs::ToClipboard();
  EXPECT_EQ(clipboard(), std::string(first) + "\r" + second + "\r");
  EXPECT_EQ(std::string(first).find("PROTOCOL"), std::string::npos);
}

}  // namespace

namespace {

// A click on the Wait pane's key item, then keys as the keyboard sends them
// (each with its release): a character is taken, Delete clears the key, Tab
// beeps and waits on, keypad Enter and a click elsewhere leave the key as
// it was.
TEST_F(EditorListTest, TheKeyItemCapturesClearsOrKeepsTheKey) {
  EventRecord* w = Add(Wait);
  w->Params.Wait.WaitType = WaitKey;
  w->Params.Wait.WaitAnyKey = false;
  ProtDialog::UpdateEvents(true);
  ASSERT_TRUE(It(ProtFill::kWaitKey).visible);
  struct Press {
    uint8_t character, virtualKey;
  };
  const Press b{'b', 0x0B}, tab{9, 0x30}, enter{3, 0x4C}, del{0x7F, 0x75};
  struct Case {
    const char* name;
    std::vector<Press> keys;
    bool clickElsewhere;
    uint8_t code, character;  // the stored key afterwards
  };
  const uint8_t kChar = DialogTypes::KeyCharacter;
  const Case cases[] = {
      {"a character", {b}, false, kChar, 'b'},
      {"Delete", {del}, false, 0, 0},
      {"Tab, then a character", {tab, b}, false, kChar, 'b'},
      {"keypad Enter", {enter}, false, kChar, 'a'},
      {"a click elsewhere", {}, true, kChar, 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->Params.Wait.WaitKey = ProtocolKey{kChar, 'a'};
    ProtDialog::UpdateEvents(true);
    TE::AdvanceTicks(60);
    TE::PostClick(Middle(D(), It(ProtFill::kWaitKey)));
    for (const Press& p : c.keys) {
      TE::PostKeyDown(p.character, p.virtualKey);
      TE::PostKeyUp(p.character, p.virtualKey);
    }
    if (c.clickElsewhere) TE::PostClick(Middle(D(), It(ProtFill::kList)));
    Drain();
    EXPECT_EQ(w->Params.Wait.WaitKey.Code, c.code);
    EXPECT_EQ(w->Params.Wait.WaitKey.Char, c.character);
    EXPECT_EQ(It(ProtFill::kWaitKey).value, static_cast<void*>(&w->Params.Wait.WaitKey));
    EXPECT_EQ(TE::QueuedInputs(), 0);
  }
}

}  // namespace

namespace {

class PickerTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    PgfPool::ModuleInit();
    ASSERT_TRUE(PgfPool::GenDefPool());
    ASSERT_NE(PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "Steps"), nullptr);
    Alert::ClearMessages();
  }
  void TearDown() override {
    ModDialogTools::ActiveSelectionMode = 0;
    PgfPool::Shutdown();
    EditorWindowTest::TearDown();
  }
  // The list action ends on entry n.
  static void Choose(int item, int n, void (*proc)()) {
    ASSERT_TRUE(DialogTypes::StoreReal(It(item), n));
    ModDialogTools::ActiveSelectionMode = 3;
    proc();
    ModDialogTools::ActiveSelectionMode = 0;
  }
};

// The sequence picker names the event's sequence by the pool's n-th
// sequence; the chain picker the chained protocol, never the protocol
// itself; an entry beyond the pool is reported.
TEST_F(PickerTest, PickersNameTheSequenceAndTheChainedProtocol) {
  pooltest::BuildPool({"P", "Q"});
  ProtDialog::UpdateEvents(true);
  EventRecord* series = Add(Series);
  Choose(ProtFill::kPGFList, 2, &ProtProcs::DoPgfList);
  EXPECT_STREQ(series->Params.Sequence.SequenceName, "Steps");
  EXPECT_EQ(DialogTypes::ValueAsReal(It(ProtFill::kPGFList)), 0) << "back to its title";
  Choose(ProtFill::kPGFList, 7, &ProtProcs::DoPgfList);
  EXPECT_EQ(LastLine(), "Sequence-7 not found.");
  EXPECT_STREQ(series->Params.Sequence.SequenceName, "Steps");

  EventRecord* chain = Add(Chain);
  Choose(ProtFill::kChainList, 2, &ProtProcs::DoProtList);
  EXPECT_STREQ(chain->Params.Text.Text1, "Q");
  Choose(ProtFill::kChainList, 1, &ProtProcs::DoProtList);
  EXPECT_STREQ(chain->Params.Text.Text1, "Q");
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "A Protocol cannot chain to itself.");
  Choose(ProtFill::kChainList, 5, &ProtProcs::DoProtList);
  EXPECT_EQ(LastLine(), "Protocol-5 not found.");
}

// A pool parameter renamed in the template editor renames the SetPgf
// pane's parameter entry at once, not only when another event is shown.
TEST_F(PickerTest, APoolParameterRenamedInTheTemplateEditorReachesThePane) {
  EventRecord* e = Add(SetPgf);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(Entry(ProtFill::kPgfIndex1, 1), "Vstep");
  Setup::Settings.PgfShow = true;
  ASSERT_TRUE(PgfDialog::Initialize());
  DialogTypes::DialogRecord& pgf = PgfDialog::Dialog;
  DialogTypes::DialogItem* name = DialogTypes::ItemOf(pgf, 194);  // the first parameter's name
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->valueKind, DialogTypes::ValueText);
  // Typed into the field, as the framework stores and runs it.
  ModDialog::StoreItemValue(pgf, 194, pgf.lastValue, false);
  Strings::Assign(Strings::Str(static_cast<char*>(name->value), name->length + 1), "Vstep");
  ModDialog::LastSelectedItem = 194;
  ModDialog::Execute(pgf, 194);
  EXPECT_STREQ(PgfBase::PgfPoolRoot->ParamNames[0], "Vstep");
  EXPECT_EQ(Entry(ProtFill::kPgfIndex1, 1), "Vstep");
  PgfDialog::Shutdown();
}

}  // namespace

namespace {

// The right-source list stands for the sources 17 and 18 with its entries 6
// and 7; the others are the sources themselves.
TEST_F(EditorWindowTest, TheRightSourceListMapsItsLastEntries) {
  EventRecord* e = Add(If);
  DialogTypes::DialogItem& list = It(285);
  ASSERT_NE(list.value, nullptr);
  struct Case {
    uint8_t source;
    double entry;
  };
  for (const Case c : {Case{SourceFalse, 7}, Case{SourceTrue, 6}, Case{3, 3}, Case{0, 0}}) {
    SCOPED_TRACE(int(c.source));
    e->Params.If.RightSource = c.source;
    ProtProcs::UpdateIfRSource();
    EXPECT_EQ(DialogTypes::ValueAsReal(list), c.entry);
    e->Params.If.RightSource = 5;
    ASSERT_TRUE(DialogTypes::StoreReal(list, c.entry));
    ProtProcs::DoIfRSource();
    EXPECT_EQ(e->Params.If.RightSource, c.source);
  }
}

}  // namespace

namespace {

// The window-switch list keeps its choice in the configuration's byte of
// the editor's ID-name, a byte wide so that its neighbours stay.
TEST_F(EditorWindowTest, TheWindowSwitchListKeepsItsChoiceInTheConfiguration) {
  DialogTypes::DialogItem& list = It(ProtFill::kWindowSwitch);
  EXPECT_EQ(list.value, static_cast<void*>(&Setup::Settings.WindowSwitch[static_cast<uint8_t>('B')]));
  EXPECT_EQ(list.valueKind, DialogTypes::ValueByte);
  EXPECT_EQ(list.executeProc, &ProtProcs::SwitchToWindow);
}

// A chosen row switches to that row's window: the list's value counts its
// rows from 0, as the window switching's rows do.
int32_t gEditorSwitchedRow = -1;
TEST_F(EditorWindowTest, TheWindowSwitchListSwitchesToTheChosenRow) {
  WindowTargets::Procs procs{};
  procs.ListSwitch = [](int32_t row) { gEditorSwitchedRow = row; };
  WindowTargets::SetProcs(procs);
  DialogTypes::DialogItem& list = It(ProtFill::kWindowSwitch);
  for (int32_t row : {0, 2, 5}) {
    gEditorSwitchedRow = -1;
    ASSERT_TRUE(DialogTypes::StoreReal(list, row));
    ProtProcs::SwitchToWindow();
    EXPECT_EQ(gEditorSwitchedRow, row);
  }
  WindowTargets::SetProcs(WindowTargets::Procs{});
}

}  // namespace

namespace {

// The digital-line list names the interface's lines only, and the bit
// items show as many bits.
TEST_F(EditorWindowTest, TheDigitalLinesFollowTheInterface) {
  for (int32_t highest : {7, 15, 0}) {
    SCOPED_TRACE(highest);
    StimBase::State.MaxDigitalOut = highest;
    ProtDialog::EnableQor9Items();
    EXPECT_EQ(Entry(120, 1), "Dig-0");
    EXPECT_EQ(Entry(120, highest + 1), "Dig-" + std::to_string(highest));
    if (highest < 15) {
      EXPECT_EQ(Entry(120, highest + 2), "");
    }
    EXPECT_EQ(It(123).digits, highest + 1);
    EXPECT_EQ(It(124).digits, highest + 1);
  }
}

}  // namespace

namespace {

// The Analysis event's edit button needs a method name the analysis knows,
// and with the mode that names no method the name and its button are off.
TEST_F(EditorWindowTest, TheAnalysisMethodAndItsEditButton) {
  EventRecord* e = Add(Analysis);
  Alert::ClearMessages();
  ProtProcs::DoEditOnline();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Analysis name is undefined.");
  Strings::Assign(e->Params.Analysis.AnalysisMethodName, "IV");
  ProtProcs::DoEditOnline();
  EXPECT_EQ(Alert::Messages().back(), "Analysis \"IV\" not found.");
  // An analysis that holds the method.
  OnlineProcs::InitAnalyses();
  Strings::Assign(OnlineBase::OnlineMethod->Name, "IV");
  Alert::ClearMessages();
  ProtProcs::DoEditOnline();
  EXPECT_TRUE(Alert::Messages().empty());
  Tree::Shutdown(OnlineBase::MasterPool);
  OnlineBase::Reset();

  for (uint8_t mode : {0, 1, 2}) {
    e->Params.Analysis.AnalysisSelection = mode;
    ProtProcs::SetOnline();
    for (int item : {201, 202, 203}) EXPECT_EQ(It(item).enabled, mode == 1) << int(mode) << " " << item;
  }
}

}  // namespace

namespace {

// The Analysis event's mode chosen in its list: the method's name and its
// edit button appear with "Use Given Method" and go with the other modes,
// and the event's line in the list says the new mode at once.
TEST_F(EditorListTest, TheAnalysisModeChoiceShowsTheMethodItemsAndItsLine) {
  EventRecord* e = Add(Analysis);
  ASSERT_EQ(e->Params.Analysis.AnalysisSelection, 0);
  const struct {
    uint8_t mode;
    bool methodItems;
    const char* line;
  } cases[] = {{1, true, "Analysis: UNDEFINED"}, {0, false, "Analysis: Keep"}, {4, false, "Analysis: Off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    DialogTypes::DialogItem& mode = It(204);
    const std::vector<std::string> drawn = DrawnTexts::In(D().macWindow, [&] {
      EXPECT_TRUE(DialogTypes::StoreReal(mode, c.mode));
      DialogTypes::MacroItem step{};
      ModDialog::StoreItemValue(D(), 204, step, false);
      ModDialog::PlaybackItem(D(), step, true);
      Drain();
    });
    EXPECT_EQ(e->Params.Analysis.AnalysisSelection, c.mode);
    for (int item : {201, 202, 203}) {
      EXPECT_EQ(It(item).visible, c.methodItems) << item;
      EXPECT_EQ(It(item).enabled, c.methodItems) << item;
    }
    // The event's line, numbered (the mode list's own text has no number).
    bool lineDrawn = false;
    for (const std::string& t : drawn) lineDrawn = lineDrawn || t.find(std::string("1:  ") + c.line) != std::string::npos;
    EXPECT_TRUE(lineDrawn) << ::testing::PrintToString(drawn);
  }
}

// The Analysis event's edit button, clicked in the editor: the Analysis
// window, hidden or behind the editor, comes to the front with the event's
// method active; a name the analysis lacks leaves window and method alone.
TEST_F(EditorListTest, TheAnalysisEditButtonBringsTheAnalysisWindowForward) {
  ASSERT_NO_FATAL_FAILURE(analysistest::OpenHiddenAnalysisWindow("Peak", "IV"));
  DialogTypes::DialogRecord& analysis = OnlineDialog::Dialog;

  EventRecord* e = Add(Analysis);
  e->Params.Analysis.AnalysisSelection = 1;
  ProtDialog::UpdateEvents(true);
  const Strings::Str methodName(e->Params.Analysis.AnalysisMethodName);
  const auto click = [&](const char* name, bool hidden) {
    Strings::Assign(methodName, Strings::CStr::Z(name));
    if (hidden) {
      ModDialog::Hide(analysis);
    } else {
      EXPECT_TRUE(ModDialog::BringToFront(analysis));
    }
    Front();
    ASSERT_EQ(ToolkitWindows::FrontWindow(), D().macWindow);
    Alert::ClearMessages();
    ClickAt(Middle(D(), It(201)));
  };

  for (bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "hidden" : "behind the editor");
    OnlineProcs::SwitchMethod(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 1)));
    click("IV", hidden);
    EXPECT_TRUE(Alert::Messages().empty());
    EXPECT_EQ(std::string(OnlineBase::OnlineMethod->Name), "IV");
    EXPECT_TRUE(analysis.visible);
    EXPECT_TRUE(ToolkitWindows::IsWindowVisible(analysis.macWindow));
    EXPECT_EQ(ToolkitWindows::FrontWindow(), analysis.macWindow);
  }

  click("Ramp", true);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Analysis \"Ramp\" not found.");
  EXPECT_EQ(std::string(OnlineBase::OnlineMethod->Name), "IV");
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(analysis.macWindow));
  EXPECT_EQ(ToolkitWindows::FrontWindow(), D().macWindow);
  OnlineDialog::Shutdown();
}

}  // namespace

namespace {

// The CV pane: the start potential, the range, item 393 and the second
// cycle's items are off while their switch or a single cycle makes them
// meaningless.
TEST_F(EditorWindowTest, TheCvPaneEnablesItsItemsByItsSwitches) {
  EventRecord* e = Add(CV);
  struct Case {
    bool useEInit, autoRanging, keep;
    int32_t cycles;
  };
  for (const Case c : {Case{true, true, true, 1}, Case{false, false, false, 2}, Case{true, false, true, 3}}) {
    SCOPED_TRACE(c.cycles);
    CVParams& cv = e->Params.Cv;
    cv.CVUseEInit = c.useEInit;
    cv.CVAutoRanging = c.autoRanging;
    cv.CVKeep = c.keep;
    cv.CVCycles = c.cycles;
    ModDialog::Update(D());
    EXPECT_EQ(It(380).enabled, !c.useEInit);
    EXPECT_EQ(It(392).enabled, !c.autoRanging);
    EXPECT_EQ(It(393).enabled, !c.keep);
    for (int item : {384, 385, 386}) EXPECT_EQ(It(item).enabled, c.cycles > 1) << item;
  }
}

}  // namespace

namespace {

// The channel lists of a condition name the channels of their side's
// source; the entries beyond them read blank, and a text source keeps only
// its two operators.
TEST_F(EditorWindowTest, IfSourcesRewriteTheirChannelLists) {
  StimBase::State.MaxDigitalIn = 7;
  Setup::Settings.ShownListValues = 3;
  for (int i = 0; i < 3; ++i) Strings::Assign(Setup::Settings.ValueName[i], Strings::CStr::Z(i == 0 ? "Vm" : i == 1 ? "Rs" : "Cm"));
  analysistest::Analysis analysis;  // a method of two functions
  analysis.Create();
  analysis.Add(10);
  analysis.Add(10);
  const int m = ProtFill::MaxIfChanM1();
  ASSERT_GE(m, 8);
  EventRecord* e = Add(If);
  IfParams& c = e->Params.If;
  // A new condition's lists are named for its sources when it is shown.
  EXPECT_EQ(Entry(ProtFill::kIfLChannel, Setup::Settings.CurrentIn + 1), "I-mon");

  struct Case {
    uint8_t source;
    std::vector<std::string> first;  // entries 1 ...
    int blankFrom;                   // first blank entry; 0: none
  };
  const Case cases[] = {
      {SourceDig, {"Dig-0", "Dig-1"}, 9},
      {SourceValue, {"Vm", "Rs", "Cm"}, 4},
      {SourceAnalysis, {"Function 1", "Function 2"}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.source));
    c.LeftSource = k.source;
    ProtProcs::DoIfLSource();
    for (size_t i = 0; i < k.first.size(); ++i) EXPECT_EQ(Entry(ProtFill::kIfLChannel, int(i) + 1), k.first[i]);
    EXPECT_EQ(Entry(ProtFill::kIfLChannel, k.blankFrom - 1), k.first.size() == 2 && k.source == SourceDig ? "Dig-7" : k.first.back());
    EXPECT_EQ(Entry(ProtFill::kIfLChannel, k.blankFrom), "  ");
    EXPECT_EQ(Entry(ProtFill::kIfLChannel, m + 1), "  ");
    for (int entry = 1; entry <= m + 1; ++entry) EXPECT_TRUE(Enabled(ProtFill::kIfLChannel, entry)) << entry;
    EXPECT_EQ(ProtProcs::MaxChannelSelection(k.source), k.blankFrom - 2);
  }
  // The amplifier's parameters fill the list.
  c.LeftSource = SourceAmplParam;
  ProtProcs::DoIfLSource();
  char name[40] = {};
  Amplifier::ParamMenuName(3, name);
  EXPECT_EQ(Entry(ProtFill::kIfLChannel, 4), name);

  // The text sources: "contains" and "contains not" stay, others become 0;
  // sources without a comparison reset it.
  struct OpCase {
    uint8_t source, op, kept;
  };
  for (const OpCase k : {OpCase{SourceSerialComm, 3, 0}, OpCase{SourceBatchComm, 1, 1}, OpCase{SourceOverflow, 2, 0},
                         OpCase{SourceRepeatCount, 5, 5}}) {
    SCOPED_TRACE(int(k.source));
    c.IfOperator = k.op;
    c.LeftSource = k.source;
    ProtProcs::DoIfLSource();
    EXPECT_EQ(c.IfOperator, k.kept);
  }

  // The right side through its list; its operator is not the event's.
  c.LeftSource = SourceAD;
  c.IfOperator = OpGreater;
  ProtDialog::UpdateEvents(true);
  ASSERT_TRUE(DialogTypes::StoreReal(It(285), SourceDig));
  ProtProcs::DoIfRSource();
  EXPECT_EQ(c.RightSource, SourceDig);
  EXPECT_EQ(Entry(ProtFill::kIfRChannel, 8), "Dig-7");
  EXPECT_EQ(Entry(ProtFill::kIfRChannel, 9), "  ");
  EXPECT_EQ(c.IfOperator, OpGreater);

  // Another condition made current renames the lists for its sources.
  EventRecord* second = Add(If);
  second->Params.If.LeftSource = SourceValue;
  second->Params.If.RightSource = SourceAD;
  ProtDialog::UpdateEvents(true);
  EXPECT_EQ(Entry(ProtFill::kIfLChannel, 2), "Rs");
  EXPECT_EQ(Entry(ProtFill::kIfRChannel, Setup::Settings.CurrentIn + 1), "I-mon");
}

// The configuration decides whether a device's pane shows at all and which
// of its items; the edition and the switches of the event decide the rest.
TEST_F(EditorWindowTest, PaneRulesByKindAndConfiguration) {
  struct Case {
    const char* what;
    uint8_t kind;
    void (*configure)(EventRecord&);
    std::vector<int> shown;  // first and last
    std::vector<int> hidden;
    std::vector<int> disabled;
  };
  const Case cases[] = {
      {"lock-in off", ProtBase::LockIn, [](EventRecord&) { Setup::Settings.LockInOn = false; }, {}, {130, 136}, {}},
      {"lock-in on", ProtBase::LockIn, [](EventRecord&) { Setup::Settings.LockInOn = true; }, {130, 136}, {}, {}},
      {"no photometry", ProtBase::Photometry, [](EventRecord&) { Setup::Settings.PhotoKind = 0; }, {}, {91, 99}, {}},
      {"photometry, no resting, shutter or speed", ProtBase::Photometry,
       [](EventRecord&) {
         // A device without resting wavelength, shutter or speed.
         Setup::Settings.PhotoKind = 1;
         Photometry::InitParams(Photometry::Params, 0);
       },
       {94, 99},
       {91, 92, 93},
       {96, 97, 98, 99}},
      {"imaging with resting", ProtBase::Photometry,
       [](EventRecord&) {
         // A filter wheel: resting position, shutter and speed.
         Setup::Settings.ImagingKind = 3;
         Photometry::InitParams(Photometry::Params, 3);
       },
       {91, 99},
       {},
       {}},
      {"no camera", Pallix, [](EventRecord&) { Setup::Settings.Pallix = false; }, {}, {100, 101}, {}},
      {"camera, video", Pallix,
       [](EventRecord& e) {
         Setup::Settings.Pallix = true;
         e.Params.Pallix.PallixAction = 6;
       },
       {100}, {}, {}},
      {"write value, batch link and GLP", WriteValue,
       [](EventRecord&) {
         Setup::Settings.BatchCommKind = 1;
         StimBase::State.GlpMode = true;
       },
       {191, 200}, {}, {}},
      {"write value plain", WriteValue, [](EventRecord&) {}, {192, 199}, {191, 200}, {}},
      {"solutions shown with the amplifier", Solutions, [](EventRecord&) { Setup::Settings.ShowSol = 2; }, {150, 156},
       {}, {}},
      {"solutions", Solutions, [](EventRecord&) { Setup::Settings.ShowSol = 1; }, {151, 156}, {150}, {}},
      {"SetPgf with a value index", SetPgf, [](EventRecord& e) { e.Params.Pgf.PgfOperation = 5; }, {211, 213}, {210},
       {}},
      {"SetPgf", SetPgf, [](EventRecord& e) { e.Params.Pgf.PgfOperation = 1; }, {210, 212}, {213}, {}},
      {"file without a new group", File,
       [](EventRecord& e) { e.Params.File.FileNewGroup = e.Params.File.FileNewExperiment = false; },
       {270, 279},
       {},
       {272, 273}},
      {"scan going back", Mirelt, [](EventRecord& e) { e.Params.Mirelt.ScanAction = 11; }, {315, 327}, {}, {315}},
      {"trace buffer scaled", TraceBuffer, [](EventRecord& e) { e.Params.TraceBuffer.TBufScaling = 1; },
       {302, 314}, {300, 301}, {}},
      {"trace buffer equation", TraceBuffer, [](EventRecord& e) { e.Params.TraceBuffer.TBufScaling = 2; },
       {300, 309}, {310, 314}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Setup::SettingsRecord settings = Setup::Settings;
    pooltest::BuildPool({"P"});
    EventRecord* e = Add(c.kind);
    ASSERT_NE(e, nullptr);
    c.configure(*e);
    ProtDialog::UpdateEvents(true);
    // `shown` is a range of items, `hidden` and `disabled` single items.
    auto each = [](const std::vector<int>& items, bool ranges, auto check) {
      if (!ranges || items.size() != 2) {
        for (int n : items) check(n);
        return;
      }
      for (int n = items[0]; n <= items[1]; ++n) check(n);
    };
    each(c.shown, true, [&](int n) {
      if (Defined(n)) {
        EXPECT_TRUE(It(n).visible) << n;
      }
    });
    each(c.hidden, false, [&](int n) {
      if (Defined(n)) {
        EXPECT_FALSE(It(n).visible) << n;
      }
    });
    each(c.disabled, false, [&](int n) { EXPECT_FALSE(It(n).enabled) << n; });
    Setup::Settings = settings;
    StimBase::State.GlpMode = false;
    Photometry::InitModule();
  }
}

// While a protocol runs with "Write" off only "Running ..." covers the pane;
// with "Write" on the pane follows the event.
TEST_F(EditorWindowTest, RunningCoversThePaneUnlessEventsAreWritten) {
  Add(Wait);
  StimBase::State.ProtocolRunning = true;
  Setup::Settings.WriteEvents = false;
  It(ProtFill::kRunBack).visible = false;
  ProtDialog::UpdateEvents(true);
  EXPECT_TRUE(It(ProtFill::kRunBack).visible);
  Setup::Settings.WriteEvents = true;
  ProtDialog::UpdateEvents(true);
  EXPECT_FALSE(It(ProtFill::kRunBack).visible);
  EXPECT_TRUE(Visible("WaitType"));
  StimBase::State.ProtocolRunning = false;
}

// The SetPgf operation changes the items shown, once the choice is made.
TEST_F(EditorWindowTest, TheSetPgfOperationRefreshesThePane) {
  EventRecord* e = Add(SetPgf);
  ASSERT_TRUE(Visible("PgfValue"));
  e->Params.Pgf.PgfOperation = 6;
  ModDialogTools::ActiveSelectionMode = 1;
  ProtProcs::SetPgfOp();
  EXPECT_TRUE(Visible("PgfValue")) << "still choosing";
  ModDialogTools::ActiveSelectionMode = 0;
  ProtProcs::SetPgfOp();
  EXPECT_FALSE(Visible("PgfValue"));
  EXPECT_TRUE(It(213).visible);
}

// The digital filter fields edit the pair of their trace: traces 1 to 16 and
// the four trace buffers, which lie after the 32 data traces; beyond 16
// traces the single pair follows the trace list.
TEST_F(EditorWindowTest, FilterFieldsEditTheirTracesPair) {
  EventRecord* e = Add(DigFilter);
  FilterParams& f = e->Params.Filter;
  EXPECT_EQ(It(214).value, static_cast<void*>(&f.FilterFrequency[0]));
  EXPECT_EQ(It(215 + 2 * 15).value, static_cast<void*>(&f.FilterSet[15]));
  EXPECT_EQ(It(214 + 2 * 16).value, static_cast<void*>(&f.FilterFrequency[32]));
  EXPECT_EQ(It(215 + 2 * 19).value, static_cast<void*>(&f.FilterSet[35]));

  Setup::Settings.ShownTraces = 20;
  ProtDialog::Shutdown();
  ASSERT_TRUE(ProtDialog::Initialize());
  pooltest::BuildPool({"P"});
  e = Add(DigFilter);
  FilterParams& g = e->Params.Filter;
  struct Case {
    int16_t entry;
    int pair;  // -1: the fields keep their binding
  };
  for (const Case c : {Case{0, 0}, Case{19, 19}, Case{20, -1}, Case{21, 32}, Case{24, 35}}) {
    SCOPED_TRACE(c.entry);
    It(214).value = nullptr;
    *static_cast<int16_t*>(It(ProtFill::kFilterSelect).value) = c.entry;
    ProtDialog::SetDigFilter();
    EXPECT_EQ(It(214).value, c.pair < 0 ? nullptr : static_cast<void*>(&g.FilterFrequency[c.pair]));
    if (c.pair >= 0) {
      EXPECT_EQ(It(215).value, static_cast<void*>(&g.FilterSet[c.pair]));
    }
  }
}

// The SetDAC channel list names the amplifier's stimulus output and holds no
// channel the interface lacks.
TEST_F(EditorWindowTest, TheDacListFollowsTheInterface) {
  const int32_t channels = VrlBase::NumberDacChannels;
  VrlBase::NumberDacChannels = 4;
  Add(SetDAC);
  EXPECT_EQ(It(ProtFill::kDACChannel).part.list.entryCount, 4);
  EXPECT_EQ(Entry(ProtFill::kDACChannel, 1), "DA-0");
  VrlBase::NumberDacChannels = channels;
}

}  // namespace

namespace {

// The method panes edit their events' fields, and the methods' checks
// correct them before the window is refreshed.
TEST_F(EditorWindowTest, MethodPanesEditAndCheckTheirEvents) {
  pooltest::BuildPool({"P"});
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(CV, 0, count));
  ProtBase::CurrentEvent = 1;
  ProtDialog::UpdateEvents(true);
  EventRecord* e = ProtBase::Event;
  ASSERT_EQ(e->Kind, CV);
  CVParams& cv = e->Params.Cv;
  EXPECT_EQ(It(N("CVScanIncrItem")).value, static_cast<void*>(&cv.CVScanIncr));
  EXPECT_EQ(It(N("CVCycles")).value, static_cast<void*>(&cv.CVCycles));
  cv.CVCycles = 0;
  cv.CVAutoRanging = true;
  cv.CVKeep = true;
  cv.CVScanRate = 1e-9;
  cv.CVCursorLeft1 = 0.5;
  cv.CVCursorRight1 = 0.1;
  Alert::ClearMessages();
  ProtDialog::CvCheckInput();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Cyclic Voltammetry: Scan rate must be >= 1us.");
  EXPECT_EQ(cv.CVCycles, 1);
  EXPECT_FALSE(cv.CVKeep);
  EXPECT_DOUBLE_EQ(cv.CVScanRate, 1e-6);
  EXPECT_DOUBLE_EQ(cv.CVCursorLeft1, 0.1);
  EXPECT_FALSE(It(392).enabled);
  cv.CVTotLength = 3725;
  ProtDialog::CvUpdateTotLength();
  EXPECT_STREQ(It(397).text, "01:02:05");
  cv.CVTotLength = 0;
  ProtDialog::CvUpdateTotLength();
  EXPECT_STREQ(It(397).text, "--:--:--");

  // Square wave: the frequency and the increment are Tau seen otherwise;
  // the sampling window keeps its width; the peak windows show by analysis.
  pooltest::BuildPool({"P"});
  EventRecord* s = Add(SqrVoltamm);
  SqrVoltammParams& sq = s->Params.Sqr;
  EXPECT_EQ(It(N("SqTau")).value, static_cast<void*>(&sq.SqTau));
  sq.SqStartPot = -0.1;
  sq.SqEndPot = 0.1;
  sq.SqScanRate = 0.1;
  ASSERT_TRUE(DialogTypes::StoreReal(It(350), 50));
  ProtDialog::SqCheckWaveFrequence();
  EXPECT_DOUBLE_EQ(sq.SqTau, 0.02);
  ASSERT_TRUE(DialogTypes::StoreReal(It(351), 0.005));
  ProtDialog::SqCheckPotIncrement();
  EXPECT_DOUBLE_EQ(sq.SqTau, 0.05);
  ProtDialog::SqUpdateWaveFrequence();
  EXPECT_DOUBLE_EQ(DialogTypes::ValueAsReal(It(350)), 20);
  sq.SqSampleRight = 0.5;
  sq.SqSampleLeft = 0.6;
  ProtDialog::SqCheckSampleLeft();
  EXPECT_DOUBLE_EQ(sq.SqSampleRight, 0.62);
  sq.SqSampleLeft = 0.3;
  sq.SqSampleRight = 0.31;
  ProtDialog::SqCheckSampleRight();
  EXPECT_DOUBLE_EQ(sq.SqSampleLeft, 0.31 - 0.02);
  for (const auto& [analysis, first] : {std::pair{1, 343}, std::pair{2, 340}, std::pair{3, 337}}) {
    sq.SqAnalysisKind = static_cast<uint8_t>(analysis);
    ProtDialog::UpdateEvents(true);
    EXPECT_TRUE(It(first).visible) << analysis;
    if (first > 337) {
      EXPECT_FALSE(It(first - 1).visible) << analysis;
    }
  }

  // Impedance: the list shows the count's position and stores a count.
  pooltest::BuildPool({"P"});
  ASSERT_TRUE(ProtProcs::AllocateEvent(EIS, 0, count));
  ProtBase::CurrentEvent = 1;
  ProtDialog::UpdateEvents(true);
  EISParams& eis = ProtBase::Event->Params.Eis;
  ASSERT_EQ(ProtBase::Event->Kind, EIS);
  eis.EIS_FreqPerDec = 20;
  ProtDialog::EisUpdateFreqPerDecade();
  EXPECT_EQ(DialogTypes::ValueAsReal(It(413)), 4);
  ASSERT_TRUE(DialogTypes::StoreReal(It(413), 6));
  ProtDialog::EisSetFreqPerDecade();
  EXPECT_EQ(eis.EIS_FreqPerDec, 100);
}

// The TraceBuffer "edit" button opens the equation editor on the event's
// own equation (the Set DAC and Set Value buttons follow the chosen
// operation: ProtEditorSession_test); the Thales impedance lists store their
// choice into the event.
TEST_F(EditorWindowTest, EquationEditorsAndTheThalesLists) {
  EventRecord* t = Add(TraceBuffer);
  ProtProcs::DoEditEquation();
  EXPECT_EQ(ParserDialog::TargetStringPtr, t->Params.TraceBuffer.TBufEquation);
  ParserDialog::Shutdown();

  EventRecord* th = Add(ThalesEIS);
  th->Params.ThalesEis.ThEis_Dir = 1;
  ProtDialog::UpdateEvents(true);
  EXPECT_EQ(DialogTypes::ValueAsReal(It(445)), 1);
  ASSERT_TRUE(DialogTypes::StoreReal(It(430), 1));
  ProtProcs::DoSetEventMode();
  EXPECT_EQ(th->Params.ThalesEis.ThEis_EventMode, 1);
  EXPECT_FALSE(It(434).visible);
  ASSERT_TRUE(DialogTypes::StoreReal(It(445), 0));
  ProtProcs::DoSetThScanDir();
  EXPECT_EQ(th->Params.ThalesEis.ThEis_Dir, 0);
}

}  // namespace

namespace {

// The event list is drawn from the whole sheet, not from the first 255
// characters a framed text shows: with 30 events the sheet is far longer.
TEST_F(EditorWindowTest, TheListDrawsTheWholeSheet) {
  DialogTypes::DialogItem& list = It(ProtFill::kList);
  EXPECT_EQ(list.value, static_cast<void*>(ProtDialog::ProtocolSheet));
  EXPECT_EQ(list.drawProc, &ProtDialog::DrawEventList);
  for (int i = 0; i < 30; ++i) Add(Beep);
  ProtDialog::UpdateEventList();
  EXPECT_GT(std::string(ProtDialog::ProtocolSheet).size(), 255u);
  ASSERT_TRUE(D().open);
  ProtDialog::DrawEventList(ProtFill::kList);
  ModDialog::Update(D());
}

}  // namespace

namespace {

// A recording mode chosen for an Amplifier event: the framework has stored
// the item's previous value and written the new one into the event.
void ChooseMode(uint8_t mode) {
  DialogTypes::DialogRecord& d = ProtDialog::Dialog;
  ModDialog::StoreItemValue(d, ProtFill::kAmplMode, d.lastValue, false);
  ProtBase::Event->Params.Amplifier.AmplMode = mode;
  ProtDialog::SetAmplMode();
}

// Between voltage and current clamp the holding value changes its meaning:
// it is cleared, the automatic compensations are cleared and dimmed in
// current clamp, and the holding item's label and unit follow.
TEST_F(EditorWindowTest, TheRecordingModeDecidesWhatTheHoldingIs) {
  struct Case {
    const char* what;
    uint8_t edition, amplifier, active, from, to;
    bool holdingKept, clamped;
    char label;  // first letter of the holding label
  };
  const Case cases[] = {
      {"whole cell to C-clamp", 0, 0, 1, 3, 4, false, true, 'I'},
      {"C-clamp to whole cell", 0, 0, 1, 4, 3, false, false, 'V'},
      {"on cell to whole cell", 0, 0, 1, 1, 3, true, false, 'V'},
      {"two-electrode clamp, V- to C-clamp", 0, 3, 0, 1, 0, false, true, 'I'},
      {"potentiostat: OCP", 2, 0, 1, 2, 1, false, true, 'I'},
      {"potentiostat: galvanostatic", 2, 0, 1, 1, 3, false, false, 'E'},
      {"potentiostat with a controllable amplifier", 2, 1, 1, 2, 3, true, false, 'E'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimBase::ProgramKind = c.edition;
    StimBase::State.AmplifierKind = c.amplifier;
    Setup::Settings.ActiveAmpl = c.active;
    pooltest::BuildPool({"P"});
    EventRecord* e = Add(ProtBase::Amplifier);
    AmplifierParams& a = e->Params.Amplifier;
    a.AmplMode = c.from;
    a.AmplHolding = -0.07;
    a.AmplAutoCFast = a.AmplAutoCSlow = true;
    ChooseMode(c.to);
    EXPECT_EQ(a.AmplMode, c.to);
    EXPECT_EQ(a.AmplHolding, c.holdingKept ? -0.07 : 0.0);
    // The potentiostat keeps the requests only for the model-9/10 board.
    const bool kept = c.edition == 2 ? c.amplifier == 0 : !c.clamped && (c.amplifier == 0 || c.amplifier == 2);
    EXPECT_EQ(a.AmplAutoCFast, kept);
    EXPECT_EQ(It(83).enabled, !c.clamped);
    EXPECT_EQ(It(85).text[0], c.label);
    EXPECT_EQ(It(86).unit[1], c.clamped ? 'A' : 'V');
  }
  // The chart edition keeps the mode the event had.
  StimBase::ProgramKind = 3;
  StimBase::State.AmplifierKind = 0;
  pooltest::BuildPool({"P"});
  EventRecord* e = Add(ProtBase::Amplifier);
  e->Params.Amplifier.AmplMode = 1;
  e->Params.Amplifier.AmplHolding = -0.07;
  ChooseMode(3);
  EXPECT_EQ(e->Params.Amplifier.AmplMode, 1);
  EXPECT_EQ(e->Params.Amplifier.AmplHolding, -0.07);
}

// The trace source list shows the data traces, a separator and the four
// trace buffers, which the event stores as 32 to 35.
TEST_F(EditorWindowTest, TheTraceSourceListSkipsTheUnshownTraces) {
  // The list is built for the traces shown when the window is made.
  Setup::Settings.ShownTraces = 8;
  ProtDialog::Shutdown();
  ASSERT_TRUE(ProtDialog::Initialize());
  pooltest::BuildPool({"P"});
  EventRecord* e = Add(TraceBuffer);
  auto entry = [&] { return *static_cast<int16_t*>(It(302).value); };
  struct Case {
    int16_t entry;
    uint8_t source;
  };
  for (const Case c : {Case{3, 3}, Case{8, 31}, Case{9, 32}, Case{12, 35}}) {
    SCOPED_TRACE(c.entry);
    *static_cast<int16_t*>(It(302).value) = c.entry;
    ProtDialog::SetTraceCount();
    EXPECT_EQ(e->Params.TraceBuffer.TBufSource, c.source);
    *static_cast<int16_t*>(It(302).value) = -1;
    ProtDialog::UpdateTraceCount();
    EXPECT_EQ(entry(), c.entry);
  }
}

}  // namespace

namespace {

class EditorDrawTest : public EditorListTest {
 protected:
  // Black pixels of the window inside a rectangle less a margin (a
  // negative margin takes in the frame drawn around an item).
  static int BlackIn(ToolkitTypes::Rect r, int margin) {
    int count = 0;
    for (int v = r.top + margin; v < r.bottom - margin; ++v) {
      for (int h = r.left + margin; h < r.right - margin; ++h) {
        if (Pixel(D(), h, v) == 0x000000) ++count;
      }
    }
    return count;
  }
  // A click on box n (from 0) of a row of check boxes.
  static void ClickBox(int32_t item, int box) {
    const DialogTypes::DialogItem& it = It(item);
    const auto& b = it.part.box.boxRect;
    ClickAt(Global(D(), (b.left + b.right) / 2 + box * it.part.box.boxPitch, (b.top + b.bottom) / 2));
  }
};

// With 20 shown traces the oscilloscope rows hold 16 and 4 boxes, the graph
// rows 16: a click on a box sets that trace's or graph's bit, and a click
// past the last box of a row sets nothing.
TEST_F(EditorDrawTest, EachBoxOfTheTraceAndGraphRowsSetsItsOwnBit) {
  Setup::Settings.ShownTraces = 20;
  ProtDialog::Shutdown();
  ASSERT_TRUE(ProtDialog::Initialize());
  pooltest::BuildPool({"P"});
  Front();
  EventRecord* osci = Add(SetOsci);
  ASSERT_NE(osci, nullptr);
  osci->Params.Osci.OsciTraces[0] = 0;
  osci->Params.Osci.OsciTraces[1] = 0;
  ModDialog::Update(D());
  ClickBox(N("SetOTraces"), 11);
  Drain();
  EXPECT_EQ(osci->Params.Osci.OsciTraces[0], 1u << 11) << "trace 12";
  ClickBox(N("SetOTraces2"), 3);
  Drain();
  EXPECT_EQ(osci->Params.Osci.OsciTraces[1], 1u << 3) << "trace 20";
  ClickBox(N("SetOTraces2"), 6);
  Drain();
  EXPECT_EQ(osci->Params.Osci.OsciTraces[1], 1u << 3) << "no trace 23 with 20 shown";
  // The label row numbers every box of the trace row.
  const DialogTypes::DialogItem& label = It(N("SetOTracesH"));
  ToolkitTypes::Rect twelfth = label.rect;
  twelfth.left = static_cast<int16_t>(label.part.box.boxRect.left + 11 * label.part.box.boxPitch);
  twelfth.right = static_cast<int16_t>(twelfth.left + label.part.box.boxPitch);
  EXPECT_GT(BlackIn(twelfth, 0), 0) << "the label of trace 12";

  EventRecord* analysis = Add(Analysis);
  ASSERT_NE(analysis, nullptr);
  analysis->Params.Analysis.AnalysisGraphsWin1 = 0;
  ModDialog::Update(D());
  ClickBox(N("OnlineGraphPos1"), 9);
  Drain();
  EXPECT_EQ(analysis->Params.Analysis.AnalysisGraphsWin1, 1u << 9) << "graph 10";
}

// "Max. Shown Traces" takes effect at once, but the filter pane keeps the
// form it was laid out in until the window is built again: its fields stay
// bound as that form needs, and no filter value takes a list position.
// The trace source list keeps the traces it was built with when the
// configured count changes before the next start: the entry after the
// separator still stores the first trace buffer, and a stored buffer still
// shows its own entry.
TEST_F(EditorListTest, TheTraceSourceListKeepsItsEntriesWhenTheShownTracesChange) {
  const int16_t shown = Setup::Settings.ShownTraces;
  Setup::Settings.ShownTraces = 8;
  ProtDialog::Shutdown();
  ASSERT_TRUE(ProtDialog::Initialize());
  pooltest::BuildPool({"P"});
  Front();
  Setup::Settings.ShownTraces = 16;
  EventRecord* e = Add(TraceBuffer);
  ASSERT_NE(e, nullptr);
  DialogTypes::DialogItem& source = It(ProtFill::kTBufSource);
  ASSERT_EQ(source.part.list.entryCount, 8 + 1 + 4);
  struct Case {
    int16_t entry;
    uint8_t stored;
  };
  for (const Case c : {Case{9, 32}, Case{12, 35}, Case{2, 2}}) {
    SCOPED_TRACE(c.entry);
    // The entry chosen in the list, as the framework plays a list choice.
    ModDialog::StoreItemValue(D(), ProtFill::kTBufSource, D().lastValue, false);
    EXPECT_TRUE(DialogTypes::StoreReal(source, c.entry));
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(D(), ProtFill::kTBufSource, step, false);
    ModDialog::PlaybackItem(D(), step, true);
    EXPECT_EQ(e->Params.TraceBuffer.TBufSource, c.stored);
  }
  e->Params.TraceBuffer.TBufSource = 33;
  ModDialog::Update(D());
  EXPECT_EQ(DialogTypes::ValueAsReal(source), 10) << "the second buffer's entry";
  Setup::Settings.ShownTraces = shown;
}

TEST_F(EditorListTest, TheFilterPaneKeepsItsLayoutWhenTheShownTracesChange) {
  const int16_t shown = Setup::Settings.ShownTraces;
  // Laid out for 16 traces (a box per trace), then 20 traces configured.
  Setup::Settings.ShownTraces = 16;
  ProtDialog::Shutdown();
  ASSERT_TRUE(ProtDialog::Initialize());
  pooltest::BuildPool({"P"});
  Front();
  Setup::Settings.ShownTraces = 20;
  EventRecord* e = Add(DigFilter);
  ASSERT_NE(e, nullptr);
  e->Params.Filter.FilterSet[4] = false;
  ModDialog::Update(D());
  TE::AdvanceTicks(60);
  TE::PostClick(Middle(D(), It(N("FilterSet5"))));
  Drain();
  EXPECT_TRUE(e->Params.Filter.FilterSet[4]) << "the box of trace 5";

  // Laid out for 20 traces (one pair chosen from a trace list), then 10.
  Setup::Settings.ShownTraces = 20;
  ProtDialog::Shutdown();
  ASSERT_TRUE(ProtDialog::Initialize());
  pooltest::BuildPool({"P"});
  Front();
  Setup::Settings.ShownTraces = 10;
  e = Add(DigFilter);
  ASSERT_NE(e, nullptr);
  FilterParams& f = e->Params.Filter;
  for (int i = 0; i < TraceCounts; ++i) f.FilterFrequency[i] = 1000 + i;
  const FilterParams before = f;
  DialogTypes::DialogItem& select = It(ProtFill::kFilterSelect);
  ASSERT_EQ(select.kind, DialogTypes::KindList);
  // Trace 4 chosen in the list, as the framework plays a list choice.
  EXPECT_TRUE(DialogTypes::StoreReal(select, 3));
  DialogTypes::MacroItem step{};
  ModDialog::StoreItemValue(D(), ProtFill::kFilterSelect, step, false);
  ModDialog::PlaybackItem(D(), step, true);
  EXPECT_EQ(std::memcmp(&before, &f, sizeof f), 0) << "no filter value was written by the choice";
  EXPECT_EQ(It(ProtFill::kFilterFirst).value, static_cast<void*>(&f.FilterFrequency[3]));
  EXPECT_EQ(It(215).value, static_cast<void*>(&f.FilterSet[3]));
  Setup::Settings.ShownTraces = shown;
}

// The buttons of the scroll column and of the protocol row show arrows.
TEST_F(EditorDrawTest, TheScrollButtonsShowTheirArrows) {
  ModDialog::Update(D());
  Drain();
  for (int32_t item : {447, 448, 449, 450, 451, 452, int32_t{ProtFill::kProtBegin}, int32_t{ProtFill::kProtPageLeft},
                       int32_t{ProtFill::kProtPageRight}, int32_t{ProtFill::kProtEnd}}) {
    SCOPED_TRACE(item);
    EXPECT_GT(BlackIn(It(item).rect, 3), 0);
  }
}

// Switching a Wait from "Key" to the alert shows the alert's text at once.
TEST_F(EditorDrawTest, TheAlertWaitShowsItsTextAtOnce) {
  EventRecord* w = Add(Wait);
  ASSERT_NE(w, nullptr);
  w->Params.Wait.WaitType = WaitKey;
  w->Params.Wait.WaitAnyKey = true;
  ProtDialog::UpdateEvents(true);
  ModDialog::Update(D());
  Drain();
  const ToolkitTypes::Rect text = It(N("WaitText")).rect;
  const int before = BlackIn(text, -3);
  w->Params.Wait.WaitType = WaitAlert;
  ProtDialog::UpdateEventAndList();
  EXPECT_GT(BlackIn(text, -3), before) << "the alert text's frame is drawn";
}

}  // namespace

namespace {

// "Events" counts the current event of the protocol's events as the user
// moves through the list, and says "none" for an empty protocol.
TEST_F(EditorListTest, TheEventCounterFollowsTheCurrentEvent) {
  ModDialog::Update(D());
  Drain();
  EXPECT_STREQ(It(ProtFill::kEvent).text, "none");
  for (int i = 0; i < 5; ++i) Add(Beep);
  ProtProcs::DoScroll(1);
  int32_t top = 0, bottom = 0;
  ProtProcs::GetRectCoords(2, top, bottom);
  ClickAt(ListPoint((top + bottom) / 2));
  ASSERT_EQ(ProtBase::CurrentEvent, 2);
  EXPECT_STREQ(It(ProtFill::kEvent).text, "3 of 5");
  ClickAt(Middle(D(), It(452)));  // End
  EXPECT_STREQ(It(ProtFill::kEvent).text, "5 of 5");
}

}  // namespace


namespace {

// The partner's block, written into the link's in-file once the key item
// waits for a key, and the link run on every pass of the event filter, as
// the program's main event filter runs it.
std::string gPartnerIn;
bool gPartnerSent = false;
void PartnerDuringCapture(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  const DialogTypes::DialogItem* key = ProtBase::ItemVector[ProtFill::kWaitKey];
  if (!gPartnerSent && key != nullptr && key->updateProc == &ModDialogUt::NoProc) {
    gPartnerSent = true;
    // Loaded twice: the second pool takes the memory the first load gave
    // back.
    RemoteTest::WriteBytes(gPartnerIn, RemoteTest::Block('+', 12,
                                                         {"OpenProtFile \"other.pro\"", "OpenProtFile \"other.pro\""},
                                                         false));
  }
  RemoteTest::VirtualTime() += 1.0;
  TvnComm::PeriodicTask();
}

// While the Wait pane's key item blinks, the partner loads another protocol
// file, which replaces the pool the item pointed into. The key the user then
// presses must not be written into memory the old pool gave back: a pool
// loaded after it lives there, and one of its events would take the key.
TEST_F(EditorListTest, AKeyCapturedWhileThePartnerLoadsProtocolsChangesNoLoadedEvent) {
  ASSERT_NE(Add(Beep), nullptr);
  EventRecord* w = Add(Wait);
  ASSERT_NE(w, nullptr);
  w->Params.Wait.WaitType = WaitKey;
  w->Params.Wait.WaitAnyKey = false;
  w->Params.Wait.WaitKey = ProtocolKey{DialogTypes::KeyCharacter, 'a'};
  ProtDialog::UpdateEvents(true);
  ASSERT_TRUE(It(ProtFill::kWaitKey).visible);
  RemoteTest::TempFolder dir;
  RemoteTest::WriteBytes(dir.File("other.pro"),
                         "PROTOCOL-FILE 9\n\nPROTOCOL  \"P\"\n"
                         "Wait                             ( 0.000s): Key = \"x\"\n"
                         "Wait                             ( 0.000s): Key = \"y\"\n");
  Strings::AssignStd(Setup::Settings.ProtocolFile, dir.File("rig.pro"));
  ASSERT_TRUE(RemoteTest::StartBatchLink(dir.File("batch")));
  gPartnerIn = dir.File("batch/Q9Batch.In");
  gPartnerSent = false;
  const DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &PartnerDuringCapture;
  TE::AdvanceTicks(60);
  TE::PostClick(Middle(D(), It(ProtFill::kWaitKey)));
  TE::PostKeyDown('b', 0x0B);
  TE::PostKeyUp('b', 0x0B);
  Drain();
  ModDialogTools::UserEventFilter = saved;
  RemoteTest::StopBatchLink();
  ASSERT_TRUE(gPartnerSent);
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 2);
  const auto* first = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, 1));
  ASSERT_EQ(first->Kind, Wait) << "the partner's pool is loaded";
  const auto* second = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, 2));
  EXPECT_EQ(second->Params.Wait.WaitKey.Char, 'y') << "an event the user never chose took the key";
}

}  // namespace

namespace {

// The partner's block, written into the link's in-file once the user's drag
// has taken its first step, and the link run on every pass of the event
// filter, as the program's main event filter runs it. The button is let go
// once the pointer's movements are all read.
const double* gDragged = nullptr;
double gDragStart = 0.0;
ToolkitTypes::Point gPressAt{};
bool gReleased = false;
ToolkitTypes::Point Above(int16_t pixels) {
  return ToolkitTypes::Point{static_cast<int16_t>(gPressAt.v - pixels), gPressAt.h};
}
void PartnerDuringDrag(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (!gPartnerSent && gDragged != nullptr && *gDragged != gDragStart) {
    gPartnerSent = true;
    gDragged = nullptr;  // the event goes with the load
    // Loaded twice: the second pool takes the memory the first load gave
    // back.
    RemoteTest::WriteBytes(gPartnerIn, RemoteTest::Block('+', 14,
                                                         {"OpenProtFile \"other.pro\"", "OpenProtFile \"other.pro\""},
                                                         false));
  }
  RemoteTest::VirtualTime() += 1.0;
  TvnComm::PeriodicTask();
  if (gPartnerSent && !gReleased && TE::QueuedInputs() == 0) {
    gReleased = true;
    TE::PostMouseUp(Above(40));
  }
}

// The user drags the Value field of a Value event upward while the partner
// loads another protocol file, whose first event is a Value event too. The
// drag's later steps and its end must not change the loaded event, which
// the user never touched.
TEST_F(EditorListTest, AValueDraggedWhileThePartnerLoadsProtocolsChangesNoLoadedEvent) {
  ASSERT_NE(Add(Beep), nullptr);
  EventRecord* v = Add(Value);
  ASSERT_NE(v, nullptr);
  v->Params.Value.ValueNumber = 5.0;
  ProtDialog::UpdateEvents(true);
  const DialogTypes::DialogItem& field = It(ProtFill::kValue);
  ASSERT_TRUE(field.visible && field.enabled);
  ASSERT_EQ(field.value, static_cast<void*>(&v->Params.Value.ValueNumber));
  RemoteTest::TempFolder dir;
  RemoteTest::WriteBytes(dir.File("other.pro"),
                         "PROTOCOL-FILE 9\n\nPROTOCOL  \"P\"\n"
                         "Value                            ( 0.000s): Value-1 = 7\n"
                         "Value                            ( 0.000s): Value-2 = 9\n");
  Strings::AssignStd(Setup::Settings.ProtocolFile, dir.File("rig.pro"));
  ASSERT_TRUE(RemoteTest::StartBatchLink(dir.File("batch")));
  gPartnerIn = dir.File("batch/Q9Batch.In");
  gPartnerSent = false;
  gReleased = false;
  gDragged = &v->Params.Value.ValueNumber;
  gDragStart = 5.0;
  gPressAt = Middle(D(), field);
  const DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &PartnerDuringDrag;
  {
    // The button held still past the double-click time (a drag, not the
    // click that opens the field for typing), then moved up in four steps.
    RealClockBackend display;
    ModDialog::MouseDoubleTime = 0;
    TE::PostMouseDown(gPressAt);
    TE::InstallTimer(300, 0, [](void*) {
      for (int16_t up = 10; up <= 40; up += 10) TE::PostMouseMove(Above(up));
    }, nullptr);
    Drain();
    EXPECT_FALSE(RealClockBackend::Stuck());
  }
  ModDialogTools::UserEventFilter = saved;
  RemoteTest::StopBatchLink();
  ASSERT_TRUE(gPartnerSent) << "the drag took a step";
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 2);
  const auto* first = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, 1));
  const auto* second = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, 2));
  ASSERT_EQ(first->Kind, Value) << "the partner's pool is loaded";
  EXPECT_EQ(first->Params.Value.ValueNumber, 7.0) << "the drag wrote into an event the user never chose";
  EXPECT_EQ(second->Params.Value.ValueNumber, 9.0);
}

}  // namespace

namespace {

// The equation editor stays open on a TraceBuffer event's equation while a
// protocol file is loaded (twice, so that the second pool takes the memory
// the first load gave back); Done must not write the edited equation into
// an event of the loaded pool.
TEST_F(EditorListTest, TheEquationEditorsDoneAfterAProtocolLoadChangesNoLoadedEvent) {
  ParserDialog::ModuleInit();
  ParserDialog::InitModule();
  struct CloseEditor {
    ~CloseEditor() { ParserDialog::Shutdown(); }
  } closeEditor;
  ASSERT_NE(Add(Beep), nullptr);
  EventRecord* e = Add(TraceBuffer);
  ASSERT_NE(e, nullptr);
  Strings::Assign(e->Params.TraceBuffer.TBufEquation, "3");
  ProtDialog::UpdateEvents(true);
  ProtProcs::DoEditEquation();
  ASSERT_TRUE(ParserDialog::Dialog.open);
  RemoteTest::TempFolder dir;
  std::string beep = "Beep";
  beep.resize(32, ' ');
  RemoteTest::WriteBytes(dir.File("other.pro"), "PROTOCOL-FILE 9\n\nPROTOCOL  \"P\"\n" + beep +
                                                    " ( 0.000s)\n;0123456789abcdefghijklmnopqrstuvwxyz\n");
  Strings::AssignStd(Setup::Settings.ProtocolFile, dir.File("other.pro"));
  // The user loads the file while the equation editor is open.
  ASSERT_TRUE(ProtDialog::Load(false, false));
  ASSERT_TRUE(ProtDialog::Load(false, false));
  ModDialogLoop::ActiveTerminal = ParserDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &ParserDialog::Dialog;
  TE::AdvanceTicks(60);
  TE::PostClick(Middle(ParserDialog::Dialog, *ParserDialog::Dialog.items[1]));
  Drain();
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 2);
  const auto* comment = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, 2));
  ASSERT_EQ(comment->Kind, Comment);
  EXPECT_STREQ(comment->Params.Text.Text1, "0123456789abcdefghijklmnopqrstuvwxyz");
}

}  // namespace

namespace {

// A Series line longer than 255 characters (a full name, label, comment
// and eight break keys) is copied whole: pasted back, the event has every
// field as before.
TEST_F(EditorListTest, ALongSeriesLineIsCopiedAndPastedWhole) {
  EventRecord* s = Add(Series);
  ASSERT_NE(s, nullptr);
  SequenceParams& p = s->Params.Sequence;
  p.SetAverages = true;
  p.AverageCount = 1000;
  p.Adjust = true;
  Strings::AssignStd(p.SequenceName, std::string(NameSize - 1, 'n'));
  Strings::AssignStd(p.SeriesLabel, std::string(NameSize - 1, 'l'));
  Strings::AssignStd(p.SeriesComment, std::string(TextSize - 1, 'c'));
  Strings::Assign(p.BreakKeyText, "CURSORUP,CURSORDOWN,CURSORLEFT,CURSORRIGHT,ENTER,ESC,HOME,END");
  ProtProcs::BreakKeyNameToKeys(p);
  const SequenceParams before = p;
  char full[1024] = {};
  ProtProcs::EventToString(0, true, Strings::Str(full, sizeof full));
  ASSERT_GT(std::strlen(full), 255u) << full;
  ProtProcs::ToClipboard();
  int32_t removed = 0;
  ProtProcs::DeallocateEvent(0, removed);
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 0);
  ProtBase::Event = nullptr;
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 1);
  const auto* pasted = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, 1));
  ASSERT_EQ(pasted->Kind, Series);
  const SequenceParams& q = pasted->Params.Sequence;
  EXPECT_STREQ(q.SequenceName, before.SequenceName);
  EXPECT_STREQ(q.SeriesLabel, before.SeriesLabel);
  EXPECT_STREQ(q.SeriesComment, before.SeriesComment);
  EXPECT_STREQ(q.BreakKeyText, before.BreakKeyText);
  EXPECT_EQ(q.AverageCount, 1000);
}

}  // namespace

namespace {

// The equation editor open on an event's equation while the user deletes
// that event and appends a comment, which takes the freed record: Done must
// leave the comment as it is, for each event kind whose equation the
// editor edits.
TEST_F(EditorListTest, TheEquationEditorsDoneAfterItsEventWasDeletedChangesNoOtherEvent) {
  ParserDialog::ModuleInit();
  ParserDialog::InitModule();
  struct CloseEditor {
    ~CloseEditor() { ParserDialog::Shutdown(); }
  } closeEditor;
  const struct {
    uint8_t kind;
    void (*open)();
    void (*prepare)(EventRecord&);
  } cases[] = {
      {TraceBuffer, &ProtProcs::DoEditEquation,
       [](EventRecord& e) { Strings::Assign(e.Params.TraceBuffer.TBufEquation, "3"); }},
      {SetDAC, &ProtProcs::SetDacDoEdit,
       [](EventRecord& e) {
         e.Params.Dac.DacOperation = ProtBase::DacOperations.equation;
         Strings::Assign(e.Params.Dac.DacText, "4");
       }},
      {Value, &ProtProcs::DoEdit,
       [](EventRecord& e) {
         e.Params.Value.ValueOperation = ProtBase::ValueOperations.equation;
         Strings::Assign(e.Params.Value.ValueText, "5");
       }},
  };
  ASSERT_NE(Add(Beep), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    while (Tree::Entries(ProtBase::Protocol) > 1) {
      int32_t removed = 0;
      ProtProcs::DeallocateEvent(1, removed);
    }
    EventRecord* e = Add(c.kind);
    ASSERT_NE(e, nullptr);
    c.prepare(*e);
    ProtDialog::UpdateEvents(true);
    c.open();
    ASSERT_TRUE(ParserDialog::Dialog.open);
    ASSERT_TRUE(ParserDialog::Dialog.visible);
    ProtProcs::DoDeleteEvent();
    EventRecord* comment = Add(Comment);
    ASSERT_NE(comment, nullptr);
    ASSERT_EQ(comment->Kind, Comment);
    Strings::Assign(comment->Params.Text.Text1, "0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_FALSE(ParserDialog::Dialog.visible) << "the editor closes with its event";
    ModDialogLoop::ActiveTerminal = ParserDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &ParserDialog::Dialog;
    TE::AdvanceTicks(60);
    TE::PostClick(Middle(ParserDialog::Dialog, *ParserDialog::Dialog.items[1]));
    Drain();
    const auto* last = static_cast<const EventRecord*>(Tree::Get(ProtBase::Protocol, Tree::Entries(ProtBase::Protocol)));
    ASSERT_EQ(last->Kind, Comment);
    EXPECT_STREQ(last->Params.Text.Text1, "0123456789abcdefghijklmnopqrstuvwxyz");
  }
}

}  // namespace
