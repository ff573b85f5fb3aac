/*
 * Runs modal dialogs and alerts made from numbered item lists. A built-in template or a list
 * handed over goes through NewDialog, which makes a hidden window, its controls and an entry in
 * the list of live dialogs; public calls check handles against that list. ModalDialog takes the
 * front dialog and turns events into an item number, through a filter first and DialogSelect
 * second, while edits end in ReplaceSelection and Focus, which redraw the field. A responder, an
 * exhausted headless queue or a termination signal can answer instead of a person. The colour
 * picker and the file chooser are loops around ModalDialog.
 */
#include "platform/toolkit/ToolkitDialogs.h"

#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

namespace ToolkitDialogs {

using namespace ToolkitTypes;
namespace TC = ToolkitControls;
namespace TD = ToolkitDraw;
namespace TE = ToolkitEvents;
namespace TW = ToolkitWindows;

// One entry of a dialog. Its item number is its index in Dialog::items plus 1.
struct Item {
  int16_t kind = statText;  // with itemDisable
  Rect rect;
  std::string text;         // raw (may hold ^0..^3)
  // Set for buttons, check boxes and radio buttons, and held in the window's control list. The
  // live title and value are in the control; `text` keeps just the title it was made with.
  TC::ControlRef control = nullptr;
  bool visible = true;
  int16_t selStart = 0, selEnd = 0;  // selStart is the anchor, selEnd the moving end
  int32_t limit = kEditLimit;         // the longest text an edit text takes
  int32_t topRow = 0;                 // several-line field: the first row shown
  UserItemProc proc = nullptr;
};

// The window points back to this through window->dialog, and gDialogs holds it until DisposeDialog
// deletes it. The item fields below hold item numbers, with 0 for none.
struct Dialog {
  TW::WindowRef window = nullptr;
  int16_t templateId = 0;
  std::vector<Item> items;
  int16_t defaultItem = 0;
  int16_t cancelItem = 0;
  int16_t unattendedItem = 0;  // the answer when nobody can answer; 0: the rule below
  // The edit text that takes the keys and shows its caret or selection.
  int16_t focus = 0;
  bool multiLine = false;  // the edit texts take Return as a line break
  bool announced = false;  // the shown-procedure has read it
};

namespace {

// What ^0..^3 stand for in static text, at most 255 characters each.
std::string gParam[4];
// The live dialogs in the order they were made; a handle that is not in here is refused.
std::vector<Dialog*> gDialogs;
// Text cut or copied in dialog fields. The dialog code here does not pass it on to the system
// clipboard.
std::string gTEScrap;
Responder gResponder = nullptr;
void* gResponderUser = nullptr;
ShownProc gShownProc = nullptr;

// Drops the itemDisable bit, so that enabled and disabled items of a kind compare equal.
int16_t Base(int16_t kind) { return static_cast<int16_t>(kind & 0x7F); }
bool Enabled(const Item& it) { return (it.kind & itemDisable) == 0; }
bool IsControl(const Item& it) {
  int16_t b = Base(it.kind);
  return b == btnCtrl || b == chkCtrl || b == radCtrl;
}

// Compares addresses without reading through `d`, so the handle of a disposed dialog can be asked
// about.
Dialog* Valid(DialogRef d) {
  for (Dialog* x : gDialogs)
    if (x == d) return x;
  return nullptr;
}

// Item numbers start at 1; 0, negative numbers and numbers past the end give null. The pointer
// stays good as long as the dialog lives, since items are added in NewDialog only.
Item* ItemOf(DialogRef d, int16_t item) {
  if (!Valid(d) || item < 1 || item > static_cast<int16_t>(d->items.size())) return nullptr;
  return &d->items[static_cast<size_t>(item - 1)];
}

// One pass from left to right: text put in for ^0..^3 is not searched again, so a parameter that
// itself holds "^1" shows it literally. A ^ before any other character stays as it is. The result
// is cut to 255 characters.
std::string Substitute(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '^' && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '3') {
      out += gParam[raw[i + 1] - '0'];
      ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  if (out.size() > 255) out.resize(255);
  return out;
}

std::string Cut255(const char* t) {
  std::string s = t ? t : "";
  if (s.size() > 255) s.resize(255);
  return s;
}

int16_t S(int v) { return ToolkitScreen::Scaled(v); }
// Takes left, top, right, bottom in unscaled units, while Rect itself is laid out top, left,
// bottom, right.
Rect SR(int left, int top, int right, int bottom) { return Rect{S(top), S(left), S(bottom), S(right)}; }

ItemSpec Spec(int16_t kind, const Rect& r, const std::string& text) {
  ItemSpec s;
  s.kind = kind;
  s.rect = r;
  s.text = text;
  return s;
}

ItemSpec Button(int l, int t, int r, const char* title) { return Spec(btnCtrl, SR(l, t, r, t + 20), title); }
ItemSpec Label(int l, int t, int r, int b, const std::string& text) {
  return Spec(static_cast<int16_t>(statText | itemDisable), SR(l, t, r, b), text);
}
ItemSpec Field(int l, int t, int r, int b) { return Spec(editText, SR(l, t, r, b), ""); }
// Fills a number in the list so that the items after it keep theirs. The empty rectangle and the
// missing procedure mean it is neither drawn nor hit.
ItemSpec Unused() { return Spec(static_cast<int16_t>(userItem | itemDisable), Rect{}, ""); }
ItemSpec Check(int l, int t, int r, const char* title) { return Spec(chkCtrl, SR(l, t, r, t + 18), title); }

// Width, height and item rectangles are in unscaled units; the rectangles are scaled as the items
// are made, the size in Centered.
struct Template {
  int width = 400, height = 120;
  std::string title;
  int16_t procID = dBoxProc;
  std::vector<ItemSpec> items;
  int16_t defaultItem = 1, cancelItem = 0;
};

// Fills in an alert's layout, or returns false and leaves `t` untouched so that GetNewDialog can
// try DialogTemplate next. The buttons run from right to left: item 1 is the rightmost, and it is
// the default in each of these alerts.
bool AlertTemplate(int16_t id, Template& t) {
  auto three = [&](const char* a, const char* b, const char* c) {
    t.width = 420;
    t.height = 130;
    t.items = {Button(330, 96, 404, a), Button(240, 96, 314, b), Button(150, 96, 224, c), Label(20, 14, 404, 86, "^0")};
  };
  switch (id) {
    case 131:
      t.width = 420;
      t.height = 130;
      t.items = {Button(330, 96, 404, "OK"), Label(20, 14, 404, 86, "^0")};
      t.cancelItem = 1;
      return true;
    case 132:
    case 133:
      t.width = 420;
      t.height = 130;
      t.items = {Button(330, 96, 404, id == 132 ? "No" : "Yes"), Button(240, 96, 314, id == 132 ? "Yes" : "No"),
                 Label(20, 14, 404, 86, "^0")};
      // The cancel item is the "No" button in both: item 1 in 132 and item 2 in 133.
      t.cancelItem = id == 132 ? 1 : 2;
      return true;
    case 134:
      three("Yes", "Cancel", "No");
      t.cancelItem = 2;
      return true;
    case 135:
      three("No", "Cancel", "Yes");
      t.cancelItem = 2;
      return true;
    case 136:
      three("Cancel", "No", "Yes");
      // Item 1 is "Cancel" here, so Return and Escape give the same answer.
      t.cancelItem = 1;
      return true;
    case 160:
      t.width = 460;
      t.height = 230;
      t.items = {Button(370, 196, 444, "OK"), Label(20, 12, 444, 52, "^0"), Label(20, 56, 444, 96, "^1"),
                 Label(20, 100, 444, 140, "^2"), Label(20, 144, 444, 184, "^3")};
      t.cancelItem = 1;
      return true;
    default:
      return false;
  }
}

bool DialogTemplate(int16_t id, Template& t) {
  // Holds for the templates whose item 2 is "Cancel"; 137 resets it below.
  t.cancelItem = 2;
  switch (id) {
    case 137:
      t.width = 440;
      t.height = 140;
      t.items = {Spec(userItem, Rect{}, ""), Button(340, 106, 424, "Button 1"), Button(240, 106, 324, "Button 2"),
                 Button(140, 106, 224, "Button 3"), Label(20, 14, 424, 96, "")};
      // The three buttons are items 2 to 4, behind an empty user item. With no default item,
      // StdFilter lets Return through, and Escape has to find a button by its title in
      // CancelButton.
      t.defaultItem = 0;
      t.cancelItem = 0;
      return true;
    case 150:
      t.width = 420;
      t.height = 120;
      t.items = {Button(330, 88, 404, "OK"), Button(240, 88, 314, "Cancel"), Label(16, 12, 404, 44, ""),
                 Field(19, 52, 401, 68)};
      return true;
    case 153:
      t.width = 420;
      t.height = 170;
      // The filler at item 5 puts the second prompt at 6 and the second field at 7.
      t.items = {Button(330, 138, 404, "OK"), Button(240, 138, 314, "Cancel"), Label(16, 10, 404, 28, ""),
                 Field(19, 32, 401, 48), Unused(), Label(16, 62, 404, 80, ""), Field(19, 84, 401, 100)};
      return true;
    case 2000:
      t.width = 480;
      t.height = 300;
      // NewDialog treats the fields of template 2000 as several-line fields with the longer limit.
      t.items = {Button(390, 268, 464, "OK"), Button(300, 268, 374, "Cancel"), Button(16, 268, 96, "Revert"),
                 Unused(), Label(16, 10, 464, 28, ""), Field(19, 34, 461, 256)};
      return true;
    case 154:
    case 155: {
      bool replace = id == 154;
      t.title = replace ? "Replace" : "Find";
      t.width = 420;
      t.height = replace ? 170 : 130;
      int y = replace ? 138 : 98;
      // Items 1 to 7 have the same numbers in both dialogs: item 5 is the "Line search" box in
      // Find and a filler in Replace, and the search text is item 7 either way. Replace adds items
      // 8 to 11.
      t.items = {Button(330, y, 404, replace ? "Replace" : "Find"), Button(240, y, 314, "Cancel"),
                 Label(16, 8, 404, 24, replace ? "Replace" : "Find"), Check(16, 66, 150, "Backward"),
                 replace ? Unused() : Check(160, 66, 320, "Line search"), Label(16, 34, 110, 50, "Find:"),
                 Field(113, 34, 401, 50)};
      if (replace) {
        t.items.push_back(Label(16, 96, 110, 112, "Replace with:"));
        t.items.push_back(Field(113, 96, 401, 112));
        t.items.push_back(Button(130, y, 224, "Replace All"));
        t.items.push_back(Button(40, y, 114, "Find"));
      }
      return true;
    }
    case 2003:
    case 2004:
    case 2005:
    case 2006: {
      // The first 18 items are common to the four templates. Rows and columns take 19 to 22, and
      // the analysis height follows whatever is there, so its field is item 20 in 2004 and item 24
      // in 2006.
      bool grid = id >= 2005;
      bool analysis = id == 2004 || id == 2006;
      t.title = "Page Layout";
      t.width = 440;
      t.height = 300;
      t.items = {Button(350, 266, 424, "OK"), Button(260, 266, 334, "Cancel"), Label(16, 8, 424, 24, "Page Layout"),
                 Check(16, 30, 210, ""), Check(220, 30, 424, ""), Label(16, 60, 110, 76, "Text size:"),
                 Field(113, 60, 163, 76), Label(180, 60, 230, 76, "Font:"),
                 Spec(static_cast<int16_t>(userItem), SR(232, 57, 424, 79), ""), Label(236, 60, 420, 76, ""),
                 Label(16, 92, 110, 108, "Left:"), Field(113, 92, 183, 108), Label(200, 92, 290, 108, "Right:"),
                 Field(293, 92, 363, 108), Label(16, 120, 110, 136, "Top:"), Field(113, 120, 183, 136),
                 Label(200, 120, 290, 136, "Bottom:"), Field(293, 120, 363, 136)};
      if (grid) {
        t.items.push_back(Label(16, 150, 110, 166, "Rows:"));
        t.items.push_back(Field(113, 150, 183, 166));
        t.items.push_back(Label(200, 150, 290, 166, "Columns:"));
        t.items.push_back(Field(293, 150, 363, 166));
        if (analysis) {
          t.items.push_back(Label(16, 180, 180, 196, "Analysis height:"));
          t.items.push_back(Field(183, 180, 253, 196));
        }
      } else if (analysis) {
        t.items.push_back(Label(16, 150, 180, 166, "Analysis height:"));
        t.items.push_back(Field(183, 150, 253, 166));
      }
      return true;
    }
    case 2010:
    case 2011:
    case 2012:
    case 2013: {
      // The number of prompt and field pairs, 1 to 4. The height grows by 28 for each: 2011 has n
      // = 2, a height of 152 and its buttons at 122. Fillers stand in for the unused pairs, so
      // each of the four templates has 12 items, with the fields at 6, 8, 10 and 12.
      int n = id - 2009;
      t.width = 420;
      t.height = 96 + 28 * n;
      int yb = t.height - 30;
      t.items = {Button(330, yb, 404, "OK"), Button(240, yb, 314, "Cancel"), Label(16, 10, 404, 40, "^0"),
                 Spec(static_cast<int16_t>(userItem | itemDisable), SR(16, 44, 404, 45), "")};
      const char* prompts[3] = {"^1", "^2", "^3"};
      for (int i = 0; i < 4; ++i) {
        int y = 52 + 28 * i;
        bool used = i < n;
        if (i < 3) {
          t.items.push_back(used ? Label(16, y, 240, y + 16, prompts[i]) : Unused());
          t.items.push_back(used ? Field(245, y, 401, y + 16) : Unused());
        } else {
          t.items.push_back(used ? Field(245, y, 401, y + 16) : Unused());  // item 12 after 11 below
        }
      }
      // Items 11 (fourth prompt) and 12 (fourth field) in their numbered places.
      ItemSpec fourthField = t.items.back();
      // The loop adds no prompt for the fourth pair, so the field sits at 11. It is taken off and
      // put back behind its prompt, which starts empty because ^1 to ^3 serve the first three
      // pairs.
      t.items.pop_back();
      t.items.push_back(n >= 4 ? Label(16, 52 + 28 * 3, 240, 52 + 28 * 3 + 16, "") : Unused());
      t.items.push_back(fourthField);
      return true;
    }
    default:
      return false;
  }
}

// Centred across the screen, and a fifth of the free height below the menu bar plus 20 down.
// Unscaled on a 640 x 480 screen with a 20-pixel menu bar, a 420 x 130 alert gets left 110 and top
// 20 + 330 / 5 + 20 = 106.
Rect Centered(int width, int height) {
  Rect screen = ToolkitScreen::ScreenBounds();
  int w = S(width), h = S(height);
  int left = (screen.right - w) / 2;
  int top = ToolkitScreen::MenuBarHeight() + (screen.bottom - ToolkitScreen::MenuBarHeight() - h) / 5 + S(20);
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + h),
              static_cast<int16_t>(left + w)};
}

