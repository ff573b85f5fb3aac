// Protocol execution: starting and ending runs, the schedule, waits, loops,
// breaks, jumps, conditions and protocol calls, on a virtual clock.
#include "tests/protocols/ProtRunFixture.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "analysis/OnlineRun.h"
#include "records/Vivero.h"

namespace {

using namespace runtest;
using ProtBase::EventRecord;
using Labels = std::vector<std::string>;

// Adds nothing to RunTest and only gives these tests a suite of their own. A test builds a
// protocol from events, starts it, and moves it on through ProtRun::NextProtocol, either pass by
// pass or by RunUntilIdle. What ran is then read from Trace(), which lists the labels of the Mark
// events in the order they ran.
class ProtRunEngine : public RunTest {};

// ---- starting a run ----

TEST_F(ProtRunEngine, RefusedStartsLeaveTheStateAlone) {
  NewProtocol("P");
  Mark("A");
  Start();
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  Start();  // a second "to end" start
  EXPECT_TRUE(NotebookHas("Cannot start a Protocol while executing one!"));
  // The run has to be over before the next part, or the refusal could come from the running
  // protocol instead of the Acquiring flag.
  ProtRun::StopProtocol();

  StimBase::State.Acquiring = true;
  Start();
  EXPECT_TRUE(NotebookHas("Cannot start a Protocol while acquiring a Series!"));
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  StimBase::State.Acquiring = false;

  ProtBase::Protocol = nullptr;
  // The range is passed directly, since without a protocol there are no entries from which to
  // count a last event.
  ProtRun::StartProtocol(0, 0, false, true);
  EXPECT_TRUE(NotebookHas("There is no Protocol to execute!"));
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

TEST_F(ProtRunEngine, AmplifierOnlyEditionStartsNothing) {
  NewProtocol("P");
  Mark("A");
  StimBase::AmplOnly = true;
  Start();
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  // This refusal is silent, unlike the ones in the test above: the Notebook must hold no line at
  // all.
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

TEST_F(ProtRunEngine, ExecuteLineNamesTheRangeUnlessAStep) {
  struct Case {
    int32_t first, last;
    bool step;
    std::string line;  // empty: none
  };
  const Case cases[] = {
      {0, 9, false, "Execute protocol:   Prot"},
      {3, 9, false, "Execute protocol:   Prot, events 3 to 9"},
      {4, 4, true, ""},
  };
  NewProtocol("Prot");
  // Ten events have the indices 0 to 9, so {0, 9} is the whole protocol and its line names no
  // range, while {3, 9} starts later and must name one.
  for (int i = 0; i < 10; ++i) Add(ProtBase::Empty);
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    ProtRun::StartProtocol(c.first, c.last, c.step, true);
    const bool any = NotebookHas("Execute protocol:");
    EXPECT_EQ(any, !c.line.empty()) << c.first;
    if (!c.line.empty()) {
      // front() is the start line only because the Notebook is cleared before each start and the
      // start writes it first.
      EXPECT_EQ(NotebookCapture::Lines().front().text, c.line);
    }
    // A start is refused while a protocol runs, so each case must stop its run before the next one
    // begins.
    ProtRun::StopProtocol();
  }
}

TEST_F(ProtRunEngine, StartAndEndReachTheScanningProbeAndTheWipe) {
  struct Case {
    bool wipeAtStart, showProgress, wiped;
  };
  // The wipe needs both the setting and showProgress: either one alone leaves OnlineRun::Cleared
  // false.
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  NewProtocol("P");
  Mark("A");
  for (const Case& c : cases) {
    Setup::Settings.WipeAtStart = c.wipeAtStart;
    // The flag is set back for each case; otherwise the true from the first case would still stand
    // in the second, which expects false.
    OnlineRun::Cleared = false;
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, c.showProgress);
    EXPECT_EQ(OnlineRun::Cleared, c.wiped) << c.wipeAtStart << c.showProgress;
    RunUntilIdle();
    EXPECT_FALSE(StimBase::State.ProtocolRunning);
  }
  // The settings are global state, so the value is put back for whatever runs next.
  Setup::Settings.WipeAtStart = false;
}

TEST_F(ProtRunEngine, OneLeadingEndEventIsSkipped) {
  NewProtocol("P");
  Add(ProtBase::EndRepeat);
  Add(ProtBase::EndIf);  // a second end event is not skipped: it runs (and does nothing)
  Mark("A");
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), Labels{"A"});
  // Had the first END_REPEAT run, its missing REPEAT would leave no trace;
  // the second event ran as the first, so the run reached "A" all the same.
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

TEST_F(ProtRunEngine, EmptyProtocolEndsWithAMessage) {
  NewProtocol("P");
  // Event 0 does not exist here. The start is accepted all the same, and the run has to end by
  // itself with a message.
  Start(0, 0);
  RunUntilIdle();
  EXPECT_TRUE(NotebookHas("Protocol Empty"));
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

// ---- passes and the schedule ----

TEST_F(ProtRunEngine, NonBlockingEventsRunInOnePassAndDelaysSchedule) {
  NewProtocol("P");
  Mark("A");
  Mark("B");
  Mark("C")->Delay = 2.0;  // the event after it waits 2 s from C's schedule
  Mark("D");
  EventRecord* off = Mark("X");
  off->Inactive = true;
  off->Delay = 50.0;  // inactive: neither written nor delaying
  Mark("E");
  Start();
  // One pass takes A, B and C because nothing delays them. C's own Delay counts after C, so it is
  // D that has to wait for a later pass.
  ProtRun::NextProtocol();
  EXPECT_EQ(Trace(), (Labels{"A", "B", "C"}));
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"A", "B", "C", "D", "E"}));
  EXPECT_NEAR(TimeOf("D") - TimeOf("C"), 2.0, 0.011);
  // D and E run in the same pass, at the same reading of the virtual clock. If the inactive X
  // still delayed the schedule, E would come 50 s later.
  EXPECT_NEAR(TimeOf("E"), TimeOf("D"), 1e-9);
}

