// StimSeal: see StimSeal.h.
#include "amplifier/control/StimSeal.h"

#include <cmath>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/TestSequence.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Q9Window.h"
#include "display/oscilloscope/Display.h"
#include "hooks/SweepCalls.h"
#include "config/Setup.h"
#include "hooks/RunControl.h"
#include "protocols/ProtRun.h"
#include "remote/BatchComm.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/TermIO.h"

namespace StimSeal {

// The time source in seconds for both the spacing of periodic dovurs and the deadline when waiting
// for data. Being a pointer, it can be exchanged, and both then follow the substitute.
ClockProc Clock = &RealTime::ElapsedSeconds;
// What the last displayed dovur gave: a resistance, or the RMS current when noise was measured.
// DisplayTestDovur overwrites it each time it succeeds, also with 0 when no resistance could be
// calculated.
double LastResult = 0;

namespace {

// The shape of the present dovur: 1 a single step, 2 a step up and one down, 3 a ramp up and back,
// 4 a test sequence run elsewhere; 0 samples without a step.
uint8_t DovurMode = 0;
bool DovurNoise = false;
// Samples per channel, and at the same time the mark of a dovur still to be read: 0 means none is
// pending. Display, a time-out and Stop set it to 0.
int32_t DovurSamples = 0;
int32_t DovurSampMax = 1000;
// Samples in one part of the dovur, a part being a stretch of baseline, a step or one flank of the
// ramp.
int32_t DovurLength = 0;
double DovurTotLength = 0;
double DovurInterval = 0;
double DovurAmplitude = 0;
int32_t DovurChannel = 0;
// The channel the dovur sampled for the test trace; DovurChannel may name
// another one for the labels (a monitor read through the multiplexer).
int32_t SampledChannel = 0;
// Which traces are drawn: 0 the read channel, 1 the voltage input, 2 both.
uint8_t DovurTrace = 2;
double NextDovurTime = 0;
// The full vertical spans used for the last drawing, read channel first and voltage second. Draw
// compares them with the new ones to notice a change of scaling.
double LastYRange1 = 0, LastYRange2 = 0;
// Set when the start call has already waited for the samples, so the buffers hold them.
// DisplayTestDovur then skips the read and clears the flag.
bool Immediate = false;
bool DovurOn = false;
int32_t OutputChannels = 0;
int16_t AdcChannels[2] = {0, 0};
int16_t DacChannels[2] = {0, 0};
// The integer buffers serve both directions: they hold the output waveforms when a dovur starts
// and the AD samples once it is read. The waveforms are lost by then and are built anew for each
// dovur.
int16_t DataInt1Buf[kMaxSamples];
int16_t DataInt2Buf[kMaxSamples];
float DataReal1Buf[kMaxSamples];
float DataReal2Buf[kMaxSamples];
// The sampling interval of the noise measurement (s).
constexpr double kNoiseInterval = 1e-4;

AmplSettings::ConfigRecord& Amp() { return AmplSettings::Config; }
Setup::SettingsRecord& Cfg() { return Setup::Settings; }
StimBase::StateRecord& St() { return StimBase::State; }

bool CurrentClamp() { return St().RecordingMode == Amplifier::kCClamp; }
double TestAmplitude() { return CurrentClamp() ? Amp().CCAmplitude : Amp().VCAmplitude; }
double TestDuration() { return CurrentClamp() ? Amp().CCDuration : Amp().VCDuration; }

// The dovur goes to the board's test DAC around 0 V on a multi-board unit
// whose external stimulus path is the test-DAC path.
bool TestDacPath() {
  return St().MultiAmplifier && Amplifier::AmplifierKind == Amplifier::kQor9 && Q9Types::State.ExtStimPath == 1;
}

// The next time counts from this start, not from the end of the dovur: at 10 s with an interval of
// 0.5 s the next is due at 10.5 s. A forced start passes at once but also moves the periodic ones
// back.
bool TimeToStartTestDovur(bool force) {
  const double now = Clock();
  if (!force && now < NextDovurTime) return false;
  NextDovurTime = now + AmplSettings::Section.TestDovurInt;
  return true;
}

int16_t Units(double volts, int32_t dac) {
  return static_cast<int16_t>(Amplifier::VoltToDacUnits(volts, dac));
}

// The value to put out for the trigger: a DAC level in mode 1, a whole digital word in mode 3.
int16_t GetTrigDacValue(double volts) {
  switch (Cfg().TestTrigMode) {
    case 1: {
      double v = volts;
      return static_cast<int16_t>(Vrl::VoltsToDacUnits(Cfg().TestTrigChannel, v));
    }
    case 3: {
      // The word starts from the present outputs so that only the trigger bit changes. With the
      // word 5 and bit 3, an active trigger gives 13 and an idle one 5.
      uint16_t word = Vrl::GetDigitalOutState();
      const uint16_t bit = static_cast<uint16_t>(1u << (Cfg().TestTrigBit & 15));
      word = volts > 0 ? static_cast<uint16_t>(word | bit) : static_cast<uint16_t>(word & ~bit);
      return static_cast<int16_t>(word);
    }
    default: return 0;
  }
}

// TRUE when at least DovurSamples samples are available; a read time-out
// discards the dovur.
bool TestViverOone() {
  // Status 0 means no interface, and the dovur counts as done so that display can go on. Status 1
  // means nothing is running, so the samples awaited will never come and the dovur is dropped.
  const uint8_t status = Vrl::Status();
  if (status == 0) return true;
  if (status == 1) {
    DovurSamples = 0;
    return false;
  }
  int32_t count = 0;
  bool running = false, timeout = false;
  if (Vrl::AvailableStimAndSample(count, running, timeout) && count >= DovurSamples) return true;
  // Setting the count to 0 also ends the wait loop in DoAcquireTestDovur, which would otherwise
  // poll a halted interface until its deadline.
  if (timeout) {
    TermIO::WriteAlertLine(" ## Read Timeout! ## ");
    DovurSamples = 0;
    Vrl::Halt();
  }
  return false;
}

// Builds the waveforms for the configured kind, fits them to what the interface can do and starts
// output and sampling. It returns FALSE when the data had to be waited for and did not come in
// time.
bool DoAcquireTestDovur(bool force) {
  if (St().ProgramStatus != 0) RunControl::SetStatus(StimBase::StatusRunning);
  uint8_t lengthKind = Amp().TestDovurKind;
  DovurOn = lengthKind >= 1 && lengthKind <= 3;
  if (DovurOn) {
    // The last kind that produced a pulse is kept: it sets the sampling lengths while the dovur is
    // off, and OneDovur uses it for its single pulse.
    Amp().OldTestDovurMode = lengthKind;
  } else {
    lengthKind = Amp().OldTestDovurMode;
    // A configuration that holds no dovur-producing kind still samples with
    // the lengths of a double dovur.
    if (lengthKind < 1 || lengthKind > 3) lengthKind = 2;
  }
  DovurMode = Amp().TestDovurKind;
  DovurTrace = Amp().TestTrace;
  DovurChannel = St().ReadChannel;
  SampledChannel = DovurChannel;
  DovurInterval = St().TestDovurInterval;
  DovurNoise = Amp().TestNoise;
  // With the output not holding no step goes out, and the amplitude 0 makes CalcResistance report
  // none instead of dividing by a step that was never applied.
  DovurAmplitude = Amplifier::HoldingOutput ? TestAmplitude() : 0;

  int32_t parts = 1;
  // Noise is sampled without a pulse: 500 samples over 50 ms, one every 0.1 ms.
  if (DovurNoise) {
    DovurOn = false;
    DovurSampMax = 1000;
    DovurSamples = 500;
    DovurTotLength = 0.05;
  } else if (lengthKind == 1) {
    // Three equal parts: baseline, step, baseline. With a duration of 5 ms this is 15 ms in 750
    // samples, 250 per part at 20 us.
    parts = 3;
    DovurSampMax = DovurSamples = 750;
    DovurTotLength = 3 * TestDuration();
  } else {
    // Four equal parts: baseline, two for the pair of steps or the ramp's two flanks, and baseline
    // again, with 250 samples each.
    parts = 4;
    DovurSampMax = DovurSamples = 1000;
    DovurTotLength = 4 * TestDuration();
  }

  // DAC levels.
  const int32_t holdOut = Cfg().HoldOut;
  const bool testDac = TestDacPath();
  const int32_t outChannel = testDac ? Q9Types::State.TestDac : holdOut;
  int16_t baseline = 0, level = 0, level2 = 0;
  if (Amplifier::HoldingOutput) {
    // The steps ride on the holding: at -0.07 V with an amplitude of 0.005 V the levels are -0.065
    // V and -0.075 V. On the test DAC they lie around 0.
    const double base = testDac ? 0.0 : St().HoldingSent;
    baseline = Units(base, outChannel);
    level = Units(base + DovurAmplitude, outChannel);
    level2 = Units(base - DovurAmplitude, outChannel);
  } else {
    baseline = level = level2 = Units(0, outChannel);
  }

  // Channels and trigger.
  AdcChannels[0] = static_cast<int16_t>(DovurChannel);
  AdcChannels[1] = static_cast<int16_t>(Cfg().VoltageIn);
  // The second channel is always the voltage input. If that is also the channel being read, the
  // first one takes the current input, so that current and voltage are both sampled and the
  // resistance can still be calculated.
  if (AdcChannels[0] == AdcChannels[1]) AdcChannels[0] = static_cast<int16_t>(Cfg().CurrentIn);
  DacChannels[0] = static_cast<int16_t>(outChannel);
  bool trigger = false;
  if (Cfg().TestTrigMode == 3) {
    DacChannels[1] = 8;
    trigger = true;
    // The word the I/O Control window keeps holds the trigger bit at its
    // idle level, so that a bit set by hand later does not raise it.
    IOControls::CheckTriggerBit();
  } else if (Cfg().TestTrigMode == 1 && Cfg().TestTrigChannel != holdOut) {
    DacChannels[1] = Cfg().TestTrigChannel;
    trigger = true;
  } else {
    // Without a trigger the second output names the same channel as the first, and its buffer
    // later gets the same waveform, so the two entries agree.
    DacChannels[1] = DacChannels[0];
  }
  // Without a pulse nothing is put out and the interface only samples.
  OutputChannels = DovurOn ? 2 : 0;

  // Interval and lengths the interface can do.
  DovurInterval = DovurTotLength / DovurSamples;
  if (Vrl::Status() != 0) {
    double slot = 0;
    int32_t compression = 1;
    const int32_t physical = Vrl::PhysicalChannels(OutputChannels, 2);
    // the test pulse's own lists always fit; an interval it cannot take is replaced by one it can
    (void)Vrl::GetIntervalAndCompression(physical, OutputChannels, 2, DacChannels, AdcChannels, DovurInterval, slot,
                                         compression);
  }
  // The interval may have been changed to suit the interface, so the count follows it: 15 ms at 25
  // us instead of 20 us needs 600 samples, not 750. The maximum keeps the count within the planned
  // size.
  if (DovurInterval > 0) {
    DovurSamples = LongMath::ToInt32Sat(std::round(DovurTotLength / DovurInterval));
    if (DovurSamples > DovurSampMax) DovurSamples = DovurSampMax;
    if (DovurSamples < 1) DovurSamples = 1;
  }
  // Rounding and the limits can move the count, so the length is taken again from count and
  // interval; the time axis and the wait depend on it.
  DovurTotLength = DovurSamples * DovurInterval;
  // Whole division: samples left over stay at the baseline behind the last part.
  DovurLength = DovurSamples / parts;
  // Only a changed interval is stored, shown and followed by the filter, which avoids setting the
  // amplifier's filter again for every dovur.
  if (DovurInterval != St().TestDovurInterval) {
    St().TestDovurInterval = DovurInterval;
    if (Q9Window::WindowExists) Q9Window::DrawItem(160);
    SetTestFilter();
  }

  // Waveforms.
  for (int32_t i = 0; i < kMaxSamples; ++i) DataInt1Buf[i] = baseline;
  if (DovurOn) {
    if (DovurMode == 3) {
      MakeRamp(DataInt1Buf + DovurLength, baseline, level, DovurLength);
    } else {
      for (int32_t i = DovurLength; i < 2 * DovurLength; ++i) DataInt1Buf[i] = level;
      if (DovurMode == 2)
        for (int32_t i = 2 * DovurLength; i < 3 * DovurLength; ++i) DataInt1Buf[i] = level2;
    }
  }
  if (DovurOn && trigger) {
    const int16_t idle = GetTrigDacValue(0);
    const int16_t active = GetTrigDacValue(Amp().TestTrigAmplitude);
    // The trigger is active for the first millisecond of the dovur, during the baseline before the
    // step: 50 samples at 20 us. For durations below 1 ms it lasts one sample.
    int32_t n = DovurInterval > 0 ? LongMath::ToInt32Sat(std::round(0.001 / DovurInterval)) : 1;
    if (n > DovurSamples) n = DovurSamples;
    if (TestDuration() < 0.001 || n <= 0) n = 1;
    for (int32_t i = 0; i < kMaxSamples; ++i) DataInt2Buf[i] = i < n ? active : idle;
    if (Cfg().TestTrigMode == 1) IOControls::ScaleAndUpdateDac(Cfg().TestTrigChannel, 0);
  } else {
    for (int32_t i = 0; i < kMaxSamples; ++i) DataInt2Buf[i] = DataInt1Buf[i];
  }
  if (DovurOn && testDac) IOControls::ScaleAndUpdateDac(outChannel, 0);

  // Without an interface nothing is started and the buffers keep the waveforms, which
  // DisplayTestDovur then converts and draws as if they had been sampled.
  if (Vrl::Status() == 0) return true;
  Amplifier::Flush();
  const double wait = (DovurSamples + 1) * DovurInterval;
  // A forced dovur always waits for its data; a periodic one as a sweep of
  // its length would (list choices allowed unless measuring noise).
  Immediate = force || SweepCalls::ImmediateMode(wait, !Amp().TestNoise);
  int16_t* buffers[2] = {DataInt1Buf, DataInt2Buf};
  const bool requested = Immediate;
  double interval = DovurInterval;
  if (!Vrl::StartStimAndSample(OutputChannels, 2, DovurSamples, DovurSamples, DovurOn ? 1 : 0, DacChannels, 2,
                               AdcChannels, 2, interval, buffers, 2, buffers, 2, Immediate, true, false)) {
    DovurSamples = 0;
    Immediate = false;
    return true;
  }
  // The interface has cleared the flag, so the data are not in yet although waiting was asked for.
  // A forced dovur is given its own length plus 0.1 s, for 15 ms about 115 ms.
  if (requested && !Immediate) {
    const double deadline = Clock() + (force ? wait + 0.1 : SweepCalls::ImmediateLimit() + 0.01);
    while (!TestViverOone()) {
      // A missed deadline leaves DovurSamples standing, so the dovur remains pending and a later
      // monitor pass can still show it; only a discarded one has the count 0.
      if (DovurSamples == 0 || Clock() > deadline) return false;
    }
  }
  return true;
}

[[nodiscard]] bool AcquireTestDovur(bool force) { return DoAcquireTestDovur(force); }

// An empty range gives 0, which covers dovurs so short that a tenth or a third of a part rounds
// down to no samples.
double Mean(const float* data, int32_t from, int32_t count) {
  if (count <= 0) return 0;
  double sum = 0;
  for (int32_t i = from; i < from + count; ++i) sum += data[i];
  return sum / count;
}

// Whether a channel carries the multiplexed monitor signal. With routing on, the multiplexer's
// channel counts only while the oscilloscope choice is -2, the voltage monitor, or -3, the current
// monitor.
bool IsMuxAdc(int32_t channel) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (!s.MuxRouting) return channel == s.MuxAdc;
  const int32_t osci = Q9Base::BoardState.OsciChannel;
  return channel == s.MuxAdc && (osci == -3 || osci == -2);
}

// Gives the scaling from AD units to volts or amperes. Channels other than the multiplexer's go to
// Qor9n; for the multiplexer the scaling depends on which monitor it carries at the moment.
void FixupAdcFactor(int32_t channel, double& factor, double& offset) {
  if (Vrl::Status() == 0 || Amplifier::AmplifierKind != Amplifier::kQor9 || !IsMuxAdc(channel)) {
    Qor9n::FixupAdcFactor(nullptr, channel, false, factor, offset);
    return;
  }
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const double u = VrlBase::AdcUnitsPerVolt[channel >= 0 && channel < VrlBase::kAdcCodes ? channel : 0];
  // The choice -2 is scaled as a voltage, the other as a current by the reciprocal of the gain. A
  // gain of 0 gives the factor 0, so the trace is flat rather than infinite.
  factor = Q9Base::BoardState.OsciChannel == -2 ? -Amp().VmonInScale : (s.CurrentGain != 0 ? 1 / s.CurrentGain : 0);
  if (Amplifier::InvertCurrent()) factor = -factor;
  factor /= u;
  offset = Q9Panel::GetMuxAdcOffset() / u;
}

// Compares the baseline with the settled end of the first step. A ramp, no pulse or the amplitude
// 0 leaves r at 0.
void CalcResistance(double& r) {
  r = 0;
  if (DovurMode == 0 || DovurMode == 3 || DovurAmplitude == 0) return;
  const int32_t l = DovurLength;
  const bool cc = CurrentClamp();
  // The response is read, not the stimulus: the voltage in current clamp, the current in voltage
  // clamp.
  const float* data = cc ? DataReal2Buf : DataReal1Buf;
  // The baseline leaves out its last tenth and the step counts only its last third, after the
  // transient. With 250 samples per part these are samples 0 to 224 and 417 to 499.
  const double m1 = Mean(data, 0, l - l / 10);
  const double m2 = Mean(data, 2 * l - l / 3, l / 3);
  const int32_t channel = cc ? AdcChannels[1] : AdcChannels[0];
  const double amplitude = cc ? 1e-9 * DovurAmplitude : DovurAmplitude;
  // FALSE for a reading that gives no resistance: r then shows none, as the display expects
  (void)CalcRmemb(m1, m2, amplitude, Monitor::GLeakValue(), channel, Cfg().VoltageIn, Cfg().CurrentIn, true, r);
}

// The RMS noise (A) of an AD channel: the short-term variance at 0.1 ms,
// about the means of blocks of 6.4 ms, so that drift and mains hum do not
// count; its root in volts times the current gain. 0 without an interface.
double MeasureNoise(int32_t channel) {
  if (Vrl::Status() == 0) return 0;
  double shortTerm = 0, block = 0;
  if (Amplifier::AmplifierKind == Amplifier::kQor9) {
    Q9Auto::MeasureVariance(channel, kNoiseInterval, shortTerm, block, IsMuxAdc(channel) ? 1 : 0);
  } else {
    ADMeasure::Variance(channel, kNoiseInterval, shortTerm, block);
  }
  // The variance is kept from going below 0 before the root is taken; the absolute values on the
  // next line drop the sign of channel and gain, since noise has none.
  const double volts = Vrl::AdcRealUnitsToVolts(channel, std::sqrt(shortTerm > 0 ? shortTerm : 0));
  return std::fabs(Lookups::IGain().Value) * std::fabs(volts);
}

void Draw() {
  Display::Surface* surface = Display::GetOffScreenWindow();
  const int32_t vin = Cfg().VoltageIn;
  const double vScale = Amp().TestVScale != 0 ? Amp().TestVScale : 1;
  // The span covers the range on both sides of zero, divided by the display scale. With a range of
  // 1 V, a scale of 2 and the offset 0 it is 1 V, drawn from -0.5 V to 0.5 V; the offset 1 moves
  // it to -1 V to 0 V.
  const double sv = 2 * Amplifier::GetYRange(vin) / vScale;
  const double bv = (0.5 * Amp().TestVOffset + 0.5) * sv;
  double si = sv, bi = bv;
  if (DovurChannel != vin) {
    const double iScale = Amplifier::TestIScale != 0 ? Amplifier::TestIScale : 1;
    si = 2 * Amplifier::GetYRange(DovurChannel) / iScale;
    bi = (0.5 * Amplifier::TestIOffset + 0.5) * si;
  }
  // The program state's flag says whether the surface still shows test
  // dovurs drawn in the present scaling: a change of duration, amplitude,
  // kind or scaling, and a sweep drawn there, clear it.
  bool& valid = St().TestViverOrawn;
  // Older traces drawn with another span would not match the new one, so a change of scaling
  // erases the surface even with overlay on.
  if (si != LastYRange1 || sv != LastYRange2) valid = false;
  if (!Amp().TestOverlay || !valid) {
    Display::ClearSurface(surface);
    if (DovurTrace == 0 || DovurTrace == 2) Display::DrawLabels(surface, DovurChannel, 1);
    if (DovurTrace == 1 || DovurTrace == 2) Display::DrawLabels(surface, vin, 2);
  } else if (Cfg().GrayBackTrace) {
    Display::DrawDimmed(surface, 2, 2);
    Display::DrawDimmed(surface, 1, 1);
  }
  const double x1 = DovurSamples * DovurInterval;
  if (DovurTrace == 1 || DovurTrace == 2)
    Display::DrawPolyline(surface, 2, DataReal2Buf, DovurSamples, 0, x1, -bv, sv - bv, 2);
  // When the voltage is the channel being read, the first buffer holds the current instead, so the
  // trace has to come from the second. SampledChannel is tested because DovurChannel may have been
  // changed for the labels.
  if (DovurTrace == 0 || DovurTrace == 2)
    Display::DrawPolyline(surface, 1, SampledChannel == vin ? DataReal2Buf : DataReal1Buf, DovurSamples, 0, x1, -bi,
                          si - bi, 1);
  Display::TestDovurWarning();
  Display::MarkForUpdate();
  // The surface now shows the test dovur: no recorded sweep (the
  // Oscilloscope's cursors, paging and redraws leave the last one alone),
  // and it is not blank (the next sweep erases it first).
  Display::Last.Valid = false;
  Display::Last.SweepComplete = false;
  Display::DisplayWiped = false;
  valid = true;
  LastYRange1 = si;
  LastYRange2 = sv;
}

}  // namespace

