// The Control window's sequence and protocol rows, the fixed protocol
// buttons, protocol starts by number and name, non-blocking protocols and
// macro files appended as protocols. Series run on the protocol tests'
// recording sweep cycle and virtual clock.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "ui/dialogs/MacrosTools.h"
#include "tests/shell/ControlWindowSupport.h"
#include "tests/ui/windows/DrawnTexts.h"

namespace {

using namespace controltest;
using runtest::SetupSweeps;
using CD = ControlDialog::Item;
namespace TT = ToolkitTypes;
using Sweeps = std::vector<int32_t>;

class ControlPools : public ControlTest {
 protected:
  std::vector<std::string> Titles(int32_t first, int32_t count, int32_t step) {
    std::vector<std::string> titles;
    for (int32_t i = 0; i < count; ++i) titles.push_back(TextOf(first + step * i));
    return titles;
  }
  std::vector<int32_t> Positions() {
    std::vector<int32_t> positions;
    for (int32_t i = 1; i <= Tree::Entries(ProtBase::ProtocolRoot); ++i) {
      positions.push_back(static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, i))->Position);
    }
    return positions;
  }
  // A sequence of the pool that passed its checks.
  StimulationRecord* Seq(const char* name, int32_t sweeps) {
    StimulationRecord* s = NewSequence(name, sweeps);
    s->Checking = true;
    return s;
  }
  static std::vector<std::string> NotebookLines() {
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
    return lines;
  }
  ProtBase::ProtocolRecord* Protocol(int32_t n) {
    return static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
  }
};

// ---- sequences ---------------------------------------------------------------------

TEST_F(ControlPools, ASequenceButtonStartsItsSequenceAsASeries) {
  Seq("IV", 1);
  StimulationRecord* steps = Seq("Steps", 2);
  Seq("_hidden", 1);
  // The Protocol Editor's sequence list follows the row.
  ASSERT_TRUE(ModDialogUt::InitializeRecord(ProtDialog::Dialog, ProtBase::ItemVector, false, true, "Protocol Editor",
                                            "Protocol Editor", 0, 10, ProtFill::kLastItem, 20, 500, 620, 446, 0));
  ProtFill::FillDialog();
  ProtFill::CreateMenuLists();
  Open();
  const DialogTypes::ListPart& pgfList = ItemOf(ProtDialog::Dialog, ProtFill::kPGFList)->part.list;
  EXPECT_STREQ(pgfList.entries[1].text, "IV");
  EXPECT_STREQ(pgfList.entries[3].text, "pgf-3");
  EXPECT_FALSE(pgfList.entries[3].enabled);
  EXPECT_EQ(Titles(Pg(1), 4, 2), (std::vector<std::string>{"IV", "Steps", "", ""}));
  EXPECT_EQ(Titles(Pg(1) + 1, 6, 2), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  // A hidden sequence's button is empty but enabled, like a missing one.
  EXPECT_TRUE(Item(Pg(3)).enabled);
  EXPECT_TRUE(Lit(Pg(1)));

  Click(Pg(2));
  EXPECT_TRUE(StimBase::State.Acquiring);
  EXPECT_TRUE(Lit(Pg(2)));
  EXPECT_FALSE(Lit(Pg(1)));
  EXPECT_EQ(Value(CD::kPgfIndex), 2);
  ControlDialog::TimerTick();  // the main loop's next pass shows it
  EXPECT_EQ(TextOf(CD::kStatus), "acquiring");
  RunUntilIdle();
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 2}));  // a series of its two sweeps
  EXPECT_EQ(CycleFake::Cycle().ends, 1);
  EXPECT_FALSE(StimBase::State.ProtocolRunning);  // outside any protocol

  // A sequence whose checks failed cannot be started from the row.
  steps->Checking = false;
  ControlDialog::UpdatePGFPool();
  EXPECT_FALSE(Item(Pg(2)).enabled);
  if (ProtDialog::Dialog.itemBuffer != nullptr) Buffer::Delete(ProtDialog::Dialog.itemBuffer);
  ModDialogUt::ClearRecord(ProtDialog::Dialog);
  ProtDialog::Dialog.itemBuffer = nullptr;
}

