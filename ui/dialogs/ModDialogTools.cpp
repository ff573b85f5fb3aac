/*
 * Tracks which dialog and item are being worked on, and converts item values to shown text and
 * typed text back to values. GetState and ResetState bracket work on a dialog; they nest, because
 * each DialogState holds the globals it replaced. Calls that take only an item number act on
 * ModDialog::DialogPtr, so the dialog must be current first. DoEditText runs the line editor over
 * an item with FilterGlueProc as its key filter and stores the entry, while ConvertToString writes
 * the text that DoEditText later compares with the entry and takes a magnitude letter from.
 * StoreItemValue turns an item's state into a macro step.
 */
#include "ui/dialogs/ModDialogTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/Decode.h"
#include "base/Encode.h"
#include "base/EncodeUt.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/EditState.h"
#include "ui/windows/ModWindow.h"

namespace ModDialogTools {

using namespace DialogTypes;
using ToolkitTypes::Rect;

// Head of the dialog chain and not a dialog itself: the walks here start at RootDialog.next.
DialogRecord RootDialog{};
// The Active values and MenuHookItem describe the event in progress. GetState saves them and
// ResetState puts them back, so a nested dialog can overwrite them freely.
int32_t ActiveItem = 0;
uint8_t ActiveKey = 0, ActiveChar = 0, ActiveModifiers = 0;
uint8_t ActiveSelectionMode = 0;
int32_t MenuHookItem = 0;
// Work buffer of DoEditText, and its second result. It is empty after a number entry that left the
// shown text unchanged, unless the item has executeOnEntry.
char InputString[160] = {};
// Tells whether the last DoEditText stored a number or truth value. It stays false after a text
// item, an empty entry or an unchanged one, so it has to be read together with that function's
// result.
bool ConversionOK = true;
uint8_t ConfigMode = 2;
// Raised for a change that starts a relative series. A recorded StoreItemValue moves it into
// WasRelativeChange after writing its own step, so it takes effect on the next recorded step.
bool RelativeChange = false;
bool WasRelativeChange = false;
EventFilterProc UserEventFilter = &ModDialogUt::NoFilterProc;
RecordProcType RecordProc = &ModDialogUt::NoRecordProc;
AuditBeforeProcType AuditBeforeProc = &ModDialogUt::NoAuditBefore;
AuditAfterProcType AuditAfterProc = &ModDialogUt::NoAuditAfter;
// InitializeItemProcs copies this pointer into the item, so a later change reaches only items
// initialized after it.
ItemProc DefaultLoopProc = &ModDialogUt::NoItem;
uint8_t MinAccessLevel = 0;

namespace {

// True while the field being edited is a password. DoEditText sets it anew for each field, and
// FilterGlueProc reads it on each key.
bool ReadPassword = false;

// Clamps instead of wrapping, because toolkit coordinates are 16 bits wide: 40000 becomes 32767,
// where a plain cast would give -25536 and turn a rectangle inside out.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }
int32_t Round32(double x) { return LongMath::ToInt32Sat(std::round(x)); }

DialogRecord* Current() { return ModDialog::DialogPtr; }

// Null when no dialog is current or the dialog has no such item; callers test for it before they
// touch the item.
DialogItem* CurrentItem(int32_t item) {
  DialogRecord* d = Current();
  return d != nullptr ? ItemOf(*d, item) : nullptr;
}

// The unit without its blanks ("mV" for " mV").
void BareUnit(const DialogItem& it, char (&unit)[8]) {
  Strings::Assign(unit, it.unit);
  Strings::Trim(unit, ' ');
}

// The magnitude letter that an engineering item's shown text puts in front
// of its unit ('m' for "140. mM" with the unit " M"); 0 when it shows none.
// A note in brackets that an item shows after its number ("50.0 µs
// (20.0 kHz)", the rate of a sample interval) is not part of it.
char ShownPrefix(const DialogItem& it) {
  char shown[80];
  Strings::Assign(shown, it.text);
  // The note has to go first, or the text would not end in the unit and the comparison below would
  // find no letter.
  if (char* note = std::strchr(shown, '('); note != nullptr) *note = 0;
  Strings::Trim(shown, ' ');
  char unit[8];
  BareUnit(it, unit);
  int32_t n = Strings::Length(shown);
  const int32_t u = Strings::Length(unit);
  if (u > 0) {
    // The shown text must end in the unit; otherwise there is no telling which letter belongs to
    // the number.
    if (n < u || std::strcmp(shown + n - u, unit) != 0) return 0;
    n -= u;
  }
  if (n < 2) return 0;
  const char letter = shown[n - 1];
  int32_t k = 0;
  // FindMagnitude must know the letter and give a magnitude other than 0. For "140. mM" with the
  // unit " M", n drops from 7 to 6, the letter is the 'm' at index 5, and the blank before it is
  // skipped to reach the '.' at index 3.
  if (letter == ' ' || !EncodeUt::FindMagnitude(letter, k) || k == 0) return 0;
  char before = shown[n - 2];
  if (before == ' ' && n >= 3) before = shown[n - 3];
  // Only a letter that follows a digit or a point counts, so the last letter of a word such as
  // "Off" is not taken for a magnitude.
  return (before >= '0' && before <= '9') || before == '.' ? letter : 0;
}

// A typed number without a magnitude letter or unit: it ends in a digit or
// a decimal point.
bool IsBareNumber(const char* text) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  if (n < 1) return false;
  const char last = text[n - 1];
  return (last >= '0' && last <= '9') || last == '.';
}

std::string Right(int32_t value, int32_t width) {
  char text[40] = {};
  Decode::Integer(value, text, width);
  return text;
}

}  // namespace

