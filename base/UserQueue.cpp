/*
 * Keeps a fixed table of procedures to run at shutdown, where empty slots may lie between used
 * ones.
 */
#include "base/UserQueue.h"

#include "base/Strings.h"

namespace UserQueue {

AfterProc AfterProcsStack[kAfterProcSlots] = {};

bool InstallAfterProc(AfterProc proc) {
  if (proc == nullptr) return false;
  // The whole table is searched before placing: with A, B in slots 0, 1 and A removed,
  // reinstalling B must not fill slot 0 too.
  for (AfterProc p : AfterProcsStack) {
    if (p == proc) return true;
  }
  for (AfterProc& slot : AfterProcsStack) {
    if (slot == nullptr) {
      slot = proc;
      return true;
    }
  }
  return false;
}

bool RemoveAfterProc(AfterProc proc) {
  if (proc == nullptr) return false;
  bool found = false;
  for (AfterProc& slot : AfterProcsStack) {
    if (slot == proc) {
      slot = nullptr;
      found = true;
    }
  }
  return found;
}

void ExecuteAfterStack() {
  for (int32_t i = kAfterProcSlots - 1; i >= 0; --i) {
    const AfterProc proc = AfterProcsStack[i];
    if (proc == nullptr) continue;
    proc();
    // Until here the slot counts as taken, so a procedure installing itself while running adds no
    // second entry.
    AfterProcsStack[i] = nullptr;
  }
}

void InitModule() {
  for (AfterProc& slot : AfterProcsStack) slot = nullptr;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
}

}  // namespace UserQueue
