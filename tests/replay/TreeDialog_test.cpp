// The Replay window: level lists and their invariant, selection events
// (double click, automatic showing while stepping), marking by the scroll
// buttons' modifiers, scroll clicks stacked during a replay, refusals and
// the scroll buttons without a data file.
#include "replay/TreeDialog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/replay/ReplayTestSupport.h"
#include "shell/WindowSwitch.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/TreeUtil.h"

namespace {

using namespace replaytest;
using V = std::vector<std::string>;
namespace TD = TreeDialog;

class TreeDialogTest : public ReplayTest {
 protected:
  int32_t SweepNumber() const { return H().TargetLevel == 3 ? Tree::GetEntry(H().Target) : -1; }
  // The window in front, as after a click into it.
  static void Front() {
    EXPECT_TRUE(ModDialog::BringToFront(TD::Dialog));
    ModDialogLoop::ActiveTerminal = TD::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &TD::Dialog;
    Drain();
  }
  // The bounds of what is drawn inside an item's rectangle shrunk by inset:
  // the pixels that differ from the most common one there (the background).
  static DialogTypes::Rect InkIn(int32_t item, int inset) {
    const DialogTypes::Rect& r = TD::ItemVector[item]->rect;
    std::map<uint32_t, int32_t> seen;
    for (int v = r.top + inset; v < r.bottom - inset; ++v)
      for (int h = r.left + inset; h < r.right - inset; ++h) ++seen[Pixel(TD::Dialog, h, v)];
    uint32_t paper = 0;
    int32_t most = -1;
    for (const auto& [pixel, n] : seen) {
      if (n > most) {
        most = n;
        paper = pixel;
      }
    }
    DialogTypes::Rect ink{r.bottom, r.right, r.top, r.left};  // empty
    for (int v = r.top + inset; v < r.bottom - inset; ++v) {
      for (int h = r.left + inset; h < r.right - inset; ++h) {
        if (Pixel(TD::Dialog, h, v) == paper) continue;
        ink.top = static_cast<int16_t>(std::min<int>(ink.top, v));
        ink.bottom = static_cast<int16_t>(std::max<int>(ink.bottom, v + 1));
        ink.left = static_cast<int16_t>(std::min<int>(ink.left, h));
        ink.right = static_cast<int16_t>(std::max<int>(ink.right, h + 1));
      }
    }
    return ink;
  }
};

// The buttons that show and hide the target's children are framed arrows:
// "ShowChildren" points down (wider than high), "HideChildren" to the right
// (higher than wide).
TEST_F(TreeDialogTest, TheChildrenButtonsAreArrows) {
  AddSeries(1, 1);
  Front();
  const DialogTypes::Rect shown = InkIn(TD::kShowChildren, 2);
  const DialogTypes::Rect hidden = InkIn(TD::kHideChildren, 2);
  ASSERT_LT(shown.left, shown.right) << "an arrow in \"ShowChildren\"";
  ASSERT_LT(hidden.left, hidden.right) << "an arrow in \"HideChildren\"";
  EXPECT_GT(shown.right - shown.left, shown.bottom - shown.top);
  EXPECT_GT(hidden.bottom - hidden.top, hidden.right - hidden.left);
  // Framed: the middle of the top edge is drawn.
  for (int32_t item : {TD::kShowChildren, TD::kHideChildren}) {
    const DialogTypes::Rect& r = TD::ItemVector[item]->rect;
    const int h = (r.left + r.right) / 2;
    EXPECT_NE(Pixel(TD::Dialog, h, r.top - 1), Pixel(TD::Dialog, h, r.top - 3)) << item;
  }
}

// The captions of the level lists and of the repeat rate are centred over
// their places (each fills most of its place, so the drawing moves by a
// pixel or two only); the resize corner is a plain frame.
TEST_F(TreeDialogTest, TheCaptionsAreCentredAndTheResizeCornerFramed) {
  AddSeries(1, 1);
  Front();
  for (int32_t item = 17; item <= 21; ++item) EXPECT_EQ(TD::ItemVector[item]->alignment, 1) << item;
  EXPECT_EQ(TD::ItemVector[TD::kResizeRect]->drawProc, &ModDialogIcons::SimpleFrame);
}

// The repeat rate reads as seconds with three decimals (it showed stars).
TEST_F(TreeDialogTest, TheRepeatRateShowsItsValue) {
  const struct {
    double rate;
    const char* text;
  } cases[] = {{0.05, "0.050 s"}, {0.1, "0.100 s"}, {1.0, "1.000 s"}};
  for (const auto& c : cases) {
    Setup::Settings.ScrollRate = c.rate;
    ModDialog::UpdateItem(TD::Dialog, TD::kRate);
    Front();
    EXPECT_STREQ(TD::ItemVector[TD::kRate]->text, c.text);
  }
}

// The root's row names the data file without its folder and extension.
TEST_F(TreeDialogTest, TheRootRowNamesTheFileOnly) {
  AddSeries(1, 1);
  TreeProcs::NewSelection(H().ViveroRoot, true);
  Front();
  auto* view = static_cast<TreeUtil::TreeView*>(H().TreeView);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->firstLevel, 0);
  auto label = [&]() {
    char name[256] = {}, number[16] = {};
    bool reference = false;
    view->labelProc(H().ViveroRoot, 0, view->userData, Strings::Str(name, sizeof name), Strings::Str(number, sizeof number), reference);
    return std::string(name);
  };
  EXPECT_EQ(label(), "replay") << "the file opened as replay.dat";
  const std::string opened = H().DataFileName;
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/x/y/exp1.dat", "exp1"}, {"/x/y.z/exp2", "exp2"}, {"exp3.dat", "exp3"}, {"", "Root"}};
  for (const auto& c : cases) {
    Strings::Assign(H().DataFileName, Strings::CStr::Z(c.path));
    EXPECT_EQ(label(), c.name) << c.path;
  }
  Strings::AssignStd(H().DataFileName, opened);
}

