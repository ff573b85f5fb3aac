/*
 * Builds dialog records and their items in memory, then adjusts them: texts, colours, keys, panes,
 * pop-up lists, number limits and window places. InitializeRecord has to run first, since it
 * creates the buffer, the item block and the template item 0. FillTextField then copies that
 * template over an item, and the more special Fill and key routines refine the copy, so they must
 * follow it. Item numbers are checked before use, and a wrong one makes the call return without
 * effect. Routines that change what is shown mostly just set updatePending and leave the drawing
 * to others.
 */
#include "ui/dialogs/ModDialogUt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/Encode.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace ModDialogUt {

using namespace DialogTypes;
using ToolkitTypes::Rect;

namespace {

// Saturates instead of wrapping, so a sum such as 32000 + 1000 gives 32767 and a rectangle that is
// too large keeps its orientation.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// The rectangle's fields run top, left, bottom, right, while callers give the lower-left corner
// and a size. Left 10, bottom 50, width 80, height 20 becomes top 30, left 10, bottom 50, right
// 90.
Rect FromCorner(int16_t left, int16_t bottom, int16_t width, int16_t height) {
  return Rect{S16(bottom - height), left, bottom, S16(left + width)};
}

void Assign(char (&dst)[80], Strings::CStr src) { Strings::Assign(dst, src); }

// The item of a valid number 1..LastItem; nil otherwise.
DialogItem* Valid(DialogRecord& dialog, int32_t item) {
  return ValidItem(dialog, item) ? dialog.items[item] : nullptr;
}

// Takes nil so that the result of Valid can be passed straight in.
bool IsList(const DialogItem* it) { return it != nullptr && (it->kind == KindList || it->kind == KindFramedList); }

// The list item when the entry number is valid.
DialogItem* ValidEntry(DialogRecord& dialog, int32_t item, int32_t entry) {
  DialogItem* it = Valid(dialog, item);
  if (!IsList(it) || it->part.list.menu == nullptr) return nullptr;
  if (entry < 1 || entry > it->part.list.entryCount) return nullptr;
  return it;
}

// Each channel uses the full 16 bits, so subtracting from 65535 gives the complement: 65535
// becomes 0 and 20000 becomes 45535.
RGBColor Inverted(const RGBColor& c) {
  return RGBColor{static_cast<uint16_t>(65535 - c.red), static_cast<uint16_t>(65535 - c.green),
                  static_cast<uint16_t>(65535 - c.blue)};
}

// The zero test is needed because strchr also finds the terminator, which would make character 0
// count as illegal.
bool IllegalNameChar(char c) {
  static const char kIllegal[] = " \t\"'()+,./:;=[\\]";
  return c != 0 && std::strchr(kIllegal, c) != nullptr;
}

std::string Name(const char* s, int32_t cap) { return Strings::ToStd(Strings::CStr(s, cap)); }

// The cap counts characters without the terminator, hence the + 1; a cap of 79 uses 80 bytes of
// the buffer, and a longer line is cut.
void Note(const std::string& line, int32_t cap) {
  char text[160];
  Strings::AssignStd(Strings::Str(text, std::min<int32_t>(cap + 1, sizeof text)), line);
  TermIO::WriteLine(text);
}

// The default-button rule: item 1, a button or switch with Return as its
// key and the plain button frame, gets the default-button frame.
void DefaultButtonRule(DialogRecord& dialog) {
  // Looks at item 1 whichever item was just changed. Both FillProcField and SetCommandKey end with
  // this rule, so the frame is right in whichever order the two are called.
  DialogItem* it = Valid(dialog, 1);
  if (it == nullptr) return;
  if ((it->kind == KindButton || it->kind == KindSwitch) && it->keyChar == 13 &&
      it->drawProc == &ModDialogIcons::FrameButton) {
    it->drawProc = &ModDialogIcons::FrameDefaultButton;
  }
}

// Stores an item's command key; with anyModifier a character is taken in
// capitals and the modifiers are dropped.
void StoreKey(DialogItem& it, uint8_t code, char character, uint8_t modifiers, bool anyModifier, bool frontOnly) {
  // Only real characters have capitals; for other key codes the character is stored as given.
  // Whoever compares a key with such an item must capitalise the typed character in the same way.
  if (anyModifier) {
    if (code == KeyCharacter) character = Strings::Cap(character);
    modifiers = 0;
  }
  it.keyCode = code;
  it.keyChar = character;
  it.keyModifiers = modifiers;
  it.anyModifier = anyModifier;
  it.frontOnly = frontOnly;
}

}  // namespace

