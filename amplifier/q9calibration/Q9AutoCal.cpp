#include "amplifier/q9calibration/Q9AutoCal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9CCTest.h"
#include "amplifier/q9calibration/Q9CalHF.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9calibration/Q9ChirpReal.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Files.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "numerics/LinSearch.h"
#include "numerics/VectorReal.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"

namespace Q9AutoCal {

bool Error = false;
double MuxOffset = 0;
double CGainCorrection1pF = 1.0, CGainCorrection10pF = 1.0;

namespace {
bool gInitialized = false;
constexpr int32_t kMuxRouted = 1;

Q9Types::Q9StateRecord& St() { return Q9Types::State; }

void AcquisitionFault();

// Mean of `count` samples of the mux ADC at 0.1 ms, in volts (the samples
// stay in the measuring toolkit's data array). NaN when the read failed,
// which fails the calibration with the interface's report.
double MuxMean(int32_t count) {
  double dt = 1e-4;
  count = std::min(count, ADMeasure::kHigh);
  ADMeasure::LastPoints = count;
  if (!Q9AD::Sample(St().MuxAdc, dt, ADMeasure::DataArray, ADMeasure::kHigh, count, kMuxRouted)) {
    AcquisitionFault();
    return std::numeric_limits<double>::quiet_NaN();
  }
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

namespace {
// A failed acquisition fails the calibration with what the interface
// reported ("... error: Acquisition Failed." and the like).
void AcquisitionFault() {
  Fault(VrlBase::ErrorText[0] != 0 ? Strings::CStr::Z(VrlBase::ErrorText) : Strings::CStr::Z("Acquisition Failed."));
}
}  // namespace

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
  // A refused read (NaN, reported by the front) is no settled integrator:
  // it is said, as a wait that did not settle is, instead of waiting on it.
  if (std::isnan(v)) {
    TestIO::WriteString("test integrator could not be read!");
    TestIO::WriteLn();
  } else if (std::fabs(v) > 2) {
    TestIO::WriteString("waiting for the test integrator to settle..");
    const double start = TestIO::Now();
    double elapsed = 0;
    for (int32_t guard = 0; guard < 100000; ++guard) {
      Mouse::SetWaitOrWatchCursor();
      KdrlBoards::Wait(0.05);
      v = Q9AD::ReadAdcReal(St().MuxAdc, kMuxRouted);
      elapsed = TestIO::Now() - start;
      if (std::isnan(v) || std::fabs(v) <= 2 || elapsed > 10) break;
    }
    TestIO::WriteString(Strings::CStr::Z(std::isnan(v) ? "..could not be read!"
                                         : elapsed > 10 ? "..did not settle!"
                                                        : "done."));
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
    if (!std::isfinite(sum - reference)) {
      // a failed read (the calibration fails with it): nothing to search on
      Q9Panel::SetGain(0);
      return -1;
    }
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

// ---- the calibration sequence ----

namespace {

constexpr char kHeadstageText[] =
    "It seems that there is something connected to the head stage. Remove it and try again!";

Q9Scale::Q9ScaleRecord& Cal() { return Q9Scale::Scale; }

bool Finite(double x) { return std::isfinite(x); }

void MuxTo(int32_t channel) { Q9Panel::SetMux(channel); }

// Gain of a DAC to the mux ADC with the routing (test DAC routed, mux ADC
// routed) of the steps.
double MuxGain(int32_t dac, bool testDac, double amplitude) {
  return Q9Measure::Gain(dac, St().MuxAdc, amplitude, testDac, kMuxRouted);
}

// The mux amplifier's gain as the record holds it (1 when it is unusable),
// to put a gain measured through it into the circuit's terms, in which
// AutoGain answers.
double MuxAmpGain() {
  const double g = Cal().TestAdcGain;
  return Finite(g) && g != 0 ? g : 1.0;
}

uint16_t Trunc12(double x) { return static_cast<uint16_t>(std::clamp(std::trunc(x), 0.0, 4095.0)); }

}  // namespace

bool InitialSetup() {
  Error = false;
  Q9Set::InitHardware();
  MuxTo(13);
  double muxAmp = MuxGain(St().TestDac, true, 5.0);
  Q9AD::SetDac(St().TestDac, 0, true);
  MuxTo(5);
  double offset = MuxMean(1000);
  TestIO::WriteString("MuxAmp gain =");
  TestIO::WriteRealFixed(muxAmp, 6, 3);
  if (!(muxAmp >= 0.9 && muxAmp <= 1.1)) {
    // A gain that is not a number fails here too and keeps the nominal one.
    Strings::Assign(TestIO::ErrorText, Strings::CStr::Z("Error in InitialSetup: StimDac to Mux gain is wrong"));
    TestIO::WriteString(" => Error in InitialSetup: StimDac to Mux gain should be 1.0");
    Error = true;
  } else {
    Cal().TestAdcGain = muxAmp;
  }
  TestIO::WriteLn();
  if (Finite(offset)) {
    MuxOffset = offset;
    double units = std::nearbyint(offset * VrlBase::AdcUnitsPerVolt[0]);
    Cal().MuxAdcOffset = static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
  }
  MuxTo(0);
  const double scaler = StimScaler();
  // The reference is seen through the mux amplifier: the record holds the
  // circuit's gain, which the panel applies to every command.
  double stimGain = MuxGain(St().StimDac, false, 8 * scaler) / MuxAmpGain();
  TestIO::WriteString("StimDac gain =");
  TestIO::WriteRealFixed(stimGain, 6, 3);
  if (!(std::fabs(stimGain * scaler - 0.1) <= 0.02)) {
    Strings::Assign(TestIO::ErrorText, Strings::CStr::Z("Error in InitialSetup: StimDac to Vref gain is wrong"));
    TestIO::WriteString(" => Error in InitialSetup: StimDac to Vref gain should be");
    TestIO::WriteRealFixed(0.1 / scaler, 6, 3);
    Error = true;
  } else {
    Cal().StimDacScale = stimGain;
  }
  TestIO::WriteLn();
  return !Error;
}

void GLeak() {
  Q9Set::InitHardware();
  Q9AD::SetDac(St().TestDac, 0, true);
  Q9Panel::SetTestDacPath(1);
  Q9Panel::SetGain(0);
  MuxTo(14);
  Q9Set::GLeakDac(4095);
  Q9Set::GLeakSwitch(false);
  double a = AutoGain(1);
  TestIO::WriteString("GLGain0 = ");
  TestIO::WriteRealFixed(a, 10, 3);
  TestIO::WriteLn();
  Q9Set::GLeakSwitch(true);
  double b = AutoGain(10);
  TestIO::WriteString("GLGain1 = ");
  TestIO::WriteRealFixed(b, 10, 3);
  TestIO::WriteLn();
  Q9Set::GLeakDac(0);
  Q9Set::GLeakSwitch(false);
  const double stimGain = Cal().StimDacScale;
  if (std::fabs(a) > 0.7 && Finite(a) && Finite(stimGain) && stimGain != 0) {
    Cal().GLeakFactor = -4095 / (a / stimGain);
    TestIO::WriteString("kGLeak = ");
    TestIO::WriteReal(Cal().GLeakFactor, 10, 3);
    TestIO::WriteLn();
    Cal().GLeakTable.Gains[0] = 1.0;
    double factor = std::fabs(b) > 7 && Finite(b) ? b / a : 0.001;
    Cal().GLeakTable.Gains[1] = factor;
    if (factor < 7 || factor > 15) {
      TestIO::WriteString("GLeakLin.Factor[1] is out of range: ");
      TestIO::WriteRealFixed(factor, 10, 3);
      TestIO::WriteLn();
    }
  } else {
    Fault("kGLeak could not be assigned.");
    TestIO::WriteString("kGLeak could not be assigned; GLGain= ");
    TestIO::WriteRealFixed(a, 10, 3);
    TestIO::WriteLn();
  }
}

void StimScale() {
  Q9Set::InitHardware();
  Q9Panel::SetTestDacPath(3);
  MuxTo(0);
  double b = (Finite(Cal().StimScaleOffset) ? std::trunc(Cal().StimScaleOffset) : 128) - 8;
  TestIO::WriteString("bStimScale:");
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 255, 16, 8, 16, search);
  int32_t steps = 0;
  while (steps < 21 && !search.Done) {
    ++steps;
    Q9Set::StimScaleDacs(static_cast<uint16_t>(std::clamp(std::trunc(b + 0.1), 0.0, 255.0)), 32);
    double g = MuxGain(St().TestDac, true, 10);
    TestIO::WriteRealFixed(b, 10, 2);
    LinSearch::Next(b, Finite(g) ? -g : 0, search);
  }
  if (!search.Done || search.LimitReached) {
    b = 130;
    TestIO::WriteLn();
    TestIO::WriteString("Error determining bStimScale. Default used.");
  }
  Cal().StimScaleOffset = b;
  Q9Set::StimScaleDacs(0, 255);
  const double mux = Cal().TestAdcGain;
  double g = MuxGain(St().TestDac, true, 8) / (mux != 0 ? mux : 1);
  if (!(std::fabs(g) >= 0.03)) {
    TestIO::WriteLn();
    TestIO::WriteString("StimScale gain is too low:");
    TestIO::WriteRealFixed(g, 10, 3);
  } else {
    Cal().StimScaleFactor = -(b / (g * 255));
  }
  TestIO::WriteString("kStimScale = ");
  TestIO::WriteReal(Cal().StimScaleFactor, 10, 2);
  TestIO::WriteLn();
  Q9Panel::SetTestDacPath(0);
  Q9Panel::SetStimScale(0);
}

void VCStimOffsets() {
  Q9Set::InitHardware();
  TestIO::WriteString("StimOffsets:");
  TestIO::WriteLn();
  MuxTo(10);
  LinSearch::LinSearchState search;
  LinSearch::Init(-3200, 3200, 64, 4, 64, search);
  double x = 0;
  int32_t steps = 0;
  while (steps < 26 && !search.Done) {
    ++steps;
    Q9AD::SetDac(St().StimDac, static_cast<int32_t>(std::trunc(x)), false);
    double m = MuxMean(1000);
    if (!Finite(m)) return;  // a failed read fails the calibration; the offset stays
    LinSearch::Next(x, MuxOffset - m, search);
  }
  Q9Measure::DataArrayInfo("Mean");
  TestIO::WriteString(" VC ");
  TestIO::WriteInt(steps, 3);
  TestIO::WriteString(" iterations");
  TestIO::WriteLn();
  Cal().StimDacOffsetVC = static_cast<int16_t>(std::clamp(std::trunc(x), -3200.0, 3200.0));
  TestIO::WriteString(" VCStimDacOffset =");
  TestIO::WriteInt(Cal().StimDacOffsetVC, 6);
  TestIO::WriteString("   (");
  TestIO::WriteRealFixed(1000.0 * Cal().StimDacOffsetVC / VrlBase::DacUnitsPerVolt[0], 6, 1);
  TestIO::WriteString(" mV)");
  TestIO::WriteLn();
}

bool CCStimOffsets() { return Q9CCTest::CCStimOffsets(); }

void ProbeOffset() {
  Q9Set::InitHardware();
  for (int32_t range = 0; range < 3; ++range) {
    Q9Panel::SetRange(range);
    const int32_t value = SimpleProbeOffset();
    if (value < 0) return;  // a failed read: the range's offset stays
    Cal().Ranges[range].ProbeOffsetDac = static_cast<uint16_t>(value);
  }
}

void VpOffset() {
  TestIO::WriteString("VpOffset: ");
  Q9Set::InitHardware();
  Q9AD::SetDac(St().StimDac, Cal().StimDacOffsetVC, false);
  MuxTo(6);
  double m6 = MuxMean(1000);
  double e = Finite(m6) ? (MuxOffset - m6) * 1.33 : 0;
  TestIO::WriteString("Estimated probe offset [mV] = ");
  TestIO::WriteRealFixed(1000 * e, 8, 1);
  TestIO::WriteLn();
  MuxTo(0);
  double x = Finite(Cal().VpOffsetZero) ? std::trunc(Cal().VpOffsetZero) : 2048;
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 4095.000000000001, 16, 16, 256, search);
  int32_t steps = 0;
  while (steps < 26 && !search.Done) {
    ++steps;
    Q9Set::VpOffsetDac(Trunc12(x));
    double m = MuxMean(1000);
    if (!Finite(m)) return;  // a failed read fails the calibration: the offset and scale stay
    LinSearch::Next(x, m + e - MuxOffset, search);
  }
  if (!search.Done || search.LimitReached) {
    TestIO::WriteLn();
    TestIO::WriteString("No convergence of bVpOffset. Using default");
    x = 2048;
  }
  Cal().VpOffsetZero = x;
  TestIO::WriteString("  bVpOffset = ");
  TestIO::WriteRealFixed(x, 10, 1);
  MuxTo(0);
  Q9Set::VpOffsetDac(0);
  KdrlBoards::Wait(0.1);
  double m0 = MuxMean(1000);
  Q9Set::VpOffsetDac(4095);
  KdrlBoards::Wait(0.1);
  double m1 = MuxMean(1000);
  TestIO::WriteString("  span:");
  TestIO::WriteRealFixed(m0, 10, 3);
  TestIO::WriteRealFixed(m1, 10, 3);
  if (m1 - m0 > 0.1) {
    // the span is seen through the mux amplifier; the scale is the DAC's
    // units per volt at the pipette
    Cal().VpOffsetScale = 4095.000000000001 * MuxAmpGain() / (m1 - m0);
  } else {
    TestIO::WriteLn();
    TestIO::WriteString("Vp offset span is too small:");
    TestIO::WriteReal(m1 - m0, 10, 3);
  }
  TestIO::WriteString("  kVpOffset = ");
  TestIO::WriteRealFixed(Cal().VpOffsetScale, 10, 2);
  TestIO::WriteLn();
  Q9Set::VpOffsetDac(Trunc12(x));
}

void VmonGainAndOffset() {
  Q9Set::InitHardware();
  if ((Q9Base::HardwareVersion & 512) == 0) {
    Cal().VmonX100Factor = 0.01;
    Cal().VmonX100Offset = 0;
    return;
  }
  const int32_t vmon = St().VmonAdc;
  double m0 = 0, rms = 0, m1 = 0;
  Q9Measure::MeanAndRms(vmon, 1e-4, 1000, m0, rms, 0);
  double g0 = Q9Measure::Gain(St().StimDac, vmon, 5, false, 0);
  Q9Panel::SetVmonX100(true);
  Q9Measure::MeanAndRms(vmon, 1e-4, 1000, m1, rms, 0);
  double g1 = Q9Measure::Gain(St().StimDac, vmon, 0.5, false, 0);
  Q9Panel::SetVmonX100(false);
  // A gain of 0 (or not a number) would divide: the nominal values stay.
  if (Finite(g1) && g1 != 0 && Finite(m0 - m1)) {
    Cal().VmonX100Factor = 0.1 / g1;
    Cal().VmonX100Offset = m0 - m1;
  } else {
    Fault("Vmon x100 gain is zero.");
  }
  TestIO::WriteString(" Vmon gain =");
  TestIO::WriteRealFixed(g0, 6, 3);
  TestIO::WriteString(" /");
  TestIO::WriteRealFixed(g1, 6, 3);
  TestIO::WriteLn();
}

bool VpOffsets(bool freezeFirst, bool useStored) {
  if (freezeFirst) (void)Q9Select::FreezeScale();  // it stores the state in memory: it cannot fail here
  Mouse::SetWaitOrWatchCursor();
  Q9Types::Q9StateRecord& s = St();
  Q9Panel::GetDefaultState(s.Board, s.EEPROMKind, s.Selector, false, false, false);
  if (useStored) Q9Select::LoadScaleAndCFast();
  for (double& v : Cal().VpOffsets) v = 0;
  Q9Panel::LoadTheState();
  const int32_t gains[3] = {5, 5, 0};
  for (int32_t range = 0; range < 3; ++range) {
    Q9Panel::SetRange(range);
    Q9Panel::SetGain(gains[range]);
    if (!Q9Auto::VpOffset()) return false;
    double v = St().VpOffset;
    Cal().VpOffsets[range] = Finite(v) ? v : 0;
    Mouse::SetWaitOrWatchCursor();
  }
  if (useStored) (void)Q9Select::FreezeScale();  // it stores the state in memory: it cannot fail here
  else if (freezeFirst) Q9Select::UnfreezeAll();
  return true;
}

// ---- the capacitance paths: C-fast 1 and 2, C-slow, injection capacitors ----

namespace {

void ReportValue(Strings::CStr text, double value) {
  TestIO::WriteString(text);
  TestIO::WriteRealFixed(value, 10, 3);
  TestIO::WriteLn();
}

// A result the record cannot take: the step's fault; the record keeps its
// value.
void Unusable(Strings::CStr fault) {
  Fault(fault);
  TestIO::WriteString(fault);
  TestIO::WriteString(" The nominal value is kept.");
  TestIO::WriteLn();
}

// A result that is not finite, or not above 0 where the panel divides by
// it, is unusable.
bool Usable(double x, bool positive, Strings::CStr fault) {
  if (Finite(x) && (!positive || x > 0)) return true;
  Unusable(fault);
  return false;
}

// The additive table's DAC units of each further switch setting, from the
// gain g of that setting with the DAC at 0 and the gain `full` of the DAC
// at its largest value in setting 0 (both in the terms of AutoGain):
// Offsets[i] = DacMax x g / full, or, with `dividing` (C-slow), DacMax x
// full / g. Written into the table only when every value is finite.
[[nodiscard]] bool MeasureTable(Q9Scale::Q9OffsetTable& table, double full, bool dividing,
                                void (*switches)(uint16_t), Strings::CStr name, Strings::CStr fault) {
  Q9Scale::Q9OffsetTable t = table;
  const int32_t last = std::clamp<int32_t>(t.LastSegment, 0, 31);
  TestIO::WriteString(name);
  TestIO::WriteLn();
  t.Offsets[0] = 0;
  double previous = full;
  bool finite = true;
  for (int32_t i = 1; i <= last; ++i) {
    switches(static_cast<uint16_t>(t.Switches[i]));
    double g = AutoGain(previous);
    if (dividing) g = -g;  // the C-slow stage inverts
    const double add = !dividing ? t.DacMax / full * g : g > 0.01 ? t.DacMax * full / g : 0;
    TestIO::WriteRealFixed(add, 10, 1);
    finite = finite && Finite(add);
    t.Offsets[i] = add;
    previous = g;
  }
  TestIO::WriteLn();
  if (!finite) {
    Unusable(fault);
    return false;
  }
  table = t;
  return true;
}

void CFast1Switches(uint16_t value) { Q9Set::CFastAmp1Switches(value); }
void CFast2Switches(uint16_t value) { Q9Set::CFastAmp2Switches(value); }
void CSlowSwitches(uint16_t value) { Q9Set::CSlowSwitches(value); }

uint16_t DacMax8(const Q9Scale::Q9OffsetTable& t) {
  return static_cast<uint16_t>(std::clamp(Finite(t.DacMax) ? std::trunc(t.DacMax) : 255.0, 0.0, 255.0));
}

}  // namespace

void CFast1() {
  Q9Scale::Q9OffsetTable& table = Cal().CFast1Table;
  Q9Set::InitHardware();
  Q9Set::CFastAmp2Dac(0);
  Q9Set::CFastAmp2Switches(0);
  Q9Set::CFastAmp1Switches(0);
  Q9Set::CFastAmp1Dac(DacMax8(table));
  MuxTo(4);
  const double b = MuxGain(St().StimDac, false, 8);
  Q9Measure::DataArrayInfo("Gain");
  if (!(b >= 0.05)) {
    Fault("CFast1 gain is too low.");
    TestIO::WriteString("CFast1 gain is too low: ");
    TestIO::WriteRealFixed(b, 10, 3);
    TestIO::WriteLn();
    return;
  }
  // b was measured through the mux amplifier, the stimulus-DAC gain is the
  // circuit's: the constant takes b without the mux amplifier's gain.
  const double k = table.DacMax / (b / MuxAmpGain() / Cal().StimDacScale);
  if (Usable(k, true, "kCFastAmp is not valid.")) {
    Cal().CFastFactor = k;
    ReportValue("kCFastAmp = ", k);
  }
  Q9Set::CFastAmp1Dac(0);
  // the settings' gains come from AutoGain, corrected for the mux amplifier
  // a table it cannot measure is said in its own Notebook line ("... is not valid.")
  (void)MeasureTable(table, b / MuxAmpGain(), false, &CFast1Switches, "CFast1Lin.Add[]:", "CFast1Lin is not valid.");
  Q9Set::CFastAmp1Switches(0);
}

void CFast2() {
  Q9Scale::Q9OffsetTable& table = Cal().CFast2Table;
  Q9Set::InitHardware();
  Q9Set::CFastAmp1Switches(0);
  Q9Set::CFastAmp1Dac(0);
  Q9Set::CFastAmp2Switches(static_cast<uint16_t>(table.Switches[0]));
  Q9Set::CFastAmp2Dac(DacMax8(table));
  MuxTo(4);
  const double g0 = AutoGain(0.15);
  if (!(g0 >= 0.05)) {
    Fault("CFast2 gain is too low.");
    TestIO::WriteString("CFast2 gain is too low:");
    TestIO::WriteRealFixed(g0, 10, 3);
    TestIO::WriteLn();
    return;
  }
  Q9Set::CFastAmp2Dac(0);
  // a table it cannot measure is said in its own Notebook line ("... is not valid.")
  (void)MeasureTable(table, g0, false, &CFast2Switches, "CFast2Lin.Add[]:", "CFast2Lin is not valid.");
  Q9Set::CFastAmp2Switches(0);
}

void CSlow() {
  Q9Scale::Q9OffsetTable& table = Cal().CSlowTable;
  Q9Set::InitHardware();
  Q9Set::GSeriesSwitches(1);
  Q9Set::GSeriesDac(1024);
  Q9Set::CSlowSwitches(0);
  Q9Set::CSlowDac(Trunc12(table.DacMax));
  MuxTo(3);
  const double a0 = -AutoGain(0.25);
  if (!(a0 >= 0.1)) {
    Fault("CSlow gain is too low.");
    TestIO::WriteString("CSlow gain is too low.  Should be 0.25; is:");
    TestIO::WriteRealFixed(a0, 10, 3);
    TestIO::WriteLn();
    // without a gain there is no constant: the record keeps its own
    ReportValue("kCSlow = ", Cal().CSlowFactor);
    return;
  }
  Q9Set::CSlowDac(0);
  // a table it cannot measure is said in its own Notebook line ("... is not valid.")
  (void)MeasureTable(table, a0, true, &CSlowSwitches, "CSlowLin.Add[]:", "CSlowLin is not valid.");
  // a0 (AutoGain) and the stimulus-DAC gain are both the circuit's
  const double k = table.DacMax * a0 / Cal().StimDacScale;
  if (Usable(k, true, "kCSlow is not valid.")) Cal().CSlowFactor = k;
  ReportValue("kCSlow = ", Cal().CSlowFactor);
}

void MeasureCapacitors(double& c1, double& c10, double factor) {
  const double s = StimScaler();
  Q9Panel::SetTestRange(2);
  double sum = 0;
  for (int32_t i = 0; i < 5; ++i) sum += MuxGain(St().TestDac, true, factor * 8 * s);
  Q9Measure::DataArrayInfo("Gain");
  c1 = sum / 5 / MuxAmpGain() * s / -5e10;
  Q9Panel::SetTestRange(3);
  const double gain = MuxGain(St().TestDac, true, 8 * s);
  Q9Measure::DataArrayInfo("Gain");
  c10 = -gain / MuxAmpGain() * s / 5e10;
}

void InjectionCapacitors() {
  Q9Set::InitHardware();
  TestIO::WriteString("Injection capacitors:");
  TestIO::WriteLn();
  Q9Panel::SetRange(0);
  SimpleProbeOffset();
  Q9Scale::Q9RangeCalibration& low = Cal().Ranges[0];
  low.TRangeSwitches = 0;
  low.ProbeResistor = 0;
  low.HFCompSwitches = 0;
  low.RangeGain = 5048000.0;
  low.TFastDac2 = 255;
  low.TFastDac1 = 128;
  low.TSlowDac2 = 255;
  low.TSlowDac1 = 128;
  low.HFCompDac = 4095;
  low.GainTrimDac = 3055;
  Q9Panel::SetMode(Q9Types::kTestMode);
  Q9Panel::SetRange(0);
  Q9Panel::SetGain(5);
  Q9Panel::SetTestDacPath(4);
  MuxTo(14);
  Q9Set::GainTrimDac(1240);
  WaitForIntegrator();
  if (Q9Base::ForceCFastHigh) Q9Set::CFastHigh(false);
  double c1 = 0, c10 = 0;
  MeasureCapacitors(c1, c10, 1);
  TestIO::WriteString("  1 pF: ");
  TestIO::WriteReal(c1, 10, 3);
  if (!(c1 >= 3e-13 && c1 <= 3e-12)) {
    Fault("Injection Capacitor: Measured value out of range.");
    TestIO::WriteString(" -> Injection Capacitor: Measured value out of range.");
    c1 = 1e-12;
  }
  TestIO::WriteLn();
  TestIO::WriteString(" 10 pF: ");
  TestIO::WriteReal(c10, 10, 3);
  // The panel divides by the 10 pF capacitor (the G-series of its C-slow
  // range): an open one (next to nothing, or not a number) is a fault too,
  // and the record keeps its value.
  const bool c10Valid = c10 >= 3e-12 && c10 <= 3e-11;
  if (!c10Valid) {
    Fault("Injection Capacitor: Measured value out of range.");
    TestIO::WriteString(" -> Injection Capacitor: Measured value out of range.");
  }
  TestIO::WriteLn();
  Cal().InjectionCaps[1] = 0.319 * c1;
  Cal().InjectionCaps[2] = CGainCorrection1pF * c1;
  if (c10Valid && Usable(CGainCorrection10pF * c10, true, "Injection Capacitor: Measured value out of range."))
    Cal().InjectionCaps[3] = CGainCorrection10pF * c10;
  if (Q9Base::ForceCFastHigh) {
    Q9Set::CFastHigh(true);
    if (TestBase::WriteState && Protocol::WriteStateProc != nullptr) Protocol::WriteStateProc();
    double c = 0, c10High = 0;
    MeasureCapacitors(c, c10High, 0.2);
    TestIO::WriteString("7.7 pF: ");
    TestIO::WriteReal(c, 10, 3);
    TestIO::WriteString("    Extended CFast");
    TestIO::WriteLn();
    TestIO::WriteString(" 10 pF: ");
    TestIO::WriteReal(c10High, 10, 3);
    TestIO::WriteString("    Extended CFast");
    TestIO::WriteLn();
  }
}

void EditAddLin(Q9Scale::Q9OffsetTable& table) {
  struct Setting {
    int16_t switches;
    double add;
  };
  std::vector<Setting> settings;
  const int32_t last = std::clamp<int32_t>(table.LastSegment, 0, 31);
  for (int32_t i = 1; i <= last; ++i) settings.push_back({table.Switches[i], table.Offsets[i]});
  std::stable_sort(settings.begin(), settings.end(), [](const Setting& a, const Setting& b) { return a.add < b.add; });
  double largest = 0;
  for (size_t i = 1; i < settings.size(); ++i) largest = std::max(largest, settings[i].add - settings[i - 1].add);
  if (largest > table.DacMax) {
    // (the numbers in a 10-column field: a narrower one shows only '*')
    TestIO::WriteString("Step is too large: ");
    TestIO::WriteReal(largest, 10, 3);
    TestIO::WriteString("  while max DAC value is ");
    TestIO::WriteReal(table.DacMax, 10, 3);
    TestIO::WriteLn();
  }
  while (settings.size() > 1) {
    size_t smallest = 1;
    for (size_t i = 2; i < settings.size(); ++i)
      if (settings[i].add - settings[i - 1].add < settings[smallest].add - settings[smallest - 1].add) smallest = i;
    if (!(settings[smallest].add - settings[smallest - 1].add < table.DacMax / 2)) break;
    settings.erase(settings.begin() + static_cast<std::ptrdiff_t>(smallest));
  }
  table.LastSegment = static_cast<uint16_t>(settings.size());
  for (size_t i = 0; i < settings.size(); ++i) {
    table.Switches[i + 1] = settings[i].switches;
    table.Offsets[i + 1] = settings[i].add;
  }
  table.Segment = std::min(table.Segment, table.LastSegment);
}

// ---- series conductance, Rs compensation and fraction, filters ----

namespace {

// Chirp arrays of the filter steps (four sections of 256 points each) and
// the acquisition buffer.
float gChirpA[1025], gChirpB[1025];
int16_t gChirpBuffer[4097];

// Time constant of the stimulus DAC to the mux ADC (square wave, decay from
// sample 1); FALSE when it could not be measured. A failed acquisition
// (tau NaN) fails the calibration with the interface's report.
bool MuxTau(double amplitude, double interval, double& tau) {
  double amp = 0, base = 0;
  bool ok = Q9Measure::TimeConstant(St().StimDac, St().MuxAdc, amplitude, interval, 1, tau, amp, base, false,
                                    kMuxRouted);
  if (std::isnan(tau)) AcquisitionFault();
  return ok && Finite(tau) && tau > 0;
}

// A 256-point chirp acquisition at 3 V (repeat count 4, one sweep),
// transformed with the phase limit -270; FALSE when it clipped or the
// acquisition failed, which fails the calibration with the interface's
// report.
bool Chirp(int32_t adc, bool muxRouted, float* array, double interval, bool negate) {
  double units = 0;
  bool ok = Q9ChirpReal::AcquireAverage(St().TestDac, adc, 3.0, interval, 256, 1, 4, array, 1024, gChirpBuffer, 4096,
                                        units, true, muxRouted ? kMuxRouted : 0);
  if (!ok) {
    if (ChirpReal::AcquisitionFailed) AcquisitionFault();
    return false;
  }
  if (negate) VectorReal::Scale(array, array, 256, -1.0, 0.0);
  ChirpReal::TransformResponse(256, units, -270, St().TestDac, adc, interval, array, 1024);
  return true;
}

// The step search of a filter-2 offset DAC from 90: at least 6 and at most
// 21 steps; `error` measures at the DAC value set. FALSE when it did not
// converge. The value is the last one tried.
bool F2OffsetSearch(uint16_t& value, double (*error)()) {
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 255, 32, 4, 32, search);
  double x = 90;
  for (int32_t steps = 1;; ++steps) {
    TestIO::WriteRealFixed(x, 10, 1);
    value = static_cast<uint16_t>(std::clamp(std::trunc(Finite(x) ? x : 0.0), 0.0, 255.0));
    Q9Set::F2OffsetDac(value);
    KdrlBoards::Wait(2);
    double e = error();
    TestIO::WriteRealFixed(1000 * e, 10, 2);
    TestIO::WriteString(" mV");
    TestIO::WriteLn();
    LinSearch::Next(x, Finite(e) ? e : 0, search);
    if ((search.Done && steps > 5) || steps > 20) break;
  }
  return search.Done && !search.LimitReached;
}

double ImonMean() {
  double m = 0, rms = 0;
  Q9Measure::MeanAndRms(St().ImonAdc, 5e-5, 512, m, rms, 0);
  return m;
}

double gVmonReference = 0;
double VmonMean() {
  double m = 0, rms = 0;
  Q9Measure::MeanAndRms(St().VmonAdc, 5e-5, 512, m, rms, 0);
  return m;
}

// The corner (phase -90 from 3000 Hz) of a transformed response; 0 when
// none was found or it is not a positive number.
double Corner(double interval, const float* array) {
  double hz = 0, q = 0;
  if (!ChirpReal::FindCornerFrequencyAndQ(interval, 256, array, 1024, -90, 3000, hz, q)) return 0;
  return Finite(hz) && hz > 0 ? hz : 0;
}

}  // namespace

void GSeries() {
  Q9Set::InitHardware();
  Q9Set::GSeriesSwitches(3);
  double cslow = Cal().CSlowFactor / 10;
  const int32_t dC = Dac12Val(cslow);
  Q9Set::CSlowDac(static_cast<uint16_t>(dC));
  Q9Set::CSlowSwitches(0);
  MuxTo(3);
  Q9Scale::Q9GainTable& table = Cal().GSeriesTable;
  const int32_t count = std::clamp<int32_t>(table.LastSegment, 1, 15);
  const double amplitude = 6 * StimScaler();
  double ratio[16] = {};
  double kGSeries = Cal().GSeriesFactor;
  for (int32_t pos = 1; pos <= count; ++pos) {
    double g = 12000 / table.Gains[pos];
    const int32_t dG = Dac12Val(g);
    Q9Set::GSeriesDac(static_cast<uint16_t>(dG));
    Q9Set::GSeriesSwitches(static_cast<uint16_t>(table.Switches[pos - 1]));
    double tauA = 0, tauB = 0;
    const bool okA = MuxTau(amplitude, 2e-4, tauA);
    Q9Measure::DataArrayInfo("Time");
    Q9Set::GSeriesSwitches(static_cast<uint16_t>(table.Switches[pos]));
    const bool okB = MuxTau(amplitude, 2e-5, tauB);
    Q9Measure::DataArrayInfo("Time");
    if (pos == 1) {
      // A C-slow constant that is not a finite number would make it so.
      const double k = dG * tauB * dC / Cal().CSlowFactor;
      if (okB && !(Finite(k) && k > 0)) {
        Fault("kGSeries could not be estimated.");
        TestIO::WriteString("kGSeries could not be estimated: dC =");
        TestIO::WriteInt(dC, 6);
        TestIO::WriteLn();
      } else if (okB) {
        kGSeries = k;
      } else {
        Fault("Error measuring tau in LoadGSeriesLin.");
        TestIO::WriteString("kGSeries could not be estimated:");
        TestIO::WriteLn();
        TestIO::WriteString("Error measuring tau in LoadGSeriesLin. Tau, amp =");
        TestIO::WriteReal(tauB, 10, 2);
        TestIO::WriteString("  ");
        TestIO::WriteReal(amplitude, 10, 2);
        TestIO::WriteLn();
      }
    }
    const double r = okA && okB ? tauA / tauB : 1e-4;
    ratio[pos] = Finite(r) && r > 0 ? r : 1e-4;
  }
  Cal().GSeriesFactor = kGSeries;
  TestIO::WriteString("kGSeries = ");
  TestIO::WriteReal(kGSeries, 10, 3);
  TestIO::WriteLn();
  table.Gains[0] = 1 / ratio[1];
  TestIO::WriteString("GSeriesLin.Factor[]:");
  TestIO::WriteRealFixed(table.Gains[0], 10, 3);
  for (int32_t pos = 1; pos <= count; ++pos) {
    if (ratio[pos] < 1.01) {
      TestIO::WriteLn();
      TestIO::WriteString("GSeriesLin not monotonic at index ");
      TestIO::WriteInt(pos, 2);
      TestIO::WriteLn();
    }
    table.Gains[pos] = table.Gains[pos - 1] * ratio[pos];
    TestIO::WriteRealFixed(table.Gains[pos], 10, 3);
  }
  TestIO::WriteLn();
}

void RsComp() {
  TestIO::WriteString("RsComp");
  TestIO::WriteLn();
  Q9Set::InitHardware();
  Q9Panel::SetTestDacPath(1);
  MuxTo(15);
  const double s = StimScaler();
  const double c = MuxGain(St().TestDac, true, 5 * s);
  Q9Measure::DataArrayInfo("Gain");
  TestIO::WriteRealFixed(c, 10, 3);
  Q9Panel::SetStimScale(0);
  MuxTo(0);
  Q9Set::RsCompSwitch(false);
  Q9Set::RsCompSlow(false);
  Q9Set::RsCompDac(4095);
  Q9Panel::SetRsOn(true);
  const double f = MuxGain(St().TestDac, true, 4 * s);
  TestIO::WriteRealFixed(f, 10, 3);
  Q9Set::RsCompSwitch(true);
  const double l = MuxGain(St().TestDac, true, 0.8 * s);
  TestIO::WriteRealFixed(l, 10, 3);
  TestIO::WriteLn();
  Q9Set::RsCompSwitch(false);
  Q9Set::RsCompDac(0);
  Q9Panel::SetRsOn(false);
  if (c > 0.2) {
    // An Rs path without gain (f = 0) would give an infinite constant.
    const double k = -4095 / (f / c);
    if (Finite(k) && f != 0) {
      Cal().RsFactor = k;
      TestIO::WriteString("kRs = ");
      TestIO::WriteReal(k, 10, 3);
    } else {
      Fault("kRs could not be assigned.");
      TestIO::WriteString("kRs could not be assigned; RsGain= ");
      TestIO::WriteReal(f, 10, 3);
    }
  } else {
    TestIO::WriteString("kRs could not be assigned; IMonGain= ");
    TestIO::WriteReal(c, 10, 3);
  }
  TestIO::WriteLn();
  Q9Scale::Q9GainTable& table = Cal().RsTable;
  TestIO::WriteString("RsCompLin.Factor[]:");
  table.Gains[0] = 1.0;
  TestIO::WriteRealFixed(table.Gains[0], 10, 3);
  const double factor = std::fabs(f) > 0.06 ? l / f : 0.001;
  if (Finite(factor)) {
    table.Gains[1] = factor;
  } else {
    Fault("RsCompLin.Factor[1] could not be assigned.");
  }
  TestIO::WriteRealFixed(table.Gains[1], 10, 3);
  TestIO::WriteLn();
  // The plausible range of the range switch's factor holds its nominal
  // value 10 (the record's default): up to 15, as the G-leak switch's of the
  // same nominal factor; a window ending at 8 reported every nominal board.
  if (!(table.Gains[1] >= 3 && table.Gains[1] <= 15)) {
    TestIO::WriteString("RsLin.Factor[1] is out of range: ");
    TestIO::WriteRealFixed(table.Gains[1], 10, 3);
    TestIO::WriteLn();
    TestIO::WriteRealFixed(f, 10, 3);
    TestIO::WriteString("  ");
    TestIO::WriteRealFixed(l, 10, 3);
    TestIO::WriteLn();
  }
}

void RsFraction() {
  Q9Set::InitHardware();
  Q9Set::CSlowDac(1024);
  Q9Set::CSlowSwitches(0);
  Q9Set::GSeriesDac(1500);
  Q9Set::GSeriesSwitches(static_cast<uint16_t>(Cal().GSeriesTable.Switches[1]));
  MuxTo(3);
  Q9Set::CSlowFractionDac(0);
  const double amplitude = 0.5 * StimScaler();
  double tau0 = 0;
  // A time constant that could not be measured is judged by its value
  // below; a failed acquisition (NaN) has failed the calibration in MuxTau.
  (void)MuxTau(amplitude, 2e-4, tau0);
  Q9Measure::DataArrayInfo("Time");
  TestIO::WriteString(" Starting tau (ms)");
  TestIO::WriteRealFixed(1000 * tau0, 10, 3);
  TestIO::WriteLn();
  if (!(tau0 >= 1.5e-3 && tau0 <= 6e-3)) {
    TestIO::WriteLn();
    TestIO::WriteString("C-Slow time constant out of range.  Should be 3 ms; is");
    TestIO::WriteReal(tau0, 10, 3);
    TestIO::WriteLn();
  } else {
    LinSearch::LinSearchState search;
    LinSearch::Init(0, 255, 16, 8, 16, search);
    double x = 64, tau = 0;
    bool acquired = true;
    for (int32_t steps = 0; steps < 26 && !search.Done; ++steps) {
      Q9Set::CSlowFractionDac(static_cast<uint16_t>(Dac8Val(x)));
      if (!MuxTau(amplitude, 1e-4, tau)) {
        // a failed acquisition (the calibration failed with it) ends the
        // search: no factor is taken from it
        if (std::isnan(tau)) {
          acquired = false;
          break;
        }
        tau = 0;
      }
      LinSearch::Next(x, 0.1 * tau0 - tau, search);
    }
    if (!acquired) {
      Q9Set::CSlowFractionDac(0);
      return;
    }
    Q9Measure::DataArrayInfo("Time");
    TestIO::WriteString(" tau1 = ");
    TestIO::WriteRealFixed(1000 * tau, 10, 3);
    Cal().RsFractionFactor = x / 0.9;
    if (std::fabs(0.1 * tau0 - tau) / tau0 > 0.05) {
      TestIO::WriteString(" Poor convergence; Final Dac value");
      TestIO::WriteRealFixed(x, 10, 3);
    }
    TestIO::WriteString(" kRsFraction = ");
    TestIO::WriteRealFixed(Cal().RsFractionFactor, 8, 1);
    TestIO::WriteLn();
  }
  Q9Set::CSlowFractionDac(0);
  Q9Panel::SetCSlowRange(0);
}

int32_t F1Bandwidth() {
  TestIO::WriteString("Filter 1 Bandwidth:");
  TestIO::WriteLn();
  Q9Set::InitHardware();
  Q9Panel::SetTestDacPath(1);
  MuxTo(7);
  ChirpReal::MakeChirp(256, gChirpA, 1024);
  const int32_t last = Q9Tester::LastF1Filter();
  double* bandwidth = Cal().Filter1Bandwidths;
  for (int32_t i = 0; i <= last; ++i) {
    bandwidth[i] = 0;
    const double interval = 5e-6;
    Q9Panel::SetFilter1(i);
    if (TestBase::WriteState && Protocol::WriteStateProc != nullptr) Protocol::WriteStateProc();
    if (!Chirp(St().MuxAdc, true, gChirpA, interval, false)) continue;
    double hz = 0;
    if (ChirpReal::FindMinus3db(interval, 256, gChirpA, 1024, 5000, hz) && Finite(hz)) {
      bandwidth[i] = hz;
    } else {
      TestIO::WriteString("Error in FindMinus3db for Filter1");
      TestIO::WriteLn();
    }
  }
  for (int32_t i = 0; i <= last; ++i) {
    TestIO::WriteRealFixed(bandwidth[i], 10, 2);
    TestIO::WriteLn();
  }
  return last;
}

void Filter2() {
  double q = 0;
  const bool original = Q9Tester::IsF2Orig(q);
  if (std::isnan(q)) {
    // the acquisition failed (the interface reported it): no kind is known
    TestIO::WriteString("Error acquiring signal OutAmp to Filter 2");
    TestIO::WriteLn();
    AcquisitionFault();
    return;
  }
  Cal().Filter2Kind = original ? 1 : 2;
  const uint16_t d = original ? 5 : 50;
  Q9Set::InitHardware();
  Q9Set::F2Part1Dacs(d);
  Q9Set::F2Part2Dacs(d);
  Q9Set::Filter2HighQ(true);
  Q9Panel::SetTestDacPath(0);
  MuxTo(5);
  Q9Set::Filter2Source(false, true, false);
  Q9Set::F2ImonBypass(false);
  KdrlBoards::Wait(2);

  TestIO::WriteString("Filter2 Offset Dac Imon:");
  TestIO::WriteLn();
  if (!F2OffsetSearch(Cal().Filter2OffsetDac, [] { return ImonMean() - MuxOffset; })) {
    TestIO::WriteString(" no convergence of F2Offset_Imon. Final value:");
    TestIO::WriteInt(Cal().Filter2OffsetDac, 4);
    TestIO::WriteLn();
    TestIO::WriteLn();
  }
  if (St().HasVrefX2) {
    gVmonReference = VmonMean();
    Q9Set::Filter2Source(false, false, true);
    Q9Set::F2ImonBypass(true);
    KdrlBoards::Wait(2);
    TestIO::WriteString("Filter2 Offset Dac Vmon:");
    TestIO::WriteLn();
    if (!F2OffsetSearch(Cal().Filter2OffsetDac2, [] { return gVmonReference - VmonMean(); })) {
      TestIO::WriteLn();
      TestIO::WriteString(" no convergence of F2Offset_Vmon. Final value:");
      TestIO::WriteInt(Cal().Filter2OffsetDac2, 4);
      TestIO::WriteLn();
    }
    Q9Set::Filter2Source(true, false, false);
    Q9Set::F2ImonBypass(false);
    KdrlBoards::Wait(2);
  } else {
    Cal().Filter2OffsetDac2 = Cal().Filter2OffsetDac;
  }

  Q9Panel::SetGain(0);
  Q9Panel::SetF2Source(0);
  Q9Panel::SetTestDacPath(2);
  Q9Panel::SetFilter1(0);
  MuxTo(8);
  const double interval = 2e-5;
  ChirpReal::MakeChirp(256, gChirpA, 1024);
  ChirpReal::MakeChirp(256, gChirpB, 1024);
  Q9Scale::Q9Filter2Calibration& bessel = Cal().Filter2[0];
  Q9Scale::Q9Filter2Calibration& butterworth = Cal().Filter2[1];
  // section 1 on mux 8
  if (!Chirp(St().MuxAdc, true, gChirpA, interval, false)) {
    TestIO::WriteString("Error acquiring signal OutAmp to Filter 2 Pol 1");
    TestIO::WriteLn();
    return;
  }
  if (const double f1 = Corner(interval, gChirpA); f1 > 0) {
    butterworth.Part1Factor = d / f1;
    bessel.Part1Factor = 1.417 * butterworth.Part1Factor;
    TestIO::WriteString("Filter 2: kSection1 = ");
    TestIO::WriteReal(butterworth.Part1Factor, 10, 3);
    TestIO::WriteLn();
  } else {
    TestIO::WriteString("Error in FindCornerFrequency for Filter 2 section 1");
    TestIO::WriteLn();
  }
  // section 2 on the current monitor (inverted), over section 1
  if (!Chirp(St().ImonAdc, false, gChirpB, interval, true)) {
    TestIO::WriteString("Error acquiring signal OutAmp to Filter 2");
    TestIO::WriteLn();
    return;
  }
  ChirpReal::TransferFunctionRatio(256, gChirpB, 1024, gChirpA, 1024, -270);
  if (const double f2 = Corner(interval, gChirpB); f2 > 0) {
    butterworth.Part2Factor = d / f2;
    bessel.Part2Factor = 1.589 * butterworth.Part2Factor;
    TestIO::WriteString("          kSection2 = ");
    TestIO::WriteReal(butterworth.Part2Factor, 10, 3);
    TestIO::WriteLn();
  } else {
    TestIO::WriteString("Error in FindCornerFrequency for Filter 2 section 2");
    TestIO::WriteLn();
  }
}

int32_t QORProbeType() {
  TestIO::WriteString("QOR Probe");
  TestIO::WriteLn();
  Q9Set::InitHardware();
  Q9Panel::SetMode(0);
  Q9Set::HFCompDac(4000);
  Q9Set::GainTrimDac(3000);
  Q9Panel::SetTestDacPath(4);
  MuxTo(15);
  Q9Panel::SetTestRange(3);
  WaitForIntegrator();
  const double g1 = MuxGain(St().TestDac, true, 5);
  TestIO::WriteString("med range R = ");
  TestIO::WriteRealFixed(g1, 10, 3);
  TestIO::WriteString(" Gohm");
  TestIO::WriteLn();
  if (!(g1 >= 0.1 && g1 <= 2.5)) return 0;
  Q9Set::LowGainCClamp(false);
  Q9Set::ProbeSpeed(true);
  Q9Set::ProbeResistor(0);
  WaitForIntegrator();
  const double g2 = MuxGain(St().TestDac, true, 10);
  TestIO::WriteString("low range R = ");
  TestIO::WriteRealFixed(1000 * g2, 10, 2);
  TestIO::WriteString(" Mohm");
  TestIO::WriteLn();
  if (!(g2 >= 0.002)) return 0;
  return g2 < 0.1 * g1 ? 9 : 7;
}

bool WrongFactor(int32_t index) {
  double f = Cal().ExtGainCorrections[std::clamp(index, 0, 2)];
  return !(f >= 0.8 && f <= 1.2);
}

void ResetFactors() {
  for (double& f : Cal().ExtGainCorrections) f = 1.0;
}

bool EditFactors() {
  double* f = Cal().ExtGainCorrections;
  for (;;) {
    double saved[3] = {f[0], f[1], f[2]};
    if (!InputDialog::Three("External Gain Correction Factors:", "   Gain [0.005..0.2mV/pA]", &f[0],
                            InputDialog::KindReal64, "   Gain [0.5..20mV/pA]", &f[1], InputDialog::KindReal64,
                            "   Gain [50..2000mV/pA]", &f[2], InputDialog::KindReal64)) {
      std::copy(saved, saved + 3, f);
      return false;
    }
    if (!WrongFactor(0) && !WrongFactor(1) && !WrongFactor(2)) return true;
    Alert::Beep();
    Alert::OK("Correction Factors must be > 0.8 and < 1.2!");
  }
}

void FixGain(int32_t range) {
  range = std::clamp(range, 0, 2);
  double factor = Cal().ExtGainCorrections[range];
  double x = Cal().Ranges[range].GainTrimDac / factor;
  if (x >= 1 && x <= 4093.999999999999) Cal().Ranges[range].GainTrimDac = static_cast<uint16_t>(std::nearbyint(x));
}

void SetATag(Strings::CStr suffix) {
  char tag[64] = "";
  Strings::Assign(tag, Strings::CStr::Z(Q9Base::Title));
  Strings::Concat(tag, "/");
  Decode::Integer(Q9Base::ActiveBoard, tag, 0);
  Strings::Concat(tag, "/");
  Decode::Integer(St().Selector, tag, 0);
  if (St().VrefX2 || Q9Base::ForceVrefX2) Strings::Concat(tag, "/Ext");
  if (Strings::Length(suffix) > 0) {
    Strings::Concat(tag, "_");
    Strings::Concat(tag, suffix);
  }
  Strings::Assign(Cal().ScaleId, Strings::CStr::Z(tag));  // cut at 15 characters
}

namespace {

// The external gain correction factors before a run: wrong ones are reset,
// others than 1.0 are offered for re-use.
void AskForFactors() {
  if (WrongFactor(0) || WrongFactor(1) || WrongFactor(2)) {
    ResetFactors();
    return;
  }
  const double* f = Cal().ExtGainCorrections;
  if (f[0] == 1.0 && f[1] == 1.0 && f[2] == 1.0) return;
  char text[128] = "Do you want to re-apply the previous";
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "\"External Gain Correction Factors\"");
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "( ");
  for (int32_t i = 0; i < 3; ++i) {
    if (i > 0) Strings::Concat(text, ", ");
    Decode::Fixed(f[i], text, 5, 3);
  }
  Strings::Concat(text, ") ?");
  Alert::Beep();
  switch (Alert::Choice(text, "Edit", "Yes", "No", 3)) {
    case 1:
      if (!EditFactors()) ResetFactors();
      break;
    case 2: break;
    default: ResetFactors();
  }
}

