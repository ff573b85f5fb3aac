// The analysis records' defaults, the function kinds (names, units, type
// texts, buttons per edition), the generated names and labels, and the
// checks applied to a function record.
#include <cstring>
#include <string>

#include "tests/analysis/editor/EditorSupport.h"

namespace {

using editortest::EditorTest;

// Most of these tests run a table of cases through one editor routine and compare the record or
// text it leaves. Tests on defaults, names and field checks use a zeroed local function record,
// while those on labels, visible functions and equations first build an analysis, because the
// routines they call read the active method or function. Settings and the edition are globals that
// the routines read as they run, so a test sets them before the call, and a later check within the
// same test sees whatever was set last.
class RecordsTest : public EditorTest {};

TEST_F(RecordsTest, ANewAnalysisHasOneDefaultMethodWithAnExtremum) {
  NewAnalysis();
  ASSERT_EQ(MethodNames(), std::vector<std::string>{"Def-1"});
  EXPECT_EQ(Kinds(Method(1)), std::vector<int32_t>{7});
  // A new analysis sets both root pointers to the same record, so a change made through one shows
  // through the other.
  EXPECT_EQ(OnlineBase::MasterRoot, OnlineBase::OnlineRoot);
  EXPECT_EQ(OnlineBase::OnlineRoot->Version, 11);
  EXPECT_FALSE(OnlineBase::OnlineRoot->GraphWindowsSet);
  // One red, green and blue triple of 16-bit values for each of the four entries of a graph: red,
  // blue, green, black.
  const uint16_t colours[4][3] = {{65535, 0, 0}, {0, 0, 65535}, {0, 65535, 0}, {0, 0, 0}};
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    // Window 0 means that the graph is placed in no window.
    EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[g], 0) << g;
    const OnlineGraphRecord& graph = Method(1)->Graph[g];
    EXPECT_FALSE(graph.On) << g;
    EXPECT_TRUE(graph.Overlay && graph.OverlaySweeps);
    EXPECT_EQ(graph.XScaling.ScaleMode, 2);
    EXPECT_DOUBLE_EQ(graph.YScaling.Max, 1.0);
    // The spare limits are those an axis takes when it is fixed again at its last limits, so they
    // start out equal to the maximum shown.
    EXPECT_DOUBLE_EQ(graph.YScaling.SpareHigh, 1.0);
    EXPECT_EQ(graph.YScaling.NiceTicCount, 5);
    for (int32_t e = 0; e < 4; ++e) {
      const OnlineEntryRecord& en = graph.Entry[e];
      // The colours are copied into vectors because comparing the bare arrays would compare their
      // addresses, not their three components.
      EXPECT_EQ(std::vector<uint16_t>(en.Color, en.Color + 3), std::vector<uint16_t>(colours[e], colours[e] + 3));
      EXPECT_EQ(en.MarkerType, 3);
      EXPECT_EQ(en.MarkerSize, 3);
      EXPECT_TRUE(en.Connect && en.TraceColor);
      EXPECT_FALSE(en.On);
      // Entries refer to functions by their number from 1, so a new entry plots the method's first
      // function on both axes.
      EXPECT_EQ(en.XFunction, 1);
      EXPECT_EQ(en.YFunction, 1);
    }
  }
}

TEST_F(RecordsTest, NewMethodsAreNamedByTheOnlineControlMode) {
  for (int8_t mode : {int8_t{2}, int8_t{1}}) {
    // The analysis is dropped at the start of each pass; otherwise the second mode would be tested
    // on methods named under the first.
    DisposeAnalysis();
    Setup::Settings.OnlineControl = mode;
    NewAnalysis();
    ASSERT_TRUE(OnlineProcs::AllocateOnline());
    ASSERT_TRUE(OnlineProcs::AllocateOnline());
    // Index 2 is the third method: NewAnalysis makes one and the two allocations add two more.
    // Mode 2 gives it the fixed text "unnamed", mode 1 its number.
    EXPECT_EQ(MethodNames()[2], mode == 2 ? "unnamed" : "Def-3");
    EXPECT_EQ(OnlineBase::OnlineMethod, Method(3)) << "the new method becomes active";
  }
}

