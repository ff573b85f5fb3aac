// ADMeasure: the measuring instrument of calibration, self-test and the
// amplifier core's automatic compensations.
//
// It builds test-signal templates in DAC units, plays them on one DAC while
// one ADC is sampled (the interface's blocking stimulate-and-sample calls),
// averages repeated cycles and reduces the averaged response to a number:
// gain, mean and rms, time constant with amplitude and base, delay, gain and
// phase at one frequency, rise fractions, ramp means and variances. It owns
// the timing corrections of the interface kinds that every phase computation
// uses, the shared sample buffers and the verbosity of test output.
//
// Amplitudes are in volts, sampling intervals in seconds. Degenerate inputs
// give fixed results instead of errors (see each routine). The shared arrays
// make the routines non-reentrant: main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace ADMeasure {

inline constexpr int32_t kHigh = 1201;  // highest index of the shared arrays

extern int16_t StimArray[kHigh + 1];  // stimulus template (DAC units)
extern int16_t DataArray[kHigh + 1];  // samples of the last acquisition (ADC units)
extern int16_t AvgArray[kHigh + 1];   // averaged cycle
extern int32_t SumArray[kHigh + 1];   // cycle sums
extern int32_t LastPoints;            // samples of the last acquisition into DataArray

// Timing corrections of the active interface (seconds; the sample correction
// in sampling intervals).
extern double DacToAdcDelay, InputFilterTau, OutputFilterTau, SampleCorrection;
// Test output: 0 off, 1 results, 2 also the data-array summary, 3 and more
// detailed traces of the routines here.
extern uint8_t TestWriteMode;

// ---- templates (DAC units, into an array with its bound) ----
// Half a period at amplitude div 2, then cycles of -amplitude and +amplitude
// (1 + copies of them, as many as fit up to `cycles`), half a period at
// -(amplitude div 2); element 0 and, when a copy was made, the last written
// element are 0. A piece that does not fit fills up to the bound and ends the
// construction. Answers the points written.
int32_t MakeSquareWave(int32_t amplitude, int32_t half, int32_t cycles, int16_t* array, int32_t high);
void MakeSineWave(int32_t amplitude, int32_t half, int32_t cycles, int16_t* array, int32_t high);
void MakeRampWave(int32_t amplitude, int32_t half, int32_t cycles, int16_t* array, int32_t high);

// ---- reductions ----
// Skips the first period (2 x half samples) and sums `cycles` periods into
// 2 x half sums; averages := sums div cycles. Periods beyond the samples'
// bound are not added.
void AverageCycles(int32_t half, int32_t cycles, const int16_t* samples, int32_t samplesHigh, int32_t* sums,
                   int32_t sumsHigh, int16_t* averages, int32_t averagesHigh);
// (window sum in the first half - the same window one half later) / n / 2,
// the window centred in the half; 0 for a window of 0 or longer than the half.
double PeakAmplitude(const int16_t* averaged, int32_t high, int32_t half, int32_t window);
// Exponential fitted through three points of the summed cycle; tau in
// samples, amplitude and base in ADC units per cycle.
bool GetTauFromSquareWave(int32_t start, int32_t half, int32_t cycles, double interval, bool threePoint,
                          const int32_t* sums, int32_t high, double& tau, double& amplitude, double& base);
// Time of the midpoint crossing of the summed cycle after the step, the
// samples aligned for the ADC's latency as the chirp aligns them and the
// interface's phase shift taken off; 0 when no crossing is found.
double DelayTime(const int32_t* sums, int32_t high, int32_t start, int32_t half, int32_t dac, int32_t adc,
                 double interval);
void ComputeMeanAndRms(int32_t adc, int16_t* samples, int32_t count, double& mean, double& rms);

// ---- complete measurements (each blocks for one acquisition) ----
// Volts out per volt in, negative for an inverting path; 1e-10 for amplitude 0.
double Gain(int32_t dac, int32_t adc, double amplitude, double interval);
void MeanAndRms(int32_t adc, double interval, int32_t points, double& mean, double& rms);
bool TimeConstant(int32_t dac, int32_t adc, double amplitude, double interval, int32_t start, bool threePoint,
                  double& tau, double& amplitudeRatio, double& baseRatio);
// Phase in degrees (between -270 and +90).
void GainAndPhase(int32_t dac, int32_t adc, double amplitude, double interval, int32_t pointsPerPeriod,
                  int32_t periods, double& gain, double& phase);
void RiseTime(int32_t dac, int32_t adc, double amplitude, double interval, double& gain, double& r0, double& r1,
              double& r2);
double MeanFromRamp(int32_t dac, int32_t adc, double amplitude, double interval, double startFraction,
                    double endFraction);
// ADC units squared: about the block means (/5040) and of the block means (/70).
// MeanAndRms and Variance answer NaN when a read failed.
void Variance(int32_t adc, double interval, double& sampleVariance, double& blockVariance);
double SampleMean(int32_t adc);
void Sample2Means(int32_t adc1, int32_t adc2, double& mean1, double& mean2);

// ---- timing ----
// The corrections of an interface kind (0 Vrl16, 1 Vrl18, 2 Vrl1600 and
// Mdk 1600, 3 Mdk 8+8); any other kind gives zeros and FALSE.
bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection);
// Loads the corrections of an interface kind into DacToAdcDelay,
// InputFilterTau, OutputFilterTau and SampleCorrection and records the kind
// in CorrectionsKind (-1: none loaded yet), so a later start-up of another
// amplifier kind can tell whether they belong to its interface.
// FALSE for a kind without corrections (no interface): they are all 0.
[[nodiscard]] bool LoadCorrections(int32_t kind);
extern int32_t CorrectionsKind;
int32_t GetAdcLatency(double interval);
double GetDacToAdcPhase(int32_t dac, int32_t adc, double interval);

// The data-array summary line (test-write mode 2 only).
void DataArrayInfo(Strings::CStr name);

void InitModule();
void ModuleInit();

}  // namespace ADMeasure