// Each step followed by the abort check.
bool Step(void (*step)()) {
  step();
  return !DoAbort();
}

}  // namespace

bool DoCalibrateNoHF(bool askOnHeadstage) {
  AskForFactors();
  if (!InitialSetup()) {
    TestIO::WriteLn();
    TestIO::WriteString(Strings::CStr::Z(TestIO::ErrorText));
    TestIO::WriteLn();
    return false;
  }
  // The capacitance, conductance and Rs paths: C-fast 1 and 2, C-slow, the
  // series conductance, the Rs compensation (not on boards with the
  // reference gain trim), the Rs fraction and the leak conductance.
  for (void (*step)() : {&CFast1, &CFast2, &CSlow, &GSeries})
    if (!Step(step)) return false;
  if (!Q9Panel::HasRefGainTrim() && !Step(&RsComp)) return false;
  if (!Step(&RsFraction)) return false;
  if (!Step(&GLeak)) return false;
  if (Error && askOnHeadstage) {
    Alert::Choice(kHeadstageText, "", "", "OK", 3);
    return false;
  }
  if (!Step(&Filter2)) return false;
  if (!Step(&StimScale) || !Step(&VCStimOffsets)) return false;
  if (!CCStimOffsets()) {
    // no offset found (a failed read, reported by the interface): none is
    // kept, and the calibration fails as after any other failed step
    if (VrlBase::ErrorText[0] != 0) AcquisitionFault();
    else Fault(Strings::CStr::Z("Error in CCStimOffsets"));
  }
  if (DoAbort()) return false;
  for (void (*step)() : {&ProbeOffset, &VpOffset, &VmonGainAndOffset})
    if (!Step(step)) return false;
  if (!Step(&InjectionCapacitors)) return false;
  if (Error) return false;
  FixGain(0);
  FixGain(1);
  FixGain(2);
  return true;
}

