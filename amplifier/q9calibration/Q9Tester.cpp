// Q9Tester: see Q9Tester.h.
#include "amplifier/q9calibration/Q9Tester.h"

#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9calibration/ADMeasure.h"
#include "amplifier/q9calibration/NoiseDensityReal.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/Q9Generator.h"
#include "amplifier/q9calibration/Q9MakeAuto.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "ui/windows/Mouse.h"

namespace Q9Tester {

Protocol::TransferRecord MuxTransfer[4];
float ChirpArray[1025];
float BigChirp[4097];
int16_t IntArray[4097];
int16_t DisplayData[1025];
char RangeVersion[40];

namespace {

// The register image of the active board, one line per eight registers.
void WriteRegisters() {
  for (int32_t row = 0; row < Q9Types::kRegisters; row += 8) {
    std::string line = "R" + std::to_string(row) + ":";
    for (int32_t i = row; i < row + 8 && i < Q9Types::kRegisters; ++i)
      line += " " + std::to_string(Q9Set::SwitchState[i]);
    TestIO::WriteLine(Strings::CStr::Of(line));
  }
}

struct MuxStep {
  int32_t channel;
  bool x64;
  double amplitude;
};
constexpr MuxStep kMuxSteps[4] = {{5, false, 8.0}, {5, true, 8.0}, {13, false, 8.0}, {13, true, 0.1}};

}  // namespace

void SetStart(SavedSettings& saved) {
  Protocol::WriteStateProc = &WriteRegisters;
  saved.testerMode = Q9Base::TesterMode;
  saved.timedRangeSwitch = Q9Base::TimedRangeSwitch;
  saved.scaling = Vrl::ScalingIsEnabled();
  Q9Base::TesterMode = true;
  Q9Base::TimedRangeSwitch = false;
  Vrl::EnableScaling(true);
}

void SetEnd(const SavedSettings& saved) {
  Vrl::EnableScaling(saved.scaling);
  Q9Base::TesterMode = saved.testerMode;
  Q9Base::TimedRangeSwitch = saved.timedRangeSwitch;
}

int32_t TriggerDac(int32_t dac) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  int32_t testDac = s.TestDac < 0 ? -s.TestDac : s.TestDac;
  for (int32_t d = 0; d < VrlBase::NumberDacChannels; ++d)
    if (d != dac && d != testDac && d != s.StimDac) return d;
  return 0;
}

bool TestSignal(int32_t dac, int32_t adc, double amplitude, double interval, double displayScale, bool) {
  Mouse::SetWatchCursor();
  if (TestBase::WriteState && Protocol::WriteStateProc != nullptr) Protocol::WriteStateProc();
  if (!TestBase::Pausing) {
    Q9Generator::Stop();
    return !Q9TestGraphics::Abort(false);
  }
  int32_t trigger = TriggerDac(dac);
  double unitsPerVolt = adc >= 0 && adc < VrlBase::kAdcCodes ? VrlBase::AdcUnitsPerVolt[adc] : 3200.0;
  double range = amplitude * displayScale * unitsPerVolt;
  Q9TestGraphics::Activate(false, false, true, true, false);
  bool generatorOn = false, enabled = false, plotting = false, newPicture = true;
  while (!Q9TestGraphics::DoAbort() && !Q9TestGraphics::DoContinue()) {
    Mouse::SetWatchCursor();
    if (Q9TestGraphics::GeneratorOn() != generatorOn) {
      generatorOn = !generatorOn;
      plotting = TestBase::DataPlotting;
      newPicture = true;
      enabled = true;
    }
    if (!enabled) continue;
    Q9Generator::StimAndSample(dac, trigger, adc, generatorOn ? amplitude : 0.0, interval, 256, DisplayData, 1024);
    if (plotting) {
      Q9TestGraphics::PlotData(-1.5 * range, 1.5 * range, 256, DisplayData, newPicture);
      newPicture = false;
    }
  }
  Q9Generator::Stop();
  Q9TestGraphics::Activate(false, false, false, false, false);
  return !Q9TestGraphics::DoAbort();
}

void CorrectMuxOffset(double& value) { value -= MuxTransfer[0].offset.value; }

void CorrectGainAndOffset(Protocol::TransferRecord& t) {
  t.gain.value /= MuxTransfer[2].gain.value;
  t.offset.value = t.offset.value - MuxTransfer[0].offset.value -
                   t.gain.value * (MuxTransfer[2].offset.value - MuxTransfer[0].offset.value);
}

void CorrectACGainAndOffset(Protocol::TransferRecord& t) {
  t.gain.value /= MuxTransfer[2].gain.value;
  t.offset.value -= MuxTransfer[0].offset.value;
}

void GetAndWrite(int32_t dac, int32_t adc, Protocol::TransferRecord& t, bool testDac, int32_t muxSource) {
  Q9AD::SetDac(dac, 0, testDac);
  KdrlBoards::Wait(0.1);
  Q9Measure::MeanAndRms(adc, 5e-5, 512, t.offset.value, t.noise.value, muxSource);
  t.gain.value = Q9Measure::Gain(dac, adc, 5.0, testDac, muxSource);
  if (muxSource != 0) CorrectGainAndOffset(t);
  Protocol::WriteTransfer(t);
}