TEST_F(ControlPools, ASeriesCannotStartWhileSomethingRuns) {
  Seq("IV", 1);
  Seq("Steps", 1);
  Open();
  struct Case {
    bool acquiring, protocol;
    const char* alert;
  };
  const Case cases[] = {{true, false, "Cannot start a Series while acquiring one!"},
                        {false, true, "Cannot start a Series while executing a protocol!"}};
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    StimBase::State.Acquiring = c.acquiring;
    StimBase::State.ProtocolRunning = c.protocol;
    Click(Pg(2));
    EXPECT_FALSE(Lit(Pg(2))) << c.alert;  // the button gets its value back
    EXPECT_TRUE(Lit(Pg(1))) << c.alert;
    Enter(CD::kPgfIndex, 2);
    EXPECT_EQ(Value(CD::kPgfIndex), 1) << c.alert;
    EXPECT_EQ(AlertLines(), (std::vector<std::string>{c.alert, c.alert})) << c.alert;
    EXPECT_TRUE(SetupSweeps().empty()) << c.alert;
  }
  StimBase::State.Acquiring = false;
  StimBase::State.ProtocolRunning = false;
}

TEST_F(ControlPools, TheIndexFieldStartsVisibleSequencesOnly) {
  Seq("IV", 1);
  Seq("_hidden", 1);
  Seq("Steps", 1);
  Open();
  Enter(CD::kPgfIndex, 2);
  EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Sequence[2] not found."}));
  EXPECT_FALSE(StimBase::State.Acquiring);
  Enter(CD::kPgfIndex, 3);
  EXPECT_TRUE(StimBase::State.Acquiring);
  EXPECT_TRUE(Lit(Pg(3)));
  RunUntilIdle();
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1}));
}

TEST_F(ControlPools, AClickOnAnIndexFieldWithoutADragStartsNothing) {
  // The first click of the double click that opens the field for typing:
  // the mouse goes down and up on the spot.
  Seq("IV", 1);
  Open();
  for (int32_t item : {static_cast<int32_t>(CD::kPgfIndex), static_cast<int32_t>(CD::kProtIndex)}) {
    NotebookCapture::ClearLines();
    const int32_t starts = CycleFake::Cycle().starts;
    Click(item);
    RunUntilIdle();
    EXPECT_EQ(CycleFake::Cycle().starts, starts) << item;  // no sweep, no series, no protocol
    EXPECT_TRUE(AlertLines().empty()) << item << ": " << (AlertLines().empty() ? "" : AlertLines()[0]);
    EXPECT_EQ(Value(item), 1) << item;
  }
  // A number typed in still starts its sequence.
  Enter(CD::kPgfIndex, 1);
  RunUntilIdle();
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1}));
}