bool CalibAll_NoVrefX2(Q9Protocol::Q9HFCalResults& hf) {
  // A run starts without a fault: the flag goes with its text, so that a
  // flag left by an earlier run (one ended at the head-stage alert) neither
  // fails this one nor reports it with an empty reason.
  TestIO::ErrorText[0] = 0;
  Error = false;
  Q9Panel::SetCFastHigh(false);
  Q9Panel::SetVrefX2(false);
  Q9Scale::LoadDefaults();
  char date[16] = "";
  RealTime::ToAltDate(RealTime::GetTime(), date, false, false);
  Strings::Assign(Cal().CalibrationDate, Strings::CStr::Z(date));
  if (!Q9CalHF::Initialize()) {
    ErrorAlert();
    return false;
  }
  const int32_t savedErrors = Protocol::TestErrors;
  const bool savedError = Error;
  Cal().CalibrationADBoard = Q9Base::ADBoard;
  Cal().VrefX2Calibrated = St().VrefX2 || Q9Base::ForceVrefX2;
  // Head-stage check: the leak conductance cannot be measured with
  // something connected to the probe.
  for (;;) {
    Protocol::TestErrors = 0;
    Error = false;
    GLeak();
    if (!Error) break;
    Alert::Beep();
    // Retry only on a user's word: a default answer (nobody there to
    // answer) would measure the loaded head stage again and again.
    if (Alert::Choice(kHeadstageText, "", "Abort", "Retry", 3) != 3 || Alert::ChoiceDefaulted) {
      Protocol::TestErrors = savedErrors;
      return false;
    }
  }
  Protocol::TestErrors = savedErrors;
  Error = savedError;
  if (Q9TestUt::ExecuteTests() && !DoCalibrateNoHF(false)) {
    ErrorAlert();
    return false;
  }
  HFCalibration(hf);
  // Filter 1's bandwidths, after the HF calibration.
  if (Q9TestUt::ExecuteTests()) F1Bandwidth();
  SetATag("");
  Q9Set::InitHardware();
  if (Error) {
    ErrorAlert();
    return false;
  }
  return true;
}

