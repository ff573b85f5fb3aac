// The two analysis windows on the headless screen: the layout of their
// cells, the points drawn for each analysed sweep, and the start of the
// analysis with the configured method file.
#include "analysis/OnlineGraphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/ParametricPlot.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFunction.h"
#include "analysis/editor/OnlineProcs.h"
#include "shell/WindowSwitch.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "tests/analysis/RunFixture.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Mouse.h"

namespace {

using namespace analysistest;

class GraphWindowTest : public OnlineRunTest {
 protected:
  void SetUp() override {
    // The framework's start releases the heap a marker tree of an earlier
    // test lives in.
    Tree::Shutdown(StimBase::State.DataFile.MarkerTree);
    StimBase::State.DataFile.MarkerTree = nullptr;
    framework_.Up();
    OnlineRunTest::SetUp();
    auto& s = Setup::Settings;
    s.DialogFontSize = 9;
    s.Graph1Show = s.Graph2Show = true;
    s.Graph1Width = s.Graph2Width = 400;
    s.Graph1Height = s.Graph2Height = 300;
    s.Graph1Left = 20;
    s.Graph1Top = 60;
    s.Graph2Left = 440;
    s.Graph2Top = 60;
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    read_ = OnlineGraphs::ReadMouse;
    clock_ = OnlineGraphs::Clock;
    poll_ = OnlineGraphs::Poll;
    ASSERT_TRUE(OnlineGraphs::Initialize());
  }
  void TearDown() override {
    OnlineGraphs::ReadMouse = read_;
    OnlineGraphs::Clock = clock_;
    OnlineGraphs::Poll = poll_;
    OnlineGraphs::Shutdown();
    OnlineRunTest::TearDown();
    framework_.Down();
  }
  // Whether a pixel within one of the world point of graph g's data area
  // has the colour.
  bool Near(int32_t g, double x, double y, uint32_t colour) {
    Graphics::GraphicsWindow* w = OnlineGraphs::GraphDescr[g].Graph.DataWindow;
    if (w == nullptr) return false;
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(w, x, y, h, v);
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
    for (int dv = -1; dv <= 1; ++dv) {
      for (int dh = -1; dh <= 1; ++dh) {
        if ((ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h + dh), static_cast<int16_t>(v + dv)) & 0xFFFFFF) ==
            colour) {
          return true;
        }
      }
    }
    return false;
  }
  frametest::HeldFramework framework_;
  OnlineGraphs::ReadProc read_ = nullptr;
  OnlineGraphs::ClockProc clock_ = nullptr;
  OnlineGraphs::PollProc poll_ = nullptr;
};

TEST_F(GraphWindowTest, GraphsAreStackedInCellsOfTheirWindow) {
  Add(0);
  for (int32_t g : {0, 2, 5, 7}) {
    analysis.root->GraphWindow[g] = g == 7 ? 2 : 1;
    analysis.method->Graph[g].On = g != 2;  // a graph switched off keeps its row
    analysis.method->Graph[g].Entry[0].On = true;
  }
  Analyse(0);
  const OnlineGraphDescriptor* d = OnlineGraphs::GraphDescr;
  ASSERT_NE(d[0].PlotWindow, nullptr);
  ASSERT_NE(d[5].PlotWindow, nullptr);
  ASSERT_NE(d[7].PlotWindow, nullptr);
  const int32_t cell = d[0].PlotWindow->bottom - d[0].PlotWindow->top + 1;
  EXPECT_NEAR(cell, 100, 2);  // a third of the window
  EXPECT_NEAR(d[5].PlotWindow->top - d[0].PlotWindow->top, 200, 2);  // the third row
  EXPECT_NEAR(d[7].PlotWindow->bottom - d[7].PlotWindow->top + 1, 300, 2);  // window 2: one cell
  EXPECT_EQ(OnlineGraphs::WindowMaxSize(0), 400);
  EXPECT_EQ(OnlineGraphs::WindowMaxSize(3), 0);  // in no window
}

// The graphs are drawn in the configured analysis font ("Analysis Font" of
// the Fonts dialog), not in the dialog font: a larger analysis font widens
// the margin left of the data area.
TEST_F(GraphWindowTest, GraphsUseTheConfiguredAnalysisFont) {
  Add(0);
  analysis.root->GraphWindow[0] = 1;
  analysis.method->Graph[0].On = true;
  analysis.method->Graph[0].Entry[0].On = true;
  auto& s = Setup::Settings;
  s.DialogFontSize = 9;
  double margin[2] = {};
  for (int32_t k = 0; k < 2; ++k) {
    s.OnlineFontSize = static_cast<int16_t>(k == 0 ? 9 : 18);
    OnlineGraphs::MarkAsChanged(1);
    Analyse(k);
    const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    ASSERT_NE(d.Graph.DataWindow, nullptr);
    EXPECT_EQ(d.Graph.FontSize, s.OnlineFontSize);
    margin[k] = d.Graph.DataWindow->left - d.PlotWindow->left;
  }
  EXPECT_GT(margin[1], margin[0] * 1.5);
  // A font changed in the Fonts dialog (broadcast 3) lays the graphs out
  // again in it.
  s.OnlineFontSize = 12;
  ModDialog::DoBroadcast(3);
  EXPECT_EQ(OnlineGraphs::GraphDescr[0].Graph.FontSize, 12);
}

// New dialog colours (broadcast 2) and a new dialog font (broadcast 3)
// reach the items of both windows.
TEST_F(GraphWindowTest, NewDialogColoursAndFontReachBothWindows) {
  auto& s = Setup::Settings;
  const Setup::RGB savedText = s.TextRGB;
  s.TextRGB = Setup::RGB{1000, 2000, 3000};
  ModDialog::DoBroadcast(2);
  for (DialogTypes::DialogRecord* d : {&OnlineGraphs::GraphDialog1, &OnlineGraphs::GraphDialog2}) {
    const DialogTypes::DialogItem* list = DialogTypes::ItemOf(*d, OnlineGraphs::WindowSwitchItem);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->backColor.red, 1000);
    EXPECT_EQ(list->backColor.blue, 3000);
  }
  s.TextRGB = savedText;
  const int16_t before = DialogTypes::ItemOf(OnlineGraphs::GraphDialog2, OnlineGraphs::WindowSwitchItem)->size;
  ASSERT_GT(before, 0);
  s.DialogFontSize = static_cast<int16_t>(2 * before);
  ModDialog::DoBroadcast(3);
  for (DialogTypes::DialogRecord* d : {&OnlineGraphs::GraphDialog1, &OnlineGraphs::GraphDialog2}) {
    EXPECT_EQ(DialogTypes::ItemOf(*d, OnlineGraphs::WindowSwitchItem)->size, 2 * before);
  }
}

// With two amplifiers window 1 is a grid of rows per amplifier: graphs 0
// and 1 side by side, graphs 2 and 3 in the second row; with graph 0 off,
// graph 1 takes the only column.
TEST_F(GraphWindowTest, TwoAmplifiersLayOutAGrid) {
  Setup::Settings.MultiChannels = 2;
  Add(0);
  for (int32_t g = 0; g < 4; ++g) {
    analysis.root->GraphWindow[g] = 1;
    analysis.method->Graph[g].On = true;
    analysis.method->Graph[g].Entry[0].On = true;
  }
  Analyse(0);
  const OnlineGraphDescriptor* d = OnlineGraphs::GraphDescr;
  ASSERT_NE(d[3].PlotWindow, nullptr);
  EXPECT_NEAR(d[1].PlotWindow->left - d[0].PlotWindow->left, 200, 2);
  EXPECT_NEAR(d[2].PlotWindow->top - d[0].PlotWindow->top, 150, 2);
  EXPECT_EQ(d[3].PlotWindow->left, d[1].PlotWindow->left);
  analysis.method->Graph[0].On = false;
  OnlineGraphs::MarkAsChanged(1);
  Analyse(0);
  ASSERT_NE(d[1].PlotWindow, nullptr);
  EXPECT_NEAR(d[1].PlotWindow->right - d[1].PlotWindow->left + 1, 400, 2);
  Setup::Settings.MultiChannels = 0;
}

