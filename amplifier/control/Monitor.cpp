// Monitor: see Monitor.h.
#include "amplifier/control/Monitor.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "standins/GapFree.h"
#include "standins/Setup.h"

namespace Monitor {

namespace {
RefreshProc refresh = nullptr;
}  // namespace

void SetRefreshProc(RefreshProc proc) { refresh = proc; }

void AllAdc() {
  if (GapFree::IsAcquiring() || !Amplifier::EnableVrl()) return;
  StimBase::StateRecord& s = StimBase::State;
  const uint8_t status = Vrl::Status();
  if (status == 0) {
    if (Amplifier::AmplifierKind == Amplifier::kSivr) return;
    const int32_t cur = Setup::Settings.CurrentIn, vin = Setup::Settings.VoltageIn;
    if (cur >= 0 && cur < 16) s.AdcValues[cur] = Amplifier::InvertCurrent() ? -s.Holding : s.Holding;
    if (vin >= 0 && vin < 16) {
      const double f = Digitizer::IO.Adc[vin].Factor;
      s.AdcValues[vin] = f != 0 ? s.Holding / f : 0;
    }
    return;
  }
  if (status != 1 || s.Acquiring) return;
  Amplifier::Flush();
  for (int32_t n = 0; n < VrlBase::NumberAdcChannels && n < 16; ++n) s.AdcValues[n] = Vrl::ReadAdcReal(n);
  s.DigitalIn = static_cast<int16_t>(Vrl::ReadDigitalIO());
}

void AllParameters(double, bool readAdcs, bool, bool) {
  if (readAdcs) AllAdc();
  if (refresh != nullptr) refresh();
}

double GLeakValue() { return Amplifier::Monitored.GLeak; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  StimBase::ModuleInit();
  Digitizer::ModuleInit();
  Setup::ModuleInit();
}

}  // namespace Monitor
