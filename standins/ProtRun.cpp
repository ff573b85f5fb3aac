// Stand-in; see ProtRun.h.
#include "standins/ProtRun.h"

namespace ProtRun {

int32_t NextProtocolCalls = 0;
void NextProtocol() { ++NextProtocolCalls; }
void ModuleInit() {}

}  // namespace ProtRun
