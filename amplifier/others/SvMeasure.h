// SvMeasure: measurements of the Sivr90 two-electrode clamp through its own
// hardware: the resistances of the potential (R-pel), current (R-cel) and
// compensation (R-comp) electrodes, the offsets of the monitor paths with
// their zeroing loops, the offsets of the controllers' error amplifiers, and
// the test DA, I-cel gain stage, I-cel filter and high-voltage divider
// measurements of the calibration.
//
// Every measurement switches the multiplexer, the test stimulus routing and
// the controllers through the front panel (SvPanel), acquires through the
// measuring toolkit (ADMeasure) and puts back what it changed, except where
// a procedure says otherwise. A rejected resistance is stored as NaN with
// its ready flag FALSE; a failed acquisition stores 0.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace SvMeasure {

// The mean (V) of an AD channel: 512 points over `duration` seconds; the
// multiplexer's channel is corrected by the calibration's mux gain and offset.
double CorrectedMean(int32_t adc, double duration);
void CorrectOffsetForMux(double& value);
// The gain of a DA-to-AD path (a square wave of `amplitude` volts); the
// multiplexer's channel divided by the mux gain.
double CorrectedGain(int32_t dac, int32_t adc, double amplitude, double interval);

// The square wave's layout for `cycles` (the acquisition has two more
// periods): half period and total in samples. Exposed for the tests.
struct SquareLayout {
  int32_t half, total;
};
SquareLayout SquareWaveLayout(int32_t cycles);
// The step response on two AD channels to a square wave on one DA channel:
// the peak-to-peak steps between the two half periods, averaged over the
// last `fraction` of each half period. FALSE with a text for a fraction
// outside 0.01..1, fewer than 4 points to average or a failed acquisition.
bool Square_1Dac_2Adc(int32_t dac, int32_t adc1, int32_t adc2, double amplitude, double offset, double cycleLength,
                      int32_t cycles, double fraction, double& step1, double& step2, Strings::Str text);

// The electrode resistances (results in the working state).
void Rpel();
void Rcel();
void Rcomp();
// The resistance formulas from the measured steps (V, I on the multiplexer).
double RcelFromSteps(double v, double i);
double RcompFromSteps(double v, double i);

// Offset loops: apply, measure the residual, add it; at most 27 readings,
// TRUE when the residual fell below the threshold.
bool VpelOffset(double& offset, double& residual);
bool VcelOffset(double& offset, double& residual);
bool VcompOffset(double& offset, double& residual);
bool IcelOffset(double& offset);
bool IcompOffset(double& offset);
bool ZeroVpelOffset(Strings::Str text);
bool ZeroVcelOffset(Strings::Str text);
bool ZeroIcelOffset(Strings::Str text);
bool ZeroVcompOffset(Strings::Str text);
bool ZeroIcompOffset(Strings::Str text);
void ZeroClampErrorOffset();
void ZeroCompErrorOffset();

// Calibration measurements.
double TestDacOffset();
double TestDacGain();
// Mode 0: the offsets with the test stimulus grounded; 1: with the test DA
// at 0 V; any other mode: FALSE at once.
bool IcelGainAmpOffset(int32_t index, double& gain, double& muxOffset, double& imonOffset, int32_t mode);
bool IcelFilterGainAndOffset(int32_t index, double& gain, double& offset);
void HVDividerGain(double& ratio);

inline constexpr int32_t kMaxReadings = 27;

void ModuleInit();

}  // namespace SvMeasure
