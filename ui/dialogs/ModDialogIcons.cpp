/*
 * Draws the items of the current dialog: framed and shadowed texts, buttons, check and radio
 * boxes, pane tabs, arrows, an error mark and shortcut-key labels. The drawing procedures take an
 * item number, look it up in ModDialog::DialogPtr and draw nothing of their own when it is
 * missing. Items that show a number or list entry first have their text prepared, then the text is
 * drawn, and frames or marks go on top. Colours and pen settings belong to the shared drawing
 * state, so procedures that change them put them back. ShowCommandKey instead borrows the item's
 * own record to draw its labels and then restores it.
 */
#include "ui/dialogs/ModDialogIcons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Graphics.h"

namespace ModDialogIcons {

using namespace DialogTypes;
using ToolkitTypes::Rect;
namespace TD = ToolkitDraw;

namespace {

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// coordinate on the other side of the window.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Null when there is no current dialog or it has no such item; callers test for this before they
// draw.
DialogItem* Item(int32_t item) {
  DialogRecord* d = ModDialog::DialogPtr;
  return d != nullptr ? ItemOf(*d, item) : nullptr;
}

// Moves every edge outward by the same amount: grown by 1, a rectangle from 10 to 20 runs from 9
// to 21.
Rect Grown(const Rect& r, int16_t by) {
  return Rect{S16(r.top - by), S16(r.left - by), S16(r.bottom + by), S16(r.right + by)};
}

void Cross(const Rect& b) {
  TD::MoveTo(b.left, b.top);
  // The pen draws to the right of and below its position, so the last pixel inside a box from 10
  // to 20 is at 19.
  TD::LineTo(S16(b.right - 1), S16(b.bottom - 1));
  TD::MoveTo(b.left, S16(b.bottom - 1));
  TD::LineTo(S16(b.right - 1), b.top);
}

// Foreground colour saved on construction and restored on destruction.
class SavedFore {
 public:
  SavedFore() { TD::GetForeColor(color_); }
  ~SavedFore() { TD::RGBForeColor(color_); }
  // A copy would restore the colour a second time at its own end, so copying is ruled out.
  SavedFore(const SavedFore&) = delete;
  SavedFore& operator=(const SavedFore&) = delete;
  // Lets a loop that switches to red go back to the caller's colour between boxes.
  const RGBColor& Color() const { return color_; }

