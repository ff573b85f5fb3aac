// Stand-in; see Thales_Method.h.
#include "standins/Thales_Method.h"

namespace Thales_Method {

void PeriodicTask() {}
void ModuleInit() {}

}  // namespace Thales_Method
