// TreeUtil: a multi-level tree drawn as a table, with a selection.
//
// Each level of the tree is a column, each node a labelled box; a node shares
// its row with its first child, so every row ends in a leaf (or in a node
// whose children are hidden). The view keeps one node selected, moves the
// selection by keyboard, mouse and page commands, scrolls by pages and by
// levels, shows and hides children (the node's show-children flag) and marks
// nodes. What the nodes hold is unknown here: the owner's label procedure
// gives each node's texts.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/Strings.h"
#include "ui/windows/Graphics.h"

namespace TreeUtil {

using Graphics::GraphicsWindow;
using Graphics::RGBColor;

// Gives a node's label (left in the box), number text (right) and attention
// flag (the box is blue when selected, red when not). Both texts hold 40
// characters and start empty.
using TreeLabelProc = void (*)(void* node, int32_t level, const void* userData, Strings::Str label,
                               Strings::Str number, bool& attention);

// Commands of `Process`.
enum Command : int32_t {
  CmdMouse = 1,      // the current mouse click
  CmdNothing = 2,
  CmdUp = 3,
  CmdDown = 4,
  CmdLeft = 5,
  CmdRight = 6,
  CmdFirst = 7,
  CmdLast = 8,
  CmdPageUp = 9,
  CmdPageDown = 10,
  CmdRedraw = 11,
};

struct TreeView {
  RGBColor textColor;
  RGBColor lineColor;
  RGBColor backgroundColor;
  RGBColor boxColor;
  RGBColor selectedBoxColor;
  TreeLabelProc labelProc;
  // Geometry in the window's real units.
  double labelWidth, numberWidth, baseline, margin, boxWidth, boxHeight, halfBoxHeight, gap;
  double firstColumnOffset, topRow, knotHalfWidth, knotHalfHeight, columnPitch, rowPitch;
  double pixelWidth, pixelHeight;
  int32_t rowsPerPage;
  int32_t rowCounter;
  int32_t selectedRow;
  int32_t newRow;
  int32_t targetRow;
  void* target;
  const void* userData;
  GraphicsWindow* window;
  int32_t rightLevel;
  int32_t leftLevel;
  int32_t lastLevel;
  int32_t firstLevel;
  int32_t selectedLevel;
  void* topNode;
  bool monochrome;
  bool initialised;
};

// The heap the views live in ("TreeHeapName"; nil until the first view).
extern Buffer::NamedBuffer TreeHeapBuffer;

// Sets the window's coordinates and computes the layout; FALSE with
// "Window too small !!!" (a Notebook alert line) when not one level column
// fits, or when no view can be had. A nil variable gets a new view.
bool Initialize(TreeView*& view, int32_t firstLevel, int32_t lastLevel, GraphicsWindow* window,
                TreeLabelProc labelProc, const void* userData, const RGBColor& boxColor,
                const RGBColor& selectedBoxColor, const RGBColor& lineColor, const RGBColor& backgroundColor);
// Draws the display from the top node and selects the target where it was
// drawn, else the display's top node.
bool InitSelect(TreeView* view, void*& topNode, void*& target);
// Carries out one command; gives back the top and the selected node.
bool Process(TreeView* view, void*& topNode, void*& selected, int32_t command, bool toggle, bool setMark,
             bool clearMark);
int32_t GetLeftLevel(const TreeView* view);
int32_t GetRightLevel(const TreeView* view);
void Close(TreeView*& view);

// Redraws the display from the view's top node.
void ShowTree(TreeView* view);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace TreeUtil