// Fills 2 * n values, so the buffer needs that much room: up from a to b, then back to a. From 0
// to 100 with n = 4 it writes 25, 50, 75, 100, 75, 50, 25, 0. A falling ramp works the same way.
void MakeRamp(int16_t* buffer, int32_t a, int32_t b, int32_t n) {
  if (n <= 0) return;
  const double d = static_cast<double>(b - a) / n;
  double x = a;
  for (int32_t i = 0; i < n; ++i) {
    x += d;
    buffer[i] = static_cast<int16_t>(LongMath::ToInt32Sat(x));
  }
  for (int32_t i = n; i < 2 * n; ++i) {
    x -= d;
    buffer[i] = static_cast<int16_t>(LongMath::ToInt32Sat(x));
  }
}

// Turns the two means into a resistance for the present clamp mode. A channel that does not carry
// the response, or a zero divisor, answers FALSE, and nothing is then stored or sounded.
bool CalcRmemb(double m1, double m2, double amplitude, double gleak, int32_t channel, int32_t voltageIn,
               int32_t currentIn, bool store, double& r) {
  r = 0;
  if (amplitude == 0) return false;
  const double d = m2 - m1;
  const double a = amplitude;
  const bool qor9 = Amplifier::AmplifierKind == Amplifier::kQor9;
  if (CurrentClamp()) {
    if (channel != voltageIn) return false;
    if (qor9 && gleak > 0) {
      // The conductance already compensated by the leak is missing from the response and is added
      // back. Without a response the leak alone remains, which also avoids a division by 0.
      const double x = d == 0 ? gleak : gleak + a / d;
      if (x == 0) return false;
      r = 1 / x;
    } else {
      r = d / a;
    }
  } else if (qor9) {
    if (channel != currentIn && !IsMuxAdc(channel)) return false;
    if (d == 0 && gleak == 0) return false;
    // A step of 5 mV that leaves 5 pA means 1 nS; with 1 nS of leak compensated the total is 2 nS
    // and r is 500 MOhm. Without the addition r would come out twice as high.
    const double x = d / a + gleak;
    if (x == 0) return false;
    r = 1 / x;
  } else {
    if (channel != currentIn || d == 0) return false;
    r = a / d;
  }
  if (r <= 0) return false;
  // Without store this is a pure calculation: neither the tone nor SealResistance is touched.
  if (!store) return true;
  if (St().Sound) {
    // The pitch follows the resistance in MOhm: 500 MOhm at 2 Hz per MOhm sounds at 1000 Hz. If
    // the tone cannot start, sound is switched off, so the next dovurs do not try again, and its
    // item is redrawn.
    if (!ModSound::Start(r / 1e6 * Amp().SoundHz, Amp().SoundVol)) {
      St().Sound = false;
      if (Q9Window::WindowExists) Q9Window::DrawItem(217);
    }
  }
  Qor9n::SealResistance = r;
  return true;
}