// ---- state and the chain ----
bool GetState(DialogState& state, DialogRecord* dialog) {
  // A closed or null dialog is refused before anything is saved or changed. ResetState belongs
  // only after a true result.
  if (dialog == nullptr || !dialog->open) return false;
  state.dialog = dialog;
  state.previousDialog = ModDialog::DialogPtr;
  state.menuHookItem = MenuHookItem;
  state.activeItem = ActiveItem;
  state.activeChar = ActiveChar;
  state.activeKey = ActiveKey;
  state.activeModifiers = ActiveModifiers;
  state.activeSelectionMode = ActiveSelectionMode;
  // Read before Graphics::SetPort below changes the drawing port, so that ResetState can return to
  // the port the caller used.
  state.systemPort = ToolkitDraw::GetPort();
  ModDialog::DialogPtr = dialog;
  return Graphics::SetPort(dialog->window, state.portState);
}

// Undoes GetState in reverse order: first the dialog's own port, then the toolkit port, then the
// globals. Brackets must therefore be closed innermost first, or an outer dialog's values would be
// replaced by stale ones.
void ResetState(DialogState& state) {
  if (state.dialog != nullptr && state.dialog->window != nullptr) Graphics::EndPort(state.dialog->window, state.portState);
  ToolkitDraw::SetPort(state.systemPort);
  ModDialog::DialogPtr = state.previousDialog;
  MenuHookItem = state.menuHookItem;
  ActiveItem = state.activeItem;
  ActiveChar = state.activeChar;
  ActiveKey = state.activeKey;
  ActiveModifiers = state.activeModifiers;
  ActiveSelectionMode = state.activeSelectionMode;
  DialogRecord* now = ModDialog::DialogPtr;
  // The inner dialog may have left other drawing parameters active, so the dialog that is current
  // again gets its own back.
  if (now != nullptr && now->open && now->window != nullptr) Graphics::ActivateWindowParameters(now->window);
}

// Calls proc with each open dialog of the chain made current; closed ones are skipped because
// GetState refuses them.
void ForAllDo(DialogProc proc) {
  DialogRecord* d = RootDialog.next;
  while (d != nullptr) {
    DialogRecord* next = d->next;
    DialogState state;
    if (GetState(state, d)) {
      proc(*d);
      // The link is read again because proc may have opened or closed dialogs. When the record is
      // now closed and has no successor, the one noted before the call is used, so the walk goes
      // on behind a dialog that proc closed.
      next = d->next != nullptr || d->open ? d->next : next;
      ResetState(state);
    }
    d = next;
  }
}

// The flag is cleared after the redraw, so a request raised while ForceUpdate runs is dropped too
// and cannot start another round.
void ConditionalUpdate(DialogRecord& dialog) {
  if (dialog.updatePending) ModDialog::ForceUpdate(dialog);
  dialog.updatePending = false;
}

// Gives null for a window that is not a dialog's. The reference value is only compared as an
// address until it is found in the chain; then the record's window and tag must match as well.
DialogRecord* MacWindowToDialogPtr(ToolkitWindows::WindowRef window) {
  if (window == nullptr || !ToolkitWindows::IsValidWindow(window)) return nullptr;
  auto* record = reinterpret_cast<DialogRecord*>(ToolkitWindows::GetWRefCon(window));
  if (record == nullptr) return nullptr;
  // Only records of the chain are read: a reference value may point to any
  // other kind of record.
  for (DialogRecord* d = RootDialog.next; d != nullptr; d = d->next) {
    if (d == record) return d->macWindow == window && std::strncmp(d->tag, "DIAL", 4) == 0 ? d : nullptr;
  }
  return nullptr;
}

// ---- safe calls ----
bool SafeHelpProc(ItemBoolProc help, int32_t item) {
  // A help procedure may make another dialog current, so the pointer is put back after the call.
  // The other globals keep what the procedure left in them.
  DialogRecord* keep = ModDialog::DialogPtr;
  const bool answer = help != nullptr && help(item);
  ModDialog::DialogPtr = keep;
  return answer;
}

void SafeExecution(int32_t item, NoArgProc proc) {
  DialogState state;
  DialogRecord* d = Current();
  if (!GetState(state, d)) return;
  // mayExecuteProc is asked with the dialog already current and inside the saved state, so
  // whatever it or proc changes in the Active values is undone by ResetState.
  if (item <= d->lastItem && (d->mayExecuteProc == nullptr || d->mayExecuteProc(item)) && proc != nullptr) proc();
  ResetState(state);
}

