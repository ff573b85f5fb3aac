// The "Analysis" window on the headless screen: its items in both layouts,
// its lists and drag fields, the item check's refusals, the graph
// placement, the axis limits from online analysis, the cursor source list,
// the broadcasts, and macro playback by item name.
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/OnlineEntries.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineScale.h"
#include "analysis/ParametricPlot.h"
#include "analysis/editor/OnlineFunction.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "records/Stim.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "tests/analysis/editor/EditorSupport.h"
#include "tests/records/SweepTree.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"

namespace {

using namespace DialogTypes;
using editortest::EditorTest;

class AnalysisWindow : public EditorTest {
 protected:
  void Open(int16_t channels) {
    auto& s = Setup::Settings;
    s.MultiChannels = channels;
    s.OnlineResults = 16;
    s.OnlineSweeps = 20;
    s.ShownTraces = 3;
    s.ShownListValues = 2;
    s.DialogFontSize = 9;
    // Dialogs an earlier test left open leave the framework's list first.
    OnlineScale::Shutdown();
    OnlineEntries::Shutdown();
    OnlineFunction::Shutdown();
    OnlineDialog::InitModules();
    ASSERT_TRUE(OnlineDialog::Initialize());
    opened_ = true;
    NewAnalysis();
    OnlineDialog::BindValues();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    if (opened_) OnlineDialog::Shutdown();
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
    FileIO::OnlineIsReadOnly = false;
    EditorTest::TearDown();
  }
  static DialogItem* It(int32_t n) { return ItemOf(OnlineDialog::Dialog, n); }
  static bool Defined(int32_t n) { return It(n) != nullptr && It(n)->kind != KindNotKnown; }
  static std::vector<std::string> Entries(int32_t item) {
    std::vector<std::string> out;
    for (int16_t e = 1;; ++e) {
      char text[80] = {};
      ModDialogUt::GetListText(OnlineDialog::Dialog, item, e, text);
      if (text[0] == 0) break;
      out.push_back(text);
    }
    return out;
  }
  static MacrosTools::ExecResult Run(const std::string& text) {
    char line[256] = {};
    Strings::AssignStd(line, text);
    return MacrosTools::ExecuteString(line);
  }
  bool opened_ = false;
};

struct Placed {
  int32_t no;
  uint8_t kind;
  const char* name;
  int16_t left, top, right, bottom;
  bool macro;
};

TEST_F(AnalysisWindow, SingleChannelLayoutHasEveryItemInItsPlace) {
  Open(1);
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(OnlineDialog::Dialog, left, top, width, height);
  EXPECT_EQ(width, 429);
  EXPECT_EQ(height, 504);
  EXPECT_STREQ(OnlineDialog::Dialog.idName, "A");
  // Rectangles as top, left, bottom, right from left, bottom, width, height.
  const Placed table[] = {
      {145, KindText, "OABack", 1, 23, 426, 89, false},
      {140, KindText, "GraphWinBack", 1, 459, 426, 500, false},
      {29, KindList, "OnlineControl", 102, 4, 322, 18, true},
      {30, KindList, "WindowSwitch", -378, 93, -258, 105, true},
      {6, KindSwitch, "OA1", 44, 38, 120, 52, true},
      {12, KindSwitch, "OA4", 320, 38, 396, 52, true},
      {13, KindText, "OA4H", 306, 37, 396, 53, false},
      {51, KindSwitch, "Ana4", 320, 108, 396, 122, true},
      {66, KindFramedText, "Type", 80, 125, 174, 139, false},
      {42, KindButton, "GrSave", 4, 358, 90, 372, true},
      {37, KindSwitch, "Gr3", 277, 341, 358, 355, true},
      {40, KindList, "Gr3Active", 358, 342, 391, 354, true},
      {127, KindList, "EnX3", 373, 407, 424, 421, true},
      {133, KindList, "EnY3", 373, 423, 424, 437, true},
      {138, KindButton, "EMore3", 373, 439, 424, 453, true},
      {106, KindDrag, "XMin", 20, 407, 68, 421, true},
      {110, KindDrag, "YMin", 20, 423, 68, 437, false},
      {111, KindDrag, "YMax", 70, 423, 118, 437, false},
      {83, KindList, "CursorSource", 6, 287, 207, 301, false},
      {76, KindFramedText, "OperationH", 57, 178, 121, 192, false},
      {81, KindEditText, "ResultUnit", 281, 216, 341, 230, true},
      {82, KindText, "ResultUnitH", 219, 216, 279, 230, true},
      {3, KindMultiCheck, "GraphsLabel", 100, 461, 278, 475, false},
      {2, KindMultiCheck, "GraphWin2", 100, 485, 278, 499, true},
      {116, KindCheckBox, "SharedX", 120, 438, 198, 452, true},
  };
  for (const Placed& p : table) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(Defined(p.no));
    const DialogItem& it = *It(p.no);
    EXPECT_EQ(it.kind, p.kind);
    EXPECT_STREQ(it.name, p.name);
    EXPECT_EQ(it.rect.left, p.left);
    EXPECT_EQ(it.rect.top, p.top);
    EXPECT_EQ(it.rect.right, p.right);
    EXPECT_EQ(it.rect.bottom, p.bottom);
    EXPECT_EQ(it.macro, p.macro);
  }
  // 140 items; the six unassigned numbers stay undefined; names unique.
  std::set<std::string> names;
  int32_t defined = 0;
  for (int32_t n = 1; n <= OnlineDialog::kItems; ++n) {
    if (!Defined(n)) continue;
    ++defined;
    EXPECT_TRUE(names.insert(It(n)->name).second) << It(n)->name;
  }
  EXPECT_EQ(defined, 140);
  for (int32_t n : {43, 122, 128, 134, 139, 146}) EXPECT_FALSE(Defined(n)) << n;
  // Appearance: the bold titles, the centred and right-aligned labels, the
  // background colour of the framing panels only.
  EXPECT_EQ(It(145)->style, 1);
  EXPECT_EQ(It(97)->style, 0);
  EXPECT_EQ(It(4)->alignment, 2);
  EXPECT_EQ(It(102)->alignment, 1);
  EXPECT_EQ(It(3)->size, 9);
  EXPECT_EQ(It(114)->textLeft, 1);
  EXPECT_EQ(It(74)->alignment, 1);
  // Shown with a function, the switches name the graphs' numbers.
  EXPECT_STREQ(It(35)->text, "Graph 1");
}

