// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

#include "records/StimBase.h"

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
bool Terminate = false;
void SetStatus(uint8_t status) {
  StimBase::State.ProgramStatus = status;
  if (status >= StimBase::StatusQuit) Terminate = true;
}

void ModuleInit() {}

}  // namespace ControlDialog