TEST_F(RecordsTest, FunctionDefaultsFollowTheKind) {
  NewAnalysis();
  struct Case {
    int32_t kind;
    int16_t rightOp;
    bool doFit;
    uint8_t cursorMode;
    double constant;
  } cases[] = {
      {53, 0, true, 0, 0.0}, {10, 1, true, 0, 0.0}, {90, 1, true, 0, 0.2},
      {41, 1, false, 1, 0.0}, {7, 1, true, 0, 0.0}, {105, 0, true, 0, 0.0},
  };
  for (const Case& c : cases) {
    // The offsets, the constant and the notebook flag start at values that no default has, so a
    // field the fill leaves alone shows up. The constant 9, for example, must become 0.2 for kind
    // 90 and 0 for the other kinds listed.
    OnlineFunctionRecord f{};
    f.XOffs = 4;
    f.YOffs = 5;
    f.Constant = 9;
    f.ToNotebook = false;
    ASSERT_TRUE(OnlineProcs::FillDefaultFunction(&f, c.kind));
    EXPECT_EQ(f.RightOp, c.rightOp) << c.kind;
    EXPECT_EQ(f.DoFit, c.doFit) << c.kind;
    EXPECT_EQ(f.CursorSource, c.cursorMode) << c.kind;
    EXPECT_DOUBLE_EQ(f.Constant, c.constant) << c.kind;
    EXPECT_EQ(f.XOffs, 0);
    EXPECT_EQ(f.YOffs, 0);
    EXPECT_TRUE(f.ToNotebook);
  }
  // Without a record the fill reports failure instead of writing through the pointer.
  EXPECT_FALSE(OnlineProcs::FillDefaultFunction(nullptr, 7));
}

TEST_F(RecordsTest, ANewKindKeepsOnlyTheEquationTextAndAFreeUnit) {
  NewAnalysis();
  // One record goes through all four fills below, so each starts from what the one before left.
  // The unit "pA" outlives the change to kind 10 and is replaced only by kind 4, which has a unit
  // of its own.
  OnlineFunctionRecord f{};
  Strings::Assign(f.Name, "mine");
  Strings::Assign(f.ParseText, "F[1]*2");
  Strings::Assign(f.ResultUnit, "pA");
  f.SourceVal = 3;
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(&f, 10));
  EXPECT_STREQ(f.ParseText, "F[1]*2");
  EXPECT_STREQ(f.ResultUnit, "pA") << "a kind without a fixed unit keeps the unit";
  EXPECT_STREQ(f.Name, "");
  EXPECT_STREQ(f.GeneratedName, "Mean");
  EXPECT_EQ(f.SourceVal, 0);
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(&f, 4));
  EXPECT_STREQ(f.ResultUnit, "V");
  // The equation kinds keep a text only when it evaluates.
  Strings::Assign(f.ParseText, "2*3");
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(&f, 27));
  EXPECT_STREQ(f.ParseText, "2*3");
  Strings::Assign(f.ParseText, "1+");
  // An equation that does not evaluate is emptied, yet the fill still succeeds: true says that the
  // record was filled, not that its text was kept.
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(&f, 27));
  EXPECT_STREQ(f.ParseText, "");
}

TEST_F(RecordsTest, OnlyStoredLeadingFunctionsAreVisibleWithSeveralAmplifiers) {
  NewAnalysis();
  OnlineMethodRecord* m = MethodWith("M", {10, 29, 10, 29, 10, 29});
  // Functions 3 to 6 are marked as not stored, which leaves 1 and 2 as the stored ones at the
  // front.
  for (int32_t i = 3; i <= 6; ++i) Tree::SetStore(Function(m, i), false);
  Setup::Settings.MultiChannels = 3;
  EXPECT_EQ(OnlineProcs::GetVisibleFunctions(m), 2);
  // With one amplifier the store flags do not count, and the same method shows all six functions.
  Setup::Settings.MultiChannels = 1;
  EXPECT_EQ(OnlineProcs::GetVisibleFunctions(m), 6);
}

