// Stand-in; see ExecTorvane.h.
#include "standins/ExecTorvane.h"

namespace ExecTorvane {

bool StartAmvero() { return true; }

void ModuleInit() {}

}  // namespace ExecTorvane
