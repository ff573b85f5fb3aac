// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

namespace ControlDialog {

bool Aborted() { return false; }

namespace {
bool hardwareAccess = true;
}  // namespace

bool AllowHardwareAccess() { return hardwareAccess; }
void SetAllowHardwareAccess(bool allowed) { hardwareAccess = allowed; }
void ModuleInit() {}

}  // namespace ControlDialog
