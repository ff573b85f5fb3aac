// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

namespace ControlDialog {

bool Aborted() { return false; }
void ModuleInit() {}

}  // namespace ControlDialog
