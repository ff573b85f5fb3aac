// Q9Tester: see Q9Tester.h.
#include "amplifier/q9calibration/Q9Tester.h"

#include <cmath>
#include <limits>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9calibration/Q9ChirpReal.h"
#include "amplifier/q9calibration/NoiseDensityReal.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/Q9CCTest.h"
#include "amplifier/q9calibration/Q9CalHF.h"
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
#include "amplifier/q9core/Q9Scale.h"
#include "numerics/VectorReal.h"
#include "platform/HostSystem.h"
#include "ui/windows/Mouse.h"

namespace Q9Tester {

// MuxTransfer is the calibration of the mux path itself, in the order of kMuxSteps. CheckMux fills
// it, and the Correct functions then take the offset of record 0 and the gain and offset of record
// 2 out of later readings. Until CheckMux has run on the active board these numbers do not belong
// to it, so a step measures nothing through the mux before that call.
Protocol::TransferRecord MuxTransfer[4];
// The work arrays below have one element more than the bound passed with them (1025 for 1024, 4097
// for 4096): the callee gets the highest index, not the length. They are shared scratch space, so
// a response must be evaluated before the next chirp overwrites it. BigChirp and ChirpArray are
// separate because ChirpViaImon divides the one by the other.
float ChirpArray[1025];
float BigChirp[4097];
int16_t IntArray[4097];
int16_t DisplayData[1025];
char RangeVersion[40];

namespace {

// The register image of the active board, one line per eight registers.
void WriteRegisters() {
  // The inner bound is tested twice so that a register count that is not a multiple of eight gives
  // a short last line instead of a read past SwitchState.
  for (int32_t row = 0; row < Q9Types::kRegisters; row += 8) {
    std::string line = "R" + std::to_string(row) + ":";
    for (int32_t i = row; i < row + 8 && i < Q9Types::kRegisters; ++i)
      line += " " + std::to_string(Q9Set::SwitchState[i]);
    TestIO::WriteLine(Strings::CStr::Of(line));
  }
}

// One measurement of the mux: the channel, whether the x64 amplifier is switched in, and the drive
// in volts.
struct MuxStep {
  int32_t channel;
  bool x64;
  double amplitude;
};
// The order is fixed, because the Correct functions address the results by index: 0 for the offset
// of channel 5 and 2 for channel 13 at x1. The last step drives 0.1 V because x64 makes 6.4 V of
// it, while the 8 V of the other steps would ask for 512 V.
constexpr MuxStep kMuxSteps[4] = {{5, false, 8.0}, {5, true, 8.0}, {13, false, 8.0}, {13, true, 0.1}};

// The value of an item whose acquisition failed (the interface reported
// it): no number a path could give, so that the item is judged failed.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// A corner and Q that could not be measured: the acquisition failed.
void FailFQ(Protocol::FQRecord& fq) {
  TestIO::WriteString(Strings::CStr::Z("Error in Chirp Acquire"));
  TestIO::WriteLn();
  // NaN makes every comparison with a limit false, so a check of the form "inside min and max"
  // fails. A zero would not do, since it could lie within the limits of some item.
  fq.fo.value = fq.q.value = kNoValue;
}

}  // namespace

// Puts the program into tester mode and keeps the previous settings in the caller's record, which
// must be handed to SetEnd afterwards. A nested use needs a record of its own, or the outer
// settings are lost. The register writer installed here is not part of the record and stays
// installed after SetEnd.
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

// Picks an output for the trigger that disturbs neither the driven path nor the test and stimulus
// outputs. TestDac may be negative, so its magnitude is compared with the channel numbers. With
// TestDac -1, StimDac 0 and dac 0, channels 0 and 1 are skipped and 2 is returned. When no channel
// is free the result is 0.
int32_t TriggerDac(int32_t dac) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  int32_t testDac = s.TestDac < 0 ? -s.TestDac : s.TestDac;
  for (int32_t d = 0; d < VrlBase::NumberDacChannels; ++d)
    if (d != dac && d != testDac && d != s.StimDac) return d;
  return 0;
}

// Lets the user look at the path just measured, and is also the abort point between items. FALSE
// means that the whole step must end, which is why the callers return at once. The records are
// already written by then, so nothing shown here changes a result. The unnamed last argument has
// no effect.
bool TestSignal(int32_t dac, int32_t adc, double amplitude, double interval, double displayScale, bool) {
  Mouse::SetWatchCursor();
  if (TestBase::WriteState && Protocol::WriteStateProc != nullptr) Protocol::WriteStateProc();
  // Without pausing nothing is generated or drawn: the call just stops the generator and passes on
  // a pending abort. CheckMux relies on this to run the mux steps straight through.
  if (!TestBase::Pausing) {
    Q9Generator::Stop();
    return !Q9TestGraphics::Abort(false);
  }
  int32_t trigger = TriggerDac(dac);
  double unitsPerVolt = adc >= 0 && adc < VrlBase::kAdcCodes ? VrlBase::AdcUnitsPerVolt[adc] : 3200.0;
  // displayScale is the gain expected of the path, so the plot range follows the expected output
  // and not the drive. With 3200 units per volt, 5 V at a scale of 0.1 gives 1600 units and axes
  // of -2400 to 2400; 0.5 V at a scale of 10 gives 16000 units and axes of -24000 to 24000.
  double range = amplitude * displayScale * unitsPerVolt;
  Q9TestGraphics::Activate(false, false, true, true, false);
  bool generatorOn = false, enabled = false, plotting = false, newPicture = true;
  while (!Q9TestGraphics::DoAbort() && !Q9TestGraphics::DoContinue()) {
    Mouse::SetWatchCursor();
    // The local flag follows the generator button. The first change also enables sampling, so
    // nothing is acquired until the user has switched the generator on once. After it is switched
    // off again the sampling goes on with amplitude 0, which shows the resting path. Each change
    // re-reads the plotting choice and starts a new picture.
    if (Q9TestGraphics::GeneratorOn() != generatorOn) {
      generatorOn = !generatorOn;
      plotting = TestBase::DataPlotting;
      newPicture = true;
      enabled = true;
    }
    if (!enabled) continue;
    if (!Q9Generator::StimAndSample(dac, trigger, adc, generatorOn ? amplitude : 0.0, interval, 256, DisplayData,
                                    1024)) {
      // the interface reported the failed acquisition: nothing to show,
      // and the path is not looked at further
      Q9Generator::Stop();
      Q9TestGraphics::Activate(false, false, false, false, false);
      return false;
    }
    if (plotting) {
      Q9TestGraphics::PlotData(-1.5 * range, 1.5 * range, 256, DisplayData, newPicture);
      newPicture = false;
    }
  }
  Q9Generator::Stop();
  Q9TestGraphics::Activate(false, false, false, false, false);
  return !Q9TestGraphics::DoAbort();
}

// For single readings taken through the mux that have no gain to correct: just the offset of
// channel 5 is removed.
void CorrectMuxOffset(double& value) { value -= MuxTransfer[0].offset.value; }

// Takes the mux out of a reading of a DC-coupled path. The gain is divided first because the
// offset line needs the corrected gain: the source's own offset reaches the output multiplied by
// it. With mux gain 0.5, a raw gain of 1.0 becomes 2.0; with raw offset 0.010 and mux offsets
// 0.002 (record 0) and 0.003 (record 2), the result is 0.010 - 0.002 - 2.0 * 0.001 = 0.006.
void CorrectGainAndOffset(Protocol::TransferRecord& t) {
  t.gain.value /= MuxTransfer[2].gain.value;
  t.offset.value = t.offset.value - MuxTransfer[0].offset.value -
                   t.gain.value * (MuxTransfer[2].offset.value - MuxTransfer[0].offset.value);
}

// The variant for paths that do not carry the source's DC level: the gain is divided as before,
// but the offset loses just the mux's own share, with no term that grows with the gain.
void CorrectACGainAndOffset(Protocol::TransferRecord& t) {
  t.gain.value /= MuxTransfer[2].gain.value;
  t.offset.value -= MuxTransfer[0].offset.value;
}

// The common measurement of one path: offset and noise with the DAC at zero, then the gain with 5
// V. The zero and the wait must precede the mean, or the previous signal would be counted as
// offset. A muxSource of 0 means that the signal does not pass the mux, so it is left uncorrected;
// any other value needs a preceding CheckMux. Paths that 5 V would overdrive are measured step by
// step by their callers instead.
void GetAndWrite(int32_t dac, int32_t adc, Protocol::TransferRecord& t, bool testDac, int32_t muxSource) {
  Q9AD::SetDac(dac, 0, testDac);
  KdrlBoards::Wait(0.1);
  Q9Measure::MeanAndRms(adc, 5e-5, 512, t.offset.value, t.noise.value, muxSource);
  t.gain.value = Q9Measure::Gain(dac, adc, 5.0, testDac, muxSource);
  if (muxSource != 0) CorrectGainAndOffset(t);
  Protocol::WriteTransfer(t);
}

