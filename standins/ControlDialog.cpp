// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

namespace ControlDialog {

bool Aborted() { return false; }
int32_t RunningAverage = 1;
void ActivateStore() {}
void UpdateComment() {}
void ModuleInit() {}

}  // namespace ControlDialog
