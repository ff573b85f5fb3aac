// TreeUtil: see TreeUtil.h.
//
// Layout: the window's real coordinates run x 0..1 and y 0.08..1. The column
// of level L starts at X(L); row r has its base line at Y(r), row 1 at the
// top. A node's box spans X(L)..X(L) + box width and a little below Y(r) to
// Y(r) + box height; connectors run at Y(r) + half box height in the gap
// before each column, where the knot (expand/collapse triangle) sits.
#include "ui/windows/TreeUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/Decode.h"
#include "ui/windows/MacEnv.h"
#include "records/Tree.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace TreeUtil {

// Heap from which Initialize takes its view records. It stays null until the first Initialize
// needs it; Shutdown deletes it and resets the pointer, so a later Initialize enters it again.
Buffer::NamedBuffer TreeHeapBuffer = nullptr;

namespace {

constexpr char kHeapName[] = "TreeHeapName";
constexpr int32_t kTextCapacity = 41;  // 40 characters

// Left edge of a level's box. The extra offset applies only when the window starts right of level
// 0, because level 0 has no connector or knot on its left and needs no room for one. With
// firstLevel 2, level 3 lies at the offset plus one column pitch.
double X(const TreeView* v, int32_t level) {
  return (v->firstLevel != 0 ? v->firstColumnOffset : 0) + v->columnPitch * (level - v->firstLevel);
}
// Real y grows upward while rows count downward, so a higher row gives a smaller y.
double Y(const TreeView* v, int32_t row) { return v->topRow - v->rowPitch * (row - 1); }
double ConnectorY(const TreeView* v, int32_t row) { return Y(v, row) + v->halfBoxHeight; }

// A root has no parent and counts as both first and last child, so no sibling line is drawn
// towards or beyond it. Code that goes on to use the parent must test it separately.
bool IsFirstChild(const void* node) { return !Tree::GetParent(node) || Tree::GetEntry(node) == 1; }
bool IsLastChild(const void* node) {
  const void* parent = Tree::GetParent(node);
  return !parent || Tree::GetEntry(node) == Tree::Entries(parent);
}

void DrawLine(TreeView* v, double x0, double y0, double x1, double y1) {
  Graphics::Line(v->window, x0, y0, x1, y1);
}

// A node is visible when no ancestor hides its children.
bool Visible(const void* node) {
  // Only the ancestors' flags matter; the node's own flag concerns its children. A root is
  // therefore visible.
  for (const void* p = Tree::GetParent(node); p; p = Tree::GetParent(p))
    if (!Tree::GetShowChildren(p)) return false;
  return true;
}

// ---- drawing ----

void ShowField(TreeView* v, void* node, bool selected, int32_t level, int32_t row) {
  // Draws one box over whatever was there. A selection moves by drawing the old node with selected
  // FALSE and the new one with TRUE, without redrawing the page.
  if (!node) return;
  GraphicsWindow* w = v->window;
  // This side effect is how a node's row is found: the caller sets target, clears targetRow to 0
  // and draws the page. A targetRow still 0 afterwards means that the node was not drawn.
  if (node == v->target) v->targetRow = row;
  char label[kTextCapacity] = "";
  char number[kTextCapacity] = "";
  bool attention = false;
  if (v->labelProc)
    v->labelProc(node, level, v->userData, Strings::Str(label), Strings::Str(number), attention);
  const double x = X(v, level);
  const double y = Y(v, row);
  // Below level 0 an empty number is replaced by the entry number with a leading blank, so entry 7
  // shows " 7". On level 0 any number from the label procedure is dropped and no connector is
  // drawn.
  if (level > 0) {
    if (Strings::Length(number) == 0) {
      char digits[16];
      // to_chars writes no terminating zero, so one byte of the array is held back for it.
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits - 1, Tree::GetEntry(node));
      *end = 0;
      Strings::Assign(number, " ");
      Strings::Concat(number, digits);
    }
    DrawLine(v, x - v->gap, y + v->halfBoxHeight, x, y + v->halfBoxHeight);
  } else {
    Strings::Clear(number);
  }
  const double numberWidth = Graphics::TextWidth(w, number);
  // The number is right-aligned and keeps its full width, so the label gives way: it loses one
  // character at a time until it fits, but at least one character stays.
  while (Strings::Length(label) >= 2 && Graphics::TextWidth(w, label) > v->boxWidth - numberWidth - v->margin)
    label[Strings::Length(label) - 1] = 0;
  const bool marked = Tree::GetMark(node);
  if (marked) Graphics::SetInvertedText(w, true);
  // The attention colours override the view's box colours: red normally, blue when selected, so
  // the selection can still be told apart.
  RGBColor fill = selected ? v->selectedBoxColor : v->boxColor;
  if (attention) fill = selected ? Graphics::Blue : Graphics::Red;
  Graphics::SetRGBForeColor(w, fill);
  const double bottom = y - 1.4 * v->pixelHeight;
  Graphics::FilledRectangle(w, x, bottom, x + v->boxWidth, y + v->boxHeight);
  Graphics::SetRGBForeColor(w, v->textColor);
  Graphics::SetRGBBackColor(w, Graphics::White);
  // On a monochrome screen an unselected box is white on white and would be invisible without a
  // frame; a selected one is filled black.
  if (v->monochrome && !selected) Graphics::Rectangle(w, x, bottom, x + v->boxWidth, y + v->boxHeight);
  Graphics::Text(w, x + v->margin, y + v->baseline, label);
  Graphics::Text(w, x + v->boxWidth - v->margin - numberWidth, y + v->baseline, number);
  if (marked) Graphics::SetInvertedText(w, false);
  // DrawLine uses the window's current colours, so they are put back here for the connectors that
  // callers draw next.
  Graphics::SetRGBForeColor(w, v->lineColor);
  Graphics::SetRGBBackColor(w, v->backgroundColor);
}

