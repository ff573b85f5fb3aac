// Functions and graphs of the active method: moving and deleting functions
// with the renumbering of every reference, new and copied functions, the
// entry choice by index, the axis modes, the shared X axis, and the wrap
// and overlay rules.
#include <string>

#include "tests/analysis/editor/EditorSupport.h"

namespace {

using dialogtest::TypeAndClick;
using editortest::EditorTest;

// Each test builds its method with Functions(), picks a function with Activate() where the command
// works on the active one, and then checks the records by 1-based function number.
class FunctionsTest : public EditorTest {
 protected:
  // Method 1 with functions of these kinds (the default extremum replaced).
  OnlineMethodRecord* Functions(const std::vector<int32_t>& kinds) {
    // A test may call Functions() more than once. Each call starts a new analysis, so use the
    // pointer it returns and not one from an earlier call.
    DisposeAnalysis();
    NewAnalysis();
    OnlineMethodRecord* m = Method(1);
    // The new analysis already holds one function, which takes kinds[0] in place; the loop
    // therefore adds from index 1. The list must not be empty, since kinds[0] is read
    // unconditionally.
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(m, 1), kinds[0]));
    for (size_t i = 1; i < kinds.size(); ++i) Add(m, kinds[i]);
    OnlineProcs::SwitchMethod(m);
    return m;
  }
  // The scroll call is not told n, so the index has to be stored before it.
  void Activate(int32_t n) {
    OnlineBase::ActiveFunctionIndex = n;
    OnlineProcs::ScrollFunction(5);
  }
};

TEST_F(FunctionsTest, FixupEntryIndexClosesTheGap) {
  // Function a moves to position b, and expected[r - 1] is the new number of reference r. For 2 to
  // 4, reference 2 becomes 4, references 3 and 4 drop to 2 and 3, and 1 and 5 lie outside the
  // range and stay.
  struct Case {
    int32_t a, b;
    std::vector<int32_t> expected;  // for references 1..5
  } cases[] = {
      {2, 4, {1, 4, 2, 3, 5}},
      {5, 1, {2, 3, 4, 5, 1}},
      {3, 3, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    for (int32_t r = 1; r <= 5; ++r) got.push_back(OnlineProcs::FixupEntryIndex(r, c.a, c.b));
    EXPECT_EQ(got, c.expected) << c.a << "->" << c.b;
  }
  // Reference 0 names no function. Moving 5 to 1 raises 1..4 by one, but 0 must stay 0, or an
  // unset reference would begin to read a function.
  EXPECT_EQ(OnlineProcs::FixupEntryIndex(0, 5, 1), 0);
}

// Moving function 2 of 5 to position 4 renumbers the operands, the graph
// entries of every slot, the cursor sources, anchors and equations.
TEST_F(FunctionsTest, MovingAFunctionRenumbersEveryReference) {
  OnlineMethodRecord* m = Functions({10, 8, 9, 29, 33});
  // For kind 29 AvgPoints is the left operand and RightOp the right one, which is why both are
  // renumbered here.
  Function(m, 4)->AvgPoints = 2;
  Function(m, 4)->RightOp = 3;
  Function(m, 5)->AvgPoints = 2;  // not an operand of the one-operand kinds
  Function(m, 5)->RightOp = 4;
  Function(m, 3)->CursorFunction = 2;
  Function(m, 3)->CursorAnker = 4;
  OnlineFunctionRecord* eq = Function(m, 1);
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(eq, 27));
  Strings::Assign(eq->ParseText, "F[2]+F[4]*F[5]");
  m->Graph[0].Entry[0].XFunction = 4;
  m->Graph[0].Entry[0].YFunction = 2;
  // An entry in a slot other than the active graph's, because every slot has to follow the move.
  m->Graph[15].Entry[3].YFunction = 3;
  Activate(2);
  // The command asks for the target position, so the answer has to be queued before it is called.
  Script({TypeAndClick("4", 1)});
  OnlineProcs::DoMoveFunction();
  // The move maps 2 to 4, 3 to 2 and 4 to 3, while 1 and 5 stay. All the numbers expected below
  // follow from this. Kind 27 comes first because function 1 was turned into an equation above.
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{27, 9, 29, 8, 33}));
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 4)) << "the moved function stays active";
  OnlineFunctionRecord* sum = Function(m, 3);
  EXPECT_EQ(sum->AvgPoints, 4);
  EXPECT_EQ(sum->RightOp, 2);
  EXPECT_STREQ(sum->GeneratedName, "a4+b2");
  // Had this field been taken for an operand, its 2 would now read 4. RightOp of the same function
  // is a reference and goes from 4 to 3.
  EXPECT_EQ(Function(m, 5)->AvgPoints, 2);
  EXPECT_EQ(Function(m, 5)->RightOp, 3);
  EXPECT_EQ(Function(m, 2)->CursorFunction, 4);
  EXPECT_EQ(Function(m, 2)->CursorAnker, 3);
  // Each number is mapped once from the old text: F[2] to F[4] and F[4] to F[3]. Replacing in
  // successive passes could turn the new F[4] into F[3] as well.
  EXPECT_STREQ(Function(m, 1)->ParseText, "F[4]+F[3]*F[5]");
  EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 3);
  EXPECT_EQ(m->Graph[0].Entry[0].YFunction, 4);
  EXPECT_EQ(m->Graph[15].Entry[3].YFunction, 2);
  EXPECT_EQ(m->Graph[0].Entry[1].XFunction, 1);
  // Function 5 to position 1.
  Activate(5);
  // This time 5 becomes 1 and each of 1..4 goes up by one. The sum moves from 3 to 4, its operands
  // from 4 and 2 to 5 and 3, and function 5's RightOp from 3 to 4.
  Script({TypeAndClick("1", 1)});
  OnlineProcs::DoMoveFunction();
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{33, 27, 9, 29, 8}));
  EXPECT_EQ(Function(m, 4)->AvgPoints, 5);
  EXPECT_EQ(Function(m, 4)->RightOp, 3);
  EXPECT_EQ(Function(m, 1)->RightOp, 4);
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 1));
}

