// Q9TestProbe: see Q9TestProbe.h.
#include "amplifier/q9calibration/Q9TestProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9calibration/Q9ChirpReal.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Files.h"
#include "base/Decode.h"
#include "numerics/LinSearch.h"
#include "ui/windows/Alert.h"

namespace Q9TestProbe {

namespace {

// Runs the electrical tests of an amplifier probe and adjusts the reference gain trim DAC. The
// operator requests check the fixture by measuring a square-wave gain, since the resistor at the
// probe input shows in that figure. All takes the steps in a fixed order: the input check decides
// the probe model, the model decides the lowest range tested, and the capacitor gains scale the
// noise spectra. Results go into the caller's Q9TestResults and are written to the protocol as
// they arise. The steps share the hardware settings, the ADMeasure arrays and this module's chirp
// and sample buffers, so they cannot overlap or be freely reordered.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint16_t kExtendedStimulus = 0x4000;

// Tests one bit of the hardware version. Without it the trim search reports failure and the span
// measurement leaves its outputs as the caller set them.
bool HasExtendedRange() { return (Q9Base::HardwareVersion & kExtendedStimulus) != 0; }

// The trim switch, trim DAC and bath sense as the working state has them.
void RestoreFromState() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Panel::SetBathSense(s.BathSense);
  Q9Panel::SetRefGainTrim(s.RefGainTrimOn, s.RefGainTrimDac);
  KdrlBoards::Wait(0.01);
}

// Both ends are included, so 300 to 599 averages 300 samples. The mean is formed in raw units as a
// double and converted once, which keeps fractions of a unit.
double Mean(const int16_t* samples, int32_t from, int32_t to, int32_t adc) {
  double sum = 0;
  for (int32_t i = from; i <= to; ++i) sum += samples[i];
  return Vrl::AdcRealUnitsToVolts(adc, sum / (to - from + 1));
}

void Protocolled(const Protocol::TestValueRecord& r) { Protocol::WriteRealValue(r); }

Q9Types::Q9StateRecord& St() { return Q9Types::State; }

// ---- operator requests ----

// Beeps and asks; the button number (1 Abort, 2 the middle button, 3
// Continue).
int32_t Ask(Strings::CStr text, const char* button2) {
  // The final 3 makes Continue the answer when no dialog can be shown. The request loops therefore
  // look at ChoiceDefaulted as well as at the answer.
  Alert::Beep();
  return Alert::Choice(text, "Abort", Strings::CStr::Z(button2), "Continue", 3);
}

// Returns true in every case, so that a request can finish with one return statement once the
// fixture has been accepted.
bool Accepted() {
  VrlBase::SpinCursor = true;
  KdrlBoards::Wait(0.05);
  return true;
}

void Twice(Strings::Str text) {
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, Alert::LF);
}

// Replaces whatever the text held. On the second board with probe 1 it reads "Please connect the
// Doven9 Model Circuit and set the switch to the 10 MOhm position (2. amplifier, 1. probe)."
void ConnectText(Strings::Str text, const char* position) {
  Strings::Assign(text, "Please connect the ");
  Append_Doven9_Name(text);
  Strings::Concat(text, " Model Circuit and set the switch to the ");
  Strings::Concat(text, Strings::CStr::Z(position));
  Strings::Concat(text, " position");
  AppendID(text);
  Strings::Concat(text, ".");
}

void WrongPositionText(Strings::Str text, const char* position) {
  Strings::Assign(text, "The switch does not seem to be in the ");
  Strings::Concat(text, Strings::CStr::Z(position));
  Strings::Concat(text, " position.");
  Twice(text);
  Strings::Concat(text, "Please set the switch to the ");
  Strings::Concat(text, Strings::CStr::Z(position));
  Strings::Concat(text, " position:");
}

// ---- the probe test ----

void Key(const char* key) { Protocol::PutString(Strings::CStr::Z(key)); }

// A range's noise that was not measured (its acquisition failed): its four
// bands are written without a value, and fail.
void NoiseNotMeasured(Q9Protocol::Q9TestResults& results, int32_t range) {
  for (int32_t band = 0; band < 4; ++band) {
    Protocol::TestValueRecord& v = results.probeNoise[4 * range + band];
    // The array holds four bands per range, so range 2 fills entries 8 to 11. Writing NaN also
    // removes a figure left there by an earlier run.
    v.value = kNaN;
    Protocol::WriteLn();
    Protocol::WriteRealValue(v);
  }
  TestIO::WriteLn();
}

// Reads the input the multiplexer selects at the moment, so callers choose it with SetMux and let
// it settle first. The rms comes back through the argument, which lets callers pass a record's
// noise field directly.
double MuxMean(double& rms) {
  double mean = 0;
  Q9Measure::MeanAndRms(St().MuxAdc, 5e-5, 512, mean, rms, 1);
  return mean;
}

// The ratio a / b, 0 when b is 0 (a path that carries nothing gives no
// figure, never a division by zero).
double Ratio(double a, double b) { return b != 0 && std::isfinite(b) ? a / b : 0.0; }

// The 1 pF and 10 pF test's settings of a range: amplitude, output gain,
// the scale of offset and noise.
struct CapSetting {
  double amplitude;
  int32_t gainIndex;
  // Multiplies the measured mean and rms before they are recorded: with 0.1, a mean of 0.02 V is
  // stored as 0.002.
  double scale;
};
// The gain index and the scale belong together. The test loops set the gain from this function and
// TestCapacitor takes the scale from it, so a change to one value must be matched by the other.
CapSetting CapSettingOf(int32_t range) {
  return range == 2 ? CapSetting{0.5, 0, 1.0} : CapSetting{10.0, 3, 0.1};
}

// ---- the noise spectra ----

constexpr int32_t kNoisePoints = 1024;
// 1024 points at this interval span 0.01024, so neighbouring bins of the transform lie 1 /
// 0.01024, or about 97.7, apart.
constexpr double kNoiseInterval = 1e-5;