// The knot: a down-pointing triangle when the children are shown, else a
// right-pointing one, on a background-coloured patch.
void Knot(TreeView* v, double cx, double cy, bool shown) {
  GraphicsWindow* w = v->window;
  const double hw = v->knotHalfWidth, hh = v->knotHalfHeight, pw = v->pixelWidth, ph = v->pixelHeight;
  // The patch wipes out the connector already drawn through this place, so the connector must be
  // drawn before the knot.
  Graphics::SetRGBForeColor(w, v->backgroundColor);
  Graphics::FilledRectangle(w, cx - hw, cy - hh, cx + hw, cy + hh);
  Graphics::SetRGBForeColor(w, v->lineColor);
  if (shown) {
    const double baseY = cy + hh - ph;
    const double tipY = cy - 2 * ph;
    DrawLine(v, cx - hw - pw, baseY, cx + hw + pw, baseY);
    DrawLine(v, cx - hw - pw, baseY, cx, tipY);
    DrawLine(v, cx + hw + pw, baseY, cx, tipY);
  } else {
    // The upright side lies two pixels inside the left edge of the patch and the tip half a knot
    // width further right, which puts the tip at cx + 2 * pw.
    const double sideX = cx - hw + 2 * pw;
    DrawLine(v, sideX, cy - hh, sideX, cy + hh);
    DrawLine(v, sideX, cy + hh, sideX + hw, cy);
    DrawLine(v, sideX, cy - hh, sideX + hw, cy);
  }
}

// Draws a node and its shown descendants up to lastLevel. rowCounter is the next free row, shared
// by the whole recursion. A first child shares its parent's row, and only a node without drawn
// children advances the counter: a node in row 1 with three childless children puts them in rows
// 1, 2 and 3 and leaves the counter at 4.
void SubTree(TreeView* v, int32_t level, void* node) {
  if (level > v->lastLevel) return;
  ShowField(v, node, false, level, v->rowCounter);
  const int32_t children = Tree::Entries(node);
  const bool shown = Tree::GetShowChildren(node);
  const double xk = X(v, level + 1) - v->gap;
  const double yc = ConnectorY(v, v->rowCounter);
  // The children would lie right of the window. The knot still appears when the view's range goes
  // further right, and a short line behind it tells that the children are shown, though out of
  // sight.
  if (children > 0 && level == v->lastLevel) {
    DrawLine(v, xk - v->gap, yc, xk, yc);
    if (level < v->rightLevel) {
      if (shown) DrawLine(v, xk, yc, xk + v->gap, yc);
      Knot(v, xk, yc, shown);
    }
    ++v->rowCounter;
    return;
  }
  if (children > 0 && level < v->lastLevel) {
    DrawLine(v, xk - v->gap, yc, xk, yc);
    Knot(v, xk, yc, shown);
    if (shown) {
      double previous = yc;
      for (int32_t i = 1; i <= children && v->rowCounter <= v->rowsPerPage; ++i) {
        const double cy = ConnectorY(v, v->rowCounter);
        // The line runs from the previous sibling's connector, not from the row above, since that
        // sibling's subtree may fill many rows.
        if (i > 1) DrawLine(v, xk, previous, xk, cy);
        SubTree(v, level + 1, Tree::Get(node, i));
        previous = cy;
        // The page is full but siblings remain: the line runs on to y 0, below the window's lower
        // edge at 0.08, to show that the tree continues.
        if (i < children && v->rowCounter > v->rowsPerPage) DrawLine(v, xk, previous, xk, 0);
      }
      // No increment here, because the children have already moved rowCounter past their rows.
      return;
    }
  }
  ++v->rowCounter;
}

