// SvMeasure: see SvMeasure.h.
#include "amplifier/others/SvMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "ui/windows/TermIO.h"

namespace SvMeasure {

namespace {

// Measures electrode resistances, offsets and gains by switching the clamp's signal paths, driving
// a DA channel and reading AD channels back. A typical procedure saves the settings it will change
// from the shared SvTypes state, switches through SvPanel, flushes so that the hardware follows,
// measures, and then restores. CorrectedMean and CorrectedGain carry most readings and remove the
// multiplexer's own gain and offset; Rcel and Rcomp use Square_1Dac_2Adc for two simultaneous
// steps instead. Results go into the state record with ready flags, or to the caller through
// references.
SvTypes::SvStateRecord& S() { return SvTypes::State; }
SvTypes::SvScaleRecord& Cal() { return SvScale::Scale; }

// 2 V in 50 samples of 30 us is 2 V in 1.5 ms, about 1333 V/s. The 1.0 and 3e-5 match the
// arguments Rpel passes to MeanFromRamp, so they have to change together.
constexpr double kRampSlope = 2 * 1.0 / (50 * 3e-5);  // V/s of the R-pel triangle
constexpr double kCouplingCapacitance = 1.2e-11;       // F, the test input's coupling

// A gain of 0 or one that is not finite falls back to 1, so the divisions by it leave the reading
// uncorrected instead of making it infinite or NaN.
double MuxGain() { return Cal().MuxGain != 0 && std::isfinite(Cal().MuxGain) ? Cal().MuxGain : 1; }

// The mean of `n` averaged samples from `start`.
double WindowMean(int32_t start, int32_t n) {
  double sum = 0;
  for (int32_t k = start; k < start + n; ++k) sum += ADMeasure::AvgArray[k];
  return sum / n;
}

// The peak-to-peak step between the two half periods of the averaged cycle.
// A step is a difference: the multiplexer's offset cancels, only its gain
// divides.
double MeanFromDataArray(int32_t adc, int32_t half, int32_t cycles, int32_t n, const int16_t* samples) {
  // Folds the recorded cycles into one averaged cycle in AvgArray, which WindowMean reads next;
  // the shared array is overwritten by the next averaging.
  ADMeasure::AverageCycles(half, cycles, samples, ADMeasure::kHigh, ADMeasure::SumArray, ADMeasure::kHigh,
                           ADMeasure::AvgArray, ADMeasure::kHigh);
  const double m1 = WindowMean(half - n - 1, n);
  const double m2 = WindowMean(2 * half - n - 1, n);
  double v = Vrl::AdcRealUnitsToVolts(adc, m1 - m2);
  if (adc == S().MuxAdc) v /= MuxGain();
  return v;
}

void Failed(Strings::Str text, const char* prefix, double value, int32_t decimals) {
  char number[32] = "";
  Decode::Fixed(value, number, 6, decimals);
  Strings::Assign(text, Strings::CStr::Z(prefix));
  Strings::Concat(text, Strings::CStr::Z(number));
  Strings::Concat(text, " V");
}

// Too small a step carries little signal and one near the AD's full range may be clipped, so both
// are refused. The resistance limits themselves are excluded, and a NaN fails the comparisons.
bool Accepted(double v, double r, double minimum, double maximum) {
  return v >= 0.1 && v <= 0.9 * VrlBase::MaxInVolts && r > minimum && r < maximum && std::isfinite(r);
}

using OffsetSetter = void (*)(double);

// Applies `offset`, measures the residual and adds it, at most 27 times.
bool Loop(OffsetSetter set, int32_t adc, double duration, double threshold, double& offset, double& residual) {
  // Adding the residual converges only where a larger offset lowers the reading, so a setter
  // passed here must have that sign. The sum is skipped after the last reading, so on failure
  // offset and residual still belong together: the residual was measured with that offset applied.
  for (int32_t i = 0; i < kMaxReadings; ++i) {
    set(offset);
    SvPanel::Flush();
    residual = CorrectedMean(adc, duration);
    // Success has to come within the first 26 readings; a residual below the threshold at the 27th
    // still returns FALSE. A NaN residual never passes and runs the loop to its end.
    if (std::fabs(residual) < threshold) return i < kMaxReadings - 1;
    if (i == kMaxReadings - 1) break;
    offset += residual;
  }
  return false;
}

}  // namespace

double CorrectedMean(int32_t adc, double duration) {
  double mean = 0, rms = 0;
  // The duration is spread over the 512 points, so 0.04 s samples at about 78 us.
  ADMeasure::MeanAndRms(adc, duration / 512, 512, mean, rms);
  if (adc == S().MuxAdc) CorrectOffsetForMux(mean);
  return mean;
}

// The offset is taken off before the gain because it is expressed at the multiplexer's output: a
// reading of 0.21 V with offset 0.01 V and gain 2 gives 0.1 V.
void CorrectOffsetForMux(double& value) { value = (value - Cal().MuxOffset) / MuxGain(); }

double CorrectedGain(int32_t dac, int32_t adc, double amplitude, double interval) {
  SvPanel::Flush();
  const double g = ADMeasure::Gain(dac, adc, amplitude, interval);
  // A gain comes from differences, so the multiplexer's offset plays no part and only its gain is
  // divided out.
  return adc == S().MuxAdc ? g / MuxGain() : g;
}

SquareLayout SquareWaveLayout(int32_t cycles) {
  SquareLayout l{};
  if (cycles < 0) cycles = 0;
  // The integer divisions round down, so the total does not exceed 1200 samples: 10 cycles give a
  // half period of 50 and a total of 1200, 5 cycles give 85 and 1190. Very many cycles give a half
  // period of 0, which Square_1Dac_2Adc refuses.
  l.half = (1200 / (cycles + 2)) / 2;
  l.total = l.half * (cycles + 2) * 2;
  return l;
}

bool Square_1Dac_2Adc(int32_t dac, int32_t adc1, int32_t adc2, double amplitude, double offset, double cycleLength,
                      int32_t cycles, double fraction, double& step1, double& step2, Strings::Str text) {
  // Cleared first, so a caller that gets FALSE finds zero steps and not values from an earlier
  // measurement.
  step1 = step2 = 0;
  // Written as a negated range so that a NaN fraction is refused too.
  if (!(fraction >= 0.01 && fraction <= 1.0)) {
    Strings::Assign(text, "Parameter error: fraction must be >= 0.01 and <= 1.0");
    return false;
  }
  const SquareLayout l = SquareWaveLayout(cycles);
  // With a half period of 50 and a fraction of 0.5, 25 points are averaged.
  const auto n = static_cast<int32_t>(std::trunc(l.half * fraction));
  if (n < 4 || l.half <= 0) {
    Strings::Assign(text, "Parameter error: less than 4 points to average");
    return false;
  }
  // One cycle is two half periods, so the interval is the cycle length over 2 x half. The value
  // CheckSampleInterval returns is the one acquired with.
  double interval = Vrl::CheckSampleInterval(cycleLength / (2.0 * l.half));
  double a = amplitude * S().StimDacScale, o = offset * S().StimDacScale;
  const int32_t units = Vrl::VoltsToDacUnits(dac, a);
  const int32_t offsetUnits = Vrl::VoltsToDacUnits(dac, o);
  std::vector<int16_t> stim(ADMeasure::kHigh + 1, 0);
  ADMeasure::MakeSquareWave(units, l.half, cycles, stim.data(), ADMeasure::kHigh);
  // The sum is formed in 32 bits and clipped, so a large offset saturates the DA value instead of
  // wrapping to the other sign.
  for (int32_t k = 0; k < l.total; ++k)
    stim[k] = static_cast<int16_t>(std::clamp(stim[k] + offsetUnits, -32768, 32767));
  SvPanel::Flush();
  const int16_t dacList[1] = {static_cast<int16_t>(dac)};
  const int16_t adcList[2] = {static_cast<int16_t>(adc1), static_cast<int16_t>(adc2)};
  int16_t* const dacBuffers[1] = {stim.data()};
  // StimArray receives the samples of the first AD channel here and not a stimulus; the output
  // wave lives in the local vector.
  int16_t* const adcBuffers[2] = {ADMeasure::StimArray, ADMeasure::DataArray};
  if (!Vrl::PolyStimAndSample(1, 2, l.total, l.total, 1, dacList, adcList, interval, dacBuffers, adcBuffers)) {
    Strings::Assign(text, "StimAndSample failed");
    return false;
  }
  step1 = MeanFromDataArray(adc1, l.half, cycles, n, ADMeasure::StimArray);
  step2 = MeanFromDataArray(adc2, l.half, cycles, n, ADMeasure::DataArray);
  return true;
}

void Rpel() {
  SvTypes::SvStateRecord& s = S();
  // Cleared before anything is switched, so the flag is TRUE again only after a value was
  // accepted.
  s.RpelReady = false;
  // Saved before the setters below change these fields, or the restore at the end would write back
  // the measuring settings.
  const uint8_t testStim = s.TestStimMode, mux = s.MuxChannel;
  SvSet::EnableRpel(true);
  SvPanel::SetMuxChannel(1);
  SvPanel::SetTestStimMode(2);
  SvPanel::Flush();
  const double v = ADMeasure::MeanFromRamp(s.TestDac, s.VmonAdc, 1.0, 3e-5, 0.8, 1.0);
  // The ramp drives a constant current of slope x capacitance, about 16 nA, through the electrode,
  // and the resistance is voltage over current. With a VmonScale of 1, a reading of 0.16 V gives
  // 10 MOhm.
  const double r = v * s.VmonScale / kRampSlope / kCouplingCapacitance;
  if (Accepted(v, r, SvPanel::MinRpelValue, SvPanel::MaxRpelValue)) {
    s.RpelValue = r;
    s.RpelReady = true;
  } else {
    s.RpelValue = LongMath::NaN;
  }
  SvSet::EnableRpel(false);
  SvPanel::SetMuxChannel(mux);
  SvPanel::SetTestStimMode(testStim);
  SvPanel::Flush();
}

double RcelFromSteps(double v, double i) {
  const double probe = Cal().IcelProbeGain;
  const double rs = SvScale::CelShuntResistor;
  // The inner quotient is a conductance from the two steps; subtracting the conductance of the
  // input resistance, which lies in parallel, leaves the electrode's own. If the two cancel
  // exactly the result is infinite, which Accepted refuses.
  return 1 / ((i / probe + v / SvScale::InputResCompFactor) / (rs * (v - i / probe)) -
              1 / SvScale::IcelInputResistance);
}

double RcompFromSteps(double v, double i) {
  // Has the form of RcelFromSteps with fixed numbers in place of the probe gain, the compensation
  // factor and the input conductance. With a shunt of 10000 Ohm, v = 0.6 and i = 0.06 it is 1 /
  // (0.1 / 5400 - 6.67e-6), or 84375 Ohm.
  return 1 / ((i / 1 + v / 15) / (SvScale::CompShuntResistor * (v - i / 1)) - 6.666666666666668e-6);
}

void Rcel() {
  SvTypes::SvStateRecord& s = S();
  // Outside save mode nothing is switched, and an earlier value and its ready flag stay as they
  // were.
  if (!s.SaveMode) {
    TermIO::WriteAlertLine("SvMeasure.Rcel: not in \"save mode\"!");
    return;
  }
  const double gain = s.ClampCtrlGain, tau = s.ClampCtrlTau;
  const uint8_t filter = s.StimFilter, mux = s.MuxChannel, source = s.VCSource;
  s.RcelReady = false;
  SvPanel::SetStimFilter(0);
  SvPanel::SetMuxChannel(2);
  SvPanel::SetClampCtrlTau(1e-4);
  // The controller runs at its minimum gain during the measurement; the user's gain was saved
  // above and returns to the state at the end.
  SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  SvPanel::EnableVcel();
  SvPanel::SetVCSource(0);
  char text[128] = "";
  double v = 0, i = 0;
  // The amplitude is the voltage that drives RcelStepCurrent through the shunt resistor. Both
  // steps come from one acquisition, so voltage and current belong to the same pulses.
  if (Square_1Dac_2Adc(s.StimDac, s.VcelAdc, s.MuxAdc, SvScale::CelShuntResistor * SvPanel::RcelStepCurrent, 0,
                       SvPanel::RcelCycleLength, SvPanel::RcelCycleCount, 0.5, v, i, text)) {
    const double r = RcelFromSteps(v, i);
    // A refused value is stored as NaN, and the ready flag on the next line is derived from that.
    s.RcelValue = Accepted(v, r, SvPanel::MinRcelValue, SvPanel::MaxRcelValue) ? r : LongMath::NaN;
    s.RcelReady = !std::isnan(s.RcelValue);
  } else {
    s.RcelValue = 0;
    s.RcelReady = false;
    char line[200] = "SvPanel.MeasureRcel: ";
    Strings::Concat(line, Strings::CStr::Z(text));
    TermIO::WriteLine(Strings::CStr::Z(line));
  }
  SvPanel::SetVCSource(source);
  SvPanel::SetStimFilter(filter);
  SvPanel::SetMuxChannel(mux);
  SvPanel::SetClampCtrlTau(0.01);
  SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  // The user's gain and time constant go straight into the state record; the last values passed
  // through the SvPanel setters are the minimum gain and 0.01 s.
  s.ClampCtrlGain = gain;
  s.ClampCtrlTau = tau;
  SvPanel::Flush();
}

void Rcomp() {
  SvTypes::SvStateRecord& s = S();
  if (!s.SaveMode) {
    TermIO::WriteAlertLine("SvMeasure.Rcomp: not in \"save mode\"!");
    return;
  }
  // Rcomp changes both controllers and the compensation routing, so more is saved than in Rcel;
  // these reads must stay ahead of the first setter.
  const double gain = s.ClampCtrlGain, tau = s.ClampCtrlTau, compGain = s.CompCtrlGain, compTau = s.CompCtrlTau;
  const double compScale = s.CompScale;
  const uint8_t filter = s.StimFilter, mux = s.MuxChannel, compMode = s.CompCtrlMode, source = s.VCSource,
                compSource = s.CompSource, testStim = s.TestStimMode;
  s.RcompReady = false;
  SvPanel::SetStimFilter(1);
  SvPanel::SetMuxChannel(10);
  SvPanel::SetClampCtrlTau(1e-4);
  SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  // Mode 4 grounds the test stimulus while the compensation path is switched over; mode 2 connects
  // the test DA again once the controller is at its minimum gain.
  SvPanel::SetTestStimMode(4);
  SvPanel::SetCompSource(0);
  SvPanel::SetCompScale(1);
  SvPanel::SetCompCtrlMode(2);
  SvPanel::SetCompCtrlGain(SvScale::CompCtrlMinGain);
  SvPanel::SetCompCtrlTau(1e-4);
  SvPanel::SetTestStimMode(2);
  SvPanel::EnableVcomp();
  SvPanel::SetVCSource(1);
  char text[128] = "";
  double v = 0, i = 0;
  // The voltage is read on the same AD channel as in Rcel: EnableVcomp and VCSource 1 above put
  // the compensation electrode's voltage on it.
  if (Square_1Dac_2Adc(s.TestDac, s.VcelAdc, s.MuxAdc, SvScale::CompShuntResistor * SvPanel::RcompStepCurrent, 0,
                       SvPanel::RcompCycleLength, SvPanel::RcompCycleCount, 0.5, v, i, text)) {
    const double r = RcompFromSteps(v, i);
    s.RcompValue = Accepted(v, r, SvPanel::MinRcompValue, SvPanel::MaxRcompValue) ? r : LongMath::NaN;
    s.RcompReady = !std::isnan(s.RcompValue);
  } else {
    s.RcompValue = 0;
    s.RcompReady = false;
    char line[200] = "SvPanel.MeasureRcomp: ";
    Strings::Concat(line, Strings::CStr::Z(text));
    TermIO::WriteLine(Strings::CStr::Z(line));
  }
  SvPanel::SetStimFilter(filter);
  SvPanel::SetMuxChannel(mux);
  SvPanel::SetClampCtrlTau(0.01);
  SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  // Unlike the clamp controller's values, the compensation controller's mode, gain and time
  // constant are restored through the setters.
  SvPanel::SetCompCtrlMode(compMode);
  SvPanel::SetCompCtrlGain(compGain);
  SvPanel::SetCompCtrlTau(compTau);
  SvPanel::SetVCSource(source);
  SvPanel::SetCompSource(compSource);
  SvPanel::SetTestStimMode(testStim);
  // the compensation scale the user had is put back as well
  SvPanel::SetCompScale(compScale);
  s.ClampCtrlGain = gain;
  s.ClampCtrlTau = tau;
  SvPanel::Flush();
}

bool VpelOffset(double& offset, double& residual) {
  const uint8_t mux = S().MuxChannel;
  SvPanel::SetMuxChannel(1);
  // The offset is also an input: the loop starts from the caller's value and leaves the last
  // applied one there.
  const bool ok = Loop(&SvPanel::SetVpelOffset, S().MuxAdc, 0.04, 1.5e-4, offset, residual);
  SvPanel::SetMuxChannel(mux);
  SvPanel::Flush();
  return ok;
}

bool VcelOffset(double& offset, double& residual) {
  const uint8_t source = S().VCSource;
  SvPanel::EnableVcel();
  SvPanel::SetVCSource(0);
  // Each reading lasts 1 s, so a loop that does not settle takes about 27 s.
  const bool ok = Loop(&SvPanel::SetVcelOffset, S().VcelAdc, 1, 0.001, offset, residual);
  SvPanel::SetVCSource(source);
  SvPanel::Flush();
  return ok;
}

bool VcompOffset(double& offset, double& residual) {
  const uint8_t source = S().VCSource;
  SvPanel::EnableVcomp();
  SvPanel::SetVCSource(1);
  const bool ok = Loop(&SvPanel::SetVcompOffset, S().VcelAdc, 1, 0.001, offset, residual);
  SvPanel::SetVCSource(source);
  SvPanel::Flush();
  return ok;
}

bool IcelOffset(double& offset) {
  const uint8_t mux = S().MuxChannel;
  SvPanel::SetMuxChannel(2);
  // Starts from 0 whatever the caller passed in, unlike VpelOffset, VcelOffset and VcompOffset.
  offset = 0;
  double residual = 0;
  const bool ok = Loop(&SvPanel::SetIcelOffset, S().MuxAdc, 0.04, 1.5e-4, offset, residual);
  if (!ok) TermIO::WriteLine("IcelOffset: too many iterations.");
  SvPanel::SetMuxChannel(mux);
  SvPanel::Flush();
  return ok;
}

bool IcompOffset(double& offset) {
  SvTypes::SvStateRecord& s = S();
  const bool active = s.Active;
  const uint8_t mux = s.MuxChannel, clampMode = s.ClampMode;
  // The clamp is switched inactive before the rerouting and reactivated after mode and multiplexer
  // are back, so it does not run active through the intermediate settings.
  SvPanel::SetActive(false);
  SvPanel::SetMuxChannel(10);
  SvPanel::SetClampMode(1);
  offset = 0;
  double residual = 0;
  const bool ok = Loop(&SvPanel::SetIcompOffset, s.MuxAdc, 0.04, 5e-4, offset, residual);
  SvPanel::SetClampMode(clampMode);
  SvPanel::SetMuxChannel(mux);
  SvPanel::SetActive(active);
  SvPanel::Flush();
  return ok;
}

bool ZeroVpelOffset(Strings::Str text) {
  double offset = 0, residual = 0;
  S().VpelOffsetReady = VpelOffset(offset, residual);
  // The text is written only on failure and is otherwise left as the caller had it.
  if (!S().VpelOffsetReady) Failed(text, "VpelOffset failed: ", residual, 3);
  return S().VpelOffsetReady;
}

bool ZeroVcelOffset(Strings::Str text) {
  double offset = 0, residual = 0;
  S().VcelOffsetReady = VcelOffset(offset, residual);
  if (!S().VcelOffsetReady) Failed(text, "VcelOffset failed: ", residual, 3);
  return S().VcelOffsetReady;
}

bool ZeroVcompOffset(Strings::Str text) {
  double offset = 0, residual = 0;
  S().VcompOffsetReady = VcompOffset(offset, residual);
  if (!S().VcompOffsetReady) Failed(text, "VcompOffset failed: ", residual, 3);
  return S().VcompOffsetReady;
}

bool ZeroIcelOffset(Strings::Str text) {
  double offset = 0;
  S().IcelOffsetReady = IcelOffset(offset);
  // Reports the last offset tried, since IcelOffset keeps its residual to itself.
  if (!S().IcelOffsetReady) Failed(text, "IcelOffset failed: ", offset, 2);
  return S().IcelOffsetReady;
}

bool ZeroIcompOffset(Strings::Str text) {
  double offset = 0;
  S().IcompOffsetReady = IcompOffset(offset);
  if (!S().IcompOffsetReady) Failed(text, "IcompOffset failed: ", offset, 2);
  return S().IcompOffsetReady;
}

namespace {

void ZeroErrorOffset(int32_t muxChannel, double start, double threshold, OffsetSetter set) {
  const uint8_t mux = S().MuxChannel;
  SvPanel::SetMuxChannel(muxChannel);
  SvPanel::Flush();
  // Starts from the stored offset and measures before setting anything, so an offset that is
  // already good enough is not changed.
  double offset = start;
  for (int32_t corrections = 0; corrections < kMaxReadings - 1; ++corrections) {
    const double m = CorrectedMean(S().MuxAdc, 0.04);
    // A NaN reading ends the loop as well, before it can be added to the offset. At most 26
    // corrections are made, and the last of them is not measured again; the caller gets no result
    // either way.
    if (!(std::fabs(m) >= threshold)) break;
    offset += m;
    set(offset);
    SvPanel::Flush();
  }
  SvPanel::SetMuxChannel(mux);
  SvPanel::Flush();
}

}  // namespace

void ZeroClampErrorOffset() { ZeroErrorOffset(6, S().PIClampCtrlOffset, 1.5e-4, &SvPanel::SetClampCtrlOffset); }
void ZeroCompErrorOffset() { ZeroErrorOffset(13, S().PICompCtrlOffset, 5e-4, &SvPanel::SetCompCtrlOffset); }

double TestDacOffset() {
  SvTypes::SvStateRecord& s = S();
  const uint8_t testStim = s.TestStimMode, mux = s.MuxChannel;
  SvPanel::SetTestStimMode(2);
  SvPanel::SetMuxChannel(15);
  SvPanel::Flush();
  Vrl::SetDacReal(s.TestDac, 0);
  const double m1 = CorrectedMean(s.MuxAdc, 0.04);
  SvPanel::SetTestStimMode(4);
  SvPanel::Flush();
  const double m2 = CorrectedMean(s.MuxAdc, 0.04);
  SvPanel::SetTestStimMode(testStim);
  SvPanel::SetMuxChannel(mux);
  SvPanel::Flush();
  // The second reading has the stimulus grounded, so the difference cancels the offset common to
  // both paths and leaves the test DA's share.
  return m1 - m2;
}

double TestDacGain() {
  SvTypes::SvStateRecord& s = S();
  const uint8_t testStim = s.TestStimMode, mux = s.MuxChannel;
  // The DA is set to 0 V before it is routed in, so no earlier level reaches the path.
  Vrl::SetDacReal(s.TestDac, 0);
  SvPanel::SetTestStimMode(2);
  SvPanel::SetMuxChannel(15);
  const double g = CorrectedGain(s.TestDac, s.MuxAdc, 8, 1e-4);
  SvPanel::SetTestStimMode(testStim);
  SvPanel::SetMuxChannel(mux);
  SvPanel::Flush();
  return g;
}

bool IcelGainAmpOffset(int32_t index, double& gain, double& muxOffset, double& imonOffset, int32_t mode) {
  SvTypes::SvStateRecord& s = S();
  const uint8_t testStim = s.TestStimMode, mux = s.MuxChannel, filtMode = s.IcelFiltMode;
  SvPanel::SetMuxChannel(9);
  SvPanel::SetIcelFiltMode(4);
  int16_t units = 0;
  double nominal = 0;
  SvPanel::IcelGainToUnits(index, units, nominal);
  // Gain and range are set directly through SvSet, and the restoring lines below do not include
  // them. IcelFilterGainAndOffset relies on the gain staying set after this returns.
  SvSet::IcelGainRange(index > 2);
  SvSet::IcelGain(units);
  SvPanel::SetTestStimMode(2);
  SvPanel::Flush();
  Vrl::SetDacReal(s.TestDac, 0);
  const double factor = nominal != 0 ? nominal : 1;
  // Dividing the amplitude by the nominal gain keeps the signal behind the gain stage about the
  // same size for the different indices: a nominal gain of 10 gets a tenth of the drive.
  gain = CorrectedGain(s.TestDac, s.MuxAdc, 3 * SvScale::CelShuntResistor / factor, 1e-4);
  if (mode == 0) {
    SvPanel::SetTestStimMode(4);
  } else if (mode == 1) {
    SvPanel::SetTestStimMode(2);
    Vrl::SetDacReal(s.TestDac, 0);
  } else {
    return false;
  }
  SvPanel::Flush();
  muxOffset = CorrectedMean(s.MuxAdc, 0.1);
  imonOffset = CorrectedMean(s.ImonAdc, 0.1);
  SvPanel::SetTestStimMode(testStim);
  SvPanel::SetMuxChannel(mux);
  SvPanel::SetIcelFiltMode(filtMode);
  SvPanel::Flush();
  return true;
}

bool IcelFilterGainAndOffset(int32_t index, double& gain, double& offset) {
  SvTypes::SvStateRecord& s = S();
  double g0 = 0, o0 = 0, unused = 0;
  // Sets gain index 3 and gives its gain and grounded offset as the reference for the filter. It
  // restores multiplexer, stimulus and filter mode, which is why they are set again below.
  if (!IcelGainAmpOffset(3, g0, o0, unused, 0)) return false;
  // g0 is the divisor of both results.
  if (g0 == 0 || !std::isfinite(g0)) return false;
  SvPanel::SetIcelFiltMode(2);
  SvPanel::SetIcelFilter(index);
  // Uses the usual relation of rise time to bandwidth, 0.35 / f. At 1000 Hz that is 0.35 ms, so
  // the waits of 20 times this last 7 ms and let the filter settle before a reading.
  const double tau = 0.35 / SvPanel::IcelFilterToBandwidth(index);
  SvPanel::SetMuxChannel(9);
  SvPanel::SetTestStimMode(2);
  Vrl::SetDacReal(s.TestDac, 0.6);
  KdrlBoards::Wait(20 * tau);
  const double m1 = CorrectedMean(s.MuxAdc, 0.1);
  Vrl::SetDacReal(s.TestDac, -0.6);
  KdrlBoards::Wait(20 * tau);
  const double m2 = CorrectedMean(s.MuxAdc, 0.1);
  // The DA moves 1.2 V between the readings, so a filter that passes the level unchanged gives 1:
  // with g0 = 2, readings of 1.2 and -1.2 V give 2.4 / 2.4.
  gain = (m1 - m2) / (1.2 * g0);
  SvPanel::SetTestStimMode(4);
  KdrlBoards::Wait(20 * tau);
  const double m3 = CorrectedMean(s.MuxAdc, 0.1);
  // Removes the offset seen without this filter setting and refers the rest to the gain stage's
  // input.
  offset = (m3 - o0) / g0;
  return true;
}

void HVDividerGain(double& ratio) {
  SvTypes::SvStateRecord& s = S();
  // Starts from a full hardware initialisation and sets the board directly through SvSet. The
  // previous settings are not restored, so the caller has to load them again.
  SvSet::InitHardware(true);
  SvSet::GroundTestStim(false);
  SvSet::TestStimExternal(false);
  SvSet::MuxOutExternal(false);
  SvSet::ClampCtrlMode(2);
  SvSet::ClampCtrlGain(255);
  SvSet::ClampCtrlOffset(2048);
  SvSet::EnableCmdCel(true);
  SvSet::GroundActual(true);
  // At 0 V before the clamp is switched active, so that it starts without a stimulus.
  Vrl::SetDacReal(s.TestDac, 0);
  SvSet::SetActive(true);
  KdrlBoards::Wait(5);
  SvSet::EnableVcel();
  const double g1 = CorrectedGain(s.TestDac, s.VcelAdc, 0.01, 1e-4);
  const double g2 = CorrectedGain(s.TestDac, s.VcelAdc, 0.1, 1e-4);
  // Compares the same path at 0.1 V and 0.01 V; a gain that does not depend on the amplitude gives
  // 1, and a first gain of 0 gives NaN.
  ratio = g1 != 0 ? g2 / g1 : LongMath::NaN;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set ahead of the calls, so a call back into this function ends here.
  done = true;
  SvTypes::ModuleInit();
  ADMeasure::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  SvPanel::ModuleInit();
  SvScale::ModuleInit();
  SvSet::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace SvMeasure