TEST_F(ProtRunEngine, LateScheduleCatchesUpInsteadOfBursting) {
  NewProtocol("P");
  // By the delays alone the events are due at 1000, 1001, 1002 and 1003. When the clock stands at
  // 1005, a strict schedule would fire B, C and D together. Instead B and C take one pass each,
  // and the schedule then counts from the present, so D is due at 1006.
  Mark("A")->Delay = 1.0;
  Mark("B")->Delay = 1.0;
  Mark("C")->Delay = 1.0;
  Mark("D");
  Start();
  ProtRun::NextProtocol();  // A at 1000; B due at 1001
  runtest::gNow += 5.0;              // the program was busy
  ProtRun::NextProtocol();  // B, late: one event per pass
  EXPECT_EQ(Trace(), (Labels{"A", "B"}));
  ProtRun::NextProtocol();  // C at once, on the next pass
  EXPECT_EQ(Trace(), (Labels{"A", "B", "C"}));
  ProtRun::NextProtocol();  // D waits a full second from C's schedule
  EXPECT_EQ(Trace(), (Labels{"A", "B", "C"}));
  runtest::gNow += 1.0;
  ProtRun::NextProtocol();
  EXPECT_EQ(Trace(), (Labels{"A", "B", "C", "D"}));
}

TEST_F(ProtRunEngine, WaitAbsoluteCountsFromExecutionRelativeFromSchedule) {
  struct Case {
    uint8_t type;
    double expected;  // seconds from the late Wait's execution to "B"
  };
  // The schedule was 3 s late when the Wait ran: abs waits the full 4 s,
  // rel 4 s from the old schedule, so 1 s.
  for (const Case c : {Case{ProtBase::WaitAbsolute, 4.0}, Case{ProtBase::WaitRelative, 1.0}}) {
    UseNewProtocol(c.type == 0 ? "abs" : "rel");
    Timed().clear();
    Mark("A")->Delay = 0.0;
    EventRecord* w = Add(ProtBase::Wait);
    w->Params.Wait.WaitType = c.type;
    // The wait time and the event's Delay add up: 3 + 1 = 4 s from the base time to B. The
    // absolute wait takes the time of execution as its base. The relative one takes the schedule,
    // which lies 3 s back, so that 4 - 3 = 1 s is left.
    w->Params.Wait.WaitTime = 3.0;
    w->Delay = 1.0;
    Mark("B");
    Start();
    const double start = runtest::gNow;
    ProtRun::NextProtocol();  // A
    // Make the Wait late: hold its pass back by blocking the first pass.
    ProtRun::Run.NextTime = start - 3.0;
    // With A (index 0) set as the current event, the next pass goes on to index 1, the Wait, and
    // finds its scheduled time already 3 s past.
    ProtRun::Run.EventIndex = 0;
    ProtRun::NextProtocol();  // the Wait
    const double waitRan = runtest::gNow;
    // The tolerance of 0.011 below is just wider than the 0.01 passed here, so B may run one clock
    // step after its due time.
    RunUntilIdle(20.0, 0.01);
    EXPECT_NEAR(TimeOf("B") - waitRan, c.expected, 0.011) << int(c.type);
  }
}

TEST_F(ProtRunEngine, WaitForKeyHoldsTheRunUntilThatKey) {
  NewProtocol("P");
  EventRecord* w = Add(ProtBase::Wait);
  w->Params.Wait.WaitType = ProtBase::WaitKey;
  w->Params.Wait.WaitKey = {2, 'g'};
  Mark("A");
  EventRecord* none = Add(ProtBase::Wait);  // no key and no any-key: does nothing
  none->Params.Wait.WaitType = ProtBase::WaitKey;
  Mark("B");
  Start();
  PressKey('x');  // pressed before the wait: forgotten
  ProtRun::NextProtocol();
  EXPECT_TRUE(ProtRun::IsWaiting());
  // Time alone must not end a key wait: after 10 s and a wrong key the run still stands at the
  // Wait and A has not run.
  runtest::gNow += 10.0;
  PressKey('h');
  ProtRun::NextProtocol();
  EXPECT_TRUE(Trace().empty());
  PressKey('g');
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"A", "B"}));
  EXPECT_FALSE(ProtRun::IsWaiting());
}

TEST_F(ProtRunEngine, UnknownWaitTypeEndsTheRun) {
  NewProtocol("P");
  // No wait type has this value. The run must end with a message and not fall through to A as if
  // the wait were over.
  Add(ProtBase::Wait)->Params.Wait.WaitType = 9;
  Mark("A");
  Start();
  RunUntilIdle();
  EXPECT_TRUE(NotebookHas(" ## wait type unknown ## "));
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ProtRunEngine, StopStatusEndsTheRunAtTheNextPass) {
  NewProtocol("P");
  Mark("A")->Delay = 1.0;
  Mark("B");
  Start();
  ProtRun::NextProtocol();
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  // The clock passes B's due time of 1 s, so B would run in the next pass if the stop status were
  // not looked at first.
  runtest::gNow += 2.0;
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_EQ(Trace(), Labels{"A"});
}