// Drawing and measuring must use the same font, size and face, or carets and clicks would miss the
// characters. Redraw, DrawDialog and InPort call this after setting the port.
void TextState() {
  TD::TextFont(applFont);
  TD::TextSize(ToolkitScreen::ScaledFont(12));
  TD::TextFace(0);
  TD::TextMode(srcOr);
}

// Gives at least one line, empty for empty text. Each CR and each LF ends a line, so a CR LF pair
// leaves an empty line between.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == '\r' || c == '\n')
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

// Static text: wrapped at blanks within the rectangle.
void DrawStatic(const Rect& r, const std::string& text) {
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  int lineH = fi.ascent + fi.descent + fi.leading;
  int y = r.top + fi.ascent;
  int width = r.right - r.left;
  for (const std::string& para : Lines(text)) {
    size_t pos = 0;
    // Runs at least once for each paragraph, so an empty one still takes up a line of height.
    do {
      size_t end = para.size();
      while (end > pos && TD::TextWidth(para.data(), static_cast<int32_t>(pos), static_cast<int32_t>(end - pos)) > width) {
        // Steps back to the blank before the last word that does not fit, or drops one character
        // when no blank is left. If "aa bb cc" is too wide, "aa bb" is tried next and then "aa".
        size_t blank = para.rfind(' ', end - 1);
        end = (blank != std::string::npos && blank > pos) ? blank : end - 1;
      }
      // Takes one character even if it is wider than the rectangle; otherwise `pos` would not
      // advance.
      if (end == pos) end = std::min(para.size(), pos + 1);
      TD::MoveTo(r.left, static_cast<int16_t>(y));
      TD::DrawText(para.data(), static_cast<int32_t>(pos), static_cast<int32_t>(end - pos));
      pos = end;
      while (pos < para.size() && para[pos] == ' ') ++pos;
      y += lineH;
    } while (pos < para.size() && y - fi.ascent < r.bottom);
    if (y - fi.ascent >= r.bottom) break;
  }
}

