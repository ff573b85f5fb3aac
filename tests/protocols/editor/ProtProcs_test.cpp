// The pool procedures: protocols and events with their defaults and
// companions, removal of blocks, names and look-ups, and the structure
// rules of the event commands.
#include "protocols/editor/ProtProcs.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "amplifier/control/Amplifier.h"
#include "records/StimBase.h"
#include "ui/windows/ANSIBase.h"
#include "records/Tree.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

using namespace ProtBase;
using dialogtest::TypeAndClick;

class PoolTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ProtProcs::ModuleInit();
    ProtTree::InitModule();
    savedState = StimBase::State;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.ProtReadOnly = false;
    pooltest::BuildPool({"P"});
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    pooltest::DisposePool();
    StimBase::State = savedState;
    DialogTest::TearDown();
  }

  // The current protocol as "keyword level" words.
  static std::string Shape() {
    std::string s;
    for (int32_t n = 0; n <= ProtBase::LastEvent; ++n) {
      const EventRecord* e = ProtProcs::EventAt(n);
      if (e == nullptr) break;
      if (!s.empty()) s += ' ';
      s += Strings::ToStd(ProtASCII::Keyword(e->Kind)) + std::to_string(e->Level);
      if (e->Inactive) s += '*';
    }
    return s;
  }
  // Inserts kinds one after the other at the end (with their companions)
  // and leaves the current event on the last one inserted.
  static void Append(std::initializer_list<uint8_t> kinds) {
    for (uint8_t k : kinds) {
      int32_t count = 0;
      const int32_t at = ProtBase::Protocol != nullptr ? Tree::Entries(ProtBase::Protocol) : 0;
      ASSERT_TRUE(ProtProcs::AllocateEvent(k, at, count)) << int(k);
    }
  }
  // Places the current event and inserts after (or before) it, as the
  // append and insert lists do once they have their kind.
  static bool InsertAt(int32_t current, uint8_t kind, bool after) {
    ProtBase::CurrentEvent = current;
    if (!ProtProcs::InsertionAllowed(kind, after)) return false;
    int32_t position = 0;
    bool wasEmpty = false;
    return ProtProcs::InsertItem(kind, after, position, wasEmpty);
  }
  static std::string LastAlertLine() {
    for (auto it = NotebookCapture::Lines().rbegin(); it != NotebookCapture::Lines().rend(); ++it) {
      if (it->alert) return it->text;
    }
    return {};
  }
  StimBase::StateRecord savedState{};
};

TEST_F(PoolTest, ASweepComesInItsOwnLoopAndLevelsFollowTheEventBefore) {
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Sweep, 0, count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1");
  EXPECT_EQ(ProtProcs::EventAt(0)->Params.Repeat.RepeatMode, RepeatPerSweep);
  EXPECT_EQ(ProtBase::LastEvent, 2);

  pooltest::BuildPool({"P"});
  Append({If});
  ASSERT_TRUE(ProtProcs::AllocateEvent(If, 1, count));  // inside the first IF
  EXPECT_EQ(count, 2);
  Append({Beep});
  EXPECT_EQ(Shape(), "IF0 IF1 END_IF2 END_IF1 Beep0")
      << "an IF after an IF is one deeper; an event after END_IF one shallower";
}

