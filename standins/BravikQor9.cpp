// BravikQor9 (stand-in): see BravikQor9.h.
#include "standins/BravikQor9.h"

namespace BravikQor9 {

int32_t ResetCalls = 0;
void ResetQor9() { ++ResetCalls; }

}  // namespace BravikQor9