TEST_F(AnalysisWindow, MultiChannelLayoutLeavesTheSingleChannelItemsUndefined) {
  Open(2);
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(OnlineDialog::Dialog, left, top, width, height);
  EXPECT_EQ(width, 429);
  EXPECT_EQ(height, 460);
  for (int32_t n : {140, 1, 2, 3, 4, 5, 31, 32, 33, 34, 37, 40, 69, 68, 92, 90, 91, 116}) {
    EXPECT_FALSE(Defined(n)) << n;
  }
  for (int32_t n : {35, 36, 38, 39, 42, 113, 124}) EXPECT_TRUE(Defined(n)) << n;
  // "Graph in Window 2" has no row here: a protocol's placement of window 2
  // changes nothing.
  OnlineBase::OnlineRoot->GraphWindow[3] = 0;
  OnlineDialog::GraphWin2 = 1u << 3;
  OnlineDialog::SetGraphWin2();
  EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[3], 0);
}

TEST_F(AnalysisWindow, ListsFollowTheConfigurationAndTheMarkerFile) {
  OnlineBase::UseAssignedPool = false;
  Open(1);
  EXPECT_EQ(Entries(29), (std::vector<std::string>{"Use Selected Method", "Auto Stim Control: Pool", "No Analysis"}));
  // Three shown traces: the names, a separator and four buffers.
  EXPECT_EQ(Entries(68).size(), 8u);
  EXPECT_EQ(Entries(68)[3], "-");
  EXPECT_EQ(Entries(68)[7], "Buffer 4");
  EXPECT_EQ(Entries(90).size(), 10u);
  EXPECT_EQ(Entries(90)[0], "Compute Theoretical Amplitude");
  EXPECT_EQ(Entries(90)[9], "Amplitude from Buffer 4");
  EXPECT_EQ(Entries(91)[9], "X-Scaling = Buffer 4");
  EXPECT_EQ(Entries(77), (std::vector<std::string>{"Use Given Value", "Get Value-1", "Get Value-2"}));
  EXPECT_EQ(Entries(78), (std::vector<std::string>{"Not Stored in Values", "Store in Value-1", "Store in Value-2"}));
  const auto entryList = Entries(124);
  ASSERT_EQ(entryList.size(), 18u);
  EXPECT_EQ(entryList[16], "-");
  EXPECT_EQ(entryList[17], "Select by index...");
  const auto anchors = Entries(84);
  ASSERT_EQ(anchors.size(), 17u);
  EXPECT_EQ(anchors[0], "Off");
  const auto cursors = Entries(83);
  ASSERT_EQ(cursors.size(), 19u);
  EXPECT_EQ(cursors[18], "Cursors: Copy from Function-16");
  EXPECT_FALSE(ModDialogUt::ItemEnabled(OnlineDialog::Dialog, 83, 3));
  EXPECT_EQ(Entries(108), (std::vector<std::string>{"Fixed", "Auto after a Series", "Auto after each Sweep", "-",
                                                    "Fixed with last Min/Max"}));
  EXPECT_EQ(Entries(117), (std::vector<std::string>{"No Wrap", "Wrap + wipe", "Wrap, no wipe"}));
  EXPECT_EQ(Entries(38), (std::vector<std::string>{"Off", "On"}));
}

TEST_F(AnalysisWindow, AssignedPoolAddsItsOnlineControlEntry) {
  OnlineBase::UseAssignedPool = true;
  Setup::Settings.ShownListValues = 0;
  Open(1);
  // InitModules read the marker file again: set it as the marker gives it.
  EXPECT_EQ(Entries(29).size(), OnlineBase::UseAssignedPool ? 4u : 3u);
}