bool Calib_VrefX2() {
  if (!St().HasVrefX2) return true;
  const bool saved = Q9Base::ForceVrefX2;
  Q9Base::ForceVrefX2 = true;
  if (Q9TestUt::ExecuteTests() && !DoCalibrateNoHF(false)) {
    Q9Base::ForceVrefX2 = saved;
    ErrorAlert();
    return false;
  }
  SetATag("");
  Cal().VrefX2Calibrated = true;
  Q9Base::ForceVrefX2 = saved;
  Q9Set::InitHardware();
  return true;
}

// ---- the HF compensation (Q9CalHF) ----

void HFCalibration(Q9Protocol::Q9HFCalResults& hf) {
  TestIO::WriteLn();
  TestIO::WriteLn();
  TestIO::WriteString("HF-CALIBRATION:");
  TestIO::WriteLn();
  TestIO::WriteLn();
  TestIO::WriteLn();
  // a failure sets Error and the results are reported in any case
  if (Q9TestUt::ExecuteTests()) (void)FullHFCompensation(hf);
}

bool FullHFCompensation(Q9Protocol::Q9HFCalResults& hf) {
  if (!Error) Error = !Q9CalHF::CompleteCalibration(hf, true, true);
  if (!Error) ProbeOffset();
  Q9CalHF::WriteResults(hf);
  return !Error;
}

