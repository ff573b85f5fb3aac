// Qor800Ampl (stand-in): see Qor800Ampl.h.
#include "standins/Qor800Ampl.h"

#include "standins/StandinCalls.h"

namespace Qor800Ampl {

void SetAmplMode() { StandinCalls::Record("Qor800Ampl::SetAmplMode"); }
void UpdateAmplMode() { StandinCalls::Record("Qor800Ampl::UpdateAmplMode"); }
void SetVHold() { StandinCalls::Record("Qor800Ampl::SetVHold"); }
void SetIHold() { StandinCalls::Record("Qor800Ampl::SetIHold"); }
void SetVzero() { StandinCalls::Record("Qor800Ampl::SetVzero"); }
void AutoOffset() { StandinCalls::Record("Qor800Ampl::AutoOffset"); }

}  // namespace Qor800Ampl