// The module's chirp (4 x 1024 reals: gain per bin after the transform)
// and sample arrays.
float gChirp[4 * kNoisePoints] = {};
// Receives the raw samples of the chirp and later those of each noise record. The noise records
// must not go into gChirp, whose gains per bin are still needed after the last record.
int16_t gSamples[4 * kNoisePoints] = {};
// Filled at the end of a complete noise measurement. A range that is aborted or fails leaves the
// previous spectrum here.
NoiseDensityReal::CompressedSpectrum gSpectrum;

// Hardware settings and plot scaling for the noise measurement of one range; the table below is
// indexed by the range number.
struct NoiseRange {
  uint16_t hfSwitches, resistor;
  bool speed;
  int32_t gainIndex;
  // Multiplies the chirp's units when the response is transformed, and so enters the gain per bin
  // by which the noise is later divided.
  double factor;
  const char* text;
  // Upper end of the gain plot. The lower end is 4 less, so the low range is drawn from -2 to -6.
  double axis;
};
constexpr NoiseRange kNoiseRanges[3] = {{0, 0, true, 4, 20, "Low range.  ", -2},
                                        {1, 2, false, 2, 4, "Medium range.  ", 1},
                                        {2, 3, false, 0, 1, "High range.  ", 1}};

// The bands: first compressed point and count.
constexpr int32_t kBands[4][2] = {{9, 2}, {17, 3}, {28, 4}, {39, 4}};

}  // namespace

// ---- operator requests ----

void AppendID(Strings::Str text) {
  // Tells whether the bracket has been opened. With both parts the result is " (2. amplifier, 1.
  // probe)", with the probe alone " (1. probe)", and with neither the text stays unchanged.
  bool any = false;
  if (Q9Base::IsQor9N) {
    Strings::Concat(text, " (");
    // ActiveBoard counts from 0 while the operator sees numbers from 1.
    Decode::Integer(Q9Base::ActiveBoard + 1, text, 0);
    Strings::Concat(text, ". amplifier");
    any = true;
  }
  if (Q9Base::MaxSelectors > 0) {
    Strings::Concat(text, any ? ", " : " (");
    Decode::Integer(St().Selector, text, 0);
    Strings::Concat(text, ". probe");
    any = true;
  }
  if (any) Strings::Concat(text, ")");
}

void Append_Doven9_Name(Strings::Str text) {
  Strings::Concat(text, Strings::CStr::Z(static_cast<int32_t>(Q9Base::AmplKind) >= 3 ? "Doven10" : "Doven9"));
}

double MeasureGain(int32_t dac, int32_t adc, double interval, double amplitude, bool testDacRouting,
                   int32_t muxRouting) {
  // Plays a square wave, folds the response into one averaged cycle and divides its peak by the
  // stimulus. A zero stimulus gives 0 and a failed acquisition NaN. NaN makes every comparison in
  // the request functions false, so a failed reading cannot confirm a fixture.
  double volts = amplitude;
  const int32_t units = Vrl::VoltsToDacUnits(dac, volts);
  // Keeps the division by volts at the end defined.
  if (volts == 0) return 0;
  ADMeasure::MakeSquareWave(units, 50, 10, ADMeasure::StimArray, ADMeasure::kHigh);
  ADMeasure::StimArray[1200] = 0;
  double dt = interval;
  ADMeasure::LastPoints = 1200;
  // a failed acquisition (reported by the interface) measured no gain
  if (!Q9AD::StimAndSample(dac, adc, dt, ADMeasure::StimArray, ADMeasure::kHigh, ADMeasure::DataArray,
                           ADMeasure::kHigh, 1200, testDacRouting, muxRouting))
    return kNaN;
  // The cycles are averaged before the peak is taken. Noise that is out of step with the wave then
  // shrinks, whereas the peak of the raw samples would include it.
  ADMeasure::AverageCycles(50, 10, ADMeasure::DataArray, ADMeasure::kHigh, ADMeasure::SumArray, ADMeasure::kHigh,
                           ADMeasure::AvgArray, ADMeasure::kHigh);
  const double peak = ADMeasure::PeakAmplitude(ADMeasure::AvgArray, ADMeasure::kHigh, 50, 25);
  return Vrl::AdcRealUnitsToVolts(adc, peak) / volts;
}

double Doven9_SwitchGain() {
  // Initialises the hardware before measuring, so a caller has to make its own settings after this
  // call. The requests read the result as 3 or more for 10 MOhm, 0.05 up to 3 for 0.5 GOhm, and
  // below 0.24 for an open input.
  Q9Set::InitHardware();
  KdrlBoards::Wait(0.01);
  const double gain = MeasureGain(St().StimDac, St().ImonAdc, 5e-4, 1.0, false, 0);
  if (ADMeasure::TestWriteMode > 2) {
    TestIO::WriteString("Doven9_SwitchGain: ");
    TestIO::WriteRealFixed(gain, 8, 3);
    TestIO::WriteLn();
  }
  return gain;
}

// A NaN from a failed acquisition compares false, so it counts as something being connected and
// the operator is asked again.
bool NothingConnected() { return Doven9_SwitchGain() < 0.24; }

bool DoRequest10MOhmResistor(bool allowCancel) {
  char text[256] = "";
  ConnectText(text, "10 MOhm");
  // Empty for the first prompt. The Cancel button appears after a failed check, and then only if
  // the caller allows it.
  const char* button2 = "";
  for (;;) {
    const int32_t answer = Ask(text, button2);
    // An answer of 0 is handled like Abort.
    if (answer == 1 || answer == 0) return false;
    if (answer == 2) return Accepted();  // Cancel: taken as it is
    // Continue given for nobody (no dialog can be shown): the fixture
    // cannot change, so a failed check ends the request instead of asking
    // again for ever.
    const bool defaulted = Alert::ChoiceDefaulted;
    // A reading of 5 is accepted here, while 1 would fit the 0.5 GOhm position and leads to the
    // wrong-position prompt. A NaN reading fails the test too.
    if (Doven9_SwitchGain() >= 3) return Accepted();
    if (defaulted) return false;
    WrongPositionText(text, "10 MOhm");
    if (allowCancel) button2 = "Cancel";
  }
}