// ---- default procedures ----
void NoProc() {}
// The procedures that do nothing fill the procedure fields of records and items, so that these can
// be called without a test for nil.
void NoItem(int32_t) {}
void NoKey(uint8_t&, uint8_t&, uint8_t&) {}
bool ReturnTRUE(int32_t) { return true; }
bool ReturnFALSE(int32_t) { return false; }
void NoFilterProc(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {}
void NoRecordProc(DialogRecord*, int32_t) {}
// TRUE, like the ReturnTRUE given to closeProc and mayExecuteProc, is the answer that lets the
// action go on.
bool NoAuditBefore(DialogRecord*, int32_t) { return true; }
void NoAuditAfter(DialogRecord*, int32_t) {}

// ---- records ----
void ClearRecord(DialogRecord& dialog) {
  // Wipes everything, the window and buffer pointers and the open flag included, so it must not be
  // used on a record whose dialog is still open. The procedure fields have to be set again
  // afterwards, as the wipe leaves them nil.
  std::memset(static_cast<void*>(&dialog), 0, sizeof dialog);
  dialog.commandKeysOn = true;
  dialog.done = true;
  dialog.helpProc = &ReturnFALSE;
  dialog.itemProc = &NoItem;
  dialog.activateProc = &NoProc;
  dialog.deactivateProc = &NoProc;
  dialog.beforeFilter = &NoKey;
  dialog.notProcessedFilter = &NoKey;
  dialog.afterFilter = &NoKey;
  dialog.updateProc = &NoProc;
  dialog.closeProc = &ReturnTRUE;
  dialog.broadcastProc = &ReturnTRUE;
  dialog.mayExecuteProc = &ReturnTRUE;
}

bool InitializeRecord(DialogRecord& dialog, ItemVector* items, int32_t highIndex, bool configurable, bool storable,
                      Strings::CStr title, Strings::CStr name, int16_t font, int16_t size, int16_t lastItem,
                      int16_t left, int16_t bottom, int16_t width, int16_t height, int16_t layoutVersion) {
  // The buffer module must be ready before the name is looked up below.
  ModuleInit();
  // 1. The buffer name.
  char shortName[32];
  Strings::Assign(shortName, name);
  char bufferName[32];
  // Different names can give the same buffer name: "My Setup" and "My/Setup" both become
  // "My_SetupDialBuffer", and the second one is then refused.
  Strings::Assign(bufferName, shortName);
  Strings::Concat(bufferName, "DialBuffer");
  for (char& c : bufferName) {
    if (c == '/' || c == ' ') c = '_';
  }
  // 2., 3. Name in use, or open.
  if (Buffer::Lookup(bufferName) != nullptr) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Of("Dialog buffer \"" + std::string(bufferName) + "\" already exists!"));
    return false;
  }
  // Must be tested before ClearRecord, which would wipe the open flag and the window pointer of a
  // dialog in use.
  if (dialog.open) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Of("Cannot initialize \"" + Strings::ToStd(name) + "\": already open!"));
    return false;
  }
  // highIndex is the last usable index of the caller's vector, so lastItem may equal it. Up to
  // here a refusal leaves the record untouched; from ClearRecord on, its former contents are gone.
  if (items == nullptr || lastItem < 0 || lastItem > highIndex) return false;
  // 4., 5.
  ClearRecord(dialog);
  dialog.lastItem = lastItem;
  dialog.configurable = configurable;
  dialog.storable = storable;
  dialog.layoutVersion = layoutVersion;
  dialog.items = items;
  // Cleared before the allocations, so that a failure below leaves nil pointers, which Valid's
  // callers treat as no item, rather than leftovers.
  for (int32_t i = 0; i <= lastItem; ++i) items[i] = nullptr;
  // 6., 7. The item buffer and one block for all items.
  dialog.itemBuffer = Buffer::Create(bufferName, Buffer::OrgHeap);
  if (dialog.itemBuffer == nullptr) return false;
  // The rounded size is the distance between neighbouring items. Index 0 is the template, hence
  // lastItem + 1 of them; with lastItem 20 the block holds 21.
  const int32_t itemSize = Buffer::AlignedSize(static_cast<int32_t>(sizeof(DialogItem)));
  void* block = nullptr;
  Buffer::Allocate(dialog.itemBuffer, (lastItem + 1) * itemSize, block);
  if (block == nullptr) {
    Buffer::Delete(dialog.itemBuffer);
    return false;
  }
  // 8., 9.
  dialog.packedPosition.left = 0;
  dialog.packedPosition.right = 0;
  for (int32_t i = 0; i <= lastItem; ++i) {
    // The pointers lead into one common block, so a single item cannot be given back by itself.
    items[i] = reinterpret_cast<DialogItem*>(static_cast<char*>(block) + static_cast<ptrdiff_t>(i) * itemSize);
  }
  // 10. The position from the lower-left corner and the size.
  dialog.position.left = left;
  dialog.position.right = S16(left + width);
  dialog.position.top = S16(bottom - height);
  dialog.position.bottom = bottom;
  // A negative height would turn the rectangle over: bottom 100 and height -40 give top 140, and
  // the swap restores top 100, bottom 140.
  if (dialog.position.bottom < dialog.position.top) std::swap(dialog.position.bottom, dialog.position.top);
  // 11. The template item and its copies.
  InitializeItemField(dialog, 0, font, size);
  for (int32_t i = 1; i <= lastItem; ++i) std::memcpy(static_cast<void*>(items[i]), items[0], sizeof(DialogItem));
  // The byte copy has also copied the template's value pointer, which leads to the ownValue of
  // item 0. Without this step all items would share that one value.
  for (int32_t i = 1; i <= lastItem; ++i) items[i]->value = items[i]->ownValue;
  // 12.
  Assign(items[0]->text, title);
  // Messages and combined item names use this name, so a dialog without one goes by its title.
  Strings::Assign(dialog.name, Strings::Length(name) > 0 ? name : title);
  return true;
}

// Accepts item 0, the template. Fields not set here are zero after the wipe, and whatever is set
// on item 0 before the items are filled is inherited by each of them through FillTextField.
void InitializeItemField(DialogRecord& dialog, int32_t item, int16_t font, int16_t size) {
  DialogItem* it = ItemOf(dialog, item);
  if (it == nullptr) return;
  std::memset(static_cast<void*>(it), 0, sizeof *it);
  it->executable = true;
  it->enabled = true;
  it->font = font;
  it->size = size;
  it->numberFormat = 1;
  it->length = 3;
  it->digits = 1;
  it->lineSpacing = S16(DefaultLineSpacing(size));
  it->frontOnly = true;
  it->value = it->ownValue;
  it->scale = 1.0;
  it->executeProc = &NoProc;
  it->updateProc = &NoProc;
  // The present DefaultLoopProc is copied, so changing that variable later does not reach items
  // already initialised.
  it->loopProc = ModDialogTools::DefaultLoopProc;
  it->drawProc = &NoItem;
  dialog.updatePending = true;
  it->backColor = dialog.window != nullptr ? dialog.window->backColor : Graphics::White;
}

