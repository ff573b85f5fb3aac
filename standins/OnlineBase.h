// OnlineBase (stand-in): the online analysis's switch between the method
// pool and the assigned pool, until the online analysis exists (settable).
#pragma once

namespace OnlineBase {

// TRUE when analysis methods come from the assigned pool.
extern bool UseAssignedPool;

void ModuleInit();

}  // namespace OnlineBase
