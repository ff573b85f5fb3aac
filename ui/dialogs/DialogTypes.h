// DialogTypes: the records of the dialog framework.
//
// Every window of the program is a dialog: a `DialogRecord` that owns a
// window, a character terminal and a table of `DialogItem` records which the
// framework draws and operates itself. The owning window module declares the
// record and its `ItemVector` as module variables, prepares them with
// `ModDialogUt::InitializeRecord`, fills the items and opens the dialog with
// `ModDialog::Initialize`.
//
// Records live in memory only; nothing here is written to a file byte for
// byte (the layout files have their own format). Pointers are one machine
// word; nothing depends on their size.
//
// Also here: the macro step `MacroItem`, the item and value kinds, the key
// codes of the program's key events, the procedure types, and the typed
// access to an item's value variable (`ValueAsReal`, `StoreReal`).
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitRegions.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace ANSITerm {
struct Terminal;
}

namespace DialogTypes {

using RGBColor = ToolkitTypes::RGBColor;
using Rect = ToolkitTypes::Rect;
using WindowParameters = ModWindow::WindowParameters;

// ---- key codes of a key event (code, character, modifiers) ----------------
inline constexpr uint8_t KeyNone = 0;
inline constexpr uint8_t KeyHandled = 1;
inline constexpr uint8_t KeyCharacter = 2;
inline constexpr uint8_t KeyCursorUp = 3, KeyCursorDown = 4, KeyCursorLeft = 5, KeyCursorRight = 6;
inline constexpr uint8_t KeyNumeric0 = 7, KeyNumeric9 = 16;
inline constexpr uint8_t KeyEnter = 17;
inline constexpr uint8_t KeyNumericMinus = 18, KeyNumericPlus = 19, KeyNumericPoint = 20;
inline constexpr uint8_t KeyNumericClear = 21, KeyNumericEqual = 22, KeyNumericDivide = 23;
inline constexpr uint8_t KeyNumericMultiply = 24;
inline constexpr uint8_t KeyF1 = 25, KeyF15 = 39;
inline constexpr uint8_t KeyHome = 40, KeyEnd = 41, KeyPageUp = 42, KeyPageDown = 43;
inline constexpr uint8_t KeyHelp = 44, KeyInsert = 45, KeyDeleteLeft = 46, KeyDeleteRight = 47;
inline constexpr uint8_t KeyMouse = 48, KeyDoubleMouse = 49, KeyTripleMouse = 50, KeyMouseStillDown = 51;
inline constexpr uint8_t KeyDeactivate = 52, KeyActivate = 53, KeyUpdate = 54, KeyWindow = 55;
inline constexpr uint8_t KeyMoved = 56, KeyIconize = 57, KeyResized = 58, KeyShowWindow = 59;
inline constexpr uint8_t KeyWindowClose = 60, KeyMenuBar = 61, KeyOSEvent = 62;

// Modifier bits of a key event.
inline constexpr uint8_t ModCommand = 1, ModShift = 2, ModCapsLock = 4, ModOption = 8, ModControl = 16;
inline constexpr uint8_t ModAll = 31;

// ---- item kinds --------------------------------------------------------------
enum ItemKind : uint8_t {
  KindNotKnown = 0,
  KindButton = 1,
  KindSwitch = 2,
  KindRadioButton = 3,
  KindCheckBox = 4,
  KindMultiCheck = 5,
  KindText = 6,
  KindFramedText = 7,
  KindFramedNumber = 8,
  KindFramedBool = 9,
  KindDrag = 10,
  KindDrag2 = 11,
  KindEditText = 12,
  KindList = 13,
  KindFramedList = 14,
  KindOffscreen = 15,
  KindGWindow = 16,
  KindUser = 17,
  KindPane = 18,
};
inline constexpr uint8_t kLastKind = 18;

// ---- value kinds: the type of the variable behind an item's Value ------------
enum ValueKind : uint8_t {
  ValueReal = 0,    // 64-bit real
  ValueReal32 = 1,  // 32-bit real
  ValueInt32 = 2,
  ValueInt16 = 3,
  ValueSet16 = 4,
  ValueBool = 5,
  ValueByte = 6,    // 0..255
  ValueText = 7,    // a character array whose highest index is Length
  ValueWord16 = 8,  // unsigned 16-bit word, 0..65535 (a set of 16 lines read as a number)
};

struct DialogRecord;
struct DialogItem;

// ---- procedure types -----------------------------------------------------------
using NoArgProc = void (*)();
using ItemProc = void (*)(int32_t item);
using ItemBoolProc = bool (*)(int32_t item);
using KeyFilterProc = void (*)(uint8_t& code, uint8_t& character, uint8_t& modifiers);
using EventFilterProc = void (*)(ANSITerm::Terminal* terminal, DialogRecord* dialog, uint8_t& code,
                                 uint8_t& character, uint8_t& modifiers, bool fromMainLoop);
using RecordProcType = void (*)(DialogRecord* dialog, int32_t item);
using AuditBeforeProcType = bool (*)(DialogRecord* dialog, int32_t item);
using AuditAfterProcType = void (*)(DialogRecord* dialog, int32_t item);
using DialogProc = void (*)(DialogRecord& dialog);

// ---- one macro step ------------------------------------------------------------
// The value in the form of the item's value kind: reals, integers, a boolean,
// or a 16-bit word with a second word (the set and its box number, a list
// entry and the list's toggle set).
union MacroValue {
  double real;
  float real32;
  int32_t int32;
  struct {
    int16_t word;
    int16_t second;
  } pair;
  bool boolean;
  uint8_t bytes[8];
};

struct MacroItem {
  char name[80];      // the dialog's macro name, "@" for a menu step
  MacroValue value;   // the item's value; a menu step's item number in int32
  char text[80];      // a text item's value; a menu step's menu name
  int32_t menu;       // a menu step's menu handle
  int16_t item;       // -2 menu, -1 key, 0 no step, 1.. an item
  uint8_t modifiers;
  uint8_t keyCode;
  uint8_t keyChar;
  bool anyModifiers;
  bool frontOnly;
  bool keyAssignment;
  bool secondKey;
};

// Clears a step: every field zero.
void ClearMacroItem(MacroItem& step);

// ---- items -----------------------------------------------------------------------
// One entry of a list: the text and its enabled flag, 80 bytes.
struct ListEntry {
  char text[78];
  bool enabled;
  char spare;
};

// The kind-specific part of an item (80 bytes), one layout per group of
// kinds. The on colour (`highColor`) lies at byte 16 in every layout that
// has one.
struct DragPart {  // kind 10; 40 bytes without gaps
  double increment;
  double startFactor;
  double factor;
  double factorStep;
  int16_t stepRun;
  int16_t pixelsPerStep;
  int16_t runLimit;
  uint8_t dragState;
  bool reverse;
};
struct CaptionPart {  // kinds 1, 2, 18 (and drag2's caption at byte 0)
  char* captionPtr;
  Rect paneRect;  // pane riders: the pane area below the rider
  RGBColor highColor;
};
struct Drag2Part {  // kind 11
  char* captionPtr;
  int32_t spare;
  int16_t targetA;  // byte 12: the item moved horizontally
  int16_t targetB;  // byte 14: the item moved vertically
};
struct BoxPart {  // kinds 3, 4, 5
  Rect boxRect;
  int16_t boxPitch;
  int16_t labelGap;
  int16_t lastBit;
  int16_t firstLabel;
  bool offValue;
};
struct ListPart {  // kinds 13, 14
  ToolkitMenus::MenuRef menu;
  ListEntry* entries;
  uint16_t* toggleSet;
  uint16_t ownToggleSet;
  int16_t firstToggle;
  int16_t menuId;
  int16_t entryCount;
  int16_t entryCapacity;
  uint8_t firstMarkable;
  char decKeyChar;
  uint8_t decKeyCode;
};
struct WindowPart {  // kinds 9, 15, 16, 17
  Graphics::GraphicsWindow* offscreen;
  Graphics::GraphicsWindow* graphics;
  RGBColor highColor;
};
union KindPart {
  KindPart() : raw{} {}
  char label[80];  // kind 8
  DragPart drag;
  CaptionPart caption;
  Drag2Part drag2;
  BoxPart box;
  ListPart list;
  WindowPart window;
  uint8_t raw[80];
};
static_assert(sizeof(KindPart) == 80, "the kind-specific part is 80 bytes");
static_assert(sizeof(DragPart) == 40, "the drag layout is 40 bytes without gaps");

struct DialogItem {
  uint8_t kind;
  uint8_t valueKind;
  char keyChar;
  uint8_t keyCode;
  bool executable;
  bool visible;
  bool enabled;
  bool editOnClick;
  char name[80];
  char text[80];
  char unit[8];
  int16_t textLeft;
  int16_t textBase;
  int16_t font;
  int16_t size;
  uint8_t style;
  uint8_t alignment;  // 0 left, 1 centre, 2 right, 3 last
  bool inverted;
  uint8_t numberFormat;  // 0 integer, 1 fixed, 2 scientific, 3 engineering
  uint8_t zeroText;      // 0 number, 1 "Off", other "---"
  bool highlighted;
  bool anyModifier;
  int16_t length;
  int16_t digits;
  int16_t lineSpacing;
  bool password;
  uint8_t keyModifiers;
  bool frontOnly;
  bool macro;
  RGBColor backColor;
  bool executeAlways;
  bool actOnPress;
  // Drag items: a typed entry confirmed with the value the item shows runs
  // the execute procedure too (a number that starts something, not a
  // setting that only changes).
  bool executeOnEntry;
  void* value;
  double scale;
  alignas(8) uint8_t ownValue[8];
  double min;
  double max;
  KindPart part;
  NoArgProc executeProc;
  ItemProc loopProc;
  NoArgProc updateProc;
  ItemProc drawProc;
  Rect rect;
  int32_t helpIndex;
  int16_t pane;
  int16_t group;
  int16_t markFirst;
  int16_t markLast;
  int16_t ownedPane;
  int16_t ownedGroup;
  uint8_t accessLevel;
  bool hidden;
};

// The on colour of kinds 1, 2, 9, 15..18.
RGBColor& HighColor(DialogItem& item);

// A module's table of item pointers, entries 0 to at least LastItem.
using ItemVector = DialogItem*;

// ---- the dialog --------------------------------------------------------------------
struct DialogRecord {
  char tag[8];
  int16_t layoutVersion;
  int16_t lastItem;
  int16_t editItem;
  int16_t lastKeyItem;
  bool open;
  bool contentsShown;
  bool commandKeysOn;
  bool configurable;
  bool storable;
  bool packed;
  bool visible;
  bool resizable;
  bool done;
  bool cancelled;
  bool frontOnly;
  bool inFront;
  bool active;
  bool hiddenByIconWindow;
  bool updatePending;
  uint8_t windowKind;
  Graphics::GraphicsWindow* window;
  ToolkitWindows::WindowRef macWindow;
  ToolkitRegions::RgnHandle workRegion;
  ANSITerm::Terminal* terminal;
  DialogRecord* prev;
  DialogRecord* next;
  Buffer::NamedBuffer itemBuffer;
  ItemVector* items;
  ItemBoolProc helpProc;
  ItemProc itemProc;
  NoArgProc activateProc;
  NoArgProc deactivateProc;
  KeyFilterProc beforeFilter;
  KeyFilterProc notProcessedFilter;
  KeyFilterProc afterFilter;
  NoArgProc updateProc;
  ItemBoolProc closeProc;
  ItemBoolProc broadcastProc;
  ItemBoolProc mayExecuteProc;
  MacroItem lastValue;
  WindowParameters position;
  WindowParameters packedPosition;
  char name[80];
  char idName[80];
  int16_t activePane;
};

// Item n of an open or prepared dialog; nil outside 0..LastItem or when the
// table entry is nil.
DialogItem* ItemOf(DialogRecord& dialog, int32_t n);
// TRUE for an item number 1..LastItem with a record.
bool ValidItem(DialogRecord& dialog, int32_t n);

// ---- the item's value variable -------------------------------------------------------
// The value as a real, by value kind: a bool counts 1 when it holds 1, else
// 0; a set or a text counts 0. 0 without a value variable.
double ValueAsReal(const DialogItem& item);
// Stores a number by value kind: reals as they are; int32, int16 and byte
// rounded (halves away from zero) and clamped to the type's range; a bool
// TRUE when above 0. NaN and infinities are refused (FALSE) for the integer,
// byte and bool kinds; sets and texts are not written (FALSE).
[[nodiscard]] bool StoreReal(DialogItem& item, double value);
// The 16-bit set, bool and byte views of the value variable.
uint16_t ValueAsSet(const DialogItem& item);
void StoreSet(DialogItem& item, uint16_t set);
uint8_t ValueAsByte(const DialogItem& item);
void StoreByte(DialogItem& item, uint8_t value);
// The text variable of a text item (capacity Length + 1); nil otherwise.
char* TextVariable(DialogItem& item);

void ModuleInit();

}  // namespace DialogTypes
