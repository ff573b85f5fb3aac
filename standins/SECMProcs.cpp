// SECMProcs (stand-in): see SECMProcs.h.
#include "standins/SECMProcs.h"
#include "config/Setup.h"
#include "standins/StandinCalls.h"

namespace SECMProcs {

bool ProcessSettings(bool) { return true; }
void SetInitSettings() {}
void ScaleAllDialogPos(bool) {}

}  // namespace SECMProcs

namespace SECMProcs {

void PeriodicTask() {}

}  // namespace SECMProcs

namespace SECMProcs {

void Activate() {
  StandinCalls::Record("SECMProcs::Activate");
  Setup::Settings.SECM = false;
}
void Deactivate() { StandinCalls::Record("SECMProcs::Deactivate"); }

}  // namespace SECMProcs
