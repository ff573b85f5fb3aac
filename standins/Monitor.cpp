// Monitor (stand-in): see Monitor.h.
#include "standins/Monitor.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "records/StimBase.h"
#include "standins/Amplifier.h"

namespace Monitor {

namespace {
// Copies interface inputs into the shared program state and then calls the installed refresh, if
// there is one.
RefreshProc refresh = nullptr;
}  // namespace

void SetRefreshProc(RefreshProc proc) { refresh = proc; }

void AllParameters(double, bool readAdcs, bool, bool) {
  // Inputs are read only while no acquisition runs; the refresh below happens either way.
  if (readAdcs && Amplifier::EnableVrl() && !StimBase::State.Acquiring) {
    // At most 16 channels are read, even if the interface reports more.
    for (int32_t n = 0; n < VrlBase::NumberAdcChannels && n < 16; ++n) {
      StimBase::State.AdcValues[n] = Vrl::ReadAdcReal(n);
    }
    StimBase::State.DigitalIn = static_cast<int16_t>(Vrl::ReadDigitalIO());
  }
  if (refresh != nullptr) refresh();
}

void ModuleInit() {}

}  // namespace Monitor