// Measures the four mux steps into the given records. It initializes the hardware first, so
// settings made before the call do not survive it. FALSE means either an abort by the user or a
// channel 13 gain too far from 1 to serve as a divisor for later readings.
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
    // Unlike GetAndWrite, the raw values are kept here: these records are the correction, so they
    // must not be corrected by themselves.
    t.gain.value = Q9Measure::Gain(s.TestDac, s.MuxAdc, step.amplitude, true, 1);
    Q9AD::SetDac(s.TestDac, 0, true);
    KdrlBoards::Wait(0.1);
    Q9Measure::MeanAndRms(s.MuxAdc, 5e-5, 512, t.offset.value, t.noise.value, 1);
    if (write) Protocol::WriteTransfer(MuxTransferAsJudged(transfers, i));
    // The x64 step is drawn for its amplified size only where the option bit is set: 0.1 V then
    // counts as 6.4 V, or 20480 units at 3200 per volt. Without the option the signal stays at 0.1
    // V and the plot at x1.
    double scale = i == 3 && (Q9Base::HardwareVersion & 1) != 0 ? 64.0 : 1.0;
    if (!TestSignal(s.TestDac, s.MuxAdc, step.amplitude, 5e-6, scale, false)) return false;
  }
  Q9Panel::SetMux(5);
  double gain = transfers[2].gain.value;
  // Written as a negated inside test so that a NaN gain fails too; "below 0.7 or above 1.4" would
  // let it pass. Just record 2 is tested because it is the one the corrections divide by.
  if (!(gain >= 0.7 && gain <= 1.4)) {
    TestIO::WriteString(Strings::CStr::Z("StimDac to Mux: Gain should be 1.0; is "));
    TestIO::WriteRealFixed(gain, 10, 2);
    TestIO::WriteLn();
    return false;
  }
  return true;
}

// Refreshes MuxTransfer without stopping at the display. Pausing is put back whatever the outcome.
// Since Mux initializes the hardware and ends a good run on channel 5, the test steps select their
// paths after this call, not before it.
bool CheckMux() {
  bool pausing = TestBase::Pausing;
  TestBase::Pausing = false;
  bool ok = Mux(MuxTransfer, false);
  TestBase::Pausing = pausing;
  return ok;
}

// Delay, amplitude and base level of the stimulus path, from a square wave of 40 points per cycle
// averaged over ten cycles. tau is in the units that DelayTime returns and still contains the
// delay of the whole path; CFastAndSlow subtracts a reference from it.
void MeasureDelay(int32_t start, double amplitude, double& tau, double& amp, double& base) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double interval = 5e-6;
  double volts = amplitude;
  int32_t units = Vrl::VoltsToDacUnits(s.StimDac, volts);
  ADMeasure::MakeSquareWave(units, 40, 14, ADMeasure::DataArray, ADMeasure::kHigh);
  if (!Q9AD::StimAndSample(s.StimDac, s.MuxAdc, interval, ADMeasure::DataArray, ADMeasure::kHigh, IntArray, 4096,
                           1200, false, 1)) {
    // the interface reported the failed acquisition: no delay was measured
    tau = amp = base = kNoValue;
    return;
  }
  ADMeasure::AverageCycles(40, 10, IntArray, 4096, ADMeasure::SumArray, ADMeasure::kHigh, ADMeasure::AvgArray,
                           ADMeasure::kHigh);
  tau = ADMeasure::DelayTime(ADMeasure::SumArray, ADMeasure::kHigh, start, 40, s.StimDac, s.MuxAdc, interval);
  double perVolt = s.StimDac >= 0 && s.StimDac < VrlBase::kDacCodes ? VrlBase::DacUnitsPerVolt[s.StimDac] : 3200.0;
  double denominator = perVolt * volts;
  double sum0 = ADMeasure::SumArray[0], sum10 = ADMeasure::SumArray[10];
  // Points 0 and 10 of the cycle stand for the two levels, and SumArray holds sums of ten cycles,
  // hence the factors 10 and 20. For 5 V at 3200 units per volt the denominator is 16000; sums of
  // 0 and 80000 then give an amplitude of 80000 / 160000 = 0.5 and a base of 80000 / 320000 =
  // 0.25. A zero drive gives 0 instead of a division by zero.
  amp = denominator != 0 ? (sum10 - sum0) / (denominator * 10) : 0.0;
  base = denominator != 0 ? (sum10 + sum0) / (denominator * 20) : 0.0;
}

namespace {

void Key(const char* key) { Protocol::PutString(Strings::CStr::Z(key)); }

void Note(const char* text) {
  TestIO::WriteString(Strings::CStr::Z(text));
  TestIO::WriteLn();
}

// The stimulus filter's response for one switch setting: a chirp from the
// stimulus DAC through the inverting stimulus path to the mux.
void StimulusFilterResponse(Protocol::FQRecord& fq) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double interval = 5e-6, units = 0;
  if (!Q9ChirpReal::AcquireAverage(s.StimDac, s.MuxAdc, 5.0, interval, 256, 1, 15, ChirpArray, 1024, IntArray, 4096,
                                   units, false, 1)) {
    // A FALSE result has two meanings. A failed acquisition leaves no data, so the record gets NaN
    // and the evaluation is skipped; a saturated one is just noted, and its response is evaluated
    // like any other.
    if (ChirpReal::AcquisitionFailed) {
      FailFQ(fq);
      Protocol::WriteFQ(fq);
      return;
    }
    Note("Saturation in Chirp.Acquire");
  }
  // The negation undoes the inversion of the path. Without it the phase would be off by 180
  // degrees and the search for -90 degrees would stop at the wrong frequency.
  VectorReal::Scale(ChirpArray, ChirpArray, 256, -1.0, 0.0);
  ChirpReal::TransformResponse(256, units, -270, s.StimDac, s.MuxAdc, interval, ChirpArray, 1024);
  if (TestBase::DataPlotting)
    Q9TestGraphics::PlotGainAndPhase(256, ChirpArray, interval, Q9TestGraphics::TopWindow, Q9TestGraphics::BottomWindow);
  double fo = 0, q = 0;
  // The two searches share fo: the phase search supplies q and a first fo, then the -3 dB search
  // replaces fo. Their order therefore decides which corner is recorded.
  if (!ChirpReal::FindCornerFrequencyAndQ(interval, 256, ChirpArray, 1024, -90, 1000, fo, q))
    Note("Error in FindCornerFrequencyAndQ");
  if (!ChirpReal::FindMinus3db(interval, 256, ChirpArray, 1024, 1000, fo)) Note("Error in FindMinus3db");
  fq.fo.value = fo;
  fq.q.value = q;
  Protocol::WriteFQ(fq);
}

}  // namespace

