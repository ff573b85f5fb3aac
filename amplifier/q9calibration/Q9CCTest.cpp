// Q9CCTest: see Q9CCTest.h.
#include "amplifier/q9calibration/Q9CCTest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/Q9Generator.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/Q9TestProbe.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "numerics/BinSearch.h"
#include "numerics/LinSearch.h"
#include "ui/windows/Mouse.h"

namespace Q9CCTest {

namespace {

bool gInitialized = false;
// Passed as the muxRouting argument of the measuring calls. Any nonzero value also makes
// GetTransfer correct the offset and gain for the multiplexer before they are written.
constexpr int32_t kMuxRouted = 1;
// The switch register pair 32/33: a switch word carries register 33 in its
// high nibble and register 32 in its low nibble.
constexpr int32_t kSwitchPair = 32;
// Sets the size of gCourse and the number of samples requested, so the highest valid sample index
// is 31, the value the callers give PauseAborted.
constexpr int32_t kCourse = 32;  // samples of a switch time course

Q9Types::Q9StateRecord& St() { return Q9Types::State; }
Q9Scale::Q9ScaleRecord& Cal() { return Q9Scale::Scale; }
uint16_t Options() { return Q9Base::HardwareVersion; }

// One buffer shared by all switch courses: each acquisition overwrites it, so a value must be
// taken out before the next SwitchCourse.
int16_t gCourse[kCourse];

void Key(const char* key) { Protocol::PutString(Strings::CStr::Z(key)); }
// A value on a protocol line of its own that starts with `indent`.
void NewLine(const char* indent) {
  Protocol::WriteLn();
  Protocol::WriteString(Strings::CStr::Z(indent));
}

double AdcUnitsPerVolt(int32_t adc) {
  // An ADC number outside the table, or an entry still at zero, falls back to 3200 units per volt,
  // so callers can divide by the answer without a zero check.
  return adc >= 0 && adc < VrlBase::kAdcCodes && VrlBase::AdcUnitsPerVolt[adc] != 0 ? VrlBase::AdcUnitsPerVolt[adc]
                                                                                       : 3200.0;
}
double DacUnitsPerVolt(int32_t dac) {
  return dac >= 0 && dac < VrlBase::kDacCodes && VrlBase::DacUnitsPerVolt[dac] != 0 ? VrlBase::DacUnitsPerVolt[dac]
                                                                                    : 3200.0;
}

// FALSE when the last course was not acquired: gCourse holds no response.
bool gCourseAcquired = false;

// The mux ADC while the switch word is latched at `strobe`, into gCourse;
// FALSE when the acquisition failed (the interface reported it).
bool SwitchCourse(int32_t word, int32_t strobe, double interval) {
  // The outcome is kept as well as returned, because StepValue reads the buffer later and must
  // know whether it holds a response. Callers that ignore the answer rely on this.
  gCourseAcquired =
      Q9Generator::SwitchTimeCourse(kSwitchPair, strobe, word, St().MuxAdc, interval, kCourse, gCourse, kCourse - 1);
  return gCourseAcquired;
}

// Marks an item without a measurement. It passes through the later arithmetic, so a value derived
// from a failed course is NaN too and not a plausible number.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// (sample at `point` - sample 5) in volts of the mux ADC; NaN (a failed
// item) when the course was not acquired.
double StepValue(int32_t point) {
  if (!gCourseAcquired) return kNoValue;
  // Sample 5 lies before the strobe at sample 10 and serves as the baseline, which removes any
  // standing offset. At 3200 units per volt, 100 at sample 5 and 3300 at `point` give 1 V.
  return (gCourse[point] - gCourse[5]) / AdcUnitsPerVolt(St().MuxAdc);
}

// Turns a search position into a 12-bit DAC code: the fraction is dropped and the result held in
// 0..4095, so 2047.6 becomes 2047. A value that is not finite gives mid-scale 2048, since
// converting it to an integer would be undefined.
uint16_t Trunc12(double x) {
  return static_cast<uint16_t>(std::isfinite(x) ? std::clamp(std::trunc(x), 0.0, 4095.0) : 2048.0);
}

// Mean of the mux ADC over 1000 points at 0.1 ms (mux routing), volts.
double MuxMean() {
  double mean = 0, rms = 0;
  Q9Measure::MeanAndRms(St().MuxAdc, 1e-4, 1000, mean, rms, kMuxRouted);
  return mean;
}

constexpr const char* kGainText[4] = {" CC1pA", " CC10pA", " CC100pA", " CC1000pA"};

}  // namespace

void ResetCCMode() {
  Q9Set::CCMode(false);
  Q9Set::LowGainCClamp(false);
  Q9Set::ProbeSpeed(false);
}

bool PauseAborted(int32_t adc, const int16_t* samples, int32_t highIndex) {
  // The register listing depends on WriteState alone and comes before the Pausing check, so it is
  // written even in runs that do not pause.
  if (TestBase::WriteState && Protocol::WriteStateProc != nullptr) Protocol::WriteStateProc();
  if (!TestBase::Pausing) return false;
  if (TestBase::DataPlotting) {
    const double range = 5.0 * AdcUnitsPerVolt(adc);
    // The plot takes a count while callers pass an index, hence the + 1. The cap keeps the count
    // within the 32 samples of a course: index 31 gives exactly 32.
    Q9TestGraphics::PlotData(-range, range, std::min(highIndex + 1, kCourse), samples, true);
  }
  return Q9TestGraphics::Abort(true);
}

bool GetTransfer(int32_t dac, int32_t adc, Protocol::TransferRecord& t, double amplitude, bool twoPoint,
                 bool testDacRouting, int32_t muxRouting) {
  if (twoPoint) {
    Q9AD::SetDacReal(dac, 0.0, testDacRouting);
    KdrlBoards::Wait(0.1);
    Q9Measure::MeanAndRms(adc, 5e-5, 512, t.offset.value, t.noise.value, muxRouting);
    Q9AD::SetDacReal(dac, amplitude, testDacRouting);
    KdrlBoards::Wait(0.1);
    double m = 0;
    // The second reading overwrites the noise of the first, so the reported noise is the one at
    // the amplitude, while the offset remains the reading at 0 V. With amplitude 1, an offset of
    // 0.02 V and a mean of 0.52 V the gain is 0.5.
    Q9Measure::MeanAndRms(adc, 5e-5, 512, m, t.noise.value, muxRouting);
    t.gain.value = amplitude != 0 ? (m - t.offset.value) / amplitude : 0.0;
  } else {
    Q9Measure::MeanAndRms(adc, 5e-5, 512, t.offset.value, t.noise.value, muxRouting);
    t.gain.value = Q9Measure::Gain(dac, adc, amplitude, testDacRouting, muxRouting);
  }
  // The correction must come after offset and gain are both stored and before the write, so that
  // the protocol and the record show the same corrected numbers.
  if (muxRouting != 0) Q9Tester::CorrectGainAndOffset(t);
  Protocol::WriteTransfer(t);
  return Q9Tester::TestSignal(dac, adc, 1.0, 5e-6, 1.0, false);
}

bool GetCCTransferGain(Q9Protocol::Q9TestResults& r, int32_t gain) {
  if (gain < 0 || gain > 3) return false;
  const bool highRanges = (Options() & 0x80) != 0;
  // Boards with the high ranges measure all four gains through mux channel 14 with the CC offset
  // DAC near mid-scale, using the one-point form. The others use channel 9 and the CC scale switch
  // with the two-point form, which leaves the stimulus DAC at 1 V.
  if (highRanges) {
    Q9Panel::SetMux(14);
    Q9Panel::SetCCGain(gain);
    Q9Set::CCOffsetDac(2047);
    Q9Set::HFCompSwitches(0);
  } else {
    if (gain > 1) return false;
    Q9Panel::SetMux(9);
    // The reset has to precede CCScale, which then selects the scale for this gain on a board
    // whose CC switches are in a known state.
    ResetCCMode();
    Q9Set::CCScale(gain == 0 ? 0 : 1);
  }
  return GetTransfer(St().StimDac, St().MuxAdc, r.ccGains[gain], 1.0, !highRanges, false, kMuxRouted);
}

bool GetCCTransfer(Q9Protocol::Q9TestResults& r) {
  Key("CCGains");
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  const uint16_t options = Options();
  // A gain whose option bit is clear is passed over without counting as a failure, so a board with
  // none of the bits answers TRUE. Where the bit is set, FALSE from the measurement ends the block
  // and leaves the later gains unmeasured.
  if ((options & 0x10) != 0 && !GetCCTransferGain(r, 0)) return false;
  if ((options & 0x20) != 0 && !GetCCTransferGain(r, 1)) return false;
  if ((options & 0x80) != 0 && (!GetCCTransferGain(r, 2) || !GetCCTransferGain(r, 3))) return false;
  return true;
}

bool TrueCCOption(Q9Protocol::Q9TestResults& r) {
  const int32_t test = St().TestDac, stim = St().StimDac, mux = St().MuxAdc;
  Q9Set::InitHardware();
  Key("CC FeedThru");
  Q9Panel::SetMux(10);
  // Both switches of register 24 are set first and then go out with a single send.
  Q9Set::Set1Switch(24, 1, false);
  Q9Set::Set1Switch(24, 3, true);
  Q9Set::SendSwitchValue(24);
  Q9Set::Set1Switch(32, 3, true);
  Q9Set::SendSwitchValue(32);
  Q9Tester::GetAndWrite(stim, mux, r.ccFeedThru, false, kMuxRouted);
  if (!Q9Tester::TestSignal(stim, mux, 5.0, 5e-6, 1.0, false)) return false;

  ResetCCMode();
  Key("CCStepResponse ");
  Q9Panel::SetMux(15);
  Q9Panel::SetTestDacPath(1);
  double tau = 0, amplitude = 0, base = 0;
  // the items are judged by the values: a failed acquisition leaves them NaN, and they fail
  (void)Q9Measure::TimeConstant(test, mux, 0.1, 5e-6, 1, tau, amplitude, base, true, kMuxRouted);
  // One time-constant measurement supplies both step items: tau goes into the first, half of the
  // fitted base into the second.
  r.ccStepResponse[0].value = tau;
  r.ccStepResponse[1].value = base / 2;
  Protocol::WriteRealValue(r.ccStepResponse[0]);
  Protocol::WriteLn();
  Protocol::WriteGain(r.ccStepResponse[1]);
  if (!Q9Tester::TestSignal(test, mux, 0.1, 0.5e-3, 20, false)) return false;

  // The test DAC is taken off its path first, because GetCCTransfer drives the stimulus DAC and
  // should see its response alone.
  Q9Panel::SetTestDacPath(0);
  return GetCCTransfer(r);
}

bool FastCCOption(Q9Protocol::Q9TestResults& r) {
  const int32_t test = St().TestDac, stim = St().StimDac, mux = St().MuxAdc;
  Q9Set::InitHardware();
  Key("CC FeedThru");
  Q9Panel::SetTestDacPath(1);
  Q9Panel::SetMux(9);
  // The fast speed is on for the feed-through only. It is switched off again before the step
  // response, whose time constant is measured without it.
  Q9Set::CCFastSpeed(true);
  Q9Tester::GetAndWrite(test, mux, r.ccFeedThru, true, kMuxRouted);
  if (!Q9Tester::TestSignal(test, mux, 5.0, 5e-6, 1.0, false)) return false;

  Q9AD::SetDacReal(test, 0.0, true);
  Key("CCStepResponse ");
  Q9Set::CCFastSpeed(false);
  Q9Set::Set1Switch(32, 3, true);
  Q9Set::SendSwitchValue(32);
  Q9Panel::SetMux(9);
  KdrlBoards::Wait(0.1);
  double tau = 0, amplitude = 0, base = 0;
  // the items are judged by the values: a failed acquisition leaves them NaN, and they fail
  (void)Q9Measure::TimeConstant(test, mux, 0.1, 2e-3, 1, tau, amplitude, base, true, kMuxRouted);
  r.ccStepResponse[0].value = tau;
  r.ccStepResponse[1].value = -base / 2;
  Protocol::WriteRealValue(r.ccStepResponse[0]);
  Protocol::WriteLn();
  Protocol::WriteGain(r.ccStepResponse[1]);
  if (!Q9Tester::TestSignal(test, mux, 0.1, 0.5e-3, 20, false)) return false;

  Key("CCVmon");
  Q9Panel::SetMux(10);
  Q9Set::Set4Switches(33, 11);
  Q9Set::SendSwitchValue(33);
  double vmonBase = 0;
  // the items are judged by the values: a failed acquisition leaves them NaN, and they fail
  (void)Q9Measure::TimeConstant(test, mux, 0.1, 2e-3, 1, tau, amplitude, vmonBase, true, kMuxRouted);
  const double step = r.ccStepResponse[1].value;
  // The step item is -base / 2, so the halves and signs cancel and the result is vmonBase / base.
  // With both at -0.4 the step is 0.2 and the ratio -(-0.2 / 0.2) = 1. A zero step answers 0,
  // while a NaN step passes the test and keeps the item NaN.
  r.ccVmon.value = step != 0 ? -(vmonBase * 0.5 / step) : 0.0;
  Protocol::WriteGain(r.ccVmon);
  if (!Q9Tester::TestSignal(test, mux, 0.1, 0.5e-3, 20, false)) return false;

  Key("CCStimGain");
  Q9Panel::SetMux(9);
  // Releases the switch that was closed for the step response and the voltage-monitor item, so the
  // stimulus gains are measured without it.
  Q9Set::Set1Switch(32, 3, false);
  Q9Set::SendSwitchValue(32);
  KdrlBoards::Wait(0.1);
  struct Item {
    double amplitude;
    int32_t word;
  };
  // The high nibble of each word is the new value of register 33: 48 gives 3, 16 gives 1 and 0
  // gives 0, with register 32 at 0 throughout. The loop presets register 33 to 3, so the first
  // item leaves it unchanged and serves as the reference for the other two.
  static constexpr Item kItems[3] = {{1.0, 48}, {1.0, 16}, {0.4, 0}};
  double first = 0;
  for (int32_t i = 0; i < 3; ++i) {
    Q9Set::Set4Switches(33, 3);
    Q9Set::SendSwitchValue(33);
    KdrlBoards::Wait(0.1);
    if (i > 0) NewLine("      ");
    Q9AD::SetDacReal(stim, kItems[i].amplitude, false);
    const bool acquired = SwitchCourse(kItems[i].word, 10, 2e-3);
    ResetCCMode();
    // Sample 20 is ten samples after the strobe. The reading is scaled to one volt of stimulus
    // before the first item's value is subtracted: 2560 units at 3200 per volt and 0.4 V give 2,
    // less a first value of 0.1 gives 1.9. A failed first course makes all three items NaN.
    const double value =
        acquired ? gCourse[20] / (AdcUnitsPerVolt(mux) * kItems[i].amplitude) - first : kNoValue;
    if (i == 0) first = value;
    r.ccStim[i].value = value;
    Protocol::WriteGain(r.ccStim[i]);
    if (PauseAborted(mux, gCourse, 31)) return false;
  }
  return true;
}

// Unlike the two newer tests this one does not call InitHardware, so it works on the stimulus path
// as the caller left it. The step response measured first sets both the sample point and the
// reference for the monitor and stimulus items after it.
bool OldCCAmplifier(Q9Protocol::Q9TestResults& r) {
  const int32_t test = St().TestDac, stim = St().StimDac, mux = St().MuxAdc;
  Key("CC FeedThru");
  Q9Panel::SetTestDacPath(1);
  Q9Tester::GetAndWrite(test, mux, r.ccFeedThru, true, kMuxRouted);
  if (!Q9Tester::TestSignal(test, mux, 5.0, 5e-6, 0.1, false)) return false;

  // the step of the test current at points 12 and 16 after the switch
  Key("CCStepResponse ");
  Q9Panel::SetTestDacPath(1);
  Q9Panel::SetMux(9);
  Q9AD::SetDacReal(test, 1.0, true);
  Q9Set::CCScale(0);
  // a failed course makes both step values NaN: the items fail
  (void)SwitchCourse(4, 10, 100e-6);
  ResetCCMode();
  r.ccStepResponse[0].value = StepValue(12);
  r.ccStepResponse[1].value = StepValue(16);
  Protocol::WriteRealValue(r.ccStepResponse[0]);
  NewLine("                 ");
  Protocol::WriteRealValue(r.ccStepResponse[1]);

  if (TestBase::Pausing) {
    // the operator watches the step until Continue
    Q9TestGraphics::Activate(false, false, true, false, false);
    // The step values are already in the record, so repeating the course here changes only the
    // buffer and the plot. Each pass sets the test DAC and the switch word again because
    // ResetCCMode ended the previous one.
    while (!Q9TestGraphics::DoContinue()) {
      if (Q9TestGraphics::DoAbort()) {
        Q9TestGraphics::Activate(false, false, false, false, false);
        return false;
      }
      Q9AD::SetDacReal(test, 1.0, true);
      const bool acquired = SwitchCourse(4, 10, 100e-6);
      ResetCCMode();
      if (!acquired) break;  // reported by the interface: nothing to show
      if (TestBase::DataPlotting) {
        const double range = 5.0 * AdcUnitsPerVolt(mux);
        Q9TestGraphics::PlotData(-range, range, kCourse, gCourse, true);
      }
    }
    Q9TestGraphics::Activate(false, false, false, false, false);
  }

  int32_t point = 16;
  // A step beyond 2 V already at sample 12 moves all later readings to that sample, and its value
  // replaces the second item so that reference and readings come from the same time. A NaN fails
  // the comparison and leaves the point at 16.
  if (std::fabs(r.ccStepResponse[0].value) > 2) {
    TestIO::WriteString(Strings::CStr::Z("### Short CC time constants? ###"));
    TestIO::WriteLn();
    point = 12;
    r.ccStepResponse[1] = r.ccStepResponse[0];
  }
  const double reference = r.ccStepResponse[1].value;
  // Later items are expressed as a fraction of the test-current step: 1.9 V against a reference of
  // 2 V gives 0.95. With a reference of 0.1 V or less, or NaN, the plain value is kept, which
  // avoids dividing by almost nothing.
  auto relative = [reference](double value) { return std::fabs(reference) > 0.1 ? value / reference : value; };

  Key("CCVmon");
  Q9AD::SetDacReal(test, 1.0, true);
  Q9Panel::SetMux(10);
  // Register 33 starts at 10, and the word 132 (0x84) latches 8 into it and 4 into register 32, so
  // both registers change at the strobe. Afterwards register 33 is set to 2.
  Q9Set::Set4Switches(33, 10);
  Q9Set::SendSwitchValue(33);
  // a failed course gives the NaN of StepValue: the item fails
  (void)SwitchCourse(132, 10, 100e-6);
  Q9Set::Set4Switches(33, 2);
  Q9Set::SendSwitchValue(33);
  r.ccVmon.value = relative(StepValue(point));
  Protocol::WriteGain(r.ccVmon);
  if (PauseAborted(mux, gCourse, 31)) return false;

  Key("CCStim");
  Q9Panel::SetMux(9);
  // With the test DAC at zero the steps that follow come from the stimulus DAC.
  Q9AD::SetDacReal(test, 0.0, true);
  struct Item {
    uint16_t scale;
    double amplitude;
    int32_t word;
  };
  // Each scale is paired with its own amplitude and switch word: 4, 12 and 28 put 4, 12 and 12
  // into register 32 and 0, 0 and 1 into register 33. Dividing by the amplitude makes the items
  // comparable: 5 V at 10 V is 0.5, and against a reference of 2 it is stored as 0.25.
  static constexpr Item kItems[3] = {{0, 1.0, 4}, {1, 10.0, 12}, {3, 2.0, 28}};
  for (int32_t i = 0; i < 3; ++i) {
    if (i > 0) NewLine("      ");
    Q9Set::CCScale(kItems[i].scale);
    Q9AD::SetDacReal(stim, kItems[i].amplitude, false);
    // a failed course gives the NaN of StepValue: the item fails
    (void)SwitchCourse(kItems[i].word, 10, 100e-6);
    ResetCCMode();
    r.ccStim[i].value = relative(StepValue(point) / kItems[i].amplitude);
    Protocol::WriteGain(r.ccStim[i]);
    if (PauseAborted(mux, gCourse, 31)) return false;
  }
  return true;
}

bool CCTrack(Q9Protocol::Q9TestResults& r) {
  if ((Options() & 0x100) == 0) return true;
  if (!Q9TestProbe::Request500MOhmResistor()) return false;
  const int32_t stim = St().StimDac, mux = St().MuxAdc;
  Q9Set::InitHardware();
  Q9Panel::SetCCTrackTau(0);
  Q9Panel::SetCCTrackHold(0);
  Q9Panel::SetCCGain(0);
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Q9Panel::SetMux(10);
  Q9Set::HFCompSwitches(0);
  Key("CCTracking");
  // the record holds six values: the count read from a range file is
  // brought into them
  const int32_t last = std::min<int32_t>(r.ccTrackCount, Q9Protocol::kCCTrackValues - 1);
  // The count is the highest index and not a number of steps, so the loop includes it: 5 runs all
  // six entries of kTrackSteps.
  for (int32_t i = 0; i <= last; ++i) {
    const TrackStep& step = kTrackSteps[i];
    NewLine(step.text);
    // Tracking first returns to a hold of 0 with the shortest constant, or with tracking off for
    // the first entry, so the slow constants do not start from the remains of the step before.
    // Only then is the constant under test selected and the hold stepped to 0.1.
    Q9Panel::SetCCTrackHold(0);
    Q9Set::CCTrackTau(i == 0 ? 0 : 1);
    KdrlBoards::Wait(2);
    Q9Set::CCTrackTau(i);
    Q9Panel::SetCCTrackHold(0.1);
    KdrlBoards::Wait(0.01);
    const double start = -Q9AD::ReadAdcReal(mux, kMuxRouted);
    // A refused read (NaN, reported by the front) fails the test: no rate
    // is taken from it.
    if (std::isnan(start)) return false;
    const RealTime::ProgramTime t0 = TestIO::Now();
    double change = 0, elapsed = 0;
    // Ends at the threshold or at the time limit, whichever comes first, and either way the rate
    // is change over elapsed time. For Tau3, 0.2 V reached after 4 s gives 0.05 V/s, and 0.1 V at
    // the 10 s limit gives 0.01 V/s. The NaN check is needed inside the loop because a NaN would
    // otherwise end it like a reached threshold.
    do {
      Mouse::SetWaitCursor();
      change = -Q9AD::ReadAdcReal(mux, kMuxRouted) - start;
      if (std::isnan(change)) return false;
      elapsed = static_cast<double>(TestIO::Now() - t0);
    } while (std::fabs(change) < step.threshold && elapsed < step.timeLimit);
    r.ccTracking[i].value = elapsed > 0 ? change / elapsed : 0.0;
    Protocol::WriteRealValue(r.ccTracking[i]);
    if (!Q9Tester::TestSignal(stim, mux, 1.0, 5e-6, 1.0, false)) return false;
  }
  Q9Set::CCTrackTau(0);
  Q9Panel::SetCCTrackHold(0);
  Q9Panel::SetMux(5);
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  Q9Panel::SetCCTrackTau(0);
  return true;
}

// ---- CC stimulus offsets ----

bool CCStimOffsets() {
  // Only this option bit decides the method. The new one needs the run's mux offset as its target,
  // so MuxOffset must have been measured before this call.
  if ((Options() & 0x100) != 0) return NewCCStimOffsets(Q9AutoCal::MuxOffset);
  return OldCCStimOffsets();
}

bool NewCCStimOffsets(double target) {
  Q9Set::InitHardware();
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Q9Panel::SetMux(14);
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
      // The search works on a real number, but the DAC receives its truncated code, and that code
      // is what the report line shows next to the mean.
      const uint16_t sent = Trunc12(x);
      Q9Set::CCOffsetDac(sent);
      KdrlBoards::Wait(0.1);
      const double mean = MuxMean();
      // Checked before the search is advanced, so a reading that is not finite never steers it.
      // Gains finished earlier keep their new values in the record.
      if (!std::isfinite(mean)) {
        // The read failed (the interface reported it): no offset was found
        // for this gain, and none is kept.
        TestIO::WriteLn();
        Q9Panel::SetMode(Q9Types::kVoltageClamp);
        return false;
      }
      LinSearch::Next(x, mean - target, search);
      TestIO::WriteString("   ");
      TestIO::WriteInt(sent, 6);
      TestIO::WriteLn();
    }
    Q9Measure::DataArrayInfo("Mean");
    // The stored code comes from the position where the search stopped, converted like the codes
    // sent during it, and is put on the DAC as well.
    const uint16_t value = Trunc12(x);
    Q9Set::CCOffsetDac(value);
    TestIO::WriteString(" iterations:");
    TestIO::WriteInt(steps, 3);
    TestIO::WriteLn();
    TestIO::WriteInt(value, 6);
    TestIO::WriteString("   ");
    // Reports the distance from mid-scale at 0.15 mV per DAC unit: code 2148 shows as 15.0 mV.
    TestIO::WriteRealFixed((value - 2048) * 0.15, 10, 1);
    TestIO::WriteString(" mV");
    Cal().CCOffsetDacs[gain] = value;
  }
  TestIO::WriteLn();
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  return St().Mode == Q9Types::kVoltageClamp;
}