 private:
  RGBColor color_{};
};

void MultiCheckOffset(const DialogItem& it, int32_t& offset) {
  // Room for the first box, one pitch for each further box, then the text margin. A gap of 16, 4
  // boxes at pitch 12 and a margin of 2 give 16 + 36 + 2 = 54.
  offset = it.part.box.labelGap + (it.digits - 1) * it.part.box.boxPitch + it.textLeft;
}

}  // namespace

void TextOnly(int32_t item) { ModDialog::DrawNewText(item, 0); }

void SimpleFrame(int32_t item) {
  // The frame lies one pixel outside the item's rect, so it takes nothing from the text area.
  if (DialogItem* it = Item(item)) TD::FrameRect(Grown(it->rect, 1));
}

void FrameText(int32_t item) {
  TextOnly(item);
  SimpleFrame(item);
}

void DrawDropShadow(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  RGBColor saved;
  TD::GetForeColor(saved);
  // Red marks the active item during selection mode 1, which a drag sets while it runs.
  const bool red = ModDialog::DialogPtr != nullptr && ModDialog::GetActiveItem(*ModDialog::DialogPtr) == item &&
                   ModDialog::GetSelectionMode() == 1;
  if (red) TD::RGBForeColor(Graphics::Red);
  const Rect r = Grown(it->rect, 1);
  TD::FrameRect(r);
  // FrameRect stays inside r, so lines at r.bottom and r.right fall just outside the frame.
  // Starting 2 pixels in from the left and ending 3 below the top makes them look like a shadow.
  TD::MoveTo(S16(r.left + 2), r.bottom);
  TD::LineTo(r.right, r.bottom);
  TD::LineTo(r.right, S16(r.top + 3));
  if (red) TD::RGBForeColor(saved);
}

void DropShadow(int32_t item) {
  TextOnly(item);
  DrawDropShadow(item);
}

void FrameButton(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  TextOnly(item);
  TD::FrameRoundRect(it->rect, 10, 10);
}

void FrameDefaultButton(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  FrameButton(item);
  TD::PenState pen;
  TD::GetPenState(pen);
  TD::PenSize(3, 3);
  // Grown by 4 and drawn 3 pixels thick inward, the ring leaves one pixel free around the button.
  // The button is framed before the pen is widened, so its own line keeps the caller's pen size.
  TD::FrameRoundRect(Grown(it->rect, 4), 16, 16);
  TD::SetPenState(pen);
}

void DrawDragItem(int32_t item) {
  ModDialogTools::ConvertToString(item);
  DropShadow(item);
}

void FrameNumber(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  ModDialogTools::ConvertToString(item);
  if (it->kind == KindFramedNumber) {
    // The label and the number are joined in a buffer of their own, because the item's text is
    // both a source and the target. The conversion has to come first, as it supplies the number.
    char text[80];
    Strings::Assign(text, it->part.label);
    Strings::Concat(text, it->text);
    Strings::Assign(it->text, text);
  }
  TextOnly(item);
  SimpleFrame(item);
}

void GetPopupText(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr || ModDialog::DialogPtr == nullptr) return;
  char text[80] = {};
  // List texts are counted from 1 and values from 0, so value 2 fetches text 3. The buffer starts
  // empty, so a lookup that writes nothing leaves the item blank.
  ModDialogUt::GetListText(*ModDialog::DialogPtr, item, static_cast<int16_t>(ValueAsByte(*it) + 1), text);
  Strings::Assign(it->text, text);
}

void DrawListItem(int32_t item) {
  GetPopupText(item);
  DropShadow(item);
}

void DrawFramedListItem(int32_t item) {
  GetPopupText(item);
  TextOnly(item);
  SimpleFrame(item);
}

void DrawWindowItem(int32_t item) {
  DialogItem* it = Item(item);
  DialogRecord* d = ModDialog::DialogPtr;
  // The window graphics may not exist yet or any more; there is then nothing to frame.
  if (it == nullptr || d == nullptr || it->part.window.graphics == nullptr) return;
  Graphics::FrameWindow(it->part.window.graphics, d->window, 1, 1);
}

void GetDragText(int32_t item) { ModDialogTools::ConvertToString(item); }

void CheckBox(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  ModDialog::DrawNewText(item, it->part.box.labelGap + it->textLeft);
  SavedFore saved;
  // White keeps the box visible on an inverted item; the old colour returns when saved goes out of
  // scope.
  if (it->inverted) TD::RGBForeColor(Graphics::White);
  TD::FrameRect(it->part.box.boxRect);
  // The cross stands for a value that differs from the off value. With offValue set, a zero value
  // is the one shown crossed.
  if ((ValueAsByte(*it) != 0) != it->part.box.offValue) Cross(it->part.box.boxRect);
}

void MultiCheck(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  int32_t offset = 0;
  MultiCheckOffset(*it, offset);
  ModDialog::DrawNewText(item, offset);
  SavedFore saved;
  Rect b = it->part.box.boxRect;
  const uint16_t set = ValueAsSet(*it);
  // A box that would pass the item's right edge ends the row, even when digits asks for more.
  for (int32_t i = 0; i < it->digits && b.right <= it->rect.right; ++i) {
    // Boxes from markFirst to markLast, both included, are red; a first above the last marks none.
    TD::RGBForeColor(it->markFirst <= i && i <= it->markLast ? Graphics::Red : saved.Color());
    TD::FrameRect(b);
    // The set has 16 bits, one for each box from the lowest: the value 5 crosses boxes 0 and 2.
    // Boxes from 16 on are drawn but never crossed.
    if (i < 16 && (set & (1u << i)) != 0) Cross(b);
    ToolkitTypes::OffsetRect(b, it->part.box.boxPitch, 0);
  }
}

