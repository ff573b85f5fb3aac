// SECMProcs: see SECMProcs.h.
#include "electrochem/scan/SECMProcs.h"

#include "config/Setup.h"
#include "ui/windows/Alert.h"

namespace SECMProcs {

SECMFiles::ScanRecord ScanParams{};
CallCounts Counts{};

void InitAllModules() { ScanParams = SECMFiles::ScanRecord{}; }

bool InitDialog() {
  Setup::Settings.SECM = false;
  return true;
}

void Activate() {
  ++Counts.Activate;
  Setup::Settings.SECM = false;
  Alert::OK("Not implemented in this version.");
}

void Deactivate() { ++Counts.Deactivate; }

void SetInitSettings() {}
bool ProcessSettings(bool) { return true; }
bool ScaleAllDialogPos(bool capture) { return capture; }
void AppendMenu() {}
void PeriodicTask() {}
void ProtocolStart() { ++Counts.ProtocolStart; }
void ProtocolStop() { ++Counts.ProtocolStop; }

bool SECM_Event(const ProtBase::MireltParams&) {
  ++Counts.SECM_Event;
  return false;
}

void SECM_AddScanList(DialogTypes::DialogRecord&, int32_t) {}
bool HasFocusAxis() { return false; }
void AbortExecution() { ++Counts.AbortExecution; }
void Stop() {}
void Shutdown() {}
void GetSeriesParam(Vivero::SeriesRecord*) {}
bool GetParam(int32_t, double&) { return false; }
void ShowTraceParams(const void*, const void*) {}

}  // namespace SECMProcs
