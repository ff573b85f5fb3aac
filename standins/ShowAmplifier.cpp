// ShowAmplifier (stand-in): see ShowAmplifier.h.
#include "standins/ShowAmplifier.h"

namespace ShowAmplifier {

int32_t ListCalls = 0;
void ListState() { ++ListCalls; }
int32_t ClipboardCalls = 0;
void ToClipboard() { ++ClipboardCalls; }

}  // namespace ShowAmplifier