TEST_F(RecordsTest, KindNamesUnitsTypeTextsAndButtonsFollowTheEdition) {
  // The same kind number can mean different things in different editions: 56 is an area in cm2 in
  // edition 2 and a resistance in edition 3. Units such as \xBD are single bytes and are compared
  // as bytes, so the same sign typed as UTF-8 would not match.
  struct Case {
    uint8_t program;
    int32_t kind;
    const char* name;
    const char* unit;
    const char* type;
    const char* button;
    bool offered;
  } cases[] = {
      {0, 3, "R_time", "s", "RealTime", "Real Time", true},
      {0, 14, "Extr_t", "", "Peak_t", "Time to Extremum", true},
      {0, 18, "R-series", "\xBD", "R-series", "R-series", true},
      {2, 18, "spare", "\xBD", "spare", "R-series", false},
      {2, 17, "spare", "F", "spare", "C-slow", false},
      {2, 56, "Elect.Area", "cm2", "Electrode Area", "Electrode Area", true},
      {3, 56, "Seal_Res.", "\xBD", "Seal Resistance", "Seal Resistance", false},
      {2, 66, "Zero_Crossing", "", "Zero Crossing", "Zero Crossing", true},
      {3, 66, "Zero_Crossing", "", "Zero Crossing", "Zero Crossing", true},
      {0, 66, "Reversal", "", "Reversal", "Reversal", true},
      {4, 63, "Solution", "", "Solution", "Solution", true},
      {4, 72, "SolVal", "M", "Solution Value", "Solution Value", true},
      {2, 62, "Int-Sol", "", "Int.Solution", "Int. Solution", false},
      {0, 67, "LI_Ph", "\xA1", "LockIn_Ph", "LockIn_Phase", true},
      {2, 21, "LI_CM", "F", "LockIn_CM", "LockIn_CM", false},
      {2, 90, "up_slope", "", "AP Up Slope", "Up Slope", false},
      {0, 35, "", "", "sqr", "sqrt", true},
      {0, 98, "Y(x)", "", "Y(x)", "Y(x): y at pos = x", true},
      {0, 69, "", "", "", "", false},
      {0, 80, "X-pos", "m", "X-position", "X-position", false},  // SECM off
  };
  for (const Case& c : cases) {
    // The lookups take only the kind and read the edition from this global, so it has to be set
    // before the first of them.
    StimBase::ProgramKind = c.program;
    char name[32] = {}, unit[8] = {}, type[80] = {}, button[80] = {};
    OnlineBase::KindShortName(c.kind, name);
    OnlineBase::KindUnit(c.kind, unit);
    OnlineBase::KindLongName(c.kind, type);
    OnlineBase::KindButton(c.kind, button);
    // Failures are labelled edition/kind, as in "2/56", since a kind alone can stand in several
    // rows.
    const std::string what = std::to_string(c.program) + "/" + std::to_string(c.kind);
    EXPECT_STREQ(name, c.name) << what;
    EXPECT_STREQ(unit, c.unit) << what;
    EXPECT_STREQ(type, c.type) << what;
    EXPECT_STREQ(button, c.button) << what;
    EXPECT_EQ(OnlineBase::KindHasButton(c.kind), c.offered) << what;
  }
  // Back to edition 0, because the loop ends on whatever edition its last row used.
  StimBase::ProgramKind = 0;
  Setup::Settings.SECM = true;
  // The last row of the table has this kind hidden while the setting is off; the setting alone
  // brings its button back.
  EXPECT_TRUE(OnlineBase::KindHasButton(80));
  EXPECT_STREQ(OnlineBase::GroupTitle(OnlineBase::KindGroupOf(52)), "Timing");
  EXPECT_STREQ(OnlineBase::GroupTitle(OnlineBase::KindGroupOf(105)), "Measurements");
  EXPECT_STREQ(OnlineBase::GroupTitle(OnlineBase::KindGroupOf(47)), "Trace");
  // Item names of the buttons, per edition.
  struct Item {
    // Item names do not follow the names shown to the user in every case: kind 66 stays "Reversal"
    // in edition 2, where its button reads "Zero Crossing", while kind 56 does change with the
    // edition.
    uint8_t program;
    int32_t kind;
    const char* name;
  } items[] = {{0, 0, "SwpCount"}, {0, 66, "Reversal"}, {2, 66, "Reversal"}, {0, 56, "SealRes"},
               {2, 56, "ElectrArea"}, {2, 72, "SolValue"}, {0, 72, "ExtSolVal"}, {0, 112, "User_Param7"},
               {0, 101, "3DyItem"}, {0, 69, ""}};
  for (const Item& i : items) {
    StimBase::ProgramKind = i.program;
    // The edition is a uint8_t, which a stream would print as a character, hence the conversion to
    // int.
    EXPECT_STREQ(OnlineBase::KindItemName(i.kind), i.name) << int(i.program) << "/" << i.kind;
  }
  StimBase::ProgramKind = 0;
  // The user-parameter kinds take the configured names.
  Strings::Assign(Setup::Settings.UserParam[2].Name, "Bath");
  char button[80] = {};
  // Entry 2, counted from 0, belongs to kind 108. This agrees with kind 112 being "User_Param7"
  // above: 112 - 106 = 6, the seventh entry.
  OnlineBase::KindButton(108, button);
  EXPECT_STREQ(button, "Bath");
}