// A comment read from a protocol file stands on level 0 wherever it is; an
// event inserted behind it takes its level from the events before the
// comment, so it stays inside the loop it was put into (an inner event on a
// lower level would end the inner loop's search for its REPEAT).
TEST_F(PoolTest, AnEventInsertedBehindAReadCommentStaysInItsLoop) {
  Append({Repeat});                                      // REPEAT0 END_REPEAT1
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Repeat, 1, count));  // REPEAT1 END_REPEAT2
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 2, count));
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 3, count));
  EventRecord* comment = ProtProcs::EventAt(3);
  comment->Level = 0;  // as the file reader gives every comment
  comment->Inactive = true;
  ASSERT_EQ(Shape(), "REPEAT0 REPEAT1 Beep2 ;0* END_REPEAT2 END_REPEAT1");
  ASSERT_TRUE(InsertAt(3, Beep, true));
  EXPECT_EQ(Shape(), "REPEAT0 REPEAT1 Beep2 ;0* Beep2 END_REPEAT2 END_REPEAT1");

  // An ELSE behind a read comment in an IF body is checked on the body's level.
  pooltest::BuildPool({"P"});
  Append({If});                                          // IF0 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 1, count));  // IF0 Beep1 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 2, count));
  comment = ProtProcs::EventAt(2);
  comment->Level = 0;
  comment->Inactive = true;
  ASSERT_EQ(Shape(), "IF0 Beep1 ;0* END_IF1");
  EXPECT_TRUE(InsertAt(2, Else, true)) << LastAlertLine();
  EXPECT_EQ(Shape(), "IF0 Beep1 ;0* ELSE1 END_IF1");

  // Behind a read comment that follows an inner block's END_IF, the ELSE
  // belongs to the outer IF: its level is the one an event inserted there
  // gets.
  pooltest::BuildPool({"Q"});
  Append({If});                                           // IF0 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(If, 1, count));     // IF0 IF1 END_IF2 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 2, count));   // IF0 IF1 Beep2 END_IF2 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 4, count));
  comment = ProtProcs::EventAt(4);
  comment->Level = 0;
  comment->Inactive = true;
  ASSERT_EQ(Shape(), "IF0 IF1 Beep2 END_IF2 ;0* END_IF1");
  EXPECT_TRUE(InsertAt(4, Else, true)) << LastAlertLine();
  EXPECT_EQ(Shape(), "IF0 IF1 Beep2 END_IF2 ;0* ELSE1 END_IF1");

  // Behind a read comment at the start of a loop inside an IF, an ELSE
  // would land inside the loop: refused.
  pooltest::BuildPool({"R"});
  Append({If});                                             // IF0 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Repeat, 1, count));   // IF0 REPEAT1 END_REPEAT2 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 2, count));
  comment = ProtProcs::EventAt(2);
  comment->Level = 0;
  comment->Inactive = true;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 3, count));
  const std::string loop = Shape();
  ASSERT_EQ(loop, "IF0 REPEAT1 ;0* Beep2 END_REPEAT2 END_IF1");
  EXPECT_FALSE(InsertAt(2, Else, true));
  EXPECT_EQ(Shape(), loop);
}

TEST_F(PoolTest, NewEventsHoldTheDefaultsOfTheirKind) {
  EventRecord e{};
  ASSERT_TRUE(ProtProcs::FillDefaultEvent(e, ProtBase::LockIn, 2));
  EXPECT_EQ(std::bit_cast<uint64_t>(e.Params.LockIn.LockInGmRange), 0x3E112E0BE826D69Aull);
  EXPECT_EQ(e.Params.LockIn.LockInCmRange, 4e-11);
  EXPECT_EQ(e.Level, 2);
  EXPECT_STREQ(e.KindName, "LockIn");

  e = EventRecord{};
  ASSERT_TRUE(ProtProcs::FillDefaultEvent(e, If, 0));
  EXPECT_EQ(e.Params.If.RightSource, 5);
  EXPECT_STREQ(e.Params.If.BreakButtonText, "Break");
  EXPECT_STREQ(e.Params.If.ContinueButtonText, "Continue");

  e = EventRecord{};
  ASSERT_TRUE(ProtProcs::FillDefaultEvent(e, CV, 0));
  EXPECT_EQ(e.Params.Cv.CVCursorLeft1, -0.1);
  EXPECT_EQ(e.Params.Cv.CVCursorRight1, 0.9);
  EXPECT_EQ(e.Params.Cv.CVCursorLeft2, 0.9);
  EXPECT_EQ(e.Params.Cv.CVCursorRight2, -0.1);

  e = EventRecord{};
  ASSERT_TRUE(ProtProcs::FillDefaultEvent(e, Value, 0));
  EXPECT_EQ(e.Params.Value.ValueTarget, 11);
  e = EventRecord{};
  ASSERT_TRUE(ProtProcs::FillDefaultEvent(e, SetOsci, 0));
  EXPECT_EQ(static_cast<int16_t>(e.Params.Osci.OsciTraces[0]), -1);

  const uint8_t kind = StimBase::ProgramKind;
  for (uint8_t program : {uint8_t{StimBase::KindAcquisition}, uint8_t{StimBase::KindPotentiostat}}) {
    StimBase::ProgramKind = program;
    e = EventRecord{};
    ASSERT_TRUE(ProtProcs::FillDefaultEvent(e, EIS, 0));
    EXPECT_EQ(e.Params.Eis.EIS_UseTheoStim, program != StimBase::KindPotentiostat) << int(program);
  }
  StimBase::ProgramKind = kind;

  e = EventRecord{};
  EXPECT_FALSE(ProtProcs::FillDefaultEvent(e, Invalid, 0));
  int32_t count = 0;
  EXPECT_FALSE(ProtProcs::AllocateEvent(Invalid, 0, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Tree::Entries(ProtBase::Protocol), 0);
}

TEST_F(PoolTest, WithoutAProtocolTheFirstEventAsksForItsName) {
  pooltest::DisposePool();
  int32_t count = 0;
  Script({TypeAndClick("", 2)});  // cancel
  EXPECT_FALSE(ProtProcs::AllocateEvent(Beep, 0, count));
  ASSERT_EQ(Seen().size(), 1u);
  ASSERT_EQ(ProtProcs::ProtocolCount(), 1) << "the empty protocol stays";
  EXPECT_STREQ(ProtProcs::ProtocolAt(1)->Name, "Prot-1");
  EXPECT_EQ(Tree::Entries(ProtProcs::ProtocolAt(1)), 0);
}

// Removing an opener takes its block up to its own END; what follows the
// END stays, comments included.
TEST_F(PoolTest, RemovingABlockEndsAtItsOwnEnd) {
  // A loop with a nested loop and comments, then a comment and an event
  // after it: the loop goes, the comment and the event after it stay.
  pooltest::BuildPool({"P"});
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Repeat, 0, count));   // REPEAT0 END1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 1, count));  // ;1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Repeat, 2, count));   // REPEAT1 END2
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 3, count));     // Beep2
  Append({Comment, Wait});
  ASSERT_EQ(Shape(), "REPEAT0 ;1 REPEAT1 Beep2 END_REPEAT2 END_REPEAT1 ;0 Wait0");
  ProtProcs::DeallocateEvent(0, count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(Shape(), ";0 Wait0");

  // An IF with an ELSE branch, its END_IF, and a second block after it.
  pooltest::BuildPool({"P"});
  Append({If});                                               // IF0 END_IF1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 1, count));      // Beep1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Else, 2, count));      // ELSE1
  ASSERT_TRUE(ProtProcs::AllocateEvent(Wait, 3, count));      // Wait1
  Append({If});
  ASSERT_EQ(Shape(), "IF0 Beep1 ELSE1 Wait1 END_IF1 IF0 END_IF1");
  ProtProcs::DeallocateEvent(0, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Shape(), "IF0 END_IF1");
  EXPECT_EQ(ProtBase::LastEvent, 1);
}

