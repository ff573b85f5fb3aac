// ModDialogDrag: see ModDialogDrag.h.
#include "ui/dialogs/ModDialogDrag.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Bytes.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogMouse.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Mouse.h"

namespace ModDialogDrag {

using namespace DialogTypes;
using ToolkitTypes::Point;
namespace Tools = ModDialogTools;

namespace {

// Value kinds a drag can step. IncrementItemValue leaves items of other kinds, such as texts,
// unchanged. ValueBool has its own branch there; the others go through the step arithmetic.
bool TakesPart(uint8_t valueKind) {
  switch (valueKind) {
    case ValueReal:
    case ValueReal32:
    case ValueInt32:
    case ValueInt16:
    case ValueWord16:
    case ValueBool:
    case ValueByte: return true;
    default: return false;
  }
}

// Asks whether the item's execute procedure may run, with the dialog named by name or idName as
// CombinedNames says. Both the steps and the end of a drag ask here, so a refusal leaves the value
// changed and shown but not executed.
bool MayExecute(DialogRecord& d, int32_t item) {
  return MacrosTools::DoExecute(Strings::CStr(MacEnv::CombinedNames ? d.name : d.idName, 80), item);
}

// The look of a partner item before the drag, kept so that Reset can put it back.
struct Saved {
  bool inverted = false;
  RGBColor colour{};
};

// Gives a partner item the highlight colour, inverted when that colour is dark. Item 0 means no
// partner on that axis: nothing is stored, and Reset skips it by the same test.
void InitAndStore(DialogRecord& d, int32_t item, Saved& saved, bool dark) {
  DialogItem* it = ItemOf(d, item);
  if (item < 1 || it == nullptr) return;
  saved.inverted = it->inverted;
  saved.colour = it->backColor;
  it->backColor = Graphics::HiliteColor;
  it->inverted = dark;
  it->updateProc();
  ModDialog::UpdateItem(d, item);
}

// One movement for one partner: change the value, execute, then redraw, so that the display shows
// what the execution made of the value. Execution and redraw follow any non-zero movement, also
// one too short for a whole step.
void Drag(DialogRecord& d, int32_t item, int32_t movement, int32_t& accumulated) {
  DialogItem* it = ItemOf(d, item);
  if (item < 1 || it == nullptr || movement == 0) return;
  it->text[0] = 0;
  IncrementItemValue(d, item, accumulated, movement);
  if (MayExecute(d, item)) Tools::SafeExecution(item, it->executeProc);
  it->updateProc();
  ModDialog::UpdateItem(d, item);
}

// The value a dragged item writes into, as it was bound when the drag took
// it (and after each of the drag's own steps, whose execution may bind it
// anew); gone once its record goes.
struct Target {
  int32_t item = 0;
  const void* value = nullptr;
  bool gone = false;
};
// Index 0 is the horizontal partner, index 1 the vertical one. Both are emptied before the drag's
// closing executions.
Target targets[2];

// The windows whose items stand for an owner's values, and the owner a drag
// found when it took its items.
struct Owned {
  const DialogRecord* dialog = nullptr;
  ValuesOwnerProc owner = nullptr;
};
// An entry is free while its dialog is null.
Owned owned[8];
const DialogRecord* ownedDialog = nullptr;
// Compared only while ownedDialog names the dialog, so the 0 stored for a dialog without an owner
// procedure is never taken for an owner.
int64_t takenOwner = 0;

ValuesOwnerProc OwnerProcOf(const DialogRecord& d) {
  for (const Owned& o : owned)
    if (o.dialog == &d) return o.owner;
  return nullptr;
}
void TakeOwner(const DialogRecord& d) {
  const ValuesOwnerProc proc = OwnerProcOf(d);
  ownedDialog = proc != nullptr ? &d : nullptr;
  takenOwner = proc != nullptr ? proc() : 0;
}
// A poll left the window's items to another owner.
bool OwnerGone(const DialogRecord& d) {
  const ValuesOwnerProc proc = ownedDialog == &d ? OwnerProcOf(d) : nullptr;
  return proc != nullptr && proc() != takenOwner;
}

void Take(DialogRecord& d, Target& t, int32_t item) {
  const DialogItem* it = item >= 1 ? ItemOf(d, item) : nullptr;
  t = Target{item, it != nullptr ? it->value : nullptr, false};
}

// The drag's own step has run: the binding it left is the one to keep.
void Retake(DialogRecord& d, Target& t) {
  const DialogItem* it = t.item >= 1 ? ItemOf(d, t.item) : nullptr;
  // The gone mark stays once set: a new binding must not revive a target whose record was
  // announced as going.
  if (it != nullptr && !t.gone) t.value = it->value;
}

// The item's record went during a poll, or the poll bound the item to
// another record.
bool Lost(DialogRecord& d, const Target& t) {
  const DialogItem* it = t.item >= 1 ? ItemOf(d, t.item) : nullptr;
  // A missing partner (item 0) is never lost, so a drag with one partner runs on that one alone.
  return it != nullptr && (t.gone || it->value != t.value);
}

// Puts the stored look back before executing, so that the redraw shows the item as usual. A lost
// item is only redrawn, with no execution and no record.
void Reset(DialogRecord& d, int32_t item, const Saved& saved, bool lost) {
  DialogItem* it = ItemOf(d, item);
  if (item < 1 || it == nullptr) return;
  it->inverted = saved.inverted;
  it->backColor = saved.colour;
  if (!lost) {
    if (MayExecute(d, item)) Tools::SafeExecution(item, it->executeProc);
    Tools::RecordProc(&d, item);
  }
  it->updateProc();
  // Tested after the execution, which may itself have hidden the item; its area is then cleared
  // instead of drawn.
  if (ModDialog::IsVisible(d, item)) {
    ModDialog::UpdateItem(d, item);
  } else {
    ModDialog::ClearItem(d, item);
  }
  // State 1 keeps the factor reached so far and lets the next drag choose its direction without
  // counting that as a reversal. State 0 stays, so an item never stepped still begins with
  // startFactor.
  if (it->part.drag.dragState != 0 && it->kind == KindDrag) it->part.drag.dragState = 1;
}

void Flush() { Tools::ForAllDo(&Tools::ConditionalUpdate); }

bool endingWithoutMotion = false;

// Window coordinates of a global point of the current dialog. The mouse is
// read from the tracking step itself: asking for the position separately
// would, on a scripted mouse, take movements still to come.
void Local(DialogRecord& d, const Point& global, int32_t& h, int32_t& v) {
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  h = global.h - c.left;
  v = global.v - c.top;
}

void Frame(const ToolkitTypes::Rect& r) { ToolkitDraw::FrameRect(r); }

}  // namespace

void TargetGoing(const void* record, size_t bytes) {
  for (Target& t : targets) {
    if (Bytes::Within(t.value, record, static_cast<int64_t>(bytes))) t.gone = true;
  }
}

void SetValuesOwner(const DialogRecord& dialog, ValuesOwnerProc owner) {
  Owned* slot = nullptr;
  // A free slot is only a fallback: the dialog's own entry wins, so a dialog never gets two. A
  // null owner frees the slot again, and when all eight are taken a further dialog is not entered.
  for (Owned& o : owned)
    if (o.dialog == &dialog || (slot == nullptr && o.dialog == nullptr)) slot = &o;
  for (Owned& o : owned)
    if (o.dialog == &dialog) slot = &o;
  if (slot != nullptr) *slot = Owned{owner != nullptr ? &dialog : nullptr, owner};
}

void IncrementItemValue(DialogRecord& dialog, int32_t item, int32_t& accumulated, int32_t movement) {
  DialogItem* it = ItemOf(dialog, item);
  if (it == nullptr || it->value == nullptr || !TakesPart(it->valueKind)) return;
  DragPart& p = it->part.drag;
  const double value = ValueAsReal(*it);
  const int32_t pixels = p.pixelsPerStep >= 1 ? p.pixelsPerStep : 1;
  // Steps are the difference of two whole quotients, so pixels left over count later. With 4
  // pixels per step, accumulated 3 and movement 2 give 0 before and 1 after: one step. A further 2
  // pixels (5 to 7) give none.
  const int32_t before = accumulated / pixels;
  accumulated += movement;
  const int32_t after = accumulated / pixels;
  const int32_t steps = after - before;
  if (steps == 0) return;
  const bool downward = steps < 0;
  // States: 0 or above 3 is not yet set up, 1 waits for a direction, 2 runs upward, 3 runs
  // downward.
  if (p.dragState == 0 || p.dragState > 3) {
    p.dragState = 1;
    p.factor = p.startFactor;
    if (p.runLimit < 20) p.runLimit = 20;
  }
  if (p.dragState == 1) {
    p.dragState = downward ? 3 : 2;
    p.stepRun = 0;
  } else if (downward != (p.dragState == 3)) {
    // A reversal scales the factor: with factorStep 0.5, a factor of 0.1 becomes 0.05. The run is
    // counted anew from this movement's steps, negative when downward, hence the abs in the test
    // below.
    p.factor *= p.factorStep;
    p.stepRun = static_cast<int16_t>(std::clamp(steps, -32767, 32767));
    p.dragState = downward ? 3 : 2;
  } else if (std::abs(p.stepRun) >= p.runLimit) {
    p.factor = p.startFactor;
  } else {
    p.stepRun = static_cast<int16_t>(std::clamp(p.stepRun + steps, -32767, 32767));
  }
  if (it->valueKind == ValueBool) {
    // One step alone leaves a boolean as it is; two or more in one movement set it to 1 upward or
    // 0 downward.
    if (std::abs(steps) > 1) StoreByte(*it, downward ? 0 : 1);
    return;
  }
  // With factor 0.01 and increment 0.5, a value of 200 moves by 2 per step. At 10 the product is
  // only 0.1, so the increment takes over; this also lets a value of 0 move at all.
  double step = std::max(std::fabs(value * p.factor), p.increment) * steps;
  // The step size was taken as an absolute value, so the sign of a negative factor is applied here
  // and turns the direction round.
  if (p.factor < 0) step = -step;
  double result = p.reverse ? value - step : value + step;
  // Rounded to the grid first, kept within the limits after, so a limit
  // off the grid is reached exactly and never overstepped by rounding.
  if (p.increment != 0.0) {
    // Results more than 2147483647 increments from zero skip the rounding and go on to the limits
    // as they are.
    const double quotient = result / p.increment;
    if (std::fabs(quotient) <= 2147483647.0) result = std::round(quotient) * p.increment;
  }
  if (result < it->min) result = it->min;
  if (result > it->max) result = it->max;
  // An infinite result has already been cut to a finite limit above. A NaN passes both comparisons
  // unchanged, and this test keeps it out of the item.
  if (!std::isfinite(result)) return;
  (void)StoreReal(*it, result);  // finite, checked above, into a number item: it cannot be refused
}

void DragMenu(int32_t clicked, int32_t horizontal, int32_t vertical) {
  DialogRecord* d = ModDialog::DialogPtr;
  DialogItem* it = d != nullptr ? ItemOf(*d, clicked) : nullptr;
  if (it == nullptr) return;
  ModDialogMouse::OpenMouseDevice();
  const bool dark = Graphics::ColorLessThanThreshold(Graphics::HiliteColor);
  uint32_t nextPoll = ToolkitEvents::TickCount() + 60;
  ModDialogMouse::SetDragCursor(horizontal > 0, dark);
  // The drag starts where the button went down.
  int32_t startH = 0, startV = 0;
  Local(*d, ANSIEvents::TheEvent.where, startH, startV);
  int32_t accH = 0, accV = 0;
  Tools::ActiveSelectionMode = 1;
  Saved savedH, savedV;
  InitAndStore(*d, horizontal, savedH, dark);
  InitAndStore(*d, vertical, savedV, dark);
  if (vertical >= 1) d->editItem = static_cast<int16_t>(vertical);
  // The bindings and the owner are noted before the first poll, so that whatever a poll changes
  // shows up as a difference from here.
  Take(*d, targets[0], horizontal);
  Take(*d, targets[1], vertical);
  TakeOwner(*d);
  // The value follows the pointer's motion: each step counts the distance
  // from where the pointer was at the step before, so a pointer held still
  // changes nothing (nothing puts it back to an anchor between steps).
  int32_t lastH = startH, lastV = startV;
  bool moved = false;
  Point global;
  while (!ModDialog::AbortAction && ToolkitEvents::TrackMouse(global)) {
    if (ToolkitEvents::TickCount() >= nextPoll) {
      ToolkitEvents::RunTimers();
      nextPoll = ToolkitEvents::TickCount() + 60;
    }
    // Checked before anything is written in this pass, so a change made by the timers above or by
    // the event filter of the previous pass ends the drag first.
    if (OwnerGone(*d)) targets[0].gone = targets[1].gone = true;
    if (Lost(*d, targets[0]) || Lost(*d, targets[1])) break;
    int32_t h = 0, v = 0;
    Local(*d, global, h, v);
    const int32_t dh = h - lastH;
    // Window coordinates grow downward, so the difference is turned round to make upward positive:
    // from 100 to 97 gives 3.
    const int32_t dv = lastV - v;
    // Purely sideways motion without a horizontal partner does not count as motion and executes
    // nothing.
    if (dv != 0 || (dh != 0 && horizontal > 0)) {
      moved = true;
      Drag(*d, horizontal, dh, accH);
      Drag(*d, vertical, dv, accV);
      Retake(*d, targets[0]);
      Retake(*d, targets[1]);
      // The step's own execution may make another owner's values the
      // window's (a board chosen by the item): that is the user's doing.
      if (!targets[0].gone && !targets[1].gone) TakeOwner(*d);
      Flush();
    }
    lastH = h;
    lastV = v;
    // Runs in each pass, also while the pointer rests.
    it->loopProc(clicked);
    uint8_t code = 0, ch = 0, mods = 0;
    ModDialog::GlobalEventFilter(d->terminal, d, code, ch, mods, false);
    Flush();
  }
  Tools::ActiveSelectionMode = 3;
  // Set before the two Reset calls, since their execute procedures are the ones that may ask
  // EndingWithoutMotion.
  endingWithoutMotion = !moved;
  // The loop can end right after a poll, so the owner is checked once more. Both lost states are
  // worked out before either Reset, because executing one partner could rebind the other.
  if (OwnerGone(*d)) targets[0].gone = targets[1].gone = true;
  const bool lostH = Lost(*d, targets[0]), lostV = Lost(*d, targets[1]);
  targets[0] = targets[1] = Target{};
  ownedDialog = nullptr;
  Reset(*d, horizontal, savedH, lostH);
  Reset(*d, vertical, savedV, lostV);
  endingWithoutMotion = false;
  ModDialog::UpdateItem(*d, clicked);
  Mouse::SetArrowCursor();
}

bool EndingWithoutMotion() { return endingWithoutMotion; }

ToolkitTypes::Rect GrowZone(const ToolkitTypes::Rect& rect) {
  // An item 100 wide and 20 high has a zone 8 wide and 4 high.
  const int16_t width = (rect.right - rect.left) < 24 ? 4 : 8;
  const int16_t height = (rect.bottom - rect.top) < 24 ? 4 : 8;
  return ToolkitTypes::Rect{static_cast<int16_t>(rect.bottom - height), static_cast<int16_t>(rect.right - width),
                            rect.bottom, rect.right};
}

void DragItem(int32_t item, Point& mouse, bool moveContents) {
  DialogRecord* d = ModDialog::DialogPtr;
  DialogItem* it = d != nullptr ? ItemOf(*d, item) : nullptr;
  DialogItem* window = d != nullptr ? ItemOf(*d, 0) : nullptr;
  if (it == nullptr || window == nullptr) return;
  ModDialogUt::UpdateWindowPosition(*d);
  const int32_t limitH = window->rect.right;
  const int32_t limitV = window->rect.bottom;
  const ToolkitTypes::Rect old = it->rect;
  ToolkitTypes::Rect outline = old;
  // Decided once from the press, so the gesture stays a move or a resize until the button is
  // released.
  const bool resize = ToolkitTypes::PtInRect(mouse, GrowZone(old));
  ToolkitDraw::PenState pen;
  ToolkitDraw::GetPenState(pen);
  // In XOR mode, framing the same rectangle twice removes it again. Each Frame call in the loop
  // and the one after it must therefore pair with an earlier one on the same outline.
  ToolkitDraw::PenMode(ToolkitTypes::patXor);
  ToolkitDraw::PenPat(ToolkitDraw::Gray());
  Frame(outline);
  Point global;
  while (!ModDialog::AbortAction && ToolkitEvents::TrackMouse(global)) {
    int32_t h = 0, v = 0;
    Local(*d, global, h, v);
    const int32_t dh = h - mouse.h, dv = v - mouse.v;
    if (dh == 0 && dv == 0) continue;
    Frame(outline);
    if (resize) {
      outline.right = static_cast<int16_t>(outline.right + dh);
      outline.bottom = static_cast<int16_t>(outline.bottom + dv);
    } else {
      const int32_t width = outline.right - outline.left, height = outline.bottom - outline.top;
      // In a window 300 wide, an item 80 wide can go no further right than 220. The inner max
      // keeps the upper bound at 0 for an item larger than the window, as std::clamp needs ordered
      // bounds.
      const int32_t left = std::clamp(outline.left + dh, 0, std::max(0, limitH - width));
      const int32_t top = std::clamp(outline.top + dv, 0, std::max(0, limitV - height));
      outline = ToolkitTypes::Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                                   static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
    }
    mouse.h = static_cast<int16_t>(h);
    mouse.v = static_cast<int16_t>(v);
    Frame(outline);
    Flush();
  }
  Frame(outline);
  ToolkitDraw::SetPenState(pen);
  if (ToolkitTypes::EqualRect(outline, old) || (ANSITerm::KeyDown() & ModOption) == 0) return;
  // Measured at the top left corner, so both are 0 after a resize and the items inside keep their
  // place.
  const int32_t dh = outline.left - old.left, dv = outline.top - old.top;
  // Cleared while rect still holds the old place; the new outline is stored after that.
  ModDialog::ClearItem(*d, item);
  it->rect = outline;
  SetNewItemSize(item, dh, dv);
  if (moveContents) {
    // The margin of 2 pixels lets items that touch or slightly overstep the old edge count as
    // inside. Both corners must lie in the area, so an item only partly covered stays where it is.
    const ToolkitTypes::Rect area{static_cast<int16_t>(old.top - 2), static_cast<int16_t>(old.left - 2),
                                  static_cast<int16_t>(old.bottom + 2), static_cast<int16_t>(old.right + 2)};
    for (int32_t i = 1; i <= d->lastItem; ++i) {
      DialogItem* inner = ItemOf(*d, i);
      if (i == item || inner == nullptr) continue;
      const Point topLeft{inner->rect.top, inner->rect.left}, bottomRight{inner->rect.bottom, inner->rect.right};
      if (!ToolkitTypes::PtInRect(topLeft, area) || !ToolkitTypes::PtInRect(bottomRight, area)) continue;
      ModDialog::ClearItem(*d, i);
      ToolkitTypes::OffsetRect(inner->rect, static_cast<int16_t>(dh), static_cast<int16_t>(dv));
      SetNewItemSize(i, dh, dv);
    }
  }
  ModDialog::ForceUpdate(*d);
  ModDialog::Update(*d);
}

void SetNewItemSize(int32_t item, int32_t dh, int32_t dv) {
  DialogRecord* d = ModDialog::DialogPtr;
  DialogItem* it = d != nullptr ? ItemOf(*d, item) : nullptr;
  if (it == nullptr) return;
  const auto h = static_cast<int16_t>(dh), v = static_cast<int16_t>(dv);
  if (it->kind == KindPane && !ToolkitTypes::EmptyRect(it->part.caption.paneRect)) {
    ToolkitTypes::OffsetRect(it->part.caption.paneRect, h, v);
  }
  if (it->kind == KindCheckBox || it->kind == KindMultiCheck) ToolkitTypes::OffsetRect(it->part.box.boxRect, h, v);
  // Also needed after a resize, where both offsets are 0: the item procedure and the item's own
  // window still have to follow the new rect.
  d->itemProc(item);
  if (it->kind == KindOffscreen || it->kind == KindGWindow) ModDialogUt::CreateItemWindow(*d, item);
}

void ModuleInit() {}

}  // namespace ModDialogDrag
