// SweepCalls: see SweepCalls.h.
#include "hooks/SweepCalls.h"

namespace SweepCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Replaces the table as a whole, so an entry left null is uninstalled even if an earlier call had
// set it.
void SetProcs(const Procs& procs) { installed = procs; }

bool IsAcquiring() { return installed.IsAcquiring != nullptr && installed.IsAcquiring(); }
void Reset() {
  if (installed.Reset != nullptr) installed.Reset();
}

bool ImmediateMode(double duration, bool allowSelection) {
  return installed.ImmediateMode != nullptr && installed.ImmediateMode(duration, allowSelection);
}
// The fallback 0.0 agrees with ImmediateMode, which answers false for every duration while its
// entry is null.
double ImmediateLimit() { return installed.ImmediateLimit != nullptr ? installed.ImmediateLimit() : 0.0; }

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace SweepCalls