// Reads a finished dovur, converts and draws it, and then calculates the resistance or measures
// the noise. FALSE means that nothing was shown, either because the data are still coming or
// because they could not be read.
bool DisplayTestDovur(double& r) {
  r = 0;
  if (Immediate) {
    Immediate = false;
  } else {
    if (!TestViverOone()) return false;
    if (Vrl::Status() != 0) {
      int16_t* buffers[2] = {DataInt1Buf, DataInt2Buf};
      if (!Vrl::ReadStimAndSample(2, DovurSamples, true, buffers)) return false;
    }
  }
  const int16_t* raw[2] = {DataInt1Buf, DataInt2Buf};
  float* real[2] = {DataReal1Buf, DataReal2Buf};
  for (int32_t c = 0; c < 2; ++c) {
    double factor = 0, offset = 0;
    FixupAdcFactor(AdcChannels[c], factor, offset);
    // The offset is rounded to whole AD units and added before scaling, so it shifts the raw
    // reading and not the converted value.
    const double off = std::round(offset);
    for (int32_t i = 0; i < DovurSamples; ++i) real[c][i] = static_cast<float>((raw[c][i] + off) * factor);
  }
  // From here on the channel names the monitor behind the multiplexer, for labels and range. This
  // has to come before Draw; the conversion above is unaffected as it uses AdcChannels.
  if (Amplifier::AmplifierKind == Amplifier::kQor9 && IsMuxAdc(DovurChannel))
    DovurChannel = Q9Base::BoardState.OsciChannel == -2 ? Q9Types::State.VmonAdc : Q9Types::State.ImonAdc;
  Draw();
  if (DovurNoise) {
    r = MeasureNoise(DovurChannel);
    Lookups::Named(Lookups::kRMSNoise).Value = r;
  } else {
    CalcResistance(r);
  }
  LastResult = r;
  return true;
}

