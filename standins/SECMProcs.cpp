// SECMProcs (stand-in): see SECMProcs.h.
#include "standins/SECMProcs.h"
#include "config/Setup.h"
#include "standins/StandinCalls.h"

namespace SECMProcs {

// Answers the scanning-probe calls of the rest of the program without any scanning probe behind
// them. Some calls are logged in StandinCalls, some are counted in variables here, and the others
// do nothing or return a fixed answer.
void ShowTraceParams(const void*, const void*) { StandinCalls::Record("SECMProcs::ShowTraceParams"); }


bool ProcessSettings(bool) { return true; }
void SetInitSettings() {}
void ScaleAllDialogPos(bool) {}

}  // namespace SECMProcs

namespace SECMProcs {

void PeriodicTask() {}
int AbortCalls = 0;
void AbortExecution() { ++AbortCalls; }
void ProtocolStart() { StandinCalls::Record("SECMProcs::ProtocolStart"); }
void ProtocolStop() { StandinCalls::Record("SECMProcs::ProtocolStop"); }

}  // namespace SECMProcs

namespace SECMProcs {

bool SECM_EventAnswer = false;

namespace {
int32_t secmEvents = 0;
}  // namespace

bool SECM_Event(const ProtBase::MireltParams& /*params*/) {
  // Counted whatever the answer is, so a test can tell a refused event from one that never
  // arrived.
  ++secmEvents;
  return SECM_EventAnswer;
}
int32_t SECM_EventCount() { return secmEvents; }

}  // namespace SECMProcs

namespace SECMProcs {

void Activate() {
  StandinCalls::Record("SECMProcs::Activate");
  // Clearing the setting here keeps the option from staying on after the user switches it on.
  Setup::Settings.SECM = false;
}
void Deactivate() { StandinCalls::Record("SECMProcs::Deactivate"); }

}  // namespace SECMProcs

namespace SECMProcs {

bool HasFocusAxis() { return false; }
void SECM_AddScanList(DialogTypes::DialogRecord&, int32_t) {}

}  // namespace SECMProcs