// Clears the window and draws a page with the start node in row 1. The node stored in topNode may
// be an ancestor of the start node. No old selection needs to be unmarked first, but the caller
// must draw the new one afterwards.
void Display(TreeView* v, void* start) {
  GraphicsWindow* w = v->window;
  v->rowCounter = 1;
  Graphics::SetRGBForeColor(w, v->lineColor);
  Graphics::SetRGBBackColor(w, v->backgroundColor);
  Graphics::ClearWindow(w);
  void* node = start;
  while (node && Tree::GetLevel(node) > v->lastLevel) node = Tree::GetParent(node);
  // A first child shares the row of its parent, so climbing as long as the node is a first child
  // adds the ancestors to row 1 without moving the start node down.
  while (node && Tree::GetLevel(node) > v->firstLevel && IsFirstChild(node) && Tree::GetParent(node))
    node = Tree::GetParent(node);
  if (!node) return;
  v->topNode = node;
  int32_t level = Tree::GetLevel(node);
  double x = X(v, level) - v->gap;
  // For a later sibling the line starts one row pitch above row 1, to show that earlier siblings
  // lie above the page.
  const double startY = IsFirstChild(node) ? ConnectorY(v, 1) : Y(v, 1) + 1.28 * v->boxHeight;
  double y = startY;
  double yr = y;
  bool lastChild = true;
  for (;;) {
    // Nodes left of the window are passed through without being drawn and use no row.
    if (level >= v->firstLevel) {
      lastChild = IsLastChild(node);
      yr = ConnectorY(v, v->rowCounter);
      if (!IsFirstChild(node)) {
        DrawLine(v, x, y, x, yr);
        y = yr;
      } else if (level > 0) {
        DrawLine(v, x - v->margin, y, x, y);
      }
      SubTree(v, level, node);
    }
    // GetNextNode may go to another level and reports it through nextLevel; level keeps the old
    // value for the comparison below.
    int32_t nextLevel = level;
    void* next = Tree::GetNextNode(node, nextLevel);
    if (!next || v->rowCounter > v->rowsPerPage) {
      if (next && v->rowCounter > v->rowsPerPage && !lastChild) DrawLine(v, x, yr, x, 0);
      break;
    }
    // In another column the sibling line starts again from the top of the page, because the
    // earlier sibling of that node began there or above.
    if (nextLevel != level) {
      x = X(v, nextLevel) - v->gap;
      y = startY;
    }
    // The walk has left the window on the left side, so it goes on at the first descendant in the
    // first column. That node belongs to another parent, so its line starts at its own row. The
    // search works on a copy because FirstOnLevel changes its argument.
    if (nextLevel < v->firstLevel) {
      void* descendant = next;
      if (Tree::FirstOnLevel(descendant, v->firstLevel)) {
        next = descendant;
        nextLevel = v->firstLevel;
        x = X(v, nextLevel) - v->gap;
        y = ConnectorY(v, v->rowCounter);
      }
    }
    node = next;
    level = nextLevel;
  }
}

// ---- rows and moves along a level ----

int32_t Width(TreeView* v, void* node, int32_t level) {
  // Number of rows a subtree takes, counted to match what SubTree draws. A collapsed node, a
  // hidden one or one in the last column counts as 1. A node with two shown children, one with
  // three childless children and one with none, takes 3 + 1 = 4 rows.
  if (level > v->lastLevel) return 0;
  if (level == v->lastLevel || !Tree::GetShowChildren(node) || !Visible(node)) return 1;
  const int32_t children = Tree::Entries(node);
  if (children == 0) return level >= v->firstLevel ? 1 : 0;
  int32_t rows = 0;
  for (int32_t i = 1; i <= children; ++i) rows += Width(v, Tree::Get(node, i), level + 1);
  return rows;
}

// Finds the next node on the level, hidden ones included, and sets rows to the distance down to
// it: the node's own height plus that of shorter branches passed on the way. From row 2, a node of
// height 3 leads to row 5.
void* GetNextSameLevel(TreeView* v, void* node, int32_t level, int32_t& rows) {
  rows = Width(v, node, level);
  void* n = node;
  int32_t lv = Tree::GetLevel(node);
  for (;;) {
    n = Tree::GetNextNode(n, lv);
    if (!n) return nullptr;
    if (lv == level) return n;
    void* found = n;
    if (Tree::FirstOnLevel(found, level)) return found;
    rows += Width(v, n, lv);
  }
}

// Counterpart going up. Here the height of the node found counts, not that of the starting node:
// from row 5, a previous node of height 3 begins in row 2.
void* GetLastSameLevel(TreeView* v, void* node, int32_t level, int32_t& rows) {
  rows = 0;
  void* n = node;
  int32_t lv = Tree::GetLevel(node);
  for (;;) {
    n = Tree::GetLastNode(n, lv);
    if (!n) return nullptr;
    if (lv == level) {
      rows += Width(v, n, level);
      return n;
    }
    void* found = n;
    if (Tree::LastOnLevel(found, level)) {
      rows += Width(v, found, level);
      return found;
    }
    rows += Width(v, n, lv);
  }
}