bool OldCCStimOffsets() {
  const int32_t stim = St().StimDac;
  Q9Panel::SetTestDacPath(1);
  Q9AD::SetDacReal(St().TestDac, 0.0, true);
  // a failed read (reported by the interface) finds no offset
  if (Q9AutoCal::SimpleProbeOffset() < 0) return false;
  Q9Panel::SetMux(10);
  int32_t previous = 0;
  for (int32_t s = 0; s < 2; ++s) {
    TestIO::WriteString(Strings::CStr::Z(s == 0 ? " CCx1" : " CCx10"));
    Q9Set::CCScale(s == 0 ? 1 : 3);
    TestIO::WriteLn();
    // the present data of the pair with register 32 made 12
    const int32_t word = (Q9Set::SwitchValueToSend(kSwitchPair) & 0xF0) | 12;
    BinSearch::BinSearchState search;
    BinSearch::Init(-3200, 3200, 128, 1, search);
    // The first scale starts at 0. The x10 scale starts at a tenth of the x1 result, so 800 leads
    // to 80.
    int32_t x = previous / 10;
    int32_t steps = 0;
    while (steps < 21 && !search.Done) {
      ++steps;
      Q9AD::SetDac(stim, x, false);
      if (!SwitchCourse(word, 11, 20e-3)) {
        // The interface reported the failed acquisition: no offset was
        // found, and none is kept.
        ResetCCMode();
        TestIO::WriteLn();
        return false;
      }
      ResetCCMode();
      // a reading driven to the rail by sample 30 is judged right after the
      // switch instead
      const bool late = std::abs(gCourse[30] / 2) >= 15000;
      // The search gets only a yes or no, whether the reading is below 3 units, and narrows x
      // towards the point where that answer changes.
      BinSearch::Next(x, (late ? gCourse[12] : gCourse[30]) < 3, search);
    }
    TestIO::WriteInt(steps, 4);
    TestIO::WriteString(" iterations");
    Cal().StimDacOffsetsCC[s] = static_cast<int16_t>(std::clamp(x, -3200, 3200));
    TestIO::WriteString(" CCStimDacOffset = ");
    TestIO::WriteInt(x, 6);
    TestIO::WriteString("   (");
    // Converts DAC units to millivolts: at 3200 units per volt, 320 units are 100 mV.
    TestIO::WriteRealFixed(1000.0 * x / DacUnitsPerVolt(stim), 6, 1);
    TestIO::WriteString(" mV)");
    TestIO::WriteLn();
    previous = x;
  }
  return true;
}

