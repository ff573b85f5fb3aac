/*
 * Runs an installed edition procedure or, when there is none, sets only the heap defaults, so
 * Edition must be assigned before Define is called.
 */
#include "ui/windows/Program.h"

#include "base/Buffer.h"
#include "base/KdrlTypes.h"
#include "ui/windows/MacEnv.h"
#include "base/Strings.h"
#include "base/UserQueue.h"
#include "shell/ExecTorvane.h"

namespace Program {

DefineProc Edition = nullptr;

void SetDefaultHeapSizes() {
  Buffer::DefBufferHeap = 16000;
  Buffer::DefBufferHeapMin = 3600;
  Buffer::DefAllocHeapMin = 400;
}

void Define() {
  if (Edition != nullptr) {
    Edition();
  } else {
    SetDefaultHeapSizes();
  }
}

void ModuleInit() {
  static bool done = false;
  // The flag is set before the calls, so an initialiser that leads back here returns at once.
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  KdrlTypes::ModuleInit();
  MacEnv::ModuleInit();
  Strings::ModuleInit();
  UserQueue::ModuleInit();
  ExecTorvane::ModuleInit();
}

}  // namespace Program