bool Request10MOhmResistor() { return DoRequest10MOhmResistor(false); }

bool Request500MOhmResistor() {
  char text[256] = "";
  ConnectText(text, "0.5 GOhm");
  for (;;) {
    // This request has no middle button, so anything but Continue ends it.
    if (Ask(text, "") != 3) return false;
    // Taken directly after the question it belongs to, before the measurement starts.
    const bool defaulted = Alert::ChoiceDefaulted;
    const double gain = Doven9_SwitchGain();
    // The window has two sides: 3 and above indicates the 10 MOhm position, and below 0.05 too
    // little signal arrives for the resistor to be in place.
    if (gain >= 0.05 && gain < 3) return Accepted();
    if (defaulted) return false;
    WrongPositionText(text, "0.5 GOhm");
  }
}

// The sentence is kept apart from the text because a failed check builds a new prompt around it.
// The note about the Model Circuit is part of the first prompt and is not repeated in later ones.
bool RequestRemoveAndShield(bool announceModelCircuit, bool allProbes) {
  const char* sentence = allProbes ? "Please remove anything from ALL probes and shield ALL probe inputs"
                                   : "Please remove anything from the probe and shield the probe input";
  char text[256] = "";
  Strings::Assign(text, Strings::CStr::Z(sentence));
  AppendID(text);
  Strings::Concat(text, ":");
  if (announceModelCircuit) {
    Twice(text);
    Strings::Concat(text, "You will need the ");
    Append_Doven9_Name(text);
    Strings::Concat(text, " Model Circuit shortly.");
  }
  for (;;) {
    if (Ask(text, "") != 3) return false;
    const bool defaulted = Alert::ChoiceDefaulted;
    if (NothingConnected()) return Accepted();
    if (defaulted) return false;
    Strings::Assign(text, "Something seems to be connected to the probe input");
    AppendID(text);
    Strings::Concat(text, ". ");
    Twice(text);
    Strings::Concat(text, Strings::CStr::Z(sentence));
    Strings::Concat(text, ":");
  }
}

// ---- the probe test ----

void SetDefaultHFComp() {
  // The range tests call this after each SetRange, so that every range is read with the same
  // compensation values. MeasureNoise makes its own settings for the DACs and switches it needs.
  Q9Set::HFCompDac(1024);
  Q9Set::GainTrimDac(1024);
  Q9Set::ProbeOffsetDac(2048);
  Q9Set::TFastDacs(128, 255);
  Q9Set::TSlowDacs(128, 255);
  Q9Set::HFCompSwitches(0);
  Q9Set::TRangeSwitches(0);
}

// The sum of the later 512 of each step's 1024 samples enters the search:
// the first half lets the reading settle after the DAC moved.
void DoAutoVpOffset() {
  // Searches for the offset DAC value in at most 16 steps, starting from 2048. Each step reads the
  // multiplexer input, passes the sum to the search and writes the value it proposes.
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 4095.000000000001, 2621440, 1, 256, search);
  double x = 2048;
  Q9Set::VpOffsetDac(2048);
  for (int32_t step = 1; step <= 16; ++step) {
    double dt = 2e-5;
    if (!Q9AD::Sample(St().MuxAdc, dt, ADMeasure::DataArray, ADMeasure::kHigh, 1024, 1)) {
      // the interface reported the failed read: nothing to search on, the
      // offset goes back to its start
      Q9Set::VpOffsetDac(2048);
      TestIO::WriteLine("Error in VpOffset adjustment");
      return;
    }
    double sum = 0;
    for (int32_t i = 512; i < 1024; ++i) sum += ADMeasure::DataArray[i];
    LinSearch::Next(x, -sum, search);
    // The limits are applied before the cast because converting a negative double to an unsigned
    // type is undefined. The search keeps its own x, and the DAC receives the value cut to a whole
    // number from 0 to 4095.
    Q9Set::VpOffsetDac(static_cast<uint16_t>(std::clamp(x, 0.0, 4095.0)));
    // Tested after the DAC has been written, so the final value is in the hardware on return. It
    // also comes before the step count, so a search that finishes on step 16 is not reported as an
    // error.
    if (search.Done) return;
    if (step == 16) TestIO::WriteLine("Error in VpOffset adjustment");
  }
}

void ProbeOut(Q9Protocol::Q9TestResults& results) {
  // Reads the probe output with the stimulus at 0 V and at 5 V. The multiplexer input has to be
  // selected before the loop, as both readings use it.
  Key("ProbeOut");
  Q9Set::InitHardware();
  Q9Panel::SetRange(0);
  Q9Panel::SetMux(6);
  const char* labels[2] = {"-   0V:", "-   5V:"};
  const double levels[2] = {0.0, 5.0};
  for (int32_t i = 0; i < 2; ++i) {
    Vrl::SetDacReal(St().StimDac, levels[i]);
    KdrlBoards::Wait(0.1);
    double rms = 0;
    double mean = MuxMean(rms);
    Q9Tester::CorrectMuxOffset(mean);
    results.probeOut[i].value = mean;
    Protocol::WriteLn();
    Protocol::WriteRealScaled(Strings::CStr::Z(labels[i]), results.probeOut[i], 1000, 9, 2);
  }
  // The difference cancels an offset common to both readings: 0.002 V and 4.998 V give 4.996 V.
  results.probeOut[2].value = results.probeOut[1].value - results.probeOut[0].value;
  Protocol::WriteLn();
  Protocol::WriteRealScaled("- diff:", results.probeOut[2], 1000, 9, 2);
  // Takes the 5 V level away again, so that it does not reach into the next test.
  Vrl::SetDacReal(St().StimDac, 0.0);
}

