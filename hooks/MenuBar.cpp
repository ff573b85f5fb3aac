// MenuBar: see MenuBar.h.
#include "hooks/MenuBar.h"

namespace MenuBar {

int32_t MainMenu = 0;

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

// Takes only procedures without arguments or result; entries of another shape test their own
// pointer. proc is a copy, so the pointer tested is the one called.
void Call(void (*proc)()) {
  if (proc != nullptr) proc();
}

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

void Update() { Call(installed.Update); }
void UpdateFileMenu() { Call(installed.UpdateFileMenu); }
void InsertProtocolNames() { Call(installed.InsertProtocolNames); }
void VerifyShutdown() { Call(installed.VerifyShutdown); }
void Terminate() { Call(installed.Terminate); }
// The nil test is joined by ||, not && as for other questions: a nil entry gives TRUE at once, and
// otherwise the installed answer decides.
bool SaveModifiedFiles() { return installed.SaveModifiedFiles == nullptr || installed.SaveModifiedFiles(); }
void Repaint(bool reload) {
  if (installed.Repaint != nullptr) installed.Repaint(reload);
}

void ToggleFixedYScale() { Call(installed.ToggleFixedYScale); }

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace MenuBar
