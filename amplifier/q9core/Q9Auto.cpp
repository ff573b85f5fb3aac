#include "amplifier/q9core/Q9Auto.h"

namespace Q9Auto {

Q9Types::Q9CFastTable CFastTable{};

void ModuleInit() {}

}  // namespace Q9Auto
