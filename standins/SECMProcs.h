// SECMProcs (stand-in): the scanning-probe extension's share of the
// configuration, empty in this build. Stand-in until electrochemistry
// exists.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace SECMProcs {

// No keys; TRUE.
bool ProcessSettings(bool toDisk);
// Shows the scan parameters of a replayed trace: recorded as
// "SECMProcs::ShowTraceParams".
void ShowTraceParams(const void* series, const void* trace);
void SetInitSettings();
void ScaleAllDialogPos(bool capture);

}  // namespace SECMProcs

namespace SECMProcs {

// The periodic task of the main event filter; nothing to do in the stand-in.
void PeriodicTask();
// Stops a running scanning-probe operation (the Break command); counted
// in AbortCalls.
void AbortExecution();
extern int AbortCalls;
// A protocol run starts or ends; recorded in StandinCalls
// ("SECMProcs::ProtocolStart", "SECMProcs::ProtocolStop").
void ProtocolStart();
void ProtocolStop();

}  // namespace SECMProcs

namespace ProtBase {
struct MireltParams;
}

namespace SECMProcs {

// The scanning-probe interface's handler of the protocol's Mirelt events:
// this build has no scanning probe, so it does nothing and answers the
// settable `SECM_EventAnswer` (FALSE). Counted for tests.
bool SECM_Event(const ProtBase::MireltParams& params);
extern bool SECM_EventAnswer;
int32_t SECM_EventCount();

}  // namespace SECMProcs

namespace SECMProcs {

// Switches the scanning-probe option on or off; this build has no scanning
// probe, so Activate clears the option again. Both are recorded in
// StandinCalls.
void Activate();
void Deactivate();

}  // namespace SECMProcs

namespace SECMProcs {

// The positioner has no focus axis in this build: FALSE.
bool HasFocusAxis();
// Appends the scan operations to a list item; this build has none.
void SECM_AddScanList(DialogTypes::DialogRecord& dialog, int32_t item);

}  // namespace SECMProcs
