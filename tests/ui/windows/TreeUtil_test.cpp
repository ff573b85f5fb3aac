#include "ui/windows/TreeUtil.h"

#include <cmath>
#include <string>
#include <vector>

#include "DrawingTestSupport.h"
#include "ui/windows/ANSIEvents.h"
#include "records/Tree.h"

namespace {

using Graphics::GraphicsWindow;
using TreeUtil::TreeView;

// Every label drawn, in drawing order.
std::vector<std::string> gDrawn;

void Label(void* node, int32_t level, const void*, Strings::Str label, Strings::Str number, bool& attention) {
  static const char* names[] = {"Root", "Grp", "Ser", "Swp", "Trc"};
  std::string text = names[level];
  if (level > 0) text += std::to_string(Tree::GetEntry(node));
  Strings::AssignStd(label, text);
  (void)number;
  attention = false;
  gDrawn.push_back(text);
}

class TreeUtilTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    TreeUtil::InitModule();
    static const int32_t sizes[] = {16, 16, 16, 16, 16};
    tree = Tree::Define("TreeUtilTest.KD", 5, sizes, sizes, nullptr, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    rootNode = Tree::Create(tree, nullptr);
    gDrawn.clear();
  }
  void TearDown() override {
    ANSIEvents::TheEvent = ToolkitTypes::EventRecord{};
    TreeUtil::Close(view);
    TreeUtil::Shutdown();
    Tree::Shutdown(tree);
    DrawingTest::TearDown();
  }
  // Adds `count` children to a node and returns them.
  std::vector<void*> Children(void* parent, int count) {
    std::vector<void*> made;
    for (int i = 0; i < count; ++i) made.push_back(Tree::Create(tree, parent));
    return made;
  }
  // A window of the given pixel size inside the root window.
  GraphicsWindow* Window(int width, int height) {
    GraphicsWindow* w = Graphics::CreateWindowInt(root, 5, 5, 5 + width - 1, 5 + height - 1);
    EXPECT_NE(w, nullptr);
    return w;
  }
  bool Init(GraphicsWindow* w, int first = 0, int last = 4) {
    return TreeUtil::Initialize(view, first, last, w, Label, nullptr, Graphics::Yellow, Graphics::Cyan,
                                Graphics::Black, Graphics::White);
  }
  // Smallest window width (pixels) that shows `columns` level columns.
  int WidthFor(int columns) {
    for (int width = 60; width < 300; width += 2) {
      GraphicsWindow* w = Window(width, 180);
      NotebookCapture::ClearLines();
      const bool ok = Init(w);
      const int shown = ok ? view->lastLevel - view->firstLevel + 1 : 0;
      GraphicsWindow* gone = w;
      Graphics::RemoveWindow(gone);
      if (shown >= columns) return width;
    }
    return -1;
  }
  bool Do(int command, bool toggle = false, bool setMark = false, bool clearMark = false) {
    return TreeUtil::Process(view, top, selected, command, toggle, setMark, clearMark);
  }
  // Pixel of a real point of the view's window.
  std::pair<int, int> Pixel(double x, double y) {
    int32_t px = 0, py = 0;
    Graphics::WindowToLocal(view->window, x, y, px, py);
    return {px, py};
  }
  double X(int level) const {
    return (view->firstLevel != 0 ? view->firstColumnOffset : 0) + view->columnPitch * (level - view->firstLevel);
  }
  double Y(int row) const { return view->topRow - view->rowPitch * (row - 1); }
  // Clicks at a real point of the view's window and takes the mouse-down as
  // the event source does: it becomes the current event.
  void ClickAt(double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToGlobal(view->window, x, y, h, v);
    ToolkitEvents::PostMouseDown(ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)});
    // Window events (activate, update) come first; the click follows.
    ToolkitTypes::EventRecord event;
    for (int i = 0; i < 10 && event.what != ToolkitTypes::mouseDown; ++i)
      ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, event, 0);
    ASSERT_EQ(event.what, ToolkitTypes::mouseDown);
    ANSIEvents::TheEvent = event;
  }
  // Moves the mouse to a real point of the view's window; the current event
  // stays as it was.
  void MoveMouseTo(double x, double y) {
    int32_t h = 0, v = 0;
    Graphics::WindowToGlobal(view->window, x, y, h, v);
    ToolkitEvents::PostMouseMove(ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)});
    ToolkitTypes::EventRecord event;
    for (int i = 0; i < 10; ++i) ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, event, 0);
    ToolkitTypes::Point now{};
    ToolkitEvents::GetMouse(now);
    ASSERT_EQ(now.h, h);
    ASSERT_EQ(now.v, v);
  }

  Tree::TreeDescriptor* tree = nullptr;
  void* rootNode = nullptr;
  TreeView* view = nullptr;
  void* top = nullptr;
  void* selected = nullptr;
};