// The layout counts amplifiers as the analysis editor and the window list
// do ("Multi-Channels"): a double amplifier board without it offers
// "Analysis Window 2", and a graph placed there gets its cell there; the
// graphs after it in window 1 are laid out too.
TEST_F(GraphWindowTest, BoardsWithoutMultiChannelsKeepBothWindows) {
  Setup::Settings.AmplBoards = 2;
  Setup::Settings.MultiChannels = 0;
  Add(0);
  const uint8_t windows[3] = {1, 2, 1};
  for (int32_t g = 0; g < 3; ++g) {
    analysis.root->GraphWindow[g] = windows[g];
    analysis.method->Graph[g].On = true;
    analysis.method->Graph[g].Entry[0].On = true;
  }
  Analyse(0);
  const OnlineGraphDescriptor* d = OnlineGraphs::GraphDescr;
  ASSERT_NE(d[0].PlotWindow, nullptr);
  ASSERT_NE(d[1].PlotWindow, nullptr) << "graph 1 in window 2";
  ASSERT_NE(d[2].PlotWindow, nullptr) << "graph 2 in window 1";
  EXPECT_NEAR(d[1].PlotWindow->bottom - d[1].PlotWindow->top + 1, 300, 2);  // window 2: one cell
  EXPECT_NEAR(d[2].PlotWindow->top - d[0].PlotWindow->top, 150, 2);         // window 1: two rows
  Setup::Settings.AmplBoards = 0;
}

// Done in Scale Properties redraws the active graph with the axis mode
// chosen: the graph is laid out again, so the drawing layer's axis takes
// the new type at once (and the stored points are drawn on it); a graph
// placed in the window and switched on since the last sweep gets its cell
// at the window's next redraw.
TEST_F(GraphWindowTest, ARedrawLaysTheGraphsOutAgain) {
  OnlineDialog::InstallOnlineCalls();
  Add(0);
  analysis.root->GraphWindow[0] = 1;
  OnlineGraphRecord& g = analysis.method->Graph[0];
  g.On = true;
  g.Entry[0].On = true;
  OnlineBase::ActiveGraphIndex = 0;
  for (int32_t k = 0; k < 3; ++k) Analyse(k);
  const OnlineGraphDescriptor* d = OnlineGraphs::GraphDescr;
  ASSERT_NE(d[0].PlotWindow, nullptr);
  ASSERT_EQ(d[0].Graph.YAxis.AxisType, 0);
  EXPECT_EQ(d[1].PlotWindow, nullptr);  // in no window

  OnlineScale::ModuleInit();
  OnlineScale::InitModule();
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  DialogTypes::MacroItem step{};
  DialogTypes::ClearMacroItem(step);
  step.item = OnlineScale::kYType;
  step.value.pair.word = 1;  // "log"
  step.value.pair.second = 0b10;
  ModDialogTools::WasRelativeChange = false;
  ModDialog::PlaybackItem(OnlineScale::Dialog, step, true);
  DialogTypes::ClearMacroItem(step);
  step.item = OnlineScale::kDone;
  ModDialog::PlaybackItem(OnlineScale::Dialog, step, true);
  EXPECT_EQ(g.YScaling.AxisType, 1);
  EXPECT_EQ(d[0].Graph.YAxis.AxisType, 1) << "the drawn graph's Y axis";

  analysis.root->GraphWindow[1] = 1;
  analysis.method->Graph[1].On = true;
  analysis.method->Graph[1].Entry[0].On = true;
  OnlineRun::DrawLast(1);
  ASSERT_NE(d[1].PlotWindow, nullptr) << "the graph placed";
  EXPECT_NEAR(d[1].PlotWindow->top - d[0].PlotWindow->top, 150, 2);
  OnlineScale::Shutdown();
}

// A resized window lays its graphs out again in its new size; a window
// lower than 20 pixels keeps its layout.
TEST_F(GraphWindowTest, AResizedWindowLaysItsGraphsOutAgain) {
  Add(0);
  for (int32_t g : {0, 1}) {
    analysis.root->GraphWindow[g] = 1;
    analysis.method->Graph[g].On = true;
    analysis.method->Graph[g].Entry[0].On = true;
  }
  Analyse(0);
  const OnlineGraphDescriptor* d = OnlineGraphs::GraphDescr;
  ASSERT_NE(d[1].PlotWindow, nullptr);
  EXPECT_NEAR(d[1].PlotWindow->bottom - d[1].PlotWindow->top + 1, 150, 2);
  // The new size as the dialog framework passes it on: the window's place
  // and size taken over, then the window's own item procedure.
  auto resize = [](int16_t width, int16_t height) {
    ToolkitWindows::SizeWindow(OnlineGraphs::GraphDialog1.macWindow, width, height, true);
    ModDialogUt::UpdateWindowPosition(OnlineGraphs::GraphDialog1);
    OnlineGraphs::GraphDialog1.itemProc(0);
  };
  resize(300, 200);
  ASSERT_NE(d[1].PlotWindow, nullptr);
  EXPECT_NEAR(d[1].PlotWindow->bottom - d[1].PlotWindow->top + 1, 100, 2);
  EXPECT_NEAR(d[1].PlotWindow->right - d[1].PlotWindow->left + 1, 300, 2);
  EXPECT_EQ(Setup::Settings.Graph1Height, 200);
  resize(300, 15);
  ASSERT_NE(d[1].PlotWindow, nullptr);
  EXPECT_EQ(Setup::Settings.Graph1Height, 200);
}

// Each analysed sweep adds its point to the graph, drawn in the entry's
// colour at its place on the screen.
TEST_F(GraphWindowTest, EachSweepDrawsItsPoint) {
  Add(0);  // X: the sweep count
  OnlineFunctionRecord* c = Add(28);  // Y: a constant per sweep
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].MarkerType = 5;  // squares
  g.Entry[0].TraceColor = false;
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  g.XScaling.Min = 0;
  g.XScaling.Max = 4;
  g.YScaling.Min = 0;
  g.YScaling.Max = 10;
  const double ys[3] = {2, 7, 4};
  for (int32_t k = 0; k < 3; ++k) {
    c->Constant = ys[k];
    Analyse(k);
    for (int32_t j = 0; j <= k; ++j) {
      EXPECT_TRUE(Near(0, j + 1, ys[j], 0xFF0000)) << "sweep " << k << " point " << j;
    }
    EXPECT_FALSE(Near(0, k + 2, ys[k], 0xFF0000)) << k;  // nothing yet where the next one goes
  }
  // An erased window draws its stored points again when it is updated.
  OnlineGraphs::ClearGraphs();
  EXPECT_FALSE(Near(0, 2, ys[1], 0xFF0000));
  ModDialog::Update(OnlineGraphs::GraphDialog1);
  for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(Near(0, j + 1, ys[j], 0xFF0000)) << "redrawn point " << j;
  // So does the redraw broadcast.
  OnlineGraphs::ClearGraphs();
  EXPECT_TRUE(OnlineGraphs::GraphDialog1.broadcastProc(1));
  for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(Near(0, j + 1, ys[j], 0xFF0000)) << "broadcast point " << j;
}

