// SECMBase: the scanning-probe trace test and the deconvolution factor.
#pragma once

namespace Vivero {
struct TraceRecord;
}

namespace SECMBase {

// A scanning-probe trace: a computed trace (data-kind bit value 4) of trace
// kind 81..90.
bool IsSecmTrace(const Vivero::TraceRecord* trace);

// The deconvolution factor of microscope traces, kept between runs of the
// Replay window's deconvolution; 0.9 after ModuleInit.
extern float DeconvFactor;

void ModuleInit();

}  // namespace SECMBase