TEST_F(TreeDialogTest, LevelSettingsOutOfOrderStartWithEveryLevel) {
  TD::Shutdown();
  Setup::Settings.HighShow = 2;
  Setup::Settings.LowShow = 3;
  ASSERT_TRUE(TD::Initialize());
  EXPECT_EQ(Setup::Settings.LowShow, 0);
  EXPECT_EQ(Setup::Settings.HighShow, 4);
}

// A "Tracing" level from the settings outside the shown levels is brought
// inside them when the window starts: the selection follows a replay only
// down to a level the tree shows, and the list shows one of its entries.
TEST_F(TreeDialogTest, TracingFromTheSettingsStartsInsideTheShownLevels) {
  const struct {
    uint8_t low, high, tracing, want;
  } cases[] = {{1, 3, 9, 3}, {1, 3, 4, 3}, {2, 4, 0, 2}, {1, 4, 2, 2}};
  for (const auto& c : cases) {
    TD::Shutdown();
    Setup::Settings.LowShow = c.low;
    Setup::Settings.HighShow = c.high;
    Setup::Settings.Tracing = c.tracing;
    ASSERT_TRUE(TD::Initialize());
    EXPECT_EQ(Setup::Settings.Tracing, c.want) << int(c.tracing);
    EXPECT_LE(Setup::Settings.LowShow, Setup::Settings.Tracing);
    EXPECT_LE(Setup::Settings.Tracing, Setup::Settings.HighShow);
  }
}