// The file commands and the assigned pool's commands share their places:
// the online-control mode shows one set, and the method panel's title says
// which pool is shown.
TEST_F(AnalysisWindow, TheOnlineControlModeShowsItsMethodCommands) {
  Open(1);
  auto shown = [](std::initializer_list<int32_t> items) {
    std::string out;
    for (int32_t n : items) out += It(n) != nullptr && It(n)->visible ? "1" : "0";
    return out;
  };
  EXPECT_EQ(shown({18, 19, 20}), "000");
  EXPECT_EQ(shown({21, 22, 23, 24}), "1111");
  EXPECT_STREQ(It(145)->text, "Analysis Methods:  Analysis Pool");
  const bool assigned = OnlineBase::UseAssignedPool;
  const int8_t mode = Setup::Settings.OnlineControl;
  OnlineBase::UseAssignedPool = true;
  Setup::Settings.OnlineControl = 2;
  OnlineDialog::EnableOnlineControlItems();
  EXPECT_EQ(shown({18, 19, 20}), "111");
  EXPECT_EQ(shown({21, 22, 23, 24}), "0000");
  EXPECT_STREQ(It(145)->text, "Analysis Methods:  Assigned Pool");
  OnlineBase::UseAssignedPool = assigned;
  Setup::Settings.OnlineControl = mode;
  OnlineDialog::EnableOnlineControlItems();
  EXPECT_EQ(shown({21, 22, 23, 24}), "1111");
}

TEST_F(AnalysisWindow, DragFieldsAndAveragePoints) {
  Open(1);
  EXPECT_EQ(It(64)->scale, 100);
  EXPECT_EQ(It(64)->min, -1000);
  EXPECT_EQ(It(64)->max, 1000);
  EXPECT_EQ(It(88)->min, 1);
  EXPECT_EQ(It(88)->max, 251);
  EXPECT_EQ(It(74)->max, 16);
  EXPECT_EQ(It(106)->max, 9.999999999999995e31);
  Setup::Settings.OnlineResults = 1;
  OnlineDialog::SetMatrixLimits();
  EXPECT_EQ(It(74)->max, 1);
  EXPECT_EQ(It(75)->max, 1);

  struct Case {
    int32_t kind, before, after;
  } cases[] = {{77, 4, 5}, {77, 251, 251}, {77, 0, 3}, {77, 300, 251}, {99, 7, 7}, {10, 4, 4}};
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  ASSERT_NE(f, nullptr);
  for (const Case& c : cases) {
    f->Kind = static_cast<uint8_t>(c.kind);
    f->AvgPoints = static_cast<int16_t>(c.before);
    OnlineFill::MakeAvgPointsOdd();
    EXPECT_EQ(f->AvgPoints, c.after) << c.kind << " " << c.before;
  }
  OnlineFunctionRecord probe{};
  for (int32_t k : {0, 6, 29, 32}) {
    probe.Kind = static_cast<uint8_t>(k);
    EXPECT_FALSE(OnlineFill::CursorSourceVisible(probe)) << k;
  }
  for (int32_t k : {7, 25, 47, 78, 95, 105}) {
    probe.Kind = static_cast<uint8_t>(k);
    EXPECT_TRUE(OnlineFill::CursorSourceVisible(probe)) << k;
  }
}

