// The "Analysis" window driven as a user drives it: clicks on its items and
// on the Function Type dialog's buttons run through the main loop, and the
// popup lists are pressed, held over entries and released. After each
// command the window must show what a full redraw of it would show.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/OnlineEntries.h"
#include "analysis/OnlineScale.h"
#include "base/RealTime.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/Display.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "remote/TvnComm.h"
#include "tests/analysis/editor/EditorSupport.h"
#include "tests/platform/toolkit/RealClockBackend.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"

namespace {

using namespace DialogTypes;
using editortest::EditorTest;
namespace TE = ToolkitEvents;
namespace TT = ToolkitTypes;

// Items of the Analysis window.
constexpr int32_t kMethodSlot1 = 6, kNewMethod = 25, kFunctionSlot1 = 45, kNewFunction = 57, kChange = 62,
                  kType = 66, kEnX0 = 124, kEnY0 = 130, kFunctionEnd = 56, kDelFunction = 59, kOnlineControl = 29;
// Items of the Function Type dialog.
constexpr int32_t kDone = 1;
constexpr int32_t FunctionKindButton(int32_t kind) { return kind + 3; }

class AnalysisWindowClicks : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    if (HasFatalFailure()) return;
    // The dialog framework's main loop on the screen the fixture started.
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    ASSERT_TRUE(ANSITerm::Initialize());
    MacEnv::gInBackground = false;
    MacEnv::LogoWindowPtr = nullptr;
    MacEnv::Terminated = false;
    ModDialogLoop::InitAllModules();
    IODialog::InitModule();
    ModDialogLoop::Clock = &frametest::VirtualClock;

    auto& s = Setup::Settings;
    s.MultiChannels = 1;
    s.OnlineResults = 16;
    s.OnlineSweeps = 20;
    s.ShownTraces = 3;
    s.ShownListValues = 2;
    s.DialogFontSize = 9;
    s.OnlineShow = true;
    s.OnlineLeft = 4;
    s.OnlineTop = 60;
    OnlineBase::UseAssignedPool = false;
    // The program's default colours: texts and switches stand out from the
    // window's background, so that text left over from an earlier drawing
    // shows (in black on black it would not).
    SetupProcs::InitColors();
    OnlineScale::Shutdown();
    OnlineEntries::Shutdown();
    OnlineFunction::Shutdown();
    OnlineDialog::InitModules();
    ASSERT_TRUE(OnlineDialog::Initialize());
    opened_ = true;
  }
  void TearDown() override {
    if (opened_) OnlineDialog::Shutdown();
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
    ModDialogLoop::ShutAllModules();
    ModDialogLoop::Clock = &RealTime::GetTime;
    EditorTest::TearDown();
  }

  // The analysis the window starts with, shown in the window in front.
  void Show() {
    OnlineProcs::SetOnline();
    EXPECT_TRUE(ModDialog::BringToFront(OnlineDialog::Dialog));
    ModDialogLoop::ActiveTerminal = OnlineDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &OnlineDialog::Dialog;
    ModDialog::Update(OnlineDialog::Dialog);
    Drain();
    NotebookCapture::ClearLines();
  }

  static DialogItem& It(int32_t n) { return *ItemOf(OnlineDialog::Dialog, n); }
  static int Drain() { return frametest::HeldFramework::Drain(); }
  // A click in the middle of an item of a window, a second after the last.
  static void Click(DialogRecord& d, int32_t item) {
    TE::AdvanceTicks(60);
    TE::PostClick(frametest::HeldFramework::Middle(d, *ItemOf(d, item)));
    Drain();
  }
  static void Click(int32_t item) { Click(OnlineDialog::Dialog, item); }
  // The global point of entry n (from 1) of a list that pops up with entry
  // `shown` + 1 over the item.
  static TT::Point Entry(int32_t item, int32_t n) {
    const DialogItem& it = It(item);
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(OnlineDialog::Dialog, it.rect.left, it.rect.top + it.textBase - 12, h, v);
    // The list opens with the shown entry over the item, moved up to end
    // at the screen's bottom edge.
    const int32_t height = ToolkitMenus::MenuItemHeight();
    int32_t top = v - ValueAsByte(it) * height;
    const int32_t rows = it.part.list.entryCount > 0 ? it.part.list.entryCount : 18;
    top = std::min(top, 768 - rows * height);
    top = std::max<int32_t>(top, ToolkitScreen::MenuBarHeight());
    return TT::Point{static_cast<int16_t>(top + (n - 1) * height + height / 2), static_cast<int16_t>(h + 10)};
  }
  // Presses on a list, rests on each entry of the path (a few ticks on
  // each, so that the held list sees them) and releases on the last.
  void Pop(int32_t item, const std::vector<int32_t>& path) {
    std::vector<TT::Point> points;
    for (int32_t n : path) points.push_back(Entry(item, n));
    TE::AdvanceTicks(60);
    TE::PostMouseDown(frametest::HeldFramework::Middle(OnlineDialog::Dialog, It(item)));
    for (const TT::Point& p : points) TE::PostMouseMove(p);
    TE::PostMouseUp(points.back());
    Drain();
  }

  // Presses on a list, rests on each entry of the path and releases the
  // mouse beside the list, so that nothing is chosen.
  void PopAndLeave(int32_t item, const std::vector<int32_t>& path) {
    std::vector<TT::Point> points;
    for (int32_t n : path) points.push_back(Entry(item, n));
    TE::AdvanceTicks(60);
    TE::PostMouseDown(frametest::HeldFramework::Middle(OnlineDialog::Dialog, It(item)));
    for (const TT::Point& p : points) TE::PostMouseMove(p);
    TT::Point outside = points.back();
    outside.h = static_cast<int16_t>(std::max(2, outside.h - 300));
    TE::PostMouseMove(outside);
    TE::PostMouseUp(outside);
    Drain();
  }
  // The window made again, for settings read when it is made.
  void Remake() {
    OnlineDialog::Shutdown();
    SetupProcs::InitColors();
    OnlineDialog::InitModules();
    ASSERT_TRUE(OnlineDialog::Initialize());
  }

  // The window's pixels as they are on screen.
  static std::vector<uint32_t> Pixels() {
    DialogRecord& d = OnlineDialog::Dialog;
    const TT::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
    std::vector<uint32_t> out;
    for (int16_t v = 0; v < c.bottom - c.top; ++v) {
      for (int16_t h = 0; h < c.right - c.left; ++h) {
        out.push_back(ToolkitDraw::GetPixel32(ToolkitWindows::GetWindowPort(d.macWindow), h, v));
      }
    }
    return out;
  }
  // The number of pixels that differ between the window as shown and the
  // window drawn again from the state it holds.
  static int32_t Stale() {
    const std::vector<uint32_t> shown = Pixels();
    ModDialog::Update(OnlineDialog::Dialog);
    const std::vector<uint32_t> fresh = Pixels();
    int32_t differ = 0;
    for (size_t i = 0; i < shown.size() && i < fresh.size(); ++i) differ += shown[i] != fresh[i] ? 1 : 0;
    return differ;
  }
  // Which of the four method or function switches are drawn on.
  static std::string On(int32_t firstSwitch) {
    std::string out;
    for (int32_t i = 0; i < 4; ++i) out += ValueAsByte(It(firstSwitch + 2 * i)) != 0 ? "1" : "0";
    return out;
  }

  bool opened_ = false;
};