// Choosing a level in one list drags the other list and "Tracing" along,
// keeping LowShow <= Tracing <= HighShow.
TEST_F(TreeDialogTest, TheLevelListsKeepTheirOrder) {
  struct Case {
    const char* what;
    uint8_t low, high, tracing;  // before
    bool lowList;                // the list chosen
    uint8_t chosen;
    uint8_t wantLow, wantHigh, wantTracing;
  };
  const Case cases[] = {
      {"low above high raises high", 1, 2, 1, true, 3, 3, 3, 3},
      {"high below low lowers low", 2, 4, 3, false, 1, 1, 1, 1},
      {"tracing inside stays", 0, 4, 2, true, 1, 1, 4, 2},
      {"tracing below low rises", 0, 4, 0, true, 2, 2, 4, 2},
  };
  for (const Case& c : cases) {
    Setup::SettingsRecord& s = Setup::Settings;
    s.LowShow = c.low;
    s.HighShow = c.high;
    s.Tracing = c.tracing;
    if (c.lowList) {
      s.LowShow = c.chosen;
      TD::SetLowLimit(c.low);
    } else {
      s.HighShow = c.chosen;
      TD::SetHighLimit(c.high);
    }
    EXPECT_EQ(s.LowShow, c.wantLow) << c.what;
    EXPECT_EQ(s.HighShow, c.wantHigh) << c.what;
    EXPECT_EQ(s.Tracing, c.wantTracing) << c.what;
    EXPECT_LE(s.LowShow, s.Tracing) << c.what;
    EXPECT_LE(s.Tracing, s.HighShow) << c.what;
  }
}

// A double click replays the target even with automatic showing off.
TEST_F(TreeDialogTest, ADoubleClickReplaysTheTarget) {
  AddSeries(1, 2);
  Setup::Settings.AutoShow = false;
  WatchAnalysis();
  TreeProcs::NewSelection(Series(1, 1), false);
  ASSERT_TRUE(TD::InterpretEvent(2, 0));
  EXPECT_EQ(Analysed(), (V{"off 1_1_1 first #1", "off 1_1_2 #2"}));
}

// A click on a node of the tree selects that node, also when the mouse has
// moved on before the button came up: the press names the node.
TEST_F(TreeDialogTest, AClickInTheTreeSelectsTheNodeWhereTheButtonWentDown) {
  AddSeries(1, 3);
  Setup::Settings.AutoShow = false;
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  EXPECT_TRUE(ModDialog::BringToFront(TD::Dialog));
  ModDialogLoop::ActiveTerminal = TD::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &TD::Dialog;
  Drain();
  auto* view = static_cast<TreeUtil::TreeView*>(H().TreeView);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(H().Target, Sweep(1, 1, 1));
  // The page starts at the root: the group, the series and the first sweep
  // share the first row.
  ASSERT_EQ(view->topNode, H().ViveroRoot);
  ASSERT_EQ(view->firstLevel, 0);
  ASSERT_GE(view->lastLevel, 3);
  ASSERT_EQ(view->selectedRow, 1);
  // The middle of a node's box on the screen: its level's column, its row.
  auto at = [&](int32_t level, int32_t row) {
    const double x = view->columnPitch * level + view->boxWidth / 2;
    const double y = view->topRow - view->rowPitch * (row - 1) + view->boxHeight / 2;
    int32_t h = 0, v = 0;
    Graphics::WindowToGlobal(view->window, x, y, h, v);
    return ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
  };
  // Pressed on the group, released on the sweep.
  ToolkitEvents::PostMouseDown(at(1, 1));
  ToolkitEvents::PostMouseMove(at(3, 1));
  ToolkitEvents::PostMouseUp(at(3, 1));
  Drain();
  EXPECT_EQ(H().Target, Group(1));
  EXPECT_EQ(H().TargetLevel, 1);
}

// With "AutoShow" on and "Tracing" at the sweep level, stepping down
// replays each sweep as a further analysed one, stepping up replays it
// without counting it, and home and end show nothing.
TEST_F(TreeDialogTest, SteppingWithAutoShowReplaysTheSweeps) {
  AddSeries(1, 4);
  Setup::Settings.AutoShow = true;
  Setup::Settings.Tracing = 3;
  WatchAnalysis();
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  TD::HandleScrollEvent(TD::kScrollDown, 0);
  TD::HandleScrollEvent(TD::kScrollDown, 0);
  EXPECT_EQ(SweepNumber(), 3);
  TD::HandleScrollEvent(TD::kScrollUp, 0);
  EXPECT_EQ(SweepNumber(), 2);
  TD::HandleScrollEvent(TD::kScrollEnd, 0);
  EXPECT_EQ(SweepNumber(), 4);
  TD::HandleScrollEvent(TD::kScrollHome, 0);
  EXPECT_EQ(SweepNumber(), 1);
  // One more step down: the sweep stepped back to was not counted, so this
  // one takes the index it took.
  TD::HandleScrollEvent(TD::kScrollDown, 0);
  EXPECT_EQ(Analysed(), (V{"off 1_1_2 first #1", "off 1_1_3 #2", "off 1_1_2 #3", "off 1_1_2 #3"}));
}

