// Simplex: Nelder-Mead minimisation of a function of up to 19 REAL
// parameters, as an iterator. The caller evaluates the function at the point
// handed out and passes the value back:
//   Stepsize = ...; Init(N); v = f(p); loop { Next(p, v); v = f(p);
//   until AbsConv/RelConv after a Next or an iteration limit }; Centroid(p).
// One minimisation at a time (module state).
#pragma once

#include <cstdint>

namespace Simplex {

inline constexpr int32_t MaxVertices = 20;

extern float Simp[MaxVertices][MaxVertices];  // vertex j: parameters of vertex j
extern float Resl[MaxVertices];               // function values of the vertices
extern float Par[MaxVertices];                // the current point handed to the caller
extern float qrs[MaxVertices];                // centroid of all vertices but the worst
extern int32_t high, low;                     // worst and best vertex
extern int32_t State;                         // 1..6
extern float Stepsize;                        // relative size of the starting simplex
extern bool ConvCheck;                        // set only after a Next that completed an iteration
extern float PX, QX;                          // offsets of the starting simplex

// Starts a minimisation over N parameters (1..19). Stepsize below 1e-8 becomes 0.1.
void Init(int32_t N);
// value belongs to the point last handed out (at the first call: the start
// point); params is overwritten with the next point to evaluate.
void Next(float* params, double value);
bool AbsConv(double tolerance);  // ConvCheck and tolerance > Resl[high] - Resl[low]
bool RelConv(double tolerance);  // ConvCheck and tolerance > |(Resl[high] - Resl[low]) / Resl[low]|
void Centroid(float* params);    // mean of all N + 1 vertices

void ModuleInit();

}  // namespace Simplex
