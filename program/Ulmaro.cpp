// Ulmaro: see Ulmaro.h.
#include "program/Ulmaro.h"

namespace Ulmaro {

void AddFitConfig(int32_t&) {}
void AddTraceFit(int32_t&) {}
// The node pointers are neither read nor kept, so the order of deletions in the data tree does not
// matter here.
void DeleteSweep(void*, void*, void*) {}
void DeleteSeries(void*, void*) {}
void DeleteGroup(void*) {}
bool AddSeries(void*, void*) { return false; }
bool AddGroup(void*) { return false; }
bool CreateAnalysisTree(void*) { return false; }
bool OpenAnalFile(Strings::CStr) { return false; }
void Select() {}
void StoreAnalysis() {}
void UpdateMenu() {}
bool InstallMenu() { return true; }
bool Initialize() { return false; }
void InitWindowsPos() {}
void ScaleAllDialogPos(bool) {}
void Shutdown() {}
void PeriodicTask() {}
bool ProcessSettings(bool) { return true; }
void InitModule() {}

void ModuleInit() {
  static bool done = false;
  // No other module is initialised here, so the flag only records the first call and repeated
  // calls change nothing.
  if (done) return;
  done = true;
}

}  // namespace Ulmaro