// Tests the stimulus chain from its buffer onward, each item building on switch settings left by
// the one before, so items cannot be moved or dropped without checking what the next one expects.
// TRUE means that the step ran to its end; whether the values are good is judged by the Write
// calls.
bool StimulusPath(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const int32_t test = s.TestDac, stim = s.StimDac, mux = s.MuxAdc;
  Q9Set::InitHardware();
  if (!CheckMux()) return false;
  ChirpReal::MakeChirp(256, ChirpArray, 1024);
  Q9Panel::SetTestDacPath(3);

  Key("Stim Buffer");
  Q9Panel::SetMux(11);
  GetAndWrite(test, mux, r.stimBuffer, true, 1);
  if (!TestSignal(test, mux, 3.0, 5e-6, 1, false)) return false;

  Key("Stim Scaling");
  Q9Panel::SetTestDacPath(3);
  Q9Panel::SetMux(10);
  Q9Panel::SetStimFilter(false);
  for (int32_t i = 0; i < 2; ++i) {
    // The first pass has the scaling DAC at 0, the second at its full 255, with the other argument
    // kept at 128.
    Q9Set::StimScaleDacs(static_cast<uint16_t>(255 * i), 128);
    GetAndWrite(test, mux, r.stimScaling[i], true, 1);
    if (!TestSignal(test, mux, 3.0, 5e-6, 1, false)) return false;
  }

  Key("Stim Dac And Filter");
  Q9Panel::SetStimScale(0);
  for (int32_t i = 0; i < 2; ++i) {
    Q9Panel::SetStimFilter(i != 0);
    // From here the stimulus DAC is the source instead of the test DAC, hence the testDac argument
    // of false.
    GetAndWrite(stim, mux, r.stimDacAndFilter[i], false, 1);
    if (!TestSignal(stim, mux, 3.0, 5e-6, 1, false)) return false;
  }

  Key("Stim Filter");
  if (TestBase::DataPlotting)
    Q9TestGraphics::AxesForGainAndPhase(256, 5e-6, 1, -3, -270, Q9TestGraphics::TopWindow,
                                        Q9TestGraphics::BottomWindow);
  for (int32_t i = 0; i < 2; ++i) {
    Q9Set::StimFilter(i != 0);
    StimulusFilterResponse(r.stimFilter[i]);
    if (!TestSignal(stim, mux, 5.0, 5e-6, 1, false)) return false;
  }

  Key("G-Leak");
  Q9Set::InitHardware();
  Q9Panel::SetTestDacPath(2);
  Q9Set::TestDacOutAmpShunt(true);
  Q9Set::CCMode(false);
  Q9Set::CCFastSpeed(false);
  Q9Set::StimFilter(true);
  Q9Panel::SetMux(14);
  for (int32_t i = 0; i < 2; ++i) {
    // Both passes aim at the same output: with the switch off 5 V are expected at x1, with it on
    // 0.5 V at x10. The display scale of 5 / amplitude gives 1 and 10 accordingly. GetAndWrite is
    // not used because its fixed 5 V would be ten times too much for the second pass.
    double amplitude = i == 0 ? 5.0 : 0.5;
    Q9Panel::SetGain(0);
    Q9Set::GLeakDac(4095);
    Q9Set::GLeakSwitch(i != 0);
    KdrlBoards::Wait(0.1);
    Protocol::TransferRecord& t = r.gLeak[i];
    t.gain.value = Q9Measure::Gain(stim, mux, amplitude, false, 1);
    Q9Measure::MeanAndRms(mux, 5e-5, 512, t.offset.value, t.noise.value, 1);
    CorrectGainAndOffset(t);
    Protocol::WriteTransfer(t);
    if (!TestSignal(stim, mux, amplitude, 5e-6, 5.0 / amplitude, false)) return false;
  }

  Key("G-Leak FeedThru");
  Q9Panel::SetTestDacPath(1);
  Q9Set::TestDacOutAmpShunt(false);
  Q9Set::Set1Switch(27, 2, false);
  Q9Set::Set1Switch(27, 3, false);
  Q9Set::SendSwitchValue(27);
  Q9Panel::SetMux(14);
  // With the DAC at 0 and the sensitive switch setting on, what still arrives is feed-through.
  // Only a gain is stored, so there is no offset to correct.
  Q9Set::GLeakDac(0);
  Q9Set::GLeakSwitch(true);
  r.gLeakFeedThru.value = Q9Measure::Gain(stim, mux, 8.0, false, 1);
  Protocol::WriteRealValue(r.gLeakFeedThru);
  if (!TestSignal(stim, mux, 5.0, 5e-6, 0.1, false)) return false;

  Key("V-ref");
  Q9Panel::SetMux(0);
  GetAndWrite(stim, mux, r.vRef, false, 1);
  if (!TestSignal(stim, mux, 5.0, 5e-6, 0.1, false)) return false;

  if ((Q9Base::HardwareVersion & 0x4000) != 0) {
    Key("V-ref_x2");
    Q9Panel::SetMux(0);
    Q9Set::VrefX2(true);
    GetAndWrite(stim, mux, r.vRefX2, false, 1);
    if (!TestSignal(stim, mux, 5.0, 5e-6, 0.1, false)) return false;
    Q9Set::VrefX2(false);
  }

  Key("Vp Offset Dac");
  {
    Protocol::SpanRecord& span = r.vpOffsetDac;
    double noise = 0;
    // Full scale, zero and centre, stored as max, min and offset. The centre comes last on
    // purpose: it leaves the DAC in its neutral position for the items that follow.
    const uint16_t codes[3] = {4095, 0, 2048};
    Protocol::TestValueRecord* into[3] = {&span.max, &span.min, &span.offset};
    for (int32_t i = 0; i < 3; ++i) {
      Q9Set::VpOffsetDac(codes[i]);
      KdrlBoards::Wait(0.1);
      double rms = 0;
      Q9Measure::MeanAndRms(mux, 5e-5, 512, into[i]->value, rms, 1);
      // The span has a single noise value, the largest of the three: readings of 0.2, 0.5 and 0.3
      // store 0.5.
      if (i == 0 || rms > noise) noise = rms;
    }
    span.noise.value = noise;
    Protocol::WriteSpan(span);
  }

  Key("Stim to 10pF");
  Q9Panel::SetMux(2);
  r.stimTo10pF.value = Q9Measure::Gain(stim, mux, 8.0, false, 1);
  Protocol::WriteGain(r.stimTo10pF);
  if (!TestSignal(stim, mux, 5.0, 5e-6, 0.1, false)) return false;

  // Units with the reference gain trim end here with success, so their rSeries and rsCompTau
  // records are left untouched.
  if (Q9Panel::HasRefGainTrim()) return true;

  Key("R Series");
  Q9Set::GainTrimDac(2048);
  Q9Panel::SetMux(0);
  Q9Panel::SetTestDacPath(1);
  Q9Set::RsCompOn(true);
  Q9Set::RsCompSlow(false);
  Q9Set::RsCompSwitch(false);
  Q9Set::RsCompDac(0);
  // Four states in sequence: on with the DAC at 0, off with the DAC at full scale, on at full
  // scale, and finally full scale with the extra switch. The DAC value set for the second state is
  // what the later two are measured with.
  GetAndWrite(test, mux, r.rSeries[0], true, 1);
  if (!TestSignal(test, mux, 5.0, 5e-6, 0.1, false)) return false;
  Q9Set::RsCompDac(4095);
  Q9Set::RsCompOn(false);
  GetAndWrite(test, mux, r.rSeries[1], true, 1);
  if (!TestSignal(test, mux, 5.0, 5e-6, 0.1, false)) return false;
  Q9Set::RsCompOn(true);
  GetAndWrite(test, mux, r.rSeries[2], true, 1);
  if (!TestSignal(test, mux, 3.0, 5e-6, 0.1, false)) return false;
  Q9Set::RsCompSwitch(true);
  KdrlBoards::Wait(0.02);
  {
    Protocol::TransferRecord& t = r.rSeries[3];
    Q9Measure::MeanAndRms(mux, 5e-5, 512, t.offset.value, t.noise.value, 1);
    // The last state is driven with 0.5 V instead of the 5 V of GetAndWrite, so its parts are
    // spelled out here; the correction must still come after both readings.
    t.gain.value = Q9Measure::Gain(test, mux, 0.5, true, 1);
    CorrectGainAndOffset(t);
    Protocol::WriteTransfer(t);
  }
  if (!TestSignal(test, mux, 0.3, 5e-6, 0.5, false)) return false;

  Key("Rs comp tau");
  for (int32_t i = 0; i < 2; ++i) {
    Q9Set::RsCompSlow(i != 0);
    double interval = i == 0 ? 5e-6 : 1e-5;
    Protocol::ExponentialRecord& e = r.rsCompTau[i];
    // A response that cannot be fitted is recorded with tau 0, whatever the fit left in the
    // record.
    if (!Q9Measure::TimeConstant(test, mux, 0.5, interval, 1, e.tau.value, e.amplitude.value, e.base.value, true, 1))
      e.tau.value = 0;
    Protocol::WriteExponential(e);
    if (!TestSignal(test, mux, 0.3, 5e-6, 20, false)) return false;
  }
  return true;
}

namespace {

// A chirp from the test DAC through the amplifier to the mux ADC into
// ChirpArray, transformed with the phase limit; FALSE when it saturated or
// failed (ChirpReal::AcquisitionFailed then holds).
bool ChirpViaMux(double amplitude, double interval, double phaseLimit) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double units = 0;
  bool ok = Q9ChirpReal::AcquireAverage(s.TestDac, s.MuxAdc, amplitude, interval, 256, 1, 15, ChirpArray, 1024,
                                        IntArray, 4096, units, true, 1);
  // The transform runs even when the acquisition returned FALSE: a clipped response is still
  // evaluated. After a failed acquisition the array holds nothing usable, so a caller tests
  // AcquisitionFailed before it looks for a corner.
  ChirpReal::TransformResponse(256, units, phaseLimit, s.TestDac, s.MuxAdc, interval, ChirpArray, 1024);
  return ok;
}