TEST_F(PoolTest, NamesAndLookUps) {
  pooltest::BuildPool({"Seal", "IV", "Ramp"});
  int32_t position = -1;
  EXPECT_TRUE(ProtProcs::FindProtocolByName("IV", position, 1));
  EXPECT_EQ(position, 2);
  EXPECT_FALSE(ProtProcs::FindProtocolByName("iv", position, 0)) << "names compare exactly";
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(NotebookCapture::Lines().empty()) << "report 0 is silent";
  EXPECT_FALSE(ProtProcs::FindProtocolByName("Nope", position, 1));
  EXPECT_EQ(LastAlertLine(), " ## Protocol not found: \"Nope\" ## ");
  EXPECT_FALSE(ProtProcs::FindProtocolByName("", position, 2));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], " ## Protocol name is empty ## ");

  EXPECT_FALSE(ProtProcs::NameIsUnique("IV", nullptr));
  EXPECT_TRUE(ProtProcs::NameIsUnique("IV", ProtProcs::ProtocolAt(2)));

  // A clash offers "New Name" and "Cancel"; Cancel keeps the name.
  char name[NameSize] = "IV";
  Alert::QueueAnswers({1});
  EXPECT_FALSE(ProtProcs::UniqueName(name, nullptr, false));
  EXPECT_STREQ(name, "IV");
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Protocol name must be unique!");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "New Name");
  // "New Name" asks again.
  Alert::QueueAnswers({2});
  Script({TypeAndClick("IV2", 1)});
  EXPECT_TRUE(ProtProcs::UniqueName(name, nullptr, false));
  EXPECT_STREQ(name, "IV2");

  char blank[NameSize] = "  IV ";
  EXPECT_FALSE(ProtProcs::ValidName(blank));
  EXPECT_STREQ(blank, "IV");
  EXPECT_EQ(Alert::Messages().back(), "Name already taken !");
}

TEST_F(PoolTest, TestProtocolAndActivationKeepTheExecutingFlag) {
  pooltest::BuildPool({"A", "B", "C"});
  EXPECT_FALSE(ProtProcs::TestProtocol("D", false));
  EXPECT_TRUE(ProtProcs::TestProtocol("C", false));
  EXPECT_STREQ(ProtBase::Protocol->Name, "A") << "without start nothing switches";

  for (bool executing : {false, true}) {
    StimBase::State.ProtocolRunning = executing;
    ProtProcs::ActivateProtocol(ProtProcs::ProtocolAt(executing ? 3 : 2));
    EXPECT_STREQ(ProtBase::Protocol->Name, executing ? "C" : "B");
    EXPECT_EQ(StimBase::State.ProtocolRunning, executing) << "the flag is as it was found";
  }
  StimBase::State.ProtocolRunning = false;
}

