// ShowAmplifierCalls: the amplifier section of the Parameters window
// (`ShowAmplifier`, in `replay/` beside the window) as the amplifier layers
// reach it: the working state listed in the Notebook ("List State") and the
// Amplifier window's Copy.
//
// `ShowAmplifier::InstallShowAmplifierCalls` hands its procedures to
// `SetProcs` at start-up. Every procedure here calls the installed one of
// the same name; until one is installed a call does nothing.
#pragma once

#include <cstdint>

namespace ShowAmplifierCalls {

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // ShowAmplifier
  void (*ListState)();
  void (*ToClipboard)();
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- ShowAmplifier -------------------------------------------------------------------
void ListState();
void ToClipboard();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace ShowAmplifierCalls
