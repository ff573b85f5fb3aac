// ADMeasure (stand-in): settable interface timing corrections.
#include "standins/ADMeasure.h"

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

void SetCorrections(int32_t kind, double delay, double inputTau, double outputTau, double sampleCorrection) {
  if (kind < 0 || kind > 4) return;
  gKinds[kind] = {true, delay, inputTau, outputTau, sampleCorrection};
}

int32_t LastKindAsked() { return gLastKind; }

void ModuleInit() {}

}  // namespace ADMeasure
