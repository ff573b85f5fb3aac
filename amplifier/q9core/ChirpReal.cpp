// ChirpReal: see ChirpReal.h.
#include "amplifier/q9core/ChirpReal.h"

#include <cmath>

namespace ChirpReal {

double TimeConstant(double a, double b) { return 1.0 / std::sqrt(1.0 + (a * b) * (a * b)); }

void ModuleInit() {}

}  // namespace ChirpReal