// Draws a digit at each place where MultiCheck would draw a box. It uses the same offset and
// pitch, so the digits line up with the boxes of an item laid out alike.
void MultiCheckLabel(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  int32_t offset = 0;
  MultiCheckOffset(*it, offset);
  ModDialog::DrawNewText(item, offset);
  SavedFore saved;
  TD::TextFont(it->font);
  TD::TextSize(static_cast<int16_t>(LongMath::ToInt32Sat(std::round(it->size * MacEnv::FontFactor))));
  TD::TextFace(it->style);
  TD::TextMode(1);
  const Rect& box = it->part.box.boxRect;
  int32_t x = box.left + 1;
  const int32_t y = it->rect.top + it->textBase;
  const int32_t w = box.right - box.left - 2;
  for (int32_t i = 0; i < it->digits && x + w <= it->rect.right; ++i) {
    TD::RGBForeColor(it->markFirst <= i && i <= it->markLast ? Graphics::Red : saved.Color());
    TD::MoveTo(S16(x), S16(y));
    // Only the last digit is shown: with firstLabel 8 the row reads 8, 9, 0, 1.
    TD::DrawChar(static_cast<char>('0' + (i + it->part.box.firstLabel) % 10));
    x += it->part.box.boxPitch;
  }
  TD::TextMode(0);
}

void RadioButton(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  ModDialog::DrawNewText(item, 16);
  const int32_t c = (it->rect.top + it->rect.bottom) / 2;
  // The circle is 12 pixels across and centred on the item's height: top 10 and bottom 30 give 14
  // to 26. It ends 14 pixels from the left, 2 before the text offset of 16 used above.
  const Rect circle{S16(c - 6), S16(it->rect.left + 2), S16(c + 6), S16(it->rect.left + 14)};
  TD::FrameOval(circle);
  if ((ValueAsByte(*it) != 0) != it->part.box.offValue) {
    TD::PaintOval(Rect{S16(circle.top + 3), S16(circle.left + 3), S16(circle.bottom - 3), S16(circle.right - 3)});
  }
}

void DrawPaneRider(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  TextOnly(item);
  const Rect& r = it->rect;
  // A chosen tab gets no bottom line, so it opens into its pane; the others are closed at the
  // bottom. The path then runs up the left side and down the right, with corners cut by 5 pixels.
  if (ValueAsByte(*it) != 0) {
    TD::MoveTo(r.left, r.bottom);
  } else {
    TD::MoveTo(r.right, r.bottom);
    TD::LineTo(r.left, r.bottom);
  }
  TD::LineTo(r.left, S16(r.top + 5));
  TD::LineTo(S16(r.left + 5), r.top);
  TD::LineTo(S16(r.right - 5), r.top);
  TD::LineTo(r.right, S16(r.top + 5));
  TD::LineTo(r.right, r.bottom);
}

void DrawPaneRect(int32_t item) {
  DialogItem* it = Item(item);
  DialogItem* zero = Item(0);
  if (it == nullptr || zero == nullptr) return;
  const Rect& r = it->rect;
  const Rect& p = it->part.caption.paneRect;
  // Without a pane area only a base line is drawn, from the window's left edge to its right, with
  // a gap under the tab.
  if (p.top == p.bottom) {
    TD::MoveTo(0, r.bottom);
    TD::LineTo(r.left, r.bottom);
    TD::MoveTo(r.right, r.bottom);
    TD::LineTo(zero->rect.right, r.bottom);
    return;
  }
  RGBColor back;
  TD::GetBackColor(back);
  // The pane is filled with the tab's own colour, and the background colour is put back at once,
  // before the outline is drawn.
  TD::RGBBackColor(it->backColor);
  TD::EraseRect(p);
  TD::RGBBackColor(back);
  // Goes round the pane from the tab's right foot to its left foot, leaving out the stretch under
  // the tab. The top edge is taken from r.bottom, so tab and pane share one line.
  TD::MoveTo(r.right, r.bottom);
  TD::LineTo(p.right, r.bottom);
  TD::LineTo(p.right, p.bottom);
  TD::LineTo(p.left, p.bottom);
  TD::LineTo(p.left, r.bottom);
  TD::LineTo(r.left, r.bottom);
}