// The index field on the event queue as a display fills it: a double
// click opens it for typing (the second press released quickly, or still
// held while the user types), each key goes down and up, Return confirms.
TEST_F(ControlPools, ANumberTypedAfterADoubleClickStartsItsSequenceOnce) {
  Seq("IV", 1);
  Seq("Steps", 2);
  Open();
  struct Case {
    const char* name;
    const char* typed;
    int press;  // 0 both clicks released at once, 1 first press still down when read, 2 second held while typing
    Sweeps sweeps;  // of the series started, none when nothing starts
  };
  const Case cases[] = {
      {"another number", "2", 0, {-1, 2}},
      {"another number, first press read while down", "2", 1, {-1, 2}},
      {"another number, second press held", "2", 2, {-1, 2}},
      {"the number shown", "1", 0, {-1}},
      {"the number shown, first press read while down", "1", 1, {-1}},
      {"a number beyond the pool", "7", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 1;
    ControlDialog::UpdatePGFPool();
    NotebookCapture::ClearLines();
    SetupSweeps().clear();
    const int32_t series = CycleFake::Cycle().newSeriesStarts;
    const TT::Point at = Framework::Middle(ControlDialog::Dialog, Item(CD::kPgfIndex));
    ToolkitEvents::AdvanceTicks(60);
    if (c.press == 1) {
      // The window reads the first press before its release arrives; the
      // second click follows within the double-click time.
      const uint32_t now = ToolkitEvents::TickCount();
      ToolkitEvents::PostMouseDown(at);
      ToolkitEvents::PostMouseUp(at, 0, now + 2);
      ToolkitEvents::PostMouseDown(at, 0, now + 4);
      ToolkitEvents::PostMouseUp(at, 0, now + 5);
    } else {
      ToolkitEvents::PostClick(at);
      if (c.press == 2) {
        ToolkitEvents::PostMouseDown(at);
      } else {
        ToolkitEvents::PostClick(at);
      }
    }
    for (const char* k = c.typed; *k != 0; ++k) {
      ToolkitEvents::PostKeyDown(static_cast<uint8_t>(*k), 0);
      ToolkitEvents::PostKeyUp(static_cast<uint8_t>(*k), 0);
    }
    ToolkitEvents::PostKeyDown(13, TT::VKey::Return);
    ToolkitEvents::PostKeyUp(13, TT::VKey::Return);
    if (c.press == 2) ToolkitEvents::PostMouseUp(at);
    Framework::Drain();
    RunUntilIdle();
    EXPECT_EQ(SetupSweeps(), c.sweeps);
    EXPECT_EQ(CycleFake::Cycle().newSeriesStarts - series, c.sweeps.empty() ? 0 : 1);
    if (c.sweeps.empty()) {
      EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Sequence[7] not found."}));
    } else {
      EXPECT_TRUE(AlertLines().empty()) << AlertLines()[0];
    }
  }
}

TEST_F(ControlPools, PagingTheSequenceRow) {
  for (int i = 1; i <= 8; ++i) Seq((std::string("S").append(std::to_string(i))).c_str(), 1);
  Open();
  Click(CD::kPgfEnd);
  EXPECT_EQ(Titles(Pg(1) + 1, 2, 2), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(TextOf(Pg(6)), "S8");
  Click(CD::kPgfBegin);
  EXPECT_EQ(TextOf(Pg(1)), "S1");
  Click(CD::kPgfPageRight);
  EXPECT_EQ(TextOf(Pg(1) + 1), std::to_string(PgfBase::SeqScrollOffset + 1));
  EXPECT_GT(PgfBase::SeqScrollOffset, 0);
  // Remote control and the protocol editor make a sequence current.
  ControlDialog::UpdateSeqPool(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1)));
  EXPECT_EQ(PgfBase::SeqScrollOffset, 0);
  EXPECT_TRUE(Lit(Pg(1)));
}

// ---- protocols ---------------------------------------------------------------------

TEST_F(ControlPools, AnEmptyPoolShowsProt1AndAnEmptyButtonDoesNothing) {
  Open();
  EXPECT_EQ(Titles(Pr(1), 3, 2), (std::vector<std::string>{"Prot-1", "", ""}));
  Click(Pr(2));
  EXPECT_FALSE(Lit(Pr(2)));  // the switch goes off again
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  Click(Pr(1));  // "Prot-1" names no protocol either
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  char message[128] = {};
  EXPECT_FALSE(ControlDialog::ExecProtocol(1, message));
  EXPECT_STREQ(message, "Protocol not found.");
}

