// SECMProcs: see SECMProcs.h.
#include "electrochem/scan/SECMProcs.h"

#include "config/Setup.h"
#include "ui/windows/Alert.h"

namespace SECMProcs {

// Nothing in this file fills the record: it starts value-initialised, and InitAllModules puts it
// back to that state.
SECMFiles::ScanRecord ScanParams{};

void InitAllModules() { ScanParams = SECMFiles::ScanRecord{}; }

bool InitDialog() {
  Setup::Settings.SECM = false;
  return true;
}

void Activate() {
  // Cleared before the alert, so the setting is already off when the message appears.
  Setup::Settings.SECM = false;
  Alert::OK("Not implemented in this version.");
}

void Deactivate() {}

void SetInitSettings() {}
// The direction flag is ignored: with no keys to read or write, loading and saving both succeed.
bool ProcessSettings(bool) { return true; }
bool ScaleAllDialogPos(bool capture) { return capture; }
void AppendMenu() {}
void PeriodicTask() {}
void ProtocolStart() {}
void ProtocolStop() {}

bool SECM_Event(const ProtBase::MireltParams&) { return false; }

void SECM_AddScanList(DialogTypes::DialogRecord&, int32_t) {}
bool HasFocusAxis() { return false; }
void AbortExecution() {}
void Stop() {}
void Shutdown() {}
void GetSeriesParam(Vivero::SeriesRecord*) {}
bool GetParam(int32_t, double&) { return false; }
void ShowTraceParams(const void*, const void*) {}

}  // namespace SECMProcs
