#include "amplifier/q9core/Q9Auto.h"

#include <algorithm>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Panel.h"

namespace Q9Auto {

Q9Types::Q9CFastTable CFastTable{};
int16_t DataArray[kDataArray];

double Sample(int32_t adc, int32_t n, bool mux) {
  int32_t count = std::clamp(n + 12, 16, 400);
  double interval = 1e-4;
  Q9AD::Sample(adc, interval, DataArray, kDataArray - 1, count, mux ? 1 : 0);
  double sum = 0;
  for (int32_t i = 10; i < count - 2; ++i) sum += DataArray[i];
  double mean = sum / (count - 12);
  if (mux) mean += Q9Panel::GetMuxAdcOffset();
  return Vrl::AdcRealUnitsToVolts(adc, mean);
}

void ModuleInit() {}

}  // namespace Q9Auto