TEST_F(ControlPools, AProtocolButtonRunsItsProtocolFromFirstToLastEvent) {
  ProtBase::ProtocolRecord* a = NewProtocol("A");
  Mark("a1", 0, a);
  ProtBase::ProtocolRecord* b = NewProtocol("B");
  Mark("b1", 0, b);
  Mark("b2", 0, b);
  ProtBase::Protocol = a;
  Open();
  EXPECT_EQ(Titles(Pr(1), 3, 2), (std::vector<std::string>{"A", "B", ""}));
  Click(Pr(2));
  EXPECT_TRUE(StimBase::State.ProtocolRunning);
  EXPECT_EQ(ProtBase::Protocol, b);
  EXPECT_TRUE(Lit(Pr(2)));
  EXPECT_FALSE(Lit(Pr(1)));
  EXPECT_EQ(Value(CD::kProtIndex), 2);
  RunUntilIdle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"b1", "b2"}));

  // The index field counts in the whole pool.
  Enter(CD::kProtIndex, 1);
  RunUntilIdle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"b1", "b2", "a1"}));
  Enter(CD::kProtIndex, 7);
  EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Protocol not found."}));
}

// A Series event with its own running average shows that count in the
// Average field while its series runs; the count the user typed comes back
// into the field when the series ends, whether it ran to its end or was
// stopped or broken from the window.
TEST_F(ControlPools, ASeriesEventsOwnAverageShowsInTheAverageFieldWhileItsSeriesRuns) {
  NewSequence("S", 3);
  ProtBase::Protocol = NewProtocol("Avg");
  ProtBase::EventRecord* series = AddSeq(ProtBase::Series, "S");
  series->Params.Sequence.SetAverages = true;
  series->Params.Sequence.AverageCount = 4;
  Open();
  // The field draws its count right-aligned in four places.
  const auto drawn = [](const std::vector<std::string>& texts, const std::string& count) {
    return std::find(texts.begin(), texts.end(), std::string(4 - count.size(), ' ') + count) != texts.end();
  };
  struct Case {
    const char* name;
    int32_t button;  // clicked once the series acquires; 0: none
    Sweeps sweeps;   // the sweeps acquired
  };
  const Case cases[] = {{"to its end", 0, {-1, 2, 3}}, {"Stop", CD::kStop, {-1}}, {"Break", CD::kBreak, {-1}}};
  for (const Case& c : cases) {
    SetupSweeps().clear();
    Enter(CD::kAverage, 2);
    ASSERT_EQ(ControlDialog::RunningAverage, 2) << c.name;
    Click(Pr(1));
    ASSERT_TRUE(StimBase::State.ProtocolRunning) << c.name;
    // What the window draws while the Series event starts its series.
    const std::vector<std::string> starting = DrawnTexts::In(ControlDialog::Dialog.macWindow, [] {
      for (int pass = 0; pass < 100 && !StimBase::State.Acquiring; ++pass) {
        ProtRun::NextProtocol();
        runtest::gNow += 0.01;
      }
    });
    ASSERT_TRUE(StimBase::State.Acquiring) << c.name;
    EXPECT_EQ(ControlDialog::RunningAverage, 4) << c.name;
    EXPECT_EQ(Value(CD::kAverage), 4) << c.name;
    EXPECT_TRUE(drawn(starting, "4")) << c.name;
    if (c.button != 0) Click(c.button);
    const std::vector<std::string> ending = DrawnTexts::In(ControlDialog::Dialog.macWindow, [this] { RunUntilIdle(); });
    EXPECT_FALSE(StimBase::State.ProtocolRunning) << c.name;
    EXPECT_EQ(SetupSweeps(), c.sweeps) << c.name;
    EXPECT_EQ(ControlDialog::RunningAverage, 2) << c.name;
    EXPECT_EQ(Value(CD::kAverage), 2) << c.name;
    EXPECT_TRUE(drawn(ending, "2")) << c.name;
  }
}

