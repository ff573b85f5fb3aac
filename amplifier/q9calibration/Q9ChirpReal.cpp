/*
 * Sets two panel switches, the test DAC first and then the mux source, before passing all
 * remaining arguments unchanged to ChirpReal and returning its answer. Neither switch is put back
 * afterwards, so a caller that needs the earlier routing must set it again.
 */
#include "amplifier/q9calibration/Q9ChirpReal.h"

#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9core/Q9Panel.h"

namespace Q9ChirpReal {

namespace {
bool gInitialized = false;
}

bool AcquireAverage(int32_t dac, int32_t adc, double amplitude, double& interval, int32_t n, int32_t cycles,
                    int32_t repeats, float* array, int32_t high, int16_t* buffer, int32_t bufferHigh, double& units,
                    bool testDac, int32_t muxSource) {
  Q9Panel::SetQTestDac(testDac);
  Q9Panel::SetQMuxAdc(muxSource);
  return ChirpReal::AcquireAverage(dac, adc, amplitude, interval, n, cycles, repeats, array, high, buffer, bufferHigh,
                                   units);
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  ChirpReal::ModuleInit();
  Q9Panel::ModuleInit();
}

}  // namespace Q9ChirpReal
