// Q9CSlowFit: the second, slower capacitive component of a cell, which the
// amplifier cannot compensate in hardware. DoFit fits two exponentials to the
// averaged C-slow response and keeps the slower one as CSlow2 / RSeries2 in
// the state record; DoSubtract removes that modelled component from the
// response in software before automatic C-slow evaluates it.
//
// Sums: the cycle sums of one half-cycle (first half minus second), sample 0
// at the stimulus edge; scale: amperes per sum unit; step: the voltage step
// the sums represent; latency: samples hidden by the filter delay.
#pragma once

#include <cstdint>

namespace Q9CSlowFit {

inline constexpr int32_t kFitPoints = 200;
extern double FitArray[3][kFitPoints];  // row 1 sample times, row 2 values (row 0 unused)
extern uint8_t TestMode;

// Model value of the parameter vector (A1, T1, A2, T2, B) at time x.
double OneExponent(double amplitude, double tau, double x);
double TwoExponents(const double* p, double x);
// Root-mean-square deviation over samples first .. end-1 (divisor end - first - 1).
double CalcResidual(const double* p, const double* x, const double* y, int32_t first, int32_t end);
// TRUE when CSlow2 and RSeries2 both came out finite (they are stored either way).
bool DoFit(const int32_t* sums, double step, double interval, double scale, int32_t count, int32_t latency);
// TRUE when a second component is defined; then subtracts it from the sums
// from the latency on, except while GetCSlow2 is set.
bool DoSubtract(int32_t* sums, double step, double interval, double scale, int32_t count, int32_t latency);

void InitModule();
void ModuleInit();

}  // namespace Q9CSlowFit
