// OnlineBase (stand-in): see OnlineBase.h.
#include "standins/OnlineBase.h"

namespace OnlineBase {

bool UseAssignedPool = false;

void ModuleInit() {}

}  // namespace OnlineBase
