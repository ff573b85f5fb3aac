// SweepCalls: see SweepCalls.h.
#include "hooks/SweepCalls.h"

namespace SweepCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

bool IsAcquiring() { return installed.IsAcquiring != nullptr && installed.IsAcquiring(); }
void Reset() {
  if (installed.Reset != nullptr) installed.Reset();
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace SweepCalls
