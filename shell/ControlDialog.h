// ControlDialog: the Control window and the program-wide run control.
//
// The module keeps, whether or not its window exists:
// - the program status (`StimBase::State.ProgramStatus`: 0 running, 1 wait,
//   2 next, 3 stop, 4 break, 5 quit), set by the window's buttons, protocol
//   execution, acquisition and quitting through `SetStatus`; a status of 5
//   or more also sets the quit-request flag `StimBase::State.StopLoop`, the
//   main loop's stop flag, and is final;
// - the status line: the code of the text shown (`Status`) and a stack of
//   names of running activities (`StartRunning` / `StopRunning`);
// - the timer tick the main event filter calls first on every pass: the
//   clock drift check, the Time and Timer fields and the blinking status;
// - the hardware-access gate that holds the acquisition interface closed
//   while the program may not use the hardware.
//
// The window ("Control Window", dialog "Control", ID-name "N") shows these,
// the Store, Break, Stop, Next, Wait and Resume switches, the comment for
// the next series, the running-average count, a row of stimulus sequences
// of the template pool, a row of protocols of the protocol pool, the fixed
// protocol buttons and, with the marker file "ShowMemory.On", a memory
// field. Sequences start as a series through `ProtRun::StartSeq`, protocols
// as blocking protocols through `ProtRun::StartProtocol`. Closing the window
// only hides it.
//
// Main thread only. `Aborted` re-enters the event loop, so the window's own
// Stop and Break (and any other item) may run inside a long operation.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"
#include "ui/dialogs/DialogTypes.h"

namespace ControlDialog {

// ---- items ---------------------------------------------------------------------
enum Item : int32_t {
  kStop = 1, kBreak = 2, kStore = 3, kNext = 4, kWait = 5, kResume = 6, kHideAll = 7, kTimerSet = 8,
  kTimer = 9, kTime = 10, kStatus = 11, kComment = 12, kCommentH = 13, kAverage = 14, kAverageH = 15,
  // Sequence row: the index field, six switches (17, 19 .. 27) each with its
  // number label (18, 20 .. 28), the paging buttons and the frame.
  kPgfIndex = 16, kPgFirst = 17, kPgfBegin = 29, kPgfPageLeft = 30, kPgfPageRight = 31, kPgfEnd = 32,
  kPgfTitle = 33,
  // Protocol row, laid out the same way.
  kProtIndex = 34, kPrFirst = 35, kProtBegin = 47, kProtPageLeft = 48, kProtPageRight = 49, kProtEnd = 50,
  kProtTitle = 51,
  // Fixed protocols 1 .. 39 (items 52 .. 90), their Assign button and frame.
  kFixedFirst = 52, kFixedAssign = 91, kFixedTitle = 92,
  kMemory = 93, kWindowSwitch = 94,
  kItemCount = 94,
};
inline constexpr int32_t RowButtons = 6;
inline constexpr int32_t MaxFixedProtocols = 39;
inline constexpr int32_t StackSize = 11;

// Status codes of the status line (`Status`).
enum StatusCode : uint8_t {
  CodeLocked = 0, CodeIdle = 1, CodeAcquiring = 2, CodeTrigger = 3, CodeProtocol = 4, CodeRecording = 5,
  CodeMacro = 6, CodeActivity = 7, CodeWaiting = 8, CodeTest = 9, CodeNoise = 10, CodeOutdated = 11,
};

// ---- module state ----------------------------------------------------------------
extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItemCount + 1];
extern uint8_t Status;                       // code of the status text shown
extern char StatusText[33];                  // name of the running activity (32 characters)
extern char StatusStack[StackSize][33];      // names of interrupted activities
extern int32_t StatusIndex;                  // names on the stack, 0 .. 11
extern double NextTimeCheck;                 // program time of the next drift check
extern double NextTimerDisplay;              // program time of the next Time/Timer display
extern double MacroBlinkTime;
extern char MacroFile[256];                  // the last macro file chosen
// The trigger flags and the running-average counts of RunControl, where
// acquisition and protocol execution reach them (see RunControl.h).
extern bool& WaitingForTrigger;
extern bool& TriggerItem;                    // the Resume switch's value
extern int32_t& RunningAverage;              // the Average field; 1 at start
extern int32_t& OldRunningAverage;
// The quit-request flag (`StimBase::State.StopLoop`), the stop flag that
// the program run hands to the main loop.
extern bool& Terminate;

