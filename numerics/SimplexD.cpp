/*
 * Offers the double minimiser through its own kernel iterator and variables, so its run shares no
 * state with the float one.
 */
#include "numerics/SimplexD.h"

#include "base/LongMath.h"
#include "numerics/SimplexKernel.h"

namespace SimplexD {

// Changing the vertex limit here alone would break the array references below.
static_assert(MaxVertices == SimplexKernel::MaxVertices);

double Simp[MaxVertices][MaxVertices];
double Resl[MaxVertices];
double Par[MaxVertices];
double qrs[MaxVertices];
int32_t high = 0, low = 0;
int32_t State = 0;
double Stepsize = 0;
bool ConvCheck = false;
double PX = 0, QX = 0;

namespace {
// Constant initialisation binds the references before any code runs, so the iterator does not
// depend on ModuleInit.
constinit SimplexKernel::Iterator<double> iterator{Simp, Resl, Par, qrs, high, low, State, Stepsize, ConvCheck, PX, QX};
}  // namespace

void Init(int32_t n) { iterator.Init(n); }

void Next(double* params, double value) { iterator.Next(params, value); }

bool AbsConv(double tolerance) { return iterator.AbsConv(tolerance); }

bool RelConv(double tolerance) { return iterator.RelConv(tolerance); }

void Centroid(double* params) { iterator.Centroid(params); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  LongMath::ModuleInit();
}

}  // namespace SimplexD