// Only reports and leaves the scale record alone. At each gain the present reading is taken before
// the DAC goes to its two ends, since those codes replace the setting it depends on.
void GetCCOffsetRange(double target) {
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Q9Panel::SetMux(14);
  for (int32_t gain = 0; gain < 4; ++gain) {
    Q9Panel::SetCCGain(gain);
    Q9Set::HFCompSwitches(0);
    TestIO::WriteLn();
    TestIO::WriteString(Strings::CStr::Z(kGainText[gain]));
    TestIO::WriteLn();
    KdrlBoards::Wait(0.1);
    const double m = MuxMean() - target;
    Q9Set::CCOffsetDac(0);
    KdrlBoards::Wait(0.1);
    const double low = MuxMean() - target;
    Q9Set::CCOffsetDac(4095);
    KdrlBoards::Wait(0.1);
    const double high = MuxMean() - target;
    TestIO::WriteRealFixed(1000 * m, 7, 1);
    TestIO::WriteString(" mV, range =");
    // The span is the difference of the two end readings, so the target cancels out: -300 mV and
    // 310 mV give 610 mV.
    TestIO::WriteRealFixed(1000 * (high - low), 7, 1);
    TestIO::WriteString(" mV :");
    TestIO::WriteRealFixed(1000 * low, 7, 1);
    TestIO::WriteString(" -> ");
    TestIO::WriteRealFixed(1000 * high, 7, 1);
  }
  TestIO::WriteLn();
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the other modules are initialised, so a call that comes back here during their
  // start-up returns at once.
  gInitialized = true;
  Protocol::ModuleInit();
  Q9Generator::ModuleInit();
  Q9TestGraphics::ModuleInit();
  Q9Measure::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Set::ModuleInit();
  KdrlBoards::ModuleInit();
  TestIO::ModuleInit();
  LinSearch::ModuleInit();
  BinSearch::ModuleInit();
}

}  // namespace Q9CCTest
