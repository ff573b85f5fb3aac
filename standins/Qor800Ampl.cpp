// Qor800Ampl (stand-in part): see standins/Qor800Ampl.h.
#include "standins/Qor800Ampl.h"

#include "standins/StandinCalls.h"

namespace Qor800Ampl {

void PeriodicTask() { StandinCalls::Record("Qor800Ampl::PeriodicTask"); }

}  // namespace Qor800Ampl
