// SvAutoCalib: see SvAutoCalib.h.
#include "amplifier/others/SvAutoCalib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvMeasure.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvProtocol.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/others/SvTest.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/RealTime.h"
#include "numerics/LinReg.h"
#include "numerics/LinSearch.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"

namespace SvAutoCalib {

// Calibrates the clamp by running a fixed chain of steps. Each step sets up the hardware, measures
// it through SvTest or SvMeasure and writes the result into the shared record SvScale::Scale. All
// asks the operator to connect the model cell, starts the device and calls Run; Run calls Prepare,
// which resets the record, and then the steps until one returns false. The order matters, because
// later steps use codes, gains and offsets that earlier ones stored. Each step puts its title into
// LastCalib, so after a failure that text names the step that stopped the chain.
char LastCalib[256] = "";

namespace {

constexpr double kPi = 3.141592653589793;
// Lies a hair above the top DAC code. The searches truncate x to an integer, so a search that ends
// at this bound still yields code 4095.
constexpr double kDacTop = 4095.000000000001;
constexpr int32_t kSearchIterations = 26;  // success only within 25
constexpr int32_t kZeroReadings = 27;

SvTypes::SvStateRecord& S() { return SvTypes::State; }
SvTypes::SvScaleRecord& Cal() { return SvScale::Scale; }
SvProtocol::SvTestResultsRecord& R() { return SvProtocol::Results; }

// Receives the text of each operator request after its alert has returned. While it is nullptr,
// the alert alone carries the request.
OperatorScript gScript = nullptr;

// An operator request: a beep and the alert, then the script.
void Request(const char* text) {
  Alert::Beep();
  Alert::OK(Strings::CStr::Z(text));
  if (gScript != nullptr) gScript(Strings::CStr::Z(text));
}

// Call this before a step can fail: Run appends LastCalib to its failure message, and a late title
// would blame the step before.
void WriteTitle(const char* title) {
  Strings::Assign(LastCalib, Strings::CStr::Z(title));
  TestIO::WriteLn();
  TestIO::WriteString(Strings::CStr::Z(title));
}

void Text(const char* text) { TestIO::WriteString(Strings::CStr::Z(text)); }
void Fixed(double value, int32_t width, int32_t decimals) { TestIO::WriteRealFixed(value, width, decimals); }
void MilliVolts(double volts, int32_t width, int32_t decimals) { Fixed(volts * 1000, width, decimals); }
// Returns false in every case, so a step can write its failure and leave in one statement.
bool Fail(const char* text = "   FAILED") {
  Text(text);
  return false;
}

void SelectInput(int32_t input) {
  SvSet::MuxOutExternal(false);
  SvSet::MuxChannel(input);
}

// The average of ten 512-point means at 50 us.
double MeanOf10(int32_t adc) {
  // Averages ten blocks of 512 x 50 us = 25.6 ms each, 256 ms of signal in all. A reading that is
  // not finite carries through to the result, which the callers test with isfinite.
  double sum = 0;
  for (int32_t i = 0; i < 10; ++i) {
    double mean = 0, rms = 0;
    SvTest::CorrectedMeanAndRms(adc, 50e-6, 512, mean, rms);
    sum += mean;
  }
  return sum / 10;
}

// A straight line through the points; FALSE when either number is not
// finite (equal x values, too few points).
bool Regression(const float* x, const float* y, int32_t n, double& slope, double& intercept, double& r2) {
  // the fit reads one element past the last point it uses
  std::vector<float> xs(x, x + n), ys(y, y + n);
  xs.push_back(0);
  ys.push_back(0);
  double se = 0, ie = 0;
  int32_t count = n;
  slope = intercept = r2 = 0;
  LinReg::RealXY(xs.data(), ys.data(), 0, count, n, slope, intercept, se, ie, r2);
  // The fit counts only when count still equals n after the call. Two points are the minimum for a
  // line.
  return count == n && n >= 2 && std::isfinite(slope) && std::isfinite(intercept);
}

bool Regression(const float* x, const float* y, int32_t n, double& slope, double& intercept) {
  double r2 = 0;
  return Regression(x, y, n, slope, intercept, r2);
}

// A controller's gain codes against its measured attenuation lie on a
// rising line; a gain DAC that does not follow its code scatters them.
constexpr double kMinGainLineFit = 0.99;

// ---- offset DACs ----

bool MeasureOffset(const char* title, int32_t input, void (*set)(int32_t), double& b, double& k) {
  // A search steers the DAC code x by the multiplexer reading, and the voltage of the code it ends
  // on becomes b. Then the two end codes, 0 and 4095, are read to get the span from which k is
  // derived.
  WriteTitle(title);
  SvTest::InitHW();
  SelectInput(input);
  LinSearch::LinSearchState search;
  LinSearch::Init(0, kDacTop, 40, 2, 40, search);
  double x = 2047.5;
  int32_t iterations = 0;
  while (iterations < kSearchIterations) {
    set(static_cast<int32_t>(x));
    const double v = SvTest::CorrectedMean(S().MuxAdc, 0.02);
    LinSearch::Next(x, v, search);
    ++iterations;
    if (search.Done) break;
  }
  b = SvSet::Dac12UnitsToVolts(static_cast<int32_t>(x));
  set(0);
  KdrlBoards::Wait(0.01);
  const double d = SvTest::CorrectedMean(S().MuxAdc, 0.02);
  set(4095);
  KdrlBoards::Wait(0.01);
  const double e = SvTest::CorrectedMean(S().MuxAdc, 0.02);
  Text("   iterations =");
  TestIO::WriteInt(iterations, 3);
  Text(",   bOffset =");
  MilliVolts(b, 6, 1);
  Text("mV,  span:");
  Fixed(d, 10, 3);
  Fixed(e, 10, 3);
  // A search that finishes on the 26th reading still fails, since iterations is then 26 and the
  // limit is 25.
  if (!search.Done || iterations > kSearchIterations - 1) return Fail();
  // Written as a negated comparison so that a reading that is not a number fails too. It also
  // keeps the division below away from zero and from a span that runs backwards.
  if (!(e - d >= 0.1)) {
    TestIO::WriteLn();
    Text(" => offset span is too small:");
    TestIO::WriteReal(e - d, 10, 3);
    return Fail();
  }
  // Readings of -0.5 at code 0 and 0.524 at code 4095 span 1.024 and give k = 1; the smallest
  // accepted span, 0.1, gives 10.24.
  k = 1.024 / (e - d);
  Text(",  kOffset =");
  Fixed(k, 6, 3);
  return true;
}

// ---- controllers ----

bool TauOffset(const char* title, bool comp, double& k, double& b) {
  // Finds how a controller's output offset depends on its tau code: the inputs are held at zero,
  // the gain code at 255, and the output is read at 16 tau codes. The slope of the fitted line
  // becomes k and its intercept b.
  WriteTitle(title);
  Mouse::SetWaitCursor();
  SvTest::InitHW();
  Vrl::SetDacReal(S().StimDac, 0);
  if (comp) Vrl::SetDacReal(S().TestDac, 0);
  SvSet::ClampMode(0);
  SvSet::BypassStimFilter(true);
  SvSet::ClampCtrlGain(255);
  SvSet::ClampCtrlTau(255);
  SvSet::ClampCtrlMode(1);
  SvSet::EnableCmdCel(true);
  SvSet::ClampCtrlOffset(2047);
  // The clamp controller is set up in both cases. For the comp controller, its own input, mode and
  // scale settings come on top, and the multiplexer reads input 13 instead of 6.
  if (!comp) {
    SelectInput(6);
  } else {
    SvSet::GroundTestStim(true);
    SvSet::CompInputTest(true);
    SvSet::CompCtrlGain(255);
    SvSet::CompCtrlTau(255);
    SvSet::CompCtrlMode(2);
    SvSet::EnableCmdComp(true);
    SelectInput(13);
    SvSet::CompScaleRange(true);
    SvSet::CompScale(4095);
    SvSet::CompScaleOffset(127);
    SvSet::CompCtrlOffset(2047);
  }
  float x[16], y[16];
  for (int32_t i = 0; i < 16; ++i) {
    // Takes the middle of each of 16 equal code ranges: 8, 24, up to 248. As x these run from
    // 0.0003125 to 0.0096875, the unit in which the slope is stored.
    const int32_t t = 16 * i + 8;
    x[i] = static_cast<float>(t / 25600.0);
    (comp ? SvSet::CompCtrlTau : SvSet::ClampCtrlTau)(t);
    // The output must settle after each new tau code. These waits alone take 16 s for the clamp
    // controller and 32 s for the comp controller.
    KdrlBoards::Wait(comp ? 2 : 1);
    double sum = 0;
    for (int32_t r = 0; r < 10; ++r) sum += SvTest::CorrectedMean(S().MuxAdc, 0.04);
    y[i] = static_cast<float>(sum / 10);
  }
  double slope = 0, intercept = 0;
  const bool finite = Regression(x, y, 16, slope, intercept);
  // A fit that is not finite leaves the record's values as they were.
  if (finite) {
    k = slope;
    b = intercept;
  }
  Text(comp ? "   bCompCtrlTauOffset = " : "   bClampCtrlTauOffset = ");
  Fixed(intercept, 6, 3);
  Text(comp ? ",  kCompCtrlTauOffset = " : ",  kClampCtrlTauOffset = ");
  Fixed(slope, 6, 3);
  if (!finite || slope == 0) return Fail();
  return true;
}

// The measurement leaves 32 gains in the results record, and entry n is taken as the gain at code
// 8n + 4, so 4 to 252. The fit gives the code as a line over the attenuation -1/gain, the
// direction needed to turn a wanted gain into a code.
bool PGain(bool comp, double& k, double& b) {
  if (comp) {
    SvTest::MeasurePCompCtrl();
  } else {
    SvTest::MeasurePClampCtrl();
  }
  const Protocol::TransferRecord* g = comp ? R().CompController : R().ClampController;
  float x[32], y[32];
  for (int32_t n = 0; n < 32; ++n) {
    const double gain = g[n].gain.value;
    // The controllers invert, so a usable gain is negative. Zero, positive values and not-a-number
    // all fail here, before the division.
    if (!(gain < 0)) return Fail();
    // A gain of -0.5 becomes attenuation 2; with slope 100 and intercept 4 that would be code 204.
    x[n] = static_cast<float>(-1 / gain);
    y[n] = static_cast<float>(8 * n + 4);
  }
  double slope = 0, intercept = 0, r2 = 0;
  const bool finite = Regression(x, y, 32, slope, intercept, r2);
  Text(comp ? "   bCompCtrlGain = " : "   bClampCtrlGain = ");
  Fixed(intercept, 6, 3);
  Text(comp ? ",  kCompCtrlGain = " : ",  kClampCtrlGain = ");
  Fixed(slope, 9, 3);
  // k and b are written only after this test, so a scattered or falling line does not reach the
  // record.
  if (!finite || !(slope > 0) || !(r2 >= kMinGainLineFit)) return Fail();
  k = slope;
  b = intercept;
  return true;
}

bool ZeroCorrection(bool comp, double& field) {
  // Works on a copy, so that a failed measurement leaves the stored correction unchanged.
  double v = field;
  const bool ok = comp ? SvTest::MeasurePCompCtrlOffset(v) : SvTest::MeasurePClampCtrlOffset(v);
  if (!ok || !std::isfinite(v)) return Fail("  FAILED");
  field = v;
  MilliVolts(v, 10, 3);
  Text("mV");
  return true;
}

// ---- zero corrections of the electrodes ----

bool VZero(bool comp, double& field) {
  // Reads the electrode's potential with the clamp inactive and the panel offset at zero, and
  // stores what remains as the correction. Both electrodes are read on the V-cel channel; VCSrc
  // chooses which one it carries.
  SvTest::InitHW();
  (comp ? SvPanel::SetVcompOffset : SvPanel::SetVcelOffset)(0);
  SvSet::SetActive(false);
  KdrlBoards::Wait(8);
  // Cleared before the reading so that no earlier correction can enter the new one.
  field = 0;
  SvSet::VCSrc(comp ? 1 : 0);
  if (comp) {
    SvSet::EnableVcomp();
  } else {
    SvSet::EnableVcel();
  }
  const double v = MeanOf10(S().VcelAdc);
  // Comes before the check, so the clamp is active again on the failure path as well.
  SvSet::SetActive(true);
  KdrlBoards::FlushCache();
  if (!std::isfinite(v)) return Fail("  FAILED");
  field = v;
  MilliVolts(v, 9, 3);
  Text("mV");
  return true;
}

bool IZero(bool comp, double& field) {
  // Works in two stages: first the controller's offset is adjusted until the potential reading is
  // within 3 mV of zero, then the current reading that is left is stored as the correction. Read
  // earlier, the current would include what the controller itself drives.
  SvTest::InitHW();
  field = 0;
  SvSet::GroundTestStim(true);
  SelectInput(comp ? 10 : 2);
  SvSet::VCSrc(comp ? 1 : 0);
  void (*offset)(int32_t) = comp ? SvSet::CompCtrlOffset : SvSet::ClampCtrlOffset;
  offset(SvSet::VoltsToDac12Units(0));
  (comp ? SvSet::CompCtrlTau : SvSet::ClampCtrlTau)(255);
  (comp ? SvSet::CompCtrlGain : SvSet::ClampCtrlGain)(255);
  if (comp) {
    SvSet::CompCtrlMode(3);
    SvSet::EnableCmdComp(true);
  } else {
    SvSet::ClampCtrlMode(2);
    SvSet::EnableCmdCel(true);
  }
  KdrlBoards::Wait(1);
  if (comp) {
    SvSet::EnableVcomp();
    SvPanel::SetVcompOffset(0);
  } else {
    SvSet::EnableVcel();
    SvPanel::SetVcelOffset(0);
  }
  const double minGain = comp ? SvScale::CompCtrlMinGain : SvScale::ClampCtrlMinGain;
  double x = 0;
  bool reached = false;
  for (int32_t i = 0; i < kZeroReadings; ++i) {
    offset(SvSet::VoltsToDac12Units(x));
    KdrlBoards::Wait(0.01);
    double mean = 0, rms = 0;
    SvTest::CorrectedMeanAndRms(S().VcelAdc, 50e-6, 512, mean, rms);
    if (std::fabs(mean) < 3e-3) {
      reached = true;
      break;
    }
    // Each pass adds the remaining error, divided by the gain, to the offset found so far. With a
    // minimum gain of 1, a reading of 0.03 moves x by 0.002. A minimum gain of 0 counts as 1 to
    // avoid dividing by zero.
    x += mean / (15 * (minGain != 0 ? minGain : 1));
  }
  // A reading that is not a number never passes the 3 mV test, so it uses up the 27 passes and
  // ends here.
  if (!reached) return Fail("  FAILED");
  (comp ? SvPanel::SetIcompOffset : SvPanel::SetIcelOffset)(0);
  SelectInput(comp ? 10 : 2);
  const double v = MeanOf10(S().MuxAdc);
  if (!std::isfinite(v)) return Fail("  FAILED");
  field = v;
  MilliVolts(v, 9, 4);
  Text("mV");
  return true;
}

}  // namespace

// ---- steps ----

bool VpelOffset() { return MeasureOffset("VpelOffset:", 3, SvSet::VpelOffset, Cal().bVpelOffset, Cal().kVpelOffset); }
bool IcelOffset() { return MeasureOffset("IcelOffset:", 4, SvSet::IcelOffset, Cal().bIcelOffset, Cal().kIcelOffset); }
bool IcompOffset() {
  return MeasureOffset("IcompOffset:", 11, SvSet::IcompOffset, Cal().bIcompOffset, Cal().kIcompOffset);
}
bool VcelOffset() { return MeasureOffset("VcelOffset:", 5, SvSet::VcelOffset, Cal().bVcelOffset, Cal().kVcelOffset); }
bool VcompOffset() {
  return MeasureOffset("VcompOffset:", 12, SvSet::VcompOffset, Cal().bVcompOffset, Cal().kVcompOffset);
}

bool StimFilter() {
  WriteTitle("StimFilter");
  SvTest::MeasureStimFilter();
  SvTypes::SvScaleRecord& c = Cal();
  TestIO::WriteLn();
  Text("   Un-calibrated stim filter values:");
  const double gain0 = R().StimFilter[0].gain.value;
  for (int32_t s = 0; s < SvTypes::kStimFilters; ++s) {
    const double fo = R().StimFilterFQ[s].fo.value;
    if (!(fo > 0)) return Fail();
    // Entry 0 is an absolute gain and the others are relative to it: with 0.5 in entry 0, a
    // measured 0.98 is stored as 0.49.
    c.StimFilterGain[s] = s == 0 ? gain0 : R().StimFilter[s].gain.value * gain0;
    c.StimFilterOffset[s] = R().StimFilter[s].offset.value;
    TestIO::WriteLn();
    Fixed(c.StimFilterGain[s], 8, 3);
    Text("x, ");
    MilliVolts(c.StimFilterOffset[s], 7, 3);
    Text(" mV, ");
    Fixed(fo, 9, 3);
    Text(" Hz");
  }
  // Holds entries 1 to 10; entry 0 is the bypassed filter and has no place on the line. These
  // sizes and the count passed to the fit must follow kStimFilters.
  float x[10], y[10];
  for (int32_t s = 1; s < SvTypes::kStimFilters; ++s) {
    x[s - 1] = static_cast<float>(R().StimFilterFQ[s].fo.value);
    // The fit needs the codes still in the record from before this step; the last loop then
    // replaces them with calibrated ones.
    y[s - 1] = static_cast<float>(c.StimFilterUnits[s]);
  }
  double k = 0, b = 0;
  const bool finite = Regression(x, y, 10, k, b);
  TestIO::WriteLn();
  Text("   bStimFilterFreq = ");
  Fixed(b, 6, 3);
  Text(",  kStimFilterFreq = ");
  Fixed(k, 6, 3);
  if (!finite || k == 0) return Fail();
  TestIO::WriteLn();
  Text("   Calibrated tau values:");
  for (int32_t s = 1; s < SvTypes::kStimFilters; ++s) {
    // Turns the wanted time constant into a corner frequency 1/(2 pi tau) and that into a code.
    // With k = 0.01 and b = 0, 100 us is 1591.5 Hz, close to code 16; the line below turns 16 back
    // into 99.5 us, the value that can really be reached.
    const int32_t u = SvSet::ClipToDac8(k / (2 * kPi * c.StimFilterTau[s]) + b, 1);
    const double tau = 1 / (2 * kPi * (u - b) / k);
    c.StimFilterUnits[s] = static_cast<int16_t>(u);
    TestIO::WriteLn();
    Fixed(tau * 1e6, 10, 2);
    Text(" \xB5" "s");
  }
  return true;
}

bool ClampCtrlTauOffset() {
  return TauOffset("ClampCtrlTauOffset", false, Cal().kClampCtrlTauOffset, Cal().bClampCtrlTauOffset);
}
bool CompCtrlTauOffset() {
  return TauOffset("CompCtrlTauOffset", true, Cal().kCompCtrlTauOffset, Cal().bCompCtrlTauOffset);
}

bool ClampCtrlErrorAmp() {
  WriteTitle("ClampCtrlErrorAmp");
  SvTest::MeasureClampCtrlErrorAmp();
  const double k = R().ClampCtrlError.gain.value, b = R().ClampCtrlError.offset.value;
  // The stored gain and offset are replaced only when both are finite and the gain is positive.
  if (!(std::isfinite(k) && k > 0 && std::isfinite(b))) {
    TestIO::WriteLn();
    Text("   FAILED");
    TestIO::WriteLn();
    return false;
  }
  Cal().kClampCtrlError = k;
  Cal().bClampCtrlError = b;
  Text("   bClampCtrlError = ");
  Fixed(b, 6, 4);
  Text(",  kClampCtrlError = ");
  Fixed(k, 6, 3);
  return true;
}

bool ClampPCtrlGain() {
  WriteTitle("ClampPCtrlGain");
  return PGain(false, Cal().kClampCtrlGain, Cal().bClampCtrlGain);
}
bool CompPCtrlGain() {
  WriteTitle("CompPCtrlGain");
  return PGain(true, Cal().kCompCtrlGain, Cal().bCompCtrlGain);
}

bool PClampCtrlZeroCorrection() {
  WriteTitle("PClampCtrlZeroCorrection");
  return ZeroCorrection(false, Cal().PClampCtrlZeroCorrection);
}
bool PCompCtrlZeroCorrection() {
  WriteTitle("PCompCtrlZeroCorrection");
  return ZeroCorrection(true, Cal().PCompCtrlZeroCorrection);
}

bool IcelProbeGain() {
  WriteTitle("IcelProbeGain");
  const bool ok = SvTest::MeasureIcelProbeGain();
  const double g = R().IcelProbeGain.value;
  if (!ok || !std::isfinite(g) || g <= 0) return Fail("  FAILED");
  Cal().IcelProbeGain = g;
  Fixed(g, 10, 3);
  return true;
}

bool IcelGain() {
  WriteTitle("IcelGain");
  SvTypes::SvScaleRecord& c = Cal();
  SvTest::InitHW();
  const double testGain = SvMeasure::TestDacGain(), testOffset = SvMeasure::TestDacOffset();
  if (!std::isfinite(testGain) || testGain == 0 || !std::isfinite(testOffset)) return Fail();
  c.TestDacGain = testGain;
  c.TestDacOffset = testOffset;
  TestIO::WriteLn();
  Text("   TestDac gain:   ");
  Fixed(testGain, 6, 3);
  TestIO::WriteLn();
  Text("   TestDac offset: ");
  MilliVolts(testOffset, 6, 3);
  Text(" mV");
  SvPanel::SetTestStimMode(2);
  SvPanel::SetIcelFiltMode(4);
  SvPanel::SetMuxChannel(9);
  const double rs = SvScale::CelShuntResistor;
  double f0 = 0, f3 = 0;
  TestIO::WriteLn();
  for (int32_t i = 0; i < SvTypes::kIcelGains; ++i) {
    int16_t units = 0;
    double nominal = 0;
    SvPanel::IcelGainToUnits(i, units, nominal);
    SvSet::IcelGain(units);
    SvSet::IcelGainRange(i >= 3 && i <= 5);
    // The third argument shrinks as the nominal gain grows, so a tenfold gain gets a tenth of the
    // stimulus and the expected output level stays the same for each entry.
    const double f = SvTest::CorrectedGain(S().TestDac, S().MuxAdc, 7 * rs / nominal, 0.5e-3);
    if (i == 0) f0 = f;
    if (i == 3) f3 = f;
    // r is the measured gain relative to the nominal one: 1.02 at a nominal 1e9 is stored as
    // 1.02e9. From entry 6 on it is also scaled by f3 / f0, so entries 0 and 3 must be measured
    // first. f0 cannot be zero there, because entry 0 would already have failed.
    const double r = i < 6 ? f * rs / nominal : (f3 / f0) * f * rs / nominal;
    if (!std::isfinite(r) || r <= 0) return Fail();
    c.IcelGainUnits[i] = units;
    c.IcelGain[i] = r * nominal;
    Fixed(r, i < 6 ? 6 : 7, 3);
  }
  // the gain amplifier's offsets, reported under this title
  TestIO::WriteLn();
  Text("IcelGainAmp Offsets:");
  TestIO::WriteLn();
  Text("       Gain     Mux(GND)     ADC(GND)   Mux(DAC=0)   ADC(DAC=0)");
  for (int32_t i = 0; i < SvTypes::kIcelGains; ++i) {
    double g = 0, muxGnd = 0, adcGnd = 0, muxDac = 0, adcDac = 0;
    if (!SvMeasure::IcelGainAmpOffset(i, g, muxGnd, adcGnd, 0)) return Fail();
    if (!SvMeasure::IcelGainAmpOffset(i, g, muxDac, adcDac, 1)) return Fail();
    // Of the four offsets, only the ADC reading with grounded input is kept; the others go into
    // the report.
    c.IcelGainAmpOffset[i] = adcGnd;
    TestIO::WriteLn();
    Text("   ");
    Fixed(g, 8, 1);
    for (double v : {muxGnd, adcGnd, muxDac, adcDac}) {
      Text("   ");
      MilliVolts(v, 7, 2);
      Text(" mV");
    }
  }
  return true;
}

bool IcelFilter() {
  // Fits a line from corner frequency to code for the low and the high range, then fills the code
  // tables, then measures each filter's gain and offset. The tables are filled only when both
  // ranges have a valid line.
  WriteTitle("IcelFilter");
  SvTypes::SvScaleRecord& c = Cal();
  SvTest::MeasureIcelFilterFreq();
  bool ok = true;
  for (int32_t r = 0; r < 2 && ok; ++r) {
    const double f0 = R().IcelFilterFQ[r][0].fo.value, f1 = R().IcelFilterFQ[r][1].fo.value;
    if (!(f0 > 0 && f1 > 0)) {
      ok = Fail();
      break;
    }
    const float x[2] = {static_cast<float>(f0), static_cast<float>(f1)};
    // The DAC codes at which the two frequencies were measured. Frequencies of 1000 and 5000 Hz
    // give k = 32 / 4000 = 0.008 and b = 0.
    const float y[2] = {8, 40};
    double k = 0, b = 0;
    if (!Regression(x, y, 2, k, b) || k == 0) {
      ok = Fail();
      break;
    }
    c.kIcelFilterFreq[r] = k;
    c.bIcelFilterFreq[r] = b;
    TestIO::WriteLn();
    Text(r == 0 ? "   Low:  " : "   High: ");
    Text("bIcelFilterFreq = ");
    Fixed(b, 6, 3);
    Text(",  kIcelFilterFreq = ");
    Fixed(k, 6, 3);
  }
  if (ok) {
    for (int32_t r = 0; r < 2; ++r) {
      TestIO::WriteLn();
      Text(r == 0 ? "  LoFreqRange: " : "  HiFreqRange: ");
      for (int32_t s = 0; s < SvTypes::kIcelFilters; ++s) {
        double reachable = 0;
        c.IcelFilterUnits[r][s] =
            static_cast<int16_t>(SvPanel::IcelFreqToUnits(r, SvPanel::IcelFilterToBandwidth(s), reachable));
        if (s > 0 && s % 6 == 0) {
          TestIO::WriteLn();
          Text("               ");
        } else if (s > 0) {
          Text(", ");
        }
        Fixed(reachable, 9, 1);
        Text("Hz");
      }
    }
    TestIO::WriteLn();
    Text("       Offsets:");
    for (int32_t s = 0; s < SvTypes::kIcelFilters; ++s) {
      double gain = 1, offset = 0;
      if (!SvMeasure::IcelFilterGainAndOffset(s, gain, offset) || !std::isfinite(gain) || !std::isfinite(offset)) {
        // A bad filter does not end the loop: the rest are still measured and reported, and the
        // step fails afterwards.
        ok = false;
        continue;
      }
      c.IcelFilterGain[s] = gain;
      c.IcelFilterOffset[s] = offset;
      if (s > 0 && s % 6 == 0) {
        TestIO::WriteLn();
        Text("               ");
      } else if (s > 0) {
        Text(", ");
      }
      MilliVolts(offset, 9, 1);
      Text("mV");
    }
  }
  // A failed step leaves neutral tables, with code 0, gain 1 and offset 0, instead of a mix of new
  // and old entries.
  if (!ok) {
    for (int32_t s = 0; s < SvTypes::kIcelFilters; ++s) {
      c.IcelFilterUnits[0][s] = c.IcelFilterUnits[1][s] = 0;
      c.IcelFilterGain[s] = 1;
      c.IcelFilterOffset[s] = 0;
    }
  }
  return ok;
}

bool StimFilterOffsets() {
  // Time constants in seconds, in the order of the filter entries; they serve only to set the
  // settling time.
  static const double kTau[SvTypes::kStimFilters] = {1e-6,   50e-6,  70e-6,  100e-6, 150e-6, 200e-6,
                                                     300e-6, 500e-6, 700e-6, 1e-3,   3e-3};
  WriteTitle("StimFilterOffsets");
  SvTest::InitHW();
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  SelectInput(0);
  SvSet::GroundActual(true);
  SvSet::ClampCtrlMode(2);
  for (int32_t s = 0; s < SvTypes::kStimFilters; ++s) {
    SvSet::BypassStimFilter(s == 0);
    // Uses the codes StimFilter calibrated, so that step has to run first.
    SvSet::StimFilterTau(Cal().StimFilterUnits[s]);
    Vrl::SetDacReal(S().StimDac, 0);
    // Three time constants bring the filter to within about 5 % of its final value; the slowest, 3
    // ms, waits 9 ms.
    KdrlBoards::Wait(3 * kTau[s]);
    // Stored with its sign reversed, and replaces the offset that StimFilter stored earlier.
    Cal().StimFilterOffset[s] = -SvTest::CorrectedMean(S().MuxAdc, 0.02);
    MilliVolts(Cal().StimFilterOffset[s], 10, 3);
    Text("mV");
    if (s == 5) TestIO::WriteLn();
  }
  return true;
}

bool VpelZeroCorrection() {
  WriteTitle("VpelZeroCorrection");
  Cal().VpelZeroCorrection = 0;
  SvTest::InitHW();
  SelectInput(1);
  SvPanel::SetVpelOffset(0);
  const double v = MeanOf10(S().MuxAdc);
  if (!std::isfinite(v)) return Fail("  FAILED");
  Cal().VpelZeroCorrection = v;
  MilliVolts(v, 9, 3);
  Text("mV");
  return true;
}

bool VcelZeroCorrection() {
  WriteTitle("VcelZeroCorrection");
  return VZero(false, Cal().VcelZeroCorrection);
}
bool VcompZeroCorrection() {
  WriteTitle("VCompZeroCorrection");
  return VZero(true, Cal().VcompZeroCorrection);
}
bool IcelZeroCorrection() {
  WriteTitle("IcelZeroCorrection");
  return IZero(false, Cal().IcelZeroCorrection);
}
bool IcompZeroCorrection() {
  WriteTitle("IcompZeroCorrection");
  return IZero(true, Cal().IcompZeroCorrection);
}

bool VpelFilterGainAndOffset() {
  WriteTitle("VpelFilterGainAndOffset");
  SvTest::InitHW();
  double zero = 0;
  // Only success matters here: the offset found is not stored by this step.
  if (!SvTest::MeasurePClampCtrlOffset(zero)) {
    TestIO::WriteLn();
    Text("   Clamp controller output voltage could not be zeroed!");
    TestIO::WriteLn();
    return false;
  }
  SvSet::MuxOutExternal(false);
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  Vrl::SetDacReal(S().TestDac, 0);
  SvSet::ClampCtrlGain(255);
  SvSet::ClampCtrlTau(255);
  SvSet::ClampCtrlMode(2);
  SvSet::EnableCmdCel(true);
  SvSet::EnableVcel();
  SvSet::VCSrc(0);
  SvSet::MuxChannel(1);
  const int32_t test = S().TestDac;
  const double gC = SvTest::CorrectedGain(test, S().VcelAdc, 0.03, 0.5e-3);
  const double gM = SvTest::CorrectedGain(test, S().MuxAdc, 0.03, 0.5e-3);
  const double gV = SvTest::CorrectedGain(test, S().VmonAdc, 0.03, 0.5e-3);
  // Both gains start from the same test DAC, so their ratio cancels the shared path and leaves the
  // filter between multiplexer and V-mon: 0.49 over 0.5 gives 0.98.
  const double gain = gV / gM;
  const double rs = SvScale::CelShuntResistor, rin = SvScale::IcelInputResistance;
  // The expected share of the test signal at the electrode. Together with gC it enters only the
  // reported VpelCircuitGain, not the record.
  const double h = 1e5 / (rs + 781000 * (1 + rs / rin));
  // Also catches a multiplexer gain of zero, which makes the ratio infinite or not a number.
  if (!std::isfinite(gain) || gain == 0) return Fail();
  Cal().VpelFilterGain = gain;
  TestIO::WriteLn();
  Text("   VpelCircuitGain = ");
  Fixed(gM / (gC * h), 9, 3);
  TestIO::WriteLn();
  Text("   VpelFilterGain = ");
  Fixed(gain, 9, 3);
  Vrl::SetDacReal(test, 0);
  KdrlBoards::Wait(5);
  const double uM = SvTest::CorrectedMean(S().MuxAdc, 0.02);
  const double uV = SvTest::CorrectedMean(S().VmonAdc, 0.02);
  // With the test DAC at zero, what the filter's gain does not explain is its offset: 3 mV at
  // V-mon, 2 mV at the multiplexer and a gain of 0.98 leave 1.04 mV.
  Cal().VpelFilterOffset = uV - uM * gain;
  TestIO::WriteLn();
  Text("   VpelFilterOffset = ");
  MilliVolts(Cal().VpelFilterOffset, 9, 3);
  Text(" mV");
  return true;
}

bool FixupClampCtrlOffsets() {
  WriteTitle("FixupClampCtrlOffsets");
  SvPanel::SetSaveMode(true);
  SvPanel::Reset();
  LinSearch::LinSearchState search;
  LinSearch::Init(0, kDacTop, 40, 1, 40, search);
  double x = 2047.5;
  int32_t iterations = 0;
  while (iterations < kSearchIterations) {
    SvPanel::SetClampCtrlOffset(SvSet::Dac12UnitsToVolts(static_cast<int32_t>(x)));
    KdrlBoards::Wait(0.05);
    const double v = SvTest::CorrectedMean(S().VcelAdc, 0.2);
    // The reading is negated because the controller inverts: raising its offset lowers V-cel,
    // while the search in MeasureOffset works on a reading that rises with the code.
    LinSearch::Next(x, -v, search);
    ++iterations;
    if (search.Done) break;
  }
  const double o = SvSet::Dac12UnitsToVolts(static_cast<int32_t>(x));
  Text("   iterations =");
  TestIO::WriteInt(iterations, 3);
  Text(",   offset =");
  MilliVolts(o, 6, 1);
  Text("mV");
  if (!search.Done || iterations > kSearchIterations - 1) return Fail();
  // The offset found is what the earlier corrections left over, so it is added to both fields and
  // does not replace them. The steps that set these fields must therefore run before this one.
  Cal().PClampCtrlZeroCorrection += o;
  Cal().bClampCtrlTauOffset += o;
  return true;
}

bool Prepare() {
  WriteTitle("MuxTransfer");
  SvPanel::SetSaveMode(false);
  // Needed because SetDefaults overwrites the record before the multiplexer has been measured.
  const SvTypes::SvScaleRecord kept = Cal();
  SvScale::SetDefaults();
  // Decides later whether Run measures the zero corrections of the comp electrode.
  Cal().HasCompController = S().CompControllerOn;
  SvTest::MeasureMuxTransfer();
  // Every later step divides its multiplexer readings by this gain: a
  // multiplexer without one fails the calibration here, and the clamp keeps
  // the calibration it had.
  const double gain = R().MuxTransfer.gain.value, offset = R().MuxTransfer.offset.value;
  if (!std::isfinite(gain) || gain == 0 || !std::isfinite(offset)) {
    Cal() = kept;
    return false;
  }
  Cal().MuxGain = gain;
  Cal().MuxOffset = offset;
  return true;
}

bool All() {
  Alert::Beep();
  char message[512] = "";
  const char* lines[] = {"Connect both probes (Cel and Pel) to Model Cell.",
                         "Connect \"Ref\" of Pel to \"Ref\" of Model Cell.",
                         "Connect \"Chassis\" of Model Cell to \"Chassis\" on front of Sivr90.",
                         "Switch Cel and Pel to BATH.", "Switch Rm to 100k, and Cm to 100nF."};
  for (const char* line : lines) {
    if (message[0] != 0) Strings::Concat(message, Strings::CStr::Z(Alert::LF));
    Strings::Concat(message, Strings::CStr::Z(line));
  }
  // Cancel returns before the device or the calibration record has been touched.
  if (Alert::Choice(Strings::CStr::Z(message), "Cancel", "", "Ok", 3) != 3) return false;
  if (gScript != nullptr) gScript(Strings::CStr::Z(message));
  VrlBase::SpinCursor = true;
  Mouse::SetWaitCursor();
  char text[256] = "";
  const uint8_t init = SvInit::InitDevice(true, false, text);
  // A unit that reports no calibration is accepted, since this run is what provides one; other
  // start-up errors are shown and end the run.
  if (init != SvInit::kOk && init != SvInit::kNoCalibration) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Z(text));
    Mouse::SetArrowCursor();
    VrlBase::SpinCursor = false;
    return false;
  }
  return Run();
}

