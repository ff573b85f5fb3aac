// Qor9n (stand-in): see Qor9n.h.
#include "standins/Qor9n.h"

namespace Qor9n {

void Resync(bool) {}

}  // namespace Qor9n