// Shift held on "ScrollDown" marks every sweep passed; control unmarks them
// on the way back.
TEST_F(TreeDialogTest, ModifiersOnTheScrollButtonsMarkTheSweepsPassed) {
  AddSeries(1, 5);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  for (int i = 0; i < 3; ++i) TD::HandleScrollEvent(TD::kScrollDown, DialogTypes::ModShift);
  std::string marks;
  for (int32_t w = 1; w <= 5; ++w) marks += Tree::GetMark(Sweep(1, 1, w)) ? "M" : "-";
  EXPECT_EQ(marks, "MMM--");
  EXPECT_TRUE(Tree::GetMark(Tree::Get(Sweep(1, 1, 2), 2))) << "with the sweep's traces";
  for (int i = 0; i < 2; ++i) TD::HandleScrollEvent(TD::kScrollUp, DialogTypes::ModControl);
  marks.clear();
  for (int32_t w = 1; w <= 5; ++w) marks += Tree::GetMark(Sweep(1, 1, w)) ? "M" : "-";
  EXPECT_EQ(marks, "MM---") << "the sweeps after the new target, 4 and 3, were unmarked";
}

// Eleven clicks during a replay: ten are kept, the eleventh is dropped;
// afterwards they run newest first, one per event while the status is
// running; a stop discards what is left.
TEST_F(TreeDialogTest, ScrollClicksDuringAReplayRunNewestFirst) {
  AddSeries(1, 12);
  TreeProcs::NewSelection(Sweep(1, 1, 6), false);
  TreeProcs::Replaying = true;
  TD::DoScroll(TD::kScrollEnd, 0);
  for (int i = 0; i < 8; ++i) TD::DoScroll(TD::kScrollDown, DialogTypes::ModShift);
  TD::DoScroll(TD::kScrollHome, 0);
  TD::DoScroll(TD::kScrollEnd, 0);  // the eleventh
  EXPECT_EQ(TD::EventStackIndex, 10);
  EXPECT_EQ(SweepNumber(), 6) << "nothing moved during the replay";
  TD::RunStackedScroll();
  EXPECT_EQ(SweepNumber(), 6) << "still replaying";
  TreeProcs::Replaying = false;
  StimBase::State.ProgramStatus = StimBase::StatusWait;
  TD::RunStackedScroll();
  EXPECT_EQ(SweepNumber(), 6) << "waiting";
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  std::vector<int32_t> steps;
  while (TD::EventStackIndex > 0) {
    TD::RunStackedScroll();
    steps.push_back(SweepNumber());
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 12}));
  for (int32_t w = 1; w <= 12; ++w) EXPECT_FALSE(Tree::GetMark(Sweep(1, 1, w))) << "the modifiers are not kept";
  // A stop discards the stack.
  TreeProcs::Replaying = true;
  TD::DoScroll(TD::kScrollHome, 0);
  TreeProcs::Replaying = false;
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  TD::RunStackedScroll();
  EXPECT_EQ(TD::EventStackIndex, 0);
  EXPECT_EQ(SweepNumber(), 12);
}

TEST_F(TreeDialogTest, SelectionEventsAreRefusedDuringAReplayOrAcquisition) {
  AddSeries(1, 2);
  WatchAnalysis();
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  TreeProcs::Replaying = true;
  EXPECT_FALSE(TD::InterpretEvent(4, 0));
  TreeProcs::Replaying = false;
  StimBase::State.Acquiring = true;
  EXPECT_FALSE(TD::InterpretEvent(2, 0));
  StimBase::State.Acquiring = false;
  EXPECT_TRUE(NotebookHas("Cannot replay while replaying... "));
  EXPECT_TRUE(NotebookHas("Cannot replay while acquiring... "));
  EXPECT_EQ(SweepNumber(), 1);
  EXPECT_TRUE(Analysed().empty());
}