// A fixed X axis of 0..10 that wraps goes on to 10..20 when a value passes
// its end, and stays there when the window is redrawn: with "Wrap + wipe"
// the page starts with that value alone; with "Wrap, no wipe" the earlier
// points stay, folded into the page.
TEST_F(GraphWindowTest, AWrappedAxisMovesOnePageAndStaysThere) {
  OnlineFunctionRecord* x = Add(28);
  Add(28)->Constant = 5;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].MarkerType = 5;
  g.Entry[0].TraceColor = false;
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  g.XScaling.Min = g.YScaling.Min = 0;
  g.XScaling.Max = g.YScaling.Max = 10;
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  for (const uint8_t wrap : {1, 2}) {
    SCOPED_TRACE(wrap == 1 ? "Wrap + wipe" : "Wrap, no wipe");
    g.Wrap = wrap;
    OnlineRun::ClearGraphs();
    const double xs[3] = {2, 6, 10.2};
    for (int32_t k = 0; k < 3; ++k) {
      x->Constant = xs[k];
      Analyse(k);
    }
    EXPECT_DOUBLE_EQ(d.XMin, 10);
    EXPECT_DOUBLE_EQ(d.XMax, 20);
    EXPECT_TRUE(Near(0, 10.2, 5, 0xFF0000)) << "the value on the new page";
    if (wrap == 2) {
      EXPECT_TRUE(Near(0, 12, 5, 0xFF0000)) << "2 folded into the page";
      EXPECT_TRUE(Near(0, 16, 5, 0xFF0000)) << "6 folded into the page";
    }
    OnlineRun::DrawLast(1);
    EXPECT_DOUBLE_EQ(d.XMin, 10) << "redrawn";
    EXPECT_DOUBLE_EQ(d.XMax, 20) << "redrawn";
    EXPECT_TRUE(Near(0, 10.2, 5, 0xFF0000)) << "redrawn";
    EXPECT_EQ(Near(0, 12, 5, 0xFF0000), wrap == 2) << "2 redrawn";
    EXPECT_EQ(Near(0, 16, 5, 0xFF0000), wrap == 2) << "6 redrawn";
  }
}

// Fixed limits chosen in the Analysis window in the middle of a series
// are drawn at once: "Fixed with last Min/Max" after automatic scaling, and
// a typed limit when "Fixed" is chosen again. The points stay where their
// values are.
TEST_F(GraphWindowTest, FixedLimitsChosenInTheWindowAreDrawnAtOnce) {
  Add(0);  // X: the sweep count 1..3
  Add(28)->Constant = 3;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].MarkerType = 5;
  g.Entry[0].TraceColor = false;
  g.YScaling.ScaleMode = 0;
  g.YScaling.Min = 0;
  g.YScaling.Max = 10;
  OnlineBase::ActiveGraphIndex = 0;
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  struct Case {
    const char* what;
    uint8_t mode;
    int32_t choice;
    double min, max;
  } cases[] = {{"Fixed with last Min/Max after Auto Swp.", 2, 4, 0, 5}, {"a typed limit, Fixed again", 0, 0, -1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlineRun::ClearGraphs();
    g.XScaling.ScaleMode = c.mode;
    g.XScaling.Min = 0;
    g.XScaling.Max = 4;
    for (int32_t k = 0; k < 3; ++k) Analyse(k);
    ASSERT_NE(d.XMax, c.max);
    if (c.choice == 4) {
      g.XScaling.SpareLow = c.min;  // the last fixed limits
      g.XScaling.SpareHigh = c.max;
    } else {
      g.XScaling.Min = c.min;
      g.XScaling.Max = c.max;
      OnlineProcs::CopyXfixed();
    }
    OnlineProcs::SetXScaleMode(c.choice);
    EXPECT_EQ(g.XScaling.ScaleMode, 0);
    EXPECT_DOUBLE_EQ(d.XMin, c.min);
    EXPECT_DOUBLE_EQ(d.XMax, c.max);
    for (int32_t x = 1; x <= 3; ++x) EXPECT_TRUE(Near(0, x, 3, 0xFF0000)) << "point " << x;
  }
}

// Clearing one graph or all of them (the Oscilloscope's "Wipe", the
// protocol's wipe) erases what was drawn.
TEST_F(GraphWindowTest, ClearingErasesTheGraphArea) {
  Add(0);
  OnlineFunctionRecord* c = Add(28);
  c->Constant = 5;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].MarkerType = 5;
  g.Entry[0].TraceColor = false;
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  g.XScaling.Max = 4;
  g.YScaling.Max = 10;
  for (void (*clear)() : {+[] { OnlineRun::ClearGraph(0); }, +[] { OnlineRun::ClearGraphs(); }}) {
    Analyse(0);
    Analyse(1);
    ASSERT_TRUE(Near(0, 1, 5, 0xFF0000));
    ASSERT_TRUE(Near(0, 2, 5, 0xFF0000));
    clear();
    EXPECT_FALSE(Near(0, 1, 5, 0xFF0000));
    EXPECT_FALSE(Near(0, 2, 5, 0xFF0000));
  }
}

// The text typed into the next modal dialog, then its OK.
std::string gTyped;
bool TypeInto(ToolkitDialogs::DialogRef d, int16_t, int16_t& item, void*) {
  if (gTyped.empty()) return false;
  dialogtest::TypeAndClick(gTyped, 1)(d, item);
  gTyped.clear();
  return false;
}