TEST_F(AnalysisWindow, ItemCheckRefusesWhileBusyAndOnReadOnlyAnalysis) {
  Open(1);
  struct Case {
    int32_t item;
    bool acquiring, executing, readOnly;
    uint8_t mode;
    bool refused;
    const char* line;
  } cases[] = {
      {21, false, true, false, 1, true, "This analysis operation is not allowed while executing or acquiring. "},
      {44, false, true, false, 1, false, nullptr},
      {44, true, true, false, 1, true, "This analysis function is not allowed while acquiring. "},
      {42, true, false, false, 1, true, "This analysis function is not allowed while acquiring. "},
      {81, false, false, true, 1, true, "Cannot modify read-only analysis."},
      {81, false, false, true, 0, true, "Cannot modify read-only analysis."},
      {81, false, false, true, 3, true, "Cannot modify read-only analysis."},
      {81, false, false, true, 2, false, nullptr},
      {63, true, false, false, 1, true, "This analysis function is not allowed while acquiring. "},
      {81, false, false, false, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The cursor button belongs to a measurement between cursors, the
    // "Result Unit" to a function without a trace (a sweep count).
    OnlineBase::OnlineFunction->Kind = c.item == 63 ? 7 : 0;
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
    OnlineFill::UpdateFunctionKind();
    ASSERT_TRUE(It(c.item)->visible && It(c.item)->enabled);
    NotebookCapture::ClearLines();
    StimBase::State.Acquiring = c.acquiring;
    StimBase::State.ProtocolRunning = c.executing;
    FileIO::OnlineIsReadOnly = c.readOnly;
    Setup::Settings.OnlineControl = c.mode;
    StimBase::State.MethodsModified = false;
    OnlineBase::OnlineMethod->Expanded = true;
    EXPECT_EQ(OnlineDialog::CheckModification(c.item), c.refused);
    if (c.line != nullptr) {
      EXPECT_EQ(AlertLines(), std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(AlertLines().empty());
    }
    if (!c.refused && c.item == 81) {
      // Mode 2 changes the data file's copy: nothing is marked modified.
      EXPECT_EQ(StimBase::State.MethodsModified, c.mode != 2);
      EXPECT_FALSE(OnlineBase::OnlineMethod->Expanded);
    }
  }
  // Hidden or disabled items are refused without a word.
  NotebookCapture::ClearLines();
  OnlineFill::HideShow(81, false);
  StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
  FileIO::OnlineIsReadOnly = false;
  EXPECT_TRUE(OnlineDialog::CheckModification(81));
  EXPECT_TRUE(AlertLines().empty());
}

TEST_F(AnalysisWindow, GraphPlacementMovesGraphsBetweenTheWindows) {
  Open(1);
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  for (auto& w : root->GraphWindow) w = 0;
  root->GraphWindow[2] = 2;
  // Ticking box 3 of window 1 moves graph 3 from window 2 and makes it
  // the active graph.
  It(1)->part.box.lastBit = 2;
  OnlineDialog::GraphWin1 = 1u << 2;
  OnlineDialog::SetGraphWin1();
  EXPECT_EQ(root->GraphWindow[2], 1);
  EXPECT_EQ(OnlineBase::ActiveGraphIndex, 2);
  EXPECT_TRUE(root->GraphWindowsSet);
  // Unticking a box of window 1 for a graph of window 2 changes nothing.
  root->GraphWindow[5] = 2;
  It(1)->part.box.lastBit = 5;
  OnlineDialog::GraphWin1 = 1u << 2;
  OnlineDialog::SetGraphWin1();
  EXPECT_EQ(root->GraphWindow[5], 2);
  OnlineDialog::UpdateGraphWin2();
  EXPECT_EQ(OnlineDialog::GraphWin2, 1u << 5);
  // Unticking graph 3 in window 1 takes it out of both windows.
  OnlineDialog::GraphWin1 = 0;
  OnlineDialog::SetGraphWin1();
  EXPECT_EQ(root->GraphWindow[2], 0);
  // The graph-number row marks the active graph.
  OnlineBase::ActiveGraphIndex = 4;
  OnlineDialog::UpdateActiveGraph();
  EXPECT_EQ(It(3)->markFirst, 4);
  EXPECT_EQ(It(3)->digits, 12);
}

TEST_F(AnalysisWindow, AxisLimitsFromOnlineAnalysisKeepFixedAxes) {
  Open(1);
  OnlineGraphRecord g{};
  g.XScaling.ScaleMode = 0;
  g.XScaling.Min = -1;
  OnlineDialog::SetMinValue(g, 5, true);
  EXPECT_EQ(g.XScaling.Min, -1);
  g.YScaling.ScaleMode = 2;
  g.YScaling.Min = std::nan("");
  OnlineDialog::SetMinValue(g, 3, false);
  EXPECT_EQ(g.YScaling.Min, 3);
  OnlineDialog::SetMinValue(g, std::nan(""), false);
  EXPECT_TRUE(std::isnan(g.YScaling.Min));
  g.YScaling.ScaleMode = 1;
  OnlineDialog::SetMaxValue(g, 40, false);
  EXPECT_EQ(g.YScaling.Max, 40);
}

TEST_F(AnalysisWindow, CursorSourceListMapsToModeAndSource) {
  Open(1);
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineFunctionRecord* first = Function(m, 1);
  OnlineFunctionRecord* second = Add(m, 10);
  first->LBound = 0.2;
  first->RBound = 0.7;
  first->CursorSource = 1;
  OnlineProcs::DoSetActiveFunction(2);
  ASSERT_EQ(OnlineBase::OnlineFunction, second);
  OnlineDialog::BindValues();
  // Copy from function 1: source 1, its mode and bounds copied.
  auto choose = [&](uint8_t entry) {
    ModDialog::StoreItemValue(OnlineDialog::Dialog, 83, OnlineDialog::Dialog.lastValue, false);
    EXPECT_TRUE(DialogTypes::StoreReal(*It(83), entry));
    OnlineDialog::SetCursorSource();
  };
  choose(3);
  EXPECT_EQ(second->CursorFunction, 1);
  EXPECT_EQ(second->CursorSource, 1);  // the source's mode comes with its bounds
  EXPECT_EQ(second->LBound, 0.2);
  EXPECT_EQ(second->RBound, 0.7);
  OnlineDialog::UpdateCursorSource();
  // Its own index restores the previous entry and changes nothing.
  choose(4);
  EXPECT_EQ(second->CursorFunction, 1);
  // Relative to the trace.
  choose(1);
  EXPECT_EQ(second->CursorSource, 1);
  EXPECT_EQ(second->CursorFunction, 0);
  choose(0);
  EXPECT_EQ(second->CursorSource, 0);
}

TEST_F(AnalysisWindow, BroadcastsShowAndHideTheWindowSwitchList) {
  Open(1);
  EXPECT_EQ(It(30)->rect.left, -378);
  EXPECT_TRUE(OnlineDialog::BroadcastCall(5));
  EXPECT_EQ(It(30)->rect.left, 258);
  EXPECT_EQ(It(30)->rect.right, 378);
  EXPECT_TRUE(OnlineDialog::BroadcastCall(4));
  EXPECT_TRUE(OnlineDialog::BroadcastCall(7));
  EXPECT_EQ(It(30)->rect.left, 258);
  EXPECT_TRUE(OnlineDialog::BroadcastCall(6));
  EXPECT_EQ(It(30)->rect.left, -378);
  // The scale lists' closed texts.
  EXPECT_TRUE(DialogTypes::StoreReal(*It(108), 2));
  OnlineDialog::ScaleFrameProc(108);
  EXPECT_STREQ(It(108)->text, "Auto Swp.");
}

// A method stored without functions gets the default function when the
// file is loaded: deleting the method before it in the window leaves it the
// active method with its own function to edit.
TEST_F(AnalysisWindow, AMethodStoredWithoutFunctionsGetsOneOnLoad) {
  Open(1);
  Strings::Assign(Method(1)->Name, "A");
  MethodWith("B", {});
  ASSERT_EQ(Kinds(Method(2)), std::vector<int32_t>{});
  StoreAnalysis(P("ab.onl"));
  Strings::AssignStd(Setup::Settings.OnlineFile, P("ab.onl"));
  ASSERT_TRUE(OnlineProcs::Load(false));
  ASSERT_EQ(MethodNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Kinds(Method(2)), std::vector<int32_t>{7});
  ASSERT_EQ(OnlineBase::OnlineMethod, Method(1));
  // "Delete" in the window, answered "Yes".
  Alert::QueueAnswers({1});
  ASSERT_EQ(Run("A  Delete"), MacrosTools::ExecResult::Done);
  ASSERT_EQ(MethodNames(), std::vector<std::string>{"B"});
  EXPECT_EQ(OnlineBase::OnlineMethod, Method(1));
  ASSERT_EQ(OnlineBase::OnlineFunction, Function(Method(1), 1));
  // Edited in the window: the name of its function.
  ASSERT_EQ(Run("A  FName  \"peak\""), MacrosTools::ExecResult::Done);
  EXPECT_STREQ(Function(Method(1), 1)->Name, "peak");
}

// The function items follow the active function's kind, chosen in the
// "Function Type" dialog: which are shown, which enabled, the texts of
// "Type" and "OperationH", and the "Constant" field's format.
TEST_F(AnalysisWindow, FunctionItemsFollowTheKind) {
  Open(1);
  enum : int32_t {
    kY = 1 << 0, kUnit = 1 << 1, kLeft = 1 << 2, kSource = 1 << 3, kOperation = 1 << 4, kRight = 1 << 5,
    kConst = 1 << 6, kOut = 1 << 7, kFit = 1 << 8, kBase = 1 << 9, kSearch = 1 << 10, kEquation = 1 << 11,
    kAverage = 1 << 12, kCurSource = 1 << 13, kAnchor = 1 << 14, kXAmpl = 1 << 15, kXScale = 1 << 16,
  };
  enum : int32_t { eX = 1 << 0, eY = 1 << 1, eBounds = 1 << 2, eButton = 1 << 3 };
  struct Shown {
    int32_t flag;
    std::vector<int32_t> items;
  };
  const Shown shown[] = {
      {kY, {68, 69}},       {kUnit, {81, 82}},     {kLeft, {74}},        {kSource, {77}},     {kOperation, {76}},
      {kRight, {75}},       {kConst, {73}},        {kOut, {80, 78}},     {kFit, {79}},        {kBase, {86}},
      {kSearch, {87}},      {kEquation, {93, 94, 95}}, {kAverage, {88, 89}}, {kCurSource, {83}}, {kAnchor, {84, 85}},
      {kXAmpl, {90, 92}},   {kXScale, {91}},
  };
  const struct {
    int32_t item, flag;
  } enabled[] = {{70, eX}, {71, eY}, {64, eBounds}, {65, eBounds}, {63, eButton}};
  struct Case {
    int32_t kind;
    int32_t shown, enabled;
    const char* type;
    const char* operation;
  };
  const Case cases[] = {
      {0, kUnit | kOut, 0, "Sweep Count", "Sweep Count"},
      {7, kY | kOut | kFit | kBase | kCurSource | kAnchor, eY | eBounds | eButton, "Extremum", "Extremum"},
      {27, kUnit | kOut | kEquation, 0, "Math-Equation", "Math-Equation"},
      {51, kUnit | kAverage, 0, "Histo Bins", "Histo Bins"},
      {77, kY | kOut | kSource | kConst | kSearch | kAverage | kCurSource | kAnchor, eY | eBounds | eButton,
       "Thresh_t", "Thresh_t"},
      {89, kY | kOut | kConst | kOperation | kCurSource, eY | eBounds | eButton, "AP Rise Time", "Threshold"},
      {98, kY | kOut | kSource | kConst, 0, "Y(x)", "Y(x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(Run("A  ChangeFuncKind"), MacrosTools::ExecResult::Done);
    ASSERT_TRUE(OnlineFunction::IsOpen());
    ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::ItemOfKind(c.kind));
    ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::kDone);
    ASSERT_EQ(OnlineBase::OnlineFunction->Kind, c.kind);
    for (const Shown& s : shown) {
      for (int32_t item : s.items) EXPECT_EQ(It(item)->visible, (c.shown & s.flag) != 0) << It(item)->name;
    }
    for (const auto& e : enabled) {
      EXPECT_TRUE(It(e.item)->visible) << It(e.item)->name;
      EXPECT_EQ(It(e.item)->enabled, (c.enabled & e.flag) != 0) << It(e.item)->name;
    }
    EXPECT_STREQ(It(66)->text, c.type);
    EXPECT_STREQ(It(76)->text, c.operation);
    if ((c.shown & kConst) != 0) {
      const bool percent = c.kind == 89;
      EXPECT_STREQ(It(73)->unit, percent ? " %" : "");
      EXPECT_EQ(It(73)->numberFormat, percent ? 1 : 3);
      EXPECT_EQ(It(73)->scale, percent ? 100 : 1);
      EXPECT_EQ(It(73)->min, percent ? 0.01 : -9.999999999999995e31);
      EXPECT_EQ(It(73)->max, percent ? 0.99 : 9.999999999999995e31);
    }
    if ((c.shown & kSource) != 0) {
      EXPECT_EQ(Entries(77).front(), "Use Given Value");
    }
    if ((c.shown & kAverage) != 0) {
      EXPECT_STREQ(It(89)->text, c.kind == 51 ? "Histogram Bins" : "Average Points");
    }
    if ((c.shown & kFit) != 0) {
      EXPECT_STREQ(It(79)->text, "Fit");
    }
  }
  // A constant taken from a user value hides the field; a constant kind
  // names its first entry so.
  OnlineBase::OnlineFunction->SourceVal = 2;
  OnlineFill::UpdateFunctionKind();
  EXPECT_FALSE(It(73)->visible);
}

// An item of a property dialog acting as a macro plays it back.
void Play(DialogRecord& dialog, int32_t item, DialogTypes::MacroValue value = {}) {
  DialogTypes::MacroItem step{};
  DialogTypes::ClearMacroItem(step);
  step.item = static_cast<int16_t>(item);
  step.value = value;
  ModDialogTools::WasRelativeChange = false;
  ModDialog::PlaybackItem(dialog, step, true);
}

// Marker Properties with two amplifiers: a colour picked with "Set Color"
// and the marker "Star" on graph 1's first entry reach, after Done, the
// copy of graph 1 that shows the second amplifier (graph 3). Scale
// Properties: with "Share X-axis" on, Done gives the window's other graph
// the new X axis.
TEST_F(AnalysisWindow, PropertyDialogsReachTheCopiesAndTheSharedAxis) {
  Open(2);
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineProcs::ReInitialize(false);
  ASSERT_TRUE(m->Expanded);
  OnlineBase::ActiveGraphIndex = 0;
  ASSERT_EQ(Run("A  EMore0"), MacrosTools::ExecResult::Done);
  ASSERT_TRUE(OnlineEntries::Dialog.visible);
  DialogTypes::MacroValue star{};
  star.pair.word = 2;
  star.pair.second = 0b10;
  Play(OnlineEntries::Dialog, OnlineEntries::kType, star);
  Script({[](dialogtest::DialogRef d, int16_t& answer) {
    ToolkitDialogs::SetDialogItemText(d, 6, "65535");
    ToolkitDialogs::SetDialogItemText(d, 8, "0");
    ToolkitDialogs::SetDialogItemText(d, 10, "4096");
    answer = 1;
  }});
  Play(OnlineEntries::Dialog, OnlineEntries::kColor);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].templateId, 3900) << "the colour picker";
  Play(OnlineEntries::Dialog, OnlineEntries::kDone);
  EXPECT_FALSE(OnlineEntries::Dialog.visible);
  for (int32_t g : {0, 2}) {
    SCOPED_TRACE(g);
    const OnlineEntryRecord& e = m->Graph[g].Entry[0];
    EXPECT_EQ(e.MarkerType, 2);
    EXPECT_EQ(e.Color[0], 65535);
    EXPECT_EQ(e.Color[1], 0);
    EXPECT_EQ(e.Color[2], 4096);
  }
  EXPECT_TRUE(m->Expanded);

  // Scale Properties of graph 1 with the X axis shared in its window.
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  root->GraphWindow[0] = root->GraphWindow[1] = 1;
  m->Graph[0].On = m->Graph[1].On = true;
  m->Graph[0].XScaling.Grid = m->Graph[1].XScaling.Grid = false;
  OnlineProcs::SetSharedX(true);
  ASSERT_TRUE(m->ShareX1);
  ASSERT_EQ(Run("A  ScMore"), MacrosTools::ExecResult::Done);
  ASSERT_TRUE(OnlineScale::Dialog.visible);
  DialogTypes::MacroValue on{};
  on.boolean = true;
  Play(OnlineScale::Dialog, OnlineScale::kXGrid, on);
  Play(OnlineScale::Dialog, OnlineScale::kDone);
  EXPECT_TRUE(m->Graph[0].XScaling.Grid);
  EXPECT_TRUE(m->Graph[1].XScaling.Grid) << "the shared X axis";
  EXPECT_TRUE(m->Graph[2].XScaling.Grid) << "the second amplifier's copy";
}

