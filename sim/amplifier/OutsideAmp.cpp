// OutsideAmp: see OutsideAmp.h.
#include "sim/amplifier/OutsideAmp.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace OutsideAmp {

namespace {

constexpr double kGains[] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};  // mV/pA

Wiring gWiring;
Params gParams;
// The interface simulator calls from its own lock; the test sets the gain.
std::atomic<double> gGain{5}, gCommandVolts{0};
std::atomic<bool> gTelegraphPulled{false};

int16_t ToUnits(double volts) {
  const double units = std::round(std::clamp(volts, -10.0, 10.0) * gWiring.unitsPerVolt);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

}  // namespace

void Attach(const Wiring& wiring, const Params& params) {
  gWiring = wiring;
  gParams = params;
  gGain = params.gainMvPerPa;
  gCommandVolts = 0;
  gTelegraphPulled = false;
}

void SetGain(double mvPerPa) { gGain = mvPerPa; }
void SetTelegraphPulled(bool pulled) { gTelegraphPulled = pulled; }

double GainTelegraphVolts(double mvPerPa) {
  for (size_t i = 0; i < std::size(kGains); ++i)
    if (std::fabs(mvPerPa - kGains[i]) <= 1e-9 * kGains[i]) return 0.5 * static_cast<double>(i + 1);
  return 0;
}

double PipettePotential() { return gCommandVolts.load() * gParams.commandScale; }
double CellCurrent() { return gParams.rCell > 0 ? PipettePotential() / gParams.rCell : 0; }

int16_t Input(void*, int32_t id, int32_t input, int16_t value, double) {
  if (gWiring.unit >= 0 && id != gWiring.unit) return value;
  if (input == gWiring.currentInput) return ToUnits(CellCurrent() * gGain.load() * 1e9);  // mV/pA = 1e9 V/A
  if (input == gWiring.telegraphInput) return ToUnits(gTelegraphPulled ? 0 : GainTelegraphVolts(gGain.load()));
  return value;
}

void Analog(void*, int32_t id, int32_t output, int16_t value, double) {
  if (gWiring.unit >= 0 && id != gWiring.unit) return;
  if (output == gWiring.commandOutput) gCommandVolts = value / gWiring.unitsPerVolt;
}

}  // namespace OutsideAmp
