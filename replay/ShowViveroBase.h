// ShowViveroBase: the shared state of the Parameters window: its items, the
// four flag groups and the switches of the parameter listings.
//
// A field at position N (21, 24 ... 924) is three items: the value item N,
// the title check box N + 1 (its value is flag N, the field's write flag)
// and the line-break check box N + 2 (flag N + 1). The level headers at
// L = 927 ... 945 are the level check box L (flag L), the "Titles" check
// box L + 1 (flag L + 1) and the caption L + 2.
//
// WriteFlags holds four groups of 1024 bytes; flag N of group g (1..4) is
// byte (g - 1) * 1024 + N. Bytes 0..20 of a group are no flags; those of
// group 1 keep the window state (0: defaults applied, 2: collapsed view
// shown, 3..6: the active group, 7: the info listings' group entry).
#pragma once

#include <cstdint>

#include "base/Buffer.h"

namespace ShowViveroBase {

inline constexpr int32_t kItems = 955;
inline constexpr int32_t kGroupBytes = 1024;
inline constexpr int32_t kFlagBytes = 4 * kGroupBytes;
inline constexpr int32_t kFirstField = 21, kLastField = 924;
inline constexpr int32_t kFirstLevel = 927, kLastLevel = 945;
// The amplifier section: its rows, "List with Traces" and its title items.
inline constexpr int32_t kFirstAmplItem = 756, kLastAmplItem = 929;

enum class ItemKind : uint8_t { NotKnown, Button, Pane, Switch, List, Text, CheckBox, FramedText, FramedNumber, User };

struct ValueItem {
  ItemKind Kind;
  bool Defined;
  bool Enabled;
  bool Visible;
  bool Executable;
  bool Macro;          // recorded and played back by name
  bool Bold;
  bool TextOnly;       // a check box drawn as its caption only (collapsed view)
  bool Centred;
  bool RightJustified;
  bool AlwaysExecute;  // the procedure runs even when the value stays
  bool IsNumber;       // a number item: IsInteger selects IntValue, else Value
  bool IsInteger;
  bool DirectEntry;
  uint8_t NumberFormat, Length, Digits;
  char Name[40];
  char Text[80];
  char Unit[9];
  double Value;
  int32_t IntValue;
  // Rectangle: left and bottom edge, width, height (the top is bottom - height).
  int16_t Left, Bottom, Width, Height;
  uint16_t Background[3];  // own background colour (red, green, blue) when OwnBackground
  bool OwnBackground;
  uint16_t Colour[3];      // caption colour of the level check boxes
  uint8_t* FlagPtr;  // check boxes and switches: the byte they show
  int8_t Pane;       // 0: shown in every pane, else the pane (1..7) that shows it
};
extern ValueItem ItemVector[kItems + 1];

extern uint8_t WriteFlags[kFlagBytes];
// The group that every flag test consults.
extern uint8_t* FlagsPtr;
bool Flag(int32_t position);
void SetFlag(int32_t position, bool on);
// The byte of group 1 (window state).
inline uint8_t& State(int32_t byte) { return WriteFlags[byte]; }
// The caption of the field's title check box (item position + 1).
char* Title(int32_t position);

// Listing switches.
extern int32_t MinStringLength;
extern bool QuoteString;
extern bool WriteToFile;
extern bool WriteToClip;
extern Buffer::NamedBuffer PasteBuffer;
// Field positions in the order they were defined, ended by 0.
extern int32_t TitleItemsList[kItems + 1];

// Every item undefined and the list of positions empty (the flags stay).
void ClearItems();
void ModuleInit();

}  // namespace ShowViveroBase
