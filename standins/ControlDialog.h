// ControlDialog (stand-in): the Control window's abort test.
//
// Stand-in until the program shell exists: nothing is ever aborted.
#pragma once

#include <cstdint>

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

// Status buttons and rows used by protocol execution. SetStatus and SetWait
// set the program status; the redraws are counted for tests.
void SetStatus(uint8_t status);
void SetWait(bool on);  // wait, or back to running
void UpdateStatus();
void ResetTimer();
// Shows the sequence as the current one of the sequence row (kept here).
void UpdateSeqPool(const void* sequence);
extern const void* ShownSequence;
// The running-average count saved while an event imposes its own (0: none),
// and the trigger wait shown by the Resume button.
extern int32_t OldRunningAverage;
extern bool WaitingForTrigger;
struct Redraws {
  int32_t status = 0;
  int32_t comment = 0;
  int32_t timer = 0;
};
Redraws& Recorded();

void ModuleInit();

}  // namespace ControlDialog