// A move whose renumbering would make an equation longer than its field
// (F[9] becoming F[10] in a full text) is refused whole: kept as it was, the
// equation would read another function than the one it named.
TEST_F(FunctionsTest, AMoveAnEquationCannotFollowIsRefused) {
  OnlineMethodRecord* m = Functions({27, 10, 8, 9, 10, 8, 9, 10, 8, 33});
  OnlineFunctionRecord* eq = Function(m, 1);
  std::string text = "F[9]+F[2]";
  // Pads the equation until only the terminating zero is left free. Moving function 10 to position
  // 2 turns F[9] into F[10] and F[2] into F[3], one character more than fits.
  text += std::string(sizeof eq->ParseText - 1 - text.size() - 2, ' ') + "+0";
  ASSERT_EQ(text.size(), sizeof eq->ParseText - 1);
  Strings::AssignStd(eq->ParseText, text);
  Activate(10);
  // Drops earlier lines so that the count of one below covers this move alone.
  NotebookCapture::ClearLines();
  Script({TypeAndClick("2", 1)});
  OnlineProcs::DoMoveFunction();
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{27, 10, 8, 9, 10, 8, 9, 10, 8, 33})) << "nothing moved";
  EXPECT_EQ(std::string(Function(m, 1)->ParseText), text);
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0], "  ## Moving of analysis function failed: the equation of function 1 does not fit ## ");
  // With room the same move renumbers the equation.
  text = "F[9]+F[2]";
  Strings::AssignStd(eq->ParseText, text);
  Activate(10);
  Script({TypeAndClick("2", 1)});
  OnlineProcs::DoMoveFunction();
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{27, 33, 10, 8, 9, 10, 8, 9, 10, 8}));
  // The result is one character longer than before, which the short text has room for.
  EXPECT_STREQ(Function(m, 1)->ParseText, "F[10]+F[3]");
}

