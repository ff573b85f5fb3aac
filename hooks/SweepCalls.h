// SweepCalls: sweep acquisition (`acquisition/sweeps/`) as the amplifier
// layers and the I/O Control window reach it: whether a gap-free
// acquisition runs (`GapFree::IsAcquiring`), the stimulus generator's
// reset when the Amplifier window comes to the front (`StimGen::Reset`),
// and its rule for running a short acquisition in immediate (waiting) mode
// (`StimGen::ImmediateMode`, `StimGen::ImmediateLimit`) that the test dovur
// follows.
//
// `GapFree::InstallSweepCalls` hands those procedures to `SetProcs` at
// start-up; their modules describe them. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing and a question answers FALSE.
#pragma once

#include <cstdint>

namespace SweepCalls {

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // GapFree
  bool (*IsAcquiring)();
  // StimGen
  void (*Reset)();
  void (*ModuleInit)();
  bool (*ImmediateMode)(double duration, bool allowSelection);
  double (*ImmediateLimit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- GapFree -------------------------------------------------------------------------
bool IsAcquiring();

// ---- StimGen -------------------------------------------------------------------------
void Reset();
// Whether an acquisition of that duration (s) runs in immediate mode; FALSE
// until installed.
bool ImmediateMode(double duration, bool allowSelection);
// The longest acquisition (s) that runs in immediate mode; 0 until installed.
double ImmediateLimit();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace SweepCalls
