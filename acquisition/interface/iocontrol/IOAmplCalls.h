// IOAmplCalls: the amplifier as the I/O Control window reaches it: the
// interface gate and digital output of the facade (`Amplifier`), the gain
// table's bounds (`Lookups`), the model-9/10 boards' stimulus DACs (`Qor9n`)
// and the monitor's readings with their window refresh (`Monitor`).
//
// Those modules (in `amplifier/control/`, above this window) own all of it
// and describe each procedure; `Amplifier::InstallIOAmplCalls` hands their
// procedures to `SetProcs` at start-up. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing and a question answers FALSE (`CheckBounds`: the value itself).
#pragma once

#include <cstdint>

#include "records/Digitizer.h"

namespace IOAmplCalls {

// The window refresh the monitor calls after each update.
using RefreshProc = void (*)();

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // Amplifier
  bool (*EnableVrl)();
  void (*OutputDigital)(uint16_t word);
  void (*SetVHold)();
  void (*UpdateElectrodeArea)();
  void (*UpdateGain)();
  // Lookups
  double (*CheckBounds)(double value, const Digitizer::LookupTable& table);
  // Qor9n
  bool (*IsStimDac)(int32_t dac);
  // Monitor
  void (*SetRefreshProc)(RefreshProc proc);
  void (*AllParameters)(double r, bool readAll, bool showR, bool noDovur);
  void (*ForceNextUpdate)();
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- Amplifier -----------------------------------------------------------------------
bool EnableVrl();
void OutputDigital(uint16_t word);
void SetVHold();
void UpdateElectrodeArea();
void UpdateGain();

// ---- Lookups -------------------------------------------------------------------------
double CheckBounds(double value, const Digitizer::LookupTable& table);

// ---- Qor9n ---------------------------------------------------------------------------
bool IsStimDac(int32_t dac);

// ---- Monitor -------------------------------------------------------------------------
void SetRefreshProc(RefreshProc proc);
void AllParameters(double r, bool readAll, bool showR, bool noDovur);
void ForceNextUpdate();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace IOAmplCalls