namespace {

// Step 1: the input path with the 10 MOhm resistor; FALSE when the
// operator aborted. `passed` tells whether the check passed.
bool InputCheck(Q9Protocol::Q9TestResults& r, bool qor7Probe, bool& passed) {
  // Measures a reference gain on multiplexer input 0, then level and gain on input 6, and
  // concludes the probe model from them. The result is recorded and written before it is judged,
  // so every failed attempt also appears in the protocol.
  Q9Types::Q9StateRecord& s = St();
  Q9Set::InitHardware();
  Q9Panel::SetRange(0);
  Key("Input10M");
  for (;;) {
    // Cleared on each attempt, so that after "Try again" the probe is classified afresh. The final
    // value decides which range the later tests start from.
    r.model7Probe = false;
    Q9Panel::SetMux(0);
    const double g0 = Q9Measure::Gain(s.StimDac, s.MuxAdc, 2.0, false, 1);
    Q9Panel::SetMux(6);
    KdrlBoards::Wait(0.2);
    double noise = 0;
    const double v = MuxMean(noise);
    Q9AD::SetDacReal(s.StimDac, 0, false);
    // Relates the gain to the reference path: with g0 = 1 and a measured -0.375 the result is
    // 0.375 / 0.75 = 0.5. Ratio turns a dead reference path into 0, which fails both checks below.
    double gain = -Ratio(Q9Measure::Gain(s.StimDac, s.MuxAdc, 2.0, false, 1), 0.75 * g0);
    // Either sign marks a model 7 probe: a resting level beyond 2 V, or a gain above 10. In the
    // first case the offset is adjusted before the gain is measured again, since the gain just
    // taken was read at that level.
    if (std::fabs(v) > 2) {
      r.model7Probe = true;
      DoAutoVpOffset();
    } else if (std::fabs(gain) > 10) {
      r.model7Probe = true;
    }
    double offset = 0;
    if (r.model7Probe) {
      // Uses the level read before any adjustment, so the record shows the offset as it was found.
      offset = -v;
      // Repeats the measurement with a stimulus of 0.3 in place of 2.0, because a probe with a
      // gain near 50 amplifies the larger one far more.
      gain = -Ratio(Q9Measure::Gain(s.StimDac, s.MuxAdc, 0.3, false, 1), 0.75 * g0);
      // Needs the expected model as well as a gain between 40 and 60. A good probe of the other
      // kind does not pass.
      passed = qor7Probe && std::fabs(gain - 50) < 10;
    } else {
      // Divides the level by the gain from the input, here gain + 1 times 0.75. With a gain of 0.5
      // and v = 0.1125 V the offset is -0.1125 / 1.125 = -0.1 V.
      offset = -Ratio(v, (gain + 1) * 0.75);
      passed = !qor7Probe && std::fabs(gain - 0.5) < 0.2;
    }
    r.input10M.gain.value = gain;
    r.input10M.offset.value = offset;
    r.input10M.noise.value = noise;
    Protocol::WriteTransfer(r.input10M);
    if (passed) return true;
    const int32_t answer = Alert::Choice(Strings::CStr::Z(qor7Probe ? "Qor7-Probe gain wrong:" : "QOR-Probe gain wrong:"), "Abort",
                                         "Try again", "Continue", 2);
    // "Try again" given for nobody would measure the same probe for ever.
    if (Alert::ChoiceDefaulted) return false;
    // Continue carries on with `passed` still false. The remaining tests run, but All reports
    // failure at the end.
    if (answer == 3) return true;
    if (answer != 2) return false;
  }
}

void CommonModeRejection(Q9Protocol::Q9TestResults& r) {
  // Compares the output at rest with the output at a stimulus of 2.0. The resting value is
  // recorded as the offset and its rms as the noise.
  const Q9Types::Q9StateRecord& s = St();
  Q9Set::InitHardware();
  Q9Panel::SetRange(0);
  Q9Panel::SetMux(14);
  Q9Set::ProbeResistor(2);
  Q9Set::LowGainCClamp(false);
  Q9Set::ProbeSpeed(false);
  Q9Panel::SetGain(3);
  Key("CMR");
  KdrlBoards::Wait(0.1);
  r.cmr.offset.value = MuxMean(r.cmr.noise.value);
  Q9AD::SetDacReal(s.StimDac, 2.0, false);
  KdrlBoards::Wait(0.1);
  double rms = 0;
  const double m = MuxMean(rms);
  // Subtracting the resting value leaves the part caused by the stimulus, and the 2 is the level
  // set above, so both have to change together. An offset of 0.001 and a reading of 0.004 give
  // 133.3 * 0.003 / 2 = 0.2.
  r.cmr.gain.value = 133.3 * (m - r.cmr.offset.value) / 2;
  Q9AD::SetDacReal(s.StimDac, 0, false);
  Protocol::WriteTransfer(r.cmr);
}

void Offsets(Q9Protocol::Q9TestResults& r, int32_t first) {
  Key("Offsets [mV]");
  Q9Panel::SetMux(6);
  for (int32_t range = first; range <= 2; ++range) {
    Q9Panel::SetRange(range);
    SetDefaultHFComp();
    KdrlBoards::Wait(0.1);
    double rms = 0;
    // Converts volts to millivolts and takes out the factor 0.75 of the path: a mean of -0.003 V
    // becomes 4 mV. Range 0 must come first in the loop, because its result is the reference for
    // the other two.
    double offset = -1000 * MuxMean(rms) / 0.75;
    // The higher ranges are given against the low range measured just
    // before; a probe without a low range (model 7) has no such reference,
    // and whatever the record held from an earlier probe is not one.
    if (range > 0 && first == 0) offset -= r.probeOffsets[0].value;
    r.probeOffsets[range].value = offset;
    Protocol::WriteLn();
    Protocol::WriteRealValue(r.probeOffsets[range]);
  }
}

// Offset and noise at rest and the square-wave gain of the test capacitor
// in a range, relative to the nominal; `average` gains are averaged.
void TestCapacitor(Protocol::TransferRecord& t, int32_t range, double nominal, int32_t average) {
  const Q9Types::Q9StateRecord& s = St();
  const CapSetting c = CapSettingOf(range);
  KdrlBoards::Wait(0.1);
  // Offset and noise are read before the square wave starts. MuxMean fills the noise field during
  // this call, and the next line then scales it.
  t.offset.value = MuxMean(t.noise.value) * c.scale;
  t.noise.value *= c.scale;
  double gain = 0;
  // Range 2 is measured with MeasureGain at an interval of 1e-3 and is not averaged, whatever
  // `average` says.
  if (range == 2) {
    gain = MeasureGain(s.TestDac, s.MuxAdc, 1e-3, c.amplitude, true, 1);
  } else {
    for (int32_t i = 0; i < average; ++i) gain += Q9Measure::Gain(s.TestDac, s.MuxAdc, c.amplitude, true, 1);
    gain /= average;
  }
  // The record holds a ratio, so 1.0 means nominal: a gain of 0.06 against 0.075 is stored as 0.8.
  t.gain.value = gain / nominal;
}

// Step 5; FALSE on an abort at a pause point.
bool Test1pF(Q9Protocol::Q9TestResults& r, int32_t first) {
  // Selects the multiplexer input, the test DAC path and the test mode, which Test10pF then relies
  // on. One loop measures all ranges; a second one writes the results and shows the test signal.
  const Q9Types::Q9StateRecord& s = St();
  Key("Test1pF");
  Q9Panel::SetMux(6);
  Q9Panel::SetTestRange(2);
  Q9Panel::SetTestDacPath(4);
  Q9Panel::SetMode(Q9Types::kTestMode);
  double amplitude = 0;
  for (int32_t range = first; range <= 2; ++range) {
    const CapSetting c = CapSettingOf(range);
    amplitude = c.amplitude;
    Q9Panel::SetGain(c.gainIndex);
    Q9Panel::SetRange(range);
    SetDefaultHFComp();
    // The low range averages 16 gains. Its figure also becomes the reference for the noise spectra
    // of probes that are not model 7.
    TestCapacitor(r.test1pF[range], range, range == 2 ? 0.075 : 7.5e-5, range == 0 ? 16 : 1);
  }
  for (int32_t range = first; range <= 2; ++range) {
    Q9Panel::SetRange(range);
    SetDefaultHFComp();
    Protocol::WriteTransfer(r.test1pF[range]);
    if (!Q9Tester::TestSignal(s.TestDac, s.MuxAdc, amplitude, 1e-4, range == 2 ? 5 : 0.05, false)) {
      TestBase::Aborted = true;
      return false;
    }
  }
  return true;
}

void Test10pF(Q9Protocol::Q9TestResults& r) {
  // Sets neither the multiplexer input nor the DAC path or mode, so it has to follow Test1pF,
  // which does.
  Key("Test10pF");
  for (int32_t range = 0; range <= 2; ++range) {
    Q9Panel::SetGain(CapSettingOf(range).gainIndex);
    Q9Panel::SetRange(range);
    Q9Panel::SetTestRange(3);
    SetDefaultHFComp();
    // The nominal gains are ten times those of the 1 pF test, in line with the tenfold
    // capacitance.
    TestCapacitor(r.test10pF[range], range, range == 2 ? 0.75 : 7.5e-4, 1);
    Protocol::WriteTransfer(r.test10pF[range]);
  }
}

// Step 7: the noise of every range from high down to `first`; TRUE when the
// first range was measured.
bool Noise(Q9Protocol::Q9TestResults& r, int32_t first) {
  Key("Noise");
  TestIO::WriteLn();
  Q9Set::CFastAmp1Dac(0);
  Q9Set::CFastAmp2Dac(0);
  Q9Set::CFastAmp1Switches(1);
  Q9Set::CFastAmp2Switches(0);
  // Corrects the noise scale by the measured size of the 1 pF test. A model 7 probe has no low
  // range, so its figure comes from range 1 and the input gain. For other probes a gain of 4.04
  // gives 4.04 / 5.05 = 0.8.
  double reference = r.model7Probe ? Ratio(r.test1pF[1].gain.value, 10 * r.input10M.gain.value)
                                   : r.test1pF[0].gain.value / 5.05;
  // Written as a negated range test so that NaN is caught as well; two separate comparisons for
  // too small and too large would let it through.
  if (!(reference <= 1.5 && reference >= 0.6)) {
    TestIO::WriteString(" Reference gain is off by a factor of ");
    TestIO::WriteRealFixed(reference, 12, 2);
    TestIO::WriteString(" Assuming a factor of 1.0 for computing spectra.");
    TestIO::WriteLn();
    reference = 1;
  }
  int32_t range = 2;
  while (range >= first && !Q9TestGraphics::DoAbort()) {
    // The operator sets the pace of the auto-ranging in the first range measured, and only when
    // the run is pausing.
    MeasureNoise(range, 1e-10 * reference, TestBase::Pausing && range == 2, r);
    bool done = true;
    if (TestBase::Pausing) {
      // Cleared before waiting, so that a switch set during the measurement is not taken as the
      // answer to this pause.
      TestBase::Continue = TestBase::Repeat = false;
      Q9TestGraphics::Activate(true, false, true, false, TestBase::GeneratorOn);
      Q9TestGraphics::WaitForInput();
      if (Q9TestGraphics::DoAbort()) break;
      // Only Continue moves on to the next range. Repeat leaves the range number as it is, and the
      // same range is measured again.
      done = TestBase::Continue;
    }
    if (done) --range;
  }
  // The range falls below `first` only after the last one has been completed. An abort leaves it
  // at the range in progress, which gives false.
  return range < first;
}

}  // namespace

