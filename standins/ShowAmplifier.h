// ShowAmplifier (stand-in): the amplifier section of the Parameters window,
// which lists the amplifier state. Stand-in until that window exists: it
// counts the calls.
#pragma once

#include <cstdint>

namespace ShowAmplifier {

void ListState();
extern int32_t ListCalls;
// Copies the amplifier state as text to the clipboard (counted).
void ToClipboard();
extern int32_t ClipboardCalls;

}  // namespace ShowAmplifier
