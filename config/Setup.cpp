/*
 * Defines the one settings record, zeroed at start, and its value helpers.
 */
#include "config/Setup.h"

#include <cstring>

namespace Setup {

SettingsRecord Settings{};

double UnsetValue() {
  // A finite double near the lowest one, so unlike NaN it equals itself when compared.
  constexpr uint64_t bits = 0xFFEFFFFFFFFFFFF6ull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void EnterValue(ParamDescriptor& p, double value) { p.Value = p.DefaultValue = p.LastValue = value; }

void ModuleInit() {}

}  // namespace Setup