// ---- items ----
void InitializeItemProcs(int32_t item) {
  DialogItem* it = CurrentItem(item);
  if (it == nullptr) return;
  it->executeProc = &ModDialogUt::NoProc;
  it->loopProc = DefaultLoopProc;
  it->updateProc = &ModDialogUt::NoProc;
  it->drawProc = &ModDialogUt::NoItem;
  // The item owns its value by default; text kinds redirect it to the item's text below, so for
  // them the shown text is the value.
  it->value = it->ownValue;
  it->helpIndex = 0;
  it->pane = it->group = it->ownedPane = it->ownedGroup = 0;
  it->markFirst = it->markLast = -1;
  // A button shows its text as the caption but keeps a separate truth value, so value is left
  // alone here, unlike in asText.
  auto asButton = [&]() {
    it->part.caption.captionPtr = it->text;
    it->length = 79;
  };
  auto asText = [&]() {
    it->value = it->text;
    it->length = 79;
  };
  switch (it->kind) {
    case KindButton:
    case KindSwitch:
      it->drawProc = &ModDialogIcons::FrameButton;
      it->valueKind = ValueBool;
      asButton();
      break;
    case KindRadioButton:
      it->drawProc = &ModDialogIcons::RadioButton;
      it->valueKind = ValueBool;
      break;
    case KindCheckBox:
      it->drawProc = &ModDialogIcons::CheckBox;
      it->valueKind = ValueBool;
      break;
    case KindMultiCheck:
      it->drawProc = &ModDialogIcons::MultiCheck;
      it->valueKind = ValueSet16;
      it->length = 79;
      // A set holds 16 bits, and digits starts at that full number.
      it->digits = 16;
      break;
    case KindText:
      it->drawProc = &ModDialogIcons::TextOnly;
      it->valueKind = ValueText;
      asText();
      break;
    case KindFramedText:
      it->drawProc = &ModDialogIcons::FrameText;
      it->valueKind = ValueText;
      asText();
      break;
    case KindFramedNumber: it->drawProc = &ModDialogIcons::FrameNumber; break;
    case KindFramedBool:
      it->drawProc = &ModDialogIcons::FrameText;
      it->valueKind = ValueBool;
      break;
    case KindDrag:
      it->drawProc = &ModDialogIcons::DrawDragItem;
      InitIncrRecord(item);
      break;
    case KindDrag2:
      it->drawProc = &ModDialogIcons::FrameButton;
      it->valueKind = ValueBool;
      asButton();
      // The items that a two-way drag steers get their drag state cleared here as well;
      // InitIncrRecord ignores a target below 1 or one of another kind.
      InitIncrRecord(it->part.drag2.targetA);
      InitIncrRecord(it->part.drag2.targetB);
      break;
    case KindEditText:
      it->drawProc = &ModDialogIcons::DropShadow;
      it->valueKind = ValueText;
      asText();
      break;
    case KindList:
    case KindFramedList:
      it->drawProc = it->kind == KindList ? &ModDialogIcons::DrawListItem : &ModDialogIcons::DrawFramedListItem;
      it->valueKind = ValueByte;
      // Toggles go to the item's own set until the pointer is redirected to a variable elsewhere;
      // StoreItemValue reads through this pointer.
      it->part.list.toggleSet = &it->part.list.ownToggleSet;
      it->part.list.ownToggleSet = 0;
      it->part.list.firstToggle = 0;
      it->part.list.firstMarkable = 0;
      break;
    case KindOffscreen:
    case KindGWindow: it->drawProc = &ModDialogIcons::DrawWindowItem; break;
    case KindUser: break;
    case KindPane:
      it->drawProc = &ModDialogIcons::DrawPaneRider;
      it->valueKind = ValueBool;
      asButton();
      break;
    default:
      // An unknown kind is made inert: it cannot be executed, seen or enabled, which keeps a
      // damaged or newer template from running into code for another kind.
      it->kind = KindNotKnown;
      it->executable = false;
      it->visible = false;
      it->enabled = false;
      break;
  }
  // Comes last because the text position depends on the item's font, rectangle and alignment.
  UpdateItemFont(item);
}

void InitIncrRecord(int32_t item) {
  if (item < 1) return;
  DialogItem* it = CurrentItem(item);
  if (it != nullptr && it->kind == KindDrag) it->part.drag.dragState = 0;
}

// Measures the item's font in the dialog's window. info is left as it was when there is no item,
// dialog, window or port.
void SetFontAndGetInfo(int32_t item, ToolkitDraw::FontInfo& info) {
  DialogItem* it = CurrentItem(item);
  DialogRecord* d = Current();
  if (it == nullptr || d == nullptr || d->window == nullptr) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(d->window, save)) return;
  ModDialogUt::SetFont(d->window, it->font, it->size, it->style);
  Graphics::ActivateWindowParameters(d->window);
  ToolkitDraw::GetFontInfo(info);
  Graphics::EndPort(d->window, save);
}

void UpdateItemFont(int32_t item) {
  DialogItem* it = CurrentItem(item);
  if (it == nullptr) return;
  // Positions that are both already set are kept, so a layout given from outside survives.
  if (it->textLeft > 0 && it->textBase > 0) return;
  ToolkitDraw::FontInfo info;
  SetFontAndGetInfo(item, info);
  if (it->textLeft <= 0 && it->alignment != 2) it->textLeft = 3;
  const int32_t height = it->rect.bottom - it->rect.top;
  // Centres the text on its ascent and descent: a height of 20 with ascent 12 and descent 3 gives
  // 29 / 2 = 14, or 15 for a font number above 0.
  it->textBase = S16((height + info.ascent - info.descent) / 2 + (it->font > 0 ? 1 : 0));
}