// A change made in the Protocol Editor reaches the row with the editor's
// refresh.
TEST_F(ControlPools, TheRowFollowsTheEditorsRefresh) {
  ProtBase::ProtocolRecord* a = NewProtocol("A");
  ProtBase::Protocol = a;
  Open();
  EXPECT_EQ(Titles(Pr(1), 3, 2), (std::vector<std::string>{"A", "", ""}));
  NewProtocol("B");
  Strings::Assign(a->Name, "Seal");
  ProtProcs::UpdateGUI(true);
  EXPECT_EQ(Titles(Pr(1), 3, 2), (std::vector<std::string>{"Seal", "B", ""}));
}

// A protocol renamed in the Protocol Editor's name field shows its new name
// at once in the Control window's protocol row and fixed buttons.
TEST_F(ControlPools, ARenameInTheEditorReachesTheRowAndTheFixedButtons) {
  ProtBase::ProtocolRecord* a = NewProtocol("A");
  NewProtocol("B");
  ProtBase::Protocol = a;
  Open();
  auto& s = Setup::Settings;
  s.ProtWidth = ProtFill::kBaseWidth;
  s.ProtHeight = ProtFill::kBaseHeight;
  s.ProtShow = false;
  ASSERT_TRUE(ProtDialog::Initialize());
  ProtProcs::SetProtIndex(1);
  ASSERT_EQ(ProtBase::Protocol, a);
  EXPECT_EQ(Titles(Pr(1), 2, 2), (std::vector<std::string>{"A", "B"}));
  DialogTypes::DialogItem* name = ItemOf(ProtDialog::Dialog, ProtFill::kName);
  ASSERT_NE(name, nullptr);
  Strings::Assign(name->text, "Seal");
  ModDialog::Execute(ProtDialog::Dialog, ProtFill::kName);
  ASSERT_STREQ(a->Name, "Seal");
  EXPECT_EQ(Titles(Pr(1), 2, 2), (std::vector<std::string>{"Seal", "B"}));
  EXPECT_EQ(Titles(Fixed(1), 2, 1), (std::vector<std::string>{"Seal", "B"}));
  ProtDialog::Shutdown();
}

TEST_F(ControlPools, BlockingStartsAreRefusedWithTheirReasons) {
  NewProtocol("A");
  Mark("a1");
  Open();
  struct Case {
    bool amplOnly, acquiring, protocol;
    const char* message;
  };
  const Case cases[] = {{true, false, false, "Executing protocols not supported."},
                        {false, true, false, "Cannot execute a new protocol while acquiring!"},
                        {false, false, true, "Cannot execute a new protocol while executing one!"}};
  for (const Case& c : cases) {
    StimBase::AmplOnly = c.amplOnly;
    StimBase::State.Acquiring = c.acquiring;
    StimBase::State.ProtocolRunning = c.protocol;
    char message[128] = {};
    EXPECT_FALSE(ControlDialog::ExecProtocol(1, message));
    EXPECT_STREQ(message, c.message);
    NotebookCapture::ClearLines();
    Click(Pr(1));
    EXPECT_EQ(AlertLines(), (std::vector<std::string>{c.message}));
  }
  StimBase::AmplOnly = false;
  StimBase::State.Acquiring = false;
  StimBase::State.ProtocolRunning = false;
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ControlPools, ProtocolsByName) {
  NewProtocol("Start");
  Mark("s");
  Open();
  EXPECT_TRUE(ControlDialog::RunProtocolbyName(""));  // no start-up protocol
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_FALSE(ControlDialog::RunProtocolbyName("Nothing"));
  EXPECT_EQ(AlertLines(), (std::vector<std::string>{" ## Protocol not found: \"Nothing\" ## "}));
  EXPECT_TRUE(ControlDialog::RunProtocolbyName("Start"));
  RunUntilIdle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"s"}));
  // A refused start shows its reason.
  StimBase::State.Acquiring = true;
  EXPECT_FALSE(ControlDialog::RunProtocolbyName("Start"));
  StimBase::State.Acquiring = false;
  EXPECT_EQ(Alert::Messages().back(), "Cannot execute a new protocol while acquiring!");
}

