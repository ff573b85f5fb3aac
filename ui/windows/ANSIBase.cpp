/*
 * Keeps the last key event's three bytes, all zero at start.
 */
#include "ui/windows/ANSIBase.h"

namespace ANSIBase {

uint8_t LastKeyCode = 0;
uint8_t LastCharacter = 0;
uint8_t LastModifiers = 0;

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ANSIBase
