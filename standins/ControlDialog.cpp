// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

namespace ControlDialog {

bool Aborted() { return false; }
int32_t RunningAverage = 1;
void ActivateStore() {}
void UpdateComment() {}

namespace {
bool hardwareAccess = true;
}  // namespace

bool AllowHardwareAccess() { return hardwareAccess; }
void SetAllowHardwareAccess(bool allowed) { hardwareAccess = allowed; }
DialogTypes::DialogRecord Dialog{};
int32_t TimerTicks = 0;
void TimerTick() { ++TimerTicks; }
void ModuleInit() {}

}  // namespace ControlDialog