// Graph slots holding the results of two methods (each series ran the
// method chosen in the Analysis window) are both redrawn and printed, each
// with its method's graph record, also when the chosen method lies beyond
// the first four of the window's scrolled method list; the active method
// stays the one selected.
TEST_F(GraphWindowTest, ARedrawShowsTheGraphsOfEveryMethod) {
  auto scalarGraph = [&](OnlineMethodRecord* m, int32_t g) {
    OnlineGraphRecord& r = m->Graph[g];
    r.On = true;
    r.Entry[0].On = true;
    r.Entry[0].XFunction = 1;
    r.Entry[0].YFunction = 2;
    r.Entry[0].MarkerType = 5;
    r.Entry[0].TraceColor = false;
    r.XScaling.ScaleMode = r.YScaling.ScaleMode = 0;
    r.XScaling.Min = 0;
    r.XScaling.Max = 4;
    r.YScaling.Min = 0;
    r.YScaling.Max = 10;
  };
  analysis.root->GraphWindow[0] = analysis.root->GraphWindow[1] = 1;
  // Six methods: the first draws a constant 2 in graph 1, the sixth a
  // constant 7 in graph 2; the others draw nothing.
  Add(0);
  OnlineFunctionRecord* two = Add(28);
  two->Constant = 2;
  Strings::Assign(two->Name, "Two");
  scalarGraph(analysis.method, 0);
  OnlineMethodRecord* sixth = nullptr;
  for (int32_t n = 2; n <= 6; ++n) {
    auto* m = static_cast<OnlineMethodRecord*>(Tree::Create(analysis.tree, analysis.root));
    OnlineProcs::FillDefaultMethod(analysis.root, m);
    Strings::AssignStd(m->Name, "M" + std::to_string(n));
    for (double c : {0.0, 7.0}) {
      auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(analysis.tree, m));
      EXPECT_TRUE(OnlineProcs::FillDefaultFunction(f, c == 0 ? 0 : 28));
      f->Constant = c;
      f->ToNotebook = false;
      if (c != 0) Strings::Assign(f->Name, "Seven");
    }
    sixth = m;
  }
  scalarGraph(sixth, 1);
  // The analysis as the configured file holds it, loaded with the window.
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("six.onl")), nullptr, analysis.tree, true), 0);
  analysis.Reset();
  Strings::Assign(Setup::Settings.OnlineFile, Strings::CStr::Of(P("six.onl")));
  Setup::Settings.ActiveMethodIndex = 1;
  Setup::Settings.MethodScrollOffset = 0;
  ASSERT_TRUE(OnlineDialog::Initialize());
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineRoot), 6);
  ASSERT_EQ(Tree::GetEntry(OnlineBase::OnlineMethod), 1);
  Analyse(0);
  // The next series runs the last method, chosen with the list's end
  // button; the first one's graph is kept.
  ModDialog::Execute(OnlineDialog::Dialog, 17);
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "M6");
  ASSERT_GT(OnlineBase::MethodScrollOffset, 0);
  const int32_t slot = OnlineBase::ActiveMethodIndex;
  Setup::Settings.WipeAtStart = false;
  OnlineRun::OnlineAnalysis(series, sweeps[1], stim, true, false);
  EXPECT_TRUE(Near(0, 1, 2, 0xFF0000));
  EXPECT_TRUE(Near(1, 2, 7, 0xFF0000));
  OnlineGraphs::ClearGraphs();
  EXPECT_FALSE(Near(0, 1, 2, 0xFF0000));
  // The window's redraw, as the display asks for it.
  const std::vector<std::string> texts =
      DrawnTexts::In(OnlineGraphs::GraphDialog1.macWindow, [] { ModDialog::Update(OnlineGraphs::GraphDialog1); });
  EXPECT_TRUE(Near(0, 1, 2, 0xFF0000)) << "the first method's graph";
  EXPECT_TRUE(Near(1, 2, 7, 0xFF0000)) << "the sixth method's graph";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Seven"), texts.end()) << "its label";
  // Printed on window 2's drawing area (standing for a print cell).
  Graphics::GraphicsWindow* port = ItemOf(OnlineGraphs::GraphDialog2, OnlineGraphs::GraphItem)->part.window.graphics;
  Graphics::SetScaling(port, 0, 0, 1, 1);
  StimBase::State.Printing = true;
  OnlineGraphs::StartPrinting();
  const std::vector<std::string> printed = DrawnTexts::In(OnlineGraphs::GraphDialog2.macWindow, [&] {
    OnlineRun::PrintGraph(series, port, 1);
  });
  OnlineGraphs::EndPrinting();
  StimBase::State.Printing = false;
  EXPECT_NE(std::find(printed.begin(), printed.end(), "Two"), printed.end());
  EXPECT_NE(std::find(printed.begin(), printed.end(), "Seven"), printed.end());
  EXPECT_EQ(OnlineBase::OnlineMethod, static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 6)));
  EXPECT_EQ(OnlineBase::ActiveMethodIndex, slot);
  // The third method deleted in the window (the list's first page, its
  // third slot, "Delete", "Yes"): the sixth is the fifth now, and its
  // graph is still redrawn with its record.
  ModDialog::Execute(OnlineDialog::Dialog, 14);
  ModDialog::Execute(OnlineDialog::Dialog, 10);
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "M3");
  Alert::QueueAnswers({1});
  ModDialog::Execute(OnlineDialog::Dialog, 24);
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineRoot), 5);
  OnlineGraphs::ClearGraphs();
  ModDialog::Update(OnlineGraphs::GraphDialog1);
  EXPECT_TRUE(Near(0, 1, 2, 0xFF0000)) << "the first method's graph after the deletion";
  EXPECT_TRUE(Near(1, 2, 7, 0xFF0000)) << "the sixth method's graph after the deletion";
  // The first method moved to the end ("Move", position 5 typed): the
  // others move up, each graph still with its own record.
  ModDialog::Execute(OnlineDialog::Dialog, 14);
  ASSERT_EQ(Tree::GetEntry(OnlineBase::OnlineMethod), 1);
  gTyped = "5";
  ToolkitDialogs::SetResponder(&TypeInto, nullptr);
  ModDialog::Execute(OnlineDialog::Dialog, 27);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ASSERT_EQ(Tree::GetEntry(OnlineBase::OnlineMethod), 5);
  OnlineGraphs::ClearGraphs();
  ModDialog::Update(OnlineGraphs::GraphDialog1);
  EXPECT_TRUE(Near(0, 1, 2, 0xFF0000)) << "the first method's graph after the move";
  EXPECT_TRUE(Near(1, 2, 7, 0xFF0000)) << "the sixth method's graph after the move";
  OnlineDialog::Shutdown();
}

// The name of the Y function stands at the top of the graph in the entry's
// colour, unless the axis' labels are off.
TEST_F(GraphWindowTest, FunctionLabelsAreWrittenInTheEntrysColour) {
  Add(0);
  Add(28)->Constant = 5;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].TraceColor = false;
  g.Entry[0].Color[0] = 0;
  g.Entry[0].Color[2] = 65535;  // blue, apart from the red of no other drawing
  g.XScaling.Labels = false;
  auto blueInLabelRow = [&] {
    Graphics::GraphicsWindow* w = OnlineGraphs::GraphDescr[0].Graph.DataWindow;
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
    const int32_t width = w->right - w->left;
    int32_t n = 0;
    for (int32_t v = w->top; v < w->top + 20; ++v) {
      for (int32_t h = w->left + width / 5; h < w->left + width / 5 + 60; ++h) {
        n += (ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF) == 0x0000FF;
      }
    }
    return n;
  };
  Analyse(0);
  EXPECT_GT(blueInLabelRow(), 5);
  g.YScaling.Labels = false;
  OnlineRun::ClearGraphs();
  Analyse(0);
  EXPECT_EQ(blueInLabelRow(), 0);
}

// The functions are labelled in the graph as in the Analysis window's
// lists: with one amplifier a measurement names its trace, "Mean_2" for
// the second trace, "Max_B1" for the first trace buffer; with two
// amplifiers ("Multi-Channels" 2) the names stand alone.
TEST_F(GraphWindowTest, FunctionLabelsNameTheirTrace) {
  Add(8)->YTrace = 33;
  Add(10)->YTrace = 2;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  const struct {
    int16_t channels;
    const char *x, *y;
  } cases[] = {{1, "Max_B1", "Mean_2"}, {2, "Max", "Mean"}};
  for (const auto& c : cases) {
    Setup::Settings.MultiChannels = c.channels;
    OnlineGraphs::MarkAsChanged(1);
    OnlineRun::ClearGraphs();
    const std::vector<std::string> texts =
        DrawnTexts::In(OnlineGraphs::GraphDialog1.macWindow, [&] { Analyse(0); });
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.x), texts.end()) << c.x;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.y), texts.end()) << c.y;
  }
  Setup::Settings.MultiChannels = 0;
}

