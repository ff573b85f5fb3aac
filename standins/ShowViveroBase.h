// ShowViveroBase (stand-in): the Parameters window's items and output flags,
// as far as the window's sections fill and read them. Stand-in until replay
// and parameters exist: the items are plain records addressed by position,
// the flags are the configuration's "WriteFlags" (group 0).
#pragma once

#include <cstdint>
#include <vector>

#include "base/Buffer.h"

namespace ShowViveroBase {

inline constexpr int32_t kPositions = 1024;

// One item of the window. A row at position n: the value item n, the title
// check box n + 1 (its flag n says the field is written), the line-end
// check box n + 2 (its flag n + 1 ends the line after the field).
struct ValueItem {
  bool Defined;    // built by the window's fill procedures
  bool Enabled;
  bool IsNumber;   // a draggable number, else a text
  char Name[40];   // the item's name
  char Title[40];  // the title check box's text
  char Text[80];   // a text item's text
  double Value;    // a number item's value
  char Unit[8];
  int16_t X, Y;
};
extern ValueItem ItemVector[kPositions];

// The output flags of the window (one byte per position).
extern uint8_t* FlagsPtr;
bool Flag(int32_t position);
void SetFlag(int32_t position, bool on);

// TRUE while the output goes to the clipboard text, which is collected in
// the paste buffer.
extern bool WriteToClip;
extern Buffer::NamedBuffer PasteBuffer;

// The positions of the rows, in the order they were built.
extern std::vector<int32_t> TitleItems;

// Every item undefined and the list of rows empty (the flags stay).
void ClearItems();

}  // namespace ShowViveroBase
