// SECMBase: see SECMBase.h.
#include "electrochem/scan/SECMBase.h"

#include "records/Vivero.h"

namespace SECMBase {

// Tells whether a trace has the SECM kind bit and a source number from 81 to 90.
float DeconvFactor = 0.9f;

bool IsSecmTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 81 && trace->SourceNumber <= 90;
}

void ModuleInit() { DeconvFactor = 0.9f; }

}  // namespace SECMBase