// The same through the current monitor into BigChirp (inverting: negated),
// divided by the mux response in ChirpArray; FALSE when the acquisition
// failed (a clipped response is taken as it is).
bool ChirpViaImon(double amplitude, double interval) {
  // ChirpArray must hold the transformed response of ChirpViaMux for the same interval and filter
  // setting. The division removes what both paths have in common and leaves the part behind the
  // mux tap. Measuring something else into ChirpArray in between changes the result without any
  // error.
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double units = 0;
  // a clipped response is judged by its corner and Q like any other
  if (!Q9ChirpReal::AcquireAverage(s.TestDac, s.ImonAdc, amplitude, interval, 256, 1, 15, BigChirp, 4096, IntArray,
                                   4096, units, true, 0) &&
      ChirpReal::AcquisitionFailed)
    return false;
  VectorReal::Scale(BigChirp, BigChirp, 256, -1.0, 0.0);
  ChirpReal::TransformResponse(256, units, -90, s.TestDac, s.ImonAdc, interval, BigChirp, 4096);
  ChirpReal::TransferFunctionRatio(256, BigChirp, 4096, ChirpArray, 1024, -270);
  return true;
}

void GetTau(Q9Protocol::Q9TestResults& r, int32_t i, double interval) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  KdrlBoards::Wait(0.01);
  Protocol::ExponentialRecord& e = r.slowTau[i];
  // The point at which the fit starts is one later on A/D board type 3.
  int32_t start = Q9Base::ADBoard == 3 ? 3 : 2;
  // a response it cannot fit leaves the values the test then reports as out of range
  (void)Q9Measure::TimeConstant(s.TestDac, s.MuxAdc, 3.0, interval, start, e.tau.value, e.amplitude.value, e.base.value,
                                true, 1);
  Protocol::WriteExponential(e);
}

// One clipping read that counts: the first read clears the flag.
bool ClippingAfterWait() {
  KdrlBoards::Wait(0.02);
  (void)Q9Panel::IsClipping();  // only the read is wanted: the first read clears the flag
  KdrlBoards::Wait(0.02);
  return Q9Panel::IsClipping();
}

// The clipping search from `from` in steps of `step` until clipping or past
// `limit`; the voltage reached.
double ClippingSearch(double from, double step, double limit) {
  // Searching from 4.9 in steps of 0.1 tries 5.0 first. The margin of 1e-9 keeps rounding at 7.5
  // from ending the search early, so 7.6 is the last voltage tried, and a result beyond the limit
  // means that no clipping was seen up to the limit.
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  double volts = from;
  for (int32_t k = 1;; ++k) {
    volts = from + k * step;  // counted, so that the steps do not drift
    Q9AD::SetDacReal(s.TestDac, volts, true);
    if (ClippingAfterWait() || std::fabs(volts) > std::fabs(limit) + 1e-9) break;
  }
  return volts;
}

}  // namespace

// Works on a copy, so the limits in the caller's records stay those of the x64 path. For example,
// gain limits of 57.6 and 70.4 are judged as 0.9 and 1.1 when the option is missing.
Protocol::TransferRecord MuxTransferAsJudged(const Protocol::TransferRecord* transfers, int32_t record) {
  Protocol::TransferRecord t = transfers[record];
  if (record == 3 && (Q9Base::HardwareVersion & 1) == 0) {
    // without the option the switch does nothing: the offset and noise
    // limits stay, the gain is that of the x1 path
    t.gain.min /= 64.0;
    t.gain.max /= 64.0;
  }
  return t;
}

// Chooses the limits by what was measured: a span reaching beyond 0.6 on both sides is judged by
// the wide limits. With -0.8 and 0.8 the wide ones apply; with -0.8 and 0.5 the normal ones stay.
// The three readings must be in the record before the call, and the record itself is not changed.
Protocol::SpanRecord ProbeOffsetSpanAsJudged(const Q9Protocol::Q9TestResults& r) {
  Protocol::SpanRecord span = r.probeOffsetDac;
  if (span.min.value <= -0.6 && span.max.value > 0.6) {
    span.max.min = r.probeOffsetDacWide.max.min;
    span.max.max = r.probeOffsetDacWide.max.max;
    span.min.min = r.probeOffsetDacWide.min.min;
    span.min.max = r.probeOffsetDacWide.min.max;
  }
  return span;
}