TEST_F(ProtRunEngine, FailingCommandEndsTheRunWithItsMessage) {
  NewProtocol("Cmd");
  // Two lines are expected for one failure: the command's own error, and a second that names the
  // protocol and the macro text. The run ends there, so A never runs.
  AddText(ProtBase::Command, "Bogus 1");
  Mark("A");
  Start();
  RunUntilIdle();
  EXPECT_TRUE(NotebookHas(" ## Error in Command text: Bogus 1 ## "));
  EXPECT_TRUE(NotebookHas("Error in protocol \"Cmd\" - macro: \"Bogus 1\"."));
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ProtRunEngine, WriteEventsLinesLeaveOutIfBranchEvents) {
  Setup::Settings.WriteEvents = true;
  NewProtocol("P");
  AddIf(ProtBase::If, 0, ProtBase::SourceTrue, 0, 0);
  Add(ProtBase::Beep, 1);
  Add(ProtBase::Else, 1);
  Add(ProtBase::EndIf, 1);
  Start();
  RunUntilIdle();
  int32_t executes = 0;
  for (const auto& l : NotebookCapture::Lines()) {
    // Comparing with 0 accepts only lines that begin with this text, its leading blanks included,
    // so other lines that mention an execution are not counted.
    if (l.text.find("         execute (") == 0) ++executes;
  }
  EXPECT_EQ(executes, 2);  // IF and Beep; the ELSE is passed over, END_IF never runs
  EXPECT_TRUE(NotebookHas("       IF result:  => TRUE"));
}

// ---- loops ----

TEST_F(ProtRunEngine, CountedRepeatRunsItsBodyAndWritesRepeatLines) {
  struct Case {
    int32_t count;
    int32_t runs;
  };
  // A count of 0 does not skip the loop: the body still runs once, the same as with a count of 1.
  for (const Case c : {Case{3, 3}, Case{1, 1}, Case{0, 1}}) {
    UseNewProtocol((std::string("R").append(std::to_string(c.count))).c_str());
    // The repeat lines are checked for the count of 3 only, so event writing is switched on just
    // for that case.
    Setup::Settings.WriteEvents = c.count == 3;
    Timed().clear();
    NotebookCapture::ClearLines();
    AddRepeat(0, c.count);
    Mark("A", 1);
    Add(ProtBase::EndRepeat, 1);
    Mark("Z");
    Start();
    RunUntilIdle();
    Labels expected(c.runs, "A");
    expected.push_back("Z");
    EXPECT_EQ(Trace(), expected) << c.count;
    if (c.count == 3) {
      for (const char* l : {"          repeat: 1 of 3", "          repeat: 2 of 3", "          repeat: 3 of 3"}) {
        EXPECT_TRUE(NotebookHas(l)) << l;
      }
    }
  }
}

TEST_F(ProtRunEngine, RepeatIntervalAndIncrementScheduleRepetitions) {
  NewProtocol("P");
  // The interval is 10 s and grows by 2 s with each repetition, so the gaps are 10, 12 and 14 s
  // and the bodies start at 0, 10, 22 and 36 s. The gaps run from start to start: the 1 s the body
  // takes lies inside them and is not added.
  AddRepeat(0, 4, ProtBase::RepeatCounted, 10.0, 2.0);
  Mark("A", 1)->Delay = 1.0;  // the body takes 1 s
  Add(ProtBase::EndRepeat, 1);
  Start();
  const double start = runtest::gNow;
  RunUntilIdle(100.0, 0.01);
  for (int k = 1; k <= 4; ++k) {
    const double expected[] = {0.0, 10.0, 22.0, 36.0};
    EXPECT_NEAR(TimeOf("A", k) - start, expected[k - 1], 0.011) << k;
  }
}

TEST_F(ProtRunEngine, IndefiniteRepeatEndsByBreakRepeatInsideIf) {
  NewProtocol("P");
  AddRepeat(0, 0, ProtBase::RepeatIndefinite);       // 0
  Mark("A", 1);                                       // 1
  AddRepeat(1, 2);                                    // 2: a complete inner block
  Mark("i", 2);                                       // 3
  Add(ProtBase::EndRepeat, 2);                        // 4
  // The condition must read the outer loop's count although the inner loop has just ended with a
  // count of 2. In the first round the outer count is 1, and 1 > 1.5 is false; in the second it is
  // 2 and the BREAK runs, which gives A i i twice. If the inner count were read, the first round
  // would already break and the trace would be A i i Z.
  AddIf(ProtBase::If, 1, ProtBase::SourceRepeatCount, ProtBase::OpGreater, 1.5);  // 5 (shown index: outer)
  Add(ProtBase::Break, 2)->Params.Break.BreakTarget = ProtBase::BreakRepeat;      // 6
  Add(ProtBase::EndIf, 2);                            // 7
  Add(ProtBase::EndRepeat, 1);                        // 8
  Mark("Z");                                          // 9
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"A", "i", "i", "A", "i", "i", "Z"}));
  EXPECT_TRUE(ProtBase::Protocol != nullptr);
}