TEST_F(PoolTest, MoveCopyAndDeleteProtocols) {
  pooltest::BuildPool({"1", "2", "3", "4", "5"});
  ProtProcs::SetProtIndex(2);
  Script({TypeAndClick("4", 1)});
  ProtProcs::DoMove();
  std::string order;
  for (int32_t i = 1; i <= ProtProcs::ProtocolCount(); ++i) order += ProtProcs::ProtocolAt(i)->Name;
  EXPECT_EQ(order, "13425");
  EXPECT_STREQ(ProtBase::Protocol->Name, "2");

  // The last one moved beyond the end stays where it is.
  ProtProcs::SetProtIndex(5);
  Script({TypeAndClick("9", 1)});
  ProtProcs::DoMove();
  order.clear();
  for (int32_t i = 1; i <= ProtProcs::ProtocolCount(); ++i) order += ProtProcs::ProtocolAt(i)->Name;
  EXPECT_EQ(order, "13425");

  // Copy proposes the name, "-" and the count plus one.
  ProtProcs::SetProtIndex(1);
  Script({TypeAndClick("", 1)});
  ProtProcs::DoCopy();
  ASSERT_EQ(ProtProcs::ProtocolCount(), 6);
  EXPECT_STREQ(ProtProcs::ProtocolAt(6)->Name, "1-6");
  EXPECT_EQ(ProtBase::Protocol, ProtProcs::ProtocolAt(6));

  // Deleting the last of seven shown at index 1, offset 6.
  pooltest::BuildPool({"1", "2", "3", "4", "5", "6", "7"});
  ProtProcs::ScrollProtocol(5, 1, 6);
  ASSERT_STREQ(ProtBase::Protocol->Name, "7");
  Alert::QueueAnswers({1});
  ProtProcs::DoDelete();
  EXPECT_EQ(ProtProcs::ProtocolCount(), 6);
  EXPECT_STREQ(ProtBase::Protocol->Name, "6");
  EXPECT_EQ(ProtBase::ActiveProtIndex, 6);
  EXPECT_EQ(ProtBase::ProtScrollOffset, 0);
}

// ---- structure rules ----

// IF0 Beep1 END_IF1 Wait0
class RulesTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    Append({If});
    int32_t count = 0;
    ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 1, count));
    Append({Wait});
    ASSERT_EQ(Shape(), "IF0 Beep1 END_IF1 Wait0");
  }
};

