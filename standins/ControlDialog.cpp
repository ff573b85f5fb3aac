// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

#include "standins/StandinCalls.h"

namespace ControlDialog {

bool Aborted() { return false; }
int32_t RunningAverage = 1;
void ActivateStore() {}
void UpdateComment() {}
void SetStatus(int32_t) { StandinCalls::Record("ControlDialog::SetStatus"); }
void UpdateStatus() { StandinCalls::Record("ControlDialog::UpdateStatus"); }

namespace {
bool hardwareAccess = true;
}  // namespace

bool AllowHardwareAccess() { return hardwareAccess; }
void SetAllowHardwareAccess(bool allowed) { hardwareAccess = allowed; }
void ModuleInit() {}

}  // namespace ControlDialog