TEST_F(RecordsTest, GeneratedNamesAreBuiltFromTheRecord) {
  // The kind decides which operands appear: 33 and 36 use only the right one, so left 3 and right
  // 5 give "abs(a5)", while 29 and 65 use both. Operands are printed as they stand, even -1. A
  // name given by the user wins over operands and equation, and an equation kind without a text
  // falls back to "Math-Eq".
  struct Case {
    int32_t kind;
    int16_t left, right;
    const char* equation;
    const char* userName;
    const char* expected;
  } cases[] = {
      {33, 3, 5, "", "", "abs(a5)"},
      {36, 3, 12, "", "", "1/a12"},
      {65, 2, 7, "", "", "a2_in_b7"},
      {29, -1, 2, "", "", "a-1+b2"},
      {27, 1, 1, "", "", "Math-Eq"},
      {78, 1, 1, "TR[1]*2", "", "\"TR[1]*2\""},
      {29, 1, 2, "", "Sum", "Sum"},
      {27, 1, 1, "2*3", "x", "x"},
      {69, 1, 1, "", "", ""},
  };
  for (const Case& c : cases) {
    OnlineFunctionRecord f{};
    f.Kind = static_cast<uint8_t>(c.kind);
    f.AvgPoints = c.left;
    f.RightOp = c.right;
    Strings::Assign(f.ParseText, Strings::CStr::Z(c.equation));
    Strings::Assign(f.Name, Strings::CStr::Z(c.userName));
    // Naming must leave the unit alone, so it gets a text that no kind would supply.
    Strings::Assign(f.ResultUnit, "kept");
    OnlineFill::FunctionName(f);
    EXPECT_EQ(Strings::ToStd(Strings::CStr(f.GeneratedName)), c.expected) << c.kind;
    EXPECT_STREQ(f.ResultUnit, "kept");
  }
  // A long equation fills the name: the opening quote and 31 characters.
  OnlineFunctionRecord f{};
  f.Kind = 27;
  // The text has 32 characters and would need 34 with its quotes, so the last digit and the
  // closing quote are lost.
  const std::string forty = "1+2+3+4+5+6+7+8+9+10+11+12+13+14";
  Strings::AssignStd(f.ParseText, forty);
  OnlineFill::FunctionName(f);
  EXPECT_EQ(Strings::ToStd(Strings::CStr(f.GeneratedName)), "\"" + forty.substr(0, 31));
}