// "New" in the function row, "Mean", "Done": the new function gets its
// slot, switched on and named as a mean, the first one's slot is switched
// off, and the "Type" field says "Mean", without reopening the window.
TEST_F(AnalysisWindowClicks, ANewFunctionIsShownInItsSlotWithItsKind) {
  NewAnalysis();
  Show();
  ASSERT_EQ(On(kFunctionSlot1), "1000");
  ASSERT_STREQ(It(kType).text, "Extremum");
  Click(kNewFunction);
  ASSERT_TRUE(OnlineFunction::Dialog.visible);
  Click(OnlineFunction::Dialog, FunctionKindButton(10));  // "Mean"
  Click(OnlineFunction::Dialog, kDone);
  EXPECT_FALSE(OnlineFunction::Dialog.visible);
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineMethod), 2);
  EXPECT_EQ(OnlineBase::ActiveFunctionIndex, 2);
  EXPECT_EQ(OnlineBase::OnlineFunction->Kind, 10);
  char label[64] = {};
  OnlineProcs::GenerateFunctionLabel(label, 2, true);
  EXPECT_STREQ(It(kFunctionSlot1 + 2).text, label);
  EXPECT_EQ(On(kFunctionSlot1), "0100");
  EXPECT_STREQ(It(kType).text, "Mean");
  EXPECT_EQ(Stale(), 0);
  // A click on the first function makes it the active one again.
  Click(kFunctionSlot1);
  EXPECT_EQ(OnlineBase::ActiveFunctionIndex, 1);
  EXPECT_EQ(On(kFunctionSlot1), "1000");
  EXPECT_STREQ(It(kType).text, "Extremum");
  EXPECT_EQ(Stale(), 0);
}

// In "Auto Stim Control: Pool" a new method is the one switched on, and
// Choosing another online-control mode of the same analysis makes the
// method's first function the active one: the window shows that function,
// switched on in its slot and with its kind, so that "Delete", "Change" and
// the function's fields act on the function the user sees.
TEST_F(AnalysisWindowClicks, AnotherOnlineControlModeShowsTheFunctionItMakesActive) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  for (int32_t k : {10, 8, 9, 11, 13}) Add(m, k);  // Extremum, Mean, Max, Min, Int, Slope
  Show();
  Click(kFunctionEnd);
  ASSERT_EQ(OnlineBase::ActiveFunctionIndex, 6);
  ASSERT_STREQ(It(kType).text, "Slope");
  Pop(kOnlineControl, {1});  // "Use Selected Method"
  ASSERT_EQ(Setup::Settings.OnlineControl, 0);
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(m, 1));
  EXPECT_EQ(OnlineBase::FunctionScrollOffset, 0);
  EXPECT_EQ(On(kFunctionSlot1), "1000");
  EXPECT_STREQ(It(kType).text, "Extremum");
  EXPECT_EQ(Stale(), 0);
  Click(kDelFunction);
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{10, 8, 9, 11, 13}));
}