TEST_F(ProtRunEngine, IndicatorShowsTheOuterRepeatAfterTheInnerEnds) {
  NewProtocol("P");
  AddRepeat(0, 2);                                  // line 1
  AddRepeat(1, 3);                                  // line 2
  Add(ProtBase::EndRepeat, 2);
  EventRecord* w = Add(ProtBase::Wait, 1);          // pause inside the outer loop
  w->Params.Wait.WaitType = ProtBase::WaitIcon;
  Add(ProtBase::EndRepeat, 1);
  Start();
  // The limit of 10 passes keeps the test from hanging if the run never reaches the Wait; the
  // assertion after the loop then reports it.
  for (int pass = 0; pass < 10 && !ProtRun::IsWaiting(); ++pass) ProtRun::NextProtocol();
  ASSERT_TRUE(ProtRun::IsWaiting());
  EXPECT_STREQ(ProtRun::RepeatStatus, "Repeat at line 1: 1 of 2");
}

TEST_F(ProtRunEngine, BreakErrorsEndTheRun) {
  struct Case {
    uint8_t target;
    const char* message;
  };
  // In the first case the BREAK stands inside an IF with no REPEAT around it. In the second it
  // stands in a REPEAT at level 1 inside an IF at level 0, and the END_IF of the outer block does
  // not count as its own. Either way the run ends and Z stays unwritten.
  for (const Case c : {Case{ProtBase::BreakRepeat, "BREAK repeat Event without REPEAT"},
                       Case{ProtBase::BreakIf, "BREAK if Event without END_IF"}}) {
    UseNewProtocol(c.message);
    Timed().clear();
    // BREAK if inside a REPEAT inside an IF: its END_IF is on another level.
    AddIf(ProtBase::If, 0, ProtBase::SourceTrue, 0, 0);
    if (c.target == ProtBase::BreakIf) AddRepeat(1, 1);
    Add(ProtBase::Break, c.target == ProtBase::BreakIf ? 2 : 1)->Params.Break.BreakTarget = c.target;
    if (c.target == ProtBase::BreakIf) Add(ProtBase::EndRepeat, 2);
    Add(ProtBase::EndIf, 1);
    Mark("Z");
    Start();
    RunUntilIdle();
    EXPECT_TRUE(NotebookHas(c.message));
    EXPECT_TRUE(Trace().empty()) << c.message;
  }
}

TEST_F(ProtRunEngine, BreakIfLeavesTheBlock) {
  NewProtocol("P");
  AddIf(ProtBase::If, 0, ProtBase::SourceTrue, 0, 0);
  Mark("A", 1);
  // The BREAK and the END_IF are both at level 1, so the end of the block is found and the run
  // goes on behind it. This is the valid counterpart of the BREAK if in the test above.
  Add(ProtBase::Break, 1)->Params.Break.BreakTarget = ProtBase::BreakIf;
  Mark("B", 1);
  Add(ProtBase::EndIf, 1);
  Mark("Z");
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"A", "Z"}));
}

TEST_F(ProtRunEngine, BreakProtocolEndsTheRun) {
  NewProtocol("P");
  Mark("A");
  Add(ProtBase::Break)->Params.Break.BreakTarget = ProtBase::BreakProtocol;
  Mark("B");
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), Labels{"A"});
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

TEST_F(ProtRunEngine, GotoFindsMarksIgnoringCaseAndPrefersTheNextOne) {
  struct Case {
    bool secondMark;  // a second mark of the name behind the last GOTO
    Labels trace;
  };
  const Case cases[] = {
      {false, {"A", "B", "B", "B"}},  // the last GOTO wraps round to the mark before it
      {true, {"A", "B", "C"}},        // it takes the mark after it
  };
  for (const Case& c : cases) {
    UseNewProtocol(c.secondMark ? "two" : "one");
    Mark("A");
    AddText(ProtBase::Goto, "x");
    Mark("skipped");
    AddText(ProtBase::GotoMark, "X");
    Mark("B");
    AddText(ProtBase::Goto, "x");
    if (c.secondMark) {
      AddText(ProtBase::GotoMark, "x");
      Mark("C");
    }
    Start();
    // With one mark, pass 1 runs A and the first GOTO, and passes 2 to 4 each run B and the last
    // GOTO, which leads back to the same mark. That gives A B B B. Such a run never ends, so the
    // passes are counted here instead of using RunUntilIdle, and the run is stopped afterwards.
    // With two marks the run ends by itself after C.
    for (int pass = 0; pass < 4; ++pass) ProtRun::NextProtocol();  // a GOTO ends its pass
    EXPECT_EQ(Trace(), c.trace);
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
  }
}

// A GOTO whose mark is missing (or inactive) ends the run without a line of
// its own: the Notebook holds only the run's start line.
TEST_F(ProtRunEngine, GotoToAMissingMarkEndsTheRunSilently) {
  NewProtocol("P");
  AddText(ProtBase::Goto, "nowhere");
  EventRecord* off = AddText(ProtBase::GotoMark, "nowhere");
  // The name matches, so only the inactive flag keeps this mark from being a target.
  off->Inactive = true;
  Mark("A");
  Start();
  RunUntilIdle();
  EXPECT_TRUE(Trace().empty());
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  EXPECT_EQ(lines, Labels{"Execute protocol:   P"});
}