TEST_F(RecordsTest, LabelsCarryOperandsAndTheTraceOfOneAmplifier) {
  NewAnalysis();
  // The functions are numbered 1 to 7 in the order of this list, and the operands set below refer
  // to those numbers.
  OnlineMethodRecord* m = MethodWith("M", {10, 10, 29, 36, 73, 28, 8});
  OnlineProcs::SwitchMethod(m);
  Function(m, 2)->YTrace = 2;
  Function(m, 3)->AvgPoints = 1;
  Function(m, 3)->RightOp = 2;
  Function(m, 4)->RightOp = 4;
  Function(m, 5)->RightOp = 4;
  // Trace 34 is trace buffer 2, which the label writes as "_B2", not as "_34".
  Function(m, 7)->YTrace = 34;
  // The trace suffix appears with one amplifier only: function 2 is "Mean_2" with one and "Mean"
  // with two. Number 8 is past the last function and gives an empty label, not an error.
  struct Case {
    int32_t n;
    int16_t channels;
    const char* label;
  } cases[] = {
      {1, 1, "Mean_1"}, {2, 1, "Mean_2"}, {2, 2, "Mean"}, {3, 1, "a1+b2"}, {4, 1, "1/a4"},
      {5, 1, "atan(a4)"}, {6, 1, "Constant"}, {7, 1, "Max_B2"}, {8, 1, ""},
  };
  for (const Case& c : cases) {
    Setup::Settings.MultiChannels = c.channels;
    char label[64] = {};
    OnlineProcs::GenerateFunctionLabel(label, c.n, false);
    EXPECT_STREQ(label, c.label) << c.n;
  }
  Setup::Settings.MultiChannels = 1;
  Strings::Assign(Function(m, 3)->Name, "Sum");
  char label[64] = {};
  OnlineProcs::GenerateFunctionLabel(label, 3, false);
  EXPECT_STREQ(label, "Sum");
  // Clones are left out when stored functions only are asked for.
  Tree::SetStore(Function(m, 2), false);
  // The buffer still holds "Sum" from the call before, so an empty result also proves that the
  // label is cleared when the function is left out.
  OnlineProcs::GenerateFunctionLabel(label, 2, true);
  EXPECT_STREQ(label, "");
}

TEST_F(RecordsTest, KindChecksBringTheFieldsIntoLine) {
  // Each row gives the fields before and after the check, and what counts as valid depends on the
  // kind. A left value of -3 stays for kind 10 but becomes 1 for kind 66; a right value of -1
  // becomes 1 for kind 30 but stays for 33, which has one operand, and for 27, which has an
  // equation. Kind 53 goes back to 0, its default, and kind 90 loses both offsets and returns to
  // its default constant 0.2.
  struct Case {
    int32_t kind;
    int16_t left, right;
    int32_t xOffs, yOffs;
    double constant;
    int16_t expectLeft, expectRight;
    int32_t expectX, expectY;
    double expectConstant;
  } cases[] = {
      {90, 1, 1, 3, 4, 0.7, 1, 1, 0, 0, 0.2},
      {51, 1, 1, 3, 4, 0.7, 1, 1, 3, 4, 0.0},
      {53, 1, -2, 3, 4, 0.7, 1, 0, 3, 4, 0.0},
      {10, -3, 1, 3, 4, 0.7, -3, 1, 0, 4, 0.7},
      {66, -3, 1, 3, 4, 0.7, 1, 1, 0, 4, 0.0},
      {30, -1, -1, 3, 4, 0.7, 1, 1, 3, 4, 0.7},
      {33, 1, -1, 3, 4, 0.7, 1, -1, 3, 4, 0.7},
      {27, -1, -1, 3, 4, 0.7, -1, -1, 3, 4, 0.7},
  };
  for (const Case& c : cases) {
    OnlineFunctionRecord f{};
    f.Kind = static_cast<uint8_t>(c.kind);
    f.AvgPoints = c.left;
    f.RightOp = c.right;
    f.XOffs = c.xOffs;
    f.YOffs = c.yOffs;
    f.Constant = c.constant;
    OnlineProcs::CheckFunction(&f);
    EXPECT_EQ(f.AvgPoints, c.expectLeft) << c.kind;
    EXPECT_EQ(f.RightOp, c.expectRight) << c.kind;
    EXPECT_EQ(f.XOffs, c.expectX) << c.kind;
    EXPECT_EQ(f.YOffs, c.expectY) << c.kind;
    EXPECT_DOUBLE_EQ(f.Constant, c.expectConstant) << c.kind;
  }
  // A null record must be ignored; the call passes by returning.
  OnlineProcs::CheckFunction(nullptr);
}