// A root is visible, so the result is null only when the node has no parent.
void* NearestVisibleAncestor(void* node) {
  void* a = Tree::GetParent(node);
  while (a && !Visible(a)) a = Tree::GetParent(a);
  return a;
}

// Like GetNextSameLevel, but skips nodes under collapsed ancestors. The rows still add up, because
// Width gives 1 for a hidden node, which stands for the one row of its collapsed ancestor. With a
// childless node in row 1, then a collapsed parent with three children, then an open parent, the
// sum is 1 + 1 and the open parent's child is in row 3.
void* GetNextVisSameLevel(TreeView* v, void* node, int32_t level, int32_t& rows) {
  rows = 0;
  void* n = node;
  // A hidden starting node is replaced by the last of its siblings, as they are hidden by the same
  // ancestor.
  if (!Visible(n)) {
    void* parent = Tree::GetParent(n);
    if (parent) n = Tree::Get(parent, Tree::Entries(parent));
  }
  for (;;) {
    int32_t r = 0;
    void* m = GetNextSameLevel(v, n, level, r);
    rows += r;
    if (!m) return nullptr;
    if (Visible(m)) return m;
    // Hidden: go on after the subtree of its nearest visible ancestor.
    void* a = NearestVisibleAncestor(m);
    if (!a) return nullptr;
    void* last = a;
    if (!Tree::LastOnLevel(last, level)) return nullptr;
    n = last;
  }
}

// Mirror image of GetNextVisSameLevel: after a hidden node the search resumes from the first node
// on the level below the collapsed ancestor, so that its whole branch is left behind in one step.
void* GetLastVisSameLevel(TreeView* v, void* node, int32_t level, int32_t& rows) {
  rows = 0;
  void* n = node;
  for (;;) {
    int32_t r = 0;
    void* m = GetLastSameLevel(v, n, level, r);
    rows += r;
    if (!m) return nullptr;
    if (Visible(m)) return m;
    // Hidden: go on before the subtree of its nearest visible ancestor.
    void* a = NearestVisibleAncestor(m);
    if (!a) return nullptr;
    void* first = a;
    if (!Tree::FirstOnLevel(first, level)) return nullptr;
    n = first;
  }
}

// One selection move (0 left, 1 right, 2 up, 3 down). TRUE when the move is
// impossible; notMoved stays TRUE when nothing happened.
bool SelectNew(TreeView* v, void*& selected, int32_t direction, double mouse, bool useMouse, bool scroll,
               bool& outside, bool& notMoved, bool& noChildren) {
  // Early returns leave the selection, its row and its level unchanged; outside and noChildren
  // then tell why. With useMouse, FALSE together with notMoved can also mean that the mouse
  // position has been reached, which ends the callers' loops.
  outside = false;
  notMoved = true;
  noChildren = false;
  if (!selected || direction < 0 || direction > 3) return true;
  const int32_t level = v->selectedLevel;
  int32_t newLevel = level;
  int32_t newRow = v->selectedRow;
  void* newNode = nullptr;
  switch (direction) {
    case 0: {
      if (useMouse && !(mouse < X(v, level))) return false;
      void* parent = Tree::GetParent(selected);
      if (!parent || level <= v->leftLevel) return true;
      newLevel = level - 1;
      outside = newLevel < v->firstLevel;
      if (!outside) {
        ShowField(v, selected, false, level, v->selectedRow);
        // The parent sits in the row of its first child, so the heights of the earlier siblings
        // are subtracted. Entry 3 in row 6 behind siblings of 1 and 2 rows gives row 3. A result
        // below 1 lies above the page, which is then redrawn from the parent.
        for (int32_t i = 1; i < Tree::GetEntry(selected); ++i) newRow -= Width(v, Tree::Get(parent, i), level);
        if (newRow < 1) {
          Display(v, parent);
          newRow = 1;
        }
      } else if (scroll) {
        // Both limits move together, so the number of columns stays the same.
        --v->firstLevel;
        --v->lastLevel;
        Display(v, parent);
        newRow = 1;
      } else {
        return false;
      }
      newNode = parent;
      break;
    }
    case 1: {
      if (useMouse && !(mouse > X(v, level) + v->columnPitch)) return false;
      // noChildren means that children exist but are collapsed. It is tested before the impossible
      // cases so that a caller can tell this node from one without children.
      if (Tree::Entries(selected) > 0 && !Tree::GetShowChildren(selected)) {
        noChildren = true;
        return false;
      }
      if (Tree::Entries(selected) == 0 || level >= v->rightLevel) return true;
      // The first child is in the same row as its parent, so newRow changes only when the page is
      // redrawn.
      void* child = Tree::Get(selected, 1);
      newLevel = level + 1;
      outside = newLevel > v->lastLevel;
      if (!outside) {
        ShowField(v, selected, false, level, v->selectedRow);
      } else if (scroll) {
        ++v->firstLevel;
        ++v->lastLevel;
        Display(v, child);
        newRow = 1;
      } else {
        return false;
      }
      newNode = child;
      break;
    }
    case 3: {
      if (useMouse && !(mouse < Y(v, v->selectedRow))) return false;
      int32_t rows = 0;
      void* next = GetNextVisSameLevel(v, selected, level, rows);
      if (!next) return true;
      // The last row already counts as outside, since its base line can lie below the window's
      // lower edge. With 19 rows per page, a move from row 17 by 2 rows turns the page.
      outside = v->selectedRow + rows >= v->rowsPerPage;
      if (outside) {
        if (!scroll) return false;
        Display(v, next);
        newRow = 1;
      } else {
        ShowField(v, selected, false, level, v->selectedRow);
        newRow = v->selectedRow + rows;
      }
      newNode = next;
      break;
    }
    default: {
      if (useMouse && !(mouse > Y(v, v->selectedRow) + v->boxHeight)) return false;
      int32_t rows = 0;
      void* previous = GetLastVisSameLevel(v, selected, level, rows);
      if (!previous) return true;
      outside = v->selectedRow - rows < 1;
      if (outside) {
        if (!scroll) return false;
        Display(v, previous);
        newRow = 1;
      } else {
        ShowField(v, selected, false, level, v->selectedRow);
        newRow = v->selectedRow - rows;
      }
      newNode = previous;
      break;
    }
  }
  selected = newNode;
  v->selectedRow = newRow;
  v->selectedLevel = newLevel;
  notMoved = false;
  ShowField(v, selected, true, newLevel, newRow);
  return false;
}