// A histogram made with "New": its "Histo Bins" partner gets 128 bins, and
// the histogram of an analysed sweep is there to be drawn, 128 points of
// counts over their bins.
TEST_F(AnalysisWindow, ANewHistogramHasBinsAndIsDrawn) {
  Open(1);
  Setup::Settings.OnlineControl = 0;  // the active method analyses
  Setup::Settings.OnlineMaxSwp = 10;
  OnlineRun::InitModule();
  OnlineRun::ReallocateMatrix(Setup::Settings.OnlineSweeps, Setup::Settings.OnlineResults);
  auto make = [&](int32_t kind) {
    EXPECT_EQ(Run("A  NewFunction"), MacrosTools::ExecResult::Done);
    ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::ItemOfKind(kind));
    ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::kDone);
    OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
    EXPECT_EQ(f->Kind, kind);
    return f;
  };
  OnlineFunctionRecord* counts = make(50);
  OnlineFunctionRecord* bins = make(51);
  ASSERT_EQ(bins->AvgPoints, 128);
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineBase::OnlineRoot->GraphWindow[0] = 1;
  OnlineGraphRecord& g = m->Graph[0];
  g.On = true;
  g.Entry[0].On = true;
  g.Entry[0].XFunction = static_cast<int16_t>(Tree::GetEntry(bins));
  g.Entry[0].YFunction = static_cast<int16_t>(Tree::GetEntry(counts));
  for (int32_t e = 1; e < 4; ++e) g.Entry[e].On = false;
  // One sweep of 1000 samples of one stimulus segment, a ramp over its Y
  // range.
  Tree::TreeDescriptor* stimTree =
      Tree::Define("HistoStim.KD", Stim::Levels, Stim::RamSizes, Stim::RamSizes, nullptr, nullptr, nullptr);
  ASSERT_NE(stimTree, nullptr);
  auto* stimRoot = static_cast<StimRootRecord*>(Tree::Create(stimTree, nullptr));
  auto* stim = static_cast<StimulationRecord*>(Tree::Create(stimTree, stimRoot));
  stim->NumberSweeps = 1;
  stim->SampleInterval = 1e-4;
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(stimTree, stim));
  channel->DacKind = 1;
  channel->CompressionFactor = 1;
  channel->LinkedChannel = 1;
  channel->RelevantXSegment = 1;
  channel->RelevantYSegment = 1;
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, channel));
  segment->SegmentClass = Stim::Constant;
  segment->StoreKind = Stim::Stored;
  segment->Duration = 0.1;
  segment->DeltaVFactor = segment->DeltaTFactor = 1;
  StimBase::State.DataFile.StimRoot = stimRoot;
  auto data = std::make_unique<sweeptree::DataTree>("HistoData.KD");
  ASSERT_TRUE(data->Ready());
  SeriesRecord* series = data->series;
  SweepRecord* sweep = data->AddSweep();
  ASSERT_NE(sweep, nullptr);
  sweep->StimIndex = 1;
  std::vector<float> samples(1000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) * 1e-3f - 0.5f;
  TraceRecord* trace = data->AddTrace(sweep, 1);
  ASSERT_NE(trace, nullptr);
  trace->XInterval = 1e-4;
  trace->YRange = 1.0;
  trace->SourceChannel = trace->DAChannel = 1;
  Strings::Assign(trace->YUnit, "A");
  Strings::Assign(trace->XUnit, "s");
  ASSERT_NE(data->Hold(trace, samples), nullptr);
  StimBase::State.DataFile.ViveroRoot = data->root;
  OnlineRun::OnlineAnalysis(series, sweep, stim, true, true);
  const SeriesRecord* s = nullptr;
  const SweepRecord* w = nullptr;
  const float *xs = nullptr, *ys = nullptr;
  const double *xl = nullptr, *yl = nullptr;
  int32_t count = 0;
  bool isLong = false;
  EXPECT_TRUE(ParametricPlot::LoadOne(0, 0, 0, s, w, xs, ys, xl, yl, count, isLong));
  EXPECT_EQ(count, 128);
  StimBase::State.DataFile.ViveroRoot = nullptr;
  ParametricPlot::Shutdown();
  OnlineRun::InitModule();
  StimBase::State.DataFile.StimRoot = nullptr;
  data.reset();
  Tree::Shutdown(stimTree);
}

