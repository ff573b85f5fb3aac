// Stand-in; see LoopDialog.h.
#include "standins/LoopDialog.h"

namespace LoopDialog {

void InitModule() {}

void Shutdown() {}

void ModuleInit() {}

}  // namespace LoopDialog