// Tests the path from the probe to the current monitor stage by stage: filter 1, offset and
// compensation circuits, output amplifier, filter 2 and clipping. Later items use earlier results
// (the HF gain needs hfComp[2]) and earlier switch settings, so the order matters.
bool CurrentMonitor(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const int32_t test = s.TestDac, mux = s.MuxAdc, imon = s.ImonAdc;
  Q9Set::InitHardware();
  if (!CheckMux()) return false;
  ChirpReal::MakeChirp(256, ChirpArray, 1024);
  Q9Panel::SetTestDacPath(1);
  if (TestBase::DataPlotting)
    Q9TestGraphics::AxesForGainAndPhase(256, 5e-6, 1, -3, -90, Q9TestGraphics::TopWindow,
                                        Q9TestGraphics::BottomWindow);
  Q9Panel::SetMux(7);

  Key("Filter1 Response");
  Q9Panel::SetFilter1(0);
  {
    Protocol::RisetimeRecord& rt = r.f1Risetime;
    Q9Measure::RiseTime(test, mux, 5.0, 5e-6, rt.amplitude.value, rt.y1.value, rt.y2.value, rt.y3.value, true, 1);
    Protocol::WriteRisetime(rt);
  }
  // Corner and Q drawn as the reference curve of each filter position. Entry 0 is a placeholder,
  // as no reference is drawn for position 0. LastF1Filter must not exceed 3, the last index here.
  constexpr double kRefFo[4] = {0, 42000, 14000, 30000};
  constexpr double kRefQ[4] = {0, 0.8, 0.7, 3.0};
  for (int32_t f = 0; f <= LastF1Filter(); ++f) {
    Q9Panel::SetFilter1(f);
    GetAndWrite(test, mux, r.f1Transfer[f], true, 1);
    if (!ChirpViaMux(3.0, 5e-6, -270)) Note("Error in Chirp Acquire");
    // Position 0 has no corner search, so its q is recorded as 0.5 and just its -3 dB frequency is
    // measured. The other positions take q from the phase search and fo from the -3 dB search.
    double fo = 0, q = 0.5;
    if (ChirpReal::AcquisitionFailed) {
      fo = q = kNoValue;
    } else {
      if (f > 0 && !ChirpReal::FindCornerFrequencyAndQ(5e-6, 256, ChirpArray, 1024, -270, 2000, fo, q))
        Note("Error in FindCornerFrequencyAndQ");
      if (!ChirpReal::FindMinus3db(5e-6, 256, ChirpArray, 1024, 5000, fo)) Note("Error in FindMinus3db");
    }
    r.f1FQ[f].fo.value = fo;
    r.f1FQ[f].q.value = q;
    Protocol::WriteFQ(r.f1FQ[f]);
    if (TestBase::DataPlotting) {
      Q9TestGraphics::PlotChirpData(1.5, 20000, 256, 128, ChirpArray, f == 1);
      if (f > 0)
        Q9TestGraphics::PlotReferenceGainAndPhase(-1, kRefFo[f], kRefQ[f], Q9TestGraphics::TopWindow,
                                                  Q9TestGraphics::BottomWindow);
      Q9TestGraphics::PlotGainAndPhase(256, ChirpArray, 5e-6, Q9TestGraphics::TopWindow,
                                       Q9TestGraphics::BottomWindow);
    }
    if (!TestSignal(test, mux, 3.0, 5e-6, 1, false)) return false;
  }

  Key("Probe Offset Dac");
  Q9Panel::SetFilter1(2);
  // The test DAC must rest at zero here, since the mean is to show the offset DAC alone.
  Q9AD::SetDacReal(test, 0, true);
  {
    Protocol::SpanRecord& span = r.probeOffsetDac;
    const uint16_t codes[3] = {4095, 0, 2048};
    Protocol::TestValueRecord* into[3] = {&span.max, &span.min, &span.offset};
    double noise = 0;
    for (int32_t i = 0; i < 3; ++i) {
      Q9Set::ProbeOffsetDac(codes[i]);
      KdrlBoards::Wait(0.02);
      double rms = 0;
      Q9Measure::MeanAndRms(mux, 5e-5, 512, into[i]->value, rms, 1);
      if (i == 0 || rms > noise) noise = rms;
    }
    span.noise.value = noise;
    // Written only after the three readings are stored, because the choice of limits depends on
    // them. The limits substituted for this line do not get into r.
    Protocol::WriteSpan(ProbeOffsetSpanAsJudged(r));
  }

  Key("Slow Tau");
  Q9Panel::SetFilter1(0);
  Q9Set::TRangeSwitches(0);
  Q9Set::TFastDacs(160, 64);
  GetTau(r, 0, 5e-6);
  if (!TestSignal(test, mux, 3.0, 5e-6, 1, false)) return false;
  Q9Set::TRangeSwitches(1);
  Q9Set::TFastDacs(0, 255);
  GetTau(r, 1, 5e-6);
  if (!TestSignal(test, mux, 3.0, 5e-6, 1, false)) return false;
  // The fast stage is parked at 128 and 255 before the slow stage is varied, so that the last two
  // items differ by the slow DACs and the range. The sampling interval grows with the expected
  // time constant, from 5 to 100 microseconds.
  Q9Set::TFastDacs(128, 255);
  Q9Set::TRangeSwitches(0);
  Q9Set::TSlowDacs(160, 64);
  GetTau(r, 2, 4e-5);
  if (!TestSignal(test, mux, 3.0, 1e-5, 1, false)) return false;
  Q9Set::TRangeSwitches(2);
  Q9Set::TSlowDacs(0, 255);
  GetTau(r, 3, 1e-4);
  if (!TestSignal(test, mux, 3.0, 2e-5, 1, false)) return false;
  Q9Set::TSlowDacs(128, 255);

  Key("HF Comp");
  Q9Panel::SetMux(15);
  Q9Panel::SetFilter1(2);
  Q9Set::HFCompDac(0);
  Q9Set::GainTrimDac(1024);
  // The drive shrinks as the ranges get more sensitive, and the scales below do the opposite. The
  // display uses a fifth of the drive: 0.8 V at x5 is drawn as 4 V and 0.08 V at x100 as 8 V.
  // Range 0 is not displayed.
  constexpr double kHFAmplitude[3] = {10.0, 4.0, 0.4};
  constexpr double kHFScale[3] = {1, 5, 100};
  for (int32_t i = 0; i < 3; ++i) {
    Q9Set::HFCompSwitches(static_cast<uint16_t>(i));
    KdrlBoards::Wait(0.2);
    Protocol::TransferRecord& t = r.hfComp[i];
    Q9Measure::MeanAndRms(mux, 5e-5, 512, t.offset.value, t.noise.value, 1);
    double phase = 0;
    Q9Measure::GainAndPhase(test, mux, kHFAmplitude[i], 5e-6, 100, 10, t.gain.value, phase, true, 1);
    CorrectACGainAndOffset(t);
    Protocol::WriteTransfer(t);
    if (TestBase::DataPlotting) Q9TestGraphics::PlotData(-32000, 32000, 1200, ADMeasure::DataArray, i == 0);
    if (i > 0 && !TestSignal(test, mux, 0.2 * kHFAmplitude[i], 1e-5, kHFScale[i], false)) return false;
  }

  Key("HF ");
  Q9Set::GainTrimDac(4095);
  Q9Panel::SetFilter1(0);
  if (!ChirpViaMux(0.03, 5e-6, -270)) Note("Error in Chirp Acquire");
  if (ChirpReal::AcquisitionFailed) r.hfGain.value = kNoValue;
  else if (!ChirpReal::FindGainFromFreq(5e-6, 256, ChirpArray, 1024, 50000, r.hfGain.value))
    Note("Error in FindGainFromFreq");
  // Relates the HF gain to the gain of the most sensitive compensation range, measured just above.
  // A gain of 2 divides by 12.5. The test for 0.1 keeps a dead range from blowing the value up,
  // and a NaN in hfGain stays NaN through the division.
  if (r.hfComp[2].gain.value > 0.1) r.hfGain.value /= 6.25 * r.hfComp[2].gain.value;
  Protocol::WriteGain(r.hfGain);
  // Puts back filter, trim and compensation as the following items expect them; the HF item left
  // them at settings of its own.
  Q9Panel::SetFilter1(2);
  Q9Set::GainTrimDac(1024);
  Q9Set::HFCompDac(1024);
  Q9Set::HFCompSwitches(0);

  Key("Probe To IMon1");
  Q9Panel::SetGain(0);
  Q9Panel::SetMux(14);
  GetAndWrite(test, mux, r.probeToImon1, true, 1);
  if (!TestSignal(test, mux, 3.0, 1e-5, 1, false)) return false;

  Key("Output Amp");
  Q9Panel::SetTestDacPath(2);
  Q9Panel::SetFilter1(0);
  {
    double amplitude = 5.0;
    for (int32_t g = 0; g < 6; ++g) {
      Q9Panel::SetGain(g);
      Protocol::TransferRecord& t = r.outputAmp[g];
      t.gain.value = Q9Measure::Gain(test, mux, amplitude, true, 1);
      KdrlBoards::Wait(0.1);
      Q9Measure::MeanAndRms(mux, 5e-5, 512, t.offset.value, t.noise.value, 1);
      CorrectGainAndOffset(t);
      Protocol::WriteTransfer(t);
      if (!TestSignal(test, mux, amplitude, 1e-5, 5.0 / amplitude, false)) return false;
      // The factors follow the gain steps, so that each position is asked for the same 5 V at its
      // output: drives of 5, 2.5, 1.25, 0.5, 0.25 and 0.125 V for relative gains of 1, 2, 4, 10,
      // 20 and 40. The display scale of 5 / amplitude is that same gain.
      amplitude *= g == 2 ? 0.4 : 0.5;
    }
  }

  Key("Output Amp Filter");
  Q9Panel::SetGain(0);
  if (TestBase::DataPlotting)
    Q9TestGraphics::AxesForGainAndPhase(256, 5e-6, 1, -3, -270, Q9TestGraphics::TopWindow,
                                        Q9TestGraphics::BottomWindow);
  for (int32_t f = 0; f <= LastF1Filter(); ++f) {
    Q9Panel::SetFilter1(f);
    KdrlBoards::Wait(0.02);
    Protocol::TransferRecord& t = r.outputAmpFilter[f];
    Q9Measure::MeanAndRms(mux, 5e-5, 512, t.offset.value, t.noise.value, 1);
    // Filter position 2 is measured at a lower frequency and with twice the sampling interval of
    // the others. The gain stored is the one at this frequency, not the DC gain.
    double interval = f == 2 ? 1e-5 : 5e-6;
    if (!ChirpViaMux(3.0, interval, -270)) Note("Error in Chirp Acquire");
    if (ChirpReal::AcquisitionFailed) t.gain.value = kNoValue;
    else if (!ChirpReal::FindGainFromFreq(interval, 256, ChirpArray, 1024, f == 2 ? 16666.7 : 66666.6, t.gain.value))
      Note("Error in FindGainFromFreq");
    CorrectGainAndOffset(t);
    Protocol::WriteTransfer(t);
    if (TestBase::DataPlotting) {
      Q9TestGraphics::PlotChirpData(3, 15000, 256, 128, ChirpArray, f == 0);
      Q9TestGraphics::PlotGainAndPhase(256, ChirpArray, interval, Q9TestGraphics::TopWindow,
                                       Q9TestGraphics::BottomWindow);
    }
    if (!TestSignal(test, mux, 3.0, 5e-6, 1, false)) return false;
  }

  Key("Filter 2");
  Q9Panel::SetFilter1(0);
  for (int32_t k = 0; k < 3; ++k) {
    if (k == 0) {
      Q9Panel::SetMux(8);
      Q9Set::Filter2HighQ(false);
    } else if (k == 1) {
      Q9Panel::SetMux(14);
    } else {
      Q9Set::Filter2HighQ(true);
    }
    KdrlBoards::Wait(0.02);
    // The first pass reads the filter at the mux tap, the other two at the current monitor ADC.
    // That ADC is not behind the mux, so it gets muxSource 0 and no mux correction.
    int32_t adc = k == 0 ? mux : imon;
    GetAndWrite(test, adc, r.filter2[k], true, k == 0 ? 1 : 0);
    if (!TestSignal(test, adc, 3.0, 1e-5, 1, false)) return false;
  }
  Q9Set::Filter2HighQ(false);

  Key("Clipping");
  Q9Panel::SetGain(1);
  {
    Protocol::SpanRecord& span = r.clipping;
    // The doubling turns the DAC voltage into that behind gain position 1, the position for which
    // the output amplifier item also halves its drive. The search from 4.9 tries 5.0 first;
    // reaching 7.6 V without clipping would store 15.2.
    span.max.value = 2 * ClippingSearch(4.9, 0.1, 7.5);
    span.min.value = 2 * ClippingSearch(-5.0, -0.1, -7.5);
    Q9AD::SetDacReal(test, 0, true);
    Q9Panel::SetGain(0);
    Q9Set::HFCompDac(0);
    Q9Panel::SetTestDacPath(1);
    span.offset.value = 0;
    Q9AD::SetDac(test, 32767, true);
    KdrlBoards::Wait(0.02);
    // Reading twice is deliberate: the first read clears a flag that may be left from before, the
    // second tells whether it clips now. In this item offset is a code, not a voltage: 0 for no
    // clipping at either end of the DAC, 10 for the positive end, -10 for the negative end, which
    // wins if both clip.
    if (Q9Panel::IsClipping() && Q9Panel::IsClipping()) span.offset.value = 10;
    Q9AD::SetDac(test, -32767, true);
    KdrlBoards::Wait(0.02);
    if (Q9Panel::IsClipping() && Q9Panel::IsClipping()) span.offset.value = -10;
    span.noise.value = 0;
    Protocol::WriteSpan(span);
  }
  Q9Panel::SetMux(5);
  Q9Panel::SetTestDacPath(0);
  return true;
}

