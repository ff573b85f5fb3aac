// ShowViveroBase: see ShowViveroBase.h.
#include "replay/ShowViveroBase.h"

namespace ShowViveroBase {

// Holds the single copy of the window's items, flag groups and listing switches; its accessors
// check the position, so a wrong one reads as off or empty.
ValueItem ItemVector[kItems + 1] = {};
uint8_t WriteFlags[kFlagBytes] = {};
// Group 1 is in use until this pointer is moved.
uint8_t* FlagsPtr = WriteFlags;
int32_t MinStringLength = 16;
bool QuoteString = true;
bool WriteToFile = false;
bool WriteToClip = false;
Buffer::NamedBuffer PasteBuffer = nullptr;
int32_t TitleItemsList[kItems + 1] = {};

bool Flag(int32_t position) { return position >= 0 && position < kGroupBytes && FlagsPtr[position] != 0; }

void SetFlag(int32_t position, bool on) {
  if (position >= 0 && position < kGroupBytes) FlagsPtr[position] = on ? 1 : 0;
}

char* Title(int32_t position) {
  static char none[80];
  if (position < 0 || position >= kItems) {
    // The returned pointer is writable, so the shared buffer is emptied again for a bad position.
    none[0] = 0;
    return none;
  }
  return ItemVector[position + 1].Text;
}

void ClearItems() {
  for (ValueItem& it : ItemVector) it = ValueItem{};
  for (int32_t& p : TitleItemsList) p = 0;
}

void ModuleInit() {}

}  // namespace ShowViveroBase
