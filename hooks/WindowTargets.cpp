// WindowTargets: see WindowTargets.h.
#include "hooks/WindowTargets.h"

namespace WindowTargets {

int32_t FirstSwitchItem = 0;

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item) {
  if (installed.CreateMenuList != nullptr) installed.CreateMenuList(dialog, item);
}
void ListSwitch(int32_t row) {
  if (installed.ListSwitch != nullptr) installed.ListSwitch(row);
}
bool AllowToSwitch() { return installed.AllowToSwitch != nullptr && installed.AllowToSwitch(); }
bool ToOsci() { return installed.ToOsci != nullptr && installed.ToOsci(); }
bool ToPGF() { return installed.ToPGF != nullptr && installed.ToPGF(); }

// Registrations are not queued: one made before SetProcs is lost. The marker is swapped by
// address, so passing &ToTarget hands on installed.ToTarget, or null if that entry is empty, while
// every other proc goes through unchanged.
void SetSwitchProc(int32_t n, Strings::CStr name, DialogTypes::DialogRecord* data, DialogTypes::NoArgProc proc) {
  if (installed.SetSwitchProc == nullptr) return;
  // The table knows its own marker procedure, not this module's.
  if (proc == &ToTarget) proc = installed.ToTarget;
  // This must follow the swap above, or the table would store this module's empty ToTarget and not
  // recognise it as its marker.
  installed.SetSwitchProc(n, name, data, proc);
}
// Empty because it serves by its address: SetSwitchProc compares against it. Calling it directly
// does nothing and does not reach installed.ToTarget.
void ToTarget() {}

void ChangeItemText(int32_t n, Strings::CStr text) {
  if (installed.ChangeItemText != nullptr) installed.ChangeItemText(n, text);
}
void AppendTarget(int32_t n, Strings::Str text) {
  if (installed.AppendTarget != nullptr) installed.AppendTarget(n, text);
}
// Returns 0 without looking at text while no entry is installed.
int32_t StringToTarget(Strings::CStr text) {
  return installed.StringToTarget != nullptr ? installed.StringToTarget(text) : 0;
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace WindowTargets