TEST_F(ProtRunEngine, LoadingWhileAProtocolRunsIsRefusedAndKeepsThePool) {
  ProtBase::ProtocolRecord* p = NewProtocol("P");
  // The delay keeps the run alive between A and B, so the load below is tried in the middle of a
  // run.
  Mark("A")->Delay = 5.0;
  Mark("B");
  Start();
  ProtRun::NextProtocol();
  Tree::TreeDescriptor* fresh = ProtTree::DefineTree();
  ProtBase::ProtRootRecord* freshRoot = nullptr;
  EXPECT_FALSE(ProtASCII::Read("any.pro", fresh, freshRoot));
  EXPECT_TRUE(NotebookHas("Cannot load protocols while executing one!"));
  EXPECT_EQ(freshRoot, nullptr);
  // The refused read left this tree without a root, but the descriptor was made here and must be
  // released here.
  Tree::Shutdown(fresh);
  // The running protocol must still be the same record, because the run goes on through it: B has
  // yet to be executed from it.
  EXPECT_EQ(ProtBase::Protocol, p);
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"A", "B"}));
}

// ---- conditions ----

TEST_F(ProtRunEngine, BranchesRunExactlyOneBody) {
  struct Case {
    uint8_t ifSource, elsifSource;
    Labels trace;  // of the first pass; an END_IF that runs ends the pass
  };
  const Case cases[] = {
      {ProtBase::SourceFalse, ProtBase::SourceTrue, {"elsif", "Z"}},
      {ProtBase::SourceTrue, ProtBase::SourceTrue, {"if", "Z"}},
      {ProtBase::SourceFalse, ProtBase::SourceFalse, {"else"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    UseNewProtocol((std::string("B").append(std::to_string(n++))).c_str());
    Timed().clear();
    AddIf(ProtBase::If, 0, c.ifSource, 0, 0);
    Mark("if", 1);
    AddIf(ProtBase::Elsif, 1, c.elsifSource, 0, 0);
    Mark("elsif", 1);
    Add(ProtBase::Else, 1);
    Mark("else", 1);
    Add(ProtBase::EndIf, 1);
    Mark("Z");
    Start();
    // After a taken IF or ELSIF body the rest of the block is jumped over, END_IF included, so Z
    // follows in the same pass. The ELSE body runs straight into END_IF, which ends the pass, so Z
    // comes only in the next one.
    ProtRun::NextProtocol();  // the branches not taken are passed over in the same pass
    EXPECT_EQ(Trace(), c.trace);
    RunUntilIdle();
    EXPECT_EQ(Trace().back(), "Z");
  }
}

TEST_F(ProtRunEngine, FalseIfWithoutElseContinuesAfterEndIf) {
  NewProtocol("P");
  AddIf(ProtBase::If, 0, ProtBase::SourceFalse, 0, 0);
  Mark("A", 1);
  Add(ProtBase::EndIf, 1);
  Mark("Z");
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), Labels{"Z"});
}

TEST_F(ProtRunEngine, ComparisonsOnValues) {
  struct Case {
    double l, r, tolerance;
    uint8_t op;
    bool expected;
    const char* text;  // part of the result text, or empty
  };
  // In the later rows, 1.0 and 1.4 differ by 0.4 and are equal within a tolerance of 0.5. The abs
  // comparison takes -3 as 3, which is greater than 2. MOD is true when the remainder is 0, so 8
  // MOD 2 holds and 7 MOD 2 does not. A divisor of 0.5 is reported as invalid and gives false.
  const Case cases[] = {
      {1.0, 1.000005, 0, ProtBase::OpEqual, true, ""},
      {1.0, 1.0001, 0, ProtBase::OpEqual, false, ""},
      // Without a tolerance positive values are equal within 1.00001/0.99999
      // of each other (a relative band of about 2e-5) ...
      {1.0, 1.000015, 0, ProtBase::OpEqual, true, ""},
      {1.0, 1.000015, 0, ProtBase::OpNotEqual, false, ""},
      {1.0, 1.000025, 0, ProtBase::OpEqual, false, ""},
      {1.000015, 1.0, 0, ProtBase::OpEqual, true, ""},
      // ... while two different negative values never are.
      {-1.0, -2.0, 0, ProtBase::OpEqual, false, ""},
      {-1.0, -1.000005, 0, ProtBase::OpEqual, false, ""},
      {-1.0, -1.000005, 0, ProtBase::OpNotEqual, true, ""},
      {-1.0, -1.0, 0, ProtBase::OpEqual, true, ""},
      {-5.0, 5.0, 0, ProtBase::OpEqual, false, ""},
      {0.0, 0.0, 0, ProtBase::OpEqual, true, ""},
      {1.0, 1.4, 0.5, ProtBase::OpEqual, true, ""},
      {1.0, 1.4, 0.5, ProtBase::OpNotEqual, false, ""},
      {-3.0, 2.0, 0, ProtBase::OpAbsGreater, true, " abs > "},
      {7.0, 2.0, 0, ProtBase::OpMod, false, " MOD 2 = 1"},
      {8.0, 2.0, 0, ProtBase::OpMod, true, " MOD 2 = 0"},
      {8.0, 0.5, 0, ProtBase::OpMod, false, ": invalid "},
      {2.0, 1.0, 0, ProtBase::OpGreater, true, "V1 = "},
  };
  NewProtocol("P");
  Strings::Assign(Setup::Settings.ValueName[0], "V1");
  // One IF event serves all cases. Its left side is read from Settings.Value[0] and its right side
  // from CompareValue, and both are rewritten for each row.
  EventRecord* e = AddIf(ProtBase::If, 0, ProtBase::SourceValue, 0, 0);
  Mark("A", 1);
  Add(ProtBase::EndIf, 1);
  for (const Case& c : cases) {
    Setup::Settings.Value[0] = c.l;
    e->Params.If.CompareValue = c.r;
    e->Params.If.Tolerance = c.tolerance;
    e->Params.If.IfOperator = c.op;
    // ExecuteIf is called here without a run, so the position that a run would hold is set to the
    // IF by hand before each call.
    ProtRun::Run.EventIndex = 0;
    // The return value is true even where the condition is false. It tells that the event was
    // carried out; the verdict is in BranchTaken.
    EXPECT_TRUE(ProtRun::ExecuteIf(e, 1));
    EXPECT_EQ(e->Params.If.BranchTaken, c.expected) << c.l << " op " << int(c.op) << " " << c.r;
    // An empty text is found in any string, so rows without a text pass this check and are judged
    // by the verdict alone.
    EXPECT_NE(std::string(Amplifier::IfResultText).find(c.text), std::string::npos) << Amplifier::IfResultText;
    EXPECT_NE(std::string(Amplifier::IfResultText).find(c.expected ? " => TRUE" : " => FALSE"), std::string::npos);
  }
}

