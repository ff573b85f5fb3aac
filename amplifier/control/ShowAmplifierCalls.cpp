// ShowAmplifierCalls: see ShowAmplifierCalls.h.
#include "amplifier/control/ShowAmplifierCalls.h"

namespace ShowAmplifierCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

void ListState() {
  if (installed.ListState != nullptr) installed.ListState();
}
void ToClipboard() {
  if (installed.ToClipboard != nullptr) installed.ToClipboard();
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ShowAmplifierCalls
