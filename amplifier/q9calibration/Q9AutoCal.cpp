#include "amplifier/q9calibration/Q9AutoCal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9calibration/ADMeasure.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9CalHF.h"
#include "amplifier/q9calibration/Q9TestUt.h"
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
#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "numerics/LinSearch.h"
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
    Strings::Assign(TestIO::ErrorText, "Error in InitialSetup: StimDac to Mux gain is wrong");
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
  double stimGain = MuxGain(St().StimDac, false, 8 * scaler);
  TestIO::WriteString("StimDac gain =");
  TestIO::WriteRealFixed(stimGain, 6, 3);
  if (!(std::fabs(stimGain * scaler - 0.1) <= 0.02)) {
    Strings::Assign(TestIO::ErrorText, "Error in InitialSetup: StimDac to Vref gain is wrong");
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
    LinSearch::Next(x, Finite(m) ? MuxOffset - m : 0, search);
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

bool NewCCStimOffsets(double target) {
  static constexpr const char* kGainText[4] = {" CC1pA", " CC10pA", " CC100pA", " CC1000pA"};
  Q9Set::InitHardware();
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  MuxTo(14);
  for (int32_t gain = 0; gain < 4; ++gain) {
    Q9Panel::SetCCGain(gain);
    Q9Set::HFCompSwitches(0);
    TestIO::WriteLn();
    TestIO::WriteString(Strings::CStr::Z(kGainText[gain]));
    TestIO::WriteLn();
    LinSearch::LinSearchState search;
    LinSearch::Init(0, 4095.000000000001, 256, 16, 256, search);
    double x = 2047;
    int32_t steps = 0;
    while (steps < 26 && !search.Done) {
      ++steps;
      Q9Set::CCOffsetDac(Trunc12(x));
      KdrlBoards::Wait(0.1);
      double mean = 0, rms = 0;
      Q9Measure::MeanAndRms(St().MuxAdc, 1e-4, 1000, mean, rms, kMuxRouted);
      const double sent = std::trunc(x);
      LinSearch::Next(x, Finite(mean) ? mean - target : 0, search);
      TestIO::WriteString("   ");
      TestIO::WriteInt(static_cast<int32_t>(sent), 6);
      TestIO::WriteLn();
    }
    Q9Measure::DataArrayInfo("Mean");
    const uint16_t value = Trunc12(x);
    Q9Set::CCOffsetDac(value);
    TestIO::WriteString(" iterations:");
    TestIO::WriteInt(steps, 3);
    TestIO::WriteLn();
    TestIO::WriteInt(value, 6);
    TestIO::WriteString("   ");
    TestIO::WriteRealFixed((value - 2048) * 0.15, 10, 1);
    TestIO::WriteString(" mV");
    Cal().CCOffsetDacs[gain] = value;
  }
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  return St().Mode == Q9Types::kVoltageClamp;
}

bool CCStimOffsets() {
  // The old-style offsets of boards without the true current clamp are
  // not calibrated by this build: they keep their values.
  if ((Q9Base::HardwareVersion & 0x100) == 0) return true;
  return NewCCStimOffsets(MuxOffset);
}

void ProbeOffset() {
  Q9Set::InitHardware();
  for (int32_t range = 0; range < 3; ++range) {
    Q9Panel::SetRange(range);
    Cal().Ranges[range].ProbeOffsetDac = static_cast<uint16_t>(SimpleProbeOffset());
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
    LinSearch::Next(x, Finite(m) ? m + e - MuxOffset : 0, search);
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
    Cal().VpOffsetScale = 4095.000000000001 / (m1 - m0);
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
  if (freezeFirst) Q9Select::FreezeScale();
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
  if (useStored) Q9Select::FreezeScale();
  else if (freezeFirst) Q9Select::UnfreezeAll();
  return true;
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
  // The capacitance, conductance and Rs paths: this build calibrates the
  // leak conductance; the others keep their nominal constants.
  if (!Step(&GLeak)) return false;
  if (Error && askOnHeadstage) {
    Alert::Choice(kHeadstageText, "", "", "OK", 3);
    return false;
  }
  if (!Step(&StimScale) || !Step(&VCStimOffsets)) return false;
  CCStimOffsets();
  if (DoAbort()) return false;
  for (void (*step)() : {&ProbeOffset, &VpOffset, &VmonGainAndOffset})
    if (!Step(step)) return false;
  if (Error) return false;
  FixGain(0);
  FixGain(1);
  FixGain(2);
  return true;
}

bool CalibAll_NoVrefX2(Q9Protocol::Q9HFCalResults& hf) {
  TestIO::ErrorText[0] = 0;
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
    if (Alert::Choice(kHeadstageText, "", "Abort", "Retry", 3) != 3) {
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
  if (Q9TestUt::ExecuteTests()) FullHFCompensation(hf);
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
