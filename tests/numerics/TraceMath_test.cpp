/*
 * Pins down how options written after a trace equation become trace settings, how switch and slave
 * instructions of stimulation channels are judged, and how a Y-range is copied between traces of
 * one sweep. The option tests share a trace record and a message buffer: a getter takes the text,
 * writes its field and reports through its result and the buffer. The stimulation tests build a
 * two-level tree whose channels SwitchMode and AllowContinuous examine. Module, link and settings
 * state is global, so the fixtures start the module first and tests that change such state put it
 * back.
 */
#include "numerics/equations/TraceMath.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Setup.h"
#include "records/StimBase.h"
#include "numerics/equations/ParserProcs.h"
#include "records/Tree.h"

namespace {

// Makes EXPECT_EQ compare characters; two const char pointers would be compared by address.
std::string Err(const char* e) { return e; }

// The start values differ from those in the parsed texts, so a test can tell a written field from
// an untouched one. The braces on the record zero the rest of it, the work bytes included.
class TraceMathOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceMath::ModuleInit();
    trace.YRange = 1.0;
    trace.TimeCourse = true;
    Strings::Assign(trace.Label, "Trace1");
  }
  TraceRecord trace{};
  char error[200] = "";
};

TEST_F(TraceMathOptions, YRangeAndName) {
  // Both getters receive the complete text and pick out their own key, so neither may stumble over
  // the other's option.
  EXPECT_TRUE(TraceMath::GetYRange(&trace, "T1-T2; YRANGE=2, NAME=\"Diff\"", error));
  EXPECT_TRUE(TraceMath::GetName(&trace, "T1-T2; YRANGE=2, NAME=\"Diff\"", error));
  EXPECT_EQ(trace.YRange, 2);
  EXPECT_STREQ(trace.Label, "Diff");
  EXPECT_STREQ(error, "");

  // Back to 1, because the 2 left by the first call would hide whether the later calls write.
  trace.YRange = 1;
  TraceMath::GetYRange(&trace, " yrange=0", error);
  EXPECT_EQ(trace.YRange, 1);  // 0 is ignored
  TraceMath::GetYRange(&trace, "YRANGE=2", error);
  EXPECT_EQ(trace.YRange, 1);  // the key at the first character does not count
  // One leading blank makes the key count: it must have a character before it, as it has after an
  // equation.
  TraceMath::GetYRange(&trace, " YRANGE=2", error);
  EXPECT_EQ(trace.YRange, 2);
  // The suffix scales the number: 5m is 5 x 0.001 = 0.005.
  TraceMath::GetYRange(&trace, " YRANGE=5m ,NAME", error);
  EXPECT_EQ(trace.YRange, 0.005);  // a comma after blanks ends a real
}

TEST_F(TraceMathOptions, SyntaxErrorsAreReportedAndChangeNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The first text fails because a blank alone does not separate options; a comma must follow the
  // number. 1e300 fits a double by itself, so the last text fails through its suffix: times 1e12
  // it would be 1e312, above the limit of about 1.8e308.
  const Case cases[] = {
      {" YRANGE=2 NAME=\"x\"",
       "Math. Error: illegal terminator (\"2\") of YRANGE= (legal: comma or string end)."},
      {" YRANGE=abc", "Math. Error: syntax error in value of YRANGE=."},
      {" YRANGE=inf", "Math. Error: syntax error in value of YRANGE=."},
      {" YRANGE=NaN", "Math. Error: syntax error in value of YRANGE=."},
      {" YRANGE=1e300T", "Math. Error: syntax error in value of YRANGE=."},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so a value written by one failing text cannot be blamed on the next.
    trace.YRange = 1;
    EXPECT_FALSE(TraceMath::GetYRange(&trace, Strings::CStr::Z(c.text), error)) << c.text;
    EXPECT_EQ(Err(error), c.error);
    EXPECT_EQ(trace.YRange, 1);
  }
  const Case names[] = {
      {" NAME=Diff", "Math. Error: syntax error in NAME (no start quote)."},
      {" NAME\"Diff\"", "Math. Error: syntax error in NAME (not followed by \"=\")."},
      {" NAME=\"Diff", "Math. Error: syntax error in NAME (no end quote)."},
  };
  for (const Case& c : names) {
    EXPECT_FALSE(TraceMath::GetName(&trace, Strings::CStr::Z(c.text), error)) << c.text;
    EXPECT_EQ(Err(error), c.error);
    // The label is not reset inside the loop: the one from SetUp has to survive all three
    // failures.
    EXPECT_STREQ(trace.Label, "Trace1");
  }
}