// Fills step with the item's identity and current value. An item of -1 records only the key, -2 a
// menu choice under the name "@", and 0 or a number outside the dialog gives item 0. When
// recording, a step after a relative change holds the difference from dialog.lastValue, so
// playback can add it to another starting value.
void StoreItemValue(DialogRecord& dialog, int32_t item, MacroItem& step, bool recording) {
  ClearMacroItem(step);
  step.item = -1;
  step.modifiers = ActiveModifiers;
  step.keyCode = ActiveKey;
  step.keyChar = ActiveChar;
  if (!dialog.open) return;
  std::memcpy(step.name, MacEnv::CombinedNames ? dialog.name : dialog.idName, sizeof step.name);
  step.item = S16(item);
  // Uses the flag handed over by the previous recorded step; the handover for the next one is at
  // the end of the function.
  const bool relative = recording && WasRelativeChange;
  if (item == -1) return;
  if (item == -2) {
    std::memset(step.name, 0, sizeof step.name);
    step.name[0] = '@';
    step.menu = ModMenus::SelectedMenu;
    step.value.int32 = ModMenus::SelectedItem;
    char name[80] = {};
    ModMenus::GetMenuName(ModMenus::SelectedMenu, name);
    Strings::Assign(step.text, name);
    return;
  }
  DialogItem* it = ItemOf(dialog, item);
  if (item < -2 || item > dialog.lastItem || it == nullptr || item == 0) {
    step.item = 0;
    return;
  }
  step.anyModifiers = it->anyModifier;
  // Without a variable the step still names the item and its modifiers, but its value stays
  // cleared.
  if (it->value == nullptr) return;
  const MacroValue& last = dialog.lastValue.value;
  switch (it->valueKind) {
    case ValueReal: step.value.real = ValueAsReal(*it) - (relative ? last.real : 0.0); break;
    case ValueReal32:
      step.value.real32 = static_cast<float>(ValueAsReal(*it) - (relative ? last.real32 : 0.0f));
      break;
    case ValueInt32:
    case ValueWord16: {
      // Subtracts in 64 bits, because the difference of two 32-bit numbers can exceed 32 bits; the
      // clamp below then limits it. From 100 to 130 the step holds 30.
      const int64_t v = static_cast<int64_t>(ValueAsReal(*it)) - (relative ? last.int32 : 0);
      step.value.int32 = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      break;
    }
    case ValueInt16: {
      const int32_t v = static_cast<int32_t>(ValueAsReal(*it)) - (relative ? last.pair.word : 0);
      step.value.pair.word = S16(v);
      break;
    }
    case ValueSet16: {
      const uint16_t set = ValueAsSet(*it);
      if (!relative) {
        step.value.pair.word = static_cast<int16_t>(set);
        step.value.pair.second = it->kind == KindMultiCheck ? it->part.box.lastBit : 0;
        break;
      }
      // A relative set step records one bit, the lowest that differs. From bits 0 and 2 set to bit
      // 0 alone, the difference is bit 2, now cleared, so word is -2 and second is 2.
      const uint16_t diff = static_cast<uint16_t>(set ^ static_cast<uint16_t>(last.pair.word));
      step.value.pair.word = 0;
      step.value.pair.second = 16;
      for (int16_t i = 0; i < 16; ++i) {
        if ((diff & (1u << i)) == 0) continue;
        // A set bit gives i, a cleared one -i; bit 0 cleared gives -16 (no
        // bit has that number), so it stays apart from bit 0 set and from
        // "no change" (SetNumber 16).
        const bool nowSet = (set & (1u << i)) != 0;
        step.value.pair.word = nowSet ? i : static_cast<int16_t>(i == 0 ? -16 : -i);
        step.value.pair.second = i;
        break;
      }
      break;
    }
    case ValueBool: step.value.boolean = ValueAsByte(*it) != 0; break;
    case ValueByte: {
      const int16_t v = ValueAsByte(*it);
      step.value.pair.word = relative ? static_cast<int16_t>(v - last.pair.word) : v;
      if (it->kind == KindList && it->part.list.toggleSet != nullptr) {
        uint16_t toggles = *it->part.list.toggleSet;
        // Only toggles that are newly on remain: with 0110 now and 0010 before, 0100 is recorded.
        if (relative) toggles = static_cast<uint16_t>(toggles & ~static_cast<uint16_t>(last.pair.second));
        step.value.pair.second = static_cast<int16_t>(toggles);
      }
      break;
    }
    case ValueText: {
      // The room is the item's length plus the end byte, held to the 80 bytes of a step's text.
      const int32_t cap = std::clamp<int32_t>(it->length + 1, 1, 80);
      Strings::Assign(Strings::Str(step.text, std::min<int32_t>(cap, 80)), Strings::CStr(static_cast<const char*>(it->value), cap));
      step.text[79] = 0;
      break;
    }
    default: break;
  }
  // Runs only for a step that got as far as its value; the early returns leave both flags pending
  // for the next recorded step.
  if (recording) {
    WasRelativeChange = RelativeChange;
    RelativeChange = false;
  }
}

// ---- coordinates ----
int32_t TopOrigin() { return ModWindow::MenuBarHeight() + 22; }

void LocalToGlobal(DialogRecord& dialog, int32_t h, int32_t v, int32_t& globalH, int32_t& globalV) {
  if (dialog.window == nullptr) return;
  double x = 0, y = 0;
  Graphics::LocalToWindow(dialog.window, h, v, x, y);
  Graphics::WindowToGlobal(dialog.window, x, y, globalH, globalV);
}

void ScaleRect(Rect& rect, double factor) {
  // Factors within a thousandth of 1 leave the rectangle untouched, so rounding cannot shift it
  // when nothing is really scaled.
  if (factor >= 0.999 && factor <= 1.001) return;
  const int32_t left = Round32(rect.left * factor);
  const int32_t top = Round32(rect.top * factor);
  // Width and height are scaled on their own rather than from the far edges, so items of equal
  // size stay equal wherever they sit. Left 1 and right 4 times 1.5 give left 2 and right 2 + 5 =
  // 7; rounding the right edge by itself would give 6.
  const int32_t right = left + Round32((rect.right - rect.left) * factor);
  const int32_t bottom = top + Round32((rect.bottom - rect.top) * factor);
  rect = Rect{S16(top), S16(left), S16(bottom), S16(right)};
}

