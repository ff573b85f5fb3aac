// RunControl: the program's run control as the modules below the shell reach
// it: the program status, the names of running activities in the status
// line, the abort test, the hardware gate, the running-average count, the
// wait for an external trigger, the refreshes and starts of the Control
// window's store switch, comment, Average and memory fields and pool rows,
// and bringing that window to the front.
//
// The Control window (`ControlDialog`, in the shell) owns all of it and
// describes each procedure; `ControlDialog::InstallRunControl` hands its
// procedures to `SetProcs` at start-up. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing and a question answers FALSE.
//
// The running-average count and the trigger flags live here, so that
// acquisition and protocol execution read and set them without the window;
// the window's Average field and Resume switch show these variables.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct StimulationRecord;
}
namespace ProtBase {
struct ProtocolRecord;
}

namespace RunControl {

// ---- state shared with the Control window ----------------------------------------
// TRUE while acquisition waits for an external trigger (set by sweep
// acquisition and protocol execution).
extern bool WaitingForTrigger;
// The Resume switch's value. Acquisition without a board waits until it is
// lit; the status line switches it off once no trigger is awaited.
extern bool TriggerItem;
extern int32_t RunningAverage;  // the Average field; 1 at start
// The count protocol execution saved while an event imposes its own; 0
// when nothing is saved (the Average field clears it).
extern int32_t OldRunningAverage;

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  void (*SetStatus)(uint8_t status);
  void (*SetBreak)();
  void (*SetWait)(bool on);
  void (*UpdateStatus)();
  void (*StartRunning)(Strings::CStr name);
  void (*StopRunning)();
  bool (*Aborted)();
  bool (*StatusOn)();
  void (*ResetTimer)();
  bool (*AllowHardwareAccess)();
  void (*CheckHardwareAccess)();
  void (*UpdateStore)();
  void (*ActivateStore)();
  void (*UpdateComment)();
  void (*SetAverageEnabled)(bool on);
  void (*UpdateAverage)();
  void (*UpdateMemory)();
  void (*UpdatePGFPool)();
  void (*UpdateSeqPool)(const Stim::StimulationRecord* sequence);
  void (*DoBeginSeqScroll)();
  bool (*ExecSequence)(int32_t n);
  void (*UpdateProtocolPool)(bool draw);
  bool (*ExecProtocol)(int32_t n, Strings::Str message);
  bool (*IsNonblockingProtocol)(const ProtBase::ProtocolRecord* protocol);
  void (*Recreate)();
  void (*BringToFront)();
  void (*ModuleInit)();  // ControlDialog::ModuleInit
};
// Installs the Control window's procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- status ----------------------------------------------------------------------
void SetStatus(uint8_t status);
void SetBreak();
void SetWait(bool on);
void UpdateStatus();
void StartRunning(Strings::CStr name);
void StopRunning();
bool Aborted();
// The Control window's "Status" item is lit (it blinks while the program
// runs something); FALSE while no window is installed.
bool StatusOn();
void ResetTimer();

// ---- hardware access --------------------------------------------------------------
bool AllowHardwareAccess();
void CheckHardwareAccess();

// ---- store, comment, memory, layout -------------------------------------------------
void UpdateStore();
void ActivateStore();
void UpdateComment();
// Enables or disables the Average field (it is disabled while a chunk-wise
// series runs).
void SetAverageEnabled(bool on);
// Redraws the Average field, so that it shows `RunningAverage` after a
// change made outside the window.
void UpdateAverage();
void UpdateMemory();
void Recreate();
// Brings the Control window to the front when it is open (a command that
// hides its own window for a run shows the Control window instead).
void BringToFront();

// ---- sequence and protocol rows ------------------------------------------------------
void UpdatePGFPool();
void UpdateSeqPool(const Stim::StimulationRecord* sequence);
void DoBeginSeqScroll();
bool ExecSequence(int32_t n);
void UpdateProtocolPool(bool draw);
bool ExecProtocol(int32_t n, Strings::Str message);
bool IsNonblockingProtocol(const ProtBase::ProtocolRecord* protocol);

// Brings the owner up: the installed ControlDialog::ModuleInit, so that an
// initialisation chain that reaches this module initialises ControlDialog as before.
void ModuleInit();

}  // namespace RunControl
