// Angle: the angles of points in degrees, stored in single precision, fast
// where a transform's bins each need one. Each result is exactly that of
// static_cast<float>(std::atan2(y, x) * degreesPerRadian): the angle is
// computed by a short series whose error is far below a float's step, and
// only where that error could move the result across a float's rounding
// point (about one point in a million), or for zeros, infinities and NaN,
// is it computed by std::atan2 itself.
#pragma once

#include <cstdint>

namespace Angle {

// out[i] = static_cast<float>(std::atan2(y[i], x[i]) * degreesPerRadian),
// bit for bit, for i < count. `out` may be neither input.
void Degrees(const float* y, const float* x, float* out, int32_t count, double degreesPerRadian);

}  // namespace Angle
