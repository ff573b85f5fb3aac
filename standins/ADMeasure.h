// ADMeasure (stand-in): the interface timing corrections that calibration
// and self-test keep per interface kind. Stand-in until that subsystem is
// built: answers settable values.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace ADMeasure {

extern double DacToAdcDelay, InputFilterTau, OutputFilterTau, SampleCorrection;
// Test-write level of the interface tests (above 2: EEPROM traces and markers).
extern int32_t TestWriteMode;

// The corrections of an interface kind; FALSE when none are known.
bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection);

// Static gain from an output to an input: the output steps to +amplitude and
// -amplitude, the input's mean is taken at each (sample interval given), and
// the output returns to 0 V. The stand-in measures through the interface.
double Gain(int32_t dac, int32_t adc, double amplitude, double interval);

// Square wave in DAC units: n samples at amplitude/2, c + 1 cycles of n at
// -amplitude and n at +amplitude, n at -amplitude/2; first sample 0 and, when
// a cycle was written, the last written sample 0. Stops at the capacity.
// Answers the samples written.
int32_t MakeSquareWave(int32_t amplitude, int32_t n, int32_t c, int16_t* buffer, int32_t capacity);
// Skips the first 2n samples and adds the next c blocks of 2n samples into 2n
// sums (cleared first); their means go into the mean cycle.
void AverageCycles(int32_t n, int32_t c, const int16_t* samples, int32_t sampleCapacity, int32_t* sums,
                   int32_t sumCapacity, int16_t* mean, int32_t meanCapacity);
// Time constant (samples), amplitude and base of the exponential in the
// summed square-wave response (start a, half-cycle n, c cycles).
bool GetTauFromSquareWave(int32_t a, int32_t n, int32_t c, double interval, bool exponential, const int32_t* sums,
                          double& tau, double& amplitude, double& base);
// Ten acquisitions of 512 samples cut into blocks of 64: short-term variance
// (about the block means, /5040) and block variance (block means about the
// acquisition's mean, /70), ADC units squared.
void Variance(int32_t adc, double interval, double& shortTerm, double& block);
// Mean and rms (volts) of up to 1202 samples; fewer than 2 give 0 and 0.
void MeanAndRms(int32_t adc, double interval, int32_t count, double& mean, double& rms);
// Time constant (seconds) of the response to a square wave of half-cycle 50
// and 10 cycles; amplitude 0 gives 1e-6 s, 0, 0 and FALSE.
bool TimeConstant(int32_t dac, int32_t adc, double amplitude, double interval, int32_t start, int32_t mode,
                  double& tau, double& amplitudeRatio, double& baseRatio);
// Gain and phase (radians) of the response to a sine of 2..100 samples per period.
void GainAndPhase(int32_t dac, int32_t adc, double amplitude, double interval, int32_t samplesPerPeriod,
                  int32_t periods, double& gain, double& phase);
// Gain and the first three samples of the averaged step relative to its peak.
void RiseTime(int32_t dac, int32_t adc, double amplitude, double interval, double& gain, double& step1,
              double& step2, double& step3);
// Writes the last array's point count, maximum and minimum to the Notebook in test-write mode 2.
void DataArrayInfo(Strings::CStr text);

// ---- stand-in only ----
void SetCorrections(int32_t kind, double delay, double inputTau, double outputTau, double sampleCorrection);
int32_t LastKindAsked();
void ModuleInit();

}  // namespace ADMeasure