// clicks on the methods' slots choose them.
TEST_F(AnalysisWindowClicks, ANewMethodIsTheOneSwitchedOnAndClicksChooseMethods) {
  NewAnalysis();
  Setup::Settings.OnlineControl = 1;
  Show();
  ASSERT_EQ(On(kMethodSlot1), "1000");
  Script({dialogtest::Keys({dialogtest::kReturn})});  // the name proposed
  Click(kNewMethod);
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineRoot), 2);
  EXPECT_EQ(Tree::GetEntry(OnlineBase::OnlineMethod), 2);
  EXPECT_EQ(On(kMethodSlot1), "0100");
  EXPECT_STREQ(It(kMethodSlot1 + 2).text, "Method-2");
  EXPECT_EQ(Stale(), 0);
  Click(kMethodSlot1);
  EXPECT_EQ(Tree::GetEntry(OnlineBase::OnlineMethod), 1);
  EXPECT_EQ(On(kMethodSlot1), "1000");
  EXPECT_EQ(Stale(), 0);
  Click(kMethodSlot1 + 2);
  EXPECT_EQ(Tree::GetEntry(OnlineBase::OnlineMethod), 2);
  EXPECT_EQ(On(kMethodSlot1), "0100");
  EXPECT_EQ(Stale(), 0);
  EXPECT_TRUE(AlertLines().empty());
}


// A graph entry's lists name the method's two functions; the rows of
// functions it does not have cannot be chosen, and holding the list over
// them says nothing while it is open. The entry takes the row released on.
TEST_F(AnalysisWindowClicks, GraphEntryListsOfferTheMethodsFunctionsOnly) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  Add(m, 10);  // function 2: a mean
  OnlineGraphRecord& g = m->Graph[0];
  g.On = true;
  for (auto& e : g.Entry) e.On = false;
  g.Entry[0].On = true;
  g.Entry[0].XFunction = 1;
  g.Entry[0].YFunction = 1;
  Show();
  auto entries = [](int32_t item) {
    std::vector<std::string> texts;
    std::string enabled;
    for (int16_t row = 1; row <= 18; ++row) {
      char text[80] = {};
      ModDialogUt::GetListText(OnlineDialog::Dialog, item, row, text);
      texts.push_back(text);
      enabled += ModDialogUt::ItemEnabled(OnlineDialog::Dialog, item, row) ? "1" : "0";
    }
    return std::pair{texts, enabled};
  };
  char first[64] = {}, second[64] = {};
  OnlineProcs::GenerateFunctionLabel(first, 1, true);
  OnlineProcs::GenerateFunctionLabel(second, 2, true);
  for (int32_t item : {kEnX0, kEnY0 + 3}) {
    SCOPED_TRACE(item);
    const auto [texts, enabled] = entries(item);
    EXPECT_EQ(texts[0], first);
    EXPECT_EQ(texts[1], second);
    EXPECT_EQ(texts[2], "Function-3");
    EXPECT_EQ(texts[15], "Function-16");
    EXPECT_EQ(enabled, "110000000000000001");
  }
  // Held over functions 1 to 4, released on function 3: nothing changes and
  // nothing is said.
  Alert::ClearMessages();
  Pop(kEnY0, {1, 2, 3, 4, 3});
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  EXPECT_TRUE(AlertLines().empty());
  EXPECT_EQ(g.Entry[0].YFunction, 1);
  EXPECT_TRUE(g.Entry[0].On);
  EXPECT_EQ(ValueAsByte(It(kEnY0)), 0);
  // Released on function 2: the entry plots it.
  Pop(kEnY0, {2, 1, 2});
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(g.Entry[0].YFunction, 2);
  EXPECT_TRUE(g.Entry[0].On);
  EXPECT_EQ(Stale(), 0);
  // A third function is named in the lists at once.
  Click(kNewFunction);
  Click(OnlineFunction::Dialog, kDone);
  ASSERT_EQ(Tree::Entries(m), 3);
  EXPECT_EQ(entries(kEnX0).second, "111000000000000001");
}


