/*
 * Prepares the amplifier's signal routing and then hands the measuring itself to ADMeasure. The
 * routing goes through Q9Panel, which remembers the present switch positions and sends nothing
 * when they already match. No function here puts the routing back afterwards, so it stays as the
 * last measurement left it until another call changes it.
 */
#include "amplifier/q9core/Q9Measure.h"

#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/ADMeasure.h"

namespace Q9Measure {

namespace {
void Route(bool testDac, int32_t muxSource) {
  Q9Panel::SetQTestDac(testDac);
  Q9Panel::SetQMuxAdc(muxSource);
}
}  // namespace

void DataArrayInfo(Strings::CStr text) { ADMeasure::DataArrayInfo(text); }

double Gain(int32_t dac, int32_t adc, double amplitude, bool testDac, int32_t muxSource) {
  Route(testDac, muxSource);
  return ADMeasure::Gain(dac, adc, amplitude, 1e-4);
}

// This measurement only listens, so the test DAC keeps whatever routing an earlier call gave it.
void MeanAndRms(int32_t adc, double interval, int32_t count, double& mean, double& rms, int32_t muxSource) {
  Q9Panel::SetQMuxAdc(muxSource);
  ADMeasure::MeanAndRms(adc, interval, count, mean, rms);
}

bool TimeConstant(int32_t dac, int32_t adc, double amplitude, double interval, int32_t start, double& tau,
                  double& amplitudeRatio, double& baseRatio, bool testDac, int32_t muxSource) {
  Route(testDac, muxSource);
  return ADMeasure::TimeConstant(dac, adc, amplitude, interval, start, true, tau, amplitudeRatio, baseRatio);
}

void GainAndPhase(int32_t dac, int32_t adc, double amplitude, double interval, int32_t samplesPerPeriod,
                  int32_t periods, double& gain, double& phase, bool testDac, int32_t muxSource) {
  Route(testDac, muxSource);
  ADMeasure::GainAndPhase(dac, adc, amplitude, interval, samplesPerPeriod, periods, gain, phase);
}

void RiseTime(int32_t dac, int32_t adc, double amplitude, double interval, double& gain, double& step1,
              double& step2, double& step3, bool testDac, int32_t muxSource) {
  Route(testDac, muxSource);
  ADMeasure::RiseTime(dac, adc, amplitude, interval, gain, step1, step2, step3);
}

// The flag is set before the two calls, so a repeated or nested call returns at once.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Q9Panel::ModuleInit();
  ADMeasure::ModuleInit();
}

}  // namespace Q9Measure