TEST_F(TreeUtilTest, AWindowTooNarrowForOneColumnIsRefused) {
  GraphicsWindow* w = Window(40, 150);
  EXPECT_FALSE(Init(w));
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Window too small !!!");
  EXPECT_TRUE(NotebookCapture::Lines().back().alert);
  ASSERT_NE(view, nullptr);
  top = rootNode;
  selected = rootNode;
  EXPECT_FALSE(TreeUtil::InitSelect(view, top, selected));
  EXPECT_FALSE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(TreeUtil::GetLeftLevel(view), 0);
  EXPECT_EQ(TreeUtil::GetRightLevel(view), 4);
  EXPECT_EQ(TreeUtil::GetLeftLevel(nullptr), -1);
}

TEST_F(TreeUtilTest, MovingRightPastTheShownLevelsShiftsTheColumns) {
  // Root - group - 2 series - 2 sweeps each - 1 trace each.
  auto groups = Children(rootNode, 1);
  auto series = Children(groups[0], 2);
  for (void* s : series)
    for (void* sweep : Children(s, 2)) Children(sweep, 1);
  const int width = WidthFor(3);
  ASSERT_GT(width, 0);
  ASSERT_TRUE(Init(Window(width, 180)));
  EXPECT_EQ(view->firstLevel, 0);
  EXPECT_EQ(view->lastLevel, 2);
  top = rootNode;
  selected = rootNode;
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  EXPECT_EQ(selected, rootNode);
  // Root, group and first series share row 1.
  EXPECT_TRUE(Do(TreeUtil::CmdRight));
  EXPECT_TRUE(Do(TreeUtil::CmdRight));
  EXPECT_EQ(selected, series[0]);
  EXPECT_EQ(view->selectedRow, 1);
  EXPECT_EQ(view->firstLevel, 0);
  // Right onto a sweep: columns 1..3, the page starts at the group.
  gDrawn.clear();
  EXPECT_TRUE(Do(TreeUtil::CmdRight));
  EXPECT_EQ(selected, Tree::Get(series[0], 1));
  EXPECT_EQ(view->firstLevel, 1);
  EXPECT_EQ(view->lastLevel, 3);
  EXPECT_EQ(top, groups[0]);
  EXPECT_EQ(view->selectedRow, 1);
  ASSERT_FALSE(gDrawn.empty());
  EXPECT_EQ(gDrawn.front(), "Grp1");
  // Left twice: back to level 1, then the columns shift back to 0..2.
  EXPECT_TRUE(Do(TreeUtil::CmdLeft));
  EXPECT_TRUE(Do(TreeUtil::CmdLeft));
  EXPECT_EQ(selected, groups[0]);
  EXPECT_EQ(view->firstLevel, 1);
  EXPECT_TRUE(Do(TreeUtil::CmdLeft));
  EXPECT_EQ(selected, rootNode);
  EXPECT_EQ(view->firstLevel, 0);
}

TEST_F(TreeUtilTest, ChildrenAfterTheFirstTakeTheirOwnRows) {
  auto groups = Children(rootNode, 2);
  auto series = Children(groups[0], 3);
  ASSERT_TRUE(Init(Window(280, 190), 0, 2));
  top = rootNode;
  selected = series[0];
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  EXPECT_EQ(selected, series[0]);
  EXPECT_EQ(view->selectedRow, 1);
  EXPECT_EQ(view->selectedLevel, 2);
  const std::vector<std::string> order = {"Root", "Grp1", "Ser1", "Ser2", "Ser3", "Grp2"};
  ASSERT_GE(gDrawn.size(), order.size());
  EXPECT_EQ(std::vector<std::string>(gDrawn.begin(), gDrawn.begin() + 6), order);
  EXPECT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(selected, series[1]);
  EXPECT_EQ(view->selectedRow, 2);
  EXPECT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(view->selectedRow, 3);
  // No further series: the selection stays.
  EXPECT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(selected, series[2]);
  // The connector in the gap joins rows 1 to 3 (a vertical line before the series column).
  const double xk = X(2) - view->gap;
  const auto [px, py1] = Pixel(xk, Y(1) + view->halfBoxHeight);
  const auto [unused, py3] = Pixel(xk, Y(3) + view->halfBoxHeight);
  (void)unused;
  ToolkitDraw::PortRef port = Port();
  for (int v = py1 + 2; v < py3; v += 3) EXPECT_EQ(Px(port, px, v), kBlack) << v;
  // Up again, and the group below follows its first group's three rows.
  EXPECT_TRUE(Do(TreeUtil::CmdLeft));
  EXPECT_EQ(selected, groups[0]);
  EXPECT_EQ(view->selectedRow, 1);
  EXPECT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(selected, groups[1]);
  EXPECT_EQ(view->selectedRow, 4);
}