TEST_F(AnalysisWindow, MacroLinesPlayBackByItemName) {
  Open(1);
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  Add(m, 10);
  const int32_t before = Tree::Entries(m);
  // "New" function opens the Function Type dialog; "Done" keeps it (a
  // sweep count: a function without a trace has a "Result Unit").
  ASSERT_EQ(Run("A  NewFunction"), MacrosTools::ExecResult::Done) << ::testing::PrintToString(Lines());
  EXPECT_EQ(Tree::Entries(m), before + 1);
  EXPECT_TRUE(OnlineFunction::IsOpen());
  ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::ItemOfKind(0));
  ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::kDone);
  EXPECT_FALSE(OnlineFunction::IsOpen());
  // Unit typed into "ResultUnit".
  ASSERT_EQ(Run("A  ResultUnit  \"mV\""), MacrosTools::ExecResult::Done);
  EXPECT_STREQ(OnlineBase::OnlineFunction->ResultUnit, "mV");
  // The fields keep as many characters as the record holds: a unit of 8 and
  // a name of 32, without an end mark then; longer texts are cut there.
  const auto whole = [](const char* field, size_t cap) { return std::string(field, strnlen(field, cap)); };
  OnlineFunctionRecord* typedInto = OnlineBase::OnlineFunction;
  ASSERT_EQ(Run("A  ResultUnit  \"mV/pA*ms\""), MacrosTools::ExecResult::Done);
  EXPECT_EQ(whole(typedInto->ResultUnit, sizeof typedInto->ResultUnit), "mV/pA*ms");
  ASSERT_EQ(Run("A  FName  \"abcdefghijklmnopqrstuvwxyz0123456789\""), MacrosTools::ExecResult::Done);
  EXPECT_EQ(whole(typedInto->Name, sizeof typedInto->Name), "abcdefghijklmnopqrstuvwxyz012345");
  // Refused while acquiring, with the Notebook line.
  StimBase::State.Acquiring = true;
  NotebookCapture::ClearLines();
  Run("A  NewFunction");
  EXPECT_EQ(Tree::Entries(m), before + 1);
  EXPECT_EQ(AlertLines(), std::vector<std::string>{
                              "This analysis operation is not allowed while executing or acquiring. "});
  StimBase::State.Acquiring = false;
  // The unit and name that fill their fields read back whole.
  {
    const int32_t method = Tree::GetEntry(OnlineBase::OnlineMethod);
    const int32_t function = Tree::GetEntry(OnlineBase::OnlineFunction);
    StoreAnalysis(P("unit.onl"));
    Setup::Settings.Header.NeverStored = false;
    Strings::AssignStd(Setup::Settings.OnlineFile, P("unit.onl"));
    ASSERT_TRUE(OnlineProcs::Load(false));
    const OnlineFunctionRecord* read = Function(Method(method), function);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(whole(read->ResultUnit, sizeof read->ResultUnit), "mV/pA*ms");
    EXPECT_EQ(whole(read->Name, sizeof read->Name), "abcdefghijklmnopqrstuvwxyz012345");
  }
}