// Every command of the function and graph rows leaves the window as a full
// redraw would draw it: copies, deletions, scrolling past the fourth slot,
// the graph slots and the axis switches.
TEST_F(AnalysisWindowClicks, EveryCommandLeavesNothingStale) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  for (int32_t k : {10, 11, 12, 13, 14}) Add(m, k);
  Show();
  struct Step {
    const char* what;
    int32_t item;
  } steps[] = {
      {"copy function", 58},    {"last functions", 56}, {"first functions", 53}, {"page right", 55},
      {"page left", 54},        {"slot 3", 49},         {"delete function", 59}, {"graph 2", 36},
      {"graph 3", 37},          {"graph 1", 35},        {"overlay", 114},        {"share x", 116},
      {"last graphs", 34},      {"first graphs", 31},   {"notebook", 80},        {"entry 2", 119},
      {"last methods", 17},     {"first methods", 14},  {"fit", 79},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    if (!It(st.item).visible) {
      ADD_FAILURE() << "hidden";
      continue;
    }
    Click(st.item);
    EXPECT_EQ(Stale(), 0);
  }
  // The commands that ask first: a function moved to place 1, the method
  // copied under the proposed name.
  Click(47);
  ASSERT_EQ(OnlineBase::ActiveFunctionIndex, OnlineBase::FunctionScrollOffset + 2);
  const int32_t moved = OnlineBase::OnlineFunction->Kind;
  Script({dialogtest::TypeAndClick("1", 1)});
  Click(60);
  EXPECT_EQ(OnlineBase::ActiveFunctionIndex, 1);
  EXPECT_EQ(Function(m, 1)->Kind, moved);
  EXPECT_EQ(Stale(), 0);
  Script({dialogtest::Keys({dialogtest::kReturn})});
  Click(26);
  EXPECT_EQ(Tree::Entries(OnlineBase::OnlineRoot), 2);
  EXPECT_EQ(Stale(), 0);
  EXPECT_TRUE(AlertLines().empty()) << AlertLines().front();
}

// The row over the graph switches numbers the twelve graphs from 1 (graph
// 10 shows "0", as the digit rows of every window do), and a click on a
// number makes that graph the active one: the graph slots turn to its page
// and the window shows that graph, not the one before.
TEST_F(AnalysisWindowClicks, TheGraphNumberRowCountsFromOne) {
  // The window made again in the colours of a new configuration, so that
  // its texts stand out from its background.
  OnlineDialog::Shutdown();
  SetupProcs::InitColors();
  OnlineDialog::InitModules();
  ASSERT_TRUE(OnlineDialog::Initialize());
  NewAnalysis();
  Show();
  const DialogItem& row = It(OnlineDialog::kGraphsLabel);
  ASSERT_EQ(row.digits, 12);
  const int32_t pitch = row.part.box.boxPitch;
  const int32_t height = row.rect.bottom - row.rect.top;
  ToolkitDraw::PortRef window = ToolkitWindows::GetWindowPort(OnlineDialog::Dialog.macWindow);
  // The ink of a cell of the window: pitch columns from the box's left
  // edge, the item's rows; the ink is what differs from the cell's
  // commonest colour (the window's background).
  auto ink = [&](ToolkitDraw::PortRef port, int32_t left, int32_t top) {
    std::vector<uint32_t> px;
    for (int32_t v = 0; v < height; ++v) {
      for (int32_t h = 0; h < pitch; ++h) {
        px.push_back(ToolkitDraw::GetPixel32(port, static_cast<int16_t>(left + h), static_cast<int16_t>(top + v)));
      }
    }
    uint32_t background = px.front();
    size_t most = 0;
    for (uint32_t c : px) {
      const size_t n = static_cast<size_t>(std::count(px.begin(), px.end(), c));
      if (n > most) {
        most = n;
        background = c;
      }
    }
    std::vector<bool> out;
    for (uint32_t c : px) out.push_back(c != background);
    return out;
  };
  // Each digit drawn alone in the row's font, one pixel into a cell.
  std::vector<std::vector<bool>> digits;
  ToolkitDraw::SavedPort saved;
  ToolkitDraw::SavePort(saved);
  for (char c = '0'; c <= '9'; ++c) {
    ToolkitDraw::PortRef cell = ToolkitDraw::NewPort(static_cast<int16_t>(pitch), static_cast<int16_t>(height));
    ASSERT_NE(cell, nullptr);
    ToolkitDraw::SetPort(cell);
    ToolkitDraw::TextFont(row.font);
    ToolkitDraw::TextSize(static_cast<int16_t>(std::lround(row.size * MacEnv::FontFactor)));
    ToolkitDraw::TextFace(row.style);
    ToolkitDraw::TextMode(1);
    ToolkitDraw::MoveTo(1, row.textBase);
    ToolkitDraw::DrawChar(c);
    digits.push_back(ink(cell, 0, 0));
    ToolkitDraw::DisposePort(cell);
  }
  ToolkitDraw::RestorePort(saved);
  std::string shown;
  for (int32_t box = 0; box < 12; ++box) {
    const std::vector<bool> cell = ink(window, row.part.box.boxRect.left + box * pitch, row.rect.top);
    int32_t best = -1;
    size_t bestDiffer = cell.size() + 1;
    for (int32_t d = 0; d < 10; ++d) {
      size_t differ = 0;
      for (size_t i = 0; i < cell.size(); ++i) differ += cell[i] != digits[d][i] ? 1 : 0;
      if (differ < bestDiffer) {
        bestDiffer = differ;
        best = d;
      }
    }
    shown += static_cast<char>('0' + best);
  }
  EXPECT_EQ(shown, "123456789012");
  // The number 11 is graph 11.
  TE::AdvanceTicks(60);
  int32_t h = 0, v = 0;
  const auto& b = row.part.box.boxRect;
  ModDialogTools::LocalToGlobal(OnlineDialog::Dialog, (b.left + b.right) / 2 + 10 * pitch, (b.top + b.bottom) / 2, h,
                                v);
  TE::PostClick(TT::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)});
  Drain();
  EXPECT_EQ(OnlineBase::ActiveGraphIndex, 10);
  EXPECT_EQ(OnlineBase::GraphScrollOffset, 9);
  EXPECT_NE(ValueAsByte(It(36)), 0) << "the second slot, graph 11, is the one switched on";
  EXPECT_EQ(Stale(), 0);
}