// Deleting a function moves the references above it down; those that named
// it are cleared and entries plotting it are switched off, so that nothing
// silently reads another function.
TEST_F(FunctionsTest, DeletingAFunctionClearsItsReferencesAndRenumbersTheOthers) {
  OnlineMethodRecord* m = Functions({10, 8, 9, 29, 28});
  // Deleting function 2 leaves 1 alone and lowers 3, 4 and 5 by one, so these operands 1 and 3
  // should end as 1 and 2.
  Function(m, 4)->AvgPoints = 1;
  Function(m, 4)->RightOp = 3;
  Function(m, 3)->CursorAnker = 2;
  Function(m, 5)->CursorFunction = 2;
  OnlineGraphRecord& g = m->Graph[0];
  // The first two values are the X and Y function. Entry 0 plots 3 against 1, entry 1 uses the
  // deleted function 2 for X, and entry 2 plots 5 against 4; only entry 1 may be switched off.
  g.Entry[0] = {1, 3, 3, {0, 0, 0}, 3, true, true, true};
  g.Entry[1] = {2, 1, 3, {0, 0, 0}, 3, true, true, true};
  g.Entry[2] = {4, 5, 3, {0, 0, 0}, 3, true, true, true};
  Activate(2);
  NotebookCapture::ClearLines();
  OnlineProcs::DoDeleteFunction();
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{10, 9, 29, 28}));
  EXPECT_EQ(Function(m, 3)->AvgPoints, 1);
  EXPECT_EQ(Function(m, 3)->RightOp, 2);
  // Cleared to 0 and not left at 2, because number 2 now belongs to the former function 3.
  EXPECT_EQ(Function(m, 2)->CursorAnker, 0);
  EXPECT_EQ(Function(m, 4)->CursorFunction, 0);
  EXPECT_TRUE(g.Entry[0].On);
  EXPECT_EQ(g.Entry[0].YFunction, 2);
  EXPECT_FALSE(g.Entry[1].On);
  EXPECT_TRUE(g.Entry[2].On);
  EXPECT_EQ(g.Entry[2].XFunction, 3);
  EXPECT_EQ(g.Entry[2].YFunction, 4);
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 1));
  ASSERT_EQ(AlertLines().size(), 1u);
  // The two references are the anchor of function 3 and the cursor source of function 5. The entry
  // switched off is counted separately, and references that were merely renumbered are not
  // counted.
  EXPECT_EQ(AlertLines()[0], "  ## Deleted function 2 was in use: 2 references cleared, 1 graph entries switched off ## ");
  // The last visible function is never deleted.
  OnlineMethodRecord* one = Functions({10});
  Alert::ClearMessages();
  OnlineProcs::DoDeleteFunction();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Cannot delete all functions."});
  EXPECT_EQ(Kinds(one), std::vector<int32_t>{10});
}

TEST_F(FunctionsTest, NewAndCopiedFunctionsGoBeforeTheClones) {
  OnlineMethodRecord* m = Functions({10, 29});
  Setup::Settings.MultiChannels = 2;
  // With two channels the visible functions 1 and 2 get clones at 3 and 4, hence four entries.
  OnlineProcs::Expand();
  ASSERT_EQ(Tree::Entries(m), 4);
  OnlineProcs::DoNewFunction();
  // The new function of kind 7 takes position 3, directly after the visible ones, and gets a clone
  // of its own at the end.
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{10, 29, 7, 10, 29, 7}));
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 3));
  EXPECT_EQ(OnlineBase::ActiveFunctionIndex, 3);
  Activate(1);
  OnlineProcs::DoCopyFunction();
  // The copy of function 1 goes behind the last visible function, to position 4, and not next to
  // its source. The clones then fill 5 to 8.
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{10, 29, 7, 10, 10, 29, 7, 10}));
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 4));
  // Function 8 is the clone of the copy at 4 and reads the second trace.
  EXPECT_EQ(Function(m, 8)->YTrace, 2);
}