bool Run() {
  LastCalib[0] = 0;
  bool ok = Prepare();
  // Once ok is false the remaining steps are skipped, which also keeps the failed step's title in
  // LastCalib.
  auto run = [&ok](bool (*step)()) { ok = ok && step(); };
  for (bool (*step)() : {VpelOffset, IcelOffset, IcompOffset, VcelOffset, VcompOffset, StimFilter,
                         ClampCtrlTauOffset, ClampCtrlErrorAmp, ClampPCtrlGain, CompCtrlTauOffset, CompPCtrlGain,
                         PClampCtrlZeroCorrection, PCompCtrlZeroCorrection, IcelProbeGain, IcelGain, IcelFilter})
    run(step);
  // The operator is asked to change the switches only while the chain is intact. Each group of
  // steps relies on the positions requested just before it.
  if (ok) {
    Request("Switch Cel to OFF.");
    for (bool (*step)() : {StimFilterOffsets, VpelZeroCorrection, VcelZeroCorrection, IcelZeroCorrection}) run(step);
  }
  if (ok && Cal().HasCompController) {
    run(VcompZeroCorrection);
    run(IcompZeroCorrection);
  }
  if (ok) {
    Request("Switch Cel and Pel to ON, Rm to 100k and Cm to OFF!");
    run(VpelFilterGainAndOffset);
  }
  if (ok) {
    Request("Switch Cel and Pel to BATH.");
    run(FixupClampCtrlOffsets);
  }
  // The identity, serial number and date are stamped only after the last step has passed. After a
  // failure the record keeps what the completed steps stored, and the return value tells the
  // caller it is incomplete.
  if (ok) {
    SvTest::InitHW();
    SvTypes::SvScaleRecord& c = Cal();
    std::memset(c.ID, 0, sizeof c.ID);
    // Copies one byte less than the field holds, so the zero from memset stays as terminator; the
    // date below is cut off in the same way.
    std::strncpy(c.ID, SvTypes::kStateId, sizeof c.ID - 1);
    c.InterfaceKind = S().InterfaceKind;
    std::memcpy(c.SerialNumber, S().SerialNumber, sizeof c.SerialNumber);
    char date[16] = "";
    RealTime::ToAltDate(RealTime::GetTime(), date, false, false);
    std::memset(c.CalibDate, 0, sizeof c.CalibDate);
    std::memcpy(c.CalibDate, date, std::min(sizeof c.CalibDate - 1, std::strlen(date)));
    SvPanel::Reset();
    Alert::Beep();
    Alert::OK("Calibration succeeded.");
  } else {
    // Has room for the 22 characters of this text plus the longest title LastCalib can hold, 255
    // characters, and the terminator.
    char failed[300] = "Calibration failed in ";
    Strings::Concat(failed, Strings::CStr::Z(LastCalib));
    Alert::Beep();
    Alert::OK(Strings::CStr::Z(failed));
  }
  // Reached on success and on failure, so the wait cursor set by All or TauOffset does not stay.
  Mouse::SetArrowCursor();
  VrlBase::SpinCursor = false;
  return ok;
}

void SetOperatorScript(OperatorScript script) { gScript = script; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialised, so a call that comes back here during their
  // start-up returns at once.
  done = true;
  SvInit::ModuleInit();
  SvMeasure::ModuleInit();
  SvPanel::ModuleInit();
  SvProtocol::ModuleInit();
  SvScale::ModuleInit();
  SvSet::ModuleInit();
  SvTest::ModuleInit();
  SvTypes::ModuleInit();
  LinReg::ModuleInit();
  LinSearch::ModuleInit();
  TestIO::ModuleInit();
}

}  // namespace SvAutoCalib
