// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

#include "records/StimBase.h"

namespace ControlDialog {

bool Aborted() { return false; }
int32_t RunningAverage = 1;
void ActivateStore() {}
void UpdateComment() { ++Recorded().comment; }

Redraws& Recorded() {
  static Redraws redraws;
  return redraws;
}
void SetStatus(uint8_t status) { StimBase::State.ProgramStatus = status; }
void SetWait(bool on) { SetStatus(on ? StimBase::StatusWait : StimBase::StatusRunning); }
void UpdateStatus() { ++Recorded().status; }
void ResetTimer() { ++Recorded().timer; }
const void* ShownSequence = nullptr;
void UpdateSeqPool(const void* sequence) { ShownSequence = sequence; }
int32_t OldRunningAverage = 0;
bool WaitingForTrigger = false;

namespace {
bool hardwareAccess = true;
}  // namespace

bool AllowHardwareAccess() { return hardwareAccess; }
void SetAllowHardwareAccess(bool allowed) { hardwareAccess = allowed; }
void ModuleInit() {}

}  // namespace ControlDialog