TEST_F(FunctionsTest, TheFunctionPageMovesByThree) {
  OnlineMethodRecord* m = Functions(std::vector<int32_t>(10, 10));
  struct Step {
    void (*command)();
    int32_t active, offset;
  } steps[] = {
      {&OnlineProcs::DoEndFunctionScroll, 10, 6},
      {&OnlineProcs::DoLeftFunctionScroll, 7, 3},
      {&OnlineProcs::DoRightFunctionScroll, 10, 6},
      {&OnlineProcs::DoBeginFunctionScroll, 1, 0},
  };
  // Each command starts from the state the one before it left, so the order of the table matters:
  // left takes 10 with offset 6 to 7 with offset 3, and right leads back.
  for (const Step& s : steps) {
    s.command();
    EXPECT_EQ(OnlineBase::ActiveFunctionIndex, s.active);
    EXPECT_EQ(OnlineBase::FunctionScrollOffset, s.offset);
    EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, s.active));
  }
  OnlineProcs::DoSetActiveFunction(3);
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 3));
  OnlineProcs::UpdateFunctionPool();
  EXPECT_STREQ(OnlineProcs::FunctionSlotText[2], "Mean_1");
}

TEST_F(FunctionsTest, TheGraphPageKeepsTheActiveRow) {
  Functions({10});
  // The active index minus the scroll offset is 1 here and after each step below, as in 7 - 6 and
  // 10 - 9. That difference is the row which has to stay the same.
  OnlineProcs::DoSetOnlineGraph(4);
  EXPECT_EQ(OnlineBase::GraphScrollOffset, 3);
  struct Step {
    void (*command)();
    int32_t active, offset;
  } steps[] = {
      {&OnlineProcs::DoRightGraphScroll, 7, 6}, {&OnlineProcs::DoEndGraphScroll, 10, 9},
      {&OnlineProcs::DoLeftGraphScroll, 7, 6},  {&OnlineProcs::DoBeginGraphScroll, 1, 0},
  };
  for (const Step& s : steps) {
    s.command();
    EXPECT_EQ(OnlineBase::ActiveGraphIndex, s.active);
    EXPECT_EQ(OnlineBase::GraphScrollOffset, s.offset);
  }
  OnlineProcs::SetOnlineGraph(2);
  EXPECT_EQ(OnlineBase::ActiveGraphIndex, 2);
}

TEST_F(FunctionsTest, EntriesChosenByIndex) {
  std::vector<int32_t> kinds(25, 10);
  OnlineMethodRecord* m = Functions(kinds);
  Strings::Assign(Function(m, 20)->Name, "Twenty");
  // Row 17 is the "Select by index..." choice, and the last argument is the function number given
  // for it. The row then shows the chosen function's name and number in place of the prompt.
  OnlineProcs::SetGraphEntry(0, true, 17, 20);
  EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 20);
  EXPECT_STREQ(OnlineProcs::EntryRow18[0], "Twenty (#20)");
  EXPECT_EQ(OnlineBase::XWaveDisp[0], 17);
  Alert::ClearMessages();
  // Only 25 functions exist, so 30 is refused and the entry keeps function 20.
  OnlineProcs::SetGraphEntry(0, true, 17, 30);
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"There is no function with index 30."});
  EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 20);
  // Rows count from 0 and functions from 1, so row 4 picks function 5 directly, and the last row
  // goes on showing its prompt.
  OnlineProcs::SetGraphEntry(1, false, 4);
  EXPECT_EQ(m->Graph[0].Entry[1].YFunction, 5);
  EXPECT_STREQ(OnlineProcs::EntryRow18[5], "Select by index...");
}