TEST_F(ControlPools, NonblockingProtocolsRunAtOnce) {
  ProtBase::ProtocolRecord* now = NewProtocol("Now");
  Mark("n1", 0, now);
  Add(ProtBase::Comment, 0, now)->Inactive = false;
  Mark("n2", 0, now);
  ProtBase::ProtocolRecord* later = NewProtocol("Later");
  ProtBase::EventRecord* wait = Add(ProtBase::Wait, 0, later);
  wait->Params.Wait.WaitTime = 1.0;
  wait->Params.Wait.WaitType = ProtBase::WaitRelative;
  EXPECT_TRUE(ControlDialog::IsNonblockingProtocol(now));
  EXPECT_FALSE(ControlDialog::IsNonblockingProtocol(later));
  wait->Inactive = true;  // inactive events do not count
  EXPECT_TRUE(ControlDialog::IsNonblockingProtocol(later));
  wait->Inactive = false;

  char message[256] = {};
  EXPECT_TRUE(ControlDialog::RunNonblockingProtocolbyName("Now", "remote: ", false, message));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_FALSE(ControlDialog::RunNonblockingProtocolbyName("Later", "remote: ", false, message));
  EXPECT_STREQ(message, "remote: Not a \"Non-blocking\" protocol: \"Later\".");
  EXPECT_FALSE(ControlDialog::RunNonblockingProtocolbyName("Gone", "remote: ", false, message));
  EXPECT_STREQ(message, "remote: Protocol not found: \"Gone\".");
  EXPECT_TRUE(ControlDialog::RunNonblockingProtocolbyName("", "", false, message));
}

// ---- fixed protocols ----------------------------------------------------------------

TEST_F(ControlPools, FixedButtonsKeepHeldSlotsAndFillTheRestInPoolOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> positions;  // one protocol each
    std::vector<int32_t> after;
    std::vector<std::string> titles;  // slots 1..7
  };
  const Case cases[] = {
      {"two hold slot 3", {3, 3}, {3, 1}, {"P2", "", "P1", "", "", "", ""}},
      {"ten without slots", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 0, 0, 0},
       {"P1", "P2", "P3", "P4", "P5", "P6", "P7"}},
      {"beyond the buttons", {9, 2, -1}, {1, 2, 3}, {"P1", "P2", "P3", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    while (Tree::Entries(ProtBase::ProtocolRoot) > 0) {
      void* p = Tree::Get(ProtBase::ProtocolRoot, 1);
      Tree::Delete(tree, p);
    }
    ProtBase::Protocol = nullptr;
    for (size_t i = 0; i < c.positions.size(); ++i) {
      NewProtocol((std::string("P").append(std::to_string(i + 1))).c_str())->Position = c.positions[i];
    }
    Open();
    EXPECT_EQ(Positions(), c.after) << c.name;
    EXPECT_EQ(Titles(Fixed(1), 7, 1), c.titles) << c.name;
    ControlDialog::Shutdown();
  }
}

TEST_F(ControlPools, AFixedButtonStartsItsProtocolAndAssignMovesSlots) {
  for (const char* name : {"A", "B", "C"}) {
    ProtBase::ProtocolRecord* p = NewProtocol(name);
    Mark((std::string(name) + "!").c_str(), 0, p);
  }
  Open();
  EXPECT_EQ(Titles(Fixed(1), 4, 1), (std::vector<std::string>{"A", "B", "C", ""}));
  Click(Fixed(3));
  EXPECT_TRUE(Lit(Fixed(3)));
  RunUntilIdle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"C!"}));
  Click(Fixed(5));  // empty: nothing, and the switch goes off
  EXPECT_FALSE(Lit(Fixed(5)));
  EXPECT_FALSE(StimBase::State.ProtocolRunning);

  // C to slot 1: A loses it and takes the first free slot on the refill.
  Answers({Text("1"), Text("C")});
  Click(CD::kFixedAssign);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(Titles(Fixed(1), 4, 1), (std::vector<std::string>{"C", "B", "A", ""}));
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified);
  // An index outside the buttons and a cancelled name change nothing.
  ProtBase::ProtocolRoot->Modified = false;
  Answers({Text("8")});
  Click(CD::kFixedAssign);
  Answers({Text("2"), CancelText()});
  Click(CD::kFixedAssign);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_FALSE(ProtBase::ProtocolRoot->Modified);
}