// Redraws the page from the top node and finds the selected node's row again
// (a page starting at it when it is no longer on the page).
void RedrawKeepingSelection(TreeView* v, void* selected) {
  // Borrows target to locate the selected node and restores it at the end; targetRow keeps the row
  // found here.
  void* savedTarget = v->target;
  v->target = selected;
  v->targetRow = 0;
  ShowTree(v);
  if (v->targetRow == 0 && selected) {
    Display(v, selected);
    v->targetRow = 1;
  }
  v->selectedRow = v->targetRow;
  v->target = savedTarget;
  ShowField(v, selected, true, v->selectedLevel, v->selectedRow);
}

// Walks to the first or last node on the selected level, hidden nodes included, and shows it in
// row 1. The row counts are not needed because the page is redrawn.
void SelectStartOrEnd(TreeView* v, void*& selected, bool first) {
  void* n = selected;
  for (;;) {
    int32_t rows = 0;
    void* m = first ? GetLastSameLevel(v, n, v->selectedLevel, rows) : GetNextSameLevel(v, n, v->selectedLevel, rows);
    if (!m) break;
    n = m;
  }
  Display(v, n);
  selected = n;
  v->selectedRow = 1;
  ShowField(v, selected, true, v->selectedLevel, 1);
}

void SelectPage(TreeView* v, void*& selected, bool down) {
  // Going down, the rows above the selection already count as used. With 20 rows per page and
  // one-row nodes, a selection in row 15 moves down 5 nodes but up 19. At the end of the tree the
  // last node reached is taken.
  int32_t count = down ? v->selectedRow : 1;
  void* n = selected;
  while (count < v->rowsPerPage) {
    int32_t rows = 0;
    void* m = down ? GetNextSameLevel(v, n, v->selectedLevel, rows) : GetLastSameLevel(v, n, v->selectedLevel, rows);
    if (!m) break;
    count += rows;
    n = m;
  }
  Display(v, n);
  selected = n;
  v->selectedRow = 1;
  ShowField(v, selected, true, v->selectedLevel, 1);
}

// Steps up or down until SelectNew finds the position reached, a move impossible or the page left.
// A click above the box in row 1 stops at row 1 instead of scrolling on.
void MatchYCoords(TreeView* v, void*& selected, int32_t direction, double y, bool scroll, bool& outside) {
  for (;;) {
    const int32_t row = v->selectedRow;
    bool notMoved = true, noChildren = false;
    const bool impossible = SelectNew(v, selected, direction, y, true, scroll, outside, notMoved, noChildren);
    if (impossible || notMoved || outside) return;
    if (direction == 2 && v->selectedRow == 1) return;
    if (direction == 3 && v->selectedRow == row) return;
  }
}