TEST_F(TraceMathOptions, TraceKindAndCopiedYRange) {
  // Blanks after the bracket and the comma are skipped, and the second number may be negative.
  EXPECT_TRUE(TraceMath::GetTraceKind(&trace, "x;TCKIND( 3, -4)", error));
  EXPECT_EQ(trace.TcKind, 3);
  EXPECT_EQ(trace.TcEnumerator, -4);
  // Each failing text breaks at a different place, so the message tells which step gave up: the
  // separator, the closing bracket or the first number.
  EXPECT_FALSE(TraceMath::GetTraceKind(&trace, "TCKIND(3 4)", error));
  EXPECT_STREQ(error, "Math. Error: comma missing.");
  EXPECT_FALSE(TraceMath::GetTraceKind(&trace, "TCKIND(3,4", error));
  EXPECT_STREQ(error, "Math. Error: \")\" missing.");
  EXPECT_FALSE(TraceMath::GetTraceKind(&trace, "tckind(x,4)", error));
  EXPECT_STREQ(error, "Math. Error: converting trace kind failed.");
  EXPECT_EQ(trace.TcKind, 3);

  // Without a trace record there is nothing to copy into, but the text is still checked. So 40 is
  // refused as a trace count, while (2,0.5) succeeds although no source trace can be looked up.
  EXPECT_FALSE(TraceMath::CopyYRange(nullptr, "YRANGE(40,1)", error));
  EXPECT_STREQ(error, "Math. Error: illegal trace count.");
  EXPECT_TRUE(TraceMath::CopyYRange(nullptr, "YRANGE(2,0.5)", error));
  EXPECT_FALSE(TraceMath::CopyYRange(nullptr, "YRANGE(2,x)", error));
  EXPECT_STREQ(error, "Math. Error: converting Y-range factor failed.");
  EXPECT_FALSE(TraceMath::CopyYRange(nullptr, "YRANGE(2,inf)", error));
  EXPECT_STREQ(error, "Math. Error: converting Y-range factor failed.");
}

TEST_F(TraceMathOptions, NumberingParametricAndFlags) {
  EXPECT_EQ(TraceMath::GetTraceID(" TCOUNT=7", error), 7);
  // 0 stands for "no number given" as well as for a malformed option, so a caller cannot tell the
  // two apart by the result. Here the stray x after the blank voids the 7.
  EXPECT_EQ(TraceMath::GetTraceID(" TCOUNT=7 x", error), 0);
  EXPECT_EQ(TraceMath::GetTraceID("", error), 0);

  // One call handles both options: XTRACE sets the link and clears TimeCourse, which SetUp had
  // made true, and XSTART=T switches the start flag on.
  EXPECT_TRUE(TraceMath::IsParametric(&trace, " XTRACE=3, XSTART=T", error));
  EXPECT_EQ(trace.ParamLink, 3);
  EXPECT_FALSE(trace.TimeCourse);
  EXPECT_TRUE(TraceMath::UsesXStart(&trace));
  TraceMath::FindXStart(&trace, "XSTART=q");
  EXPECT_TRUE(TraceMath::UsesXStart(&trace));  // other letters: unchanged
  TraceMath::FindXStart(&trace, "xstart=f");
  EXPECT_FALSE(TraceMath::UsesXStart(&trace));
  EXPECT_FALSE(TraceMath::IsParametric(&trace, " NAME=\"a\"", error));

  // Only the sign of the result matters here: negative means the word is absent. The call also
  // keeps the mark byte in step, 0 without the word and 1 with it.
  EXPECT_LT(TraceMath::GetNoCont(&trace, "T1"), 0);
  EXPECT_EQ(trace.WorkBytes[TraceMath::DelayedMarkByte], 0);
  EXPECT_GE(TraceMath::GetNoCont(&trace, "T1;NoCont"), 0);
  EXPECT_EQ(trace.WorkBytes[TraceMath::DelayedMarkByte], 1);
  EXPECT_TRUE(TraceMath::GetFlush("x; flush"));
  EXPECT_FALSE(TraceMath::GetFlush("x"));
  // The sense is reversed against GetFlush: finding the word gives false, and an empty text allows
  // the lock-in.
  EXPECT_FALSE(TraceMath::AllowLockIn(&trace, "x; nolockin"));
  EXPECT_TRUE(TraceMath::AllowLockIn(&trace, ""));
}

