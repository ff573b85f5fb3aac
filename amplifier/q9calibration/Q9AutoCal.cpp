#include "amplifier/q9calibration/Q9AutoCal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9calibration/ADMeasure.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "numerics/LinSearch.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"

namespace Q9AutoCal {

bool Error = false;
double CGainCorrection1pF = 1.0, CGainCorrection10pF = 1.0;

namespace {
bool gInitialized = false;
constexpr int32_t kMuxRouted = 1;

Q9Types::Q9StateRecord& St() { return Q9Types::State; }

// Mean of `count` samples of the mux ADC at 0.1 ms, in volts (the samples
// stay in the measuring toolkit's data array).
double MuxMean(int32_t count) {
  double dt = 1e-4;
  count = std::min(count, ADMeasure::kHigh);
  ADMeasure::LastPoints = count;
  Q9AD::Sample(St().MuxAdc, dt, ADMeasure::DataArray, ADMeasure::kHigh, count, kMuxRouted);
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += ADMeasure::DataArray[i];
  return Vrl::AdcRealUnitsToVolts(St().MuxAdc, sum / count);
}
}  // namespace

void Fault(Strings::CStr text) {
  if (Error) return;
  Strings::Assign(TestIO::ErrorText, text);
  Error = true;
}

double StimScaler() { return Q9Base::ForceVrefX2 ? 1 / Q9Panel::Get_VrefX2_Factor(true) : 1.0; }

double AutoGain(double estimate) {
  double amplitude = 0, gain = estimate;
  for (int32_t measurement = 1;; ++measurement) {
    if (std::fabs(gain) < 1 && amplitude < 8) amplitude = 8;
    else amplitude = std::fabs(5 / gain);
    gain = Q9Measure::Gain(St().StimDac, St().MuxAdc, amplitude, false, kMuxRouted);
    double response = std::fabs(amplitude * gain);
    if ((amplitude == 8 && std::fabs(gain) < 1) || (response >= 3 && response < 7)) break;
    if (measurement >= kAutoGainMeasurements) {
      Fault("Gain measurement did not settle.");
      TestIO::WriteString("  AutoGain: no stable gain after ");
      TestIO::WriteInt(measurement, 0);
      TestIO::WriteString(" measurements");
      TestIO::WriteLn();
      break;
    }
  }
  Q9Measure::DataArrayInfo("Gain");
  double mux = Q9Scale::Scale.TestAdcGain;
  return mux != 0 ? gain / mux : gain;
}

int32_t Dac12Val(double& x) {
  x = std::nearbyint(std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 4095.0));
  return static_cast<int32_t>(x);
}

int32_t Dac8Val(double& x) {
  x = std::nearbyint(std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 255.0));
  return static_cast<int32_t>(x);
}

bool DoAbort() {
  if (!Q9TestGraphics::Abort(false)) return false;
  Strings::Assign(TestIO::ErrorText, "Aborted");
  return true;
}

int32_t ErrorAlert() {
  char text[160] = "Calibration failed - ";
  Strings::Concat(text, TestIO::ErrorText);
  Strings::Assign(TestIO::ErrorText, text);
  Alert::Beep();
  return Alert::Choice(text, "", "", "OK", 3);
}

void WaitForIntegrator() {
  const uint8_t mux = St().MuxChannel;
  Q9Panel::SetMux(4);
  double v = Q9AD::ReadAdcReal(St().MuxAdc, kMuxRouted);
  if (std::fabs(v) > 2) {
    TestIO::WriteString("waiting for the test integrator to settle..");
    const double start = TestIO::Now();
    double elapsed = 0;
    for (int32_t guard = 0; guard < 100000; ++guard) {
      Mouse::SetWaitOrWatchCursor();
      KdrlBoards::Wait(0.05);
      v = Q9AD::ReadAdcReal(St().MuxAdc, kMuxRouted);
      elapsed = TestIO::Now() - start;
      if (std::fabs(v) <= 2 || elapsed > 10) break;
    }
    TestIO::WriteString(Strings::CStr::Z(elapsed > 10 ? "..did not settle!" : "done."));
    TestIO::WriteLn();
  }
  Q9Panel::SetMux(mux);
}

int32_t SimpleProbeOffset() {
  Q9Panel::SetMux(5);
  const double reference = MuxMean(1000);
  Q9Panel::SetGain(St().Range > 1 ? 3 : 5);
  TestIO::WriteString("  Probe Offset Dac: ");
  TestIO::WriteLn();
  Q9Panel::SetMux(14);
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 4095.000000000001, 256, 16, 256, search);
  double x = 2048;
  int32_t steps = 0;
  // The search's own limit counts as out of range too (its upper limit lies
  // a hair above 4095 and truncates to it).
  while (steps < 26 && !search.Done) {
    ++steps;
    Q9Set::ProbeOffsetDac(static_cast<uint16_t>(std::clamp(std::trunc(x), 0.0, 4095.0)));
    KdrlBoards::Wait(0.1);
    double sum = 0;
    for (int32_t i = 0; i < 8; ++i) sum += MuxMean(1000);
    TestIO::WriteString("   ");
    TestIO::WriteInt(static_cast<int32_t>(std::trunc(x)), 6);
    LinSearch::Next(x, sum / 8 - reference, search);
  }
  Q9Set::ProbeOffsetDac(static_cast<uint16_t>(std::clamp(std::trunc(x), 0.0, 4095.0)));
  Q9Measure::DataArrayInfo("Mean");
  auto value = static_cast<int32_t>(std::clamp(std::trunc(x), -1.0, 4096.0));
  TestIO::WriteString(" iterations:");
  TestIO::WriteInt(steps, 3);
  TestIO::WriteInt(value, 6);
  TestIO::WriteString("   ");
  TestIO::WriteRealFixed((value - 2048) * 0.15, 10, 1);
  TestIO::WriteString(" mV");
  if (value > 4095 || value < 0 || search.LimitReached) {
    value = std::clamp(value, 0, 4095);
    TestIO::WriteString("  Out of range! ");
    TestIO::WriteLn();
  }
  Q9Panel::SetGain(0);
  return value;
}

void InitModule() {
  CGainCorrection1pF = 1.0;
  CGainCorrection10pF = 1.0;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  ADMeasure::ModuleInit();
  TestIO::ModuleInit();
  Q9TestGraphics::ModuleInit();
  Q9Measure::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Set::ModuleInit();
  Q9AD::ModuleInit();
  KdrlBoards::ModuleInit();
  LinSearch::ModuleInit();
  InitModule();
}

}  // namespace Q9AutoCal