// Finds the column first, then the row. The vertical direction is fixed at the start from the
// click and the selected row; if the click is level with the box, the first vertical step simply
// does not move.
void FindEntryByMouse(TreeView* v, void*& selected, double x, double y) {
  const int32_t vertical = y > Y(v, v->selectedRow) + v->boxHeight ? 2 : 3;
  bool outside = false, notMoved = true, noChildren = false;
  if (x > X(v, v->selectedLevel) + v->columnPitch) {
    for (int32_t guard = 0; guard < 10000; ++guard) {
      void* before = selected;
      const bool impossible = SelectNew(v, selected, 1, x, true, false, outside, notMoved, noChildren);
      // A collapsed node blocks the way right, so the search steps one node towards the click and
      // tries again from there. The guard counter bounds the loop.
      if (noChildren) {
        bool o = false, nm = true, nc = false;
        // the answer only says whether the selection moved
        (void)SelectNew(v, selected, vertical, y, true, true, o, nm, nc);
        if (nm) break;
        continue;
      }
      if (impossible || notMoved || selected == before) break;
    }
    // The click was right of the last drawn column. The row is matched without scrolling first, so
    // that the step right afterwards scrolls to the children of the proper node.
    const bool endedOutside = outside;
    bool o = false;
    MatchYCoords(v, selected, vertical, y, !endedOutside, o);
    // the answer only says whether the selection moved
    if (endedOutside) (void)SelectNew(v, selected, 1, x, true, true, outside, notMoved, noChildren);
  } else if (x < X(v, v->selectedLevel)) {
    for (int32_t guard = 0; guard < 10000; ++guard) {
      const bool impossible = SelectNew(v, selected, 0, x, true, true, outside, notMoved, noChildren);
      if (impossible || notMoved) break;
    }
    bool o = false;
    if (!outside) MatchYCoords(v, selected, vertical, y, false, o);
  } else {
    MatchYCoords(v, selected, vertical, y, true, outside);
  }
}

// Level whose children's knot is near x, or -1. The knot lies one gap left of the next column; the
// tolerance of 1.6 margins is wider than the drawn half width of 0.9.
int32_t KnotLevel(TreeView* v, double x) {
  for (int32_t level = v->firstLevel; level <= v->lastLevel; ++level)
    if (std::fabs(x - (X(v, level) + v->columnPitch - v->gap)) <= 1.6 * v->margin) return level;
  return -1;
}

// The click of the current event in the window's real coordinates; FALSE
// unless that event is a mouse-down strictly inside the window. The event's
// own position counts, not where the mouse is now: it may have moved on
// while the click waited in the queue.
bool ReadClick(GraphicsWindow* w, double& x, double& y) {
  uint16_t button = 0;
  return Mouse::ReadEvent(w, w, x, y, button);
}

bool ProcessMouseClick(TreeView* v, void*& selected, bool toggle, bool setMark, bool clearMark) {
  double x = 0, y = 0;
  if (!ReadClick(v->window, x, y)) return false;
  FindEntryByMouse(v, selected, x, y);
  if (!selected) return false;
  const int32_t knot = KnotLevel(v, x);
  if (knot >= 0) {
    // The knot belongs to the parent. If the search ended on the first child, the selection goes
    // to the parent, whose row is the same, so selectedRow stays.
    if (IsFirstChild(selected) && Tree::GetParent(selected) && Tree::GetLevel(selected) == knot + 1) {
      void* parent = Tree::GetParent(selected);
      ShowField(v, selected, false, v->selectedLevel, v->selectedRow);
      selected = parent;
      v->selectedLevel = Tree::GetLevel(parent);
      ShowField(v, selected, true, v->selectedLevel, v->selectedRow);
    }
    // A click on the knot's height is used up even when the node has no children; at another
    // height it goes on as an ordinary click.
    if (std::fabs(y - ConnectorY(v, v->selectedRow)) <= v->halfBoxHeight) {
      if (Tree::Entries(selected) > 0) {
        Tree::SetShowChildren(selected, !Tree::GetShowChildren(selected));
        RedrawKeepingSelection(v, selected);
      }
      return true;
    }
  }
  if (toggle) {
    Tree::SetShowChildren(selected, !Tree::GetShowChildren(selected));
    RedrawKeepingSelection(v, selected);
    // After opening a node the selection steps to its first child, scrolling if needed; after
    // closing it stays on the node.
    if (Tree::GetShowChildren(selected)) {
      bool outside = false, notMoved = true, noChildren = false;
      // the answer only says whether the selection moved
      (void)SelectNew(v, selected, 1, 0, false, true, outside, notMoved, noChildren);
    }
    return true;
  }
  // setMark takes precedence when both flags are set.
  if (setMark)
    Tree::SetMark(selected, true);
  else if (clearMark)
    Tree::SetMark(selected, false);
  ShowField(v, selected, true, v->selectedLevel, v->selectedRow);
  return true;
}

}  // namespace