// A stimulation with channels, as a two-level tree.
class TraceMathStimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceMath::ModuleInit();
    const int32_t sizes[2] = {static_cast<int32_t>(sizeof(StimulationRecord)),
                              static_cast<int32_t>(sizeof(ChannelRecord))};
    // Root level for the stimulation, second level for its channels. The pointers returned by
    // Create are cast to the record types, so the sizes must match them.
    tree = Tree::Define("TraceMathTest", 2, sizes, sizes, nullptr, nullptr, nullptr);
    ASSERT_NE(tree, nullptr) << Tree::Error;
    stim = static_cast<StimulationRecord*>(Tree::Create(tree, nullptr));
    ASSERT_NE(stim, nullptr);
  }
  void TearDown() override {
    // The flag is global and outlives the fixture, so it is cleared here even when a failed
    // assertion has ended a test early.
    StimBase::State.RemoteActive = false;
    Tree::Shutdown(tree);
  }
  // Adds a channel below the stimulation. The record is cleared before its fields are set, so a
  // test has to name only what matters to it.
  ChannelRecord* Channel(uint8_t dacKind, uint8_t adcKind, const char* text, int32_t linked = 0) {
    auto* c = static_cast<ChannelRecord*>(Tree::Create(tree, stim));
    *c = ChannelRecord{};
    c->DacKind = dacKind;
    c->AdcKind = adcKind;
    c->LinkedChannel = linked;
    Strings::Assign(c->BuildInstruction, Strings::CStr::Z(text));
    return c;
  }
  Tree::TreeDescriptor* tree = nullptr;
  StimulationRecord* stim = nullptr;
  char error[200] = "";
  // -1 is a value none of the successful cases expects, so a result that was not written shows up.
  int32_t channel = -1, segment = -1;
};

TEST_F(TraceMathStimulation, ModeSwitchNeedsADigitalWordChannel) {
  Channel(1, 1, "VC-SWITCH=3", 5);
  EXPECT_FALSE(TraceMath::SwitchMode(stim, channel, segment, error));
  EXPECT_STREQ(error, "Mode switch error: switch instruction requires \"Dig-out (word)\".");
  // DacKind 2 is what satisfies the requirement. It is added after the switching channel, so the
  // search may not stop at the first channel. The segment then comes from the text (3) and the
  // channel number from LinkedChannel (5).
  Channel(2, 0, "");
  EXPECT_TRUE(TraceMath::SwitchMode(stim, channel, segment, error));
  EXPECT_EQ(segment, 3);
  EXPECT_EQ(channel, 5);
}

TEST_F(TraceMathStimulation, CurrentClampNegatesAndOnlyOneChannelMaySwitch) {
  Channel(2, 0, "");
  Channel(1, 1, "vc-switch=0");  // no switch: does not block a later one
  Channel(1, 1, "CC-SWITCH=3", 2);
  EXPECT_TRUE(TraceMath::SwitchMode(stim, channel, segment, error));
  // The sign carries the clamp mode: CC-SWITCH=3 gives -3, where VC-SWITCH=3 gives 3.
  EXPECT_EQ(segment, -3);
  EXPECT_EQ(channel, 2);
  // Now two channels have a segment other than 0, and the call that just succeeded must fail.
  Channel(1, 1, "VC-SWITCH=4");
  EXPECT_FALSE(TraceMath::SwitchMode(stim, channel, segment, error));
  EXPECT_STREQ(error, "Mode switch error: only one channel can have switch instruction.");
}