// Without a data file the scroll buttons are hidden and do nothing.
TEST_F(TreeDialogTest, WithoutADataFileTheScrollButtonsAreHidden) {
  AddSeries(1, 2);
  WatchAnalysis();
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  EXPECT_TRUE(TD::ItemVector[TD::kScrollDown]->visible);
  FileIO::CloseFiles(false);
  TreeProcs::FileClosed();
  for (int32_t item = TD::kScrollLeft; item <= TD::kResizeRect; ++item) {
    EXPECT_FALSE(TD::ItemVector[item]->visible) << item;
  }
  TD::HandleScrollEvent(TD::kScrollDown, 0);
  EXPECT_TRUE(Analysed().empty());
  EXPECT_FALSE(TreeProcs::ShowTarget());
}

// A new tree font (the Fonts dialog broadcasts the change) is drawn at
// once: the tree's rows take the new size without a resize of the window
// (a smaller font here, so that every level still fits the window).
TEST_F(TreeDialogTest, ANewTreeFontReachesTheTree) {
  AddSeries(1, 3);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  auto* before = static_cast<TreeUtil::TreeView*>(H().TreeView);
  ASSERT_NE(before, nullptr);
  const double pitch = before->rowPitch;
  Setup::Settings.TreeFontSize = static_cast<int16_t>(Setup::Settings.TreeFontSize / 2);
  ModDialog::DoBroadcast(3);
  auto* view = static_cast<TreeUtil::TreeView*>(H().TreeView);
  ASSERT_NE(view, nullptr);
  EXPECT_LT(view->rowPitch, pitch * 0.75);
  ASSERT_GE(view->lastLevel, 3);
  EXPECT_EQ(H().Target, Sweep(1, 1, 1));
}

// The window-switch list (shown while macros are recorded) switches to the
// chosen window and keeps the choice in the window's entry of the table.
int32_t gSwitchedTo = -1;
template <int32_t N>
void RecordSwitch() { gSwitchedTo = N; }

TEST_F(TreeDialogTest, TheWindowSwitchListSwitchesToTheChosenWindow) {
  WindowSwitch::InitModule();
  const DialogTypes::NoArgProc procs[4] = {&RecordSwitch<0>, &RecordSwitch<1>, &RecordSwitch<2>, &RecordSwitch<3>};
  for (int32_t n = 0; n < 4; ++n) {
    WindowSwitch::SetSwitchProc(n, Strings::CStr::Of("Window " + std::to_string(n)), nullptr, procs[n]);
  }
  DialogTypes::DialogItem* list = TD::ItemVector[TD::kWindowSwitch];
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->value, nullptr);
  *static_cast<uint8_t*>(list->value) = 2;
  gSwitchedTo = -1;
  ModDialog::Execute(TD::Dialog, TD::kWindowSwitch);
  EXPECT_EQ(gSwitchedTo, 2);
  EXPECT_EQ(Setup::Settings.WindowSwitch[82], 2);
  WindowSwitch::InitModule();
}

// The "Visible" list offers the levels from "Group" on: the root's level
// cannot be chosen there (it would fold every group away); the other level
// lists offer all five.
TEST_F(TreeDialogTest, TheVisibleListCannotChooseTheRoot) {
  for (int32_t item : {TD::kLowShow, TD::kHighShow, TD::kTracing, TD::kVisible}) {
    for (int16_t entry = 1; entry <= 5; ++entry) {
      const bool want = !(item == TD::kVisible && entry == 1);
      EXPECT_EQ(ModDialogUt::ItemEnabled(TD::Dialog, item, entry), want) << item << " entry " << entry;
    }
  }
}