namespace {

// Distance in pixels from the centre of the item; positive v is downward.
struct Offset {
  int8_t h, v;
};
// Outlines of one picture in two sizes. Both have count points, at most 11, and the last point
// repeats the first to close the line.
struct Shape {
  Offset small[11];
  Offset large[11];
  int count;
};

const Shape& ShapeOf(Arrow picture) {
  static const Shape kLeft{{{-4, 0}, {1, 5}, {1, 3}, {3, 3}, {3, -3}, {1, -3}, {1, -5}, {-4, 0}},
                           {{-5, 0}, {2, 7}, {2, 4}, {5, 4}, {5, -4}, {2, -4}, {2, -7}, {-5, 0}},
                           8};
  static const Shape kRight{{{4, 0}, {-1, -5}, {-1, -3}, {-3, -3}, {-3, 3}, {-1, 3}, {-1, 5}, {4, 0}},
                            {{5, 0}, {-2, -7}, {-2, -4}, {-5, -4}, {-5, 4}, {-2, 4}, {-2, 7}, {5, 0}},
                            8};
  static const Shape kUp{{{0, -4}, {-5, 1}, {-3, 1}, {-3, 3}, {3, 3}, {3, 1}, {5, 1}, {0, -4}},
                         {{0, -5}, {-7, 2}, {-4, 2}, {-4, 5}, {4, 5}, {4, 2}, {7, 2}, {0, -5}},
                         8};
  static const Shape kDown{{{0, 4}, {5, -1}, {3, -1}, {3, -3}, {-3, -3}, {-3, -1}, {-5, -1}, {0, 4}},
                           {{0, 5}, {7, -2}, {4, -2}, {4, -5}, {-4, -5}, {-4, -2}, {-7, -2}, {0, 5}},
                           8};
  static const Shape kLeftRight{
      {{-8, 0}, {-3, 5}, {-3, 2}, {0, 2}, {0, 5}, {5, 0}, {0, -5}, {0, -2}, {-3, -2}, {-3, -5}, {-8, 0}},
      {{-10, 0}, {-3, 7}, {-3, 3}, {1, 3}, {1, 7}, {8, 0}, {1, -7}, {1, -3}, {-3, -3}, {-3, -7}, {-10, 0}},
      11};
  static const Shape kUpDown{
      {{0, -7}, {-5, -2}, {-2, -2}, {-2, 1}, {-5, 1}, {0, 6}, {5, 1}, {2, 1}, {2, -2}, {5, -2}, {0, -7}},
      {{0, -9}, {-7, -2}, {-3, -2}, {-3, 2}, {-7, 2}, {0, 9}, {7, 2}, {3, 2}, {3, -2}, {7, -2}, {0, -9}},
      11};
  // A triangle pointing down; the one for Hide below points to the right.
  static const Shape kShow{{{0, 2}, {5, -3}, {-5, -3}, {0, 2}}, {{0, 3}, {7, -4}, {-7, -4}, {0, 3}}, 4};
  static const Shape kHide{{{2, 0}, {-3, -5}, {-3, 5}, {2, 0}}, {{3, 0}, {-4, -7}, {-4, 7}, {3, 0}}, 4};
  switch (picture) {
    case Arrow::Left: return kLeft;
    case Arrow::Right: return kRight;
    case Arrow::Up: return kUp;
    case Arrow::Down: return kDown;
    case Arrow::LeftRight: return kLeftRight;
    case Arrow::UpDown: return kUpDown;
    case Arrow::Show: return kShow;
    default: return kHide;
  }
}

}  // namespace