bool All(Q9Protocol::Q9TestResults& r, bool qor7Probe, bool measureInput, bool requestResistor, bool allowCancel) {
  // Stays true when the input is not measured, so a skipped check does not count against the
  // result.
  bool inputPassed = true;
  if (measureInput) {
    if (requestResistor && !DoRequest10MOhmResistor(allowCancel)) {
      TestBase::Aborted = true;
      return false;
    }
    // The order matters: the input check needs the resistor connected, while all tests after it
    // need an open, shielded input.
    if (!InputCheck(r, qor7Probe, inputPassed) || !RequestRemoveAndShield(false, false)) {
      TestBase::Aborted = true;
      return false;
    }
  }
  CommonModeRejection(r);
  // Without the input measurement the flag is the one the caller's record already holds, so that
  // record must come from the same probe.
  const int32_t first = r.model7Probe ? 1 : 0;
  Offsets(r, first);
  ProbeOut(r);
  if (!Test1pF(r, first)) return false;
  Test10pF(r);
  const bool reached = Noise(r, first);
  // Comes last because it needs the model circuit connected again. Declining the request skips the
  // adjustment without failing the probe test.
  if (Q9Panel::HasRefGainTrim() && RequestRefGainTrimDac()) {
    (void)DoAdjustRefGainTrimDac(false, r);  // each range's search writes its own result line; the probe test goes on
    Alert::OK("Please remove anything from the probe and shield the probe input.");
  }
  Q9TestGraphics::Activate(false, false, false, false, false);
  // Needs all three: every noise range reached, no abort, and an input check that passed or was
  // skipped.
  return reached && !TestBase::Aborted && inputPassed;
}

