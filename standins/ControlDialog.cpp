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
int32_t PoolUpdates = 0;
int32_t LastExecuted = 0;
bool ExecAnswer = true;
void UpdatePGFPool() { ++PoolUpdates; }
bool ExecSequence(int32_t n) {
  LastExecuted = n;
  return ExecAnswer;
}

void ModuleInit() {}

}  // namespace ControlDialog
