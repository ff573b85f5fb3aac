// IOAmplCalls: see IOAmplCalls.h.
#include "acquisition/interface/iocontrol/IOAmplCalls.h"

namespace IOAmplCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// The table is copied whole, so the caller's Procs may be a temporary, and an entry left null in a
// later call drops the procedure installed before.
void SetProcs(const Procs& procs) { installed = procs; }

// The null test comes first and short-circuits, so before the install the answer is FALSE and the
// window's DAC output and input reading skip the board.
bool EnableVrl() { return installed.EnableVrl != nullptr && installed.EnableVrl(); }
void OutputDigital(uint16_t word) {
  if (installed.OutputDigital != nullptr) installed.OutputDigital(word);
}
void SetVHold() {
  if (installed.SetVHold != nullptr) installed.SetVHold();
}
void UpdateElectrodeArea() {
  if (installed.UpdateElectrodeArea != nullptr) installed.UpdateElectrodeArea();
}
void UpdateGain() {
  if (installed.UpdateGain != nullptr) installed.UpdateGain();
}
double CheckBounds(double value, const Digitizer::LookupTable& table) {
  return installed.CheckBounds != nullptr ? installed.CheckBounds(value, table) : value;
}
bool IsStimDac(int32_t dac) { return installed.IsStimDac != nullptr && installed.IsStimDac(dac); }
// A refresh procedure handed over before the install is dropped, not kept for later, so SetProcs
// has to run first.
void SetRefreshProc(RefreshProc proc) {
  if (installed.SetRefreshProc != nullptr) installed.SetRefreshProc(proc);
}
void AllParameters(double r, bool readAll, bool showR, bool noDovur) {
  if (installed.AllParameters != nullptr) installed.AllParameters(r, readAll, showR, noDovur);
}
void ForceNextUpdate() {
  if (installed.ForceNextUpdate != nullptr) installed.ForceNextUpdate();
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace IOAmplCalls