TEST_F(RulesTest, ElseAndElsifRefusals) {
  struct Case {
    const char* what;
    int32_t current;
    uint8_t kind;
    bool after;
    const char* refusal;  // nullptr: allowed
  } cases[] = {
      {"ELSE after the body", 1, Else, true, nullptr},
      {"second ELSE after the first", 2, Else, true, "No \"ELSE\" allowed before \"ELSE\"."},
      {"second ELSE before the first", 1, Else, true, "No \"ELSE\" allowed after \"ELSE\"."},
      {"ELSIF after ELSE", 2, Elsif, true, "No \"ELSE\" allowed before \"ELSIF\"."},
      {"ELSE after END_IF", 3, Else, true, "No \"END_IF\" found after \"ELSE\"."},
      {"ELSIF before the IF", 0, Elsif, false, "No \"IF\" found before \"ELSIF\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotebookCapture::ClearLines();
    const bool allowed = InsertAt(c.current, c.kind, c.after);
    EXPECT_EQ(allowed, c.refusal == nullptr);
    if (c.refusal != nullptr) {
      EXPECT_EQ(LastAlertLine(), c.refusal);
    }
    if (std::string(c.what) == "ELSE after the body") {
      EXPECT_EQ(Shape(), "IF0 Beep1 ELSE1 END_IF1 Wait0");
      EXPECT_EQ(ProtBase::CurrentEvent, 2) << "the new event is current";
    }
  }
}

TEST_F(RulesTest, SweepsAreNeverNested) {
  ASSERT_TRUE(InsertAt(3, Sweep, true));
  EXPECT_EQ(Shape(), "IF0 Beep1 END_IF1 Wait0 REPEAT0 Sweep1 END_REPEAT1");
  EXPECT_EQ(ProtBase::CurrentEvent, 4) << "the loop's REPEAT is the event after the old current one";
  NotebookCapture::ClearLines();
  EXPECT_FALSE(InsertAt(5, Sweep, true));
  EXPECT_EQ(LastAlertLine(), "\"Acquire Each Sweep\" cannot be nested.");
  EXPECT_FALSE(InsertAt(5, Series, false));
  EXPECT_EQ(LastAlertLine(), "\"Acquire Series\" cannot be inside an \"Acquire Each Sweep\" loop.");
  EXPECT_TRUE(InsertAt(2, Series, true)) << "a closed loop further on is jumped over";
  EXPECT_TRUE(InsertAt(7, Sweep, true)) << "after a closed loop a new one may start";
  EXPECT_EQ(Shape(), "IF0 Beep1 END_IF1 Series0 Wait0 REPEAT0 Sweep1 END_REPEAT1 REPEAT0 Sweep1 END_REPEAT1");
}

TEST_F(RulesTest, EisAndCvComeInOwnedLoops) {
  ASSERT_TRUE(InsertAt(3, EIS, true));
  EXPECT_EQ(Shape(), "IF0 Beep1 END_IF1 Wait0 REPEAT0 EIS1 END_REPEAT1");
  EXPECT_EQ(ProtBase::CurrentEvent, 5);
  const EventRecord* repeat = ProtProcs::EventAt(4);
  EXPECT_STREQ(repeat->Params.Repeat.RepeatOwner, "EIS");
  EXPECT_EQ(repeat->Params.Repeat.RepeatCount, 1);

  // Neither duplicates: the copy of a CV would take its new loop's REPEAT.
  ASSERT_TRUE(InsertAt(6, CV, true));
  for (int32_t current : {5, 8}) {
    ProtBase::CurrentEvent = current;
    Alert::ClearMessages();
    const std::string before = Shape();
    ProtProcs::DoDuplEvent();
    EXPECT_EQ(Shape(), before);
    ASSERT_EQ(Alert::Messages().size(), 1u);
    EXPECT_EQ(Alert::Messages()[0], current == 5 ? "\"Impedance Spectroscopy\" event cannot be duplicated."
                                                 : "\"Cyclic Voltammetry\" event cannot be duplicated.");
  }
}

TEST_F(RulesTest, DuplicateDeleteAndSkip) {
  ProtBase::CurrentEvent = 1;
  ProtProcs::EventAt(1)->Delay = 0.5;
  ProtProcs::DoDuplEvent();
  EXPECT_EQ(Shape(), "IF0 Beep1 Beep1 END_IF1 Wait0");
  EXPECT_EQ(ProtBase::CurrentEvent, 2);
  EXPECT_EQ(ProtProcs::EventAt(2)->Delay, 0.5) << "the whole record is copied";
  ProtBase::CurrentEvent = 0;
  ProtProcs::DoDuplEvent();
  EXPECT_EQ(Alert::Messages().back(), "These events cannot be duplicated: IF, ELSE, REPEAT, END.");

  ProtBase::CurrentEvent = 3;
  ProtProcs::DoDeleteEvent();
  EXPECT_EQ(LastAlertLine(), "\"END\" events cannot be deleted.");

  // Skip an IF: its whole block; then un-skip one ELSIF branch only.
  ProtBase::CurrentEvent = 2;
  ASSERT_TRUE(InsertAt(2, Elsif, true));
  ASSERT_TRUE(InsertAt(3, Beep, true));
  ASSERT_EQ(Shape(), "IF0 Beep1 Beep1 ELSIF1 Beep1 END_IF1 Wait0");
  ProtBase::CurrentEvent = 0;
  ProtProcs::EventAt(0)->Inactive = true;
  ProtProcs::DoSkip();
  EXPECT_EQ(Shape(), "IF0* Beep1* Beep1* ELSIF1* Beep1* END_IF1* Wait0");
  ProtBase::CurrentEvent = 3;
  ProtProcs::EventAt(3)->Inactive = false;
  ProtProcs::DoSkip();
  EXPECT_EQ(Shape(), "IF0* Beep1* Beep1* ELSIF1 Beep1 END_IF1* Wait0");

  ProtBase::CurrentEvent = 0;
  ProtProcs::DoDeleteEvent();
  EXPECT_EQ(Shape(), "Wait0");
}

TEST_F(RulesTest, MovingEvents) {
  // A comment moved to the first position gets level 0.
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 2, count));
  ProtProcs::EventAt(2)->Level = 1;
  ASSERT_EQ(Shape(), "IF0 Beep1 ;1 END_IF1 Wait0");
  ProtBase::CurrentEvent = 2;
  Script({TypeAndClick("1", 1)});
  ProtProcs::DoMoveEvent();
  EXPECT_EQ(Shape(), ";0 IF0 Beep1 END_IF1 Wait0");
  EXPECT_EQ(ProtBase::CurrentEvent, 0);

  // Wait moved into the IF's body takes the body's level.
  ProtBase::CurrentEvent = 4;
  Script({TypeAndClick("3", 1)});
  ProtProcs::DoMoveEvent();
  EXPECT_EQ(Shape(), ";0 IF0 Wait1 Beep1 END_IF1");

  ProtBase::CurrentEvent = 1;
  Alert::ClearMessages();
  ProtProcs::DoMoveEvent();
  EXPECT_EQ(Alert::Messages().back(), "\"If\"-events cannot be moved.");

  // A sweep stays in its loop.
  pooltest::BuildPool({"P"});
  Append({Sweep, Beep});
  ASSERT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1 Beep0");
  ProtBase::CurrentEvent = 1;
  Script({TypeAndClick("3", 1)});
  ProtProcs::DoMoveEvent();
  EXPECT_EQ(Alert::Messages().back(), "\"Sweep\"-Event cannot be moved out of its REPEAT loop.");
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1 Beep0");
}

