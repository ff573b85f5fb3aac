// OnlineFit (stand-in): the online analysis's evaluation of an equation over
// the points of a trace. Stand-in until the online analysis exists; it
// evaluates point by point as that subsystem does.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "numerics/equations/ParserProcs.h"

namespace OnlineFit {

// Evaluates `text` for points firstIndex .. count-1 of `data` in trace mode
// (x = xStart + index * xInterval, y = the point, which the result replaces;
// q the running trapezoid integral, dt the difference quotient to the point
// before, both 0 at the first point), with `resolver` and `sweep` for TR.
// Returns the number of points computed, 0 on an error (its message in
// error). Without data and without a sweep, one point (y 0) is evaluated
// as a check; without data but with a sweep: "Equation: calling with
// illegal parameters".
int32_t ComputeTraceEquation(const void* sweep, double xStart, double xInterval, int32_t count, int32_t firstIndex,
                             float* data, Strings::CStr text, TraceCountToDataAdrProc resolver, Strings::Str error);

void ModuleInit();

}  // namespace OnlineFit