void DrawArrow(int32_t item, Arrow picture) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  SavedFore saved;
  // A framed boolean that is on takes a white arrow; SavedFore brings the colour back afterwards.
  if (it->kind == KindFramedBool && ValueAsByte(*it) != 0) TD::RGBForeColor(Graphics::White);
  const Rect& r = it->rect;
  // One short side is enough to choose the small picture: an item of 30 x 16 has a half height of
  // 8, below 9.
  const bool small = (r.right - r.left) / 2 < 9 || (r.bottom - r.top) / 2 < 9;
  const int32_t h = (r.left + r.right) / 2;
  const int32_t v = (r.top + r.bottom) / 2;
  const Shape& shape = ShapeOf(picture);
  const Offset* points = small ? shape.small : shape.large;
  TD::MoveTo(S16(h + points[0].h), S16(v + points[0].v));
  for (int i = 1; i < shape.count; ++i) TD::LineTo(S16(h + points[i].h), S16(v + points[i].v));
}

void ArrowLeft(int32_t item) { DrawArrow(item, Arrow::Left); }
void ArrowRight(int32_t item) { DrawArrow(item, Arrow::Right); }
void ArrowUp(int32_t item) { DrawArrow(item, Arrow::Up); }
void ArrowDown(int32_t item) { DrawArrow(item, Arrow::Down); }
void ArrowLeftRight(int32_t item) { DrawArrow(item, Arrow::LeftRight); }
void ArrowUpDown(int32_t item) { DrawArrow(item, Arrow::UpDown); }
void ShowIcon(int32_t item) { DrawArrow(item, Arrow::Show); }
void HideIcon(int32_t item) { DrawArrow(item, Arrow::Hide); }

void ErrorIcon(int32_t item) {
  DialogItem* it = Item(item);
  DialogRecord* d = ModDialog::DialogPtr;
  if (it == nullptr || d == nullptr) return;
  TD::PenState pen;
  TD::GetPenState(pen);
  RGBColor fore, back;
  TD::GetForeColor(fore);
  TD::GetBackColor(back);
  Graphics::PortSave save;
  // If the port cannot be set, it leaves at once; up to here the state was only read, so nothing
  // has to be undone.
  if (!Graphics::SetPort(d->window, save)) return;
  SimpleFrame(item);
  const bool on = ValueAsByte(*it) != 0;
  TD::RGBBackColor(on ? HighColor(*it) : it->backColor);
  // White is used when exactly one of inverted and on holds, so an inverted item that is on gets
  // black again.
  TD::RGBForeColor((it->inverted != on) ? Graphics::White : Graphics::Black);
  TD::EraseRect(it->rect);
  const Rect& r = it->rect;
  int32_t height = 0, width = 0, middle = 0, h = 0, v = 0;
  // Alignment 1 fits the letter E to the rect: 26 wide and 20 high give width 20, height 15 and a
  // middle bar of 15. Otherwise it follows the text: size 13 gives height 12, width 9 and a middle
  // bar of 6, standing on the text base.
  if (it->alignment == 1) {
    height = r.bottom - r.top - 5;
    width = r.right - r.left - 6;
    middle = width * 3 / 4;
    h = r.left + width + 2;
    v = r.top + 2;
  } else {
    height = it->size - 1;
    width = height * 3 / 4;
    middle = height / 2;
    h = r.left + it->textLeft + width;
    v = r.top + it->textBase - height;
  }
  // One stroke from the top right: left, down and right again. The pen then moves back to the left
  // side at about half height for the middle bar.
  TD::MoveTo(S16(h), S16(v));
  TD::Line(S16(-width), 0);
  TD::Line(0, S16(height));
  TD::Line(S16(width), 0);
  TD::Move(S16(-width), S16(-(height / 2)));
  TD::Line(S16(middle), 0);
  // The grey pattern goes over the finished letter, so this has to follow the drawing.
  if (!it->enabled) {
    TD::PenMode(11);
    TD::PenPat(TD::Gray());
    TD::PaintRect(r);
    TD::PortChanged(TD::GetPort());
  }
  TD::RGBForeColor(fore);
  TD::RGBBackColor(back);
  TD::SetPenState(pen);
  Graphics::EndPort(d->window, save);
}

