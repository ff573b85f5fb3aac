// Q9TestProbe: see Q9TestProbe.h.
#include "amplifier/q9calibration/Q9TestProbe.h"

#include <cmath>
#include <limits>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9calibration/ADMeasure.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Files.h"
#include "numerics/LinSearch.h"
#include "ui/windows/Alert.h"

namespace Q9TestProbe {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint16_t kExtendedStimulus = 0x4000;

bool HasExtendedRange() { return (Q9Base::HardwareVersion & kExtendedStimulus) != 0; }

// The trim switch, trim DAC and bath sense as the working state has them.
void RestoreFromState() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Panel::SetBathSense(s.BathSense);
  Q9Panel::SetRefGainTrim(s.RefGainTrimOn, s.RefGainTrimDac);
  KdrlBoards::Wait(0.01);
}

double Mean(const int16_t* samples, int32_t from, int32_t to, int32_t adc) {
  double sum = 0;
  for (int32_t i = from; i <= to; ++i) sum += samples[i];
  return Vrl::AdcRealUnitsToVolts(adc, sum / (to - from + 1));
}

std::string Engineering(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%9.8g", v);
  return text;
}

void Protocolled(const Protocol::TestValueRecord& r) { Protocol::WriteRealValue(r); }

}  // namespace

void RefGainTrimResponse(int32_t dac, int32_t adc, double amplitude, double& left, double& right) {
  left = right = kNaN;
  double zero = 0, step = amplitude;
  const int16_t zeroUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(dac, zero));
  const int16_t stepUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(dac, step));
  int16_t* data = ADMeasure::DataArray;
  for (int32_t i = 0; i < 1200; ++i) data[i] = i < 600 ? zeroUnits : stepUnits;
  data[1199] = 0;
  double interval = 1e-4;
  Vrl::StimAndSample(dac, adc, interval, data, ADMeasure::kHigh + 1, data, ADMeasure::kHigh + 1, 1200);
  left = Mean(data, 300, 599, adc);
  right = Mean(data, 900, 1199, adc);
}

// A search that runs into a limit of the DAC without the step changing sign
// has found nothing (a stuck or dead trim DAC): it fails like one that does
// not converge.
bool AdjustRefGainTrimDac(bool verbose, double& value) {
  value = kNaN;
  if (!HasExtendedRange()) return false;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double x = s.RefGainTrimDac > 0 ? s.RefGainTrimDac : 1;
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 4095, 128, 1, 128, search);
  Q9Set::BathSense(true);
  Q9Set::RefGainTrimOn(true);
  Q9Set::RefGainTrimDac(static_cast<uint16_t>(std::lround(x)));
  for (int32_t step = 1; step <= 100; ++step) {
    KdrlBoards::Wait(0.01);
    double left = 0, right = 0;
    RefGainTrimResponse(0, s.ImonAdc, 0.1, left, right);
    LinSearch::Next(x, left - right, search);
    Q9Set::RefGainTrimDac(static_cast<uint16_t>(std::lround(std::fmin(4095.0, std::fmax(0.0, x)))));
    if (verbose) {
      TestIO::WriteInt(step, 3);
      TestIO::WriteString(": dac-units =");
      TestIO::WriteInt(static_cast<int32_t>(std::lround(x)), 5);
      TestIO::WriteString(Strings::CStr::Of(" => left =" + Engineering(left) + ", right =" + Engineering(right)));
      TestIO::WriteLn();
    }
    if (search.Done && search.LimitReached) break;  // no zero crossing inside the DAC's range
    if (search.Done) {
      value = x;
      RestoreFromState();
      return true;
    }
  }
  RestoreFromState();
  return false;
}

void RefGainTrimDacMinMax(double& atHigh, double& atLow) {
  if (!HasExtendedRange()) return;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Set::VrefX2(false);
  Q9Set::BathSense(true);
  Q9Set::RefGainTrimOn(true);
  double left = 0, right = 0;
  Q9Set::RefGainTrimDac(100);
  KdrlBoards::Wait(0.01);
  RefGainTrimResponse(0, s.ImonAdc, 0.1, left, right);
  atLow = right - left;
  Q9Set::RefGainTrimDac(3995);
  KdrlBoards::Wait(0.01);
  RefGainTrimResponse(0, s.ImonAdc, 0.1, left, right);
  atHigh = right - left;
  Q9Panel::SetRefGainTrim(s.RefGainTrimOn, s.RefGainTrimDac);
  Q9Panel::SetBathSense(s.BathSense);
  Q9Set::VrefX2(s.VrefX2);
  KdrlBoards::Wait(0.01);
}