TEST_F(RulesTest, SearchesAlongALevel) {
  // FindPreviousEvent with cross skips loops closed in between.
  pooltest::BuildPool({"P"});
  Append({Repeat});                                      // REPEAT0 END1
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Repeat, 1, count));  // REPEAT1 END2
  ASSERT_TRUE(ProtProcs::AllocateEvent(Comment, 3, count));
  ASSERT_EQ(Shape(), "REPEAT0 REPEAT1 END_REPEAT2 ;1 END_REPEAT1");
  int32_t index = 4;
  bool seen = false;
  const EventRecord* found = ProtProcs::FindPreviousEvent(index, 1, Repeat, true, false, true, seen);
  EXPECT_EQ(found, ProtProcs::EventAt(0));
  EXPECT_EQ(index, 0);
  const EventRecord comment = *ProtProcs::EventAt(3);
  EXPECT_FALSE(ProtProcs::IsLowerOrEqualLevel(&comment, 5)) << "comments never count";
  EXPECT_FALSE(ProtProcs::IsLowerLevel(&comment, 5));
}

}  // namespace

namespace {

// ---- protocol row and event list ----

class RowTest : public PoolTest {
 protected:
  static void Pool(int32_t n) {
    pooltest::DisposePool();
    for (int32_t i = 1; i <= n; ++i) {
      ASSERT_TRUE(ProtProcs::AllocateProtocol());
      Strings::AssignStd(ProtBase::Protocol->Name, std::to_string(i));
    }
  }
  static std::string Row() {
    return std::to_string(ProtBase::ProtScrollOffset) + "+" + std::to_string(ProtBase::ActiveProtIndex) + "=" +
           (ProtBase::Protocol != nullptr ? std::string(ProtBase::Protocol->Name) : "nil");
  }
};

TEST_F(RowTest, PagingKeepsOrMovesTheSelection) {
  struct Case {
    int32_t pool, mode, index, offset;
    const char* row;  // offset + index = current protocol
  } cases[] = {
      {20, 0, 3, 10, "5+6=11"},   // back: the nearer edge of the new page
      {20, 1, 3, 10, "14+1=15"},  // forward, clamped to the last page
      {20, 3, 3, 10, "14+6=20"},  // to the end
      {4, 3, 1, 0, "0+4=4"},
      {20, 2, 3, 10, "0+1=1"},    // to the beginning
      {20, 5, 9, 0, "6+3=9"},     // an index beyond the row is folded onto it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pool) + " mode " + std::to_string(c.mode));
    Pool(c.pool);
    ProtBase::ActiveProtIndex = c.index;
    ProtBase::ProtScrollOffset = c.offset;
    ProtProcs::ScrollProtocol(c.mode, c.index, c.offset);
    EXPECT_EQ(Row(), c.row);
  }

  Pool(20);
  NotebookCapture::ClearLines();
  ProtProcs::SetProtIndex(25);
  EXPECT_EQ(LastAlertLine(), "Protocol[25] not found.");
  EXPECT_EQ(Row(), "14+6=20");

  StimBase::State.ProtocolRunning = true;
  ProtProcs::SetProtIndex(3);
  EXPECT_EQ(LastAlertLine(), "Cannot switch to a new protocol while executing one!");
  EXPECT_EQ(Row(), "14+6=20");
  StimBase::State.ProtocolRunning = false;
}

TEST_F(RowTest, NewProtocolsFromTheRow) {
  // An empty pool: a switch asks for "Prot-1"; cancelling keeps the row.
  pooltest::DisposePool();
  Script({TypeAndClick("", 2)});
  ProtProcs::ScrollProtocol(5, 1, 0);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].Text(4), "Prot-1") << Seen()[0].Text(3);
  EXPECT_EQ(ProtProcs::ProtocolCount(), 0);
  Script({TypeAndClick("", 1)});
  ProtProcs::ScrollProtocol(5, 1, 0);
  EXPECT_EQ(Row(), "0+1=Prot-1");

  // "New" on a protocol with events appends one; on an empty one the
  // empty protocol is reused and takes the name the user confirmed.
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 0, count));
  Script({TypeAndClick("Ramp", 1)});
  ProtProcs::DoNew();
  EXPECT_EQ(Row(), "0+2=Ramp");
  Script({TypeAndClick("Steps", 1)});
  ProtProcs::DoNew();
  EXPECT_EQ(Row(), "0+2=Steps");
  EXPECT_EQ(ProtProcs::ProtocolCount(), 2);

  // A read-only pool gets no new protocols.
  StimBase::State.ProtReadOnly = true;
  ProtProcs::ScrollProtocol(5, 4, 0);
  EXPECT_EQ(Row(), "0+1=Prot-1") << "pages back into the pool";
  EXPECT_EQ(ProtProcs::ProtocolCount(), 2);
}

