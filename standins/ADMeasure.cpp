// ADMeasure (stand-in): settable interface timing corrections.
#include "standins/ADMeasure.h"

#include "acquisition/interface/Vrl.h"

namespace ADMeasure {

double DacToAdcDelay = 0, InputFilterTau = 0, OutputFilterTau = 0, SampleCorrection = 0;
int32_t TestWriteMode = 0;

namespace {
struct Corrections {
  bool known = false;
  double delay = 0, inputTau = 0, outputTau = 0, sample = 0;
};
Corrections gKinds[5];
int32_t gLastKind = -1;
}  // namespace

bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection) {
  gLastKind = kind;
  if (kind < 0 || kind > 4 || !gKinds[kind].known) {
    delay = inputTau = outputTau = sampleCorrection = 0;
    return false;
  }
  delay = gKinds[kind].delay;
  inputTau = gKinds[kind].inputTau;
  outputTau = gKinds[kind].outputTau;
  sampleCorrection = gKinds[kind].sample;
  return true;
}

double Gain(int32_t dac, int32_t adc, double amplitude, double interval) {
  if (amplitude == 0) return 0;
  int16_t samples[64];
  auto mean = [&](double volts) {
    Vrl::SetDacReal(dac, volts);
    double t = interval;
    Vrl::Sample(adc, t, samples, 64, 64);
    double sum = 0;
    for (int32_t i = 8; i < 64; ++i) sum += samples[i];
    return Vrl::AdcRealUnitsToVolts(adc, sum / 56);
  };
  double high = mean(amplitude);
  double low = mean(-amplitude);
  Vrl::SetDacReal(dac, 0);
  return (high - low) / (2 * amplitude);
}

void SetCorrections(int32_t kind, double delay, double inputTau, double outputTau, double sampleCorrection) {
  if (kind < 0 || kind > 4) return;
  gKinds[kind] = {true, delay, inputTau, outputTau, sampleCorrection};
}

int32_t LastKindAsked() { return gLastKind; }

void ModuleInit() {}

}  // namespace ADMeasure
