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

// The deconvolution factor kept between runs of the Replay window's
// deconvolution (0.9 at start).
extern float DeconvFactor;

void ModuleInit();

}  // namespace SECMBase