namespace {

// Fo and Q of a transformed response (seek phase -90 from 0.6 x the
// reference frequency); the finder's failure is written.
void CornerAndQ(double interval, const float* array, int32_t high, double reference, Protocol::FQRecord& fq) {
  double fo = 0, q = 0;
  // Starting at 0.6 of the expected corner, 6000 Hz for a reference of 10000, keeps the phase
  // search clear of the lowest frequencies.
  if (!ChirpReal::FindCornerFrequencyAndQ(interval, 256, array, high, -90, 0.6 * reference, fo, q))
    Note("Error in FindCornerFrequencyAndQ");
  fq.fo.value = fo;
  fq.q.value = q;
}

}  // namespace

// Tells the two filter circuits apart by their Q in the high-Q setting: below 1 is the original
// kind. A failed acquisition also returns FALSE, so the result alone does not prove the new kind;
// a caller must test q for NaN first. Changes many hardware settings, so the caller has to
// initialize again.
bool IsF2Orig(double& q) {
  const double interval = 1e-5, reference = 10000;
  Q9Set::InitHardware();
  ChirpReal::MakeChirp(256, ChirpArray, 1024);
  ChirpReal::MakeChirp(256, BigChirp, 4096);
  Q9Panel::SetGain(0);
  Q9Set::F2Part1Dacs(100);
  Q9Set::F2Part2Dacs(100);
  Q9Set::Filter2HighQ(true);
  Q9Panel::SetF2Source(0);
  Q9Panel::SetTestDacPath(2);
  Q9Panel::SetFilter1(0);
  Q9Panel::SetMux(8);
  KdrlBoards::Wait(1.0);
  // A failed acquisition (reported by the interface) measures no Q: q is
  // NaN, and the callers take no circuit kind from it.
  q = kNoValue;
  // The mux chirp has to come first, as ChirpViaImon divides by it. Saturation is noted and the
  // measurement goes on; only a failed acquisition ends it.
  if (!ChirpViaMux(3.0, interval, -270)) {
    if (ChirpReal::AcquisitionFailed) return false;
    Note("Saturation in Chirp.Acquire");
  }
  Protocol::FQRecord fq;
  CornerAndQ(interval, ChirpArray, 1024, reference, fq);
  if (!ChirpViaImon(3.0, interval)) return false;
  // Overwrites the corner and Q of the mux tap, so the Q that decides is that of the filter alone.
  CornerAndQ(interval, BigChirp, 4096, reference, fq);
  q = fq.q.value;
  return q < 1;
}

bool Filter2(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const int32_t test = s.TestDac, stim = s.StimDac, mux = s.MuxAdc, imon = s.ImonAdc;
  TestIO::WriteLn();
  double q = 0;
  const bool original = IsF2Orig(q);
  // Tested before the kind is stored: NaN comes with a FALSE result and would otherwise be taken
  // for the new filter. The error count is raised here because no record is written that could be
  // judged as failed.
  if (std::isnan(q)) {
    // no Q was measured: the kind stays, and the step fails
    Note("Error in Chirp Acquire");
    ++Protocol::TestErrors;
    return false;
  }
  if (original) {
    Q9Scale::Scale.Filter2Kind = 1;
    TestIO::WriteString(Strings::CStr::Z("Is original F2 filter: "));
  } else {
    Q9Scale::Scale.Filter2Kind = 2;
    TestIO::WriteString(Strings::CStr::Z("Is new F2 filter: "));
  }
  TestIO::WriteRealFixed(q, 10, 2);
  TestIO::WriteLn();
  Q9Set::InitHardware();
  if (!CheckMux()) return false;
  ChirpReal::MakeChirp(256, ChirpArray, 1024);
  ChirpReal::MakeChirp(256, BigChirp, 4096);

  Key("Mux Source");
  Q9Panel::SetMux(13);
  Q9Panel::SetTestDacPath(0);
  Q9Panel::SetF2Source(1);
  KdrlBoards::Wait(1.0);
  GetAndWrite(test, imon, r.muxSource, true, 0);
  if (!TestSignal(test, imon, 5.0, 1e-4, 1, false)) return false;

  if ((Q9Base::HardwareVersion & 0x4000) != 0) {
    Key("VmonFilter");
    Q9Panel::SetMux(10);
    Q9Panel::SetTestDacPath(0);
    Q9Panel::SetF2Source(2);
    GetAndWrite(stim, mux, r.vmonFilter, false, 1);
    if (!TestSignal(stim, mux, 5.0, 1e-4, 1, false)) return false;
  }

  Key("F2 Response");
  Q9Panel::SetGain(0);
  Q9Set::F2Part1Dacs(5);
  Q9Set::F2Part2Dacs(5);
  Q9Set::Filter2HighQ(false);
  Q9Panel::SetF2Source(0);
  Q9Panel::SetTestDacPath(2);
  Q9Panel::SetFilter1(0);
  Q9Panel::SetMux(8);
  KdrlBoards::Wait(1.0);
  // Two groups of three: entries 0 to 2 with DACs at 5 and a corner near 500 Hz, 3 to 5 with DACs
  // at 50 and one near 5000 Hz. In each group the first entry is the mux tap, the second the
  // monitor with low Q, the third with high Q. The tap must lead its group because the other two
  // are divided by its response, and so it must be taken at the same interval.
  for (int32_t i = 0; i < 6; ++i) {
    const bool high = i >= 3;
    const double reference = high ? 5000 : 500, interval = high ? 2e-5 : 2e-4;
    if (high) {
      Q9Set::F2Part1Dacs(50);
      Q9Set::F2Part2Dacs(50);
    }
    const bool viaMux = i % 3 == 0;
    if (!viaMux) Q9Set::Filter2HighQ(i % 3 == 2);
    const float* response = ChirpArray;
    int32_t responseHigh = 1024;
    bool acquired = true;
    if (viaMux) {
      if (!ChirpViaMux(3.0, interval, -270)) {
        acquired = !ChirpReal::AcquisitionFailed;
        if (acquired) Note("Saturation in Chirp.Acquire");
      }
    } else {
      acquired = ChirpViaImon(3.0, interval);
      response = BigChirp;
      responseHigh = 4096;
    }
    if (acquired) CornerAndQ(interval, response, responseHigh, reference, r.f2Response[i]);
    else FailFQ(r.f2Response[i]);
    Protocol::WriteFQ(r.f2Response[i]);
    if (TestBase::DataPlotting) {
      Q9TestGraphics::PlotChirpData(3, 15000, 256, 128, viaMux ? ChirpArray : BigChirp, i == 0);
      Q9TestGraphics::PlotGainAndPhase(256, response, interval, Q9TestGraphics::TopWindow,
                                       Q9TestGraphics::BottomWindow);
    }
    if (!TestSignal(test, viaMux ? mux : imon, 3.0, 0.25 * interval, 1, false)) return false;
  }

  Q9Set::Filter2HighQ(false);
  Key("Offset Dac");
  Q9Panel::SetMux(5);
  Q9Panel::SetF2Source(1);
  {
    Protocol::SpanRecord& span = r.f2OffsetDac;
    auto settle = [] {
      KdrlBoards::Wait(1.0);
      KdrlBoards::Wait(1.0);
    };
    double noise = 0, rms = 0;
    settle();
    // The centre reading comes first, at the setting left by the initialization; then zero and
    // full scale. Each reading waits two seconds for the output to settle, and 128 is set again at
    // the end.
    Q9Measure::MeanAndRms(imon, 5e-5, 512, span.offset.value, rms, 0);
    noise = rms;
    Q9Set::F2OffsetDac(0);
    settle();
    Q9Measure::MeanAndRms(imon, 5e-5, 512, span.min.value, rms, 0);
    // As for the other spans, the noise kept is the largest of the three. std::fmax returns the
    // other operand when one is NaN.
    noise = std::fmax(noise, rms);
    Q9Set::F2OffsetDac(255);
    settle();
    Q9Measure::MeanAndRms(imon, 5e-5, 512, span.max.value, rms, 0);
    span.noise.value = std::fmax(noise, rms);
    Q9Set::F2OffsetDac(128);
    Protocol::WriteSpan(span);
  }
  return true;
}

