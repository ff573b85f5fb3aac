// Qor9n (stand-in): see Qor9n.h.
#include "standins/Qor9n.h"

namespace Qor9n {

int32_t ResyncCalls = 0;
bool LastResyncAll = false;
void Resync(bool all) {
  ++ResyncCalls;
  LastResyncAll = all;
}

}  // namespace Qor9n