// One pass of the monitor: it starts a dovur when none is pending and one is due, and shows a
// pending one as soon as its data are in. A dovur not ready yet is left for a later pass.
void MonitorAllParameters(bool force) {
  StimBase::StateRecord& s = St();
  if (SweepCalls::IsAcquiring() || s.ProgramStatus >= StimBase::StatusQuit) return;
  // Without an interface, or while something other than a test dovur is recording, only the AD
  // readings are refreshed; a dovur would interfere with the sweep.
  if (Vrl::Status() == 0 || (s.Acquiring && s.TestDovurState == 0)) {
    Monitor::AllAdc();
    Q9Window::SetClippingFlag();
    return;
  }
  bool valid = true;
  double r = 0;
  if (!Acquiring(force)) {
    valid = false;
    Monitor::AllAdc();
    // Nothing starts beside an activity of the Control window (export,
    // printing, recalculation) or a remote command being carried out.
    const bool allowed =
        force || (AmplProcs::InFront() && !s.ActionRunning && (!s.ProtocolRunning || s.TuningWait));
    // The time is asked last because the question itself moves the next start: asked earlier, a
    // dovur blocked by another condition would still use up its turn.
    if (allowed && !ModDialog::RecordingActive && !BatchComm::Executing && TimeToStartTestDovur(force)) {
      DovurNoise = false;
      // Noise goes before the kind, so even a configured test sequence gives way to it.
      if (Amp().TestNoise) {
        s.TestDovurState = 2;
        valid = AcquireTestDovur(force);
      } else if (Amp().TestDovurKind != 4) {
        s.TestDovurState = 1;
        valid = AcquireTestDovur(force);
      } else if (ModDialog::GetSelectionMode() != 1) {
        s.TestDovurState = 3;
        DovurMode = 4;
        // A sequence that cannot run is ended and the dovur switched off, or every later pass
        // would try to start it again.
        if (!TestSequence::ExecuteTestSeq() || s.ProgramStatus > 2) {
          Stop();
          AmplProcs::SetDovurOff();
        }
      }
    }
  }
  if (!valid || (!force && s.ActionRunning)) return;
  // A test sequence records its own sweeps, so there is no dovur in the buffers to show.
  if (DovurMode == 4 && !DovurNoise) return;
  if (DisplayTestDovur(r)) {
    // Marks the dovur as consumed, which lets Acquiring answer FALSE and the next one start.
    DovurSamples = 0;
    IOControls::UpdateAll(r, false, true, DovurMode == 0, force);
  }
}