bool Mux(Protocol::TransferRecord* transfers, bool write) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (write) {
    Protocol::PutString(Strings::CStr::Z("MuxTransfer"));
    if (Q9Base::IsQor9N) {
      std::string line = "   board " + std::to_string(s.Board + 1);
      Protocol::WriteLine(Strings::CStr::Of(line));
    }
  }
  Q9Set::InitHardware();
  for (int32_t i = 0; i < 4; ++i) {
    const MuxStep& step = kMuxSteps[i];
    Protocol::TransferRecord& t = transfers[i];
    Q9Panel::SetMux(step.channel);
    Q9Panel::SetMuxGain(step.x64);
    t.gain.value = Q9Measure::Gain(s.TestDac, s.MuxAdc, step.amplitude, true, 1);
    Q9AD::SetDac(s.TestDac, 0, true);
    KdrlBoards::Wait(0.1);
    Q9Measure::MeanAndRms(s.MuxAdc, 5e-5, 512, t.offset.value, t.noise.value, 1);
    if (write) Protocol::WriteTransfer(t);
    double scale = i == 3 && (Q9Base::HardwareVersion & 1) != 0 ? 64.0 : 1.0;
    if (!TestSignal(s.TestDac, s.MuxAdc, step.amplitude, 5e-6, scale, false)) return false;
  }
  Q9Panel::SetMux(5);
  double gain = transfers[2].gain.value;
  if (!(gain >= 0.7 && gain <= 1.4)) {
    TestIO::WriteString(Strings::CStr::Z("StimDac to Mux: Gain should be 1.0; is "));
    TestIO::WriteRealFixed(gain, 10, 2);
    TestIO::WriteLn();
    return false;
  }
  return true;
}

bool CheckMux() {
  bool pausing = TestBase::Pausing;
  TestBase::Pausing = false;
  bool ok = Mux(MuxTransfer, false);
  TestBase::Pausing = pausing;
  return ok;
}

void MeasureDelay(int32_t start, double amplitude, double& tau, double& amp, double& base) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double interval = 5e-6;
  double volts = amplitude;
  int32_t units = Vrl::VoltsToDacUnits(s.StimDac, volts);
  ADMeasure::MakeSquareWave(units, 40, 14, ADMeasure::DataArray, ADMeasure::kHigh);
  Q9AD::StimAndSample(s.StimDac, s.MuxAdc, interval, ADMeasure::DataArray, ADMeasure::kHigh, IntArray, 4096, 1200,
                      false, 1);
  ADMeasure::AverageCycles(40, 10, IntArray, 4096, ADMeasure::SumArray, ADMeasure::kHigh, ADMeasure::AvgArray,
                           ADMeasure::kHigh);
  tau = ADMeasure::DelayTime(ADMeasure::SumArray, ADMeasure::kHigh, start, 40, s.StimDac, s.MuxAdc, interval);
  double perVolt = s.StimDac >= 0 && s.StimDac < VrlBase::kDacCodes ? VrlBase::DacUnitsPerVolt[s.StimDac] : 3200.0;
  double denominator = perVolt * volts;
  double sum0 = ADMeasure::SumArray[0], sum10 = ADMeasure::SumArray[10];
  amp = denominator != 0 ? (sum10 - sum0) / (denominator * 10) : 0.0;
  base = denominator != 0 ? (sum10 + sum0) / (denominator * 20) : 0.0;
}

int32_t LastF1Filter() { return Q9Panel::HasRefGainTrim() ? 2 : 3; }

void MakeRangesName(Strings::CStr prefix, Strings::Str name) {
  Strings::Assign(name, prefix);
  Strings::Concat(name, Strings::CStr(Qor9Base::SoftwareVersion));
  for (int32_t i = 0; i < name.cap && name.p[i] != 0; ++i)
    if (name.p[i] == '.') name.p[i] = 'x';
  Strings::Concat(name, Strings::CStr::Z(".QOR"));
}

void InitAllModules() {
  Strings::Assign(Strings::Str(RangeVersion), Strings::CStr::Z("Version "));
  Strings::Concat(Strings::Str(RangeVersion), Strings::CStr(Qor9Base::SoftwareVersion));
  NoiseDensityReal::InitModule();
  Q9Generator::InitModule();
  Q9TestGraphics::InitModule();
  TestBase::InitModule();
  Q9TestUt::InitModule();
  Q9MakeAuto::InitModule();
  Q9AutoCal::InitModule();
  Protocol::InitModule();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ADMeasure::ModuleInit();
  NoiseDensityReal::ModuleInit();
  Q9Generator::ModuleInit();
  Q9TestGraphics::ModuleInit();
  TestBase::ModuleInit();
  Q9TestUt::ModuleInit();
  Q9MakeAuto::ModuleInit();
  Q9AutoCal::ModuleInit();
  Protocol::ModuleInit();
  TestIO::ModuleInit();
  Q9Measure::ModuleInit();
  Q9Set::ModuleInit();
}

}  // namespace Q9Tester
