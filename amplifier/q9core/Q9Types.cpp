/*
 * Defines the one shared working state record, which starts zeroed.
 */
#include "amplifier/q9core/Q9Types.h"

namespace Q9Types {

Q9StateRecord State{};

void ModuleInit() {}

}  // namespace Q9Types
