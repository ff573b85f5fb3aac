// ModDialogUt: preparing dialog records and building their items.
//
// The life of a record: cleared (`ClearRecord`) -> prepared
// (`InitializeRecord`: the item buffer and the items exist, every item a
// copy of the template item 0) -> filled by the window module with the
// construction calls below -> opened by `ModDialog::Initialize`, after which
// the module gives value variables, procedures, command keys, panes and
// groups -> cleared again by `ModDialog::Shutdown`.
//
// Every operation takes the dialog record first; an item number outside
// 1..LastItem (or an item of the wrong kind) makes it do nothing. Rectangles
// are given as left edge, bottom edge, width and height, and kept as top,
// left, bottom, right. The do-nothing procedures here are the defaults of
// every procedure field.
//
// Every store into an integer or byte variable is clamped to its type (and
// drag items to Min..Max); NaN and infinities are never stored into them.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace ModDialogUt {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;
using DialogTypes::ItemVector;

// ---- default procedures ----
void NoProc();
void NoItem(int32_t item);
void NoKey(uint8_t& code, uint8_t& character, uint8_t& modifiers);
bool ReturnTRUE(int32_t x);
bool ReturnFALSE(int32_t x);
void NoFilterProc(ANSITerm::Terminal* terminal, DialogRecord* dialog, uint8_t& code, uint8_t& character,
                  uint8_t& modifiers, bool fromMainLoop);
void NoRecordProc(DialogRecord* dialog, int32_t item);
bool NoAuditBefore(DialogRecord* dialog, int32_t item);
void NoAuditAfter(DialogRecord* dialog, int32_t item);

// ---- records ----
// Every field zero; CommandKeysOn and Done TRUE; the eleven procedures their
// defaults. Window, terminal and item buffer are not touched.
void ClearRecord(DialogRecord& dialog);
// Prepares a closed record and entries 0..lastItem of `items` (a table whose
// highest index is highIndex). FALSE, with an alert, when the item buffer
// name ("<name>DialBuffer", '/' and blanks as '_') is in use or the dialog
// is open; FALSE without one when lastItem is negative or above highIndex,
// or memory is short. Position: left, bottom - height, left + width, bottom.
bool InitializeRecord(DialogRecord& dialog, ItemVector* items, int32_t highIndex, bool configurable, bool storable,
                      Strings::CStr title, Strings::CStr name, int16_t font, int16_t size, int16_t lastItem,
                      int16_t left, int16_t bottom, int16_t width, int16_t height, int16_t layoutVersion);
template <size_t N>
bool InitializeRecord(DialogRecord& dialog, ItemVector (&items)[N], bool configurable, bool storable,
                      Strings::CStr title, Strings::CStr name, int16_t font, int16_t size, int16_t lastItem,
                      int16_t left, int16_t bottom, int16_t width, int16_t height, int16_t layoutVersion) {
  return InitializeRecord(dialog, items, static_cast<int32_t>(N) - 1, configurable, storable, title, name, font, size,
                          lastItem, left, bottom, width, height, layoutVersion);
}
// Resets item 0..LastItem to the defaults; marks the dialog UpdatePending.
void InitializeItemField(DialogRecord& dialog, int32_t item, int16_t font, int16_t size);
// size * 13 / 10, the fraction discarded.
int32_t DefaultLineSpacing(int32_t size);
// The address of the least significant byte of the variable at address
// whose last byte has index highIndex.
void* LowByteAdr(void* address, int32_t highIndex);

// ---- item definition ----
void FillTextField(DialogRecord& dialog, int32_t item, uint8_t kind, Strings::CStr name, bool macro,
                   Strings::CStr text, int16_t left, int16_t bottom, int16_t width, int16_t height);
void FillItemField(DialogRecord& dialog, int32_t item, uint8_t kind, Strings::CStr name, bool macro,
                   Strings::CStr text, int16_t left, int16_t bottom, int16_t width, int16_t height, int16_t textLeft,
                   int16_t textBase, int16_t size, uint8_t style, uint8_t alignment, bool inverted, int16_t red,
                   int16_t green, int16_t blue);