bool Integrator(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const int32_t test = s.TestDac, mux = s.MuxAdc;
  Q9Set::InitHardware();
  if (!CheckMux()) return false;
  const bool spin = VrlBase::SpinCursor;
  VrlBase::SpinCursor = true;
  // From here on every return has to go through end, which puts the previous cursor mode back. The
  // return after CheckMux precedes the change and needs no restoring.
  auto end = [spin](bool result) {
    VrlBase::SpinCursor = spin;
    return result;
  };
  Q9Panel::SetTestRange(2);
  Q9Panel::SetMode(0);
  Q9Panel::SetTestDacPath(4);
  Q9Panel::SetCFast(0, 0);
  Q9Panel::SetCSlowRange(0);
  Note("Waiting for the test integrator to settle...");
  for (int32_t i = 0; i < 10; ++i) {
    Mouse::SetWatchCursor();
    KdrlBoards::Wait(1.0);
  }

  Key("Out 1 pF");
  Q9Panel::SetMux(4);
  KdrlBoards::Wait(0.02);
  // The offsets of both ranges are read while the integrator is at rest after the long wait. The
  // triangle drive for the gains comes afterwards, since it would disturb them.
  Q9Measure::MeanAndRms(mux, 5e-5, 512, r.out1pF.offset.value, r.out1pF.noise.value, 1);
  Q9Panel::SetTestRange(3);
  Q9Panel::SetMux(2);
  KdrlBoards::Wait(0.02);
  Q9Measure::MeanAndRms(mux, 5e-5, 512, r.out10pF.offset.value, r.out10pF.noise.value, 1);
  Q9Panel::SetTestRange(2);
  Q9Panel::SetMux(4);
  r.out1pF.gain.value = Q9Generator::TriangleGain(test, mux, 10.0);
  // The AC variant is used because the gain is that of a triangle wave through an integrator and
  // the DAC's DC level is not part of it. Offset and gain must both be in the record by now.
  CorrectACGainAndOffset(r.out1pF);
  Protocol::WriteTransfer(r.out1pF);
  if (!TestSignal(test, mux, 10.0, 1e-5, 0.32, false)) return end(false);

  Key("Out 10 pF");
  Q9Panel::SetTestRange(3);
  Q9Panel::SetMux(2);
  r.out10pF.gain.value = Q9Generator::TriangleGain(test, mux, 10.0);
  CorrectACGainAndOffset(r.out10pF);
  Protocol::WriteTransfer(r.out10pF);
  if (!TestSignal(test, mux, 10.0, 1e-5, 0.32, false)) return end(false);

  Key("Auto Zero:");
  Note("  This will take 100 seconds...");
  {
    // 1024 points at 0.05 s last 51.2 s per sweep, so the announced 100 seconds are about two
    // sweeps. The corner searched for starts at 0.04 Hz, which is why the sweep has to be this
    // slow.
    double interval = 0.05, units = 0;
    ChirpReal::MakeChirp(1024, BigChirp, 4096);
    const bool acquired = Q9ChirpReal::AcquireAverage(test, mux, 0.05, interval, 1024, 1, 1, BigChirp, 4096,
                                                      IntArray, 4096, units, true, 1);
    if (!acquired && !ChirpReal::AcquisitionFailed) Note("Saturation in Chirp.Acquire");
    if (ChirpReal::AcquisitionFailed) {
      FailFQ(r.autoZero);
    } else {
      ChirpReal::TransformResponse(1024, units, -180, test, mux, interval, BigChirp, 4096);
      double fo = 0, q = 0;
      if (!ChirpReal::FindCornerFrequencyAndQ(interval, 1024, BigChirp, 4096, 0, 0.04, fo, q))
        Note("Error in FindCornerFrequencyAndQ");
      r.autoZero.fo.value = fo;
      // The stored q is the finder's value multiplied by element 1 of the transformed response, so
      // the limits of autoZero apply to that product, not to the plain Q.
      r.autoZero.q.value = q * BigChirp[1];
    }
    Note(" done.  ");
    if (TestBase::DataPlotting) {
      Q9TestGraphics::AxesForGainAndPhase(1024, interval, 3, -1, -180, Q9TestGraphics::TopWindow,
                                          Q9TestGraphics::BottomWindow);
      Q9TestGraphics::PlotChirpData(3, 15000, 1024, 512, BigChirp, true);
      Q9TestGraphics::PlotGainAndPhase(1024, BigChirp, interval, Q9TestGraphics::TopWindow,
                                       Q9TestGraphics::BottomWindow);
    }
    Protocol::WriteFQ(r.autoZero);
  }
  HostSystem::Beep();
  Q9Panel::SetMode(1);
  Q9Panel::SetTestDacPath(0);
  return end(true);
}

namespace {

// The amplitude-1 items: all C-fast DACs and switches off, the DAC at full
// scale, then each range switch.
bool CFastAmp1Test(Protocol::TransferRecord* t) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Set::CFastAmp1Switches(0);
  Q9Set::CFastAmp2Switches(0);
  Q9Set::CFastAmp1Dac(0);
  Q9Set::CFastAmp2Dac(0);
  for (int32_t i = 0; i < 5; ++i) {
    // Item 0 is the residue with everything off, item 1 the DAC alone at full scale; items 2 to 4
    // have the DAC at 0 and the switches at 1, 2 and 4, one bit at a time.
    if (i == 1) Q9Set::CFastAmp1Dac(255);
    if (i == 2) {
      Q9Set::CFastAmp1Dac(0);
      Q9Set::CFastAmp1Switches(1);
    }
    if (i == 3) Q9Set::CFastAmp1Switches(2);
    if (i == 4) Q9Set::CFastAmp1Switches(4);
    GetAndWrite(s.StimDac, s.MuxAdc, t[i], false, 1);
    // Cleared before the last display, so that amplitude 1 is off on both ways out of this item.
    // CFastAmp2Test does not clear it and relies on that.
    if (i == 4) Q9Set::CFastAmp1Switches(0);
    if (!TestSignal(s.StimDac, s.MuxAdc, 5.0, 5e-6, 1, false)) return false;
  }
  return true;
}

// The amplitude-2 items, amplitude 1 left off.
bool CFastAmp2Test(Protocol::TransferRecord* t) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  for (int32_t i = 0; i < 6; ++i) {
    if (i == 1) Q9Set::CFastAmp2Dac(255);
    if (i == 2) Q9Set::CFastAmp2Dac(0);
    // Items 2 to 5 set one switch bit each: 1, 2, 4 and 8. Items 0 and 1 are the residue and the
    // DAC at full scale.
    if (i >= 2) Q9Set::CFastAmp2Switches(static_cast<uint16_t>(1u << (i - 2)));
    GetAndWrite(s.StimDac, s.MuxAdc, t[i], false, 1);
    if (!TestSignal(s.StimDac, s.MuxAdc, 5.0, 5e-6, 1, false)) return false;
  }
  Q9Set::CFastAmp2Switches(0);
  return true;
}

}  // namespace