// Scales in global coordinates around TopOrigin, so the strip above it is not scaled along. With
// an origin of 44, a top of 144 and a factor of 1.5, the new top is 100 * 1.5 + 44 = 194.
void ScaleCoords(Rect& rect, double factor) {
  const int32_t origin = TopOrigin();
  rect.top = S16(rect.top - origin);
  rect.bottom = S16(rect.bottom - origin);
  ScaleRect(rect, factor);
  rect.top = S16(rect.top + origin);
  rect.bottom = S16(rect.bottom + origin);
}

void ScaleCoords(WindowParameters& parameters, double factor) {
  Rect r{parameters.top, parameters.left, parameters.bottom, parameters.right};
  ScaleCoords(r, factor);
  parameters.top = r.top;
  parameters.left = r.left;
  parameters.bottom = r.bottom;
  parameters.right = r.right;
}

// Draws the two corner lines, or wipes them by drawing the same lines in the item's background
// colour. It also marks the dialog for the redraw that ConditionalUpdate performs.
void ResizeIcon(DialogRecord& dialog, int32_t item, bool draw) {
  if (!dialog.contentsShown || !dialog.resizable) return;
  DialogItem* it = ItemOf(dialog, item);
  DialogState state;
  if (it == nullptr || !GetState(state, &dialog)) return;
  RGBColor saved;
  ToolkitDraw::GetForeColor(saved);
  ToolkitDraw::RGBForeColor(draw ? Graphics::Black : it->backColor);
  int32_t right = it->rect.right, bottom = it->rect.bottom;
  // Item 0 contributes only its size, since drawing is in local coordinates where its own position
  // does not count.
  if (item == 0) {
    right = it->rect.right - it->rect.left;
    bottom = it->rect.bottom - it->rect.top;
  }
  // For a corner at (300, 200) the lines run from (288, 200) to (300, 188) and from (293, 200) to
  // (300, 193).
  for (int32_t size : {12, 7}) {
    ToolkitDraw::MoveTo(S16(right - size), S16(bottom));
    ToolkitDraw::LineTo(S16(right), S16(bottom - size));
  }
  ToolkitDraw::RGBForeColor(saved);
  dialog.updatePending = true;
  ResetState(state);
}

// ---- in-place editing ----

