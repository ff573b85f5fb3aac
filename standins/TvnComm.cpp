// Stand-in; see TvnComm.h.
#include "standins/TvnComm.h"

namespace TvnComm {

int32_t ProcessCalls = 0;
void Process() { ++ProcessCalls; }
void Close() {}
void ModuleInit() {}

}  // namespace TvnComm