// "Fixed with last Min/Max" in the X scale list: the X axis is fixed again
// at the limits it had when it was last fixed, and the list shows "Fixed".
TEST_F(AnalysisWindowClicks, FixedWithLastLimitsOnTheXAxis) {
  NewAnalysis();
  OnlineGraphRecord& g = OnlineBase::OnlineMethod->Graph[0];
  OnlineScalingRecord& x = g.XScaling;
  // Last fixed at 0..5, now "Auto after each Sweep" showing 7..9.
  x.SpareLow = 0.0;
  x.SpareHigh = 5.0;
  x.ScaleMode = 2;
  x.Min = 7.0;
  x.Max = 9.0;
  Show();
  ASSERT_EQ(ValueAsByte(It(OnlineDialog::kXScale)), 2);
  Pop(OnlineDialog::kXScale, {5});
  EXPECT_EQ(x.ScaleMode, 0);
  EXPECT_EQ(x.Min, 0.0);
  EXPECT_EQ(x.Max, 5.0);
  EXPECT_EQ(ValueAsByte(It(OnlineDialog::kXScale)), 0);
  EXPECT_EQ(Stale(), 0);
}

// Lists passed over and left without a choice change nothing: the online
// control mode, a graph's switch and its X scaling, the scale mode and the
// wrap that needs fixed axes.
TEST_F(AnalysisWindowClicks, ListsBrowsedAndLeftChangeNothing) {
  std::ofstream(P("EnableAssignedPool.On")) << "on";
  Remake();
  ASSERT_TRUE(OnlineBase::UseAssignedPool);
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineBase::OnlineRoot->GraphWindow[0] = 1;
  OnlineBase::OnlineRoot->GraphWindow[1] = 1;
  m->Graph[0].On = true;
  m->Graph[0].XScaling.Min = 0.0;
  m->Graph[0].XScaling.Max = 1.0;
  m->Graph[1].On = false;
  m->Graph[1].XScaling.Min = 5.0;
  m->Graph[1].XScaling.Max = 10.0;
  m->Graph[0].Wrap = 1;
  m->Graph[0].XScaling.ScaleMode = 0;
  m->Graph[0].YScaling.ScaleMode = 0;
  Show();
  Alert::ClearMessages();
  // "Auto Stim Control: Assigned" passed over without a data file.
  PopAndLeave(OnlineDialog::kOnlineControl, {1, 3, 2});
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  EXPECT_EQ(Setup::Settings.OnlineControl, 1);
  // Graph 2's "On" rested on.
  PopAndLeave(39, {2});
  EXPECT_FALSE(m->Graph[1].On);
  EXPECT_EQ(m->Graph[1].XScaling.Min, 5.0);
  EXPECT_EQ(m->Graph[1].XScaling.Max, 10.0);
  // "Auto after a Series" rested on in the X scale list of graph 1.
  Click(35);
  ASSERT_EQ(OnlineBase::ActiveGraphIndex, 0);
  NotebookCapture::ClearLines();
  PopAndLeave(OnlineDialog::kXScale, {2});
  EXPECT_EQ(m->Graph[0].XScaling.ScaleMode, 0);
  EXPECT_EQ(m->Graph[0].Wrap, 1);
  EXPECT_TRUE(AlertLines().empty()) << AlertLines().front();
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(Stale(), 0);
}

// "Share X-axis" shows the sharing of the active graph's window, is
// switched off with one click, and cannot be used for a graph placed in no
// window.
TEST_F(AnalysisWindowClicks, ShareXAxisFollowsTheActiveGraphsWindow) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  root->GraphWindow[0] = 1;
  root->GraphWindow[1] = 2;
  root->GraphWindow[2] = 0;
  for (int32_t s = 0; s < 3; ++s) m->Graph[s].On = true;
  m->ShareX1 = true;
  m->ShareX2 = false;
  Show();
  const int32_t box = OnlineDialog::kSharedX;
  EXPECT_NE(ValueAsByte(It(box)), 0);
  EXPECT_TRUE(It(box).enabled);
  Click(36);  // graph 2, window 2
  EXPECT_EQ(ValueAsByte(It(box)), 0);
  EXPECT_TRUE(It(box).enabled);
  Click(37);  // graph 3, no window
  EXPECT_EQ(ValueAsByte(It(box)), 0);
  EXPECT_FALSE(It(box).enabled);
  Click(35);
  EXPECT_NE(ValueAsByte(It(box)), 0);
  Click(box);
  EXPECT_FALSE(m->ShareX1);
  EXPECT_EQ(ValueAsByte(It(box)), 0);
  EXPECT_EQ(Stale(), 0);
}