bool DoEditText(int32_t item, const Rect& rect, bool stringItem, bool withShadow) {
  // Returns true when the entry was confirmed with Return, Enter, Tab or a mouse click, and false
  // when the edit was left by another key or could not start. True does not mean that a number was
  // stored; ConversionOK tells that.
  DialogRecord* d = Current();
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr || d->window == nullptr) return false;
  Graphics::PortSave save;
  if (!Graphics::SetPort(d->window, save)) return false;
  // 2.
  Mouse::SetEditCursor();
  ToolkitDraw::RGBBackColor(Graphics::White);
  ToolkitDraw::EraseRect(rect);
  RGBColor fore;
  ToolkitDraw::GetForeColor(fore);
  if (withShadow) {
    ToolkitDraw::RGBForeColor(Graphics::Red);
    ModDialogIcons::DrawDropShadow(item);
    ToolkitDraw::RGBForeColor(fore);
  }
  // 3. Passwords are collected by the filter, never shown.
  char* valueText = TextVariable(*it);
  ReadPassword = it->kind == KindEditText && it->password && valueText != nullptr;
  // Emptied before InputString is loaded below, so the field starts blank and the old password
  // does not appear in it.
  if (ReadPassword) valueText[0] = 0;
  // 4. The field.
  const int32_t indent = it->alignment != 0 ? 3 : it->textLeft;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::LocalToWindow(d->window, rect.left + indent, rect.top + it->textBase, x0, y0);
  Graphics::LocalToWindow(d->window, rect.right - 1, rect.top + it->textBase, x1, y1);
  // 5., 6.
  const int32_t capacity = std::clamp<int32_t>(it->length + 1, 1, 160);
  if (stringItem && valueText != nullptr) {
    Strings::Assign(InputString, Strings::CStr(valueText, capacity));
  } else {
    // The text as the field shows it, without the blanks around it: those
    // inside ("250. ms") stay where the user sees them.
    Strings::Assign(InputString, it->text);
    Strings::TrimLeading(InputString, ' ');
    Strings::TrimTrailing(InputString, ' ');
  }
  const int32_t limit = it->kind == KindEditText ? it->length : 159;
  // 7.
  const auto savedFilter = LineEditor::FilterProc;
  ANSITerm::Terminal* savedConsole = EditState::Console;
  LineEditor::FilterProc = &FilterGlueProc;
  // Clears the key of an earlier edit; if the editor stops without a key, the entry is then
  // treated as cancelled instead of confirmed by that old one.
  LineEditor::LastKeyCode = 0;
  EditState::Console = d->terminal;
  ModDialogUt::SetFont(d->window, it->font, it->size, it->style);
  ANSITerm::DECKPNM(d->terminal);
  // 8.
  LineEditor::ReadClearGraphicsString(d->window, x0, y0, x1 - x0, InputString, limit - 1, rect);
  // 9.
  if (ReadPassword) Strings::Assign(InputString, Strings::CStr(valueText, capacity));
  // 10.
  ANSITerm::DECKPAM(d->terminal);
  Graphics::ActivateWindowParameters(d->window);
  if (DialogItem* zero = ItemOf(*d, 0)) ModDialogUt::SetFont(d->window, zero->font, zero->size, zero->style);
  LineEditor::FilterProc = savedFilter;
  EditState::Console = savedConsole;
  Mouse::SetArrowCursor();
  if (withShadow) ModDialogIcons::DrawDropShadow(item);
  // 11.
  const uint8_t code = LineEditor::LastKeyCode;
  const uint8_t ch = LineEditor::LastKeyChar;
  // Tab confirms the entry and is also handed to ReadAgain, so the key can still act after the
  // field has been closed.
  if (code == KeyCharacter && ch == 9) {
    ANSITerm::ReadAgain(d->terminal);
  } else if (!((code == KeyCharacter && ch == 13) || code == KeyMouse || code == KeyEnter)) {
    Graphics::EndPort(d->window, save);
    return false;
  }
  // 12.
  ConversionOK = false;
  if (stringItem) {
    // 13.
    // A record can hold its text to the last byte of its array with no 0
    // byte behind it (a stored template's unit), one character more than the
    // field stores. An entry that leaves the text as it was keeps it whole:
    // only what the user changed is stored (and cut to the field).
    if (valueText != nullptr && !Strings::Equal(InputString, Strings::CStr(valueText, capacity))) {
      Strings::Assign(Strings::Str(valueText, capacity), InputString);
    }
  } else if (Strings::Length(InputString) == 0) {
    // 14.
  } else {
    char shown[80];
    Strings::Assign(shown, it->text);
    Strings::TrimLeading(shown, ' ');
    Strings::TrimTrailing(shown, ' ');
    // Shown text is rounded to the item's digits. Converting it again could replace a finer stored
    // value by the rounded one, so an untouched field stores nothing unless executeOnEntry asks
    // for it.
    if (Strings::Equal(InputString, shown) && !it->executeOnEntry) {
      // 15.
      InputString[0] = 0;
    } else {
      // 16.
      Strings::TrimLeading(InputString, ' ');
      char caps[41];
      Strings::Assign(caps, InputString);
      // Only the copy is capitalized: the case of a magnitude letter matters, so InputString keeps
      // what was typed. Both hold the same text from the start, so a position found in one fits
      // the other.
      for (char& c : caps) c = Strings::Cap(c);
      if (it->valueKind == ValueBool) {
        const char first = caps[0];
        if (first == 'F' || first == 'L') {
          StoreByte(*it, 0);
          ConversionOK = true;
        } else if (first == 'T' || first == 'H') {
          StoreByte(*it, 1);
          ConversionOK = true;
        } else {
          Alert::Beep();
        }
      } else {
        bool unitTyped = false;
        const int32_t off = Strings::Search(caps, "OFF", 0);
        // "Off" anywhere in the first 40 characters becomes two blanks and a 0, so it goes through
        // the same number check and limits as a typed zero.
        if (off >= 0) {
          InputString[off] = ' ';
          InputString[off + 1] = ' ';
          InputString[off + 2] = '0';
        } else {
          // Units cut the text, but only units that have something to find:
          // an empty or blank unit would cut at the first character.
          char unit[8];
          Strings::Assign(unit, it->unit);
          Strings::Trim(unit, ' ');
          if (Strings::Length(unit) > 0) {
            // The search starts at index 1, so a unit at the very beginning cannot cut away the
            // whole entry. "250 mV" with the unit " V" has no " V" in it; the bare "V" is then
            // found at index 5, leaving "250 m" with its magnitude letter.
            int32_t at = Strings::Search(InputString, it->unit, 1);
            if (at < 1 && unit[0] != it->unit[0]) {
              // The unit behind a prefix letter ("2 mV" for the unit " V"):
              // cut at its last occurrence without the leading blank.
              for (int32_t from = 1; (from = Strings::Search(InputString, unit, from)) >= 1; ++from) at = from;
            }
            if (at >= 1) {
              InputString[at] = 0;
              unitTyped = true;
            }
          }
        }
        double value = ValueAsReal(*it);
        Strings::TrimTrailing(InputString, ' ');
        // A bare number counts in the magnitude the field shows: "145" in
        // a field showing "140. mM" is 145 mM, as "-60" in a field showing
        // "-70.0 mV" is -60 mV. A unit typed without a letter ("145 M")
        // means the unit itself.
        if (off < 0 && !unitTyped && it->numberFormat == 3 && IsBareNumber(InputString)) {
          const char prefix = ShownPrefix(*it);
          const int32_t n = Strings::Length(InputString);
          if (prefix != 0 && n + 1 < static_cast<int32_t>(sizeof InputString)) {
            InputString[n] = prefix;
            InputString[n + 1] = 0;
          }
        }
        // An entry outside the item's limits is set to the nearer limit.
        double typed = value;
        ConversionOK = ModDialogUt::CheckNumber(InputString, it->min, it->max, it->scale, typed,
                                                it->numberFormat != 0, false);
        if (ConversionOK && !std::isfinite(typed)) {
          // "nan" and "inf" are words of the number reader, not values a
          // field can work with.
          ConversionOK = false;
          Alert::Beep();
        } else if (ConversionOK) {
          value = typed;
          ConversionOK = StoreReal(*it, value);
        }
      }
    }
  }
  Graphics::EndPort(d->window, save);
  return true;
}