TEST_F(FunctionsTest, EntryAndAnchorListsShowTheVisibleFunctions) {
  std::vector<int32_t> kinds(20, 10);
  // Function 18 gets another kind so that its name differs from the rest. It lies beyond the 16
  // functions listed directly, so it can appear only in row 17, below the separator.
  kinds[17] = 8;
  OnlineMethodRecord* m = Functions(kinds);
  m->Graph[0].Entry[0].XFunction = 18;
  OnlineProcs::GetGraphEntries();
  // The entry number counts from 1 here, unlike in SetGraphEntry: 1 with true is the X function of
  // Entry[0].
  OnlineProcs::UpdateFunctionList(1, true);
  EXPECT_STREQ(OnlineProcs::FunctionListText[0], "Mean_1");
  EXPECT_STREQ(OnlineProcs::FunctionListText[15], "Mean_1");
  EXPECT_TRUE(OnlineProcs::FunctionListEnabled[15]);
  EXPECT_STREQ(OnlineProcs::FunctionListText[16], "-");
  EXPECT_STREQ(OnlineProcs::FunctionListText[17], "Max_1 (#18)");
  OnlineProcs::UpdateFunctionList(1, false);
  EXPECT_STREQ(OnlineProcs::FunctionListText[17], "Select by index...");
  // Three visible functions: the anchor list enables the position finders.
  m = Functions({7, 10, 53});
  OnlineProcs::UpdateAnkerList();
  EXPECT_STREQ(OnlineProcs::AnkerListText[0], "Off");
  // Row 0 is "Off", so row n stands for function n. Functions 1 and 3, of kinds 7 and 53, can be
  // anchors; function 2, of kind 10, cannot, and row 4 has no function behind it.
  EXPECT_EQ(std::vector<bool>(OnlineProcs::AnkerListEnabled + 1, OnlineProcs::AnkerListEnabled + 5),
            (std::vector<bool>{true, false, true, false}));
  for (int32_t row = 4; row <= 16; ++row) {
    EXPECT_EQ(std::string(OnlineProcs::AnkerListText[row]), "Function-" + std::to_string(row)) << row;
  }
  OnlineProcs::UpdateFunctionList(2, true);
  // Without an "Off" row this list is shifted by one against the anchor list: index 3 is function
  // 4, which does not exist and is therefore disabled.
  EXPECT_STREQ(OnlineProcs::FunctionListText[3], "Function-4");
  EXPECT_FALSE(OnlineProcs::FunctionListEnabled[3]);
}

TEST_F(FunctionsTest, AGraphIsCopiedFromAnotherSlot) {
  OnlineMethodRecord* m = Functions({10});
  Strings::Assign(m->Graph[2].Header, "Third");
  m->Graph[2].XScaling.Min = 4;
  // Slots are typed from 1, so 0 and 17 are out of range and 1 is the active graph itself. None of
  // them may change the graph.
  for (const char* typed : {"0", "17", "1"}) {
    Script({dialogtest::TypeAndClick(typed, 1)});
    OnlineProcs::CopyGraph();
    EXPECT_STREQ(m->Graph[0].Header, "") << typed;
  }
  Script({dialogtest::TypeAndClick("3", 1)});
  OnlineProcs::CopyGraph();
  EXPECT_STREQ(m->Graph[0].Header, "Third");
  EXPECT_DOUBLE_EQ(m->Graph[0].XScaling.Min, 4);
}

TEST_F(FunctionsTest, FixedWithLastLimitsComesBack) {
  OnlineMethodRecord* m = Functions({10});
  OnlineScalingRecord& x = m->Graph[0].XScaling;
  OnlineProcs::SetXScaleMode(0);
  EXPECT_EQ(x.ScaleMode, 0);
  EXPECT_FALSE(x.NiceValues);
  x.Min = 0;
  x.Max = 5;
  // Stores the limits 0 and 5 as the last fixed ones. It has to run before they are overwritten
  // below, since mode 4 brings back what was stored here.
  OnlineProcs::CopyXfixed();
  OnlineProcs::SetXScaleMode(2);
  x.Min = -3;  // set by the automatic scaling
  x.Max = 9;
  OnlineProcs::SetXScaleMode(4);
  // Mode 4 acts as a command and does not remain as a mode: it restores the limits and leaves the
  // axis in the fixed mode 0.
  EXPECT_EQ(x.ScaleMode, 0);
  EXPECT_DOUBLE_EQ(x.Min, 0);
  EXPECT_DOUBLE_EQ(x.Max, 5);
}