// The clocks the timer tick reads: the program time, the drift of the date
// clock against it, and the resynchronisation. Tests put a virtual clock
// here; `ResetClock` restores RealTime's.
struct ClockProcs {
  double (*now)();
  double (*drift)();
  void (*resync)(double seconds);
};
extern ClockProcs Clock;
void ResetClock();

// ---- life ------------------------------------------------------------------------
// Resets the module variables and clears the dialog record.
void InitModule();
// Creates the window. FALSE after an OK alert ("Cannot setup Control
// Dialog", "Cannot initialize Control Dialog").
bool Initialize();
// Rebuilds the window (layout settings changed), keeping its command keys,
// its place and whether it was in front.
void Recreate();
void Shutdown();
void ResetColors();
bool BroadcastCall(int32_t message);
void DoBeforeRecord();
void CreateMenuLists();

// ---- status ----------------------------------------------------------------------
// Sets the program status and updates the buttons and the status line.
void SetStatus(uint8_t status);
void SetBreak();
void SetNext(bool on);
// Wait (on) or Resume; Wait while nothing runs sets the status to running.
void SetWait(bool on);
// Redraws the status line.
void UpdateStatus();
// The name of a running activity in the status line (up to 11 earlier
// names are stacked; beyond that the shown name is replaced).
void StartRunning(Strings::CStr name);
void StopRunning();
void AbortRunning();
// Lets waiting events run; TRUE when the running operation is to stop:
// Break or quit while an activity name is shown, quit otherwise.
bool Aborted();

// ---- timer -----------------------------------------------------------------------
void TimerTick();
void ResetTimer();

// ---- hardware access --------------------------------------------------------------
// Whether periodic tasks may touch the acquisition hardware now.
bool AllowHardwareAccess();
// Closes the interface while access is not permitted (amplifier-only
// edition, or remote control closed the access) and reopens it afterwards.
void CheckHardwareAccess();

// ---- store, comment, average, memory ----------------------------------------------
void UpdateStore();
void SetStore(bool on);
void ActivateStore();
void UpdateComment();
void SetNewComment();
// Enables or disables the Average field and redraws it when that changes.
void SetAverageEnabled(bool on);
void UpdateMemory();

// ---- sequence row --------------------------------------------------------------------
void UpdatePGFPool();
// Makes sequence n of the pool current and starts it as a series.
bool ExecSequence(int32_t n);
void UpdateSeqPool(const StimulationRecord* sequence);
void DoBeginSeqScroll();

// ---- protocol row and fixed protocols --------------------------------------------------
void UpdateProtocolPool(bool draw);
void AssignProtocol();

// ---- running protocols ---------------------------------------------------------------
// Starts protocol n of the pool as a blocking protocol; FALSE with the
// reason in message.
bool ExecProtocol(int32_t n, Strings::Str message);
// TRUE for an empty name; otherwise starts the named protocol.
bool RunProtocolbyName(Strings::CStr name);
bool IsNonblockingProtocol(const ProtBase::ProtocolRecord* protocol);
bool RunNonblockingProtocol(ProtBase::ProtocolRecord* protocol, Strings::CStr text, bool flag, Strings::Str message);
bool RunNonblockingProtocolbyName(Strings::CStr name, Strings::CStr text, bool flag, Strings::Str message);

// ---- macros --------------------------------------------------------------------------
// "Append Macros File": the macros of a chosen ".mac" file become protocols.
void AppendMacros();
// Reads a macro file into the protocol pool; the number of incorrect macros
// (0 after any stop).
int32_t ReadMacroFile(Strings::CStr path);

// ---- shared by the window's files ----------------------------------------------------
// TRUE while the window exists.
bool Built();
// Fills the sequence row (and refreshes its views with draw).
void FillSequenceRow(bool draw);
// Installs the procedures of the items of the rows and fixed protocols.
void FillPoolProcs();

// Hands the run control's procedures to RunControl, through which the
// modules below the shell call them (ModuleInit does it).
void InstallRunControl();

void ModuleInit();

}  // namespace ControlDialog