TEST_F(TreeUtilTest, HiddenChildrenTakeOneRowAndShowARightPointingKnot) {
  auto groups = Children(rootNode, 2);
  Children(groups[0], 3);
  Tree::SetShowChildren(groups[0], false);
  ASSERT_TRUE(Init(Window(280, 190), 0, 2));
  top = rootNode;
  selected = groups[0];
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  EXPECT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(selected, groups[1]);
  EXPECT_EQ(view->selectedRow, 2);
  // The knot of the first group: its vertical side spans the knot's height.
  const double cx = X(2) - view->gap, cy = Y(1) + view->halfBoxHeight;
  const auto side = Pixel(cx - view->knotHalfWidth + 2 * view->pixelWidth, cy);
  ToolkitDraw::PortRef port = Port();
  EXPECT_EQ(Px(port, side.first, side.second - 2), kBlack);
  EXPECT_EQ(Px(port, side.first, side.second + 2), kBlack);
  // Right from the hidden group shows its children with toggle set.
  EXPECT_TRUE(Do(TreeUtil::CmdUp));
  EXPECT_EQ(selected, groups[0]);
  EXPECT_TRUE(Do(TreeUtil::CmdRight, true));
  EXPECT_TRUE(Tree::GetShowChildren(groups[0]));
  EXPECT_EQ(selected, Tree::Get(groups[0], 1));
  // Now the knot points down: its base runs across the knot near its top.
  const auto base = Pixel(cx, cy + view->knotHalfHeight - view->pixelHeight);
  EXPECT_EQ(Px(port, base.first - 2, base.second), kBlack);
  EXPECT_EQ(Px(port, base.first + 2, base.second), kBlack);
  EXPECT_TRUE(Do(TreeUtil::CmdLeft));
  EXPECT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(selected, groups[1]);
  EXPECT_EQ(view->selectedRow, 4);
}

TEST_F(TreeUtilTest, MovingDownOntoTheLastRowStartsANewPage) {
  auto groups = Children(rootNode, 1);
  auto series = Children(groups[0], 30);
  ASSERT_TRUE(Init(Window(280, 190), 0, 2));
  const int rows = view->rowsPerPage;
  ASSERT_GT(rows, 3);
  ASSERT_LT(rows, 30);
  top = rootNode;
  selected = series[0];
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  for (int i = 1; i < rows - 1; ++i) ASSERT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(view->selectedRow, rows - 1);
  EXPECT_EQ(top, rootNode);
  ASSERT_TRUE(Do(TreeUtil::CmdDown));
  EXPECT_EQ(selected, series[static_cast<size_t>(rows - 1)]);
  EXPECT_EQ(top, series[static_cast<size_t>(rows - 1)]);
  EXPECT_EQ(view->selectedRow, 1);
  // Up from row 1 pages back with the previous series on top.
  ASSERT_TRUE(Do(TreeUtil::CmdUp));
  EXPECT_EQ(top, series[static_cast<size_t>(rows - 2)]);
  // First and last on the level.
  ASSERT_TRUE(Do(TreeUtil::CmdLast));
  EXPECT_EQ(selected, series.back());
  ASSERT_TRUE(Do(TreeUtil::CmdFirst));
  EXPECT_EQ(selected, series.front());
  EXPECT_EQ(top, rootNode);  // the first series shares the root's row
}

TEST_F(TreeUtilTest, PagingCountsHiddenNodes) {
  auto groups = Children(rootNode, 1);
  auto series = Children(groups[0], 3);
  Children(series[0], 2);
  Children(series[1], 40);
  Children(series[2], 2);
  Tree::SetShowChildren(series[1], false);
  ASSERT_TRUE(Init(Window(280, 190), 1, 3));
  ASSERT_EQ(view->lastLevel, 3);
  top = rootNode;
  selected = Tree::Get(series[0], 1);
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  EXPECT_EQ(view->selectedLevel, 3);
  // Page down lands on a sweep inside the collapsed series, and the page starts there.
  ASSERT_TRUE(Do(TreeUtil::CmdPageDown));
  EXPECT_EQ(Tree::GetParent(selected), series[1]);
  EXPECT_EQ(view->selectedRow, 1);
  EXPECT_EQ(top, selected);
}