void FillPaneRect(DialogRecord& dialog, int32_t item, int16_t left, int16_t width, int16_t height);
// text: the variable (capacity highIndex + 1) or nil for the item's own Text.
void FillEdittextField(DialogRecord& dialog, int32_t item, char* text, int16_t highIndex);
void FillDragField(DialogRecord& dialog, int32_t item, Strings::CStr unit, uint8_t numberFormat, uint8_t valueKind,
                   int16_t length, int16_t digits, double increment, double min, double max, double scale,
                   bool relativeSteps, uint8_t zeroText);
void FillProcField(DialogRecord& dialog, int32_t item, void* value, DialogTypes::NoArgProc executeProc,
                   DialogTypes::NoArgProc updateProc);
void SetCommandKey(DialogRecord& dialog, int32_t item, uint8_t code, char character, uint8_t modifiers,
                   bool anyModifier, bool frontOnly);
void SetListCommandKeys(DialogRecord& dialog, int32_t item, uint8_t incCode, char incChar, uint8_t decCode,
                        char decChar, uint8_t modifiers, bool anyModifier, bool frontOnly);
void RepositionItem(DialogRecord& dialog, int32_t item, int16_t dx, int16_t dy);
void CreateItemWindow(DialogRecord& dialog, int32_t item);
// Graphics::SetFont with the size multiplied by MacEnv::FontFactor.
void SetFont(Graphics::GraphicsWindow* window, int16_t font, int16_t size, uint8_t style);

// ---- panes and groups ----
void SetPaneOwner(DialogRecord& dialog, int16_t pane, int32_t item);
void SetGroupOwner(DialogRecord& dialog, int16_t group, int32_t item);
void SetPaneRange(DialogRecord& dialog, int16_t pane, int32_t first, int32_t last);
void SetGroupRange(DialogRecord& dialog, int16_t group, int32_t first, int32_t last);

// ---- pop-up lists (kinds 13, 14); entries count from 1 ----
void CreateMenuList(DialogRecord& dialog, int32_t item, Strings::CStr unit);
void AddListItem(DialogRecord& dialog, int32_t item, Strings::CStr text);
void GetListText(DialogRecord& dialog, int32_t item, int16_t entry, Strings::Str text);
void ChangeListText(DialogRecord& dialog, int32_t item, int16_t entry, Strings::CStr text);
void EnableItemInList(DialogRecord& dialog, int32_t item, int16_t entry, bool enable);
bool ItemEnabled(DialogRecord& dialog, int32_t item, int16_t entry);
// Deletes an entry; later entries move up, texts and flags with them.
void RemoveItemFromList(DialogRecord& dialog, int32_t item, int16_t entry);

// ---- values ----
void CheckOneValue(DialogRecord& dialog, int32_t item);
void CheckAllValues(DialogRecord& dialog);
// Typed text to a value: an integer (isReal FALSE: the whole text's number,
// "1e9" and "1k" included, else the integer it starts with; a fraction is
// not a number there) or a real with an
// engineering prefix, divided by scale and kept in min..max (out of range:
// FALSE after an alert, or the nearer limit without one). Not a number:
// FALSE, value unchanged. NaN and infinities are handed back unscaled.
bool CheckNumber(Strings::CStr text, double min, double max, double scale, double& value, bool isReal,
                 bool alertOutOfRange);

// ---- window position and zoom ----
void UpdateWindowPosition(DialogRecord& dialog);
void GetDialogPosition(DialogRecord& dialog, int32_t& left, int32_t& top, int32_t& width, int32_t& height);
void SetMaxZoom(DialogRecord& dialog, int16_t left, int16_t top, int16_t width, int16_t height, bool scaled,
                bool zoomed);

// ---- text utilities ----
// The short display text of a key ("com-S", "op-F2"); FALSE and empty for a
// code outside 2..47.
bool KeyToString(uint8_t code, char character, uint8_t modifiers, Strings::Str text);
void CopyString(Strings::CStr source, Strings::Str target, int32_t sourceWidth, int32_t targetSize);

void ModuleInit();

}  // namespace ModDialogUt