// A single forced pass. The state is put back because the pass sets its own, and the tone a
// resistance may have started is silenced.
void TestDovur() {
  const uint8_t state = St().TestDovurState;
  MonitorAllParameters(true);
  St().TestDovurState = state;
  ModSound::Off();
}

// Starts one pulse of the last kind that produced one, even if the dovur is off or set to noise.
// It only acquires; the display follows in a monitor pass.
void OneDovur() {
  Stop();
  const uint8_t kind = Amp().TestDovurKind;
  const bool noise = Amp().TestNoise;
  // The acquisition reads its kind from the configuration, so the two settings are exchanged for
  // the call and put back afterwards. The copy in DovurMode keeps the pulse's kind for the
  // calculation.
  Amp().TestDovurKind = Amp().OldTestDovurMode;
  Amp().TestNoise = false;
  St().TestDovurState = 1;
  // FALSE: the data were not in by the deadline; nothing is shown from the pulse, as for a periodic one
  (void)AcquireTestDovur(true);
  Amp().TestDovurKind = kind;
  Amp().TestNoise = noise;
}

// More than a question: when the window is not in front and nothing is forced, it stops the
// running dovur and answers FALSE.
bool Acquiring(bool force) {
  if (AmplProcs::InFront() || force) {
    if (St().Acquiring && St().TestDovurState != 0) return true;
    if (Vrl::Status() > 1 && DovurSamples > 0) return true;
    // Samples that came in during the start call count as pending although the interface is
    // already idle.
    if (Immediate && DovurSamples > 0) return true;
    return false;
  }
  Stop();
  return false;
}