TEST_F(TreeUtilTest, ClicksSelectToggleAndMark) {
  auto groups = Children(rootNode, 2);
  auto series = Children(groups[0], 3);
  ASSERT_TRUE(Init(Window(280, 190), 0, 2));
  top = rootNode;
  selected = rootNode;
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  // A click on the third series' box with set mark selects and marks it.
  ClickAt(X(2) + view->boxWidth / 2, Y(3) + view->boxHeight / 2);
  EXPECT_TRUE(Do(TreeUtil::CmdMouse, false, true, false));
  EXPECT_EQ(selected, series[2]);
  EXPECT_TRUE(Tree::GetMark(series[2]));
  // A click on the first group's knot toggles its children and marks nothing.
  ClickAt(X(2) - view->gap, Y(1) + view->halfBoxHeight);
  EXPECT_TRUE(Do(TreeUtil::CmdMouse, false, true, false));
  EXPECT_FALSE(Tree::GetShowChildren(groups[0]));
  EXPECT_FALSE(Tree::GetMark(groups[0]));
  EXPECT_FALSE(Tree::GetMark(rootNode));
  // The second group now sits on row 2; clearing a mark there.
  Tree::SetMark(groups[1], true);
  ClickAt(X(1) + view->boxWidth / 2, Y(2) + view->boxHeight / 2);
  EXPECT_TRUE(Do(TreeUtil::CmdMouse, false, false, true));
  EXPECT_EQ(selected, groups[1]);
  EXPECT_FALSE(Tree::GetMark(groups[1]));
  // A click outside the window does nothing.
  ClickAt(-0.5, 0.5);
  EXPECT_FALSE(Do(TreeUtil::CmdMouse));
  EXPECT_EQ(selected, groups[1]);
}

// The click is taken where it happened: the mouse may have moved on while
// the click waited (a sweep being shown), and a command that does not come
// with a click selects nothing.
TEST_F(TreeUtilTest, AClickCountsWhereItHappenedNotWhereTheMouseIsNow) {
  auto groups = Children(rootNode, 2);
  auto series = Children(groups[0], 3);
  ASSERT_TRUE(Init(Window(280, 190), 0, 2));
  top = rootNode;
  selected = rootNode;
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  ClickAt(X(2) + view->boxWidth / 2, Y(3) + view->boxHeight / 2);
  MoveMouseTo(X(1) + view->boxWidth / 2, Y(4) + view->boxHeight / 2);  // onto the second group
  EXPECT_TRUE(Do(TreeUtil::CmdMouse, false, true, false));
  EXPECT_EQ(selected, series[2]);
  EXPECT_TRUE(Tree::GetMark(series[2]));
  EXPECT_FALSE(Tree::GetMark(groups[1]));
  // The current event is a key: nothing is clicked, whatever lies under the mouse.
  ANSIEvents::TheEvent = ToolkitTypes::EventRecord{};
  ANSIEvents::TheEvent.what = ToolkitTypes::keyDown;
  EXPECT_FALSE(Do(TreeUtil::CmdMouse, false, true, false));
  EXPECT_EQ(selected, series[2]);
  EXPECT_FALSE(Tree::GetMark(groups[1]));
}

TEST_F(TreeUtilTest, MonochromeWindowsUseBlackAndWhite) {
  program->colorDepth = 1;
  Children(rootNode, 1);
  ASSERT_TRUE(Init(Window(280, 190), 0, 2));
  EXPECT_TRUE(view->monochrome);
  EXPECT_EQ(view->boxColor.red, Graphics::White.red);
  EXPECT_EQ(view->selectedBoxColor.red, 0);
  top = rootNode;
  selected = rootNode;
  ASSERT_TRUE(TreeUtil::InitSelect(view, top, selected));
  // The selected root box is black; the unselected group's box is framed on white.
  const auto inRoot = Pixel(X(0) + view->boxWidth - view->pixelWidth * 3, Y(1) - view->pixelHeight);
  EXPECT_EQ(Px(Port(), inRoot.first, inRoot.second), kBlack);
  const auto groupLeft = Pixel(X(1), Y(1) + view->boxHeight / 2);
  EXPECT_EQ(Px(Port(), groupLeft.first, groupLeft.second), kBlack);
  EXPECT_EQ(Px(Port(), groupLeft.first + 2, groupLeft.second), kWhite);
}

TEST_F(TreeUtilTest, ATopNodeWithoutDescendantsOnTheFirstLevelIsReported) {
  Children(rootNode, 2);  // groups without series
  ASSERT_TRUE(Init(Window(280, 190), 2, 4));
  top = rootNode;
  selected = rootNode;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(TreeUtil::InitSelect(view, top, selected));
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "No visible descendants");
}

}  // namespace