TEST_F(TraceMathStimulation, SwitchSegmentMustBeANumber) {
  // There is no digital word channel either, yet the decoding error is the one reported: the text
  // is judged before that requirement.
  Channel(1, 1, "VC-SWITCH=x");
  EXPECT_FALSE(TraceMath::SwitchMode(stim, channel, segment, error));
  EXPECT_STREQ(error, "Mode switch error: cannot decode switch segment.");
}

TEST_F(TraceMathStimulation, SlaveChannelsRefuseContinuousWhileTheLinkIsActive) {
  Channel(1, 0, "SLAVE");  // records no trace: does not count
  EXPECT_TRUE(TraceMath::AllowContinuous(stim));
  Channel(1, 1, "y; slave");
  EXPECT_TRUE(TraceMath::AllowContinuous(stim));
  // The link is active only with its flag and a configured kind.
  struct Case {
    bool flag;
    int8_t kind;
    bool allowed;
  };
  for (const Case& c : {Case{true, 0, true}, Case{false, 1, true}, Case{true, 1, false}}) {
    StimBase::State.RemoteActive = c.flag;
    ::Setup::Settings.BatchCommKind = c.kind;
    EXPECT_EQ(TraceMath::AllowContinuous(stim), c.allowed) << c.flag << int(c.kind);
  }
  // TearDown clears the flag but not the configured kind, so both are put back here for later
  // tests.
  StimBase::State.RemoteActive = false;
  ::Setup::Settings.BatchCommKind = 0;
}

// YRANGE(source,factor) with a trace record: the source trace of the same
// sweep, found by its trace count.
TEST(TraceMathCopyYRange, HalfOfTheSourceTrace) {
  TraceMath::ModuleInit();
  // The sweep level is just a 64-byte block, as its content is not looked at; the trace level
  // needs the real record size.
  const int32_t sizes[2] = {64, static_cast<int32_t>(sizeof(TraceRecord))};
  Tree::TreeDescriptor* tree = Tree::Define("TraceMathSweep", 2, sizes, sizes, nullptr, nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  void* sweep = Tree::Create(tree, nullptr);
  auto* t1 = static_cast<TraceRecord*>(Tree::Create(tree, sweep));
  auto* t2 = static_cast<TraceRecord*>(Tree::Create(tree, sweep));
  t1->YRange = 1;
  t1->TraceCount = 1;
  t2->YRange = 8;
  t2->TraceCount = 2;
  char error[120];
  // The record passed in is the target and also the place from which its sweep is found: trace 2
  // has range 8, and 8 x 0.5 = 4.
  EXPECT_TRUE(TraceMath::CopyYRange(t1, "YRANGE(2,0.5)", error)) << error;
  EXPECT_EQ(t1->YRange, 4);
  // Count 3 is acceptable as a number but belongs to no trace of this sweep; the 4 from the copy
  // before must stay.
  EXPECT_FALSE(TraceMath::CopyYRange(t1, "YRANGE(3,0.5)", error));
  EXPECT_STREQ(error, "Math. Error: trace count points to no trace.");
  EXPECT_EQ(t1->YRange, 4);
  Tree::Shutdown(tree);
}

// The module start puts back the resolver of the sweep being acquired as the
// operand procedure, whatever an earlier computation left.
TEST(TraceMathModule, StartRestoresTheOnlineOperandResolver) {
  const auto saved = TraceMath::OperandToTraceAdr;
  // Cleared first, so the comparison can pass only if InitModule writes the pointer. The saved
  // value goes back at the end because the pointer is global.
  TraceMath::OperandToTraceAdr = nullptr;
  TraceMath::InitModule();
  EXPECT_EQ(TraceMath::OperandToTraceAdr, &ParserProcs::OnlineVivero_TraceCountToDataAdr);
  TraceMath::OperandToTraceAdr = saved;
}

}  // namespace