// One row of an edit text: characters start .. end (a line break is not
// part of its row; blanks where a long line wraps stay at the end of the
// row they follow).
struct Row {
  int32_t start = 0, end = 0;
};

// Leading is left out here, unlike in DrawStatic. The result is at least 1 because VisibleRows and
// CaretAt divide by it.
int LineHeight() {
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  return std::max(1, fi.ascent + fi.descent);
}

// Two pixels narrower than the rectangle, which leaves a caret behind the last character inside
// the clip.
int Width(const Item& it) { return std::max(1, it.rect.right - it.rect.left - 2); }

// The rows of an edit text (the dialog's port and text state set): one row
// for a one-line field; a several-line field breaks at line breaks and wraps
// each line at blanks (a word wider than the field at a character).
std::vector<Row> Rows(const Dialog* d, const Item& it) {
  const std::string& t = it.text;
  const int32_t size = static_cast<int32_t>(t.size());
  // A one-line field stays one row even when its text holds a line break.
  if (!d->multiLine) return {Row{0, size}};
  const int width = Width(it);
  std::vector<Row> rows;
  int32_t p = 0;
  for (;;) {
    int32_t e = p;
    while (e < size && t[static_cast<size_t>(e)] != '\r' && t[static_cast<size_t>(e)] != '\n') ++e;
    // Wrap p .. e.
    int32_t pos = p;
    for (;;) {
      int x = 0;
      int32_t k = pos;
      // With ten-pixel characters and a width of 50, "aaa bbb" overflows at the second b, where
      // lastBreak is 4. The rows are therefore 0..4, with the blank kept at its end, and 4..7.
      int32_t lastBreak = -1;  // start of the latest word after a blank
      while (k < e) {
        const char c = t[static_cast<size_t>(k)];
        if (c != ' ') {
          // k > pos lets a row take its first character whatever its width, so that each row moves
          // the text on.
          if (x + TD::CharWidth(c) > width && k > pos) break;
          if (k > pos && t[static_cast<size_t>(k - 1)] == ' ') lastBreak = k;
        }
        x += TD::CharWidth(c);  // blanks may hang past the right edge
        ++k;
      }
      if (k >= e) {
        rows.push_back(Row{pos, e});
        break;
      }
      // The whole word goes to the next row if an earlier word fits on this one; otherwise the
      // word is cut where it overflows.
      const int32_t cut = lastBreak > pos ? lastBreak : k;
      rows.push_back(Row{pos, cut});
      pos = cut;
    }
    // Text ending in a line break goes round once more and adds an empty row, where the caret then
    // stands. Empty text gives the row 0..0, so the result holds at least one row and callers can
    // index it.
    if (e >= size) break;
    p = e + 1;
  }
  return rows;
}

// The row that shows the caret at `pos`: the last row starting at or before
// it (a caret where a line wraps stands at the start of the next row).
int32_t RowOf(const std::vector<Row>& rows, int32_t pos) {
  int32_t r = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i)
    if (rows[static_cast<size_t>(i)].start <= pos) r = i;
  return r;
}

int32_t VisibleRows(const Item& it) {
  // Counts rows that fit completely, and at least one so that scrolling has a row to aim at.
  return std::max(1, (it.rect.bottom - it.rect.top) / LineHeight());
}

// A one-line field is shifted left so that the moving end of the selection
// stays visible.
int SingleShift(const Item& it) {
  int caretX = TD::TextWidth(it.text.data(), 0, it.selEnd);
  int width = Width(it);
  // With a width of 120 and the caret at 130 the text moves 10 pixels to the left.
  return caretX > width ? caretX - width : 0;
}

// Scrolls a several-line field so that the moving end of the selection is
// on a row shown.
void KeepCaretVisible(Item& it, const std::vector<Row>& rows) {
  const int32_t caret = RowOf(rows, it.selEnd);
  const int32_t shown = VisibleRows(it);
  if (caret < it.topRow) it.topRow = caret;
  // Scrolls just far enough to make the caret's row the last one shown: with 8 rows shown and the
  // caret on row 10, topRow becomes 3.
  if (caret >= it.topRow + shown) it.topRow = caret - shown + 1;
  // After a deletion fewer rows may be left than topRow assumes; this pulls the text down so that
  // the field does not show empty space while rows are hidden above.
  it.topRow = std::clamp<int32_t>(it.topRow, 0, std::max<int32_t>(0, static_cast<int32_t>(rows.size()) - shown));
  if (caret < it.topRow) it.topRow = caret;
}

// Draws one field with its frame three pixels outside the rectangle, the rows in view and, if the
// field has the focus, its caret or selection. In a several-line field this is also where topRow
// follows the caret, so a caller that moves the caret just has to redraw. Port and text state must
// be set.
void DrawEdit(Dialog* d, int16_t n, Item& it) {
  Rect frame = it.rect;
  InsetRect(frame, -3, -3);
  TD::EraseRect(frame);
  TD::FrameRect(frame);
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  const int lineH = LineHeight();
  bool focused = d->focus == n;
  const std::string& t = it.text;
  const int32_t a = std::min(it.selStart, it.selEnd), b = std::max(it.selStart, it.selEnd);
  TD::ClipRect(it.rect);
  const std::vector<Row> rows = Rows(d, it);
  int shift = 0;
  if (d->multiLine)
    KeepCaretVisible(it, rows);
  else
    shift = SingleShift(it);
  const int32_t first = d->multiLine ? it.topRow : 0;
  // One row more than fits, so that the strip at the bottom shows the top of the next row; the
  // clip cuts the rest.
  const int32_t last = std::min<int32_t>(static_cast<int32_t>(rows.size()), first + VisibleRows(it) + 1);
  const int32_t caretRow = RowOf(rows, a);
  for (int32_t r = first; r < last; ++r) {
    const Row& row = rows[static_cast<size_t>(r)];
    int16_t x = static_cast<int16_t>(it.rect.left - shift);
    int16_t base = static_cast<int16_t>(it.rect.top + fi.ascent + (r - first) * lineH);
    TD::MoveTo(x, base);
    TD::DrawText(t.data(), row.start, row.end - row.start);
    if (!focused) continue;
    // The part of the selection that lies in this row. A selection over several rows is inverted
    // row by row.
    const int32_t s0 = std::max(a, row.start), s1 = std::min(b, row.end);
    Rect sel{static_cast<int16_t>(base - fi.ascent), 0, static_cast<int16_t>(base + fi.descent), 0};
    // Start and end equal means a caret, drawn as an inverted bar one pixel wide.
    if (a == b && r == caretRow) {
      sel.left = static_cast<int16_t>(x + TD::TextWidth(t.data(), row.start, a - row.start));
      sel.right = static_cast<int16_t>(sel.left + 1);
      TD::InvertRect(sel);
    } else if (s0 < s1) {
      sel.left = static_cast<int16_t>(x + TD::TextWidth(t.data(), row.start, s0 - row.start));
      sel.right = static_cast<int16_t>(x + TD::TextWidth(t.data(), row.start, s1 - row.start));
      TD::InvertRect(sel);
    }
  }
  // Opens the clip to the whole window again; otherwise the items drawn next would be cut to this
  // field.
  TD::ClipRect(d->window->port->bounds);
}

// The caller has set port and text state, and `n` must be an existing item number. The ring of the
// default button is drawn outside the button's rectangle, so drawing or erasing the button alone
// does not remove it.
void DrawItem(Dialog* d, int16_t n) {
  Item& it = d->items[static_cast<size_t>(n - 1)];
  if (!it.visible) return;
  switch (Base(it.kind)) {
    case statText:
      TD::EraseRect(it.rect);
      DrawStatic(it.rect, Substitute(it.text));
      break;
    case editText:
      DrawEdit(d, n, it);
      break;
    case userItem:
      if (it.proc) it.proc(d, n);
      break;
    default:
      if (it.control) TC::Draw1Control(it.control);
      break;
  }
  if (n == d->defaultItem && Base(it.kind) == btnCtrl) {
    TD::PenState ps;
    TD::GetPenState(ps);
    TD::PenSize(3, 3);
    Rect ring = it.rect;
    // A ring three pixels thick starting four pixels outside leaves one pixel free around the
    // button.
    InsetRect(ring, -4, -4);
    TD::FrameRoundRect(ring, 16, 16);
    TD::SetPenState(ps);
  }
}