// Integer arithmetic that rounds down: size 12 gives 156 / 10 = 15, size 9 gives 117 / 10 = 11.
int32_t DefaultLineSpacing(int32_t size) { return size * 13 / 10; }

// highIndex is the size of the value less one. For a 4-byte integer it is 3, which on a big-endian
// machine leads to the last byte, where the low-order part is kept.
void* LowByteAdr(void* address, int32_t highIndex) {
  if constexpr (std::endian::native == std::endian::little) {
    return address;
  } else {
    return static_cast<char*>(address) + highIndex;
  }
}

// ---- item definition ----
void FillTextField(DialogRecord& dialog, int32_t item, uint8_t kind, Strings::CStr name, bool macro,
                   Strings::CStr text, int16_t left, int16_t bottom, int16_t width, int16_t height) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr) return;
  const std::string dialogName = Name(dialog.name, sizeof dialog.name);
  // 2. Name rules.
  const int32_t nameLength = Strings::Length(name);
  if (nameLength > 0) {
    char stored[80];
    // The comparison below needs the name in the form the items keep it. With combined names,
    // "Gain" in the dialog "Amp" is looked up as "Amp_Gain".
    Strings::Assign(stored, name);
    if (MacEnv::CombinedNames) {
      char combined[80];
      Strings::Assign(combined, dialog.name);
      Strings::Concat(combined, "_");
      Strings::Concat(combined, name);
      Strings::Assign(stored, combined);
    }
    // The item itself is skipped, so it can be filled again under its old name. A name found
    // elsewhere ends the call before the item is changed.
    for (int32_t i = 1; i <= dialog.lastItem; ++i) {
      if (i == item || dialog.items[i] == nullptr) continue;
      if (Strings::Equal(dialog.items[i]->name, stored)) {
        Note(dialogName + "[" + std::to_string(item) + "]: same name as item[" + std::to_string(i) + "]: \"" +
                 Strings::ToStd(name) + "\".",
             79);
        return;
      }
    }
  } else if (dialog.storable || MacEnv::CombinedNames) {
    // An empty name is accepted only when the dialog is not storable and names are not combined;
    // otherwise the item stays as it was.
    Note(dialogName + "[" + std::to_string(item) + "]: ItemName cannot be empty.", 79);
    return;
  }
  // 3. A copy of the template item.
  std::memcpy(static_cast<void*>(it), dialog.items[0], sizeof *it);
  // The template copy has replaced the whole item, including its keys, procedures, pane and group,
  // so those must be set after this call. The value pointer must be turned to the item's own
  // storage again, as it came from item 0.
  it->value = it->ownValue;
  it->visible = true;
  it->kind = kind;
  it->macro = macro;
  it->rect = FromCorner(left, bottom, width, height);
  Assign(it->text, text);
  Assign(it->name, name);
  // 4. Combined names carry the dialog's name.
  if (MacEnv::CombinedNames && nameLength > 0) {
    // Illegal characters are only reported, and only while all dialogs are being written; the name
    // is stored all the same.
    if (ModDialog::WriteAllDialogs) {
      const std::string n = Strings::ToStd(name);
      if (std::any_of(n.begin(), n.end(), IllegalNameChar)) {
        Note(dialogName + "[" + std::to_string(item) + "] -> \"" + n + "\": illegal characters in ItemName.", 127);
      }
    }
    char combined[80];
    Strings::Assign(combined, dialog.name);
    Strings::Concat(combined, "_");
    Strings::Concat(combined, name);
    Strings::Assign(it->name, combined);
  }
  // 5.
  it->name[79] = 0;
  it->text[79] = 0;
  // Derived from the background colour taken over from the template; FillItemField replaces it
  // with the caller's choice.
  it->inverted = Graphics::ColorLessThanThreshold(it->backColor);
  // 6. By kind.
  switch (kind) {
    case KindButton:
    case KindDrag2:
      it->alignment = 1;
      it->textBase = 0;
      break;
    case KindSwitch:
    case KindFramedBool:
      it->alignment = 1;
      it->textBase = 0;
      // The framed form shares the switch's layout but cannot be executed.
      it->executable = kind == KindSwitch;
      HighColor(*it) = Inverted(it->backColor);
      break;
    case KindCheckBox:
    case KindMultiCheck:
    case KindRadioButton: {
      if (kind != KindRadioButton) {
        it->textLeft = 3;
        it->textBase = 0;
        it->digits = 1;
        // The box follows the item's height. From top 100 to bottom 120 the height is 20, so half
        // is 6 and pitch 14; the middle is 110, the box runs from 104 to 116, and labelGap is 15.
        // Heights 13 and 14 keep the middle size, and smaller ones use 3 and 9.
        const int32_t h = std::abs(it->rect.bottom - it->rect.top);
        int16_t pitch = 11, half = 4;
        if (h >= 15) {
          pitch = 14;
          half = 6;
        } else if (h < 13) {
          pitch = 9;
          half = 3;
        }
        BoxPart& box = it->part.box;
        box.boxPitch = pitch;
        const int16_t middle = S16((it->rect.top + it->rect.bottom) / 2);
        box.boxRect.left = S16(it->rect.left + 3);
        box.boxRect.right = S16(box.boxRect.left + 2 * half);
        box.boxRect.top = S16(middle - half);
        box.boxRect.bottom = S16(middle + half);
        box.labelGap = S16(pitch + 1);
        box.lastBit = -1;
        box.firstLabel = 0;
      }
      it->part.box.offValue = false;
      break;
    }
    case KindText:
    case KindFramedText: it->executable = false; break;
    case KindFramedNumber:
      // The item's text is rewritten when its value is converted, so the caption is kept
      // separately.
      Assign(it->part.label, text);
      it->executable = false;
      break;
    case KindDrag:
      it->part.drag.pixelsPerStep = 2;
      it->part.drag.runLimit = 50;
      // FillDragField sets this again from its relativeSteps argument.
      it->part.drag.startFactor = 0;
      it->part.drag.factorStep = 0.25;
      break;
    case KindEditText: it->password = false; break;
    case KindList:
    case KindFramedList:
      it->alignment = 1;
      it->part.list.decKeyCode = 0;
      it->part.list.decKeyChar = 0;
      // GetListText cuts an entry's text to this length. The template's length of 3 would leave
      // three characters of each entry.
      it->length = 79;
      break;
    case KindPane:
      it->alignment = 1;
      it->textBase = 0;
      it->executable = true;
      // Top equal to bottom means an empty pane until FillPaneRect gives it a size.
      it->part.caption.paneRect.top = 0;
      it->part.caption.paneRect.bottom = 0;
      break;
    case KindOffscreen:
    case KindGWindow:
    case KindUser:
      it->executable = kind == KindUser;
      HighColor(*it) = Inverted(it->backColor);
      break;
    default:
      // RepositionItem leaves items of this kind alone, and CheckOneValue has no case for them.
      if (kind > kLastKind) it->kind = KindNotKnown;
      break;
  }
  dialog.updatePending = true;
}