// The Y axis is labelled with the unit of the function its first entry shows.
// An overlaid graph keeps its points across series; when the user gives that
// function another kind in the "Function Type" dialog, the next series is
// drawn against the new kind's unit: a current measurement (the trace's "A")
// that becomes C-slow is labelled "F", whether the graph overlays or not.
TEST_F(GraphWindowTest, AChangedFunctionKindRelabelsTheAxis) {
  for (const bool overlay : {true, false}) {
    SCOPED_TRACE(overlay ? "overlaid" : "restarted");
    analysis.Reset();
    analysis.Create(16);
    Add(0);                             // X: the sweep count
    OnlineFunctionRecord* y = Add(10);  // Y: the mean of trace 1, in its unit "A"
    analysis.root->GraphWindow[0] = 1;
    OnlineGraphRecord& g = analysis.method->Graph[0];
    g.On = true;
    g.Overlay = overlay;
    g.Entry[0].On = true;
    g.Entry[0].XFunction = 1;
    g.Entry[0].YFunction = 2;
    g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
    g.XScaling.Max = 4;
    g.YScaling.Min = -1e-9;
    g.YScaling.Max = 1e-9;
    // The texts drawn while a series of three sweeps is analysed; the Y
    // axis' tick labels end in its unit (those of the X axis, the sweep
    // count, have none).
    auto series = [&] {
      return DrawnTexts::In(OnlineGraphs::GraphDialog1.macWindow, [&] {
        for (int32_t k = 0; k < 3; ++k) Analyse(k);
      });
    };
    auto labelsIn = [](const std::vector<std::string>& texts, char unit) {
      int32_t n = 0;
      for (const std::string& t : texts) {
        n += t.size() > 1 && (std::isdigit(static_cast<unsigned char>(t[0])) != 0 || t[0] == '-') && t.back() == unit;
      }
      return n;
    };
    OnlineRun::ClearGraphs();
    std::vector<std::string> texts = series();
    EXPECT_GT(labelsIn(texts, 'A'), 0);
    const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    EXPECT_STREQ(d.Graph.YAxis.Unit, "A");

    OnlineFunction::Shutdown();
    OnlineFunction::InitModule();
    ASSERT_TRUE(OnlineFunction::InitDialog());
    OnlineBase::OnlineFunction = y;
    OnlineBase::ActiveFunctionIndex = 2;
    OnlineFunction::SetFunctionKind(false);
    ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::ItemOfKind(17));  // "C-slow"
    ModDialog::Execute(OnlineFunction::Dialog, OnlineFunction::kDone);
    ASSERT_EQ(y->Kind, 17);
    ASSERT_STREQ(y->ResultUnit, "F");

    texts = series();
    EXPECT_GT(labelsIn(texts, 'F'), 0);
    EXPECT_EQ(labelsIn(texts, 'A'), 0) << "a label of the current's unit is left";
    EXPECT_STREQ(d.Graph.YAxis.Unit, "F");
    EXPECT_STREQ(d.YUnit, "F");
    OnlineFunction::Shutdown();
  }
}

// A parametric graph draws the trace over its X axis as a curve.
TEST_F(GraphWindowTest, AParametricGraphDrawsTheTrace) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  Setup::Settings.OnlineMaxSwp = 10;
  OnlineFunctionRecord* x = Add(47);
  OnlineFunctionRecord* y = Add(39);
  x->CursorSource = y->CursorSource = 1;
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].MarkerType = 0;  // a line through the points
  g.Entry[0].TraceColor = false;
  Analyse(0);
  // Points of the ramp at the trace's end, where the curve is flat enough
  // for a pixel to hold it.
  for (int32_t i : {320, 350, 380}) {
    EXPECT_TRUE(Near(0, i * kDt, samples[static_cast<size_t>(i)], 0xFF0000)) << i;
  }
  EXPECT_FALSE(Near(0, 350 * kDt, 0.1, 0xFF0000));  // away from the curve
  StimBase::State.DataFile.ViveroRoot = nullptr;
}

// A redraw of the whole-trace graphs alone (the trace buffer's, a long
// sweep's chunk) shows the sweep as it is now: a graph that does not
// overlay its sweeps no longer shows the one drawn before.
TEST_F(GraphWindowTest, APlotOnlyRedrawShowsTheTraceAsItIsNow) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  Setup::Settings.OnlineMaxSwp = 10;
  OnlineFunctionRecord* x = Add(47);
  OnlineFunctionRecord* y = Add(39);
  x->CursorSource = y->CursorSource = 1;
  analysis.root->GraphWindow[0] = 1;
  OnlineGraphRecord& g = analysis.method->Graph[0];
  g.On = true;
  g.OverlaySweeps = false;
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;  // no new range erases the graph
  g.XScaling.Min = 0;
  g.XScaling.Max = kPoints * kDt;
  g.YScaling.Min = -0.05;
  g.YScaling.Max = 0.3;
  g.Entry[0].On = true;
  g.Entry[0].XFunction = 1;
  g.Entry[0].YFunction = 2;
  g.Entry[0].MarkerType = 0;
  g.Entry[0].TraceColor = false;
  Analyse(0);
  // The next sweep's trace: half the first one.
  std::vector<float> half(samples);
  for (float& v : half) v *= 0.5F;
  Record(1, half);
  OnlineRun::OnlinePlot(series, sweeps[1], stim, false);
  for (int32_t i : {320, 350, 380}) {
    EXPECT_TRUE(Near(0, i * kDt, half[static_cast<size_t>(i)], 0xFF0000)) << i;
    EXPECT_FALSE(Near(0, i * kDt, samples[static_cast<size_t>(i)], 0xFF0000)) << i;
  }
  StimBase::State.DataFile.ViveroRoot = nullptr;
}

// With "CompressVectors" a long time-over-time entry is averaged down to
// about four values per pixel of its graph's drawing area.
TEST_F(GraphWindowTest, CompressVectorsAveragesLongTracesToTheWindow) {
  StimBase::State.DataFile.ViveroRoot = static_cast<ViveroRootRecord*>(Tree::GetParent(group));
  Setup::Settings.CompressVectors = true;
  trace.TimeCourse = true;
  series->PageWidth = 1.0;  // 10,000 samples a page: more than the window's pixels hold
  OnlineFunctionRecord* x = Add(47);
  OnlineFunctionRecord* y = Add(39);
  x->CursorSource = y->CursorSource = 1;
  analysis.FirstGraph(1, 2);
  Analyse(0);
  const int32_t pixels = OnlineGraphs::WindowMaxSize(0);
  ASSERT_GT(pixels, 0);
  int32_t f = 1;
  while (10000 / f > 4 * pixels - 1) f *= 2;
  ASSERT_GT(f, 1);
  const SeriesRecord* s = nullptr;
  const SweepRecord* w = nullptr;
  const float *xs = nullptr, *ys = nullptr;
  const double *xl = nullptr, *yl = nullptr;
  int32_t count = 0;
  bool isLong = true;
  ASSERT_TRUE(ParametricPlot::LoadOne(0, 0, 0, s, w, xs, ys, xl, yl, count, isLong));
  ASSERT_EQ(count, kPoints / f);
  for (int32_t k : {0, count / 2, count - 1}) {
    double sum = 0;
    for (int32_t i = k * f; i < (k + 1) * f; ++i) sum += samples[static_cast<size_t>(i)];
    EXPECT_NEAR(ys[k], sum / f, 1e-6 * std::fabs(sum / f) + 1e-20) << k;
    EXPECT_NEAR(xs[k], (k * f + (f - 1) / 2.0) * kDt, 1e-7 * kPoints * kDt) << k;
  }
  // Switched off, the whole trace comes back.
  Setup::Settings.CompressVectors = false;
  ASSERT_TRUE(ParametricPlot::LoadOne(0, 0, 0, s, w, xs, ys, xl, yl, count, isLong));
  EXPECT_EQ(count, kPoints);
  StimBase::State.DataFile.ViveroRoot = nullptr;
  ParametricPlot::Shutdown();
}

// A scripted mouse: the press, then one reading per poll.
struct Reading {
  double x, y;
  uint16_t state;
};
std::vector<Reading> gPath;
size_t gNext = 0;
double gNow = 0;
bool ScriptedRead(bool press, Graphics::GraphicsWindow*, double& x, double& y, uint16_t& state) {
  const Reading r = press ? gPath.front() : gPath[std::min(gNext++, gPath.size() - 1)];
  x = r.x;
  y = r.y;
  state = r.state;
  return true;
}
double ScriptedClock() { return gNow; }
void ScriptedPoll() { gNow += 0.05; }