// Does nothing while the window is hidden, so a dialog can be filled in before it is shown without
// drawing each change.
void Redraw(Dialog* d, int16_t n) {
  if (!d->window->visible) return;
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(d->window->port);
  TextState();
  DrawItem(d, n);
  TD::RestorePort(save);
}

// ModalDialog is given no handle and works on what this finds: the front window if it is a dialog,
// else the first dialog in the window list.
Dialog* FrontDialog() {
  TW::WindowRef front = TW::FrontWindow();
  if (front && front->dialog) return static_cast<Dialog*>(front->dialog);
  for (TW::WindowRef w : TW::WindowList())
    if (w->dialog) return static_cast<Dialog*>(w->dialog);
  return nullptr;
}

// Goes round the items once, starting behind `from` and ending with `from` itself. From 0 it
// starts at item 1; with a single edit text it returns that same item; without a visible one it
// returns 0.
int16_t NextEdit(Dialog* d, int16_t from) {
  int16_t n = static_cast<int16_t>(d->items.size());
  for (int16_t k = 1; k <= n; ++k) {
    int16_t i = static_cast<int16_t>((from + k - 1) % n + 1);
    const Item& it = d->items[static_cast<size_t>(i - 1)];
    if (Base(it.kind) == editText && it.visible) return i;
  }
  return 0;
}

// Moves the focus and sets the selection, with `start` as the anchor and `end` as the moving end.
// Both are clamped to the text, so 0 and 32767 select all of it.
void Focus(Dialog* d, int16_t item, int16_t start, int16_t end) {
  int16_t old = d->focus;
  d->focus = item;
  if (Item* it = ItemOf(d, item)) {
    int16_t len = static_cast<int16_t>(it->text.size());
    it->selStart = std::clamp<int16_t>(start, 0, len);
    it->selEnd = std::clamp<int16_t>(end, 0, len);
    Redraw(d, item);
  }
  // The field that lost the focus is redrawn too, since its caret or selection is still on the
  // screen.
  if (old && old != item && ItemOf(d, old)) Redraw(d, old);
}

// Runs `f` with the dialog's port and text state set (for measuring).
template <typename F>
auto InPort(Dialog* d, F f) {
  // f() must return a value, which is carried past the restoring of the port.
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(d->window->port);
  TextState();
  auto result = f();
  TD::RestorePort(save);
  return result;
}

// Typing, Return, the delete keys, cut and paste all end here, so the length limit is checked in
// one place. Afterwards the caret stands behind the inserted text.
void ReplaceSelection(Dialog* d, const std::string& s) {
  Item* it = ItemOf(d, d->focus);
  if (!it) return;
  int16_t a = std::min(it->selStart, it->selEnd), b = std::max(it->selStart, it->selEnd);
  // The selected characters do not count, as they are replaced: with a limit of 100, text of 95
  // and 10 selected, 15 new characters fit and 16 are refused as a whole.
  if (static_cast<int64_t>(it->text.size()) - (b - a) + static_cast<int64_t>(s.size()) > it->limit) {
    ToolkitCursors::SysBeep(1);  // the field is full: nothing changes
    return;
  }
  it->text = it->text.substr(0, static_cast<size_t>(a)) + s + it->text.substr(static_cast<size_t>(b));
  it->selStart = it->selEnd = static_cast<int16_t>(a + static_cast<int32_t>(s.size()));
  Redraw(d, d->focus);
}

// The character position in row `r` nearest to the horizontal offset `x`
// from the field's left edge (the port set). A caret does not go behind the
// last character of a row that wraps: that place belongs to the next row.
int32_t PosInRow(const Dialog* d, const Item& it, const std::vector<Row>& rows, int32_t r, int x) {
  const Row& row = rows[static_cast<size_t>(std::clamp<int32_t>(r, 0, static_cast<int32_t>(rows.size()) - 1))];
  // After a wrap the next row starts exactly where this one ends; after a line break it starts one
  // character later.
  const bool wraps = d->multiLine && r + 1 < static_cast<int32_t>(rows.size()) &&
                     rows[static_cast<size_t>(r + 1)].start == row.end;
  const int32_t lastPos = wraps && row.end > row.start ? row.end - 1 : row.end;
  int32_t best = lastPos;
  int prevX = 0;
  for (int32_t i = row.start; i <= lastPos; ++i) {
    int xi = TD::TextWidth(it.text.data(), row.start, i - row.start);
    if (xi >= x) {
      // With edges at 0, 10 and 20 an offset of 14 gives position 1 and an offset of 15 gives
      // position 2, as a tie goes to the right.
      best = (i > row.start && xi - x > x - prevX) ? i - 1 : i;
      break;
    }
    prevX = xi;
  }
  return best;
}

// Moves the caret (or, with shift, the moving end of the selection) by an
// arrow character.
void Arrow(Dialog* d, Item& it, uint8_t ch, bool extend) {
  const int32_t len = static_cast<int32_t>(it.text.size());
  const int32_t a = std::min(it.selStart, it.selEnd), b = std::max(it.selStart, it.selEnd);
  const int32_t end = it.selEnd;
  int32_t pos = end;
  if (ch == 28) {  // left
    // Without shift a selection first collapses to its left edge, and to its right edge for the
    // other arrow; the caret moves by one only when nothing is selected or shift is held.
    pos = extend || a == b ? std::max(0, end - 1) : a;
  } else if (ch == 29) {  // right
    pos = extend || a == b ? std::min(len, end + 1) : b;
  } else {  // up 30, down 31: the same place one row up or down
    pos = InPort(d, [&] {
      const std::vector<Row> rows = Rows(d, it);
      const int32_t r = RowOf(rows, end);
      const int32_t to = ch == 30 ? r - 1 : r + 1;
      // Up from the first row goes to the start of the text and down from the last row to its end,
      // which is also what these keys do in a one-line field.
      if (to < 0) return int32_t{0};
      if (to >= static_cast<int32_t>(rows.size())) return len;
      const Row& row = rows[static_cast<size_t>(r)];
      // The offset is measured anew for each press, so after passing a short row the caret keeps
      // that row's position.
      const int x = TD::TextWidth(it.text.data(), row.start, end - row.start);
      return PosInRow(d, it, rows, to, x);
    });
  }
  // Without shift the anchor moves along and the selection is empty; with shift it stays and the
  // selection grows or shrinks.
  const int16_t anchor = extend ? it.selStart : static_cast<int16_t>(pos);
  Focus(d, d->focus, anchor, static_cast<int16_t>(pos));
}

void Key(Dialog* d, uint8_t ch, uint8_t vkey, uint16_t modifiers) {
  Item* it = ItemOf(d, d->focus);
  if (!it) return;
  int16_t a = std::min(it->selStart, it->selEnd), b = std::max(it->selStart, it->selEnd);
  if (ch == 9) {
    // Tab goes to the next visible edit text, round to the first after the last, and selects its
    // whole text.
    int16_t next = NextEdit(d, d->focus);
    if (next) Focus(d, next, 0, 32767);
    return;
  }
  if (vkey == VKey::ForwardDelete) {
    // With no selection the character behind the caret is selected first, so both cases become the
    // replacing of a selection by nothing. At the end of the text nothing is removed.
    if (a == b && b < static_cast<int16_t>(it->text.size())) ++b;
    it->selStart = a;
    it->selEnd = b;
    ReplaceSelection(d, "");
    return;
  }
  if (ch == 8 || vkey == VKey::Delete) {
    // The same for the character before the caret; at the start of the text there is none.
    if (a == b && a > 0) --a;
    it->selStart = a;
    it->selEnd = b;
    ReplaceSelection(d, "");
    return;
  }
  if (ch >= 28 && ch <= 31) {
    Arrow(d, *it, ch, (modifiers & shiftKey) != 0);
    return;
  }
  if (ch == 13 || ch == 3) {
    // StdFilter turns Return into the default item when there is one, so a filter has to let it
    // through before it can become a line break here.
    if (d->multiLine && ch == 13) ReplaceSelection(d, "\r");
    return;
  }
  // Other control characters are dropped; codes above 127 pass, as the text is Mac Roman.
  if (ch < 32 || ch == 127) return;
  ReplaceSelection(d, std::string(1, static_cast<char>(ch)));
}

// The character position under a point in an edit text (local to the
// dialog), as the field shows it now.
int16_t CaretAt(Dialog* d, const Item& it, Point local) {
  return InPort(d, [&] {
    const std::vector<Row> rows = Rows(d, it);
    int32_t r = 0;
    int x = local.h - it.rect.left;
    if (d->multiLine)
      r = std::clamp<int32_t>(it.topRow + (local.v - it.rect.top) / LineHeight(), 0,
                              static_cast<int32_t>(rows.size()) - 1);
    else
      x += SingleShift(it);
    return static_cast<int16_t>(PosInRow(d, it, rows, r, x));
  });
}

