// SECMProcs: the interface through which the program reaches a scanning
// electrochemical microscope (the Mirelt instrument).
//
// This program has no microscope: every procedure does nothing or gives a
// fixed answer, and the "SECM" configuration switch cannot stay on (cleared
// at start-up; switching it on clears it again with the alert "Not
// implemented in this version."). The callers and what they expect are
// fixed.
#pragma once

#include <cstdint>

#include "records/SECMFiles.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProtBase {
struct MireltParams;
}

namespace Vivero {
struct SeriesRecord;
}

namespace SECMProcs {

// The microscope's current scan parameters; cleared by InitAllModules.
extern SECMFiles::ScanRecord ScanParams;

// Module initialisation: clears the scan parameters.
void InitAllModules();
// The start-up step "Initializing Mirelt ...": clears the "SECM" switch; TRUE.
bool InitDialog();
// The Configuration window's "SECM" switch: Activate clears it again and
// shows "Not implemented in this version."; Deactivate does nothing.
void Activate();
void Deactivate();
void SetInitSettings();
// No keys; TRUE.
bool ProcessSettings(bool toDisk);
// Returns the flag.
bool ScaleAllDialogPos(bool capture);
void AppendMenu();
void PeriodicTask();
void ProtocolStart();
void ProtocolStop();
// The protocol's "Mirelt" event: not executed (FALSE).
bool SECM_Event(const ProtBase::MireltParams& params);
// The scan kinds of the "Mirelt" pane: none.
void SECM_AddScanList(DialogTypes::DialogRecord& dialog, int32_t item);
// No focus axis: FALSE.
bool HasFocusAxis();
// The Break command: no scan to abort.
void AbortExecution();
void Stop();
void Shutdown();
void GetSeriesParam(Vivero::SeriesRecord* series);
// No microscope positions: FALSE, value left as the caller set it.
bool GetParam(int32_t index, double& value);
void ShowTraceParams(const void* series, const void* trace);

}  // namespace SECMProcs