// A trace kind through "Change": kind 47 lays out the window as kind 46 of
// the same group does: no output items, the cursors usable.
TEST_F(AnalysisWindowClicks, TheLastTraceKindGetsTheTraceKindsItems) {
  NewAnalysis();
  Show();
  auto layout = [&](int32_t kind) {
    Click(kChange);
    Click(OnlineFunction::Dialog, FunctionKindButton(kind));
    Click(OnlineFunction::Dialog, kDone);
    EXPECT_EQ(OnlineBase::OnlineFunction->Kind, kind);
    std::string out;
    for (int32_t item = 63; item <= 101; ++item) {
      out += It(item).visible ? (It(item).enabled ? 'E' : 'v') : '-';
    }
    return out;
  };
  const std::string trace46 = layout(46);
  const std::string trace47 = layout(47);
  EXPECT_EQ(trace47, trace46);
  EXPECT_FALSE(It(80).visible);
  EXPECT_FALSE(It(78).visible);
  for (int32_t item : {63, 64, 65}) EXPECT_TRUE(It(item).enabled) << item;
}

// The graph switches name the graphs of the page shown.
TEST_F(AnalysisWindowClicks, GraphSwitchesNameTheGraphsOfThePage) {
  NewAnalysis();
  Show();
  EXPECT_STREQ(It(35).text, "Graph 1");
  Click(33);  // GraphPageRight
  EXPECT_STREQ(It(35).text, "Graph 4");
  EXPECT_STREQ(It(36).text, "Graph 5");
  EXPECT_STREQ(It(37).text, "Graph 6");
  EXPECT_EQ(Stale(), 0);
}

// The title bar names the analysis file loaded, and "Analysis" after a
// failed load.
TEST_F(AnalysisWindowClicks, TheTitleBarNamesTheAnalysisFile) {
  NewAnalysis();
  Show();
  StoreAnalysis(P("iv.onl"));
  DisposeAnalysis();
  Setup::Settings.Header.NeverStored = false;
  Strings::AssignStd(Setup::Settings.OnlineFile, P("iv.onl"));
  ASSERT_TRUE(OnlineProcs::Load(false));
  char title[256] = {};
  ToolkitWindows::GetWTitle(OnlineDialog::Dialog.macWindow, title, sizeof title);
  EXPECT_STREQ(title, "Analysis:  iv");
  DisposeAnalysis();
  Strings::AssignStd(Setup::Settings.OnlineFile, P("gone.onl"));
  EXPECT_FALSE(OnlineProcs::Load(false));
  ToolkitWindows::GetWTitle(OnlineDialog::Dialog.macWindow, title, sizeof title);
  EXPECT_STREQ(title, "Analysis");
}

// "Wrap" and "OvrlSwp" share a place: a graph whose first entry plots a
// value per sweep shows "Wrap", one plotting whole traces "OvrlSwp".
TEST_F(AnalysisWindowClicks, WrapOrOverlaySweepsByTheFirstEntry) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(m, 1), 10));  // a mean
  Add(m, 39);                                            // a whole trace
  m->Graph[0].Entry[0].XFunction = 1;
  Show();
  Click(35);
  EXPECT_TRUE(It(117).visible);
  EXPECT_FALSE(It(115).visible);
  Pop(kEnX0, {2});
  ASSERT_EQ(m->Graph[0].Entry[0].XFunction, 2);
  EXPECT_FALSE(It(117).visible);
  EXPECT_TRUE(It(115).visible);
  EXPECT_EQ(Stale(), 0);
}

// An entry's check box is drawn in the entry's colour; ticked for a pair of
// functions that cannot be plotted together, it says why and stays off.
TEST_F(AnalysisWindowClicks, EntryBoxesHaveTheirColoursAndCheckThePair) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(m, 1), 39));  // a whole trace
  Add(m, 10);                                            // a mean
  OnlineGraphRecord& g = m->Graph[0];
  for (auto& e : g.Entry) e.On = false;
  g.Entry[0].XFunction = 1;
  g.Entry[0].YFunction = 2;
  Show();
  const uint16_t colours[4][3] = {{65535, 0, 0}, {0, 0, 65535}, {0, 65535, 0}, {0, 0, 0}};
  for (int32_t e = 0; e < 4; ++e) {
    const DialogTypes::RGBColor c = It(118 + e).backColor;
    EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue}),
              (std::vector<int>{colours[e][0], colours[e][1], colours[e][2]}))
        << e;
  }
  Alert::ClearMessages();
  Click(118);
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Entry contains invalid combination of function types."});
  EXPECT_FALSE(g.Entry[0].On);
  EXPECT_EQ(ValueAsByte(It(118)), 0);
  EXPECT_EQ(Stale(), 0);
}

// "Select by index...": a function above 16 is named in the list's last row;
// an index that names no function leaves the list on the entry's function.
TEST_F(AnalysisWindowClicks, EntriesChosenByIndexAreShownInTheList) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  for (int32_t i = 2; i <= 25; ++i) Add(m, 10);
  Strings::Assign(Function(m, 20)->Name, "Twenty");
  m->Graph[0].Entry[0].XFunction = 1;
  Show();
  Script({dialogtest::TypeAndClick("30", 1)});
  Alert::ClearMessages();
  Pop(kEnX0, {18});
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"There is no function with index 30."});
  EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 1);
  EXPECT_EQ(ValueAsByte(It(kEnX0)), 0);
  Script({dialogtest::TypeAndClick("20", 1)});
  Pop(kEnX0, {18});
  EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 20);
  char row[80] = {};
  ModDialogUt::GetListText(OnlineDialog::Dialog, kEnX0, 18, row);
  EXPECT_STREQ(row, "Twenty (#20)");
  EXPECT_EQ(ValueAsByte(It(kEnX0)), 17);
  EXPECT_EQ(Stale(), 0);
}