// Indices written into a record by hand (or by an older writer) beyond
// their tables are never read: the condition is false.
TEST_F(ProtRunEngine, IndicesBeyondTheirTablesAreNotReadWhenRun) {
  struct Case {
    uint8_t left, leftIndex, right, rightIndex;
  };
  const Case cases[] = {
      {ProtBase::SourceValue, 40, ProtBase::SourceNumber, 0},
      {ProtBase::SourceAD, 200, ProtBase::SourceNumber, 0},
      {ProtBase::SourceDig, 16, ProtBase::SourceNumber, 0},
      {ProtBase::SourceAnalysis, 255, ProtBase::SourceNumber, 0},
      {ProtBase::SourceAmplParam, 255, ProtBase::SourceNumber, 0},
      {ProtBase::SourceNumber, 0, ProtBase::SourceValue, 255},
      {ProtBase::SourceNumber, 0, ProtBase::SourceAD, 16},
  };
  NewProtocol("P");
  // Practically any number read from a table is greater than -1e300, so a false verdict shows that
  // no value was taken from beyond the table's end.
  EventRecord* e = AddIf(ProtBase::If, 0, ProtBase::SourceValue, ProtBase::OpGreater, -1e300);
  Mark("A", 1);
  Add(ProtBase::EndIf, 1);
  for (const Case& c : cases) {
    e->Params.If.LeftSource = c.left;
    e->Params.If.LeftIndex = c.leftIndex;
    e->Params.If.RightSource = c.right;
    e->Params.If.RightIndex = c.rightIndex;
    ProtRun::Run.EventIndex = 0;
    ProtRun::ExecuteIf(e, 1);
    // The comparison with -1e300 applies where the bad index is on the left. Rows with the bad
    // index on the right only have to come back from the call.
    if (c.right == ProtBase::SourceNumber) {
      EXPECT_FALSE(e->Params.If.BranchTaken) << int(c.left) << " " << int(c.leftIndex);
    }
  }
}

TEST_F(ProtRunEngine, SweepCountOutsideASeriesIsFalseWithoutAValue) {
  NewProtocol("P");
  // A count of 0 would satisfy "less than 100", so a false verdict shows that the missing count is
  // not taken as 0.
  EventRecord* e = AddIf(ProtBase::If, 0, ProtBase::SourceSweepCount, ProtBase::OpLess, 100);
  Add(ProtBase::EndIf, 1);
  ProtRun::Run.EventIndex = 0;
  ProtRun::ExecuteIf(e, 1);
  EXPECT_FALSE(e->Params.If.BranchTaken);
  // The whole text is compared: only the verdict may stand there, with no value in front of it.
  EXPECT_STREQ(Amplifier::IfResultText, " => FALSE");
}

// A condition on an amplifier parameter shows the value it was tested on:
// the parameter's menu name, its value and unit, then the comparison.
TEST_F(ProtRunEngine, AnAmplifierParameterConditionShowsItsValue) {
  // The lookup entry is shared by the whole program, so its value is kept and put back once the
  // run is over.
  const double kept = Lookups::Named(Lookups::kGLeak).Value;
  Lookups::Named(Lookups::kGLeak).Value = 1e-9;
  Setup::Settings.WriteEvents = true;
  NewProtocol("P");
  EventRecord* e = AddIf(ProtBase::If, 0, ProtBase::SourceAmplParam, ProtBase::OpGreater, 0);
  e->Params.If.LeftIndex = 5;  // leak compensation
  Mark("A", 1);
  Add(ProtBase::EndIf, 1);
  Start();
  RunUntilIdle();
  Lookups::Named(Lookups::kGLeak).Value = kept;
  EXPECT_EQ(Trace(), Labels{"A"});
  const std::string result = Amplifier::IfResultText;
  // rfind with position 0 matches only at the start of the string, so the text must begin with the
  // menu name.
  EXPECT_EQ(result.rfind("Leak Comp. = ", 0), 0u) << result;
  EXPECT_NE(result.find("S > "), std::string::npos) << result;
  // " => TRUE" is 8 characters long. The size check keeps the subtraction from wrapping round on a
  // shorter text, which is then compared, and shown, as a whole.
  EXPECT_EQ(result.size() >= 8 ? result.substr(result.size() - 8) : result, " => TRUE") << result;
  bool written = false;
  for (const auto& l : Timed()) written = written || l.text == "       IF result: " + result;
  EXPECT_TRUE(written);
}