// The item that Escape and command-period press: the cancel item, or else
// the visible, enabled button titled "Cancel" (dialogs whose buttons are
// named by the caller); 0 when there is none.
int16_t CancelButton(Dialog* d) {
  if (d->cancelItem > 0) return d->cancelItem;
  for (int16_t n = 1; n <= static_cast<int16_t>(d->items.size()); ++n) {
    const Item& it = d->items[static_cast<size_t>(n - 1)];
    // The title is read from the control, so one set after the dialog was made counts. It has to
    // match exactly, and a dimmed or hidden button is passed over.
    if (Base(it.kind) == btnCtrl && it.visible && Enabled(it) && it.control != nullptr &&
        it.control->hilite != 255 && it.control->visible && it.control->title == "Cancel") {
      return n;
    }
  }
  return 0;
}

// The answer when nobody can answer: the item the program named for that,
// else the cancel item, else the default item, else 1.
int16_t HeadlessAnswer(Dialog* d) {
  if (d->unattendedItem > 0) return d->unattendedItem;
  if (d->cancelItem > 0) return d->cancelItem;
  if (d->defaultItem > 0) return d->defaultItem;
  return 1;
}

}  // namespace

// Items keep their raw text with the ^ marks, so visible dialogs only need to be drawn again to
// show new parameters.
void ParamText(const char* p0, const char* p1, const char* p2, const char* p3) {
  gParam[0] = Cut255(p0);
  gParam[1] = Cut255(p1);
  gParam[2] = Cut255(p2);
  gParam[3] = Cut255(p3);
  for (Dialog* d : gDialogs)
    if (d->window->visible) DrawDialog(d);
}

// Builds everything in a hidden window and shows it last, so that nothing is drawn half made.
// Returns null, with nothing left allocated, when memory or the window fails.
DialogRef NewDialog(const Rect& bounds, const char* title, bool visible, int16_t procID,
                    const std::vector<ItemSpec>& items, int16_t templateId) {
  ModuleInit();
  Dialog* d = new (std::nothrow) Dialog();
  if (!d) return nullptr;
  d->window = TW::NewCWindow(bounds, title, false, procID, TW::InFront, false, 0);
  if (!d->window) {
    delete d;
    return nullptr;
  }
  d->window->windowKind = dialogKind;
  // FrontDialog and GetDialogFromWindow find the dialog through this pointer.
  d->window->dialog = d;
  d->templateId = templateId;
  d->multiLine = templateId == 2000;
  for (const ItemSpec& s : items) {
    Item it;
    it.kind = s.kind;
    it.rect = s.rect;
    it.text = s.text;
    int16_t b = Base(s.kind);
    if (b == editText && d->multiLine) it.limit = kLongEditLimit;
    if (b == btnCtrl || b == chkCtrl || b == radCtrl) {
      int16_t proc = b == btnCtrl ? TC::pushButProc : b == chkCtrl ? TC::checkBoxProc : TC::radioButProc;
      // The range 0..1 clamps a check box or radio button to off or on. Titles go in as they
      // stand, without putting in parameters.
      it.control = TC::NewControl(d->window, s.rect, s.text.c_str(), true, 0, 0, 1, proc, 0);
    }
    d->items.push_back(it);
  }
  // Must come before Focus: ItemOf refuses a dialog that is not in the list, and no text would get
  // selected.
  gDialogs.push_back(d);
  int16_t first = NextEdit(d, 0);
  if (first) Focus(d, first, 0, 32767);
  if (visible) TW::ShowWindow(d->window);
  return d;
}

// The dialog comes back hidden, with its default and cancel items set. Null for an unknown
// template number.
DialogRef GetNewDialog(int16_t templateId, TW::WindowRef behind) {
  Template t;
  bool alert = AlertTemplate(templateId, t);
  if (!alert && !DialogTemplate(templateId, t)) return nullptr;
  DialogRef d = NewDialog(Centered(t.width, t.height), t.title.c_str(), false, t.procID, t.items, templateId);
  if (!d) return nullptr;
  d->defaultItem = t.defaultItem;
  d->cancelItem = t.cancelItem;
  // BehindAll is the one request acted on here; for other values the window stays in front, where
  // NewDialog made it.
  if (behind == TW::BehindAll) TW::SendBehind(d->window, nullptr);
  return d;
}

void DisposeDialog(DialogRef d) {
  if (!Valid(d)) return;
  // Leaving the list first makes the handle invalid for whatever the closing of the window calls
  // back.
  gDialogs.erase(std::find(gDialogs.begin(), gDialogs.end(), d));
  TW::DisposeWindow(d->window);
  delete d;
}

TW::WindowRef GetDialogWindow(DialogRef d) { return Valid(d) ? d->window : nullptr; }
DialogRef GetDialogFromWindow(TW::WindowRef w) {
  return TW::IsValidWindow(w) && w->dialog ? static_cast<Dialog*>(w->dialog) : nullptr;
}
int16_t GetDialogTemplate(DialogRef d) { return Valid(d) ? d->templateId : 0; }
int16_t CountDITL(DialogRef d) { return Valid(d) ? static_cast<int16_t>(d->items.size()) : 0; }

void GetDialogItem(DialogRef d, int16_t item, int16_t& kind, TC::Control*& control, Rect& rect) {
  // An invalid dialog or item number thus answers kind 0, no control and an empty rectangle.
  kind = 0;
  control = nullptr;
  rect = Rect{};
  if (Item* it = ItemOf(d, item)) {
    kind = it->kind;
    control = it->control;
    rect = it->rect;
  }
}

// A control answers with its current title and static text with its parameters put in, but an edit
// text exactly as typed, so a ^0 entered by the user stays.
std::string GetDialogItemString(DialogRef d, int16_t item) {
  Item* it = ItemOf(d, item);
  if (!it) return "";
  if (IsControl(*it)) return it->control ? it->control->title : "";
  if (Base(it->kind) == editText) return it->text;
  return Substitute(it->text);
}

void GetDialogItemText(DialogRef d, int16_t item, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return;
  std::string s = GetDialogItemString(d, item);
  // At most 255 characters, and one place of the buffer is kept for the closing zero.
  int32_t n = std::min<int32_t>(std::min<int32_t>(static_cast<int32_t>(s.size()), 255), capacity - 1);
  std::memcpy(out, s.data(), static_cast<size_t>(n));
  out[n] = 0;
}

void SetDialogItemText(DialogRef d, int16_t item, const char* text) { SetDialogItemString(d, item, Cut255(text)); }

void SetDialogItemString(DialogRef d, int16_t item, const std::string& text) {
  Item* it = ItemOf(d, item);
  if (!it) return;
  const bool edit = Base(it->kind) == editText;
  // Longer text is cut off here, whereas ReplaceSelection refuses it.
  std::string s = text.substr(0, static_cast<size_t>(edit ? it->limit : 255));
  if (IsControl(*it)) {
    TC::SetControlTitle(it->control, s.c_str());
    return;
  }
  it->text = s;
  it->selStart = it->selEnd = static_cast<int16_t>(s.size());
  // The caret was just put at the end, so in a several-line field the next DrawEdit scrolls down
  // from the top as far as needed.
  it->topRow = 0;
  Redraw(d, item);
}

void SelectDialogItemText(DialogRef d, int16_t item, int16_t start, int16_t end) {
  Item* it = ItemOf(d, item);
  if (!it || Base(it->kind) != editText) return;
  Focus(d, item, start, end);
}

void GetDialogItemSelection(DialogRef d, int16_t item, int16_t& start, int16_t& end) {
  start = end = 0;
  if (Item* it = ItemOf(d, item)) {
    start = std::min(it->selStart, it->selEnd);
    end = std::max(it->selStart, it->selEnd);
  }
}

int16_t GetDialogKeyboardFocusItem(DialogRef d) { return Valid(d) ? d->focus : 0; }

void ShowDialogItem(DialogRef d, int16_t item) {
  Item* it = ItemOf(d, item);
  if (!it || it->visible) return;
  it->visible = true;
  if (it->control) TC::ShowControl(it->control);
  // The control has drawn itself already; this adds the ring if it is the default button, and
  // draws items that have no control.
  Redraw(d, item);
}