// ---- macro files ------------------------------------------------------------------------

class MacroFiles : public ControlPools {
 protected:
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = frametest::TempFolder() + name;
    std::ofstream out(path, std::ios::binary);
    out << "MACRO-FILE " << MacrosTools::MacrosVersion << "\r";
    for (const auto& l : lines) out << l << "\r";
    return path;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= Tree::Entries(ProtBase::ProtocolRoot); ++i) names.push_back(Protocol(i)->Name);
    return names;
  }
  struct Event {
    uint8_t kind;
    std::string text;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> Events(int32_t n) {
    std::vector<Event> events;
    for (int32_t i = 1; i <= Tree::Entries(Protocol(n)); ++i) {
      const auto* e = static_cast<ProtBase::EventRecord*>(Tree::Get(Protocol(n), i));
      events.push_back({e->Kind, e->Params.Text.Text1});
    }
    return events;
  }
};

TEST_F(MacroFiles, EachMacroBecomesAProtocolWithUniqueName) {
  NewProtocol("Test");
  Open();
  const std::string path = Write("three.mac", {"; before any macro", "", "  1: Test ; first", "N Stop 1",
                                               "; rings the Bell", "Bell ringing", "  2 Test", "  3:: Test"});
  // Lines before the first macro go to the current protocol.
  const std::string folder = frametest::TempFolder();
  Answers({File(folder.substr(0, folder.size() - 1), "three.mac")});
  ControlDialog::AppendMacros();
  EXPECT_STREQ(ControlDialog::MacroFile, path.c_str());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Test1", "Test2", "Test3"}));
  EXPECT_EQ(Events(1), (std::vector<Event>{{ProtBase::Comment, "; before any macro"}}));
  EXPECT_EQ(Events(2), (std::vector<Event>{{ProtBase::Command, "N Stop 1"},
                                           {ProtBase::Beep, ""},  // a Beep keeps no text
                                           {ProtBase::Command, "#Bell ringing"}}));
  EXPECT_TRUE(Events(3).empty());
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified);
  EXPECT_EQ(NotebookLines(), (std::vector<std::string>{
                            " ## Error in protocol Test1[3]: target item not found: \"Bell ringing\". ## "}));
  EXPECT_EQ(Alert::Messages().back(), "There are 1 incorrect macros (now marked with \"#\").");
  EXPECT_EQ(TextOf(Pr(4)), "Test3");  // the row shows the new protocols
  EXPECT_EQ(ProtBase::Protocol, Protocol(4)) << "the editor shows the last new protocol";
}

TEST_F(MacroFiles, AFullLengthNameKeepsItsDigit) {
  const std::string full(31, 'L');
  NewProtocol(full.c_str());
  const std::string path = Write("long.mac", {"  1: " + full});
  EXPECT_EQ(ControlDialog::ReadMacroFile(Strings::CStr::Of(path)), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{full, full.substr(0, 30) + "1"}));
}

// A comment or Bell line longer than an event text does not stop the file:
// the comment keeps its first 79 characters, the Bell line beeps, and the
// lines and macros after them are appended.
TEST_F(MacroFiles, LongCommentAndBellLinesDoNotStopTheFile) {
  std::string note = "; ";
  for (int i = 0; note.size() < 100; ++i) note += static_cast<char>('a' + i % 26);
  const std::string bell = "; rings the Bell" + std::string(84, '.');
  Open();
  const std::string path = Write("long.mac", {"  1: A", note, bell, "N Stop 1", "  2: B", "N Stop 2"});
  Alert::ClearMessages();
  EXPECT_EQ(ControlDialog::ReadMacroFile(Strings::CStr::Of(path)), 0);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Events(1), (std::vector<Event>{{ProtBase::Comment, note.substr(0, 79)},
                                           {ProtBase::Beep, ""},
                                           {ProtBase::Command, "N Stop 1"}}));
  EXPECT_EQ(Events(2), (std::vector<Event>{{ProtBase::Command, "N Stop 2"}}));
}