// The last-sweep condition asks whether the sweep selected in the data tree
// is the last one of its series.
TEST_F(ProtRunEngine, LastSweepConditionLooksAtTheSelectedSweep) {
  // A data tree of two levels is enough for this condition: the series is the root and the sweeps
  // are its children, each with the size of its real record.
  static const int32_t kLastSweepSizes[2] = {static_cast<int32_t>(sizeof(SeriesRecord)),
                                             static_cast<int32_t>(sizeof(SweepRecord))};
  Tree::TreeDescriptor* data = Tree::Define("LastSweepData", 2, kLastSweepSizes, kLastSweepSizes, nullptr, nullptr, nullptr);
  ASSERT_NE(data, nullptr);
  auto* series = static_cast<SeriesRecord*>(Tree::Create(data, nullptr));
  for (int i = 0; i < 3; ++i) Tree::Create(data, series);
  NewProtocol("P");
  AddIf(ProtBase::If, 0, ProtBase::SourceLastSweep, 0, 0);
  Mark("last", 1);
  Add(ProtBase::EndIf, 1);
  Mark("Z");
  struct Case {
    int32_t selected;  // 1-based sweep of the 3-sweep series
    Labels trace;
    const char* result;
  };
  const Case cases[] = {{3, {"last", "Z"}, " => TRUE"}, {2, {"Z"}, " => FALSE"}, {1, {"Z"}, " => FALSE"}};
  for (const Case& c : cases) {
    StimBase::State.DataFile.Series = series;
    StimBase::State.DataFile.Sweep = static_cast<SweepRecord*>(Tree::Get(series, c.selected));
    Timed().clear();
    Start();
    RunUntilIdle();
    EXPECT_EQ(Trace(), c.trace) << c.selected;
    EXPECT_STREQ(Amplifier::IfResultText, c.result) << c.selected;
  }
  // The selection points into the tree built by this test, so it is cleared before the tree is
  // shut down; otherwise the global state would keep pointers to released records.
  StimBase::State.DataFile.Series = nullptr;
  StimBase::State.DataFile.Sweep = nullptr;
  Tree::Shutdown(data);
}

TEST_F(ProtRunEngine, InputConditionDuringGapFreeAborts) {
  NewProtocol("P");
  // The IF itself is allowed during gap-free acquisition, but its source is an input. The run is
  // aborted when the condition is evaluated, and the alert speaks of a function.
  AddIf(ProtBase::If, 0, ProtBase::SourceAD, ProtBase::OpGreater, 1.0);
  Add(ProtBase::EndIf, 1);
  Mark("Z");
  GapFree::SetAcquiring(true);
  Start();
  RunUntilIdle();
  EXPECT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Protocol aborted: This function is not allowed during gap-free acquisition!");
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ProtRunEngine, RefusedKindDuringGapFreeEndsTheRun) {
  NewProtocol("P");
  // Here the kind of event is refused, whatever its parameters are, and the alert speaks of an
  // event instead of a function.
  Add(ProtBase::SetAllDig);
  Mark("Z");
  GapFree::SetAcquiring(true);
  Start();
  RunUntilIdle();
  EXPECT_EQ(Alert::Messages().back(), "Protocol aborted: This event is not allowed during gap-free acquisition!");
  EXPECT_TRUE(Trace().empty());
}

// ---- protocol calls ----

TEST_F(ProtRunEngine, CallsReturnToTheirCallers) {
  Setup::Settings.WriteEvents = true;
  ProtBase::ProtocolRecord* a = NewProtocol("A");
  ProtBase::ProtocolRecord* b = NewProtocol("B");
  ProtBase::ProtocolRecord* c = NewProtocol("C");
  Mark("a1", 0, a);
  // Flag1 = 1 makes the Chain a call, after which the run comes back to the event behind it. A
  // calls B and B calls C, so the returns happen in reverse order: c1, then b2 in B, then a2 in A.
  AddText(ProtBase::Chain, "B", 0, a)->Params.Text.Flag1 = 1;
  Mark("a2", 0, a);
  Mark("b1", 0, b);
  AddText(ProtBase::Chain, "C", 0, b)->Params.Text.Flag1 = 1;
  Mark("b2", 0, b);
  Mark("c1", 0, c);
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"a1", "b1", "c1", "b2", "a2"}));
  EXPECT_TRUE(NotebookHas("Return to protocol: B"));
  EXPECT_TRUE(NotebookHas("Return to protocol: A"));
  EXPECT_TRUE(NotebookHas("Chain to protocol:  C"));
  // The current protocol follows the calls while the run lasts, so after the last return it must
  // be A again.
  EXPECT_EQ(ProtBase::Protocol, a);
}

TEST_F(ProtRunEngine, PlainChainNeverComesBack) {
  ProtBase::ProtocolRecord* a = NewProtocol("A");
  ProtBase::ProtocolRecord* b = NewProtocol("B");
  ProtBase::ProtocolRecord* c = NewProtocol("C");
  AddText(ProtBase::Chain, "B", 0, a)->Params.Text.Flag1 = 1;  // call B ...
  Mark("a2", 0, a);
  // Without Flag1 the run leaves B for good, so b2 is never reached. The return to A was noted for
  // the end of B; the run ends in C instead, so the return is not taken and a2 is not reached
  // either.
  AddText(ProtBase::Chain, "C", 0, b);                          // ... which chains to C
  Mark("b2", 0, b);
  Mark("c1", 0, c);
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), Labels{"c1"});  // the pending return no longer matches
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

