/*
 * Plays stimuli and samples the answer for three measurements: a square wave reduced to one gain
 * figure, a test signal with a trigger pulse, and a row of command words. The gain measurement
 * works in the arrays of ADMeasure, so it overwrites what another user left there. The test signal
 * is built in GenArray and its two DACs are remembered, so that Stop can zero them later.
 */
#include "amplifier/q9calibration/Q9Generator.h"

#include <algorithm>
#include <limits>
#include <cstdint>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "numerics/VectorInt.h"

namespace Q9Generator {

int32_t GeneratorDac = -1, GeneratorTrigDac = -1;
int16_t GenArray[kGenArray];

namespace {
bool gInitialized = false;
constexpr int32_t kTriggerOffset = 8000;
constexpr int32_t kCommandPort = 9;
}  // namespace

double TriangleGain(int32_t dac, int32_t adc, double amplitude) {
  if (amplitude == 0) return 1e-10;
  double interval = 1e-4;
  int32_t units = Vrl::VoltsToDacUnits(dac, amplitude);
  if (amplitude == 0) return 1e-10;
  // A cycle has 2 x 50 points, so the 1200 points acquired cover the 10 cycles summed below plus
  // two more.
  ADMeasure::MakeSquareWave(units, 50, 10, ADMeasure::DataArray, ADMeasure::kHigh);
  ADMeasure::LastPoints = 1200;
  const bool acquired = Vrl::StimAndSample(dac, adc, interval, ADMeasure::DataArray, ADMeasure::kHigh + 1,
                                           ADMeasure::DataArray, ADMeasure::kHigh + 1, 1200);
  Vrl::SetDacReal(dac, 0);
  // the array still holds the square wave played: no slope was measured
  if (!acquired) return std::numeric_limits<double>::quiet_NaN();
  ADMeasure::AverageCycles(50, 10, ADMeasure::DataArray, ADMeasure::kHigh, ADMeasure::SumArray, ADMeasure::kHigh,
                           ADMeasure::AvgArray, ADMeasure::kHigh);
  const int32_t* s = ADMeasure::SumArray;
  // Each half cycle gives a difference over 25 points, taken with opposite signs so that a
  // constant offset cancels. At 100 V/s per volt and 1 V, ten cycles add up to 5 V, and 5 / (1 x
  // 10 x 1e-4 x 50) gives 100 again.
  double sum = static_cast<double>(s[37]) - s[12] - s[87] + s[62];
  return Vrl::AdcRealUnitsToVolts(adc, sum) / (amplitude * 10 * interval * 50);
}

bool StimAndSample(int32_t signalDac, int32_t triggerDac, int32_t adc, double amplitude, double interval, int32_t n,
                   int16_t* buffer, int32_t high) {
  Vrl::Halt();
  // Both DACs are recorded before the buffer is checked, so Stop zeroes them even after an early
  // return.
  GeneratorDac = signalDac;
  GeneratorTrigDac = triggerDac < 0 ? -triggerDac : triggerDac;
  // The signal and the second input slot share the first 8000 elements.
  n = std::clamp(n, 4, std::min(kTriggerOffset - 1, high));
  if (buffer == nullptr) return false;
  const int32_t q = n / 4;
  const int32_t units = Vrl::VoltsToDacUnits(signalDac, amplitude);
  int16_t* signal = GenArray;
  int16_t* trigger = GenArray + kTriggerOffset;
  for (int32_t i = 0; i < n; ++i) signal[i] = static_cast<int16_t>((i / q) % 2 == 0 ? units : -units);
  signal[n] = 0;
  std::fill(trigger, trigger + n + 1, static_cast<int16_t>(0));
  double five = 5.0;
  // With n = 4000, q is 1000 and the pulse falls on sample 1876, shortly before the second period
  // starts at 2000.
  trigger[2 * q - (2 * q) / 16 + 1] = static_cast<int16_t>(Vrl::VoltsToDacUnits(GeneratorTrigDac, five));
  const int16_t dacs[2] = {static_cast<int16_t>(signalDac), static_cast<int16_t>(GeneratorTrigDac)};
  const int16_t adcs[2] = {static_cast<int16_t>(adc), static_cast<int16_t>(adc)};
  int16_t* stimuli[2] = {signal, trigger};
  int16_t* samples[2] = {buffer, GenArray};
  double doubled = 2 * interval;
  return Vrl::PolyStimAndSample(2, 2, n + 1, n + 1, 7, dacs, adcs, doubled, stimuli, samples);
}

void Stop() {
  Vrl::Halt();
  if (GeneratorDac >= 0) Vrl::SetDac(GeneratorDac, 0);
  if (GeneratorTrigDac >= 0) Vrl::SetDac(GeneratorTrigDac, 0);
}

bool SwitchTimeCourse(int32_t address, int32_t strobeIndex, int32_t data, int32_t adc, double interval, int32_t n,
                      int16_t* buffer, int32_t high) {
  if (buffer == nullptr || n <= 0) return false;
  n = std::min(n, high + 1);
  // Data 0x12 for address 3 gives 0xC312 here and 0x8312 at the strobe sample.
  const auto word = static_cast<int16_t>(static_cast<uint16_t>(((data | 0xC000) + address * 256) & 0xFFFF));
  std::fill(buffer, buffer + n, word);
  // An index outside 0..n-1 plays the holding word throughout, without a strobe.
  if (strobeIndex >= 0 && strobeIndex < n)
    buffer[strobeIndex] = static_cast<int16_t>(static_cast<uint16_t>(((data | 0x8000) + address * 256) & 0xFFFF));
  return Vrl::StimAndSample(kCommandPort, adc, interval, buffer, high + 1, buffer, high + 1, n);
}

void InitModule() {
  GeneratorDac = -1;
  GeneratorTrigDac = -1;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  ADMeasure::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  VectorInt::ModuleInit();
  InitModule();
}

}  // namespace Q9Generator