// ---- the noise spectra ----

bool InBounds(const int16_t* samples, int32_t count, int32_t bound) {
  // An empty or absent record counts as within bounds. The limits are inclusive and taken around
  // the record's own mean, so a steady offset alone does not fail it unless it nears the fixed
  // limits.
  if (samples == nullptr || count <= 0) return true;
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += samples[i];
  const int32_t m = static_cast<int32_t>(std::trunc(sum / count));
  // The fixed limit of 8192 caps the window around the mean: with a mean of 7000 and a bound of
  // 2000, samples from 5000 to 8192 pass. Values doubled by the next gain step then still fit a
  // 16-bit sample.
  const int32_t lower = std::max(m - bound, -8192), upper = std::min(m + bound, 8192);
  for (int32_t i = 0; i < count; ++i)
    if (samples[i] < lower || samples[i] > upper) return false;
  return true;
}

double AvgSpectrum(const NoiseDensityReal::CompressedSpectrum& spectrum, int32_t first, int32_t count) {
  // The check keeps the sum inside the 64 compressed points. The band {39, 4}, for example,
  // averages points 39 to 42.
  if (count <= 0 || first < 0 || first + count > 64) return 0;
  double sum = 0;
  for (int32_t i = first; i < first + count; ++i) sum += spectrum.values[i];
  return sum / count;
}

// Hands out the module's own record, so the contents change with the next completed noise
// measurement. Copy it to keep it.
const NoiseDensityReal::CompressedSpectrum& LastSpectrum() { return gSpectrum; }

