// SetupParams (stand-in): see SetupParams.h.
#include "standins/SetupParams.h"

namespace SetupParams {

Record Settings{};

void ModuleInit() {}

}  // namespace SetupParams