void SetTestFilter() {
  const uint8_t kind = Amplifier::AmplifierKind;
  if (!Amp().AutoFilter || !(Amp().TestFilterFactor > 0) || !(DovurInterval > 0) || ModDialog::RecordingActive ||
      !(kind == Amplifier::kQor9 || kind == Amplifier::kQor8 || kind == Amplifier::kSivr))
    return;
  // The bandwidth follows the sampling rate: a factor of 2.5 at 20 us gives 20 kHz, and a longer
  // interval gives a lower one.
  const double bandwidth = 1 / (Amp().TestFilterFactor * DovurInterval);
  Q9Types::Q9StateRecord& s = Q9Types::State;
  // Response 2 is left for the one kept earlier before a bandwidth is set; the tests below then
  // read the state again.
  if (s.Filter2Response == 2) Q9Panel::SetF2Response(Q9Base::BoardState.Filter2ResponseKept);
  if (s.Filter2Response <= 1) {
    Q9Window::SetCurrFilter(bandwidth, true, true, true);
  } else if (s.Filter2Response <= 4) {
    Q9Window::SetVMonFilter(bandwidth, s.Board, true);
  }
}

void Stop() {
  StimBase::StateRecord& s = St();
  if (s.TestDovurState == 0) return;
  const bool testSequence = s.TestDovurState == 3;
  // Cleared before the protocol or series is stopped, so a Stop called from there returns at once.
  s.TestDovurState = 0;
  // A test sequence runs as a protocol or series of its own: it ends with
  // the test dovur rather than running on against a halted interface.
  if (testSequence) {
    if (s.ProtocolRunning) {
      ProtRun::StopProtocol();
    } else if (s.Acquiring) {
      ProtRun::StopSeq();
    }
  }
  // A dovur halted from outside before it was read (the command words of an
  // amplifier setting go out through the interface and stop its run) has
  // left the output at one of its levels: the holding goes out again, as
  // after a halt here.
  const bool cutShort = DovurSamples > 0 && !Immediate && Vrl::Status() == 1;
  DovurSamples = 0;
  DovurNoise = false;
  Immediate = false;
  if (Vrl::Status() > 1) {
    Vrl::Halt();
    Amplifier::SetVHold();
  } else if (cutShort) {
    Amplifier::SetVHold();
  }
  ModSound::Off();
}

