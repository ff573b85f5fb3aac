// DialogUtils (stand-in): dialog helpers' start-up.
//
// Stand-in until the window layer's DialogUtils module exists: nothing to set up.
#pragma once

namespace DialogUtils {

void InitModule();

void ModuleInit();

}  // namespace DialogUtils
