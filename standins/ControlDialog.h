// ControlDialog (stand-in): the Control window's abort test.
//
// Stand-in until the program shell exists: nothing is ever aborted.
#pragma once

#include <cstdint>

#include "base/Strings.h"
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
// The activity shown in the status line during a long operation (the
// stand-in keeps the name; empty when none runs).
extern char Running[32];
void StartRunning(const char* activity);
void StopRunning();

// The sweep cycle's status: "wait for trigger" in the status field, its
// redraw (counted), the Break command (program status 4) and the value of
// the trigger item (item 6), which stands in for the external trigger in
// no-board mode; tests set it.
extern bool WaitingForTrigger;
void UpdateStatus();
int32_t StatusUpdates();
void SetBreak();
extern bool TriggerItem;

// The sequence buttons follow the pool (counted here), and a pool sequence
// is started (the answer is settable; the number asked for is kept).
extern int32_t PoolUpdates;
extern int32_t LastExecuted;
extern bool ExecAnswer;
void UpdatePGFPool();
bool ExecSequence(int32_t n);

// The same activity as a C string (empty when none runs).
const char* RunningStatus();

// Status buttons and rows used by protocol execution. SetStatus and SetWait
// set the program status (SetStatus is also recorded); the redraws are
// counted for tests.
void SetStatus(uint8_t status);
void SetWait(bool on);  // wait, or back to running
void ResetTimer();
// Shows the sequence as the current one of the sequence row (kept here).
void UpdateSeqPool(const void* sequence);
extern const void* ShownSequence;
// The running-average count saved while an event imposes its own (0: none),
// (the trigger wait shown by the Resume button is WaitingForTrigger above).
extern int32_t OldRunningAverage;
struct Redraws {
  int32_t status = 0;
  int32_t comment = 0;
  int32_t timer = 0;
};
Redraws& Recorded();

// Starts the protocol of that name from the protocol pool as a blocking
// protocol (from its first to its last event); TRUE for an empty name.
// FALSE with the Notebook alert line " ## Protocol not found: "<name>" ## "
// when the pool has no protocol of that name, and FALSE with an OK alert
// when it cannot be started (the amplifier-only editions execute no
// protocols).
bool RunProtocolbyName(Strings::CStr name);

// The Control window's record (closed and hidden in the stand-in; tests may
// open and show it) and its one-second status tick (counted in TimerTicks).
extern DialogTypes::DialogRecord Dialog;
void TimerTick();
extern int32_t TimerTicks;

// A status of 5 (quit) or more given to SetStatus also sets the main loop's
// stop flag `Terminate`.
extern bool Terminate;

void ModuleInit();

}  // namespace ControlDialog
