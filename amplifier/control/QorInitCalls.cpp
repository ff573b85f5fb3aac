// QorInitCalls: see QorInitCalls.h.
#include "amplifier/control/QorInitCalls.h"

namespace QorInitCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Copies the whole table, so a later call replaces every entry, including those it leaves nil.
// Until the first call all entries are nil, and each procedure below tests its own before calling
// through it.
void SetProcs(const Procs& procs) { installed = procs; }

// The text is the result. Without an installed procedure it is cleared, so the caller gets an
// empty name rather than whatever its buffer held before.
void ToAmplifierName(int32_t choice, char letter, bool suffix, Strings::Str text) {
  if (installed.ToAmplifierName != nullptr)
    installed.ToAmplifierName(choice, letter, suffix, text);
  else
    Strings::Clear(text);
}
void SetAmplifierName(Strings::Str text) {
  if (installed.SetAmplifierName != nullptr)
    installed.SetAmplifierName(text);
  else
    Strings::Clear(text);
}
void ActivateGainMenu() {
  if (installed.ActivateGainMenu != nullptr) installed.ActivateGainMenu();
}
// Without an installed procedure both flags keep the values the caller gave them, so they have to
// be set before the call.
void InitializeInterface(int32_t kind, int32_t interfaceKind, bool ask, Strings::CStr button1, bool& skipAmplifier,
                         bool& exitProgram) {
  if (installed.InitializeInterface != nullptr)
    installed.InitializeInterface(kind, interfaceKind, ask, button1, skipAmplifier, exitProgram);
}
// As with InitializeInterface, skipAmplifier and exitProgram come back untouched until a procedure
// is installed; a caller that tests them afterwards must have initialised them.
void InitializeAndCheckForLife(int32_t kind, bool offerExit, bool& skipAmplifier, bool& exitProgram) {
  if (installed.InitializeAndCheckForLife != nullptr)
    installed.InitializeAndCheckForLife(kind, offerExit, skipAmplifier, exitProgram);
}
void FinishInitialization() {
  if (installed.FinishInitialization != nullptr) installed.FinishInitialization();
}
void ShutdownHardware() {
  if (installed.ShutdownHardware != nullptr) installed.ShutdownHardware();
}
void AddCalibrationMenu() {
  if (installed.AddCalibrationMenu != nullptr) installed.AddCalibrationMenu();
}

void RemoveCalibrationMenu() {
  if (installed.RemoveCalibrationMenu != nullptr) installed.RemoveCalibrationMenu();
}
void ListState() {
  if (installed.ListState != nullptr) installed.ListState();
}

void InitModules() {
  if (installed.InitModules != nullptr) installed.InitModules();
}

// Goes through the table like the rest, so SetProcs has to run before the initialisation chain
// gets here; an earlier call passes without effect and is not made up for later.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace QorInitCalls