TEST_F(RecordsTest, TraceReferencesBelongToTheTraceEquation) {
  NewAnalysis();
  Setup::Settings.OnlineResults = 16;
  Setup::Settings.ShownTraces = 4;
  // The parser check takes no record and works on the active function, so the cases are written
  // into that one.
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  struct Case {
    int32_t kind;
    const char* equation;
    bool evaluates;
  } cases[] = {{78, "TR[1]*2", true}, {78, "Y*2+F[1]", true}, {27, "TR[1]*2", false}, {27, "F[1]+1", true}};
  // "TR[1]*2" is accepted for kind 78 and refused for kind 27, though the text is the same;
  // references to other functions, such as F[1], work in both.
  for (const Case& c : cases) {
    f->Kind = static_cast<uint8_t>(c.kind);
    Strings::Assign(f->ParseText, Strings::CStr::Z(c.equation));
    EXPECT_EQ(OnlineProcs::CheckParserText(false), c.evaluates) << c.kind << " " << c.equation;
  }
}

// For functions that yield a whole trace, "Ramps only" and cursors relative
// to the trace exclude each other.
TEST_F(RecordsTest, RampsOnlyTakesTheCursorsToTheSegment) {
  NewAnalysis();
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  struct Case {
    int32_t kind;
    bool doFit;
    uint8_t mode, expected;
  } cases[] = {{39, true, 1, 0}, {39, false, 1, 1}, {7, true, 1, 1}, {25, true, 0, 0}};
  for (const Case& c : cases) {
    f->Kind = static_cast<uint8_t>(c.kind);
    // DoFit is the field behind "Ramps only".
    f->DoFit = c.doFit;
    f->CursorSource = c.mode;
    // The cursor source drops from 1 to 0 only for kind 39 with the switch on. With the switch
    // off, or for kind 7, which yields a single value, it stays 1.
    OnlineProcs::CheckDoFit();
    EXPECT_EQ(f->CursorSource, c.expected) << c.kind;
  }
}

TEST_F(RecordsTest, AnEquationIsTestedWithItsMessages) {
  NewAnalysis();
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  f->Kind = 27;
  // The leading blanks are there to be removed: the check writes the trimmed text back into the
  // record and rebuilds the generated name from it.
  Strings::Assign(f->ParseText, "  2*3");
  NotebookCapture::ClearLines();
  EXPECT_TRUE(OnlineProcs::CheckParserText(true));
  EXPECT_STREQ(f->ParseText, "2*3");
  EXPECT_STREQ(f->GeneratedName, "\"2*3\"");
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back().rfind("Equation result = ", 0), 0u) << Lines().back();
  // Only the digit is looked for, so the number format of the result can change without breaking
  // the test.
  EXPECT_NE(Lines().back().find('6'), std::string::npos);
  Strings::Assign(f->ParseText, "1+");
  Alert::ClearMessages();
  // With true, a failure raises exactly one message, which tells where in the text the parser
  // stopped.
  EXPECT_FALSE(OnlineProcs::CheckParserText(true));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_NE(Alert::Messages()[0].find(" at position "), std::string::npos) << Alert::Messages()[0];
  Alert::ClearMessages();
  // With false the same text is refused in silence. The messages are cleared first so that the one
  // raised above is not counted.
  EXPECT_FALSE(OnlineProcs::CheckParserText(false));
  EXPECT_TRUE(Alert::Messages().empty());
}

}  // namespace