void HideDialogItem(DialogRef d, int16_t item) {
  Item* it = ItemOf(d, item);
  if (!it || !it->visible) return;
  it->visible = false;
  if (it->control) TC::HideControl(it->control);
  // `visible` is already false, so NextEdit passes over this item and the focus goes to another
  // shown field, or to none.
  if (d->focus == item) d->focus = NextEdit(d, item) == item ? 0 : NextEdit(d, item);
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(d->window->port);
  Rect r = it->rect;
  // Four pixels more cover the frame of an edit text and the ring of a default button, which both
  // lie outside the rectangle.
  InsetRect(r, -4, -4);
  TD::EraseRect(r);
  TD::RestorePort(save);
}

bool IsDialogItemVisible(DialogRef d, int16_t item) {
  Item* it = ItemOf(d, item);
  return it && it->visible;
}

void SetDialogItemValue(DialogRef d, int16_t item, int16_t value) {
  Item* it = ItemOf(d, item);
  if (it && it->control) TC::SetControlValue(it->control, value);
}

int16_t GetDialogItemValue(DialogRef d, int16_t item) {
  Item* it = ItemOf(d, item);
  return it && it->control ? TC::GetControlValue(it->control) : 0;
}

void HiliteDialogItem(DialogRef d, int16_t item, uint8_t state) {
  Item* it = ItemOf(d, item);
  if (it && it->control) TC::HiliteControl(it->control, state);
}

void SetUserItemProc(DialogRef d, int16_t item, UserItemProc proc) {
  if (Item* it = ItemOf(d, item)) it->proc = proc;
}

void SetDialogDefaultItem(DialogRef d, int16_t item) {
  if (!Valid(d)) return;
  int16_t old = d->defaultItem;
  d->defaultItem = item;
  // The old button's ring lies outside its rectangle, so the whole dialog is erased and drawn
  // instead of the two buttons.
  if (d->window->visible) DrawDialog(d);
  (void)old;
}

void SetDialogCancelItem(DialogRef d, int16_t item) {
  if (Valid(d)) d->cancelItem = item;
}
int16_t GetDialogDefaultItem(DialogRef d) { return Valid(d) ? d->defaultItem : 0; }
int16_t GetDialogCancelItem(DialogRef d) { return Valid(d) ? d->cancelItem : 0; }
void SetDialogUnattendedItem(DialogRef d, int16_t item) {
  if (Valid(d)) d->unattendedItem = item;
}
int16_t GetDialogUnattendedItem(DialogRef d) { return Valid(d) ? d->unattendedItem : 0; }
int16_t GetDialogEscapeItem(DialogRef d) { return Valid(d) ? CancelButton(d) : 0; }

// Items are drawn in number order, so a later one covers an earlier one where they overlap.
void DrawDialog(DialogRef d) {
  if (!Valid(d)) return;
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(d->window->port);
  TD::EraseRect(d->window->port->bounds);
  TextState();
  for (int16_t n = 1; n <= static_cast<int16_t>(d->items.size()); ++n) DrawItem(d, n);
  TD::RestorePort(save);
}

// Answers Return, Enter, Escape and command-period. When it returns false the event goes on to
// DialogSelect as an ordinary key.
bool StdFilter(DialogRef d, EventRecord& e, int16_t& itemHit) {
  if (!Valid(d) || (e.what != keyDown && e.what != autoKey)) return false;
  uint8_t ch = static_cast<uint8_t>(e.message & charCodeMask);
  bool cmd = (e.modifiers & cmdKey) != 0;
  // Shows the button pressed and released for a moment. A hidden or missing item is not pressed,
  // and the key then counts as not handled.
  auto press = [&](int16_t item) {
    Item* it = ItemOf(d, item);
    if (!it || !it->visible) return false;
    if (it->control) {
      TC::HiliteControl(it->control, inButton);
      TC::HiliteControl(it->control, 0);
    }
    itemHit = item;
    return true;
  };
  if (!cmd && (ch == 13 || ch == 3) && d->defaultItem > 0) return press(d->defaultItem);
  if (ch == 27 || (cmd && ch == '.')) {
    const int16_t cancel = CancelButton(d);
    if (cancel > 0) return press(cancel);
  }
  return false;
}

// Handles one event and returns the item hit; 0 means that the event was used up or ignored and
// the dialog goes on.
int16_t DialogSelect(DialogRef d, const EventRecord& e) {
  if (!Valid(d)) return 0;
  switch (e.what) {
    case mouseDown: {
      TW::WindowRef w = nullptr;
      int16_t part = TW::FindWindow(e.where, w);
      if (w != d->window || part != inContent) {
        // Clicks outside the content drag this dialog by its title bar, do nothing in the menu bar
        // and beep anywhere else.
        if (part == inDrag && w == d->window) TW::DragWindow(w, e.where, Rect{});
        else if (part != inMenuBar) ToolkitCursors::SysBeep(1);
        return 0;
      }
      Point local{static_cast<int16_t>(e.where.v - d->window->content.top),
                  static_cast<int16_t>(e.where.h - d->window->content.left)};
      // The lowest item number under the point wins. Static text does not end the search, so an
      // item lying over a label can still be hit.
      for (int16_t n = 1; n <= static_cast<int16_t>(d->items.size()); ++n) {
        Item& it = d->items[static_cast<size_t>(n - 1)];
        if (!it.visible || !PtInRect(local, it.rect)) continue;
        if (it.control) {
          // A dimmed control swallows the click rather than letting it through to an item beneath.
          if (it.control->hilite == 255) return 0;
          // Returns once the mouse is up. A check box or radio button keeps its value; the caller
          // changes it after getting the item number.
          int16_t p = TC::TrackControl(it.control, local, nullptr);
          return p && Enabled(it) ? n : 0;
        }
        if (Base(it.kind) == editText) {
          int16_t pos = CaretAt(d, it, local);
          // Shift-click moves the selection's moving end and keeps its anchor, but only in the
          // field that already had the focus.
          const bool extend = (e.modifiers & shiftKey) != 0 && d->focus == n;
          Focus(d, n, extend ? it.selStart : pos, pos);
          return 0;
        }
        // For instance the empty user item 1 of template 137 is not hit.
        if (Base(it.kind) == userItem && Enabled(it) && !EmptyRect(it.rect)) return n;
      }
      return 0;
    }
    case keyDown:
    case autoKey: {
      uint8_t ch = static_cast<uint8_t>(e.message & charCodeMask);
      uint8_t vk = static_cast<uint8_t>((e.message & keyCodeMask) >> 8);
      if (e.modifiers & cmdKey) {
        // Folds to a capital so that C, X and V work with or without shift or caps lock. Other
        // command keys are swallowed and do not type.
        uint8_t c = ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch;
        if (c == 'C') DialogCopy(d);
        else if (c == 'X') DialogCut(d);
        else if (c == 'V') DialogPaste(d);
        return 0;
      }
      Key(d, ch, vk, e.modifiers);
      return 0;
    }
    case updateEvt: {
      TW::WindowRef w = TW::FindWindowById(e.message);
      TW::BeginUpdate(w);
      // The event can belong to another window, whose content is not drawn here.
      if (w == d->window) DrawDialog(d);
      TW::EndUpdate(w);
      return 0;
    }
    default:
      return 0;
  }
}

// Returns with the number of the item hit; the dialog stays open and the caller may come back for
// the next hit. itemHit stays 0 when there is no dialog.
void ModalDialog(ModalFilterProc filter, int16_t& itemHit) {
  itemHit = 0;
  Dialog* d = FrontDialog();
  if (!d) return;
  // Callers come back here for each hit, so the flag keeps the shown-procedure to one call per
  // dialog.
  if (!d->announced) {
    d->announced = true;
    if (gShownProc) gShownProc(d);
  }
  // The responder is asked before the window is shown, so a hidden dialog it answers never needs
  // to appear. When it declines, the normal event loop follows.
  if (gResponder) {
    int16_t hit = 0;
    if (gResponder(d, d->templateId, hit, gResponderUser)) {
      itemHit = hit;
      return;
    }
  }
  if (!d->window->visible) {
    TW::ShowWindow(d->window);
  }
  bool headless = ToolkitBackend::Active().virtualClock;
  for (;;) {
    // A termination signal asks the program to end: nobody will answer, the
    // dialog takes its unattended answer so the program can wind down.
    if (HostSystem::TerminationSignalled()) {
      itemHit = HeadlessAnswer(d);
      return;
    }
    EventRecord e;
    // Key-up events are left out. On the real clock the wait is 2 ticks, so the termination signal
    // is looked at again soon; with the virtual clock there is no waiting.
    bool got = TE::WaitNextEvent(static_cast<uint16_t>(everyEvent & ~(1u << keyUp)), e, headless ? 0 : 2);
    int16_t hit = 0;
    // The filter also runs when no event came, which lets it do idle work. True with hit 0 means
    // that it used the event up and the dialog goes on.
    if (filter ? filter(d, e, hit) : StdFilter(d, e, hit)) {
      if (hit > 0) {
        itemHit = hit;
        return;
      }
      continue;
    }
    if (!got) {
      // With the virtual clock nothing more can arrive once no input is queued and no event is
      // pending, so the dialog answers itself instead of looping for ever.
      if (headless && TE::QueuedInputs() == 0) {
        EventRecord peek;
        if (!TE::EventAvail(everyEvent, peek)) {
          itemHit = HeadlessAnswer(d);
          return;
        }
      }
      continue;
    }
    hit = DialogSelect(d, e);
    if (hit > 0) {
      itemHit = hit;
      return;
    }
  }
}

