#include "amplifier/q9core/Q9Error.h"

namespace Q9Error {

uint8_t Error = kNone;

void ModuleInit() {}

}  // namespace Q9Error
