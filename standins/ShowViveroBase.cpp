// ShowViveroBase (stand-in): see ShowViveroBase.h.
#include "standins/ShowViveroBase.h"

#include "standins/ShowVivero.h"

namespace ShowViveroBase {

ValueItem ItemVector[kPositions] = {};
// Points at the first byte, so positions 0 to 1023 reach group 0 of the flags that
// ShowVivero::ProcessSettings reads and writes.
uint8_t* FlagsPtr = ShowVivero::WriteFlags;
bool WriteToClip = false;
Buffer::NamedBuffer PasteBuffer = nullptr;
std::vector<int32_t> TitleItems;

bool Flag(int32_t position) { return position >= 0 && position < kPositions && FlagsPtr[position] != 0; }

// A position out of range is ignored here, and Flag answers false for it.
void SetFlag(int32_t position, bool on) {
  if (position >= 0 && position < kPositions) FlagsPtr[position] = on ? 1 : 0;
}

void ClearItems() {
  for (ValueItem& it : ItemVector) it = ValueItem{};
  TitleItems.clear();
}

}  // namespace ShowViveroBase
