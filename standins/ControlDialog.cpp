// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

namespace ControlDialog {

bool Aborted() { return false; }
int32_t RunningAverage = 1;
void ActivateStore() {}
void UpdateComment() {}

namespace {
const char* status = "";
}  // namespace
void StartRunning(const char* text) { status = text != nullptr ? text : ""; }
void StopRunning() { status = ""; }
const char* RunningStatus() { return status; }

namespace {
bool hardwareAccess = true;
}  // namespace

bool AllowHardwareAccess() { return hardwareAccess; }
void SetAllowHardwareAccess(bool allowed) { hardwareAccess = allowed; }
void ModuleInit() {}

}  // namespace ControlDialog
