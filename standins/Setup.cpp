// Setup (stand-in): see Setup.h.
#include "standins/Setup.h"

namespace Setup {

SettingsRecord Settings{};

void ModuleInit() {}

}  // namespace Setup
