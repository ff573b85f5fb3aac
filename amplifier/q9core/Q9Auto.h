// Q9Auto: the automatic compensations of the model-9/10 amplifier and the
// services they share.
//
// Every procedure puts the front panel into a measuring configuration, drives
// a square-wave or step stimulus through the interface, averages the current
// response over several cycles, derives a correction and puts the panel back.
// Failures store 18 (time-out) or 19 (no convergence) in Q9Error::Error
// unless a more specific code is set; C-fast and C-slow also set their status
// byte in the state record (1 success, 2 failure). Each procedure has a
// time-out measured from its start (never while CheckTimeout is FALSE).
//
// The temporary panel state (mux, filters, gain, Rs, stimulus filter, saved
// C-slow values) lives in the active board's Q9BoardState, so every board keeps
// its own; capacitance tracking keeps the measuring configuration between runs
// (TempStateSaved) and the other procedures undo it first (ResetTempState).
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"

namespace Q9Auto {

inline constexpr uint8_t kTimeout = 18;
inline constexpr uint8_t kNoConvergence = 19;

extern bool CheckTimeout;
extern Q9Types::Q9CFastTable CFastTable;
inline constexpr int32_t kDataArray = 4802;
inline constexpr int32_t kSumArray = 402;
extern int16_t DataArray[kDataArray];
extern int16_t StimArray[kDataArray];
extern int32_t SumArray[kSumArray];
extern int16_t AvgArray[kSumArray];

// ---- shared services ----
void InitModule();
void InitTempState();
void CopyTempState();
void ResetTempState();
void DoResetTempState();
// A short averaged reading of an ADC in volts: n + 12 samples (16..400) at
// 0.1 ms, the first ten and the last two left out; with the mux flag the
// monitor multiplexer is routed to the ADC and its offset corrected.
double Sample(int32_t adc, int32_t n, bool mux);
double ReadImon(int32_t count);  // amperes
double ReadVmon(int32_t count);  // volts
// Switches the recording mode without a jump of holding potential or current.
[[nodiscard]] bool SetModeGently(int32_t mode);
double CSlowFilterDelay();
int32_t MaxCycles(int32_t n, int32_t cycles);
int32_t PointsFromCycles(int32_t n, int32_t cycles);
// Square-wave stimulation with amplitude halving while the response clips;
// TRUE when the response did not clip. amplitude (command volts) comes back
// as the amplitude used.
[[nodiscard]] bool AutoSample(double& amplitude, int16_t* response, int32_t n, int32_t cycles, double interval,
                              double deadline, bool testDacAllowed);
double FindMax(int32_t adc, const int16_t* samples, int32_t count);
double DoDelta(int32_t adc, double amplitude, const int32_t* sums, double interval, int32_t first, int32_t n);
double IntFromTo(int32_t adc, double amplitude, const int32_t* sums, double interval, int32_t first, int32_t n);
void MeasureVariance(int32_t adc, double interval, double& shortTerm, double& block, int32_t muxSource);
double MeasureNoise();
double Measure50HzNoise();

// ---- C-fast ----
// The computed method when the C-fast is high, computed C-fast is chosen,
// no table was loaded, or the loaded table corrects nothing (all its
// matrices zero); else the table lookup.
bool CFast();
// TRUE when the loaded C-fast table holds any correction term.
bool CFastTableUsable();
bool CFastComputed();
bool CFastLookup();
bool DoCFastOnce(double unit, double interval, double deadline, int32_t w1, int32_t w2);
double DeltaIntegral(double amplitude, double interval, double deadline, int32_t cycles, int32_t first, int32_t window);
[[nodiscard]] bool SetAmpsAndTau(double deadline, int32_t cycles, int32_t& table, int32_t filter1, bool& usable,
                                 bool& converged, bool adjustTau);
bool GetFunction(double interval, double& amplitude, int32_t cycles, float* values, double deadline);
double DotProduct(const float* a, const float* b);

// ---- C-slow ----
// The working quantities of one automatic C-slow run.
struct CSlowRun {
  double deadline = 0;
  double amplitude = 0;  // A, command volts
  double dt = 0;         // sample interval
  double d = 0;          // filter delay
  double tau = 0;
  double tauSamples = 0;
  double k = 0;          // 1 / (cycles x current gain)
  double q1 = 0, q2 = 0, q3 = 0;
  int32_t m = 0, latency = 0, n = 0, cycles = 0, counter = 0;
  bool sampleOk = false;
};
bool CSlow(bool tracking);
bool DoCSlow(CSlowRun& run);
bool InitCSlow(CSlowRun& run);
double GoodSampInt(double tau, double& delay, double& minimum);
void SampParams(double dt, double tauSamples, double delay, int32_t& m, int32_t& latency);
void AssignCSlowValues(double dC, double dG, double& tau, bool reset);

// ---- pipette offset, leak, Rs ----
[[nodiscard]] bool VpOffset();
bool DoVpOffset(double deadline);
bool AdjustVpOffset(double deadline);
[[nodiscard]] bool Search();
[[nodiscard]] bool GLeak();
[[nodiscard]] bool RsComp(double threshold, double backoff);
bool MeasureRsComp(double threshold, double deadline, bool& crossing);

void ModuleInit();

}  // namespace Q9Auto