// A drag in a graph writes its positions and the difference to the start
// into one Notebook line, replaced as the mouse moves.
TEST_F(GraphWindowTest, AMeasureDragWritesOneReplacedLine) {
  Add(0);
  analysis.root->GraphWindow[0] = 1;
  analysis.method->Graph[0].On = true;
  analysis.method->Graph[0].Entry[0].On = true;
  Analyse(0);
  Analyse(1);
  OnlineGraphs::ReadMouse = &ScriptedRead;
  OnlineGraphs::Clock = &ScriptedClock;
  OnlineGraphs::Poll = &ScriptedPoll;
  gNow = 10;
  gNext = 0;
  gPath = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 3, 1}, {1, 3, 0}};
  NotebookCapture::ClearLines();
  OnlineGraphs::DoMeasure(1);
  // The first position starts a new line; later ones replace it.
  auto written = [] {
    int32_t n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.text.empty() ? 0 : 1;
    return n;
  };
  EXPECT_EQ(written(), 1);
  const std::string text = OnlineGraphs::MeasureText;
  EXPECT_NE(text.find(",   diff: "), std::string::npos) << text;  // moved only vertically
  EXPECT_EQ(text.rfind("  ", 0), 0u);
  // A drag that does not move writes its one line only.
  gNow = 20;
  gNext = 0;
  gPath = {{2, 2, 1}, {2, 2, 1}, {2, 2, 1}, {2, 2, 0}};
  NotebookCapture::ClearLines();
  OnlineGraphs::DoMeasure(1);
  EXPECT_EQ(written(), 1);
  EXPECT_EQ(std::string(OnlineGraphs::MeasureText).find("diff"), std::string::npos);
  // Within 0.1 s of the start of the last drag nothing is measured.
  gNow = 20.05;
  gNext = 0;
  NotebookCapture::ClearLines();
  OnlineGraphs::DoMeasure(1);
  EXPECT_EQ(written(), 0);
}

// The numbers of a read-out line, each with its magnitude letter applied.
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> out;
  const char* p = line.c_str();
  while (*p != 0) {
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || ((*p == '-' || *p == '.') && std::isdigit(p[1])))) {
      ++p;
      continue;
    }
    char* end = nullptr;
    double v = std::strtod(p, &end);
    const std::string prefixes = "afpnumkMGTPE";
    const double scale[] = {1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18};
    const size_t at = *end != 0 ? prefixes.find(*end) : std::string::npos;
    if (at != std::string::npos) v *= scale[at];
    out.push_back(v);
    p = end;
  }
  return out;
}

// What the user does while a drag is held, in steps: each runs from the
// program's periodic filter (called on every pass of the drag's event poll)
// once its condition holds. A step that waits too long runs all the same,
// so that the button is always released.
struct DragStep {
  std::function<bool()> when;
  std::function<void()> act;
};
std::vector<DragStep> gDragSteps;
int32_t gDragPasses = 0;
void DuringTheDrag(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (gDragSteps.empty()) return;
  if (!gDragSteps.front().when() && ++gDragPasses < 200) return;
  gDragPasses = 0;
  const DragStep step = std::move(gDragSteps.front());
  gDragSteps.erase(gDragSteps.begin());
  step.act();
}
double gDragClock = 100;
double DragClock() { return gDragClock; }

// Whatever the event loop runs while a measure drag is held may lay the
// graph's window out again, which replaces the graph's drawing areas: a
// sweep's analysis after a graph was placed in the window, a redraw of the
// uncovered window, a new size, new fonts. The drag goes on in the graph as
// it is now laid out: the position the mouse moves to reads as the value
// the graph shows there, and a move by one of its pixels is written. A
// graph moved to the other window, or the windows closed on quitting, end
// the drag with the line it had written; so does a graph whose function
// now has other units (its start point is not one of its values). The
// cross-hair shown while the drag is held gives way to the user's cursor
// however the drag ends. The press, the moves and the release are the
// display's input, handled by the window's own event loop.
TEST_F(GraphWindowTest, AMeasureDragFollowsItsGraphLaidOutAgainMeanwhile) {
  OnlineFunctionRecord* fx = Add(28);
  OnlineFunctionRecord* fy = Add(28);
  fx->Constant = 4;
  fy->Constant = 5;
  Strings::Assign(fx->ResultUnit, "s");
  Strings::Assign(fy->ResultUnit, "V");
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  OnlineGraphRecord& other = analysis.method->Graph[1];
  other = g;
  for (OnlineGraphRecord* r : {&g, &other}) {
    r->XScaling.ScaleMode = r->YScaling.ScaleMode = 0;
    r->XScaling.Min = r->YScaling.Min = 0;
    r->XScaling.Max = r->YScaling.Max = 10;
  }
  OnlineBase::ActiveGraphIndex = 0;
  const OnlineGraphDescriptor* d = OnlineGraphs::GraphDescr;
  DialogTypes::DialogRecord& window = OnlineGraphs::GraphDialog1;
  // The global point of the value (x, y) in graph 0 as it is laid out now,
  // `below` pixels lower.
  auto at = [&](double x, double y, int32_t below = 0) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(d[0].Graph.DataWindow, x, y, h, v);
    return frametest::HeldFramework::Global(window, h, v + below);
  };
  auto written = [] {
    int32_t n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.text.empty() ? 0 : 1;
    return n;
  };
  struct Road {
    const char* what;
    std::function<void()> happen;
    bool goesOn;
  };
  const Road roads[] = {
      {"a sweep analysed after a second graph was placed in the window",
       [&] {
         analysis.root->GraphWindow[1] = 1;
         other.On = true;
         OnlineGraphs::MarkAsChanged(1);
         Analyse(1);
       },
       true},
      {"the uncovered window redrawn",
       [&] {
         ToolkitWindows::InvalWindowRect(window.macWindow, ToolkitTypes::Rect{0, 0, 300, 400});
         frametest::HeldFramework::Drain();
       },
       true},
      {"a new size",
       [&] {
         ToolkitWindows::SizeWindow(window.macWindow, 360, 500, true);
         ModDialogUt::UpdateWindowPosition(window);
         window.itemProc(0);
       },
       true},
      {"new fonts", [&] { EXPECT_TRUE(window.broadcastProc(3)); }, true},
      {"a new series whose Y function has other units",
       [&] {
         Strings::Assign(fy->ResultUnit, "A");
         Analyse(0);
       },
       false},
      {"the graph moved to window 2",
       [&] {
         analysis.root->GraphWindow[0] = 2;
         OnlineGraphs::MarkAsChanged(1);
         OnlineGraphs::MarkAsChanged(2);
         OnlineRun::DrawLast(1);
         OnlineRun::DrawLast(2);
       },
       false},
      {"quitting",
       [&] {
         StimBase::State.ProgramStatus = 5;
         OnlineGraphs::Shutdown();
       },
       false},
  };
  const uint8_t status = StimBase::State.ProgramStatus;
  const DialogTypes::EventFilterProc filter = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &DuringTheDrag;
  ModDialogLoop::SetPollIncrement(0);  // every pass of the drag polls
  OnlineGraphs::Clock = &DragClock;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    // Graph 0 alone in window 1, of its first size, drawn with a point.
    Strings::Assign(fy->ResultUnit, "V");
    analysis.root->GraphWindow[0] = 1;
    analysis.root->GraphWindow[1] = 0;
    other.On = false;
    ToolkitWindows::SizeWindow(window.macWindow, 400, 300, true);
    ModDialogUt::UpdateWindowPosition(window);
    window.itemProc(0);
    Analyse(0);
    ASSERT_NE(d[0].Graph.DataWindow, nullptr);
    ASSERT_TRUE(ModDialog::BringToFront(window));
    ModDialogLoop::ActiveTerminal = window.terminal;
    ModDialogLoop::ActiveDialogPtr = &window;
    frametest::HeldFramework::Drain();

    gDragClock += 1;
    std::string moved;  // the line after the first move
    int32_t during = -1;
    gDragSteps.clear();
    gDragPasses = 0;
    // The first line written: the road's event, then a move.
    gDragSteps.push_back({[] { return !NotebookCapture::Lines().empty(); },
                          [&] {
                            during = Mouse::GetCursorShape();
                            road.happen();
                            const ToolkitTypes::Point to = road.goesOn ? at(7, 6) : ToolkitTypes::Point{200, 200};
                            ToolkitEvents::PostMouseMove(to);
                            if (!road.goesOn) ToolkitEvents::PostMouseUp(to);
                          }});
    // The move written: one pixel further down, and the release.
    if (road.goesOn) {
      gDragSteps.push_back({[] { return std::string(OnlineGraphs::MeasureText).find("diff") != std::string::npos; },
                            [&] {
                              moved = OnlineGraphs::MeasureText;
                              const ToolkitTypes::Point to = at(7, 6, 1);
                              ToolkitEvents::PostMouseMove(to);
                              ToolkitEvents::PostMouseUp(to);
                            }});
    }
    Mouse::SetArrowCursor();
    NotebookCapture::ClearLines();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostMouseDown(at(2, 3));
    frametest::HeldFramework::Drain();
    EXPECT_TRUE(gDragSteps.empty()) << "the user's steps came during the drag";
    if (window.open) EXPECT_FALSE(ToolkitEvents::Button()) << "released";
    EXPECT_EQ(during, Mouse::kCross) << "the cursor while the drag is held";
    EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kArrow) << "the user's cursor after the drag";

    EXPECT_EQ(written(), 1) << "one line, replaced as the mouse moves";
    const std::string last = OnlineGraphs::MeasureText;
    EXPECT_NE(last.find(" s,  "), std::string::npos) << last;
    const std::vector<double> n = Numbers(last);
    if (!road.goesOn) {
      // The line of the press alone.
      EXPECT_EQ(n.size(), 2u) << last;
      if (n.size() == 2) {
        EXPECT_NEAR(n[0], 2, 0.1) << last;
        EXPECT_NEAR(n[1], 3, 0.1) << last;
      }
    } else {
      // x, y and the difference to the start: a pixel of a cell of 150 or
      // more pixels is well under 0.1 of an axis of 10.
      const std::vector<double> m = Numbers(moved);
      const std::vector<double> expected{7, 6, 5, 3};
      ASSERT_EQ(m.size(), 4u) << moved;
      ASSERT_EQ(n.size(), 4u) << last;
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(m[k], expected[k], 0.1) << moved;
        EXPECT_NEAR(n[k], expected[k], 0.1) << last;
      }
      EXPECT_LT(n[1], m[1]) << "the pixel further down: " << last << " after " << moved;
    }
    StimBase::State.ProgramStatus = status;
  }
  ModDialogTools::UserEventFilter = filter;
  ModDialogLoop::SetPollIncrement(0.1);
  if (!OnlineGraphs::GraphDialog1.open) ASSERT_TRUE(OnlineGraphs::Initialize());
}