// Forgets the dovur without touching the interface; halting a running one is the task of Stop.
// With the next time at 0 a periodic dovur is due immediately.
void Reset() {
  DovurMode = 0;
  DovurNoise = false;
  DovurSamples = 0;
  DovurSampMax = 1000;
  DovurLength = 0;
  DovurAmplitude = 0;
  DovurChannel = SampledChannel = 0;
  DovurTrace = 2;
  NextDovurTime = 0;
  LastYRange1 = LastYRange2 = 0;
  Immediate = false;
}

// Puts out a short pulse of ZapAmpl on top of the holding. If it is restricted to on-cell, any
// other mode only beeps.
void Zap() {
  if (Amp().ZapOnCellOnly && St().RecordingMode != Amplifier::kOnCell) {
    Alert::Beep();
    return;
  }
  const int32_t holdOut = Cfg().HoldOut;
  double holding = St().HoldingSent;
  double zapLevel = holding + Amp().ZapAmpl;
  const int16_t hold = Units(holding, holdOut);
  const int16_t zap = Units(zapLevel, holdOut);
  int32_t n = 50;
  double interval = Amp().ZapDur / 50;
  // A duration too short for 50 samples uses the shortest interval and fewer samples: 200 us with
  // a minimum of 5 us gives 40 instead of 50 at 4 us.
  if (interval < VrlBase::MinSamplingTime) {
    interval = VrlBase::MinSamplingTime;
    n = LongMath::ToInt32Sat(std::round(Amp().ZapDur / interval));
  } else if (interval > VrlBase::MaxSamplingTime) {
    interval = VrlBase::MaxSamplingTime;
  }
  if (n > 100) n = 100;
  if (n < 0) n = 0;
  int16_t buffer[100];
  // The rest of the 100 samples is at the holding, so the output ends there and not at the zap
  // level.
  for (int32_t i = 0; i < 100; ++i) buffer[i] = i < n ? zap : hold;
  // A running dovur has to end first, as both use the same interface and usually the same output.
  Stop();
  Amplifier::Flush();
  Vrl::Stim(holdOut, interval, buffer, 100, 100);
}