void FilterGlueProc(uint8_t& code, uint8_t& character, uint8_t& modifiers) {
  // Called by the line editor for each key during DoEditText. The event filter behind it may
  // switch dialogs or change the Active values, so the call is bracketed by GetState and
  // ResetState.
  DialogState state;
  DialogRecord* d = Current();
  if (!GetState(state, d)) return;
  if (ReadPassword) {
    DialogItem* it = ItemOf(*d, ModDialog::GetActiveItem(*d));
    char* value = it != nullptr ? TextVariable(*it) : nullptr;
    if (value != nullptr) {
      const int32_t length = Strings::Length(Strings::CStr(value, it->length + 1));
      // Codes without a key, and the mouse, window and system events from 48 to 62, pass through
      // without touching the password.
      if (code <= 1 || (code >= 48 && code <= 62)) {
      } else if (code == KeyCharacter && character >= 32) {
        // The character goes into the item's variable and an asterisk takes its place, so the
        // field and the global event filter get only the asterisk. A full password swallows the
        // key, which keeps both lengths equal.
        if (length < it->length) {
          value[length] = static_cast<char>(character);
          value[length + 1] = 0;
          character = '*';
        } else {
          code = KeyHandled;
        }
      } else if ((code == KeyCharacter && character == 8) || code == KeyDeleteLeft) {
        // Backspace and delete-left take the last character here, while the editor removes one
        // asterisk.
        if (length > 0) value[length - 1] = 0;
      } else if (code == KeyCharacter && character == 27) {
        value[0] = 0;
      } else if (code == KeyCharacter && (character == 9 || character == 13)) {
      } else {
        // Other keys are swallowed. Characters are added and removed only at the end of the
        // password, so a moved caret would let the field and the variable drift apart.
        code = KeyHandled;
      }
    }
  }
  ModDialog::GlobalEventFilter(d->terminal, d, code, character, modifiers, false);
  ResetState(state);
  ANSITerm::SGR(d->terminal, 1);
}

// ---- number to text ----
void ConvertToString(int32_t item) {
  if (DialogItem* it = CurrentItem(item)) ConvertToString(item, it->unit);
}

// Rebuilds the item's shown text from its value, with the given unit behind it. Text values and a
// null value are left alone.
void ConvertToString(int32_t item, Strings::CStr ownUnit) {
  DialogItem* it = CurrentItem(item);
  if (it == nullptr || it->value == nullptr) return;
  const std::string unit = Strings::ToStd(ownUnit);
  it->text[0] = 0;
  // The room left for the number once the unit is counted, so number and unit together fill the
  // item's length.
  const int32_t width = it->length - static_cast<int32_t>(unit.size());
  bool written = false;
  switch (it->valueKind) {
    case ValueReal:
    case ValueReal32: written = ConvertReal(item, ValueAsReal(*it), width); break;
    case ValueInt32:
    case ValueInt16:
    case ValueWord16:
    case ValueByte: written = DecodeInt32(item, static_cast<int32_t>(ValueAsReal(*it)), width); break;
    case ValueBool: {
      std::string s = ValueAsByte(*it) != 0 ? "TRUE" : "FALSE";
      // Fewer than 5 digits cannot hold "FALSE", so both words shrink to their first letter, T or
      // F, which DoEditText also accepts.
      if (it->digits < 5) s.resize(1);
      if (it->alignment == 0 && static_cast<int32_t>(s.size()) < width) s.insert(0, width - s.size(), ' ');
      Strings::AssignStd(it->text, s + unit);
      return;
    }
    default: return;
  }
  std::string s = Strings::ToStd(it->text);
  // False means that a word such as "Off" or "---" stands in the text, and a word gets no unit.
  if (written) {
    if (it->alignment != 0) {
      s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    } else if (static_cast<int32_t>(s.size()) < width) {
      s.insert(0, width - s.size(), ' ');
    }
    const int32_t n = static_cast<int32_t>(s.size());
    if (n < 2 || s[n - 2] <= '9') {
      // In engineering format the magnitude letter has to stand right before the unit, behind the
      // unit's own blank: "140.m" with the unit " M" becomes "140. mM". A trailing blank instead
      // of a letter is dropped, so "50.0 " with " V" becomes "50.0 V" with one blank. ShownPrefix
      // relies on this layout.
      if (it->numberFormat == 3 && !unit.empty() && unit[0] == ' ' && n > 0) {
        if (s.back() == ' ') {
          s.pop_back();
          s += unit;
        } else if (std::isalpha(static_cast<unsigned char>(s.back())) || static_cast<unsigned char>(s.back()) == 0xB5) {
          const char prefix = s.back();
          s.pop_back();
          s += " ";
          s += prefix;
          s += unit.substr(1);
        } else {
          s += unit;
        }
      } else {
        s += unit;
      }
    }
  } else if (it->zeroText == 1 && it->alignment == 0 && it->length >= 3) {
    s.insert(0, static_cast<size_t>(it->length - 2), ' ');
  }
  Strings::AssignStd(it->text, s);
}

// Writes value times the item's scale into its text. False means that the item shows a word in
// place of zero, and the caller then adds no unit.
bool ConvertReal(int32_t item, double value, int32_t width) {
  DialogItem* it = CurrentItem(item);
  if (it == nullptr) return false;
  // Tests the unscaled value for exactly 0; a tiny number that merely rounds to zero is still
  // written as a number.
  if (value == 0 && it->zeroText != 0) {
    Strings::Assign(it->text, it->zeroText == 1 ? "Off" : "---");
    return false;
  }
  const double x = value * it->scale;
  switch (it->numberFormat) {
    case 0: Decode::Integer(Round32(x), it->text, it->digits); break;
    case 1: {
      Decode::Fixed(x, it->text, width, it->digits);
      // A run of leading zeros shrinks to one.
      char* t = it->text;
      size_t i = 0;
      while (t[i] == ' ') ++i;
      while (t[i] == '0' && t[i + 1] == '0') t[i++] = ' ';
      break;
    }
    case 2: Decode::Scientific(x, it->text, it->digits); break;
    // Amounts below 1e-24 count as 0, so rounding noise does not show up with an odd magnitude.
    case 3: Decode::Engineering(std::fabs(x) < 1e-24 ? 0.0 : x, it->text, it->digits); break;
    default: break;
  }
  return true;
}