void MeasureNoise(int32_t range, double scale, bool waitForOperator, Q9Protocol::Q9TestResults& results) {
  // Works in two stages: a chirp gives the gain of the path per bin, then 50 noise records are
  // averaged and divided by that gain. The clamp keeps the table access and the result index
  // valid. An abort returns with the range's results untouched, while a failed acquisition sets
  // them to NaN.
  range = std::clamp(range, 0, 2);
  const NoiseRange& k = kNoiseRanges[range];
  const Q9Types::Q9StateRecord& s = St();
  Q9Set::HFCompDac(4095);
  Q9Set::GainTrimDac(4095);
  Q9Set::HFCompSwitches(k.hfSwitches);
  Q9Set::ProbeResistor(k.resistor);
  Q9Set::LowGainCClamp(false);
  Q9Set::ProbeSpeed(k.speed);
  Q9Panel::SetGain(k.gainIndex);
  TestIO::WriteString(Strings::CStr::Z(k.text));
  Q9Panel::SetTestRange(2);
  Q9Panel::SetMux(14);
  Q9Panel::SetFilter1(2);

  // the transfer function of the range's current path from the test DAC
  ChirpReal::MakeChirp(kNoisePoints, gChirp, 4 * kNoisePoints - 1);
  // The amplitude is halved while the response is too large, giving tries at 8, 4, 2, 1 and 0.5. A
  // failed acquisition ends the loop at once, since a smaller stimulus would not help.
  double amplitude = 8, units = 0, interval = kNoiseInterval;
  bool acquired = false;
  for (;;) {
    interval = kNoiseInterval;
    acquired = Q9ChirpReal::AcquireAverage(s.TestDac, s.MuxAdc, amplitude, interval, kNoisePoints, 3, 10, gChirp,
                                           4 * kNoisePoints - 1, gSamples, 4 * kNoisePoints - 1, units, true, 1);
    if (acquired || ChirpReal::AcquisitionFailed || amplitude / 2 < 0.5) break;
    amplitude /= 2;
  }
  if (ChirpReal::AcquisitionFailed) {
    // No transfer function to refer the noise to: the range's noise is not
    // measured, and its bands fail.
    TestIO::WriteLine("Error in Chirp Acquire");
    Q9Panel::SetTestRange(0);
    NoiseNotMeasured(results, range);
    return;
  }
  ChirpReal::TransformResponse(kNoisePoints, units * k.factor, -270, s.TestDac, s.MuxAdc, interval, gChirp,
                               4 * kNoisePoints - 1);
  // Too large a signal at the smallest amplitude is reported but does not end the measurement; the
  // last response is used.
  if (!acquired) TestIO::WriteLine("Signal too large in Chirp.Acquire");
  if (TestBase::DataPlotting) {
    Q9TestGraphics::AxesForGainAndPhase(kNoisePoints, kNoiseInterval, k.axis, k.axis - 4, -90,
                                        Q9TestGraphics::TopWindow, Q9TestGraphics::BottomWindow);
    Q9TestGraphics::PlotGainAndPhase(kNoisePoints, gChirp, kNoiseInterval, Q9TestGraphics::TopWindow,
                                     Q9TestGraphics::BottomWindow);
  }

  // The chirp is finished, and the test range goes back to 0 before the noise itself is recorded
  // at a higher gain index. The wait lets the path settle after the change.
  Q9Panel::SetTestRange(0);
  Q9Panel::SetGain(5);
  KdrlBoards::Wait(0.5);
  NoiseDensityReal::BinConstant = 10;
  // Static storage keeps these arrays off the stack, but it also means the function must not run
  // twice at the same time. The accumulator still holds the sums of the previous call, so it has
  // to be zeroed below.
  static float window[kNoisePoints], work[kNoisePoints], imaginary[kNoisePoints], accumulator[kNoisePoints / 2 + 1];
  double windowPower = 0;
  NoiseDensityReal::MakeWindow(kNoisePoints, 128, window, kNoisePoints - 1, windowPower);
  NoiseDensityReal::Zero(accumulator, kNoisePoints / 2);
  TestIO::WriteString("gain =");
  TestIO::WriteInt(40, 8);

  // auto-ranging: the gain doubles with each halving of the trim DAC while
  // the noise stays within 2000 units of its mean
  int32_t trim = 4096, gain = 40, passes = 0;
  for (;;) {
    double dt = kNoiseInterval;
    if (!Q9AD::Sample(s.MuxAdc, dt, gSamples, 4 * kNoisePoints - 1, kNoisePoints, 1)) {
      // the interface reported the failed read: the range's noise is not measured
      TestIO::WriteLn();
      NoiseNotMeasured(results, range);
      return;
    }
    // Judges the record taken at the present gain. The limit on trim allows four halvings, so the
    // gain cannot go beyond 640.
    if (InBounds(gSamples, kNoisePoints, 2000) && trim > 256) {
      trim /= 2;
      gain *= 2;
      Q9Set::GainTrimDac(static_cast<uint16_t>(trim));
      KdrlBoards::Wait(0.1);
      TestIO::WriteInt(gain, 8);
    }
    if (TestBase::DataPlotting) Q9TestGraphics::PlotData(-32000, 32000, kNoisePoints, gSamples, true);
    ++passes;
    if (Q9TestGraphics::Abort(false)) {
      TestIO::WriteLn();
      return;
    }
    // Without the operator five passes are enough: at most four raise the gain, and the fifth
    // samples at the final setting. With the operator, sampling goes on until Continue.
    if (waitForOperator ? Q9TestGraphics::DoContinue() : passes >= 5) break;
  }

  TestIO::WriteString("Go");
  double meanSum = 0;
  // Has to be computed after the auto-ranging, as it takes out the final gain. At 640 one unit
  // counts for a sixteenth of what it does at 40.
  const double perUnit = scale / (3200.0 * gain);
  for (int32_t record = 0; record < 50; ++record) {
    double dt = kNoiseInterval;
    if (!Q9AD::Sample(s.MuxAdc, dt, gSamples, 4 * kNoisePoints - 1, kNoisePoints, 1)) {
      // the interface reported the failed read: no spectrum from the records so far
      TestIO::WriteLn();
      NoiseNotMeasured(results, range);
      return;
    }
    // Adds this record to the accumulator and its mean to meanSum. Both run over all records, so
    // neither may be reset inside the loop.
    NoiseDensityReal::AccumWithMeanAndWindow(gSamples, work, imaginary, perUnit, kNoiseInterval, kNoisePoints, window,
                                             windowPower, meanSum, accumulator);
    TestIO::Write('.');
    if (Q9TestGraphics::Abort(false)) {
      TestIO::WriteLn();
      return;
    }
  }
  TestIO::WriteString("done.");
  // referred to the input: twice through the path's gain per bin; a bin
  // the path does not carry (gain 0) is left out
  for (int32_t bin = 0; bin < kNoisePoints / 2; ++bin) {
    // The spectrum is a power density, so the gain enters squared: a value of 4 at a gain of 2
    // becomes 4 / 2 / 2 = 1.
    const double g = gChirp[bin];
    accumulator[bin] = g != 0 && std::isfinite(g) ? static_cast<float>(accumulator[bin] / g / g) : 0.0f;
  }
  // The two 50s are the number of records in the loop above and must change with it.
  NoiseDensityReal::Compress(accumulator, meanSum / 50, kNoiseInterval, kNoisePoints, 50, gSpectrum);
  NoiseDensityReal::MakePlotCoords(Q9TestGraphics::DataWindow, gSpectrum);
  NoiseDensityReal::PlotSpectrum(Q9TestGraphics::DataWindow, gSpectrum);
  for (int32_t band = 0; band < 4; ++band) {
    Protocol::TestValueRecord& v = results.probeNoise[4 * range + band];
    v.value = AvgSpectrum(gSpectrum, kBands[band][0], kBands[band][1]);
    Protocol::WriteLn();
    Protocol::WriteRealValue(v);
  }
  TestIO::WriteLn();
}

void RefGainTrimResponse(int32_t dac, int32_t adc, double amplitude, double& left, double& right) {
  // Plays 600 points at zero and 600 at the step, and returns the mean response to each. Both
  // outputs start as NaN, so a caller can recognise a failed acquisition by testing their
  // difference.
  left = right = kNaN;
  double zero = 0, step = amplitude;
  const int16_t zeroUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(dac, zero));
  const int16_t stepUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(dac, step));
  int16_t* data = ADMeasure::DataArray;
  for (int32_t i = 0; i < 1200; ++i) data[i] = i < 600 ? zeroUnits : stepUnits;
  // Ends the stimulus at 0 instead of leaving it on the step.
  data[1199] = 0;
  double interval = 1e-4;
  // a failed acquisition (reported by the interface) leaves both NaN
  if (!Vrl::StimAndSample(dac, adc, interval, data, ADMeasure::kHigh + 1, data, ADMeasure::kHigh + 1, 1200)) return;
  // Averages the later 300 points of each level, leaving out the earlier 300 while the response
  // settles. The array that held the stimulus now holds the samples.
  left = Mean(data, 300, 599, adc);
  right = Mean(data, 900, 1199, adc);
}