// Sets up a view, allocating it only when the pointer is null, so an existing view can be set up
// again for other levels. After a failure past the allocation the view still exists and needs
// Close, but ShowTree, InitSelect and Process refuse it.
bool Initialize(TreeView*& view, int32_t firstLevel, int32_t lastLevel, GraphicsWindow* window,
                TreeLabelProc labelProc, const void* userData, const RGBColor& boxColor,
                const RGBColor& selectedBoxColor, const RGBColor& lineColor, const RGBColor& backgroundColor) {
  ModuleInit();
  if (!view) {
    if (!TreeHeapBuffer) TreeHeapBuffer = Buffer::Enter(kHeapName, Buffer::OrgHeap);
    Buffer::Allocate(TreeHeapBuffer, static_cast<int32_t>(sizeof(TreeView)), view);
    if (!view) return false;
    std::memset(static_cast<void*>(view), 0, sizeof(TreeView));
  }
  TreeView* v = view;
  v->initialised = false;
  if (!window) return false;
  // Scaling comes before any measuring, because the text and pixel sizes below are used as
  // fractions of these coordinates.
  Graphics::SetScaling(window, 0, 0.08, 1, 1);
  Graphics::GetResolution(window, v->pixelWidth, v->pixelHeight);
  v->selectedRow = v->newRow = v->targetRow = 1;
  v->target = nullptr;
  v->topNode = nullptr;
  v->window = window;
  v->labelProc = labelProc;
  v->userData = userData;
  v->leftLevel = std::max(firstLevel, 0);
  v->rightLevel = lastLevel;
  v->firstLevel = firstLevel;
  v->selectedLevel = 0;

  const double factor = MacEnv::ScreenFactor > 0 ? MacEnv::ScreenFactor : 1.0;
  const double m = Graphics::TextWidth(window, "m");
  const double h = Graphics::TextHeight(window);
  // Sample texts set the box size: seven characters for the label and three digits for the number.
  v->labelWidth = Graphics::TextWidth(window, "Sweep  ") * factor;
  v->numberWidth = Graphics::TextWidth(window, "999") * factor;
  v->margin = 0.5 * m;
  v->gap = 2 * v->margin;
  v->baseline = 0.29 * h;
  v->boxWidth = v->labelWidth + v->numberWidth + v->gap + v->margin;
  v->monochrome = Graphics::GetBitplanes(window) < 2;

  v->textColor = Graphics::Black;
  if (v->monochrome) {
    v->boxColor = Graphics::White;
    v->selectedBoxColor = Graphics::Black;
    v->lineColor = Graphics::Black;
    v->backgroundColor = Graphics::White;
  } else {
    v->boxColor = boxColor;
    v->selectedBoxColor = selectedBoxColor;
    v->lineColor = lineColor;
    v->backgroundColor = backgroundColor;
  }

  int32_t columns = 0;
  // Takes the largest number of columns that fits, letting the last box hang out by about half its
  // width. With gap 0.02 and box width 0.2 the limit is 1.08: five columns need 1.10, four need
  // 0.88, so four are used.
  for (int32_t n = lastLevel - firstLevel + 1; n >= 1; --n) {
    if ((1 - v->gap) + 0.5 * v->boxWidth >= n * (v->boxWidth + v->gap)) {
      columns = n;
      break;
    }
  }
  if (columns == 0) {
    TermIO::WriteAlertLine("Window too small !!!");
    return false;
  }
  v->lastLevel = firstLevel + columns - 1;

  v->boxHeight = 1.39 * h;
  v->halfBoxHeight = 0.5 * v->boxHeight;
  v->firstColumnOffset = v->gap + v->margin;
  v->topRow = 1 - 0.95 * 1.28 * v->boxHeight;
  v->knotHalfWidth = 0.9 * v->margin;
  v->knotHalfHeight = 0.3 * v->boxHeight;
  v->columnPitch = v->boxWidth + v->gap + 2 * v->margin;
  v->rowPitch = 1.28 * v->boxHeight;
  // With a box height of 0.04 the row pitch is 0.0512 and 0.95 / 0.0512 = 18.6, so 19 rows. Row 18
  // has its base line at 0.081, just inside the window, and row 19 at 0.030, below its edge.
  v->rowsPerPage = static_cast<int32_t>((1 - 0.05) / v->rowPitch) + 1;
  v->initialised = true;
  return true;
}

// Draws the page again from the stored top node, without marking a selection. It does nothing
// until Display has set topNode, which InitSelect brings about.
void ShowTree(TreeView* view) {
  if (!view || !view->initialised || !view->topNode) return;
  void* start = view->topNode;
  // FirstOnLevel moves start to the first descendant in the first column, so the page begins there
  // when the top node lies left of the window.
  if (Tree::GetLevel(start) < view->firstLevel && !Tree::FirstOnLevel(start, view->firstLevel)) {
    TermIO::WriteAlertLine("No visible descendants");
    return;
  }
  Display(view, start);
}