void FillItemField(DialogRecord& dialog, int32_t item, uint8_t kind, Strings::CStr name, bool macro,
                   Strings::CStr text, int16_t left, int16_t bottom, int16_t width, int16_t height, int16_t textLeft,
                   int16_t textBase, int16_t size, uint8_t style, uint8_t alignment, bool inverted, int16_t red,
                   int16_t green, int16_t blue) {
  // Must come first, because it overwrites the whole item with the template; the settings below
  // would be lost otherwise.
  FillTextField(dialog, item, kind, name, macro, text, left, bottom, width, height);
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr) return;
  it->textLeft = textLeft;
  it->textBase = textBase;
  it->font = dialog.items[0]->font;
  it->size = size;
  it->style = style;
  it->alignment = alignment;
  it->inverted = inverted;
  // Colour parts arrive as signed 16-bit numbers and keep their bits: -1 becomes 65535, the full
  // intensity, and -32768 becomes 32768.
  it->backColor = RGBColor{static_cast<uint16_t>(red), static_cast<uint16_t>(green), static_cast<uint16_t>(blue)};
  // An aligned text with a baseline but no indent of its own gets 3 pixels, so that it does not
  // touch the item's edge.
  if (alignment != 0 && textLeft == 0 && textBase != 0) it->textLeft = 3;
}

// The pane hangs directly below its caption: with the caption's bottom at 40 and a height of 100
// it runs from 40 to 140. The caption must therefore have its final rectangle before this call;
// RepositionItem later moves the two together.
void FillPaneRect(DialogRecord& dialog, int32_t item, int16_t left, int16_t width, int16_t height) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr || it->kind != KindPane) return;
  Rect& r = it->part.caption.paneRect;
  r.left = left;
  r.right = S16(left + width);
  r.top = it->rect.bottom;
  r.bottom = S16(it->rect.bottom + height);
}

// Only the address of the caller's text is kept, so that text must live as long as the item uses
// it. highIndex is the last index of the array, 79 for the item's own 80 characters.
void FillEdittextField(DialogRecord& dialog, int32_t item, char* text, int16_t highIndex) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr || (it->kind != KindText && it->kind != KindFramedText && it->kind != KindEditText)) return;
  if (text == nullptr) {
    it->value = it->text;
    highIndex = 79;
  } else {
    it->value = text;
  }
  it->length = highIndex;
}

void FillDragField(DialogRecord& dialog, int32_t item, Strings::CStr unit, uint8_t numberFormat, uint8_t valueKind,
                   int16_t length, int16_t digits, double increment, double min, double max, double scale,
                   bool relativeSteps, uint8_t zeroText) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr) return;
  Strings::Assign(it->unit, unit);
  it->numberFormat = numberFormat;
  it->valueKind = valueKind;
  it->length = length;
  it->digits = digits;
  it->zeroText = zeroText;
  // A scale of 0 leaves the present one, normally the template's 1.0, so the item never gets a
  // zero factor here.
  if (scale != 0) it->scale = scale;
  // The number format above serves other kinds too; limits and step sizes belong to drag items
  // alone.
  if (it->kind != KindDrag) return;
  it->min = min;
  it->max = max;
  DragPart& drag = it->part.drag;
  drag.increment = increment;
  drag.dragState = 0;
  drag.reverse = false;
  drag.startFactor = relativeSteps ? 0.1 : 0.0;
  dialog.updatePending = true;
}

void FillProcField(DialogRecord& dialog, int32_t item, void* value, NoArgProc executeProc, NoArgProc updateProc) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr) return;
  // A given address is kept, not its contents, so the variable must outlive its use by the item.
  // Without one, text kinds work on their own text and the others on ownValue, so the pointer is
  // never left nil.
  if (value != nullptr) {
    it->value = value;
  } else if (it->kind == KindText || it->kind == KindFramedText || it->kind == KindEditText) {
    it->value = it->text;
  } else {
    it->value = it->ownValue;
  }
  it->executeProc = executeProc != nullptr ? executeProc : &NoProc;
  it->updateProc = updateProc != nullptr ? updateProc : &NoProc;
  DefaultButtonRule(dialog);
}