bool CFastAndSlow(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const int32_t stim = s.StimDac, mux = s.MuxAdc;
  Q9Set::InitHardware();
  if (!CheckMux()) return false;
  Q9Panel::SetTestDacPath(3);

  Key("CFastAmp1_10pF");
  Q9Panel::SetMux(4);
  if (!CFastAmp1Test(r.cfastAmp1_10pF)) return false;
  Key("CFastAmp2_10pF");
  if (!CFastAmp2Test(r.cfastAmp2_10pF)) return false;

  // The second pass repeats both tests on mux channel 2 with the high range on, for boards that
  // have it. The range is switched off again since the items below expect the normal one.
  if (s.HasCFastHigh) {
    Q9Set::CFastHigh(true);
    Q9Panel::SetMux(2);
    Key("CFastAmp1_100pF");
    if (!CFastAmp1Test(r.cfastAmp1_100pF)) return false;
    Key("CFastAmp2_100pF");
    if (!CFastAmp2Test(r.cfastAmp2_100pF)) return false;
    Q9Set::CFastHigh(false);
  }

  Key("CFastTaus");
  Q9Panel::SetStimFilter(true);
  Q9Panel::SetMux(0);
  Protocol::ExponentialRecord* taus = r.cfastTaus;
  MeasureDelay(0, 10.0, taus[0].tau.value, taus[0].amplitude.value, taus[0].base.value);
  const double tau0 = taus[0].tau.value;
  Protocol::WriteExponential(taus[0]);
  if (!TestSignal(stim, mux, 5.0, 5e-6, 0.1, false)) return false;
  Q9Panel::SetMux(4);
  Q9Set::CFastAmp2Switches(2);
  Q9Set::CFastTau2Switches(0);
  double reference = 0, amp = 0, base = 0;
  MeasureDelay(0, 5.0, reference, amp, base);
  // The delay common to the whole path is subtracted, so the record holds what the compensation
  // circuit adds. If the path takes 2 and the reference 3 microseconds, 1 is stored; a setting
  // measured at 3.5 then stores 0.5 below. A failed acquisition gives NaN, which passes through
  // the subtraction and fails the dependent items too.
  taus[1].tau.value = reference - tau0;
  taus[1].amplitude.value = amp;
  taus[1].base.value = base;
  Protocol::WriteExponential(taus[1]);
  if (!TestSignal(stim, mux, 5.0, 5e-6, 0.2, false)) return false;
  for (int32_t i = 2; i <= 5; ++i) {
    Q9Set::CFastTau2Switches(static_cast<uint16_t>(1u << (i - 2)));
    MeasureDelay(0, 5.0, taus[i].tau.value, taus[i].amplitude.value, taus[i].base.value);
    taus[i].tau.value -= reference;  // each step against the reference delay, not the path's own
    Protocol::WriteExponential(taus[i]);
    if (!TestSignal(stim, mux, 5.0, 5e-6, 0.2, false)) return false;
  }
  Q9Set::CFastAmp2Switches(0);

  Key("CSlow");
  Q9Panel::SetStimFilter(false);
  Q9Panel::SetMux(3);
  Q9Set::GSeriesDac(4095);
  Q9Set::GSeriesSwitches(5);
  Q9Set::CSlowDac(4095);
  Q9Set::CSlowSwitches(0);
  for (int32_t i = 0; i < 6; ++i) {
    // Item 0 has the DAC at full scale with the switches off; items 1 to 5 have the DAC at 0 and
    // one switch bit each, from 1 to 16.
    if (i > 0) {
      Q9Set::CSlowSwitches(static_cast<uint16_t>(1u << (i - 1)));
      Q9Set::CSlowDac(0);
    }
    GetAndWrite(stim, mux, r.cslow[i], false, 1);
    if (!TestSignal(stim, mux, 5.0, 1e-5, 1, false)) return false;
  }

  Key("GSeries");
  Q9Set::GSeriesDac(410);
  Q9Set::CSlowSwitches(1);
  static constexpr uint16_t kGSeriesSwitches[4] = {0, 4, 1, 2};
  // One interval for each entry of the switch table, so that the slower settings are sampled over
  // a longer time. The two tables must be kept in step.
  static constexpr double kGSeriesIntervals[4] = {5e-6, 1.5e-5, 5e-5, 5e-4};
  for (int32_t i = 0; i < 4; ++i) {
    Q9Set::GSeriesSwitches(kGSeriesSwitches[i]);
    Protocol::ExponentialRecord& e = r.gSeries[i];
    if (!Q9Measure::TimeConstant(stim, mux, 8.0, kGSeriesIntervals[i], 1, e.tau.value, e.amplitude.value,
                                 e.base.value, false, 1))
      e.tau.value = 0;
    Protocol::WriteExponential(e);
    if (!TestSignal(stim, mux, 5.0, 2e-5, 0.5, false)) return false;
  }

  Key("Rs factor");
  // Measured with the series conductance switch left by the last pass above, so this item belongs
  // directly after that loop.
  Q9Set::CSlowFractionDac(85);
  {
    Protocol::ExponentialRecord& e = r.rsFactor;
    if (!Q9Measure::TimeConstant(stim, mux, 3.0, 1e-4, 1, e.tau.value, e.amplitude.value, e.base.value, false, 1))
      e.tau.value = 0;
    Protocol::WriteExponential(e);
  }
  if (!TestSignal(stim, mux, 5.0, 5e-6, 1, false)) return false;
  Q9Set::CSlowFractionDac(0);

  Key("CSlow to 1 pF");
  Q9Panel::SetMux(4);
  Q9Set::GSeriesSwitches(0);
  for (int32_t i = 0; i < 3; ++i) {
    Q9Set::CSlowInjCaps(static_cast<uint16_t>(1u << i));
    GetAndWrite(stim, mux, r.cslowTo1pF[i], false, 1);
    if (!TestSignal(stim, mux, 5.0, 5e-6, 0.5, false)) return false;
  }

  Key("CSlow to 10 pF");
  Q9Panel::SetMux(2);
  // Not single bits as in the previous item: the passes are none, 1 and 4 together, and 2. After
  // the loop the value 1 is set as the state to leave behind.
  static constexpr uint16_t kInjCaps[3] = {0, 5, 2};
  for (int32_t i = 0; i < 3; ++i) {
    Q9Set::CSlowInjCaps(kInjCaps[i]);
    GetAndWrite(stim, mux, r.cslowTo10pF[i], false, 1);
    if (!TestSignal(stim, mux, 5.0, 5e-6, 0.5, false)) return false;
  }
  Q9Set::CSlowInjCaps(1);
  return true;
}

// Chooses the test by the option bits of the unit, and the order is a priority: with both 0x100
// and 0x8 set, the 0x100 test runs. The stimulus routing is set up here just for the old
// amplifier; the other two tests are called without it.
bool CCTest(Q9Protocol::Q9TestResults& r) {
  const uint16_t options = Q9Base::HardwareVersion;
  if ((options & 0x100) != 0) return Q9CCTest::TrueCCOption(r);
  if ((options & 0x8) != 0) return Q9CCTest::FastCCOption(r);
  // the old CC amplifier is fed through the stimulus path
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Set::InitHardware();
  Q9Panel::SetTestDacPath(3);
  Q9Panel::SetMux(10);
  Q9Set::StimScaleDacs(255, 128);
  Q9Panel::SetStimScale(0);
  Q9Panel::SetStimFilter(true);
  Q9AD::SetDac(s.StimDac, 0, false);
  return Q9CCTest::OldCCAmplifier(r);
}

// The highest filter 1 position to test, an index and not a count: loops run up to and including
// it, so they cover three positions with the reference gain trim and four without.
int32_t LastF1Filter() { return Q9Panel::HasRefGainTrim() ? 2 : 3; }

// Builds a file name from prefix and software version. Dots become "x" before the extension is
// added, so its own dot stays the only one: prefix "AB" and version "a.b" give "ABaxb.QOR". Dots
// in the prefix are replaced as well, so it must not contain a path that needs them.
void MakeRangesName(Strings::CStr prefix, Strings::Str name) {
  Strings::Assign(name, prefix);
  Strings::Concat(name, Strings::CStr(Qor9Base::SoftwareVersion));
  for (int32_t i = 0; i < name.cap && name.p[i] != 0; ++i)
    if (name.p[i] == '.') name.p[i] = 'x';
  Strings::Concat(name, Strings::CStr::Z(".QOR"));
}

// Builds the version text and resets the modules used by the tests. Unlike ModuleInit it has no
// guard and does its work again on each call.
void InitAllModules() {
  Strings::Assign(Strings::Str(RangeVersion), Strings::CStr::Z("Version "));
  Strings::Concat(Strings::Str(RangeVersion), Strings::CStr(Qor9Base::SoftwareVersion));
  NoiseDensityReal::InitModule();
  Q9Generator::InitModule();
  Q9TestGraphics::InitModule();
  TestBase::InitModule();
  Q9TestUt::InitModule();
  Q9MakeAuto::InitModule();
  Q9CalHF::InitModule();
  Q9AutoCal::InitModule();
  Protocol::InitModule();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module whose own initialization leads back here returns at
  // once instead of recursing.
  done = true;
  ADMeasure::ModuleInit();
  NoiseDensityReal::ModuleInit();
  Q9Generator::ModuleInit();
  Q9TestGraphics::ModuleInit();
  TestBase::ModuleInit();
  Q9TestUt::ModuleInit();
  Q9MakeAuto::ModuleInit();
  Q9CalHF::ModuleInit();
  Q9AutoCal::ModuleInit();
  Q9CCTest::ModuleInit();
  Protocol::ModuleInit();
  TestIO::ModuleInit();
  Q9Measure::ModuleInit();
  Q9Set::ModuleInit();
}

}  // namespace Q9Tester
