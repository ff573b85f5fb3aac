/*
 * Offers the float minimiser by binding one kernel iterator to the exported variables, so callers
 * and the iteration work on the same storage.
 */
#include "numerics/Simplex.h"

#include "base/LongMath.h"
#include "numerics/SimplexKernel.h"

namespace Simplex {

// The iterator refers to arrays of the kernel's size, so the two constants must agree.
static_assert(MaxVertices == SimplexKernel::MaxVertices);

float Simp[MaxVertices][MaxVertices];
float Resl[MaxVertices];
float Par[MaxVertices];
float qrs[MaxVertices];
int32_t high = 0, low = 0;
int32_t State = 0;
float Stepsize = 0;
bool ConvCheck = false;
float PX = 0, QX = 0;

namespace {
// The arguments follow the member order of Iterator; swapping high and low would still compile.
constinit SimplexKernel::Iterator<float> iterator{Simp, Resl, Par, qrs, high, low, State, Stepsize, ConvCheck, PX, QX};
}  // namespace

void Init(int32_t n) { iterator.Init(n); }

void Next(float* params, double value) { iterator.Next(params, value); }

bool AbsConv(double tolerance) { return iterator.AbsConv(tolerance); }

bool RelConv(double tolerance) { return iterator.RelConv(tolerance); }

void Centroid(float* params) { iterator.Centroid(params); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  LongMath::ModuleInit();
}

}  // namespace Simplex
