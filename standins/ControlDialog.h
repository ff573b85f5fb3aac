// ControlDialog (stand-in): the Control window's abort test.
//
// Stand-in until the program shell exists: nothing is ever aborted.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace ControlDialog {

// TRUE when the user asked to abort the running work; always FALSE here.
bool Aborted();
// FALSE while the hardware may not be touched (gap-free acquisition, the
// program in the background without background access); settable here,
// TRUE until set.
bool AllowHardwareAccess();
void SetAllowHardwareAccess(bool allowed);

// The Control window's running-average count (settable; 1 by default), its
// Store activation and comment redraw (nothing in the stand-in).
extern int32_t RunningAverage;
void ActivateStore();
void UpdateComment();

// The Control window's record (closed and hidden in the stand-in; tests may
// open and show it) and its one-second status tick (counted in TimerTicks).
extern DialogTypes::DialogRecord Dialog;
void TimerTick();
extern int32_t TimerTicks;

// Sets the program status (State.ProgramStatus); a status of 5 (quit) or more
// also sets the main loop's stop flag `Terminate`.
void SetStatus(uint8_t status);
extern bool Terminate;

void ModuleInit();

}  // namespace ControlDialog