// A protocol made by name (the electrochemistry method's calibration
// protocol): a name longer than a protocol name holds is cut to 31
// characters; when the cut one is a protocol's already, nothing is made,
// else two protocols would answer to one name.
TEST_F(RowTest, ANewProtocolWhoseCutNameIsTakenIsNotMade) {
  const std::string kept(31, 'K');
  pooltest::BuildPool({kept.c_str(), "IV"});
  // The current protocol has an event: a new one is appended.
  int32_t events = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 0, events));
  const int32_t before = ProtProcs::ProtocolCount();
  EXPECT_FALSE(ProtProcs::CreateNew(Strings::CStr::Of(kept + "-two")));
  EXPECT_EQ(ProtProcs::ProtocolCount(), before);
  int32_t found = 0;
  for (int32_t n = 1; n <= ProtProcs::ProtocolCount(); ++n) {
    found += std::string(ProtProcs::ProtocolAt(n)->Name) == kept ? 1 : 0;
  }
  EXPECT_EQ(found, 1) << "one protocol of that name";
  // A long name whose cut is free is made, cut.
  ASSERT_TRUE(ProtProcs::CreateNew(Strings::CStr::Of(std::string(31, 'N') + "-long")));
  EXPECT_EQ(std::string(ProtBase::Protocol->Name), std::string(31, 'N'));
}

TEST_F(RowTest, ListLengthMovesAndListing) {
  Append({Beep, Beep, Beep, Beep, Beep});
  EXPECT_EQ(ProtBase::LastEvent, 4);
  EXPECT_EQ(ProtBase::MaxEvents, 20);
  for (int i = 0; i < 25; ++i) Append({Beep});
  EXPECT_EQ(ProtBase::LastEvent, 29);
  EXPECT_EQ(ProtBase::MaxEvents, 30);

  ProtProcs::DoEnd();
  EXPECT_EQ(ProtBase::CurrentEvent, 29);
  ProtProcs::DoHome();
  EXPECT_EQ(ProtBase::CurrentEvent, 0);
  ProtProcs::DoUpPage();
  EXPECT_EQ(ProtBase::CurrentEvent, ProtBase::EventsInList - 1);

  pooltest::BuildPool({"P"});
  Append({Repeat, Comment});
  NotebookCapture::ClearLines();
  ProtProcs::DoListEvents();
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  std::string repeat = "REPEAT";
  repeat.resize(32, ' ');
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "PROTOCOL  \"P\"");
  EXPECT_EQ(lines[2].substr(0, 32), repeat);
  EXPECT_EQ(lines[5], "");

  ProtBase::Protocol = nullptr;
  NotebookCapture::ClearLines();
  ProtProcs::DoListEvents();
  ASSERT_EQ(NotebookCapture::Lines().size(), 2u);
  EXPECT_EQ(NotebookCapture::Lines()[1].text, "There is no protocol to list.");
}

}  // namespace