void SetCommandKey(DialogRecord& dialog, int32_t item, uint8_t code, char character, uint8_t modifiers,
                   bool anyModifier, bool frontOnly) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr) return;
  StoreKey(*it, code, character, modifiers, anyModifier, frontOnly);
  // lastKeyItem is the highest item number that was given a key. It only grows here: a code of 0
  // neither raises nor lowers it.
  if (code != 0 && item > dialog.lastKeyItem) dialog.lastKeyItem = S16(item);
  DefaultButtonRule(dialog);
}

void SetListCommandKeys(DialogRecord& dialog, int32_t item, uint8_t incCode, char incChar, uint8_t decCode,
                        char decChar, uint8_t modifiers, bool anyModifier, bool frontOnly) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr || it->kind != KindList) return;
  StoreKey(*it, incCode, incChar, modifiers, anyModifier, frontOnly);
  // StoreKey has capitalised the increment key only, so the decrement key needs the same treatment
  // here. Both keys share one set of modifiers.
  if (anyModifier && decCode == KeyCharacter) decChar = Strings::Cap(decChar);
  it->part.list.decKeyCode = decCode;
  it->part.list.decKeyChar = decChar;
  // The keys must be found on an open dialog too.
  if ((incCode != 0 || decCode != 0) && item > dialog.lastKeyItem) dialog.lastKeyItem = S16(item);
}

void RepositionItem(DialogRecord& dialog, int32_t item, int16_t dx, int16_t dy) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr || it->kind == KindNotKnown) return;
  ToolkitTypes::OffsetRect(it->rect, dx, dy);
  // The check box and the pane have rectangles of their own in the same coordinates, which would
  // stay behind if only the item's were moved.
  if (it->kind == KindCheckBox || it->kind == KindMultiCheck) ToolkitTypes::OffsetRect(it->part.box.boxRect, dx, dy);
  if (it->kind == KindPane) ToolkitTypes::OffsetRect(it->part.caption.paneRect, dx, dy);
  // The item's window got its place when it was created, so it is made again at the new one.
  if (it->kind == KindOffscreen || it->kind == KindGWindow) CreateItemWindow(dialog, item);
  dialog.updatePending = true;
}

void CreateItemWindow(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr || (it->kind != KindOffscreen && it->kind != KindGWindow)) return;
  WindowPart& w = it->part.window;
  // Old windows go first, the offscreen one before the window it was made from, and both pointers
  // are cleared so that a failure below leaves nothing stale.
  if (w.offscreen != nullptr) Graphics::RemoveWindow(w.offscreen);
  if (w.graphics != nullptr) Graphics::RemoveWindow(w.graphics);
  w.offscreen = nullptr;
  w.graphics = nullptr;
  if (dialog.window != nullptr) {
    // The rectangle's right and bottom lie just outside it, so 1 is taken off: left 10 and right
    // 110 cover the pixels 10 to 109.
    w.graphics = Graphics::CreateWindowInt(dialog.window, it->rect.left, it->rect.top, it->rect.right - 1,
                                           it->rect.bottom - 1);
    if (w.graphics != nullptr && it->kind == KindOffscreen) w.offscreen = FastGraph::CreateOffscreenWindow(w.graphics);
  }
  if (w.graphics == nullptr) {
    // With no dialog window, or when creation fails, there is nothing to draw into, so the item is
    // hidden.
    it->visible = false;
    return;
  }
  const RGBColor back = it->inverted ? Graphics::Black : Graphics::White;
  // The offscreen window must match the visible one in colour and font; it is nil for a
  // KindGWindow item.
  for (Graphics::GraphicsWindow* g : {w.graphics, w.offscreen}) {
    if (g == nullptr) continue;
    Graphics::SetRGBBackColor(g, back);
    SetFont(g, it->font, it->size, it->style);
  }
}

void SetFont(Graphics::GraphicsWindow* window, int16_t font, int16_t size, uint8_t style) {
  if (window == nullptr) return;
  // The size is scaled by the program's font factor and rounded: 12 at a factor of 1.25 gives 15.
  Graphics::SetFont(window, font, LongMath::ToInt32Sat(std::round(size * MacEnv::FontFactor)), style);
}

// ---- panes and groups ----
void SetPaneOwner(DialogRecord& dialog, int16_t pane, int32_t item) {
  // Owners can be set on an open dialog only; on a closed one the call does nothing. SetPaneRange
  // and SetGroupRange have no such condition.
  DialogItem* it = dialog.open ? Valid(dialog, item) : nullptr;
  if (it != nullptr) it->ownedPane = pane;
}

void SetGroupOwner(DialogRecord& dialog, int16_t group, int32_t item) {
  DialogItem* it = dialog.open ? Valid(dialog, item) : nullptr;
  if (it != nullptr) it->ownedGroup = group;
}

void SetPaneRange(DialogRecord& dialog, int16_t pane, int32_t first, int32_t last) {
  // Both ends are limited to real items, so a first of 0 does not reach the template and a large
  // last simply means up to the end.
  last = std::min<int32_t>(last, dialog.lastItem);
  for (int32_t i = std::max(first, 1); i <= last; ++i) {
    if (DialogItem* it = Valid(dialog, i)) {
      it->pane = pane;
      // The pane number also becomes the group number, so a different group must be set with
      // SetGroupRange after this call, not before it.
      it->group = pane;
    }
  }
}

void SetGroupRange(DialogRecord& dialog, int16_t group, int32_t first, int32_t last) {
  last = std::min<int32_t>(last, dialog.lastItem);
  for (int32_t i = std::max(first, 1); i <= last; ++i) {
    if (DialogItem* it = Valid(dialog, i)) it->group = group;
  }
}