// While a measure drag is held the pointer is the cross-hair, so that the
// point read is the one under its centre; with control held the cross-hair
// steps to its next shape (the first, 5003, to one of the others: a busy
// machine may give it more than one step of half a second). On release the
// cursor the user had before the press comes back. The press, the move and
// the release go through the window's own event loop.
TEST_F(GraphWindowTest, AMeasureDragShowsTheCrossHairAndPutsTheCursorBack) {
  OnlineFunctionRecord* fx = Add(28);
  OnlineFunctionRecord* fy = Add(28);
  fx->Constant = 4;
  fy->Constant = 5;
  Strings::Assign(fx->ResultUnit, "s");
  Strings::Assign(fy->ResultUnit, "V");
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  g.XScaling.Min = g.YScaling.Min = 0;
  g.XScaling.Max = g.YScaling.Max = 10;
  OnlineBase::ActiveGraphIndex = 0;
  analysis.root->GraphWindow[0] = 1;
  DialogTypes::DialogRecord& window = OnlineGraphs::GraphDialog1;
  Analyse(0);
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  ASSERT_NE(d.Graph.DataWindow, nullptr);
  ASSERT_TRUE(ModDialog::BringToFront(window));
  ModDialogLoop::ActiveTerminal = window.terminal;
  ModDialogLoop::ActiveDialogPtr = &window;
  frametest::HeldFramework::Drain();
  auto at = [&](double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(d.Graph.DataWindow, x, y, h, v);
    return frametest::HeldFramework::Global(window, h, v);
  };

  const DialogTypes::EventFilterProc filter = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &DuringTheDrag;
  ModDialogLoop::SetPollIncrement(0);
  OnlineGraphs::Clock = &DragClock;
  struct Case {
    const char* what;
    uint16_t modifiers;
    bool steps;
  };
  const Case cases[] = {{"a plain press", 0, false}, {"control held", ToolkitTypes::controlKey, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The program's start: the first cross-hair, the arrow shown.
    Mouse::Initialize();
    gDragClock += 1;
    int32_t during = -1;
    int16_t image = 0;
    gDragSteps.clear();
    gDragPasses = 0;
    gDragSteps.push_back({[] { return !NotebookCapture::Lines().empty(); },
                          [&] {
                            during = Mouse::GetCursorShape();
                            image = ToolkitCursors::CurrentCursor();
                            ToolkitEvents::PostMouseMove(at(6, 6));
                            ToolkitEvents::PostMouseUp(at(6, 6), c.modifiers);
                          }});
    const int32_t before = Mouse::GetCursorShape();
    NotebookCapture::ClearLines();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostMouseDown(at(2, 3), c.modifiers);
    frametest::HeldFramework::Drain();
    EXPECT_TRUE(gDragSteps.empty()) << "the drag wrote its line";
    EXPECT_EQ(during, Mouse::kCross) << "the cursor while the drag is held";
    if (c.steps) {
      EXPECT_GT(image, 5003) << "a later cross-hair";
      EXPECT_LE(image, 5010) << "a cross-hair image";
    } else {
      EXPECT_EQ(image, 5003) << "the first cross-hair";
    }
    EXPECT_EQ(Mouse::GetCursorShape(), before) << "the cursor after the release";
  }
  ModDialogTools::UserEventFilter = filter;
  ModDialogLoop::SetPollIncrement(0.1);
}

std::string gFolder;
bool ChooseInFolder(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  ToolkitDialogs::SetDialogItemText(d, 5, gFolder.c_str());
  itemHit = 1;  // keep the proposed name
  return true;
}

void Hold(uint8_t virtualKey, uint16_t modifiers, bool down) {
  if (down) {
    ToolkitEvents::PostKeyDown(0, virtualKey, modifiers);
  } else {
    ToolkitEvents::PostKeyUp(0, virtualKey);
  }
  ToolkitEvents::EventRecord e{};
  for (int i = 0; i < 10 && ToolkitEvents::QueuedInputs() > 0; ++i) ToolkitEvents::WaitNextEvent(0xFFFF, e, 0);
}

// Printing lays the graphs of a window out on the output (here window 2's
// drawing area stands for a print cell) with every stored point, and puts
// the screen's graphs back afterwards: the same cells, nothing laid out
// anew, still drawn where they were.
TEST_F(GraphWindowTest, PrintingDrawsOnTheOutputAndKeepsTheScreen) {
  Add(0);
  OnlineFunctionRecord* c = Add(28);
  OnlineGraphRecord& g = analysis.FirstGraph(1, 2);
  g.Entry[0].MarkerType = 5;
  g.Entry[0].TraceColor = false;
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  g.XScaling.Min = g.YScaling.Min = 0;
  g.XScaling.Max = 4;
  g.YScaling.Max = 10;
  const double ys[3] = {2, 7, 4};
  for (int32_t k = 0; k < 3; ++k) {
    c->Constant = ys[k];
    Analyse(k);
  }
  OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  Graphics::GraphicsWindow* const screenCell = d.PlotWindow;
  Graphics::GraphicsWindow* const screenData = d.Graph.DataWindow;
  ASSERT_NE(screenCell, nullptr);
  DialogTypes::DialogItem* item = ItemOf(OnlineGraphs::GraphDialog2, OnlineGraphs::GraphItem);
  ASSERT_NE(item, nullptr);
  Graphics::GraphicsWindow* port = item->part.window.graphics;
  Graphics::ClearWindow(port);
  Graphics::SetScaling(port, 0, 0, 1, 1);

  StimBase::State.Printing = true;
  OnlineGraphs::StartPrinting();
  OnlineRun::PrintGraph(series, port, 1);
  ASSERT_NE(d.Graph.DataWindow, nullptr);
  EXPECT_NE(d.PlotWindow, screenCell);
  EXPECT_NEAR(d.PlotWindow->left, port->left, 1) << "one graph: the whole output";
  EXPECT_NEAR(d.PlotWindow->bottom, port->bottom, 1);
  // Every stored point, on window 2's picture.
  auto onOutput = [&](double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(d.Graph.DataWindow, x, y, h, v);
    ToolkitDraw::PortRef p = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog2.macWindow);
    for (int dv = -1; dv <= 1; ++dv) {
      for (int dh = -1; dh <= 1; ++dh) {
        if ((ToolkitDraw::GetPixel32(p, static_cast<int16_t>(h + dh), static_cast<int16_t>(v + dv)) & 0xFFFFFF) ==
            0xFF0000) {
          return true;
        }
      }
    }
    return false;
  };
  for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(onOutput(j + 1, ys[j])) << "printed point " << j;
  OnlineGraphs::EndPrinting();
  StimBase::State.Printing = false;
  EXPECT_EQ(d.PlotWindow, screenCell);
  EXPECT_EQ(d.Graph.DataWindow, screenData);
  EXPECT_EQ(d.Newest, 2) << "a print stores nothing";
  for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(Near(0, j + 1, ys[j], 0xFF0000)) << "screen point " << j;
  // The next sweep draws on the screen cell as before.
  c->Constant = 9;
  OnlineRun::OnlineAnalysis(series, sweeps[0], stim, false, false);
  EXPECT_EQ(d.PlotWindow, screenCell);
  EXPECT_TRUE(Near(0, 1, 9, 0xFF0000));
}