// First drawing of a tree; it must succeed before Process can move a selection. If the target is
// not on the page, the top node is selected instead. Both pointers return what was really used.
bool InitSelect(TreeView* view, void*& topNode, void*& target) {
  if (!view || !view->initialised || !topNode || !target) return false;
  view->target = target;
  view->targetRow = 0;
  void* start = topNode;
  if (Tree::GetLevel(start) < view->firstLevel && !Tree::FirstOnLevel(start, view->firstLevel)) {
    TermIO::WriteAlertLine("No visible descendants");
    return false;
  }
  Display(view, start);
  void* selected = view->topNode;
  view->selectedRow = 1;
  if (view->targetRow > 0) {
    selected = target;
    view->selectedRow = view->targetRow;
  }
  view->selectedLevel = Tree::GetLevel(selected);
  ShowField(view, selected, true, view->selectedLevel, view->selectedRow);
  topNode = view->topNode;
  target = selected;
  return true;
}

// The result tells whether the command was handled, not whether the selection moved: a move that
// is impossible still gives TRUE. FALSE comes from an unusable view, an unknown command or a mouse
// command without a selectable click.
bool Process(TreeView* view, void*& topNode, void*& selected, int32_t command, bool toggle, bool setMark,
             bool clearMark) {
  if (!view || !view->initialised) return false;
  bool result = true;
  bool outside = false, notMoved = true, noChildren = false;
  switch (command) {
    case CmdMouse:
      result = ProcessMouseClick(view, selected, toggle, setMark, clearMark);
      break;
    case CmdUp:
    case CmdDown: {
      if (!selected) break;
      // With toggle, a neighbour hidden under a collapsed parent is looked up with the search that
      // includes hidden nodes, and its parent is opened first. Otherwise the move would skip it.
      if (toggle) {
        int32_t rows = 0;
        void* other = command == CmdUp ? GetLastSameLevel(view, selected, view->selectedLevel, rows)
                                       : GetNextSameLevel(view, selected, view->selectedLevel, rows);
        void* parent = other ? Tree::GetParent(other) : nullptr;
        if (parent && !Tree::GetShowChildren(parent)) {
          Tree::SetShowChildren(parent, true);
          RedrawKeepingSelection(view, selected);
        }
      }
      // the answer only says whether the selection moved
      (void)SelectNew(view, selected, command == CmdUp ? 2 : 3, 0, false, true, outside, notMoved, noChildren);
      break;
    }
    case CmdLeft:
      if (!selected) break;
      // the answer only says whether the selection moved
      (void)SelectNew(view, selected, 0, 0, false, true, outside, notMoved, noChildren);
      // The move comes first, so it is the parent just reached that is collapsed; if no move was
      // possible, the selected node itself is.
      if (toggle && Tree::GetShowChildren(selected) && Tree::Entries(selected) > 0) {
        Tree::SetShowChildren(selected, false);
        RedrawKeepingSelection(view, selected);
      }
      break;
    case CmdRight:
      if (!selected) break;
      // Opening must come before the move, because SelectNew does not enter a collapsed node.
      if (toggle && !Tree::GetShowChildren(selected)) {
        Tree::SetShowChildren(selected, true);
        RedrawKeepingSelection(view, selected);
      }
      // the answer only says whether the selection moved
      (void)SelectNew(view, selected, 1, 0, false, true, outside, notMoved, noChildren);
      break;
    case CmdFirst:
    case CmdLast:
      if (selected) SelectStartOrEnd(view, selected, command == CmdFirst);
      break;
    case CmdPageUp:
    case CmdPageDown:
      if (selected) SelectPage(view, selected, command == CmdPageDown);
      break;
    case CmdRedraw:
      if (selected) ShowField(view, selected, true, view->selectedLevel, view->selectedRow);
      break;
    default:
      return false;
  }
  // Display may have chosen another top node, so the caller's copy is brought up to date.
  topNode = view->topNode;
  return result;
}

int32_t GetLeftLevel(const TreeView* view) { return view ? view->leftLevel : -1; }
int32_t GetRightLevel(const TreeView* view) { return view ? view->rightLevel : -1; }

// Gives back the record only; the heap stays for other views. The pointer is cleared, so a second
// call does nothing and Initialize would allocate anew.
void Close(TreeView*& view) {
  if (!view) return;
  Buffer::Deallocate(TreeHeapBuffer, static_cast<int32_t>(sizeof(TreeView)), view);
  view = nullptr;
}

void InitModule() {
  ModuleInit();
  TreeHeapBuffer = nullptr;
}

void Shutdown() {
  if (TreeHeapBuffer) Buffer::Delete(TreeHeapBuffer);
  TreeHeapBuffer = nullptr;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module that leads back here returns at once instead of
  // recursing.
  done = true;
  Graphics::ModuleInit();
  Buffer::ModuleInit();
  Decode::ModuleInit();
  MacEnv::ModuleInit();
  Mouse::ModuleInit();
  Strings::ModuleInit();
  Tree::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace TreeUtil
