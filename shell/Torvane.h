// Torvane: the main module of the program. Its event filter is the program's
// only scheduler: the dialog framework calls it on every pass of the main and
// modal dialog loops, from every time slice of a long operation and from the
// menu timer; it sees each event before the front window does and then calls
// every module's periodic task.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace ANSITerm {
struct Terminal;
}

namespace Torvane {

// The periodic work the filter schedules, in the order it is called.
enum Task : int32_t {
  TaskTimerTick,    // ControlDialog::TimerTick
  TaskRemote,       // TvnComm::PeriodicTask
  TaskProtocol,     // ProtRun::NextProtocol (guards itself)
  TaskAmplifier,    // Amplifier::PeriodicTask
  TaskScanning,     // SECMProcs::PeriodicTask
  TaskThales,       // Thales_Method::PeriodicTask
  TaskSerial,       // SerialDialog::PeriodicTask
  TaskPhotometry,   // Photometry::PeriodicTask
  TaskAddOn,        // Ulmaro::PeriodicTask
  TaskSound,        // SoundDevices::PeriodicTask
  TaskGapFree,      // GapFree::PeriodicTask (guards itself)
  TaskCount
};

// One periodic task. A task without a guard of its own gets the filter's:
// while it runs (a long operation of it gives time slices that re-enter the
// filter), the filter skips it. Self-guarded tasks rely on being re-entered
// and are always called.
struct TaskEntry {
  DialogTypes::NoArgProc proc;
  bool selfGuarded;
  bool busy;
};
// The task table; tests may replace procedures (ResetTasks restores them).
extern TaskEntry Tasks[TaskCount];
void ResetTasks();

// The program's event filter (the dialog framework's EventFilterProc). code
// 0 means no event, 1 an event already handled; the filter sets it to 1 to
// consume an event. loopPass is TRUE for the passes of a dialog loop.
void MainEventFilter(ANSITerm::Terminal* terminal, DialogTypes::DialogRecord* dialog, uint8_t& code,
                     uint8_t& character, uint8_t& modifiers, bool loopPass);

// The whole life of the program for an edition (kind 0 acquisition, 1
// analysis, 2 potentiostat, 3 chart recorder; amplOnly the amplifier-only
// editions): the first start-up stage, the first window, the shutdown
// procedure on the environment's shutdown stack, the configuration, then the
// start-up dialog or the second stage, and the main dialog loop with the
// event filter until the quit flag is set (on the first window's terminal;
// when that window was not created, on the root terminal without a dialog).
// TRUE when the configuration step succeeded (also when the second stage
// failed later or the user quit).
bool Run(uint8_t kind, bool amplOnly);

// The program shell's module shutdown (TvnInitialize::Shutdown), which Run
// leaves on the after-procedure stack for the end of the program. After an
// unattended run ("-QUIT", no display, a termination signal) it runs with
// Alert::Unattended set: its questions take their unattended answers.
void Shutdown();
// The configuration step: login, then the settings loaded ("Loading
// Configuration ..."); showStartDialog tells whether the start-up dialog
// must choose the hardware. FALSE: the program must not continue.
bool Initialize(bool& showStartDialog);

// Called after the configuration was loaded and before the start-up dialog
// or the second stage (nil: nothing). The simulated start puts its rig into
// the configuration here, so that the start-up finds it without asking.
using ConfigurationProc = void (*)(bool& showStartDialog);
extern ConfigurationProc AfterConfiguration;

// Unattended sessions end by themselves: with "-QUIT" on the command line,
// or on the headless backend (where no user can give input), the main loop
// asks to quit once the program is idle: start-up done, no protocol
// executing, no series acquired and no input waiting. The request goes
// through the program's quit procedure (MacEnv::QuitProc) as a quit request
// of the host would. Run arms this for its main loop; tests may arm it
// themselves (QuitWhenIdle) and read whether the request was made.
extern bool QuitWhenIdle;
extern bool QuitRequested;

// The phases Run goes through, replaceable by tests (ResetPhases restores
// the program's own).
struct Phases {
  void (*initAllModules)();
  bool (*initialize)(bool& showStartDialog);
  bool (*startMenu)();
  bool (*secondStage)(bool afterStartDialog);
  void (*mainLoop)(ANSITerm::Terminal* terminal, DialogTypes::DialogRecord* dialog,
                   DialogTypes::EventFilterProc filter, bool& stop);
};
extern Phases RunPhases;
void ResetPhases();

void ModuleInit();

}  // namespace Torvane
