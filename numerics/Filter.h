// Filter: the digital Gaussian low-pass filter. A three-coefficient kernel
// for narrow filters and a sampled Gaussian for wide ones; optionally made
// causal with a delay; filters REAL or LONGREAL arrays, also chunk by chunk.
#pragma once

#include <cstdint>

namespace Filter {

inline constexpr int32_t MaxHalfWidth = 249;

struct FilterParameters {
  // The kernel; 2 x HalfWidth + 1 entries used, centre at HalfWidth. Entry
  // HalfWidth + j weighs the sample j points before the output point, entry
  // HalfWidth - j the sample j points after it.
  double Coefficients[2 * MaxHalfWidth + 1] = {};
  double DelayFactor = 0;     // factor of the causal variant (0 when off)
  int32_t HalfWidth = 0;      // 1..249
  int32_t DelayPoints = 0;    // following samples the kernel reaches
  bool UseDelay = false;      // causal variant in force
  bool DataBeforeStart = false;  // at least HalfWidth valid samples precede the input
  bool MirrorAtEnd = false;   // samples after the last are mirrored at it
  bool OpenEnd = false;       // the last HalfWidth outputs are left to the next chunk
};

// The type name is hidden by the module variable below; callers declare
// their own records as FilterRecord (or `struct Filter::FilterParameters`).
using FilterRecord = struct FilterParameters;

// The module's own record, shared by SetGaussFilter, Real and Longreal.
extern FilterParameters FilterParameters;

// Computes the coefficients for `cutoff` (-3 dB frequency x sample interval).
// Returns HalfWidth, or 0 when useDelay is set with a delay factor <= 0. A
// cut-off too low for 249 coefficients is raised to 0.004216 and written back.
int32_t SetGaussFilterParam(FilterRecord& f, double& cutoff, double delayFactor, bool useDelay);
// Filters src into dst (dst must not be src). False, with a Notebook line,
// when count < HalfWidth; the destination is then untouched.
bool RealParam(const FilterRecord& f, const float* src, float* dst, int32_t count);
bool LongrealParam(const FilterRecord& f, const double* src, double* dst, int32_t count);

int32_t SetGaussFilter(double& cutoff, double delayFactor, bool useDelay);
bool Real(const float* src, float* dst, int32_t count);
bool Longreal(const double* src, double* dst, int32_t count);

void InitModule();  // clears the edge flags of the module's record
void ModuleInit();

}  // namespace Filter