// Another trace for a mean: the slot's label names the new trace.
TEST_F(AnalysisWindowClicks, AnotherTraceRenamesTheSlot) {
  NewAnalysis();
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(OnlineBase::OnlineMethod, 1), 10));
  Show();
  ASSERT_STREQ(It(kFunctionSlot1).text, "Mean_1");
  Pop(68, {2});
  EXPECT_EQ(OnlineBase::OnlineFunction->YTrace, 2);
  EXPECT_STREQ(It(kFunctionSlot1).text, "Mean_2");
  EXPECT_EQ(Stale(), 0);
}

// Two amplifiers: a move of a function to its own place keeps the copies
// that analyse the second amplifier.
TEST_F(AnalysisWindowClicks, AMoveToItsOwnPlaceKeepsTheSecondAmplifiersCopies) {
  Setup::Settings.MultiChannels = 2;
  Remake();
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  Add(m, 10);
  OnlineProcs::Expand();
  ASSERT_EQ(Tree::Entries(m), 4);
  Show();
  Click(kFunctionSlot1 + 2);
  ASSERT_EQ(OnlineBase::ActiveFunctionIndex, 2);
  Script({dialogtest::TypeAndClick("2", 1)});
  Click(60);
  ASSERT_EQ(Tree::Entries(m), 4);
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{7, 10, 7, 10}));
  EXPECT_EQ(Function(m, 4)->YTrace, 2);
}

// Two amplifiers: a trace equation typed into the window whose copy for the
// second amplifier would not fit its 64 characters (each V[9] becomes
// V[10]). The expansion, as leaving the window runs it, says so and makes
// no copy: before, the copy kept the first amplifier's equation and showed
// amplifier 1's result under amplifier 2's name. The same equation two
// references shorter fits, and its copy reads trace 2.
TEST_F(AnalysisWindowClicks, AnEquationWhoseCopyDoesNotFitMakesNoCopyForTheSecondAmplifier) {
  Setup::Settings.MultiChannels = 2;
  Remake();
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(m, 1), 78));
  Show();
  std::string tooLong = "TR[1]+1";
  for (int i = 0; i < 11; ++i) tooLong += "+V[9]";
  ASSERT_EQ(tooLong.size(), 62u);
  const std::string fits = tooLong.substr(0, tooLong.size() - 10);
  for (const std::string& equation : {tooLong, fits}) {
    SCOPED_TRACE(equation);
    // The field emptied, as the user's selection and delete leave it.
    Strings::Assign(Function(m, 1)->ParseText, "");
    ModDialog::UpdateItem(OnlineDialog::Dialog, 94);
    const auto at = frametest::HeldFramework::Middle(OnlineDialog::Dialog, It(94));
    TE::AdvanceTicks(60);
    TE::PostClick(at);
    TE::PostText(equation.c_str());
    TE::PostKeyDown(13, 0x24);
    Drain();
    ASSERT_EQ(std::string(Function(m, 1)->ParseText), equation);
    NotebookCapture::ClearLines();
    OnlineDialog::Deactivate();
    std::vector<std::string> copies;
    for (int32_t i = 2; i <= Tree::Entries(m); ++i) copies.push_back(Function(m, i)->ParseText);
    if (equation == tooLong) {
      EXPECT_TRUE(copies.empty()) << copies[0];
      EXPECT_FALSE(m->Expanded);
      ASSERT_EQ(AlertLines().size(), 1u);
      EXPECT_NE(AlertLines()[0].find("Error while expanding analysis: equation does not fit"), std::string::npos);
    } else {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies[0], "TR[2]+1+V[10]+V[10]+V[10]+V[10]+V[10]+V[10]+V[10]+V[10]+V[10]");
      EXPECT_TRUE(m->Expanded);
      EXPECT_TRUE(AlertLines().empty());
    }
  }
}

// A click on a function's slot shows that function's bounds as the
// oscilloscope's cursors.
TEST_F(AnalysisWindowClicks, AFunctionChosenShowsItsCursors) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineFunctionRecord* second = Add(m, 7);
  second->YTrace = 1;
  second->LBound = 0.25;
  second->RBound = 0.75;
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
  Show();
  Display::Last = {};
  Display::Last.Sweep = sweep;
  Display::Last.Series = series;
  Display::Last.Valid = true;
  StimBase::State.CursorsFromAnalysis = false;
  Click(kFunctionSlot1 + 2);
  EXPECT_EQ(OnlineBase::OnlineFunction, second);
  EXPECT_TRUE(StimBase::State.CursorsFromAnalysis);
  EXPECT_EQ(second->LBound, 0.25);
  EXPECT_EQ(second->RBound, 0.75);
  Display::Last = {};
  StimBase::State.CursorsFromAnalysis = false;
  CursorUt::CursorBoundsFixed = false;
  TreeTools::DeleteTrees(trees);
}

}  // namespace