void AdjustOneRefGainTrimDac(bool extendedRange, bool store, bool& failed, Q9Protocol::Q9TestResults& results) {
  Protocol::TestValueRecord& result = results.refGainTrim[extendedRange ? 3 : 2];
  double value = kNaN;
  if (AdjustRefGainTrimDac(ADMeasure::TestWriteMode > 1, value)) {
    const int16_t rounded = static_cast<int16_t>(std::lround(value));
    const char* name = extendedRange ? "Ext.Stim.Range" : "Stim.Range";
    if (store) {
      Q9Scale::Scale.RefGainTrimDac = rounded;
      Q9Init::DefaultScaleName(Strings::Str(Q9Init::ScaleFileName), false);
      if (!Qor9Files::SaveScaleFile()) {
        TestIO::WriteLine(Strings::CStr::Of(std::string(name) + " scale file failed to store."));
      } else if (Q9Base::ScaleFromDisk) {
        TestIO::WriteLine(Strings::CStr::Of("Scale file '" + std::string(Q9Init::ScaleFileName) + "' saved."));
      } else {
        TestIO::WriteLine(Strings::CStr::Of(std::string(name) + " scale record saved."));
      }
    }
    Q9Types::State.RefGainTrimDac = rounded;
    result.value = value;
  } else {
    result.value = -1;
    failed = true;
  }
  Protocolled(result);
}

void SetVrefX2(bool on) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (on == s.VrefX2) {
    Q9Panel::SetVrefX2(on);
    return;
  }
  if (!Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile)) Alert::OK("Changing Stimulus Range: scale file failed to load!");
}

bool DoAdjustRefGainTrimDac(bool calibrate, Q9Protocol::Q9TestResults& results) {
  bool failed = false;
  Protocol::PutString("RefGainTrimDac");
  if (calibrate) {
    Q9Panel::Reset();
    for (bool extended : {true, false}) {
      SetVrefX2(extended);
      AdjustOneRefGainTrimDac(extended, true, failed, results);
    }
  } else {
    AdjustOneRefGainTrimDac(Q9Types::State.VrefX2, false, failed, results);
  }
  Protocol::PutString("RefGainTrimSpan");
  double atHigh = kNaN, atLow = kNaN;
  RefGainTrimDacMinMax(atHigh, atLow);
  results.refGainTrim[0].value = atHigh;
  results.refGainTrim[1].value = atLow;
  Protocolled(results.refGainTrim[0]);
  Protocolled(results.refGainTrim[1]);
  return !failed;
}

bool CalibrateRefGainTrimDac(Q9Protocol::Q9TestResults& results) { return DoAdjustRefGainTrimDac(true, results); }

bool RequestRefGainTrimDac() {
  std::string text = std::string("Please connect: ") + Alert::LF + "- The Doven10 model circuit to the external probe." +
                     Alert::LF + "- The special BNC cable from DA-0 to the red probe input." + Alert::LF +
                     "- The cable of the model cell to the red probe input." + Alert::LF + Alert::LF +
                     "Set the probe switch to the 10 MOhm position.";
  return Alert::Choice(Strings::CStr::Of(text), "Abort", "", "Continue", 3) == 3;
}

bool Request500MOhmResistor() {
  std::string id;
  if (Q9Base::IsQor9N) id += " (" + std::to_string(Q9Types::State.Board + 1) + ". amplifier";
  if (Q9Base::MaxSelectors > 0)
    id += (id.empty() ? " (" : ", ") + std::to_string(Q9Types::State.Selector) + ". probe";
  if (!id.empty()) id += ")";
  const char* name = static_cast<int32_t>(Q9Base::AmplKind) >= 3 ? "Doven10" : "Doven9";
  const std::string text = std::string("Please connect the ") + name +
                           " Model Circuit and set the switch to the 0.5 GOhm position" + id + ".";
  Alert::Beep();
  if (Alert::Choice(Strings::CStr::Of(text), "Abort", "", "Continue", 3) != 3) return false;
  VrlBase::SpinCursor = true;
  KdrlBoards::Wait(0.05);
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Q9Protocol::ModuleInit();
  ADMeasure::ModuleInit();
  TestIO::ModuleInit();
  LinSearch::ModuleInit();
  Q9Set::ModuleInit();
  Q9Panel::ModuleInit();
}

}  // namespace Q9TestProbe
