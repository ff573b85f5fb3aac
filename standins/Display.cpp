// Stand-in; see Display.h.
#include "standins/Display.h"

namespace Display {

LeakToMainHook LeakToMainAnswer = nullptr;

bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main) {
  main = nullptr;
  return LeakToMainAnswer != nullptr && LeakToMainAnswer(leak, main) && main != nullptr;
}

void ModuleInit() {}

}  // namespace Display