// "Cursor Bounds (%)": the active function's bounds become the
// oscilloscope's cursors; bounds that cannot be edited there are reset to
// the whole range first; a parametric trace needs cursors relative to the
// trace.
TEST_F(AnalysisWindow, CursorBoundsAreShownInTheOscilloscope) {
  Open(1);
  TreeHandle trees{};
  ASSERT_TRUE(TreeTools::CreateTrees(trees));
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  ASSERT_TRUE(TreeTools::AddGroup(trees.ViveroTree, trees.ViveroRoot, group, 1, 0));
  ASSERT_TRUE(TreeTools::AddSeries(trees.ViveroTree, group, series, 1));
  ASSERT_TRUE(TreeTools::AddSweep(trees.ViveroTree, series, sweep, 1));
  ASSERT_TRUE(TreeTools::AddTrace(trees.ViveroTree, sweep, trace, 1));
  trace->TraceCount = 1;
  trace->TimeCourse = true;
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  f->YTrace = 1;
  f->LBound = 0.3;
  f->RBound = 0.6;
  f->CursorFunction = 0;
  // Nothing before a sweep was drawn.
  Display::Last = {};
  StimBase::State.CursorsFromAnalysis = false;
  OnlineDialog::SetCursor();
  EXPECT_FALSE(StimBase::State.CursorsFromAnalysis);
  Display::Last.Sweep = sweep;
  Display::Last.Series = series;
  Display::Last.Valid = true;
  OnlineDialog::SetCursor();
  EXPECT_TRUE(StimBase::State.CursorsFromAnalysis);
  EXPECT_EQ(f->LBound, 0.3);
  EXPECT_EQ(f->RBound, 0.6);
  // Bounds the kind does not let the user edit: the whole range.
  It(OnlineDialog::kLBound)->enabled = false;
  OnlineDialog::SetCursor();
  EXPECT_EQ(f->LBound, 0.0);
  EXPECT_EQ(f->RBound, 1.0);
  Display::Last = {};
  StimBase::State.CursorsFromAnalysis = false;
  CursorUt::CursorBoundsFixed = false;
  TreeTools::DeleteTrees(trees);
}

}  // namespace

