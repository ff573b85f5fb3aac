/*
 * Produces uniform, exponential and Gaussian random numbers from module-wide generator state. Init
 * stores a seed and a kind, and a negative seed makes RAN1 or RAN2 fill its shuffle table on the
 * next draw. Random selects the generator by kind, and Exponential and Gauss transform what it
 * returns. Each draw changes the shared state, so the order of calls determines the sequence.
 */
#include "numerics/Random.h"

#include <cmath>

#include "base/LongMath.h"
#include "base/RealTime.h"
#include "ui/windows/TermIO.h"

namespace Random {

int32_t seed = 0;
int32_t GenType = 0;
double rm1 = 1.0 / 259200, rm2 = 1.0 / 134456, rm = 1.0 / 714025;
int32_t ix1 = 0, ix2 = 0, ix3 = 0;
double r[97] = {};
int32_t ir[97] = {};
bool FirstNumber = true;
double OldValue = 0;

namespace {

constexpr int64_t M1 = 259200, IA1 = 7141, IC1 = 54773;
constexpr int64_t M2 = 134456, IA2 = 8121, IC2 = 28411;
constexpr int64_t M3 = 243000, IA3 = 4561, IC3 = 51349;
constexpr int64_t M = 714025, IA = 1366, IC = 150889;

int32_t iy = 0;  // RAN2's last table value

// For v in 0..m - 1 the result lies in the same range and fits 32 bits; the product is formed in
// 64.
inline int32_t Step(int64_t v, int64_t a, int64_t c, int64_t m) { return static_cast<int32_t>((a * v + c) % m); }

}  // namespace

void Init(int32_t newSeed, int32_t kind) {
  seed = newSeed;
  GenType = kind;
  rm1 = 1.0 / 259200;
  rm2 = 1.0 / 134456;
  rm = 1.0 / 714025;
  // Drops a spare Gaussian value, so a new seed does not start with a leftover from the old
  // sequence.
  FirstNumber = true;
}

double RAN1() {
  if (seed < 0) {
    // The subtraction runs in 64 bits, so even the most negative seed can be negated. A seed of -1
    // gives 54774.
    ix1 = static_cast<int32_t>((IC1 - int64_t{seed}) % M1);
    ix1 = Step(ix1, IA1, IC1, M1);
    ix2 = static_cast<int32_t>(ix1 % M2);
    ix1 = Step(ix1, IA1, IC1, M1);
    ix3 = static_cast<int32_t>(ix1 % M3);
    for (double& e : r) {
      ix1 = Step(ix1, IA1, IC1, M1);
      ix2 = Step(ix2, IA2, IC2, M2);
      // The second generator supplies a fraction below 1 that fills the gaps between the steps of
      // the first.
      e = (ix1 + ix2 * rm2) * rm1;
    }
    // Any non-negative value marks the table as filled, so later calls skip this block.
    seed = 1;
  }
  ix1 = Step(ix1, IA1, IC1, M1);
  ix2 = Step(ix2, IA2, IC2, M2);
  ix3 = Step(ix3, IA3, IC3, M3);
  // Maps ix3 to a slot 0..96; 121500, for example, gives 48.
  const int64_t j = (97 * int64_t{ix3}) / M3;
  if (j < 0 || j > 96) {
    TermIO::WriteLine("Pause in RAN1");
    return 0;
  }
  const double result = r[j];
  r[j] = (ix1 + ix2 * rm2) * rm1;
  return result;
}

double RAN2() {
  if (seed < 0) {
    // Here seed is also the running state of the generator, and the remainder makes it
    // non-negative, so the filling happens once.
    seed = static_cast<int32_t>((IC - int64_t{seed}) % M);
    for (int32_t& e : ir) {
      seed = Step(seed, IA, IC, M);
      e = seed;
    }
    seed = Step(seed, IA, IC, M);
    iy = seed;
  }
  // The previous output picks the slot, so iy must be kept between calls.
  const int64_t j = (97 * int64_t{iy}) / M;
  if (j < 0 || j > 96) {
    TermIO::WriteLine("Pause in RAN2");
    return -1;
  }
  iy = ir[j];
  seed = Step(seed, IA, IC, M);
  ir[j] = seed;
  return iy * rm;
}

double Random() {
  switch (GenType) {
    case 0: return RAN1();
    case 1: return RAN2();
    default: return -1;
  }
}

double Exponential() {
  const double u = Random();
  // A uniform number of 0 or the -1 of an unknown kind has no usable logarithm.
  if (u > 0) return -std::log(u);
  TermIO::WriteLine("WARNING: The random number routine has generated a value <= zero!");
  return 0;
}

double Gauss() {
  if (!FirstNumber) {
    FirstNumber = true;
    return OldValue;
  }
  // An unknown generator kind returns -1 for ever, which would never give a
  // point inside the unit circle: answer 0 instead of looping.
  if (GenType != 0 && GenType != 1) return 0;
  double a, b, rr;
  do {
    a = 2 * Random() - 1;
    b = 2 * Random() - 1;
    rr = a * a + b * b;
  } while (rr >= 1 || rr == 0);
  const double f = std::sqrt(-2 * std::log(rr) / rr);
  OldValue = a * f;
  FirstNumber = false;
  return b * f;
}

void InitModule() { Init(-LongMath::ToInt32Sat(std::trunc(RealTime::GetTime() / 65536)), 0); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  LongMath::ModuleInit();
  RealTime::ModuleInit();
  TermIO::ModuleInit();
  // Reads the clock, so it follows the initialisation of RealTime.
  InitModule();
}

}  // namespace Random