// ---- pop-up lists ----
void CreateMenuList(DialogRecord& dialog, int32_t item, Strings::CStr unit) {
  DialogItem* it = Valid(dialog, item);
  if (!IsList(it)) return;
  Strings::Assign(it->unit, unit);
  ListPart& list = it->part.list;
  // A second call starts the list anew: the old menu is disposed of, and the entries have to be
  // added again.
  if (list.menu != nullptr) ToolkitMenus::DisposeMenu(list.menu);
  list.menuId = 32767;
  list.entries = nullptr;
  list.entryCount = 0;
  list.entryCapacity = 0;
  list.menu = ToolkitMenus::NewMenu(32767, " ");
  dialog.updatePending = true;
}

void AddListItem(DialogRecord& dialog, int32_t item, Strings::CStr text) {
  DialogItem* it = Valid(dialog, item);
  if (!IsList(it) || it->part.list.menu == nullptr) return;
  ListPart& list = it->part.list;
  // A list holds at most 256 entries: a choice is an entry number of one byte.
  if (list.entryCount >= 256) return;
  if (list.entryCount >= list.entryCapacity) {
    // Room grows from 10 to 20, 40, 80 and so on, so entries are seldom copied. The array can move
    // with each growth, so a pointer to an entry must not be kept across AddListItem.
    const int32_t capacity = list.entryCapacity > 9 ? 2 * list.entryCapacity : 10;
    void* block = nullptr;
    Buffer::Allocate(dialog.itemBuffer, Buffer::AlignedSize(capacity * static_cast<int32_t>(sizeof(ListEntry))),
                     block);
    if (block == nullptr) return;
    if (list.entries != nullptr) {
      // The old entries must be copied before their block is given back. If the allocation failed,
      // the call has already returned with the list unchanged.
      std::memcpy(block, list.entries, static_cast<size_t>(list.entryCount) * sizeof(ListEntry));
      void* old = list.entries;
      Buffer::Deallocate(dialog.itemBuffer,
                         Buffer::AlignedSize(list.entryCapacity * static_cast<int32_t>(sizeof(ListEntry))), old);
    }
    list.entries = static_cast<ListEntry*>(block);
    list.entryCapacity = S16(capacity);
  }
  ListEntry& entry = list.entries[list.entryCount];
  std::memset(&entry, 0, sizeof entry);
  Strings::Assign(entry.text, text);
  // A text starting with "-" is a separator: it takes up an entry number like the others but
  // cannot be chosen.
  entry.enabled = text.p[0] != '-';
  // Counted before the menu is touched, because the new count is also the 1-based menu position
  // used below.
  ++list.entryCount;
  dialog.updatePending = true;
  if (text.p[0] == '-') {
    ToolkitMenus::AppendMenuItemText(list.menu, "-");
  } else {
    // The item is added as a blank and then given its text; an empty text leaves the blank in
    // place, so menu and entries keep the same numbering.
    ToolkitMenus::AppendMenuItemText(list.menu, " ");
    if (Strings::Length(text) > 0) ToolkitMenus::SetMenuItemText(list.menu, list.entryCount, entry.text);
  }
}

void GetListText(DialogRecord& dialog, int32_t item, int16_t entry, Strings::Str text) {
  Strings::Clear(text);
  DialogItem* it = ValidEntry(dialog, item, entry);
  if (it == nullptr) return;
  std::string s = Strings::ToStd(it->part.list.entries[entry - 1].text);
  // Leading blanks are dropped before the cut, so they do not use up the length; a text of blanks
  // only becomes empty.
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  if (it->length >= 0 && static_cast<int32_t>(s.size()) > it->length) s.resize(static_cast<size_t>(it->length));
  Strings::AssignStd(text, s);
  // The unit comes after the cut and does not count towards the length: with length 3, "  1000"
  // and the unit "Hz" give "100Hz".
  Strings::Concat(text, it->unit);
}

void ChangeListText(DialogRecord& dialog, int32_t item, int16_t entry, Strings::CStr text) {
  DialogItem* it = ValidEntry(dialog, item, entry);
  if (it == nullptr) return;
  ListEntry& e = it->part.list.entries[entry - 1];
  Strings::Assign(e.text, text);
  // An empty text is shown as a blank in the menu, as in AddListItem.
  ToolkitMenus::SetMenuItemText(it->part.list.menu, entry, Strings::Length(text) > 0 ? e.text : " ");
  dialog.updatePending = true;
}

void EnableItemInList(DialogRecord& dialog, int32_t item, int16_t entry, bool enable) {
  DialogItem* it = ValidEntry(dialog, item, entry);
  if (it == nullptr) return;
  // The flag and the menu item are changed together, since ItemEnabled answers from the flag
  // alone.
  it->part.list.entries[entry - 1].enabled = enable;
  if (enable) {
    ToolkitMenus::EnableMenuItem(it->part.list.menu, entry);
  } else {
    ToolkitMenus::DisableMenuItem(it->part.list.menu, entry);
  }
}

bool ItemEnabled(DialogRecord& dialog, int32_t item, int16_t entry) {
  DialogItem* it = ValidEntry(dialog, item, entry);
  return it != nullptr && it->part.list.entries[entry - 1].enabled;
}

void RemoveItemFromList(DialogRecord& dialog, int32_t item, int16_t entry) {
  DialogItem* it = ValidEntry(dialog, item, entry);
  if (it == nullptr) return;
  ListPart& list = it->part.list;
  // Uses the entry number before the entries move. With 5 entries and entry 2 removed, the 3
  // behind it shift down by one index. The item's chosen value is not adjusted here; CheckOneValue
  // brings it back into range.
  ToolkitMenus::DeleteMenuItem(list.menu, entry);
  // Later entries move up, so texts stay with their menu items.
  std::memmove(&list.entries[entry - 1], &list.entries[entry],
               static_cast<size_t>(list.entryCount - entry) * sizeof(ListEntry));
  --list.entryCount;
  dialog.updatePending = true;
}