TEST_F(FunctionsTest, WrapNeedsFixedLinearAxes) {
  OnlineMethodRecord* m = Functions({10});
  OnlineGraphRecord& g = m->Graph[0];
  struct Case {
    uint8_t xMode, yMode, xType;
    bool kept;
  } cases[] = {{0, 0, 0, true}, {0, 1, 0, false}, {2, 0, 0, false}, {0, 0, 1, false}};
  for (const Case& c : cases) {
    // Set again for every case, because a failed check has cleared it.
    g.Wrap = 1;
    g.XScaling.ScaleMode = c.xMode;
    g.YScaling.ScaleMode = c.yMode;
    g.XScaling.AxisType = c.xType;
    NotebookCapture::ClearLines();
    OnlineProcs::DoCheckWrap();
    EXPECT_EQ(g.Wrap, c.kept ? 1 : 0);
    EXPECT_EQ(AlertLines().size(), c.kept ? 0u : 1u);
  }
  // The lines are cleared before each check, so this is the message of the last case, the one with
  // a non-linear X axis.
  EXPECT_EQ(AlertLines()[0], "  ## Wrap deactivated: requires fixed X- and Y-scaling, and linear X-axis ! ## ");
  // Overlay on switches OvrlSwp on; OvrlSwp off switches Overlay off.
  g.Overlay = true;
  g.OverlaySweeps = false;
  OnlineProcs::CheckOverlay();
  EXPECT_TRUE(g.OverlaySweeps);
  // Overlay on with sweeps off is the same state as before the first check. Which of the two
  // checks runs decides which option gives way.
  g.OverlaySweeps = false;
  OnlineProcs::CheckOvrlSwp();
  EXPECT_FALSE(g.Overlay);
}

TEST_F(FunctionsTest, TheSharedXAxisFollowsTheActiveGraphOfItsWindow) {
  OnlineMethodRecord* m = Functions({10});
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  // Graphs 0, 1 and 3 belong to window 1 and graphs 2 and 4 to window 2. Graph 3 is switched off,
  // so in window 1 only graph 1 can follow graph 0.
  const uint8_t windows[5] = {1, 1, 2, 1, 2};
  for (int32_t s = 0; s < 5; ++s) {
    root->GraphWindow[s] = windows[s];
    m->Graph[s].On = s != 3;
  }
  OnlineProcs::DoSetOnlineGraph(0);
  OnlineProcs::SetSharedX(true);
  EXPECT_TRUE(m->ShareX1);
  m->Graph[0].XScaling.ScaleMode = 0;
  m->Graph[0].XScaling.Min = 7;
  m->Graph[0].Wrap = 2;
  // Besides storing the fixed limits, this passes the active graph's X axis and wrap on to the
  // drawn graphs that share its window.
  OnlineProcs::CopyXfixed();
  EXPECT_DOUBLE_EQ(m->Graph[1].XScaling.Min, 7);
  EXPECT_EQ(m->Graph[1].Wrap, 2);
  EXPECT_DOUBLE_EQ(m->Graph[2].XScaling.Min, 0) << "another window";
  EXPECT_DOUBLE_EQ(m->Graph[3].XScaling.Min, 0) << "not drawn";
  // Switching on a graph of window 2 takes the X axis of the window's first
  // graph.
  m->Graph[2].XScaling.Min = 11;
  m->Graph[4].On = false;
  OnlineProcs::DoSetOnlineGraph(4);
  // The first argument is a row of the graph page, not a graph index: with graph 4 active, row 1
  // is Graph[4]. The axis it takes over is that of Graph[2], the first graph in window 2.
  OnlineProcs::SetOnlineWindow(1, true);
  EXPECT_TRUE(m->Graph[4].On);
  EXPECT_DOUBLE_EQ(m->Graph[4].XScaling.Min, 11);
  EXPECT_EQ(OnlineBase::ActiveGraphIndex, 4);
  bool enabled = false;
  // The return value tells whether the window shares its X axis, and the argument whether the
  // choice is available. Sharing was switched on for window 1 alone, so window 2 gives false but
  // enabled.
  EXPECT_FALSE(OnlineProcs::UpdateSharedX(enabled));
  EXPECT_TRUE(enabled);
  OnlineBase::ActiveGraphIndex = 7;
  OnlineProcs::UpdateSharedX(enabled);
  EXPECT_FALSE(enabled) << "a graph placed in no window";
}

}  // namespace