namespace {

// A function's name and unit typed to the length of their fields are kept
// whole (32 and 8 characters, no end mark), longer ones are cut there, and
// the window shows back what was kept: a click into the field, the keys and
// Return, as a display gives them.
TEST_F(AnalysisWindowClicks, ATypedNameAndUnitKeepTheirWholeFields) {
  constexpr int32_t kResultUnit = 81, kFName = 96;
  NewAnalysis();
  // An equation: a function without a Y trace, whose unit the user types.
  OnlineFunctionRecord* f = Add(OnlineBase::OnlineMethod, 27);
  Show();
  Click(kFunctionSlot1 + 2);
  ASSERT_EQ(OnlineBase::OnlineFunction, f);
  struct Case {
    int32_t item;
    std::string typed, kept;
  };
  const std::string name32 = "Peak current of pulse 2, leak-su";  // 32 characters
  ASSERT_EQ(name32.size(), 32u);
  const Case cases[] = {
      {kFName, name32, name32},
      {kFName, name32 + "btracted", name32},
      {kFName, "Peak", "Peak"},
      {kResultUnit, "mV/pA*ms", "mV/pA*ms"},
      {kResultUnit, "mV/pA*msec", "mV/pA*ms"},
      {kResultUnit, "pA", "pA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TE::AdvanceTicks(60);
    TE::PostClick(frametest::HeldFramework::Middle(OnlineDialog::Dialog, It(c.item)));
    // The field's text is selected whole by the click: what is typed replaces it.
    TE::PostText(c.typed.c_str());
    TE::PostKeyDown(13, 0x24);
    Drain();
    const char* field = c.item == kFName ? f->Name : f->ResultUnit;
    const size_t cap = c.item == kFName ? sizeof f->Name : sizeof f->ResultUnit;
    EXPECT_EQ(std::string(field, strnlen(field, cap)), c.kept);
    ModDialog::Update(OnlineDialog::Dialog);
    const char* shown = static_cast<const char*>(It(c.item).value);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown), c.kept);
  }
}

}  // namespace

namespace {

// The partner's block, written into the link's in-file once the user's drag
// has taken its first step, and the link run on every pass of the event
// filter, as the program's main event filter runs it. The button is let go
// once the pointer's movements are all read.
std::string gPartnerIn;
bool gPartnerSent = false, gReleased = false;
const double* gDragged = nullptr;
double gDragStart = 0.0;
TT::Point gPressAt{};
TT::Point Above(int16_t pixels) { return TT::Point{static_cast<int16_t>(gPressAt.v - pixels), gPressAt.h}; }
void PartnerDuringDrag(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (!gPartnerSent && gDragged != nullptr && *gDragged != gDragStart) {
    gPartnerSent = true;
    gDragged = nullptr;  // the method goes with the load
    // Loaded twice: the second analysis takes the memory the first load
    // gave back.
    RemoteTest::WriteBytes(gPartnerIn, RemoteTest::Block('+', 16,
                                                         {"OpenOnlineFile \"other.onl\"", "OpenOnlineFile \"other.onl\""},
                                                         false));
  }
  RemoteTest::VirtualTime() += 1.0;
  TvnComm::PeriodicTask();
  if (gPartnerSent && !gReleased && TE::QueuedInputs() == 0) {
    gReleased = true;
    TE::PostMouseUp(Above(40));
  }
}

// The user drags the active graph's Y maximum while the partner loads an
// analysis file. The drag's later steps and its end must not change the
// loaded analysis, which the user never touched.
TEST_F(AnalysisWindowClicks, AScaleDraggedWhileThePartnerLoadsAnAnalysisChangesNoLoadedMethod) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  ASSERT_NE(m, nullptr);
  m->Graph[0].YScaling.Max = 7.0;
  StoreAnalysis(P("other.onl"));
  m->Graph[0].YScaling.Max = 5.0;
  Show();
  const DialogItem& field = It(OnlineDialog::kYMax);
  ASSERT_TRUE(field.visible && field.enabled);
  ASSERT_EQ(field.value, static_cast<void*>(&m->Graph[0].YScaling.Max));
  Strings::AssignStd(Setup::Settings.OnlineFile, P("rig.onl"));
  RemoteTest::TempFolder link;
  ASSERT_TRUE(RemoteTest::StartBatchLink(link.File("batch")));
  gPartnerIn = link.File("batch/Q9Batch.In");
  gPartnerSent = gReleased = false;
  gDragged = &m->Graph[0].YScaling.Max;
  gDragStart = 5.0;
  gPressAt = frametest::HeldFramework::Middle(OnlineDialog::Dialog, field);
  const EventFilterProc saved = ModDialogTools::UserEventFilter;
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
  OnlineMethodRecord* loaded = Method(1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Graph[0].YScaling.Max, 7.0) << "the drag wrote into a method the user never chose";
}

}  // namespace