int32_t QuickHFCompensation() {
  int32_t range = 1;
  for (; range <= 2; ++range) {
    TestIO::WriteLn();
    TestIO::WriteString(Strings::CStr::Z(range == 1 ? "Medium range" : "High range"));
    TestIO::WriteLn();
    if (Q9CalHF::SetMainComponent(range)) {
      TestIO::WriteString("... successful");
    } else {
      TestIO::WriteString("... unsuccessful!");
      Error = true;
    }
    TestIO::WriteLn();
  }
  return range - 1;
}

bool QuickCalibration() {
  TestIO::ErrorText[0] = 0;
  Error = false;
  if (!Q9CalHF::Initialize()) {
    Alert::OK("HF-initialization failed!");
    return false;
  }
  if (!Qor9Files::AskAndLoadScaleFile()) return false;
  QuickHFCompensation();
  ProbeOffset();
  Q9Set::InitHardware();
  // a record that was not saved is not calibrated
  const bool saved = Qor9Files::AskAndSaveScaleFile();
  return saved && !Error;
}

bool CalibrateNoHF() {
  TestIO::ClearScreen();
  TestIO::ErrorText[0] = 0;
  Error = false;
  if (!Qor9Files::AskAndLoadScaleFile()) return false;
  // The medium and high range's HF values of the loaded record survive the
  // run, which starts those blocks from nothing; their probe offsets and
  // gain trims are the run's.
  const Q9Scale::Q9RangeCalibration loaded[2] = {Cal().Ranges[1], Cal().Ranges[2]};
  const bool ok = DoCalibrateNoHF(true);
  for (int32_t r = 1; r <= 2; ++r) {
    Q9Scale::Q9RangeCalibration& block = Cal().Ranges[r];
    const uint16_t probeOffset = block.ProbeOffsetDac, gainTrim = block.GainTrimDac;
    block = loaded[r - 1];
    block.ProbeOffsetDac = probeOffset;
    block.GainTrimDac = gainTrim;
  }
  Q9Set::InitHardware();
  if (!ok) {
    Alert::OK("Calibration failed!");
    if (!Q9Base::ForceCFastHigh) return false;
  }
  const bool saved = Qor9Files::AskAndSaveScaleFile();
  return saved && !Error;
}

void InitModule() {
  CGainCorrection1pF = 1.0;
  CGainCorrection10pF = 1.0;
  MuxOffset = 0;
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
  Q9Select::ModuleInit();
  Q9TestUt::ModuleInit();
  Q9CalHF::ModuleInit();
  Protocol::ModuleInit();
  InitModule();
}

}  // namespace Q9AutoCal