// ---- values ----
void CheckOneValue(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Valid(dialog, item);
  if (it == nullptr || it->value == nullptr) return;
  switch (it->kind) {
    case KindButton:
    case KindSwitch:
    case KindRadioButton:
    case KindCheckBox:
    case KindFramedBool:
    // Anything but 1 counts as off, so a stored byte of 7 becomes 0.
    case KindPane: StoreByte(*it, ValueAsByte(*it) == 1 ? 1 : 0); break;
    case KindMultiCheck:
      if (it->digits < 16) {
        // Keeps only the bits that have a box: with digits 3 the mask is 7, and a set of 13
        // becomes 5. From 16 on all bits are valid, and digits is held at 16.
        StoreSet(*it, static_cast<uint16_t>(ValueAsSet(*it) & ((1u << std::max<int16_t>(it->digits, 0)) - 1)));
      } else {
        it->digits = 16;
      }
      break;
    case KindFramedNumber:
    case KindDrag: {
      // Sets and texts are not numbers and have no range to check.
      if (it->valueKind == ValueSet16 || it->valueKind == ValueText) break;
      double v = ValueAsReal(*it);
      if (it->valueKind == ValueReal || it->valueKind == ValueReal32) {
        // A NaN is left in place; it would pass both comparisons below unnoticed anyway.
        if (std::isnan(v)) break;
      }
      if (it->kind == KindDrag) {
        if (v > it->max) {
          v = it->max;
        } else if (v < it->min) {
          v = it->min;
        }
      }
      (void)StoreReal(*it, v);  // a number kind and a finite value, checked above: it cannot be refused
      break;
    }
    case KindList:
    case KindFramedList: {
      // The value counts from 0 although entry numbers start at 1: with 5 entries the valid values
      // are 0 to 4, so 7 becomes 4. An empty list gives 0.
      const int32_t count = it->part.list.entryCount;
      if (ValueAsByte(*it) >= count) StoreByte(*it, static_cast<uint8_t>(std::max(count - 1, 0)));
      break;
    }
    default: break;
  }
}

void CheckAllValues(DialogRecord& dialog) {
  for (int32_t i = dialog.lastItem; i >= 1; --i) CheckOneValue(dialog, i);
}

bool CheckNumber(Strings::CStr text, double min, double max, double scale, double& value, bool isReal,
                 bool alertOutOfRange) {
  // The caller's value is written only when the text is accepted; each refusal leaves it as it
  // was.
  double number = 0;
  if (isReal) {
    if (Encode::Engineering(text, number) != -1) return false;
  } else if (Encode::Engineering(text, number) != -1 || !std::isfinite(number)) {
    // An integer field reads the number the whole text writes, so "1e9" is
    // a thousand million and "2e1" twenty, not the 1 and 2 before the
    // exponent. Only a text that is no whole number falls back to the
    // integer at its start ("12 sweeps" is 12); a decimal point or an
    // exponent right behind those digits belongs to the number, so such a
    // text is refused rather than read as its first digits.
    int32_t n = 0;
    if (Encode::Integer(text, n) != -1) return false;
    const std::string_view t = Strings::View(text);
    // Finds the character right behind the first digits. In "12 sweeps" it is a blank, so 12
    // stands; in "2.5 V" it is the point, so the text is refused.
    size_t i = t.find_first_not_of(' ');
    if (i != std::string_view::npos && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i < t.size() && (t[i] == '.' || t[i] == ',' || t[i] == 'e' || t[i] == 'E')) return false;
    number = n;
  } else if (number != std::trunc(number)) {
    // A fraction ("2.5", "1.5e0") is no entry for an integer field, as a
    // fraction followed by more text is not: refused, value unchanged.
    return false;
  }
  // Only a real field gets here with such a number; it is passed on without scaling or range
  // check.
  if (!std::isfinite(number)) {
    value = number;
    return true;
  }
  // Limits apply to the stored value, not the typed one: 50 with a scale of 100 is checked as 0.5.
  // A scale of 0 counts as none.
  double x = scale != 0 ? number / scale : number;
  if (x < min || x > max) {
    if (alertOutOfRange) {
      char message[160] = "Number must be >= ";
      if (isReal) {
        Decode::Fixed(min, message, 5, 2);
      } else {
        Decode::Integer(LongMath::ToInt32Sat(std::round(min)), message, 0);
      }
      Strings::Concat(message, " and <= ");
      if (isReal) {
        Decode::Fixed(max, message, 5, 2);
      } else {
        Decode::Integer(LongMath::ToInt32Sat(std::round(max)), message, 0);
      }
      Strings::Concat(message, " !");
      Alert::Beep();
      Alert::OK(message);
      return false;
    }
    // Without the alert an entry out of range is accepted at the nearer limit: 12 with limits 0
    // and 10 becomes 10.
    x = x < min ? min : max;
  }
  value = x;
  return true;
}

// ---- window position and zoom ----
void UpdateWindowPosition(DialogRecord& dialog) {
  if (!dialog.open) return;
  WindowParameters p;
  ModWindow::GetWindowParameters(dialog.window, p);
  // While the dialog is packed, or its window reports left and right both 0, only packedPosition
  // changes, so the full position survives.
  if (dialog.packed || (p.left == 0 && p.right == 0)) {
    dialog.packedPosition = p;
    return;
  }
  dialog.position = p;
  if (DialogItem* zero = ItemOf(dialog, 0)) {
    // Item 0 stands for the whole window in the window's own coordinates: a window from 100 to 500
    // across and 50 to 350 down gives right 400 and bottom 300.
    zero->rect = Rect{0, 0, S16(p.bottom - p.top), S16(p.right - p.left)};
  }
}