// Returns the item hit, counted from 1, or -1 when the number is not an alert template or the
// dialog cannot be made.
int16_t Alert(int16_t templateId, ModalFilterProc filter) {
  Template t;
  if (!AlertTemplate(templateId, t)) return -1;
  DialogRef d = GetNewDialog(templateId, TW::InFront);
  if (!d) return -1;
  TW::ShowWindow(d->window);
  TW::SelectWindow(d->window);
  DrawDialog(d);
  // An answer of 0 or less asks again, so a responder that takes an alert has to give an item
  // number above 0.
  int16_t hit = 0;
  while (hit <= 0) ModalDialog(filter, hit);
  DisposeDialog(d);
  return hit;
}

std::string GetTEScrap() { return gTEScrap; }
// The cut keeps the length within what the 16-bit selection offsets can count.
void SetTEScrap(const std::string& s) { gTEScrap = s.size() > 32767 ? s.substr(0, 32767) : s; }

void DialogCopy(DialogRef d) {
  Item* it = Valid(d) ? ItemOf(d, d->focus) : nullptr;
  if (!it) return;
  int16_t a = std::min(it->selStart, it->selEnd), b = std::max(it->selStart, it->selEnd);
  // Without a selection the scrap keeps what it held.
  if (a < b) gTEScrap = it->text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

void DialogCut(DialogRef d) {
  Item* it = Valid(d) ? ItemOf(d, d->focus) : nullptr;
  if (!it || it->selStart == it->selEnd) return;
  DialogCopy(d);
  ReplaceSelection(d, "");
}

void DialogPaste(DialogRef d) {
  if (!Valid(d) || !ItemOf(d, d->focus)) return;
  // Text that would go past the field's limit is refused as a whole with a beep.
  ReplaceSelection(d, gTEScrap);
}

void SetResponder(Responder responder, void* user) {
  gResponder = responder;
  gResponderUser = user;
}

void SetShownProc(ShownProc proc) { gShownProc = proc; }

// ---- colour picker ----

bool GetColor(Point where, const char* prompt, const RGBColor& in, RGBColor& out) {
  // On cancel or failure the caller gets the starting colour back.
  out = in;
  std::vector<ItemSpec> items = {Button(230, 130, 304, "OK"), Button(140, 130, 214, "Cancel"),
                                 Label(16, 10, 304, 28, Cut255(prompt)), Spec(userItem, SR(16, 40, 76, 100), ""),
                                 Label(96, 42, 150, 58, "Red:"), Field(153, 42, 223, 58), Label(96, 70, 150, 86, "Green:"),
                                 Field(153, 70, 223, 86), Label(96, 98, 150, 114, "Blue:"), Field(153, 98, 223, 114)};
  Rect bounds = Centered(320, 164);
  // A point with a positive coordinate becomes the top left corner; (0, 0) leaves the dialog
  // centred.
  if (where.h > 0 || where.v > 0) OffsetRect(bounds, static_cast<int16_t>(where.h - bounds.left), static_cast<int16_t>(where.v - bounds.top));
  DialogRef d = NewDialog(bounds, "Color Picker", false, dBoxProc, items, 3900);
  if (!d) return false;
  d->defaultItem = 1;
  d->cancelItem = 2;
  // Static because the user item's procedure is a plain function pointer, so its lambda cannot
  // capture. It holds the starting colour and does not follow the typing.
  static RGBColor sample;
  sample = in;
  SetUserItemProc(d, 4, [](DialogRef, int16_t) {
    TD::RGBForeColor(sample);
    Rect r = SR(16, 40, 76, 100);
    TD::PaintRect(r);
    TD::ForeColor(blackColor);
    TD::FrameRect(r);
  });
  // Items 6, 8 and 10 are the red, green and blue fields; the loop below reaches them as 6 + 2 *
  // i.
  SetDialogItemText(d, 6, std::to_string(in.red).c_str());
  SetDialogItemText(d, 8, std::to_string(in.green).c_str());
  SetDialogItemText(d, 10, std::to_string(in.blue).c_str());
  SelectDialogItemText(d, 6, 0, 32767);
  TW::ShowWindow(d->window);
  TW::SelectWindow(d->window);
  DrawDialog(d);
  bool ok = false;
  for (;;) {
    int16_t hit = 0;
    ModalDialog(nullptr, hit);
    if (hit == 2) break;
    // A click on the sample, an enabled user item, comes back as 4 and is ignored.
    if (hit != 1) continue;
    uint16_t v[3];
    bool valid = true;
    for (int i = 0; i < 3 && valid; ++i) {
      std::string s = GetDialogItemString(d, static_cast<int16_t>(6 + 2 * i));
      // At most five digits and nothing else, so std::stol can neither throw nor overflow; 70000
      // gets past this and is caught by the range check.
      if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        valid = false;
        // Selects the first field that fails, so that typing replaces it.
        SelectDialogItemText(d, static_cast<int16_t>(6 + 2 * i), 0, 32767);
        break;
      }
      long n = std::stol(s);
      if (n > 65535) {
        valid = false;
        SelectDialogItemText(d, static_cast<int16_t>(6 + 2 * i), 0, 32767);
        break;
      }
      v[i] = static_cast<uint16_t>(n);
    }
    if (!valid) {
      ToolkitCursors::SysBeep(1);
      // A scripted or exhausted headless answer cannot retype: cancel.
      if (gResponder || (ToolkitBackend::Active().virtualClock && TE::QueuedInputs() == 0)) break;
      continue;
    }
    out = RGBColor{v[0], v[1], v[2]};
    ok = true;
    break;
  }
  DisposeDialog(d);
  return ok;
}

// ---- file chooser ----

bool MatchName(std::string_view name, std::string_view pattern, bool caseSensitive) {
  // An empty name matches nothing, not even "*". Case folding covers a to z only, so accented
  // letters have to match exactly.
  if (name.empty() || pattern.empty()) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  auto same = [&](char p, char c) { return caseSensitive ? p == c : up(p) == up(c); };
  // Left to right; on a mismatch the latest "*" takes one more name
  // character and matching resumes behind it (one backing-up point is
  // enough: a later "*" can take whatever an earlier one would have).
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // For "abcbd" against "a*bd" the b matches, then d meets c; the star takes "b", then "bc",
      // and "bd" matches the rest.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so what is left of the pattern may be stars only.
  return p == pattern.size();
}

namespace {

// The state of one run of ChooseFile. `selected` and `lastRow` are rows of `names`, with -1 for
// none.
struct Chooser {
  ChooseRequest req;
  std::string folder;              // UTF-8, ends with '/'
  std::vector<std::string> names;  // UTF-8; folders end with '/'
  int16_t selected = -1;
  uint32_t lastClick = 0;
  int16_t lastRow = -1;
};
// Points to the local of the running ChooseFile, since the list procedure and the filter are plain
// functions without an argument for it. Null at other times.
Chooser* gChooser = nullptr;

Rect ListRect() { return SR(16, 96, 404, 276); }
int16_t RowHeight() { return S(16); }

// Reads the folder again and drops the selection, whose row would mean another name now.
void Load(Chooser& c) {
  c.names.clear();
  c.selected = -1;
  std::error_code ec;
  std::vector<std::string> dirs, files;
  // "*.*" counts as everything, since MatchName would leave out names without a dot.
  const bool all = c.req.pattern.empty() || c.req.pattern == "*" || c.req.pattern == "*.*";
  // With the error code a folder that cannot be opened gives an empty list rather than an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(c.folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code ec2;
    if (e.is_directory(ec2)) {
      // The slash at the end marks a folder in `names`; ChooserFilter tests for it. Folders are
      // listed whatever the pattern.
      dirs.push_back(name + "/");
    } else if (c.req.mode != ChooseMode::Folder && (all || MatchName(MacRoman::FromUtf8(name), c.req.pattern))) {
      files.push_back(name);
    }
  }
  // Sorted separately so that the folders stand before the files.
  std::sort(dirs.begin(), dirs.end());
  std::sort(files.begin(), files.end());
  c.names = dirs;
  c.names.insert(c.names.end(), files.begin(), files.end());
}