bool DecodeInt32(int32_t item, int32_t value, int32_t width) {
  DialogItem* it = CurrentItem(item);
  if (it == nullptr) return false;
  // Zero takes the same path as for real values, so both kinds of item show the same word.
  if (value == 0 && it->zeroText != 0) return ConvertReal(item, 0.0, width);
  // Formats other than 0 go through ConvertReal and its scale; a plain integer is written directly
  // and unscaled.
  if (it->numberFormat != 0) return ConvertReal(item, value, width);
  Decode::Integer(value, it->text, it->digits);
  return true;
}

// ---- key names ----
void KeyName(uint8_t code, Strings::Str text) {
  // The key code is the index, so the order must follow the key constants: KeyMouse stands at 48
  // and KeyOSEvent at 62. Codes beyond the table give an empty text.
  static const char* const kNames[] = {
      "KeyNone",          "KeyHandled",       "KeyCharacter",      "KeyCursorUp",      "KeyCursorDown",
      "KeyCursorLeft",    "KeyCursorRight",   "KeyNumeric0",       "KeyNumeric1",      "KeyNumeric2",
      "KeyNumeric3",      "KeyNumeric4",      "KeyNumeric5",       "KeyNumeric6",      "KeyNumeric7",
      "KeyNumeric8",      "KeyNumeric9",      "KeyEnter",          "KeyNumericMinus",  "KeyNumericPlus",
      "KeyNumericPoint",  "KeyNumericClear",  "KeyNumericEqual",   "KeyNumericDivide", "KeyNumericMultiply",
      "KeyF1",            "KeyF2",            "KeyF3",             "KeyF4",            "KeyF5",
      "KeyF6",            "KeyF7",            "KeyF8",             "KeyF9",            "KeyF10",
      "KeyF11",           "KeyF12",           "KeyF13",            "KeyF14",           "KeyF15",
      "KeyHome",          "KeyEnd",           "KeyPageUp",         "KeyPageDown",      "KeyHelp",
      "KeyInsert",        "KeyDeleteLeft",    "KeyDeleteRight",    "KeyMouse",         "KeyDoubleMouse",
      "KeyTripleMouse",   "KeyMouseStillDown", "KeyDeactivate",    "KeyActivate",      "KeyUpdate",
      "KeyWindow",        "KeyMoved",         "KeyIconize",        "KeyResized",       "KeyShowWindow",
      "KeyWindowClose",   "KeyMenuBar",       "KeyOSEvent"};
  Strings::Assign(text, Strings::CStr::Z(code < std::size(kNames) ? kNames[code] : ""));
}

// Appends the number in character and a name for the active window. That window is looked up at
// the time of the call, not taken from the event.
void ListWindow(uint8_t character, Strings::Str text) {
  std::string s = Right(character, 3) + "   ";
  ToolkitWindows::WindowRef w = ANSITerm::ActiveWindow();
  if (DialogRecord* d = MacWindowToDialogPtr(w)) {
    s += Strings::ToStd(d->name);
  } else if (w != nullptr && w == MacEnv::LogoWindowPtr) {
    s += "Logo";
  } else if (w != nullptr && TermWindow::Window != nullptr && w == ModWindow::GetMacWindow(TermWindow::Window)) {
    s += "Notebook";
  } else {
    char hex[16] = {};
    // Only the low 32 bits are shown, enough to tell windows apart in a listing.
    Decode::Hexadecimal(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w) & 0xFFFFFFFFu), hex, 8);
    s += "wind:";
    s += hex;
  }
  Strings::Concat(text, Strings::CStr::Of(s));
}

// Appends to text, so the caller must pass a terminated string. Codes 0 and 1 add nothing, not
// even modifiers, which is why WriteKey prints no line for them.
void DecodeKey(uint8_t code, uint8_t character, uint8_t modifiers, Strings::Str text) {
  static const char* const kWindowNames[] = {
      "KeyMouse      :   ", "KeyDoubleMouse:   ", "KeyTripleMouse:   ", "KeyMouseStillDown:",
      "KeyDeactivate :   ", "KeyActivate   :   ", "KeyUpdate     :   ", "KeyWindow     :   ",
      "KeyMoved      :   ", "KeyIconize    :   ", "KeyResized    :   ", nullptr,
      "KeyWindowClose:   "};
  if (code <= 1) return;
  std::string s;
  if (code == KeyCharacter) {
    s = "KeyCharacter  :   ";
    s += static_cast<char>(character);
    Strings::Concat(text, Strings::CStr::Of(s));
  } else if (code >= 48 && code <= 60 && code != 59) {
    Strings::Concat(text, Strings::CStr::Z(kWindowNames[code - 48]));
    ListWindow(character, text);
  } else if (code == KeyOSEvent) {
    Strings::Concat(text, Strings::CStr::Of("KeyOSEvent    :   " + Right(character, 3)));
  } else {
    Strings::Concat(text, Strings::CStr::Of("Key: " + Right(code, 3) + ",   Char:" + Right(character, 3)));
  }
  static const char* const kModifiers[] = {" command", " shift", " caps", " option", " control"};
  for (int bit = 0; bit < 5; ++bit) {
    if ((modifiers & (1 << bit)) != 0) Strings::Concat(text, Strings::CStr::Z(kModifiers[bit]));
  }
}

void WriteKey(uint8_t code, uint8_t character, uint8_t modifiers) {
  char text[160] = {};
  DecodeKey(code, character, modifiers, text);
  if (text[0] != 0) TermIO::WriteLine(text);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that calls back here during its own start returns at
  // once instead of looping.
  done = true;
  ModDialogUt::ModuleInit();
  Mouse::ModuleInit();
  LineEditor::ModuleInit();
}

}  // namespace ModDialogTools