void GetDialogPosition(DialogRecord& dialog, int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
  // For a closed dialog the four results are not written, so the caller must have set them.
  if (!dialog.open) return;
  UpdateWindowPosition(dialog);
  // A copy is scaled: the record keeps the window's place in screen pixels,
  // where clicks are looked for.
  WindowParameters p = dialog.position;
  // Undoes the screen factor, so a width of 500 pixels at a factor of 1.25 is reported as 400. A
  // factor of 0 counts as 1.
  ModDialogTools::ScaleCoords(p, MacEnv::ScreenFactor != 0 ? 1.0 / MacEnv::ScreenFactor : 1.0);
  left = p.left;
  top = p.top;
  width = p.right - p.left;
  height = p.bottom - p.top;
}

void SetMaxZoom(DialogRecord& dialog, int16_t left, int16_t top, int16_t width, int16_t height, bool scaled,
                bool zoomed) {
  ModWindow::WindowData* data = ModWindow::DataOf(dialog.window);
  if (data == nullptr) return;
  // Starts far larger than any screen so that clipping leaves the usable area of the main screen;
  // the margins taken off below make room for the window's frame.
  WindowParameters largest{-32000, -32000, 32000, 32000, 0, 12};
  ModWindow::ClipToMainScreen(largest);
  Rect r{S16(largest.top + 17), S16(largest.left + 4), S16(largest.bottom - 6), S16(largest.right - 4)};
  auto scale = [&](int16_t v) {
    return scaled ? S16(LongMath::ToInt32Sat(std::round(v * MacEnv::ScreenFactor))) : v;
  };
  left = scale(left);
  top = scale(top);
  width = scale(width);
  height = scale(height);
  data->userRect = Rect{dialog.position.top, dialog.position.left, dialog.position.bottom, dialog.position.right};
  data->ownZoom = true;
  dialog.window->programWindow->zoomed = zoomed;
  // A 0 keeps the screen's edge, and a size of 0 or less keeps the far edge. Left and top must be
  // settled first, because width and height are counted from them.
  if (left != 0) r.left = left;
  if (top != 0) r.top = top;
  if (width > 0) r.right = S16(r.left + width);
  if (height > 0) r.bottom = S16(r.top + height);
  data->zoomRect = r;
  // With zoomed, the present place becomes the zoomed rectangle and the largest one the user's, so
  // the next zoom switches the other way.
  if (zoomed) std::swap(data->userRect, data->zoomRect);
}

// ---- text utilities ----
bool KeyToString(uint8_t code, char character, uint8_t modifiers, Strings::Str text) {
  Strings::Clear(text);
  if (code < 2 || code > 47) return false;
  const unsigned char ch = static_cast<unsigned char>(character);
  std::string s;
  // A capital already shows the shift key: shift with "A" gives "A", while shift with "a" gives
  // "sh-a".
  const bool capital = code == KeyCharacter && ch >= 'A' && ch <= 'Z';
  if ((modifiers & ModShift) != 0 && !capital) s += "sh-";
  if ((modifiers & ModCommand) != 0) s += "com-";
  if ((modifiers & ModCapsLock) != 0) s += "cap-";
  if ((modifiers & ModOption) != 0) s += "op-";
  if ((modifiers & ModControl) != 0) s += "ctr-";
  static const char* const kNames[] = {"up", "down", "left", "right"};
  if (code == KeyCharacter) {
    if (ch == 0) {
    } else if (ch == 13) {
      s += "return";
    } else if (ch == 27) {
      s += "esc";
    } else if (ch == 32) {
      s += "space";
    } else if (ch < 32) {
      // Control characters are named by their letter: character 3 becomes 3 + 64 = 67, "C", shown
      // as "ctr-C". The prefix is skipped when the modifier has already added it.
      if ((modifiers & ModControl) == 0) s += "ctr-";
      s += static_cast<char>(ch + 64);
    } else {
      s += static_cast<char>(ch);
    }
  } else if (code <= 6) {
    s += kNames[code - 3];
  } else if (code <= 16) {
    // Codes 7 to 16 are the digits of the number pad, so code 12 gives "nu 5".
    s += "nu " + std::to_string(code - 7);
  } else if (code == 17) {
    s += "enter";
  } else if (code <= 20) {
    static const char* const k[] = {"nu -", "nu +", "nu ."};
    s += k[code - 18];
  } else if (code == 21) {
    s += "clear";
  } else if (code <= 24) {
    static const char* const k[] = {"nu =", "nu /", "nu *"};
    s += k[code - 22];
  } else if (code <= 39) {
    s += 'F';
    // Codes 25 to 39 give F1 to F15; code 27 is "F3".
    s += std::to_string(code - 24);
  } else {
    static const char* const k[] = {"home", "end", "p-up", "p-down", "help", "ins", "backspace", "delete"};
    s += k[code - 40];
  }
  Strings::AssignStd(text, s);
  return true;
}

void CopyString(Strings::CStr source, Strings::Str target, int32_t sourceWidth, int32_t targetSize) {
  // Both widths include the terminator, so a sourceWidth of 8 copies at most 7 characters. The
  // source may lack a terminator, as its cap also ends the loop; a limit of 0 or less gives an
  // empty text if the target has room.
  const int32_t limit = std::min({sourceWidth, targetSize, target.cap});
  int32_t i = 0;
  while (i < limit - 1 && i < source.cap && source.p[i] != 0) {
    target.p[i] = source.p[i];
    ++i;
  }
  if (i < target.cap) target.p[i] = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so a call coming back here from one of them returns
  // at once.
  done = true;
  Buffer::ModuleInit();
  Graphics::ModuleInit();
  MacEnv::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace ModDialogUt