// A copy of the present values, which does not follow later changes; samples is 0 once the dovur
// has been shown.
DovurInfo Info() {
  DovurInfo i{};
  i.mode = DovurMode;
  i.noise = DovurNoise;
  i.samples = DovurSamples;
  i.sampMax = DovurSampMax;
  i.length = DovurLength;
  i.totLength = DovurTotLength;
  i.interval = DovurInterval;
  i.amplitude = DovurAmplitude;
  i.channel = DovurChannel;
  i.trace = DovurTrace;
  i.nextDovurTime = NextDovurTime;
  i.immediate = Immediate;
  i.adcChannels[0] = AdcChannels[0];
  i.adcChannels[1] = AdcChannels[1];
  return i;
}

// These four point into the module's own buffers: they stay valid for the whole run, but the next
// dovur overwrites what they show. A caller that needs the data longer has to copy them.
const int16_t* DataInt1() { return DataInt1Buf; }
const int16_t* DataInt2() { return DataInt2Buf; }
const float* DataReal1() { return DataReal1Buf; }
const float* DataReal2() { return DataReal2Buf; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a chain of initialisations leading back here returns
  // instead of running in a circle.
  done = true;
  AmplSettings::ModuleInit();
  Qor9n::ModuleInit();
  Monitor::ModuleInit();
  Lookups::ModuleInit();
  StimBase::ModuleInit();
  Digitizer::ModuleInit();
  Vrl::ModuleInit();
  Q9Auto::ModuleInit();
  ADMeasure::ModuleInit();
  IOControls::ModuleInit();
  // Comes last, once the modules this one relies on have been brought up.
  Reset();
}

}  // namespace StimSeal
