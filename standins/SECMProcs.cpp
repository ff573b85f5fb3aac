// SECMProcs (stand-in): see SECMProcs.h.
#include "standins/SECMProcs.h"

namespace SECMProcs {

bool ProcessSettings(bool) { return true; }
void SetInitSettings() {}
void ScaleAllDialogPos(bool) {}

}  // namespace SECMProcs

namespace SECMProcs {

void PeriodicTask() {}
int AbortCalls = 0;
void AbortExecution() { ++AbortCalls; }

}  // namespace SECMProcs
