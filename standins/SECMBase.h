// SECMBase (stand-in): the scanning-probe trace test, until that method
// exists; the rule is the one that subsystem defines.
#pragma once

namespace Vivero {
struct TraceRecord;
}

namespace SECMBase {

// A scanning-probe trace: a computed trace (data-kind bit 2) of trace kind
// 81..90.
bool IsSecmTrace(const Vivero::TraceRecord* trace);

void ModuleInit();

}  // namespace SECMBase