TEST_F(ProtRunEngine, ChainErrors) {
  struct Case {
    const char* name;
    const char* message;
  };
  // This protocol is there for the second case: "b" must not find "B". Protocol names are matched
  // with their case, unlike the marks of a GOTO.
  NewProtocol("B");
  for (const Case c : {Case{"", " ## Protocol name is empty ## "}, Case{"b", " ## Protocol not found: \"b\" ## "}}) {
    UseNewProtocol(std::string("X") + c.name);
    AddText(ProtBase::Chain, c.name);
    Mark("Z");
    Start();
    RunUntilIdle();
    EXPECT_TRUE(NotebookHas(c.message)) << c.message;
    EXPECT_TRUE(Trace().empty());
  }
}

TEST_F(ProtRunEngine, RecursionStopsAtTheCallDepthLimit) {
  NewProtocol("R");
  Mark("r");
  // The protocol calls itself without a condition, so only the depth limit can end the run. Each
  // level writes one "r" before its call; the 50th level writes its own, and its call is refused.
  AddText(ProtBase::Chain, "R")->Params.Text.Flag1 = 1;
  Start();
  RunUntilIdle();
  EXPECT_TRUE(NotebookHas(" ## Too many subroutine calls ## "));
  EXPECT_EQ(Trace().size(), 50u);  // the first run and 49 nested calls
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

TEST_F(ProtRunEngine, ChainOutsideARunStartsTheProtocol) {
  NewProtocol("A");
  ProtBase::ProtocolRecord* b = NewProtocol("B");
  Mark("b", 0, b);
  StimBase::State.Acquiring = true;
  EXPECT_FALSE(ProtRun::ExecuteChain("B", false, &ProtRun::NoCompletion));
  EXPECT_EQ(Alert::Messages().back(), "Cannot execute a new protocol while acquiring!");
  StimBase::State.Acquiring = false;
  // With no protocol running, the Chain does not continue a run but starts one: B becomes the
  // current protocol and runs from its first event.
  ASSERT_TRUE(ProtRun::ExecuteChain("B", false, &ProtRun::NoCompletion));
  EXPECT_EQ(ProtBase::Protocol, b);
  RunUntilIdle();
  EXPECT_EQ(Trace(), Labels{"b"});
}

}  // namespace

namespace {

using namespace runtest;
using Labels = std::vector<std::string>;

// Steps through a protocol the way the editor does. A test sets LastEvent and CurrentEvent before
// its first step; the steps then move CurrentEvent, and they can change the current protocol as
// well.
class ProtRunSteps : public RunTest {
 protected:
  // One press of the editor's Step button on the current event.
  void Step() {
    // The range is the current event alone, and the third argument marks the start as a step. One
    // event can take many passes, so the run is then driven until it is idle.
    ProtRun::StartProtocol(ProtBase::CurrentEvent, ProtBase::CurrentEvent, true, true);
    RunUntilIdle();
  }
};

TEST_F(ProtRunSteps, EachStepRunsOneEventAndMovesTheEditorOn) {
  NewProtocol("P");
  Mark("A");
  Mark("B");
  ProtBase::LastEvent = 1;
  ProtBase::CurrentEvent = 0;
  Step();
  EXPECT_EQ(Trace(), Labels{"A"});
  EXPECT_EQ(ProtBase::CurrentEvent, 1);
  Step();
  EXPECT_EQ(Trace(), (Labels{"A", "B"}));
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

TEST_F(ProtRunSteps, StepOverASeriesWaitsForTheSeries) {
  NewSequence("S", 2);
  NewProtocol("P");
  AddSeq(ProtBase::Series, "S");
  Mark("Z");
  ProtBase::LastEvent = 1;
  ProtBase::CurrentEvent = 0;
  Step();
  // The sequence has 2 sweeps, and both must have been started before the step is over. Z, the
  // next event, is left for another step.
  EXPECT_EQ(CycleFake::Cycle().starts, 2);  // the whole series, within the one step
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(ProtBase::CurrentEvent, 1);
}

TEST_F(ProtRunSteps, StepIntoACalledProtocolAndBack) {
  ProtBase::ProtocolRecord* a = NewProtocol("A");
  ProtBase::ProtocolRecord* b = NewProtocol("B");
  AddText(ProtBase::Chain, "B", 0, a)->Params.Text.Flag1 = 1;
  Mark("a2", 0, a);
  Mark("b1", 0, b);
  ProtBase::LastEvent = 1;
  ProtBase::CurrentEvent = 0;
  Step();  // the Chain: the editor shows B at its first event
  EXPECT_EQ(ProtBase::Protocol, b);
  EXPECT_TRUE(Trace().empty());
  ProtBase::CurrentEvent = 0;
  Step();  // b1, the last event of B: stepping past it returns to A after the Chain
  // Each step is a start of its own, yet the return noted by the first step is still known in the
  // second. That is why the end of B leads back to A.
  EXPECT_EQ(Trace(), Labels{"b1"});
  EXPECT_EQ(ProtBase::Protocol, a);
  // Index 1 is a2, the event behind the Chain. Index 0 would run the call again with the next
  // step.
  EXPECT_EQ(ProtBase::CurrentEvent, 1);
  Step();
  EXPECT_EQ(Trace(), (Labels{"b1", "a2"}));
}

}  // namespace
