// QorInitCalls: the entry of the amplifier layers (`QorInit`) as the
// amplifier facade and the model-9/10 Amplifier window reach it: the names
// of the configured amplifiers, the interface for an amplifier that is no
// model 9/10, the hardware's shutdown, the "Calibrate" menu, the window's
// "List State" and the enabling of its gain list.
//
// `QorInit` (in `amplifier/others/`, above the kinds it starts) owns all of
// it and describes each procedure; `QorInit::InstallQorInitCalls` hands its
// procedures to `SetProcs` at start-up. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing (a name asked for is empty).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace QorInitCalls {

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // QorInit
  void (*ToAmplifierName)(int32_t choice, char letter, bool suffix, Strings::Str text);
  void (*SetAmplifierName)(Strings::Str text);
  void (*ActivateGainMenu)();
  void (*InitializeInterface)(int32_t kind, int32_t interfaceKind, bool ask, Strings::CStr button1, bool& skipAmplifier,
                              bool& exitProgram);
  void (*InitializeAndCheckForLife)(int32_t kind, bool offerExit, bool& skipAmplifier, bool& exitProgram);
  void (*FinishInitialization)();
  void (*ShutdownHardware)();
  void (*AddCalibrationMenu)();
  void (*RemoveCalibrationMenu)();
  void (*ListState)();
  void (*InitModules)();
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- QorInit -------------------------------------------------------------------------
void ToAmplifierName(int32_t choice, char letter, bool suffix, Strings::Str text);
void SetAmplifierName(Strings::Str text);
void ActivateGainMenu();
void InitializeInterface(int32_t kind, int32_t interfaceKind, bool ask, Strings::CStr button1, bool& skipAmplifier,
                         bool& exitProgram);
// The model-9/10 start-up with the configured device number, probe count and
// amplifier choice; until installed, nothing is started.
void InitializeAndCheckForLife(int32_t kind, bool offerExit, bool& skipAmplifier, bool& exitProgram);
// Completes a start-up: the amplifier found (or, without an interface, the
// one of the stored configuration) goes into the configuration.
void FinishInitialization();
void ShutdownHardware();
void AddCalibrationMenu();
// Deletes the "Calibrate" menu and forgets its handle: called when the
// amplifier menu it hangs on goes, so that the handle, which a later menu may
// be given, is never deleted again.
void RemoveCalibrationMenu();
void ListState();
// The program start's initialisation of the amplifier layers: the window
// record cleared, the model-9/10 modules at their defaults with the
// interface's timing corrections, the debug and tester modules.
void InitModules();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace QorInitCalls