// The "Text" button reads "Comment" at a series and is disabled below it;
// "Label" is disabled at the root only.
TEST_F(TreeDialogTest, TextAndLabelButtonsFollowTheLevel) {
  const struct {
    int32_t level;
    const char* text;
    bool textOn, labelOn;
  } cases[] = {{0, "Text", true, false}, {1, "Text", true, true}, {2, "Comment", true, true},
               {3, "Text", false, true}, {4, "Text", false, true}};
  for (const auto& c : cases) {
    TD::UpdateTextButtons(c.level);
    EXPECT_STREQ(TD::ItemVector[TD::kText]->text, c.text) << c.level;
    EXPECT_EQ(TD::ItemVector[TD::kText]->enabled, c.textOn) << c.level;
    EXPECT_EQ(TD::ItemVector[TD::kLabel]->enabled, c.labelOn) << c.level;
  }
}

// The layout follows the window's size; below 36 + 85 pixels of height the
// buttons are laid out as for that height.
TEST_F(TreeDialogTest, TheScrollButtonsFollowTheWindowSize) {
  const struct {
    int32_t width, height, layoutHeight;
  } cases[] = {{300, 250, 250}, {200, 100, 121}};
  for (const auto& c : cases) {
    int32_t top = 0, left = 0, height = 0, width = 0;
    ModDialog::GetWindowPos(TD::Dialog, top, left, height, width);
    ModDialog::SetWindowPos(TD::Dialog, top, left, c.height, c.width);
    TD::FillWindowAndScrollFields();
    const int16_t W = static_cast<int16_t>(c.width), H = static_cast<int16_t>(c.layoutHeight);
    const auto& area = TD::ItemVector[TD::kTreeSelect]->rect;
    EXPECT_EQ(area.top, 36);
    EXPECT_EQ(area.bottom, H - 15) << c.height;
    EXPECT_EQ(area.right, W - 15);
    const auto& down = TD::ItemVector[TD::kScrollDown]->rect;
    EXPECT_EQ(down.top, H - 59) << c.height;
    EXPECT_EQ(down.left, W - 14);
    const auto& left14 = TD::ItemVector[TD::kScrollLeft]->rect;
    EXPECT_EQ(left14.left, W - 44);
    EXPECT_EQ(left14.bottom, H);
  }
}


// The window's size box: dragged larger, the tree area and the scroll
// column follow; dragged smaller than the scroll column, the window keeps
// the height that shows every button.
TEST_F(TreeDialogTest, TheSizeBoxResizesTheWindowWithoutCuttingButtonsOff) {
  auto drag = [](int dh, int dv) {
    const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(TD::Dialog.macWindow);
    const ToolkitTypes::Point from{static_cast<int16_t>(c.bottom - 3), static_cast<int16_t>(c.right - 3)};
    const ToolkitTypes::Point to{static_cast<int16_t>(from.v + dv), static_cast<int16_t>(from.h + dh)};
    ToolkitEvents::PostMouseDown(from);
    ToolkitEvents::PostMouseMove(to);
    ToolkitEvents::PostMouseUp(to);
    Drain();
  };
  auto size = [] {
    const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(TD::Dialog.macWindow);
    return std::pair<int, int>{c.right - c.left, c.bottom - c.top};
  };
  EXPECT_TRUE(ModDialog::BringToFront(TD::Dialog));
  ModDialogLoop::ActiveTerminal = TD::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &TD::Dialog;
  Drain();
  ASSERT_EQ(size(), (std::pair<int, int>{420, 400}));
  drag(60, 50);
  ASSERT_EQ(size(), (std::pair<int, int>{480, 450}));
  EXPECT_EQ(TD::ItemVector[TD::kTreeSelect]->rect.right, 480 - 15);
  EXPECT_EQ(TD::ItemVector[TD::kScrollDown]->rect.top, 450 - 59);
  EXPECT_EQ(TD::ItemVector[TD::kScrollEnd]->rect.bottom, 450 - 15);
  drag(-100, -380);
  const auto [w, h] = size();
  EXPECT_EQ(w, 380);
  EXPECT_EQ(h, 36 + 85);
  for (int32_t item = TD::kScrollLeft; item <= TD::kResizeRect; ++item) {
    EXPECT_LE(TD::ItemVector[item]->rect.bottom, h) << item;
    EXPECT_LE(TD::ItemVector[item]->rect.right, w) << item;
  }
}

}  // namespace
