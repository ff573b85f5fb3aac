// Random: the program's random numbers. Two generators of uniform numbers in
// (0, 1) (kind 0: three linear congruential generators with a 97-entry
// shuffle table; kind 1: one generator with a shuffle table of integers),
// and exponential and Gaussian deviates drawn from them. One sequence for the
// whole program (module state, main thread).
#pragma once

#include <cstdint>

namespace Random {

extern int32_t seed;
extern int32_t GenType;
extern double rm1, rm2, rm;
extern int32_t ix1, ix2, ix3;
extern double r[97];
extern int32_t ir[97];
extern bool FirstNumber;
extern double OldValue;

// Stores seed and kind; a negative seed (re)initialises the tables at the
// next number.
void Init(int32_t seed, int32_t kind);
double Random();       // next uniform number; -1 for an unknown kind
double Exponential();  // -ln u
double Gauss();        // standard normal deviate (polar method, in pairs)

double RAN1();
double RAN2();

void InitModule();  // seeds from the clock
void ModuleInit();

}  // namespace Random