// A search that runs into a limit of the DAC without the step changing sign
// has found nothing (a stuck or dead trim DAC): it fails like one that does
// not converge.
bool AdjustRefGainTrimDac(bool verbose, double& value) {
  // Every unsuccessful return leaves NaN here. The search looks for the trim value at which a 0.1
  // step no longer changes the current reading, that is, where left and right are equal.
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
    // One test covers both means, because a NaN in either makes the difference NaN.
    if (!std::isfinite(left - right)) break;  // the acquisition failed: nothing to search on
    LinSearch::Next(x, left - right, search);
    // Limits come before rounding, so the DAC gets 0 to 4095 even when x lies outside. If x were
    // NaN, fmax would return 0.0.
    Q9Set::RefGainTrimDac(static_cast<uint16_t>(std::lround(std::fmin(4095.0, std::fmax(0.0, x)))));
    if (verbose) {
      TestIO::WriteInt(step, 3);
      TestIO::WriteString(": dac-units =");
      TestIO::WriteInt(static_cast<int32_t>(std::lround(x)), 5);
      TestIO::WriteString(" => left =");
      TestIO::WriteEngineering(left, 9, 8);
      TestIO::WriteString(", right =");
      TestIO::WriteEngineering(right, 9, 8);
      TestIO::WriteLn();
    }
    // Must come before the success test below, which looks at Done alone.
    if (search.Done && search.LimitReached) break;  // no zero crossing inside the DAC's range
    if (search.Done) {
      // The value is passed on unrounded. The hardware goes back to the settings in State, so the
      // caller has to store the result there for it to take effect.
      value = x;
      RestoreFromState();
      return true;
    }
  }
  RestoreFromState();
  return false;
}

void RefGainTrimDacMinMax(double& atHigh, double& atLow) {
  // Leaves both outputs as they are, which is why the caller sets them to NaN beforehand.
  if (!HasExtendedRange()) return;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // Fixes the stimulus range, so that the span is comparable whichever range was active. The
  // setting from State is put back at the end.
  Q9Set::VrefX2(false);
  Q9Set::BathSense(true);
  Q9Set::RefGainTrimOn(true);
  double left = 0, right = 0;
  // The two test points, 100 and 3995, both lie 100 units inside the DAC's limits of 0 and 4095.
  Q9Set::RefGainTrimDac(100);
  KdrlBoards::Wait(0.01);
  RefGainTrimResponse(0, s.ImonAdc, 0.1, left, right);
  atLow = right - left;
  Q9Set::RefGainTrimDac(3995);
  KdrlBoards::Wait(0.01);
  RefGainTrimResponse(0, s.ImonAdc, 0.1, left, right);
  atHigh = right - left;
  // Reads State again, which may hold a trim value found just before. With this call the new value
  // reaches the panel.
  Q9Panel::SetRefGainTrim(s.RefGainTrimOn, s.RefGainTrimDac);
  Q9Panel::SetBathSense(s.BathSense);
  Q9Set::VrefX2(s.VrefX2);
  KdrlBoards::Wait(0.01);
}

void AdjustOneRefGainTrimDac(bool extendedRange, bool store, bool& failed, Q9Protocol::Q9TestResults& results) {
  // Entries 2 and 3 hold the trim of the normal and the extended range; entries 0 and 1 are kept
  // for the span.
  Protocol::TestValueRecord& result = results.refGainTrim[extendedRange ? 3 : 2];
  double value = kNaN;
  if (AdjustRefGainTrimDac(ADMeasure::TestWriteMode > 1, value)) {
    const int16_t rounded = static_cast<int16_t>(std::lround(value));
    const char* name = extendedRange ? "Ext.Stim.Range" : "Stim.Range";
    if (store) {
      // The value must be in the scale record before the save below, which takes no value of its
      // own.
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
    // Updated whether or not the value is stored, so that a plain probe test also continues with
    // the trim just found.
    Q9Types::State.RefGainTrimDac = rounded;
    result.value = value;
  } else {
    // Lies outside the DAC's 0 to 4095 and so cannot be mistaken for a result.
    result.value = -1;
    failed = true;
  }
  Protocolled(result);
}

bool SetVrefX2(bool on) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // When the range is already active the setting is applied again without loading a scale record.
  // Otherwise the toggle loads the record of the other range, and its failure is reported to the
  // caller.
  if (on == s.VrefX2) {
    Q9Panel::SetVrefX2(on);
    return true;
  }
  if (Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile)) return true;
  Alert::OK("Changing Stimulus Range: scale file failed to load!");
  return false;
}

bool DoAdjustRefGainTrimDac(bool calibrate, Q9Protocol::Q9TestResults& results) {
  bool failed = false;
  Protocol::PutString("RefGainTrimDac");
  if (calibrate) {
    Q9Panel::Reset();
    // The extended range comes first, so a full calibration finishes in the normal range.
    for (bool extended : {true, false}) {
      if (SetVrefX2(extended)) {
        AdjustOneRefGainTrimDac(extended, true, failed, results);
        continue;
      }
      // The range is switched but its record was not loaded: the working
      // record is the other range's, and saving it here would put it under
      // this range's file or EEPROM slot. This range is not calibrated.
      TestIO::WriteLine(Strings::CStr::Of(std::string(extended ? "Ext.Stim.Range" : "Stim.Range") +
                                          " not calibrated: its scale record failed to load."));
      Protocol::TestValueRecord& result = results.refGainTrim[extended ? 3 : 2];
      result.value = -1;
      failed = true;
      Protocolled(result);
    }
  } else {
    // Outside calibration only the active range is adjusted, and nothing is saved.
    AdjustOneRefGainTrimDac(Q9Types::State.VrefX2, false, failed, results);
  }
  Protocol::PutString("RefGainTrimSpan");
  // These values remain if the hardware has no extended range. The span is recorded but does not
  // affect the return value.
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
  // Unlike the other requests this one does not measure the fixture; it relies on the operator's
  // answer.
  return Alert::Choice(Strings::CStr::Of(text), "Abort", "", "Continue", 3) == 3;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module whose own initialisation leads back here returns
  // at once instead of recursing.
  done = true;
  Q9Protocol::ModuleInit();
  ADMeasure::ModuleInit();
  TestIO::ModuleInit();
  LinSearch::ModuleInit();
  Q9Set::ModuleInit();
  Q9Panel::ModuleInit();
  Q9AD::ModuleInit();
  Q9Measure::ModuleInit();
  ChirpReal::ModuleInit();
  Q9ChirpReal::ModuleInit();
  NoiseDensityReal::ModuleInit();
  Q9TestGraphics::ModuleInit();
  TestBase::ModuleInit();
  Decode::ModuleInit();
}

}  // namespace Q9TestProbe
