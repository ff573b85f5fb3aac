// VectorUt (stand-in): conversion between the four stored sample formats.
// Stand-in until the sweep-acquisition vector utilities exist; it keeps
// their contract for format conversion only.
#pragma once

#include <cstdint>

namespace VectorUt {

// Formats: 0 int16, 1 int32, 2 float32, 3 float64. Every target value is
// factor * source + offset; integer targets from integers truncate toward
// zero (int16 from int16 rounds like the scaling kernel), from reals round
// with halves away from zero; out-of-range values saturate. memoryTarget
// refuses integer targets (samples in memory are floats). FALSE for a nil
// array, an unknown format or a refused target, with a Notebook alert line.
// A count <= 0 converts nothing and gives TRUE.
bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget);

void ModuleInit();

}  // namespace VectorUt