// Scale Properties and Marker Properties edit the graph of the method that
// was active when they opened. When that method is deleted in the Analysis
// window while the dialog stays open, Done has no graph left to write: the
// method that remains, and one made after the deletion, keep their graphs
// as they were.
TEST_F(AnalysisWindow, PropertiesDoneAfterTheirMethodWasDeletedChangeNoOtherMethod) {
  struct Case {
    const char* name;
    const char* open;
    DialogRecord* dialog;
    int32_t done;
  };
  const Case cases[] = {
      {"Scale Properties", "A  ScMore", &OnlineScale::Dialog, OnlineScale::kDone},
      {"Marker Properties", "A  EMore0", &OnlineEntries::Dialog, OnlineEntries::kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(1);
    Strings::Assign(Method(1)->Name, "A");
    Strings::Assign(Method(1)->Graph[0].Header, "alpha");
    Method(1)->Graph[0].Entry[0].MarkerType = 5;
    Method(1)->Graph[0].Entry[0].MarkerSize = 17;
    MethodWith("B", {});
    OnlineBase::OnlineMethod = Method(1);
    OnlineBase::ActiveMethodIndex = 1;
    OnlineBase::ActiveGraphIndex = 0;
    ASSERT_EQ(Run(c.open), MacrosTools::ExecResult::Done);
    ASSERT_TRUE(c.dialog->visible);
    Alert::QueueAnswers({1});
    ASSERT_EQ(Run("A  Delete"), MacrosTools::ExecResult::Done);
    ASSERT_EQ(MethodNames(), std::vector<std::string>{"B"});
    OnlineMethodRecord* made = MethodWith("C", {});
    const OnlineGraphRecord keptB = Method(1)->Graph[0];
    const OnlineGraphRecord keptC = made->Graph[0];
    Play(*c.dialog, c.done);
    EXPECT_EQ(std::memcmp(&Method(1)->Graph[0], &keptB, sizeof keptB), 0) << "method B";
    EXPECT_STREQ(made->Graph[0].Header, keptC.Header) << "method C took the deleted method's title";
    EXPECT_EQ(made->Graph[0].Entry[0].MarkerSize, keptC.Entry[0].MarkerSize)
        << "method C took the deleted method's marker";
    EXPECT_EQ(std::memcmp(&made->Graph[0], &keptC, sizeof keptC), 0) << "method C";
    OnlineDialog::Shutdown();
    opened_ = false;
  }
}