// The Edit menu's Copy with the shift key held writes the window's graphs
// as a picture file that ImageMagick reads; without a current series
// nothing is copied.
TEST_F(GraphWindowTest, TheWindowIsCopiedAsAPicture) {
  Add(0);
  analysis.root->GraphWindow[0] = 1;
  analysis.method->Graph[0].On = true;
  analysis.method->Graph[0].Entry[0].On = true;
  Analyse(0);
  Analyse(1);
  gFolder = frametest::TempFolder();
  auto pictures = [] {
    int32_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(gFolder)) {
      n += entry.path().extension() == ".Pict" ? 1 : 0;
    }
    return n;
  };
  const int32_t before = pictures();
  ToolkitDialogs::SetResponder(&ChooseInFolder, nullptr);
  Hold(0x38, ToolkitTypes::shiftKey, true);
  OnlineGraphs::ToClipboard(1);  // no current group and series: nothing
  EXPECT_EQ(pictures(), before);
  StimBase::State.DataFile.Group = group;
  StimBase::State.DataFile.Series = series;
  // The name carries the group's and the series' numbers as the tree shows
  // them, not their places (here the first group holds series number 7 of
  // experiment group 3, as after earlier ones were deleted).
  group->GroupCount = 3;
  series->SeriesCount = 7;
  OnlineGraphs::ToClipboard(1);
  Hold(0x38, 0, false);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  StimBase::State.DataFile.Group = nullptr;
  StimBase::State.DataFile.Series = nullptr;
  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(gFolder)) {
    if (entry.path().filename().string().find("_Anal1_3_7") != std::string::npos) file = entry.path().string();
  }
  ASSERT_FALSE(file.empty());
  if (std::system("command -v identify > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("identify '" + file + "' > /dev/null 2>&1").c_str()), 0);
  }
  std::remove(file.c_str());
}

// Each analysis window has the window-switch list: out of sight until macro
// recording or item configuration shows it, and choosing an entry switches
// to that window.
int32_t gSwitchedTo = -1;
template <int32_t N>
void RecordSwitch() { gSwitchedTo = N; }

TEST_F(GraphWindowTest, EachWindowHasAWorkingWindowSwitchList) {
  WindowSwitch::InitModule();
  const DialogTypes::NoArgProc procs[3] = {&RecordSwitch<0>, &RecordSwitch<1>, &RecordSwitch<2>};
  for (int32_t n = 0; n < 3; ++n) {
    WindowSwitch::SetSwitchProc(n, Strings::CStr::Of("Window " + std::to_string(n)), nullptr, procs[n]);
  }
  // The lists were built with the windows: build them again with the
  // targets above.
  OnlineGraphs::Shutdown();
  ASSERT_TRUE(OnlineGraphs::Initialize());
  for (DialogTypes::DialogRecord* d : {&OnlineGraphs::GraphDialog1, &OnlineGraphs::GraphDialog2}) {
    DialogTypes::DialogItem* list = ItemOf(*d, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->kind, DialogTypes::KindList);
    EXPECT_LT(list->rect.right, 0) << "out of sight";
    ModDialog::DoBroadcast(5);
    EXPECT_GT(list->rect.left, 0) << "shown while recording";
    ModDialog::DoBroadcast(6);
    EXPECT_LT(list->rect.right, 0);
    ASSERT_NE(list->value, nullptr);
    *static_cast<uint8_t*>(list->value) = 2;
    gSwitchedTo = -1;
    ModDialog::Execute(*d, 1);
    EXPECT_EQ(gSwitchedTo, 2);
  }
  WindowSwitch::InitModule();
}

// A method stored in the configured analysis file is loaded at the start
// of the analysis and runs for the sweeps.
TEST_F(GraphWindowTest, TheConfiguredAnalysisFileMakesItsMethodRun) {
  Add(0);
  OnlineFunctionRecord* mean = Add(10);
  mean->LBound = 0.5;
  Strings::Assign(analysis.method->Name, "IV");
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("method.onl")), nullptr, analysis.tree, true), 0);
  analysis.Reset();
  Strings::Assign(Setup::Settings.OnlineFile, Strings::CStr::Of(P("method.onl")));
  ASSERT_TRUE(OnlineDialog::Initialize());
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  Analyse(0);
  EXPECT_EQ(OnlineRun::GetLastResult(1), 1);
  EXPECT_NEAR(OnlineRun::GetLastResult(2), Sum(200, 299) / 100, 1e-15);
  EXPECT_TRUE(OnlineDialog::SelectAnalysis("IV"));
  EXPECT_FALSE(OnlineDialog::SelectAnalysis("none"));
  EXPECT_FALSE(OnlineDialog::SelectAnalysis(""));
  OnlineDialog::Shutdown();
  EXPECT_EQ(OnlineBase::OnlineRoot, nullptr);
  // A missing file leaves the default analysis in use: one method with one
  // extremum.
  Strings::Assign(Setup::Settings.OnlineFile, Strings::CStr::Of(P("missing.onl")));
  EXPECT_TRUE(OnlineDialog::Initialize());
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "Def-1");
  EXPECT_EQ(OnlineBase::OnlineFunction->Kind, 7);
  OnlineDialog::Shutdown();
}

}  // namespace
