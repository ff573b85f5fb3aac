#include "config/Setup.h"

#include <cstring>

namespace Setup {

SettingsRecord Settings{};

double UnsetValue() {
  constexpr uint64_t bits = 0xFFEFFFFFFFFFFFF6ull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void ModuleInit() {}

}  // namespace Setup
