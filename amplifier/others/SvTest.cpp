// SvTest: see SvTest.h.
#include "amplifier/others/SvTest.h"

#include <algorithm>
#include <cmath>

#include "acquisition/interface/Vrl.h"
#include "amplifier/others/SvProtocol.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "ui/windows/Mouse.h"

namespace SvTest {

namespace {

// Measures the amplifier board by switching signal paths with SvSet, playing test signals and
// reading converters. Results go to the shared record in SvProtocol, and the test functions print
// them from there. Readings taken through the Corrected functions on the multiplexer ADC use the
// stored MuxTransfer, so MeasureMuxTransfer should run before tests that depend on it. SvSet words
// are cached, so a flush must precede each acquisition; the Corrected functions do this
// themselves. InitHW wipes earlier settings, so a test calls it before making its own.
SvTypes::SvStateRecord& S() { return SvTypes::State; }
SvProtocol::SvTestResultsRecord& R() { return SvProtocol::Results; }

// With 512 points a mean covers 25.6 ms.
constexpr double kMeanInterval = 50e-6;
constexpr int32_t kMeanPoints = 512;
constexpr double kGainInterval = 0.5e-3;
// Two steps of a DAC12, whose step is 0.25 mV, so the offset converter can resolve the target.
constexpr double kZeroThreshold = 0.5e-3;
constexpr int32_t kLastZeroReading = 26;  // readings 0..26
constexpr int32_t kMaxRezero = 26;
constexpr double kScaleOffsetInterval = 100e-6;
// Less than one DAC8 step of 4 mV. It also serves as the least usable stage gain in
// MeasureCompScaleOffset.
constexpr double kScaleOffsetThreshold = 2.5e-3;
constexpr int32_t kLastScaleOffsetReading = 25;  // readings 0..25

// A multiplexer gain that can divide: an unmeasured or broken transfer
// leaves the readings uncorrected rather than infinite.
double MuxGain() {
  const double g = R().MuxTransfer.gain.value;
  return std::isfinite(g) && g != 0 ? g : 1;
}

double Mean(int32_t adc) {
  double mean = 0, rms = 0;
  CorrectedMeanAndRms(adc, kMeanInterval, kMeanPoints, mean, rms);
  return mean;
}

// The words stay in the cache until the next flush, which the Corrected functions perform.
void MuxInput(int32_t input) {
  SvSet::MuxOutExternal(false);
  SvSet::MuxChannel(input);
}

// The gain is an argument, so a gain measurement written in the call runs before the mean and
// noise are read here.
void Transfer(Protocol::TransferRecord& t, double gain, int32_t adc) {
  t.gain.value = gain;
  double mean = 0, rms = 0;
  CorrectedMeanAndRms(adc, kMeanInterval, kMeanPoints, mean, rms);
  t.offset.value = mean;
  t.noise.value = rms;
}

// Lets ZeroController and PGain serve both controllers. The minimum gain and gain factor are
// functions rather than values because SvScale's constants can change after these tables are
// built. The initialisers below depend on the field order.
struct ControllerPath {
  const char* text;
  int32_t input;
  void (*offset)(int32_t);
  void (*tau)(int32_t);
  void (*gain)(int32_t);
  void (*mode)(int32_t);
  int32_t zeroMode;
  void (*enable)(bool);
  double (*minGain)();
  double (*gainFactor)();
  const char* unreliable;
};

// Zero mode 2 and the compensation path's zero mode 3 select the same switch pattern, because
// CompCtrlMode counts one higher.
const ControllerPath kClamp = {"   PClampCtrlOffset set and measured: ",
                               7,
                               SvSet::ClampCtrlOffset,
                               SvSet::ClampCtrlTau,
                               SvSet::ClampCtrlGain,
                               SvSet::ClampCtrlMode,
                               2,
                               SvSet::EnableCmdCel,
                               [] { return SvScale::ClampCtrlMinGain; },
                               [] { return SvScale::ClampCtrlGainFactor; },
                               "ClampController offset zero error - gain calibration not reliable! "};
const ControllerPath kComp = {"   PCompCtrlOffset set and measured: ",
                              14,
                              SvSet::CompCtrlOffset,
                              SvSet::CompCtrlTau,
                              SvSet::CompCtrlGain,
                              SvSet::CompCtrlMode,
                              3,
                              SvSet::EnableCmdComp,
                              [] { return SvScale::CompCtrlMinGain; },
                              [] { return SvScale::CompCtrlGainFactor; },
                              "CompController offset zero error - gain calibration not reliable! "};

// Steps the offset until the controller output reads below 0.5 mV. `value` is in volts and works
// both ways: it brings the first guess and returns the last offset tried, on failure too. There
// are at most 27 readings with 26 corrections between them. The board is left set up, with that
// offset still on the converter, which MeasureIcelProbeGain relies on.
bool ZeroController(const ControllerPath& p, double& value) {
  InitHW();
  MuxInput(p.input);
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(true);
  p.offset(SvSet::VoltsToDac12Units(value));
  p.tau(255);
  p.gain(255);
  p.mode(p.zeroMode);
  // Enabled after offset, time constant, gain and mode have been chosen, so the controller does
  // not drive its output with older settings.
  p.enable(true);
  KdrlBoards::Wait(1);
  TestIO::WriteString(Strings::CStr::Z(p.text));
  // A zero or non-finite gain would make the step infinite or undefined, so 1 is used instead.
  const double minGain = p.minGain() != 0 && std::isfinite(p.minGain()) ? p.minGain() : 1;
  for (int32_t i = 0;; ++i) {
    p.offset(SvSet::VoltsToDac12Units(value));
    KdrlBoards::Wait(0.01);
    const double m = Mean(S().MuxAdc);
    TestIO::WriteLn();
    TestIO::WriteInt(i, 4);
    TestIO::WriteRealFixed(value * 1000, 12, 3);
    TestIO::WriteString(" mV");
    TestIO::WriteRealFixed(m * 1000, 12, 3);
    TestIO::WriteString(" mV");
    if (std::fabs(m) < kZeroThreshold) return true;
    if (i >= kLastZeroReading) return false;
    // The reading divided by the gain is the missing offset: 2 mV at gain 1 raises it by 2 mV, or
    // 8 codes. `value` itself is not limited, only the code made from it.
    value += m / minGain;
  }
}

// Fills 32 entries of `out`, one per gain code 4, 12, up to 252. Each gain is first re-zeroed with
// the input grounded, then measured with the test signal. The formulas take the stage gain as 256
// x factor / g.
void PGain(const ControllerPath& p, Protocol::TransferRecord* out) {
  InitHW();
  SvSet::TestStimExternal(false);
  MuxInput(p.input);
  p.mode(p.zeroMode);
  // Kept across the loop, so each gain starts from the offset found for the one before and needs
  // fewer corrections.
  int32_t c = 2047;
  p.offset(c);
  const double factor = p.gainFactor() != 0 && std::isfinite(p.gainFactor()) ? p.gainFactor() : 1;
  for (int32_t n = 0; n < 32; ++n) {
    const int32_t g = 8 * n + 4;
    p.gain(g);
    SvSet::GroundTestStim(true);
    p.offset(c);
    int32_t corrections = 0;
    for (;;) {
      const double m = Mean(S().MuxAdc);
      // The stage only has to be near zero for a gain measurement, so 0.1 V is enough here.
      if (std::fabs(m) < 0.1 || corrections == kMaxRezero) break;
      // Converts the output error to offset codes: 0.5 V at g = 128 with factor 1 is 0.5 x 4000 x
      // 128 / 256 = 1000 codes. The clamp keeps the code within 12 bits.
      c = std::clamp(c + static_cast<int32_t>(std::lround(m * 4000 * g / (256 * factor))), 0, 4095);
      p.offset(c);
      KdrlBoards::Wait(1);
      ++corrections;
    }
    if (corrections == kMaxRezero) {
      // A warning only; the gain is still measured and stored.
      Protocol::WriteLine(Strings::CStr::Z(p.unreliable));
      TestIO::WriteLn();
    }
    SvSet::GroundTestStim(false);
    // Scales the input against the gain so that the output stays near 5 V: 0.078 V at g = 4 and
    // 4.92 V at g = 252, with factor 1.
    const double amplitude = 5.0 * g / (256 * factor);
    Transfer(out[n], CorrectedGain(S().TestDac, S().MuxAdc, amplitude, kGainInterval), S().MuxAdc);
  }
}

// Work buffers shared by all chirp measurements, each one element longer than the 1024 or 4096
// passed along with it. Two measurements must not overlap.
float ChirpArray[1025];
int16_t IntArray[4097];
constexpr int32_t kChirpPoints = 256;

// The -3 dB corner of the path from `dac` to `adc` by a chirp; -1 when no
// corner was found or the acquisition failed (the interface reported it:
// the buffer holds the chirp played, not the path's response).
double ChirpCorner(int32_t dac, int32_t adc, double amplitude, double interval) {
  // This path does not go through the Corrected functions, so it has to flush the pending switch
  // settings itself.
  KdrlBoards::FlushCache();
  ChirpReal::MakeChirp(kChirpPoints, ChirpArray, 1024);
  double units = 0;
  if (!ChirpReal::AcquireAverage(dac, adc, amplitude, interval, kChirpPoints, 1, 15, ChirpArray, 1024, IntArray,
                                 4096, units)) {
    TestIO::WriteString("   ## Error in Chirp Acquire. ");
    TestIO::WriteLn();
    // An error without a failed acquisition is reported, and the response is still evaluated.
    if (ChirpReal::AcquisitionFailed) return -1;
  }
  ChirpReal::TransformResponse(kChirpPoints, units, -270, dac, adc, interval, ChirpArray, 1024);
  double fo = 0;
  if (!ChirpReal::FindMinus3db(interval, kChirpPoints, ChirpArray, 1024, 0, fo)) {
    TestIO::WriteString("   ## Error in FindMinus3dB! ");
    TestIO::WriteLn();
    return -1;
  }
  return fo;
}

}  // namespace

// Resets the board in the active state and turns sending on. It overrides the settings listed in
// SvSet::InitHardware, so it belongs at the start or end of a measurement, not in the middle.
void InitHW() { SvSet::InitHardware(true); }

namespace {

// The end of every test: the board initialised, the arrow cursor back.
void Finish() {
  InitHW();
  Mouse::SetArrowCursor();
}

}  // namespace

// Corrects the mean alone; the rms stays as measured at the ADC. With offset 0.01 V and
// multiplexer gain 0.5, a raw 1.01 V becomes 2 V. Other ADCs are not corrected.
void CorrectedMeanAndRms(int32_t adc, double interval, int32_t points, double& mean, double& rms) {
  KdrlBoards::FlushCache();
  ADMeasure::MeanAndRms(adc, interval, points, mean, rms);
  if (adc == S().MuxAdc) mean = (mean - R().MuxTransfer.offset.value) / MuxGain();
}

double CorrectedMean(int32_t adc, double duration) {
  double mean = 0, rms = 0;
  // The duration is spread over 500 points, so 0.05 s samples every 100 us.
  CorrectedMeanAndRms(adc, duration / 500, 500, mean, rms);
  return mean;
}

double CorrectedGain(int32_t dac, int32_t adc, double amplitude, double interval) {
  KdrlBoards::FlushCache();
  const double g = ADMeasure::Gain(dac, adc, amplitude, interval);
  // The offset plays no part in a gain, so dividing by the multiplexer's own gain is enough.
  return adc == S().MuxAdc ? g / MuxGain() : g;
}

// Uses the raw ADMeasure calls because the Corrected functions would apply the transfer that is
// being replaced. Offset and noise come from the grounded input, the gain from a test signal of
// amplitude 5.
void MeasureMuxTransfer() {
  InitHW();
  SvSet::TestStimExternal(false);
  MuxInput(15);
  SvSet::ClampCtrlMode(0);
  SvSet::CompCtrlMode(1);
  SvSet::EnableRpel(false);
  SvSet::IcelFilt1TestIn(false);
  SvSet::IcelFilt2TestIn(false);
  SvSet::IcelGainTestIn(false);
  SvSet::CompInputTest(false);
  SvSet::GroundTestStim(true);
  // ADMeasure is called directly, so the switches must be flushed here, and again after the ground
  // is opened below.
  KdrlBoards::FlushCache();
  double mean = 0, rms = 0;
  ADMeasure::MeanAndRms(S().MuxAdc, kMeanInterval, 1024, mean, rms);
  R().MuxTransfer.offset.value = mean;
  R().MuxTransfer.noise.value = rms;
  SvSet::GroundTestStim(false);
  KdrlBoards::FlushCache();
  R().MuxTransfer.gain.value = ADMeasure::Gain(S().TestDac, S().MuxAdc, 5, kGainInterval);
}

bool MeasurePClampCtrlOffset(double& value) { return ZeroController(kClamp, value); }
bool MeasurePCompCtrlOffset(double& value) { return ZeroController(kComp, value); }

// Finds the offset that brings the compensation scale stage below 2.5 mV. It does not start with
// InitHW, so settings it does not make itself stay as the caller left them, and it leaves the
// board in standby. `value` is untouched if the stage gain is unusable, and otherwise holds the
// last offset tried.
bool MeasureCompScaleOffset(double& value) {
  SvSet::SetActive(false);
  SvSet::GroundTestStim(false);
  MuxInput(13);
  SvSet::GroundActualComp(true);
  SvSet::CompInputTest(true);
  SvSet::CompCtrlMode(3);
  SvSet::CompScale(26);
  SvSet::CompScaleRange(false);
  // The gain is needed to turn readings into offset steps, so it is measured with the input open,
  // before it is grounded for the zeroing.
  const double gain = CorrectedGain(S().TestDac, S().MuxAdc, 5, kGainInterval);
  SvSet::GroundTestStim(true);
  // A stage that passes (next to) no test signal cannot be zeroed: below
  // this gain the smallest reading that counts steps the offset by more
  // than its DAC's whole range (about 1 V), and m / 0 by infinity.
  if (!std::isfinite(gain) || std::fabs(gain) < kScaleOffsetThreshold) return false;
  for (int32_t i = 0;; ++i) {
    SvSet::CompScaleOffset(SvSet::VoltsToDac8Units(value));
    double m = 0, rms = 0;
    CorrectedMeanAndRms(S().MuxAdc, kScaleOffsetInterval, kMeanPoints, m, rms);
    if (std::fabs(m) < kScaleOffsetThreshold) return true;
    if (i >= kLastScaleOffsetReading) return false;
    // With gain 0.5 a reading of 10 mV moves the offset by 20 mV, which is 5 DAC8 codes.
    value += m / gain;
  }
}

// Compares the stimulus (input 0) with the error amplifier output (input 6) at +5 and -5 V while
// the actual value is grounded. Two points separate the gain from the offset.
void MeasureClampCtrlErrorAmp() {
  InitHW();
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(true);
  SvSet::MuxOutExternal(false);
  SvSet::BypassStimFilter(true);
  SvSet::ClampCtrlTestIn(true);
  SvSet::GroundActual(true);
  const int32_t mux = S().MuxAdc;
  double s[2] = {}, e[2] = {}, rms = 0;
  for (int32_t k = 0; k < 2; ++k) {
    Vrl::SetDacReal(S().StimDac, k == 0 ? 5 : -5);
    SvSet::MuxChannel(0);
    s[k] = Mean(mux);
    SvSet::MuxChannel(6);
    CorrectedMeanAndRms(mux, kMeanInterval, kMeanPoints, e[k], rms);
  }
  // x is the part of the stimulus left in the error signal. With s = +5 and -5 V and e = +0.05 and
  // -0.05 V, x is 0.01 and k is 1.0101.
  const double x = (e[0] - e[1]) / (s[0] - s[1]);
  const double k = 1 / (1 - x);
  R().ClampCtrlError.gain.value = k;
  // For an error of x * s + b this reduces to -b * k, so a pure gain error gives offset 0. With x
  // = 0.01 and b = 2 mV the result is -2.02 mV.
  R().ClampCtrlError.offset.value = k * (s[0] - e[0]) - s[0];
  // Holds the noise of the second reading, at -5 V, since each pass overwrites rms.
  R().ClampCtrlError.noise.value = rms;
  Vrl::SetDacReal(S().StimDac, 0);
  InitHW();
}

void MeasurePClampCtrl() { PGain(kClamp, R().ClampController); }
void MeasurePCompCtrl() { PGain(kComp, R().CompController); }

// Returns whether the controller could be zeroed; the gain is measured and stored either way. The
// zeroing must come before the settings below, because it starts with InitHW. Afterwards its
// offset has to stay on the converter, so there is no further reset.
bool MeasureIcelProbeGain() {
  InitHW();
  double offset = 0;
  const bool zeroed = MeasurePClampCtrlOffset(offset);
  SvSet::TestStimExternal(false);
  MuxInput(2);
  SvSet::GroundTestStim(false);
  SvSet::VcelOffset(2048);
  SvSet::IcelOffset(2048);
  SvSet::VCSrc(0);
  SvSet::ClampCtrlMode(2);
  SvSet::ClampCtrlGain(255);
  SvSet::EnableCmdCel(true);
  KdrlBoards::Wait(5);
  SvSet::EnableVcel();
  const double gV = CorrectedGain(S().TestDac, S().VcelAdc, 0.05, kGainInterval);
  const double gI = CorrectedGain(S().TestDac, S().MuxAdc, 0.5, kGainInterval);
  const double rin = SvScale::IcelInputResistance, rs = SvScale::CelShuntResistor;
  // h is rin in parallel with 680 kohm, about 451 kohm with the nominal constants.
  const double h = 1 / (1.470588235294118e-6 + 1 / rin);
  // The ratio expected of a nominal probe. With the nominal constants it is about 888300 / (26.275
  // x 502000) = 0.0673, so a measured gI / gV of that size gives a probe gain of 1.
  const double e = (rin - h) / (SvScale::InputResCompFactor * (rs + h));
  R().IcelProbeGain.value = gI / gV / e;
  return zeroed;
}

// Measures gain, offset, noise and corner for each stimulus filter. The filter codes come from
// Scale, so its defaults or calibration must be loaded first.
void MeasureStimFilter() {
  // Both tables are indexed by filter. Slower filters need longer sampling to settle and to show
  // their corner.
  static const double kGainFactor[11] = {1, 1, 1, 1, 1, 1, 2, 4, 10, 20, 20};
  static const double kChirpInterval[11] = {5e-6,  25e-6, 25e-6,  25e-6,  50e-6, 50e-6,
                                            50e-6, 75e-6, 100e-6, 250e-6, 1000e-6};
  InitHW();
  // Refreshes the multiplexer transfer and then resets the board, so it has to precede the
  // settings below.
  TestStimMuxAdc();
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  MuxInput(0);
  SvSet::GroundActual(true);
  SvSet::ClampCtrlMode(2);
  SvSet::BypassStimFilter(false);
  const int32_t stim = S().StimDac, mux = S().MuxAdc;
  double gain0 = 1;
  for (int32_t s = 0; s < SvTypes::kStimFilters; ++s) {
    SvSet::BypassStimFilter(s == 0);
    SvSet::StimFilterTau(SvScale::Scale.StimFilterUnits[s]);
    double gain = CorrectedGain(stim, mux, 8, kGainInterval * kGainFactor[s]);
    // Index 0 is the bypassed path and must be measured first, because it is the reference for the
    // others. With gain0 = 0.1 a later reading of 0.098 is stored as 0.98. Entry 0 itself keeps
    // its absolute gain.
    if (s == 0) {
      gain0 = gain != 0 && std::isfinite(gain) ? gain : 1;
    } else {
      gain /= gain0;
    }
    R().StimFilter[s].gain.value = gain;
    // The stimulus must be back at zero before the offset is read.
    Vrl::SetDacReal(stim, 0);
    double mean = 0, rms = 0;
    CorrectedMeanAndRms(mux, kMeanInterval, kMeanPoints, mean, rms);
    R().StimFilter[s].offset.value = mean / (gain0 * 10);
    R().StimFilter[s].noise.value = rms;
    // The bypass has no corner to search for, so it gets a fixed 100000. The others can hold -1
    // when the chirp finds none.
    R().StimFilterFQ[s].fo.value = s == 0 ? 100000 : ChirpCorner(stim, mux, 8, kChirpInterval[s]);
  }
}

// Measures eight corners in each of the two frequency ranges. Row 0 of the tables and results is
// the low range, matching the argument of IcelFiltFreqRange.
void MeasureIcelFilterFreq() {
  static const double kInterval[2][8] = {{50e-3, 10e-3, 5e-3, 3e-3, 3e-3, 2e-3, 2e-3, 1e-3},
                                         {500e-6, 100e-6, 50e-6, 30e-6, 30e-6, 20e-6, 20e-6, 10e-6}};
  InitHW();
  MuxInput(9);
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  SvSet::IcelFilt1TestIn(true);
  SvSet::IcelFilt2TestIn(false);
  SvSet::IcelGainTestIn(false);
  SvSet::IcelFilt1Gain(46);
  SvSet::IcelFilt1QFact(152);
  SvSet::IcelFilt2Gain(70);
  SvSet::IcelFilt2QFact(100);
  SvSet::IcelGain(255);
  SvSet::IcelGainRange(false);
  for (int32_t r = 0; r < 2; ++r) {
    SvSet::IcelFiltFreqRange(r);
    const double c = r == 0 ? 1e-7 : 8.2e-10;
    for (int32_t p = 0; p < 8; ++p) {
      // Codes run from 8 to 232 in steps of 32.
      const int32_t d = 32 * p + 8;
      SvSet::IcelFilt1Freq(d);
      // The second section needs a code 1.121 times higher to follow the first; from 232 it is
      // limited to 255.
      SvSet::IcelFilt2Freq(SvSet::IcelFilterSection1ToSection2Units(d));
      // The expected corner: code 8 gives about 5 Hz in the low range and 606 Hz in the high
      // range.
      const double f = d / (2 * 3.141592653589793 * 2.56e6 * c);
      // The wait grows as the corner falls, 7 / f: about 1.41 at 5 Hz. The floor of 0.05 applies
      // throughout the high range.
      KdrlBoards::Wait(std::max(20 * 0.35 / f, 0.05));
      R().IcelFilterFQ[r][p].fo.value = ChirpCorner(S().TestDac, S().MuxAdc, 0.7, kInterval[r][p]);
    }
  }
}

// Ends with a board reset, so callers must make their own settings after it.
void TestStimMuxAdc() {
  Protocol::WriteLine("MuxTransfer:");
  MeasureMuxTransfer();
  Protocol::WriteTransfer(R().MuxTransfer);
  Finish();
}

// Records how far each offset converter can shift its signal, at codes 1, 2048 and 4095, that is
// -0.51175, 0 and 0.51175 V. The readings are corrected with the transfer stored earlier; none is
// measured here.
void Offsets() {
  InitHW();
  Protocol::WriteLine("Offsets1");
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  SvSet::MuxOutExternal(false);
  struct Dac {
    int32_t input;
    void (*set)(int32_t);
  };
  // The row order fixes the row order of Offsets1.
  static const Dac kDacs[5] = {{3, SvSet::VpelOffset},
                               {4, SvSet::IcelOffset},
                               {5, SvSet::VcelOffset},
                               {11, SvSet::IcompOffset},
                               {12, SvSet::VcompOffset}};
  static const int32_t kCodes[3] = {1, 2048, 4095};
  for (int32_t d = 0; d < 5; ++d) {
    Protocol::WriteLn();
    SvSet::MuxChannel(kDacs[d].input);
    for (int32_t c = 0; c < 3; ++c) {
      kDacs[d].set(kCodes[c]);
      R().Offsets1[d][c].value = Mean(S().MuxAdc);
      Protocol::WriteRealValue(R().Offsets1[d][c]);
    }
  }
  Protocol::WriteLine("Offsets2");
  Protocol::WriteLn();
  // The controller is measured without a test signal, so the reading shows the offset setting
  // alone.
  SvSet::GroundTestStim(true);
  SvSet::ClampCtrlMode(2);
  SvSet::ClampCtrlGain(255);
  SvSet::ClampCtrlTau(255);
  SvSet::MuxChannel(7);
  for (int32_t c = 0; c < 3; ++c) {
    SvSet::ClampCtrlOffset(kCodes[c]);
    R().Offsets2[c].value = Mean(S().MuxAdc);
    Protocol::WriteRealValue(R().Offsets2[c]);
  }
  Protocol::WriteLine("Offsets3");
  Protocol::WriteLn();
  SvSet::CompCtrlMode(3);
  SvSet::CompCtrlGain(255);
  SvSet::CompCtrlTau(255);
  SvSet::MuxChannel(14);
  static const int32_t kCompCodes[3] = {1, 128, 255};
  for (int32_t c = 0; c < 3; ++c) {
    SvSet::CompCtrlOffset(kCompCodes[c]);
    R().Offsets3[c].value = Mean(S().MuxAdc);
    Protocol::WriteRealValue(R().Offsets3[c]);
  }
  Finish();
}

void ClampCtrlErrorAmp() {
  Protocol::WriteLine("ClampCtrlError:");
  MeasureMuxTransfer();
  MeasureClampCtrlErrorAmp();
  Protocol::WriteTransfer(R().ClampCtrlError);
  Finish();
}

void ClampCtrl() {
  Protocol::WriteLine("ClampCtrl: ");
  MeasureMuxTransfer();
  MeasurePClampCtrl();
  // PGain fills 32 entries; the protocol gets the first kFileControllers of them.
  for (int32_t n = 0; n < SvProtocol::kFileControllers; ++n) {
    Protocol::WriteTransfer(R().ClampController[n]);
    Protocol::WriteLn();
  }
  Finish();
}

void IcelProbeGain() {
  InitHW();
  TestStimMuxAdc();
  (void)MeasureIcelProbeGain();  // a controller that cannot be zeroed shows in the values written to the protocol below
  Protocol::WriteLine("IcelProbeGain");
  Protocol::WriteLn();
  Protocol::WriteRealValue(R().IcelProbeGain);
  Protocol::WriteLn();
  Finish();
}

void StimFilter() {
  Protocol::WriteLine("StimFilter: ");
  // Also prints the multiplexer transfer, between this heading and the filter results.
  MeasureStimFilter();
  for (const Protocol::TransferRecord& t : R().StimFilter) Protocol::WriteTransfer(t);
  Protocol::WriteLn();
  for (const Protocol::FQRecord& fq : R().StimFilterFQ) Protocol::WriteFQ(fq);
  Finish();
}

void VcpipComp() {
  Protocol::WriteLine("VcpipCompGain");
  InitHW();
  SvSet::SetActive(true);
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  SvSet::VcompOffset(2048);
  SvSet::VCSrc(1);
  SvSet::EnableVcomp();
  SvSet::CompCtrlMode(3);
  SvSet::CompCtrlGain(255);
  SvSet::CompCtrlTau(255);
  SvSet::CompCtrlOffset(99);
  SvSet::EnableCmdComp(true);
  Protocol::WriteLn();
  const double amplitudes[2] = {0.4, 1};
  for (int32_t k = 0; k < 2; ++k) {
    // Read on the VcelAdc input, so the multiplexer correction applies only if that is the same
    // ADC as MuxAdc.
    R().VcpipCompGain[k].value = CorrectedGain(S().TestDac, S().VcelAdc, amplitudes[k], kGainInterval);
    Protocol::WriteRealValue(R().VcpipCompGain[k]);
  }
  Finish();
}

void ProbeCurrentSense() {
  Protocol::WriteLine("ProbeCurrentSense");
  Protocol::WriteLn();
  Protocol::WriteLine("Current Probe");
  InitHW();
  SvSet::SetActive(true);
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  MuxInput(2);
  SvSet::ClampCtrlMode(2);
  SvSet::ClampCtrlGain(255);
  SvSet::ClampCtrlTau(255);
  SvSet::ClampCtrlOffset(1382);
  SvSet::EnableCmdCel(true);
  // Sets the gain field alone; offset and noise are printed as the record holds them.
  R().ProbeCurrentSense[0].gain.value = CorrectedGain(S().TestDac, S().MuxAdc, 0.8, kGainInterval);
  Protocol::WriteTransfer(R().ProbeCurrentSense[0]);
  Protocol::WriteLine("Compensation Probe");
  SvSet::MuxChannel(10);
  SvSet::CompCtrlMode(3);
  SvSet::CompCtrlGain(255);
  SvSet::CompCtrlTau(255);
  SvSet::CompCtrlOffset(98);
  SvSet::EnableCmdComp(true);
  R().ProbeCurrentSense[1].gain.value = CorrectedGain(S().TestDac, S().MuxAdc, 5, kGainInterval);
  Protocol::WriteTransfer(R().ProbeCurrentSense[1]);
  Finish();
}

void Rpel() {
  Protocol::WriteLine("Rpel");
  InitHW();
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  SvSet::MuxOutExternal(true);
  SvSet::MuxChannel(1);
  SvSet::EnableRpel(true);
  // MeanFromRamp is called directly, so the switch settings must be flushed here.
  KdrlBoards::FlushCache();
  // the ramp's slope 2 x 8 V / (50 x 10 us) drives its current through 12 pF
  const double v = ADMeasure::MeanFromRamp(S().TestDac, S().VmonAdc, 8, 10e-6, 0.8, 1.0);
  // 32000 V/s through 12 pF is 0.384 uA, so a mean of 0.384 V gives 1 Mohm.
  R().Rpel.value = v / 32000 / 1.2e-11;
  Protocol::WriteRealValue(R().Rpel);
  Finish();
}

void IcelFilter() {
  Protocol::WriteLine("IcelFilterFrequencies");
  MeasureIcelFilterFreq();
  for (int32_t r = 0; r < 2; ++r) {
    Protocol::WriteLine(Strings::CStr::Z(r == 0 ? " Low Frequency Range" : " High Frequency Range"));
    for (const Protocol::FQRecord& fq : R().IcelFilterFQ[r]) Protocol::WriteFQ(fq);
  }
  Finish();
}

void CompCurrentScale() {
  Protocol::WriteLine("CompCurrentScale");
  InitHW();
  MuxInput(13);
  SvSet::CompCtrlMode(3);
  SvSet::GroundActualComp(true);
  // Code 4060 is 0.503 V, well away from the 0 V that InitHW sets, while CompScale is stepped
  // below.
  SvSet::IcelOffset(4060);
  const int32_t scales[3] = {255, 128, 64};
  for (int32_t k = 0; k < 3; ++k) {
    SvSet::CompScale(scales[k]);
    // No gain is measured here, so it is entered as 1 and the mean and noise carry the result.
    Transfer(R().CompCurrentScale[k], 1, S().MuxAdc);
    Protocol::WriteTransfer(R().CompCurrentScale[k]);
  }
  Finish();
}

void CompCtrl() {
  Protocol::WriteLine("CompCtrlController");
  InitHW();
  SvSet::TestStimExternal(false);
  SvSet::GroundTestStim(false);
  MuxInput(14);
  SvSet::CompCtrlMode(3);
  SvSet::CompCtrlOffset(100);
  const int32_t gains[2] = {64, 192};
  for (int32_t k = 0; k < 2; ++k) {
    SvSet::CompCtrlGain(gains[k]);
    // The amplitude follows the gain code: about 2 V at 64 and 6 V at 192. The gain is taken
    // before Transfer reads mean and noise at the same setting.
    const double g = CorrectedGain(S().TestDac, S().MuxAdc, 8.0 * gains[k] / 255, kGainInterval);
    Transfer(R().CompCtrlController[k], g, S().MuxAdc);
    Protocol::WriteTransfer(R().CompCtrlController[k]);
  }
  Finish();
}

void Clamp() {
  Protocol::WriteLine("Clamps ");
  Protocol::WriteLine("CurrentClamp ");
  InitHW();
  SvSet::ClampMode(0);
  SvSet::IcelOffset(2048);
  SvSet::VpelOffset(2048);
  SvSet::ClampCtrlOffset(1480);
  SvSet::EnableVcel();
  SvSet::GroundActual(false);
  SvSet::ClampCtrlTestIn(false);
  // Rewrites the bits of the two calls above with the same meaning: actual value not grounded,
  // test input off.
  SvSet::ClampCtrlMode(1);
  SvSet::ClampCtrlTau(63);
  SvSet::ClampCtrlGain(15);
  SvSet::IcelFilt1TestIn(false);
  SvSet::IcelFilt2TestIn(false);
  SvSet::IcelGainTestIn(false);
  SvSet::IcelFiltFreqRange(1);
  // By the formula in MeasureIcelFilterFreq, code 11 in the high range is a corner near 834 Hz.
  SvSet::IcelFilt1Freq(11);
  SvSet::IcelFilt2Freq(SvSet::IcelFilterSection1ToSection2Units(11));
  SvSet::IcelFilt1Gain(46);
  SvSet::IcelFilt1QFact(152);
  SvSet::IcelFilt2Gain(70);
  SvSet::IcelFilt2QFact(100);
  SvSet::IcelGain(255);
  SvSet::IcelGainRange(false);
  SvSet::MuxChannel(9);
  SvSet::MuxOutExternal(true);
  SvSet::TestStimExternal(false);
  SvSet::EnableRpel(false);
  SvSet::GroundTestStim(true);
  SvSet::EnableCmdCel(true);
  SvSet::VCSrc(0);
  SvSet::SetActive(true);
  // The command path is opened only after the rest has been set, and the gain is then taken from
  // stimulus output to current monitor.
  R().Clamp.gain.value = CorrectedGain(S().StimDac, S().ImonAdc, 5, kGainInterval);
  Protocol::WriteTransfer(R().Clamp);
  Finish();
}

// Sets up the board with an external test stimulus and leaves it that way: there is no Finish, so
// the settings last until the next test or reset.
void CprobeCcomp() {
  InitHW();
  SvSet::SetActive(true);
  SvSet::TestStimExternal(true);
  SvSet::GroundTestStim(false);
  SvSet::MuxOutExternal(true);
  SvSet::MuxChannel(2);
  SvSet::ClampCtrlMode(2);
  SvSet::ClampCtrlGain(255);
  SvSet::ClampCtrlTau(255);
  SvSet::ClampCtrlOffset(2056);
  SvSet::EnableCmdCel(true);
  // No measurement follows that would flush, so the settings would otherwise stay in the cache.
  KdrlBoards::FlushCache();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ADMeasure::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  SvProtocol::ModuleInit();
  SvScale::ModuleInit();
  SvSet::ModuleInit();
  SvTypes::ModuleInit();
  TestIO::ModuleInit();
  Protocol::ModuleInit();
}

}  // namespace SvTest
