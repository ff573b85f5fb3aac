// ANSIBase: the last key event returned by the event source.
//
// A key event is the triple (key code, character, modifiers) that every
// window, filter and macro handles; see ANSIEvents.h for the codes.
#pragma once

#include <cstdint>

namespace ANSIBase {

extern uint8_t LastKeyCode;
extern uint8_t LastCharacter;
extern uint8_t LastModifiers;

void ModuleInit();

}  // namespace ANSIBase