void DrawList(DialogRef, int16_t) {
  if (!gChooser) return;
  Rect r = ListRect();
  TD::EraseRect(r);
  TD::FrameRect(r);
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  // Unscaled this is (180 - 2) / 16 = 11 rows. ChooserFilter works back from the same top, border
  // and row height, so the two must change together.
  int rows = (r.bottom - r.top - 2) / RowHeight();
  for (int i = 0; i < rows && i < static_cast<int>(gChooser->names.size()); ++i) {
    int16_t top = static_cast<int16_t>(r.top + 1 + i * RowHeight());
    std::string shown = MacRoman::FromUtf8(gChooser->names[static_cast<size_t>(i)]);
    TD::MoveTo(static_cast<int16_t>(r.left + 4), static_cast<int16_t>(top + fi.ascent));
    TD::DrawText(shown.data(), 0, static_cast<int32_t>(shown.size()));
    if (i == gChooser->selected) {
      Rect row{top, static_cast<int16_t>(r.left + 1), static_cast<int16_t>(top + RowHeight()), static_cast<int16_t>(r.right - 1)};
      TD::InvertRect(row);
    }
  }
}

// The list is drawn after Load, from the new names.
void Refill(DialogRef d) {
  SetDialogItemText(d, 5, MacRoman::FromUtf8(gChooser->folder).c_str());
  Load(*gChooser);
  Redraw(d, 7);
}

bool ChooserFilter(DialogRef d, EventRecord& e, int16_t& itemHit) {
  if (e.what == mouseDown && gChooser) {
    Point local{static_cast<int16_t>(e.where.v - d->window->content.top),
                static_cast<int16_t>(e.where.h - d->window->content.left)};
    Rect r = ListRect();
    if (PtInRect(local, r)) {
      // The 1 is the frame line above the first row.
      int16_t row = static_cast<int16_t>((local.v - r.top - 1) / RowHeight());
      if (row >= 0 && row < static_cast<int16_t>(gChooser->names.size())) {
        const std::string& name = gChooser->names[static_cast<size_t>(row)];
        // A double click is a second click on the same row within the double-click time.
        bool dbl = row == gChooser->lastRow && e.when - gChooser->lastClick <= TE::GetDblTime();
        gChooser->lastRow = row;
        gChooser->lastClick = e.when;
        if (dbl && name.back() == '/') {
          // `name` ends in a slash, so the folder does too. It refers into the list that Refill
          // clears and must not be used after that.
          gChooser->folder += name;
          Refill(d);
        } else {
          gChooser->selected = row;
          // A click on a folder fills in the name only when a folder is being chosen; the slash is
          // left off and ChooseFile adds it again.
          if (name.back() != '/' || gChooser->req.mode == ChooseMode::Folder)
            SetDialogItemText(d, 6, MacRoman::FromUtf8(name.back() == '/' ? name.substr(0, name.size() - 1) : name).c_str());
          Redraw(d, 7);
        }
      }
      // Uses the click up; otherwise DialogSelect would return the list, an enabled user item, as
      // hit.
      itemHit = 0;
      return true;
    }
  }
  return StdFilter(d, e, itemHit);
}

}  // namespace

// Sets utf8Path only with noErr. The other answers are userCanceledErr, memFullErr when the dialog
// cannot be made, and fnfErr when an unusable answer cannot be corrected.
Status ChooseFile(const ChooseRequest& request, std::string& utf8Path) {
  namespace fs = std::filesystem;
  Chooser c;
  c.req = request;
  std::error_code ec;
  c.folder = request.folder.empty() ? fs::current_path(ec).string() : request.folder;
  if (c.folder.empty() || c.folder.back() != '/') c.folder += "/";
  const char* title = request.mode == ChooseMode::Save ? "Save" : request.mode == ChooseMode::Folder ? "Choose a Folder" : "Open";
  // The items are 1 confirm, 2 cancel, 3 title, 4 message, 5 folder, 6 name and 7 the list; the
  // procedures above use these numbers.
  std::vector<ItemSpec> items = {Button(330, 290, 404, request.mode == ChooseMode::Save ? "Save" : "Choose"),
                                 Button(240, 290, 314, "Cancel"),
                                 Label(16, 8, 404, 24, request.title.empty() ? std::string(title) : request.title),
                                 Label(16, 26, 404, 42, request.message),
                                 Field(19, 48, 401, 64),
                                 Field(19, 72, 401, 88),
                                 Spec(userItem, ListRect(), "")};
  DialogRef d = NewDialog(Centered(420, 320), title, false, dBoxProc, items, 3901);
  if (!d) return memFullErr;
  d->defaultItem = 1;
  d->cancelItem = 2;
  // Has to be set before Refill, which loads and draws through it.
  gChooser = &c;
  SetUserItemProc(d, 7, DrawList);
  Refill(d);
  SetDialogItemText(d, 6, MacRoman::FromUtf8(request.name).c_str());
  SelectDialogItemText(d, 6, 0, 32767);
  TW::ShowWindow(d->window);
  TW::SelectWindow(d->window);
  DrawDialog(d);
  Status result = userCanceledErr;
  for (;;) {
    int16_t hit = 0;
    ModalDialog(ChooserFilter, hit);
    if (hit == 2) break;
    if (hit != 1) continue;
    // Taken from the field rather than from `c`, so a folder typed by the user counts.
    std::string folder = MacRoman::ToUtf8(GetDialogItemString(d, 5));
    if (folder.empty() || folder.back() != '/') folder += "/";
    std::string name = MacRoman::ToUtf8(GetDialogItemString(d, 6));
    // A whole path typed as the name stands for itself; a name lies in
    // the folder shown.
    if (!name.empty() && name.front() == '/') {
      // "/a/b.txt" splits into the folder "/a/" and the name "b.txt". When a folder is chosen,
      // "/a/b" becomes "/a/b/" with no name.
      const size_t slash = name.find_last_of('/');
      folder = name.substr(0, slash + 1);
      name.erase(0, slash + 1);
      if (request.mode == ChooseMode::Folder && !name.empty()) {
        folder += name + "/";
        name.clear();
      }
    }
    bool ok = false;
    std::string path;
    if (request.mode == ChooseMode::Folder) {
      // A chosen folder comes back with a slash at its end; an empty name means the folder shown.
      path = name.empty() ? folder : folder + name + "/";
      ok = fs::is_directory(path, ec);
    } else if (request.mode == ChooseMode::Open) {
      path = folder + name;
      ok = !name.empty() && fs::is_regular_file(path, ec);
    } else {
      path = folder + name;
      // The file need not exist for saving, just the folder it goes into.
      ok = !name.empty() && fs::is_directory(folder, ec);
    }
    if (ok) {
      utf8Path = path;
      result = noErr;
      break;
    }
    // A responder or an empty headless queue would give the same answer again, so the loop ends
    // instead of beeping for ever.
    if (gResponder || (ToolkitBackend::Active().virtualClock && TE::QueuedInputs() == 0)) {
      result = fnfErr;
      break;
    }
    ToolkitCursors::SysBeep(1);
  }
  // Cleared before `c` goes out of scope; DrawList returns at once when it is null.
  gChooser = nullptr;
  DisposeDialog(d);
  return result;
}

// Each DisposeDialog takes its dialog off gDialogs, which ends the loop. The shown-procedure stays
// set, while the responder, the scrap and the parameters are cleared.
void DisposeAll() {
  while (!gDialogs.empty()) DisposeDialog(gDialogs.back());
  gResponder = nullptr;
  gResponderUser = nullptr;
  gTEScrap.clear();
  for (auto& p : gParam) p.clear();
}

// Called from NewDialog each time; the once flag makes the later calls do nothing.
void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ToolkitWindows::ModuleInit();
    ToolkitControls::ModuleInit();
    MacRoman::ModuleInit();
  });
}

}  // namespace ToolkitDialogs