void GetRightBorder(Strings::CStr text, Rect& rect, int32_t dialogWidth) {
  const int32_t textWidth = TD::StringWidth(Strings::ToStd(text).c_str());
  // Narrow texts share a width of 19, wider ones get 5 pixels extra: a text of 15 gives 19, one of
  // 16 gives 21.
  const int32_t w = textWidth > 15 ? textWidth + 5 : 19;
  rect.right = S16(rect.left + w);
  if (rect.right > dialogWidth) {
    rect.right = S16(dialogWidth);
    // Moved left rather than cut: in a dialog 300 wide, a label 30 wide starting at 290 ends up
    // from 270 to 300.
    rect.left = S16(rect.right - w);
  }
}

void ShowCommandKey(int32_t item, bool show) {
  DialogItem* it = Item(item);
  DialogRecord* d = ModDialog::DialogPtr;
  if (it == nullptr || d == nullptr || !it->visible || it->value == nullptr || it->kind == KindNotKnown) return;
  // On items with boxes the label starts after the box column. The range test relies on the order
  // of the kinds from KindRadioButton to KindMultiCheck.
  const int32_t boxOffset = it->kind >= KindRadioButton && it->kind <= KindMultiCheck ? it->part.box.labelGap : 0;
  char keyText[80] = {};
  if (!show) {
    // Hiding just redraws the item over its label, and only if the key has a text.
    if (ModDialogUt::KeyToString(it->keyCode, it->keyChar, it->keyModifiers, keyText)) ModDialog::UpdateItem(*d, item);
    return;
  }
  DialogItem saved;
  // The record itself is turned into a label below, so all its bytes are kept here and copied back
  // at the end. No path between the two copies may return early, or the item would stay a label.
  std::memcpy(static_cast<void*>(&saved), it, sizeof saved);
  const bool isList = it->kind == KindList;
  const uint8_t decCode = it->part.list.decKeyCode;
  const char decChar = it->part.list.decKeyChar;
  // Key codes 0 and 1 get no label.
  if (it->keyCode > 1 && ModDialogUt::KeyToString(it->keyCode, it->keyChar, it->keyModifiers, keyText) &&
      keyText[0] != 0) {
    const int32_t width = ItemOf(*d, 0)->rect.right - ItemOf(*d, 0)->rect.left;
    auto label = [&](const char* text, char keyChar, int16_t left) {
      Strings::Assign(it->text, Strings::CStr::Z(text));
      it->kind = KindText;
      // Points the value at the item's own text, so the record stays consistent as a text item and
      // no longer refers to the user's value while the label is drawn.
      it->value = it->text;
      it->valueKind = ValueText;
      it->length = 79;
      it->backColor = Graphics::White;
      it->enabled = true;
      it->font = 16;
      it->size = 9;
      it->style = 0;
      it->inverted = false;
      it->alignment = 1;
      it->textLeft = 0;
      it->textBase = 0;
      it->rect.left = left;
      it->rect.top = S16(saved.rect.top + 1);
      it->rect.bottom = S16(it->rect.top + 11);
      ModDialogTools::UpdateItemFont(item);
      GetRightBorder(Strings::CStr::Z(text), it->rect, width);
      // Characters 255 and 254 are shown as a double arrow, up-down or left-right, instead of
      // text. The area is cleared first because DrawArrow draws only lines.
      if (static_cast<unsigned char>(keyChar) == 255 || static_cast<unsigned char>(keyChar) == 254) {
        ModDialog::ClearItem(*d, item);
        DrawArrow(item, static_cast<unsigned char>(keyChar) == 255 ? Arrow::UpDown : Arrow::LeftRight);
      } else {
        TextOnly(item);
      }
      SimpleFrame(item);
    };
    label(keyText, it->keyChar, S16(saved.rect.left + boxOffset + 3));
    char second[80] = {};
    if (isList && ModDialogUt::KeyToString(decCode, decChar, saved.keyModifiers, second) && second[0] != 0) {
      // The second key of a list starts where the first label ends. That edge is passed by value,
      // so it survives the changes label makes to rect.
      label(second, decChar, it->rect.right);
    }
  }
  std::memcpy(static_cast<void*>(it), &saved, sizeof saved);
}

void ModuleInit() {}

}  // namespace ModDialogIcons