namespace {

// ---- event fields and the key store ----

TEST(EventFields, BreakKeyTextBecomesKeysAndIsRewritten) {
  struct Case {
    const char* typed;
    int keys;
    const char* stored;
  } cases[] = {
      {"a,F5", 2, "a,F5"},
      {"x", 1, "x"},
      {"x, junk ,ESC", 2, "x,esc"},  // a longer piece that names no key is dropped
      {"a,b,c,d,e,f,g,h,i", 8, "a,b,c,d,e,f,g,h"},
      {"", 0, ""},
      // The framework's short key names, as they read back as the same keys.
      {"RETURN,SPACE,HOME,END,ENTER,HELP,F15", 7, "return,space,home,end,enter,help,F15"},
      // The short names of arrows, keypad and page keys ("up", "nu 1",
      // "p-down", "backspace") name no key when read back: these keys keep
      // their macro names, or a saved protocol would lose them.
      {"CursorUp,Numeric1,PageDown,DeleteLeft", 4, "CursorUp,Numeric1,PageDown,DeleteLeft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ProtBase::SequenceParams p{};
    Strings::Assign(p.BreakKeyText, Strings::CStr::Z(c.typed));
    p.BreakKeys[7] = {9, 9};
    ProtProcs::BreakKeyNameToKeys(p);
    int found = 0;
    for (const auto& k : p.BreakKeys) found += k.Code > 1 ? 1 : 0;
    EXPECT_EQ(found, c.keys);
    EXPECT_STREQ(p.BreakKeyText, c.stored);
    // The stored text reads back as the same keys.
    ProtBase::SequenceParams again{};
    Strings::Assign(again.BreakKeyText, Strings::CStr::Z(p.BreakKeyText));
    ProtProcs::BreakKeyNameToKeys(again);
    for (int i = 0; i < ProtBase::MaxBreakKeys; ++i) {
      EXPECT_EQ(again.BreakKeys[i].Code, p.BreakKeys[i].Code) << i;
      EXPECT_EQ(again.BreakKeys[i].Char, p.BreakKeys[i].Char) << i;
    }
  }
  ProtBase::SequenceParams p{};
  Strings::Assign(p.BreakKeyText, "a,F5");
  ProtProcs::BreakKeyNameToKeys(p);
  EXPECT_EQ(p.BreakKeys[0].Char, 'a');
  EXPECT_NE(p.BreakKeys[1].Code, p.BreakKeys[0].Code) << "F5 is a function key, not a typed one";
}

TEST(EventFields, FileActionsExcludeEachOther) {
  ProtBase::FileParams f{};
  f.FileNewGroup = f.FileUpdate = f.FileClose = true;
  f.FileNewExperiment = true;
  ProtProcs::FileActionChanged(f, 1);
  EXPECT_TRUE(f.FileNewExperiment);
  EXPECT_FALSE(f.FileNewGroup || f.FileUpdate || f.FileStatus);
  EXPECT_TRUE(f.FileClose) << "close is not one of them";
  f.FileUpdate = true;
  f.FileNewExperiment = false;
  ProtProcs::FileActionChanged(f, 1);
  EXPECT_TRUE(f.FileUpdate) << "switching one off leaves the others";
}

TEST(EventFields, IfOperatorFollowsTheLeftSource) {
  struct Case {
    uint8_t source, op, kept;
  } cases[] = {{14, 3, 0}, {14, 1, 1}, {0, 3, 3}, {4, 6, 6}, {7, 2, 2}, {5, 4, 0}, {17, 5, 0}};
  for (const Case& c : cases) {
    uint8_t op = c.op;
    ProtProcs::CheckIfOperator(c.source, op);
    EXPECT_EQ(op, c.kept) << int(c.source) << " " << int(c.op);
  }
}

TEST(KeyStore, OnlyProtocolKeysAreRecordedAndConsumed) {
  ProtProcs::InvalidateLast();
  ANSIBase::LastKeyCode = 1;  // already handled
  ANSIBase::LastCharacter = 'q';
  ProtProcs::RecordLast();
  EXPECT_FALSE(ProtProcs::ValidateKey(ProtProcs::LastKey));
  EXPECT_FALSE(ProtProcs::IsLast({0, 0}, true, true));
  EXPECT_STREQ(Amplifier::IfResultText, "Key = none");

  ANSIBase::LastKeyCode = 2;
  ANSIBase::LastCharacter = 'g';
  ProtProcs::RecordLast();
  EXPECT_EQ(ANSIBase::LastKeyCode, 1) << "the key is consumed";
  EXPECT_EQ(ANSIBase::LastCharacter, 0);
  EXPECT_TRUE(ProtProcs::IsLast({2, 'g'}, false, true));
  EXPECT_FALSE(ProtProcs::IsLast({2, 'h'}, false, false));
  EXPECT_TRUE(ProtProcs::IsLast({0, 0}, true, false));
  EXPECT_FALSE(ProtProcs::IsLast({0, 0}, false, false)) << "neither any nor a valid key";
  EXPECT_EQ(std::string(Amplifier::IfResultText).substr(0, 6), "Key = ");
  ProtProcs::InvalidateLast();
  EXPECT_FALSE(ProtProcs::IsLast({2, 'g'}, false, false));
}

}  // namespace