// A macro line longer than an event text is not stored cut (it would run
// another command): it is left out with its own Notebook line (it is not
// among the macros marked "#"), and the lines and macros after it are still
// appended.
TEST_F(MacroFiles, AnOverLongMacroLineIsLeftOutAndTheFileGoesOn) {
  const std::string tooLong = "N Stop " + std::string(80, '9');
  Open();
  const std::string path = Write("long.mac", {"  1: A", "N Stop 1", tooLong, "N Stop 2", "  2: B", "N Stop 3"});
  Alert::ClearMessages();
  EXPECT_EQ(ControlDialog::ReadMacroFile(Strings::CStr::Of(path)), 0);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Events(1), (std::vector<Event>{{ProtBase::Command, "N Stop 1"}, {ProtBase::Command, "N Stop 2"}}));
  EXPECT_EQ(Events(2), (std::vector<Event>{{ProtBase::Command, "N Stop 3"}}));
  ASSERT_FALSE(NotebookLines().empty());
  EXPECT_NE(NotebookLines().back().find("not appended"), std::string::npos) << NotebookLines().back();
}

TEST_F(MacroFiles, AStopKeepsWhatWasAppendedAndCountsNothing) {
  NewProtocol("X");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* alert;
    int32_t protocols;  // in the pool afterwards
  };
  std::vector<std::string> tenX;
  for (int i = 0; i < 10; ++i) tenX.push_back("  " + std::to_string(i) + ": X");
  const Case cases[] = {
      {"names run out", tenX, "Name generation failed!", 10},
      {"empty name", {"  1: Y", "x", "  2: ; nameless"}, "Macro name is empty!", 2},
      {"bad index", {"  1: Y", "xy99999999999999"}, "Error converting macro index!", 2},
  };
  for (const Case& c : cases) {
    while (Tree::Entries(ProtBase::ProtocolRoot) > 1) {
      void* p = Tree::Get(ProtBase::ProtocolRoot, 2);
      Tree::Delete(tree, p);
    }
    ProtBase::Protocol = Protocol(1);
    Alert::ClearMessages();
    const std::string path = Write("stop.mac", c.lines);
    EXPECT_EQ(ControlDialog::ReadMacroFile(Strings::CStr::Of(path)), 0) << c.name;
    EXPECT_EQ(Tree::Entries(ProtBase::ProtocolRoot), c.protocols) << c.name;
    ASSERT_FALSE(Alert::Messages().empty()) << c.name;
    EXPECT_EQ(Alert::Messages().back(), c.alert) << c.name;
  }
}

TEST_F(MacroFiles, AppendingIsRefusedWhileProtocolsCannotChange) {
  struct Case {
    bool readOnly, acquiring, protocol;
    const char* alert;
  };
  const Case cases[] = {{true, false, false, "Protocols file is read-only."},
                        {false, true, false, "Cannot create a new protocol while acquiring!"},
                        {false, false, true, "Cannot create a new protocol while executing one!"}};
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    StimBase::State.ProtReadOnly = c.readOnly;
    StimBase::State.Acquiring = c.acquiring;
    StimBase::State.ProtocolRunning = c.protocol;
    ControlDialog::AppendMacros();  // no chooser is shown
    EXPECT_EQ(AlertLines(), (std::vector<std::string>{c.alert}));
  }
  StimBase::State.ProtReadOnly = false;
  StimBase::State.Acquiring = false;
  StimBase::State.ProtocolRunning = false;
}

}  // namespace
