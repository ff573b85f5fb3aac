// OutsideAmp: see OutsideAmp.h.
#include "sim/amplifier/OutsideAmp.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace OutsideAmp {

namespace {

// The front panel's settings by kind, lowest first, and their telegraph
// voltages.
constexpr double kGains[] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};  // mV/pA
constexpr double kModel7Gains[] = {0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};    // mV/pA
constexpr double kFilters[] = {1000, 2000, 5000, 10000, 50000};                        // Hz

// The index of `value` among `settings` (-1: not one of them).
template <size_t N>
int32_t IndexOf(const double (&settings)[N], double value) {
  // The match is relative, within one part in 1e9 of the setting, so a value that picked up
  // rounding in arithmetic still finds its index.
  for (size_t i = 0; i < N; ++i)
    if (std::fabs(value - settings[i]) <= 1e-9 * settings[i]) return static_cast<int32_t>(i);
  return -1;
}

Wiring gWiring;
Params gParams;
// The interface simulator calls from its own lock; the test sets the gain.
std::atomic<double> gGain{5}, gCommandVolts{0};
std::atomic<double> gFilter{10000};
std::atomic<bool> gTelegraphPulled{false};

int16_t ToUnits(double volts) {
  // Clips in volts first: at 3200 units per volt 10 V gives 32000, so the 16-bit clamp below acts
  // only for scales above about 3276.7.
  const double units = std::round(std::clamp(volts, -10.0, 10.0) * gWiring.unitsPerVolt);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

}  // namespace

void Attach(const Wiring& wiring, const Params& params) {
  gWiring = wiring;
  gParams = params;
  // Gain and filter are copied out because Input reads these atomics; SetGain leaves
  // gParams.gainMvPerPa at its attached value.
  gGain = params.gainMvPerPa;
  gFilter = params.filterHz;
  gCommandVolts = 0;
  gTelegraphPulled = false;
}

// gCommandVolts is kept, so the cell stays at the old command until Analog reports a value on the
// new command output.
void Rewire(const Wiring& wiring) { gWiring = wiring; }

void SetGain(double mvPerPa) { gGain = mvPerPa; }
void SetTelegraphPulled(bool pulled) { gTelegraphPulled = pulled; }

bool HasGain(double mvPerPa, Kind kind) {
  return (kind == kModel7 ? IndexOf(kModel7Gains, mvPerPa) : IndexOf(kGains, mvPerPa)) >= 0;
}

double GainTelegraphVolts(double mvPerPa, Kind kind) {
  if (kind == kModel7) {
    const int32_t i = IndexOf(kModel7Gains, mvPerPa);
    // Gain 5 has index 3 and gives 4 V. Gain 20 has index 5 and gives a real 0 V, which only
    // HasGain tells from an unknown gain.
    return i >= 0 ? 10.0 - 2.0 * i : 0.0;
  }
  const int32_t i = IndexOf(kGains, mvPerPa);
  return i >= 0 ? 0.5 * (i + 1) : 0.0;
}

bool HasFilter(double hertz, Kind kind) { return kind == kStepped && IndexOf(kFilters, hertz) >= 0; }

double FilterTelegraphVolts(double hertz, Kind kind) {
  const int32_t i = kind == kStepped ? IndexOf(kFilters, hertz) : -1;
  return i >= 0 ? 2.0 * (i + 1) : 0.0;
}

double PipettePotential() { return gCommandVolts.load() * gParams.commandScale; }
double CellCurrent() { return gParams.rCell > 0 ? PipettePotential() / gParams.rCell : 0; }

int16_t Input(void*, int32_t id, int32_t input, int16_t value, double) {
  // A negative wired unit accepts every unit's lines; otherwise another unit's sample passes
  // through unchanged.
  if (gWiring.unit >= 0 && id != gWiring.unit) return value;
  // With the default parameters a 1 V command puts 20 mV across 500 megohm, 40 pA; at 5 mV/pA that
  // is 0.2 V, or 640 units.
  if (input == gWiring.currentInput) return ToUnits(CellCurrent() * gGain.load() * 1e9);  // mV/pA = 1e9 V/A
  if (input == gWiring.telegraphInput)
    return ToUnits(gTelegraphPulled ? 0 : GainTelegraphVolts(gGain.load(), gParams.kind));
  if (input == gWiring.filterInput) return ToUnits(FilterTelegraphVolts(gFilter.load(), gParams.kind));
  return value;
}

void Analog(void*, int32_t id, int32_t output, int16_t value, double) {
  if (gWiring.unit >= 0 && id != gWiring.unit) return;
  if (output == gWiring.commandOutput) gCommandVolts = value / gWiring.unitsPerVolt;
}

}  // namespace OutsideAmp
