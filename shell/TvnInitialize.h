// TvnInitialize: the two start-up stages and the shutdown procedure.
//
// The first stage (InitAllModules) gives every module its defaults before
// the configuration is loaded. The second stage (Initialize) runs after it:
// 44 numbered steps, most announced by a splash text ("Initializing ...
// ..."), that initialise the hardware, create the windows, load templates,
// protocols, help, menus and keys, start remote control, run the start-up
// protocol and open the start-up data file. A failing step ends the stage at
// once with FALSE; nothing is undone. Shutdown closes remote control and
// ends every module in a fixed order.
//
// Every step that runs is reported through MacEnv::Trace as "step N", and
// every splash text as "splash <text>", so the order can be checked.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace TvnInitialize {

inline constexpr int32_t kSteps = 44;

// The work of step n (1..44) that calls into another module; FALSE when it
// failed. Steps without a procedure (3, 42 and 44) succeed without doing
// anything. Tests may replace the procedures; ResetSteps restores them.
using StepProc = bool (*)();
extern StepProc Steps[kSteps + 1];
void ResetSteps();

void InitAllModules();
// afterStartDialog: TRUE when called from the start-up dialog's Continue.
bool Initialize(bool afterStartDialog);
// TRUE when the command line names a ".dat" file (then tried read-only;
// showFileDialog set when it did not open).
bool DataFromCommandLine(bool& showFileDialog);
// TRUE when the data file named by "ReadDataFile.On" was opened.
bool AutoLoadDataFile();
// The shutdown procedure (on the environment's shutdown stack).
void Shutdown();

// The device line of step 7 for the configured amplifier and interface:
// "Initializing " + name + " ... ".
void DeviceSplash(Strings::Str text);

// Hands the subsystems' parts of the settings procedures (their defaults,
// settings sections, windows, devices, the equations store) to
// SettingsCalls, through which the settings modules below reach them
// (ModuleInit does it).
void InstallSettingsCalls();
// Hands the subsystems' parts of an open experiment (their trees, the
// amplifier state block, the method store, the markers, the login) to
// ExperimentCalls, through which the records and the experiment files reach
// them (ModuleInit does it).
void InstallExperimentCalls();
// Hands the oscilloscope's, amplifier's, lock-in's, square-wave
// voltammetry's and interface's parts of the trace and channel lists to
// TraceListCalls, through which the dialog framework's DialogUt reaches them
// (ModuleInit does it).
void InstallTraceListCalls();
// Hands the oscilloscope's, trace buffers', sample conversion's and Control
// window's parts to TraceDisplayCalls, through which the experiment files
// reach them (ModuleInit does it).
void InstallTraceDisplayCalls();
// Tells the printing of the window layer when the program's alerts are off,
// so that its prints then ask nothing (ModuleInit does it).
void InstallPrinterCalls();

void ModuleInit();

}  // namespace TvnInitialize
