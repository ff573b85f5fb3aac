// Q9TestExternal: see Q9TestExternal.h.
#include "amplifier/q9calibration/Q9TestExternal.h"

#include <cmath>
#include <limits>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Q9CCTest.h"
#include "amplifier/q9calibration/Q9Generator.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"

namespace Q9TestExternal {

namespace {

using Protocol::TransferRecord;

// Second-rack boards use the upper DACs and ADCs.
bool gSecondRack = false;
// A channel that is already shifted, or -1 for none, passes through unchanged: with the flag set,
// 1 becomes 5 and 5 stays 5, so mapping a number twice does no harm.
int32_t Dac(int32_t dac) { return gSecondRack && dac >= 0 && dac < 4 ? dac + 4 : dac; }
// Same rule with an offset of 8: 6 becomes 14, while 14 and -1 stay as they are.
int32_t Adc(int32_t adc) { return gSecondRack && adc >= 0 && adc < 8 ? adc + 8 : adc; }

void Label(const std::string& text) { Protocol::PutString(Strings::CStr::Of(text)); }

// Fills a record that is not going to be measured, so that it holds a defined gain, offset and
// noise. It writes nothing to the protocol; a caller that wants the line there calls WriteTransfer
// itself.
void Default(TransferRecord& t, double gain) {
  t.gain.value = gain;
  t.offset.value = 0;
  t.noise.value = 0;
}

// Callers take FALSE as the operator's abort and hand it up; TRUE lets the next item start.
bool Pause(int32_t dac, int32_t adc, double amplitude, double scale) {
  return Q9Tester::TestSignal(dac, adc, amplitude, 1e-5, scale, false);
}

// Fills external[0] from the test input and external[1] from the stimulus input, both read back on
// the board's mux ADC. The rack mapping comes first, so that the labels show the DAC numbers
// really driven.
bool ExternalDacTest(int32_t a, int32_t q, Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const int32_t mux = s.MuxAdc;
  a = Dac(a);
  q = Dac(q);
  Q9Panel::SetTestRange(2);
  Q9Panel::SetMode(0);
  Q9Panel::SetTestDacOut(true);
  Label("Dac-" + std::to_string(a) + " to Test Input");
  Q9Panel::SetMux(4);
  TransferRecord& t = r.external[0];
  if (Q9Base::Q9Boards <= 2 || Q9Base::AmplKind == Q9Types::kModel9) {
    KdrlBoards::Wait(0.02);
    // The call fills offset and noise together, but just the noise is kept: the offset is
    // overwritten with 0 below.
    Q9Measure::MeanAndRms(mux, 5e-5, 512, t.offset.value, t.noise.value, 1);
    // The factor brings the triangle result to the scale of the default: a raw value of 100 is
    // recorded as 1.
    t.gain.value = Q9Generator::TriangleGain(a, mux, 10.0) * 0.01;
    t.offset.value = 0;
  } else {
    Default(t, 1);
  }
  Protocol::WriteTransfer(t);
  // Reached from both branches, so the signal is put out and the operator can abort here even when
  // the default gain was recorded.
  if (!Pause(a, mux, 10.0, 0.32)) return false;

  Label("Dac-" + std::to_string(q) + " to Stim Input");
  // From four active boards on, the stimulus input is not driven: gain 1 goes to the record and
  // the protocol, with no pause.
  if (Q9Panel::GetActiveQ9Boards() >= 4) {
    Default(r.external[1], 1);
    Protocol::WriteTransfer(r.external[1]);
  } else {
    Q9Panel::SetStimScale(0.1);
    Q9Panel::SetMux(11);
    Q9Tester::GetAndWrite(q, mux, r.external[1], false, 1);
    if (!Pause(q, mux, 5.0, 1.0)) return false;
  }
  // Takes back the 0.1 stimulus scale set for the measurement, so that the items that follow start
  // with it at 0.
  Q9Panel::SetStimScale(0);
  Q9Panel::SetMux(5);
  return true;
}

// I-mon1 or I-mon2 on ADC adc, inverted. I-mon1 (viaMux) is read through
// mux 14 when adc is the board's mux ADC; I-mon2 always on the ADC's own
// line (on a four-board unit its ADC is shared with the mux, and routing the
// mux there would measure I-mon1 again). Either is mux-corrected when adc is
// the board's mux ADC.
bool MonitorTransfer(int32_t adc, bool viaMux, TransferRecord& t) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const bool onMuxAdc = adc == s.MuxAdc;
  // Routing 1 tells the measuring calls that the signal arrives through the multiplexer. It needs
  // both conditions, so I-mon2 keeps routing 0 even on the shared ADC.
  const int32_t routing = onMuxAdc && viaMux ? 1 : 0;
  if (routing != 0) Q9Panel::SetMux(14);
  // Settling time after a possible mux change; offset and noise taken earlier could still contain
  // the switching step.
  KdrlBoards::Wait(0.02);
  Q9Measure::MeanAndRms(adc, 5e-5, 512, t.offset.value, t.noise.value, routing);
  // The monitor output is inverted, so the sign is turned here: a measured -1 is recorded as a
  // gain of 1.
  t.gain.value = -Q9Measure::Gain(s.TestDac, adc, 5.0, true, routing);
  if (onMuxAdc) Q9Tester::CorrectGainAndOffset(t);
  Protocol::WriteTransfer(t);
  return Pause(s.TestDac, Adc(1), 5.0, 1.0);
}

// Fills external[3] to external[8] in order. Items that the board count or the option bits rule
// out get a gain of 1 in the record but no protocol line.
bool ExternalAdcTest(int32_t a, int32_t q, int32_t rAdc, Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  a = Adc(a);
  q = Adc(q);
  rAdc = Adc(rAdc);
  if (Q9Base::AmplKind == Q9Types::kModel9 || Q9Panel::GetActiveQ9Boards() <= 2) {
    Label("VMon to Adc-" + std::to_string(a));
    Q9Tester::GetAndWrite(s.StimDac, a, r.external[3], false, 0);
    if (!Pause(s.StimDac, a, 5.0, 1.0)) return false;
  } else {
    Default(r.external[3], 1);
  }

  Label("IMon1 to Adc-" + std::to_string(q));
  // Gain and test DAC path are set once and serve both I-mon readings below, so they must come
  // before the first MonitorTransfer.
  Q9Panel::SetGain(0);
  Q9Panel::SetTestDacPath(2);
  if (!MonitorTransfer(q, true, r.external[4])) return false;
  Label("IMon2 to Adc-" + std::to_string(rAdc));
  if (!MonitorTransfer(rAdc, false, r.external[5])) return false;

  // Despite its name the value is used as a bit mask: 0x40 enables the VmonAdc and ImonAdc items,
  // 0x200 the x100 item. With 0x240 all three are measured, with 0x40 the x100 item gets its
  // default.
  const uint16_t options = Q9Base::HardwareVersion;
  if ((options & 0x40) != 0) {
    Label("VMon to VMonAdc");
    Q9Tester::GetAndWrite(s.StimDac, s.VmonAdc, r.external[6], false, 0);
    if (!Pause(s.StimDac, s.VmonAdc, 5.0, 1.0)) return false;
  } else {
    Default(r.external[6], 1);
  }
  if ((options & 0x200) != 0) {
    TransferRecord& t = r.external[7];
    Q9Panel::SetVmonX100(true);
    Q9Measure::MeanAndRms(s.VmonAdc, 5e-5, 512, t.offset.value, t.noise.value, 0);
    // With the x100 path on, the drive is 0.5 instead of the 5.0 used for the plain V-mon items,
    // and the pause signal below uses the same amplitude.
    t.gain.value = Q9Measure::Gain(s.StimDac, s.VmonAdc, 0.5, false, 0);
    Protocol::WriteTransfer(t);
    // The answer is held back until the x100 path is off again; returning straight from here on an
    // abort would leave it on for whatever is measured next.
    bool go = Pause(s.StimDac, s.VmonAdc, 0.5, 1.0);
    Q9Panel::SetVmonX100(false);
    if (!go) return false;
  } else {
    Default(r.external[7], 1);
  }
  if ((options & 0x40) != 0) {
    Label("IMon2 to IMonAdc");
    TransferRecord& t = r.external[8];
    KdrlBoards::Wait(0.02);
    Q9Measure::MeanAndRms(s.ImonAdc, 5e-5, 512, t.offset.value, t.noise.value, 0);
    // The sign is turned as in MonitorTransfer, since this is the same inverted signal on another
    // line.
    t.gain.value = -Q9Measure::Gain(s.TestDac, s.ImonAdc, 5.0, true, 0);
    Protocol::WriteTransfer(t);
    if (!Pause(s.TestDac, Adc(1), 5.0, 1.0)) return false;
  } else {
    Default(r.external[8], 1);
  }
  return true;
}

// The external current-clamp stimulus into mux 14 in current clamp: offset
// and noise at the DAC's present output, gain with a 1 V square wave,
// corrected for the mux.
bool GetExtCCTransferGain(TransferRecord& t, int32_t dac) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // ChannelsOf gives -1 for boards without this input. Such boards get gain 0.1 and TRUE, so a
  // missing input is not taken for an abort, and the hardware is initialised here just as on the
  // measured path.
  if (Q9Base::AmplKind == Q9Types::kModel9 || Q9Panel::GetActiveQ9Boards() > 2 || dac < 0) {
    Default(t, 0.1);
    Q9Set::InitHardware();
    return true;
  }
  // Starts from a known state. The settings made below are undone by the second InitHardware,
  // which runs whatever GetTransfer returned.
  Q9Set::InitHardware();
  Label("ExtCCStim");
  Q9Panel::SetMode(2);
  Q9Panel::SetMux(14);
  Q9Panel::SetCCGain(0);
  Q9Set::CCOffsetDac(2047);
  Q9Set::HFCompSwitches(0);
  Q9Set::Set1Switch(24, 3, false);
  Q9Set::SendSwitchValue(24);
  Q9Set::ExtCCStim(true);
  // The rack mapping depends on gSecondRack, so External must not clear that flag before this call
  // has returned.
  const bool go = Q9CCTest::GetTransfer(Dac(dac), s.MuxAdc, t, 1.0, false, false, 1);
  Q9Set::InitHardware();
  return go;
}

// The test DAC's +/-10 V pulse pair as an ADC sees it: the span's maximum
// and minimum at the pulses, its offset and noise at rest.
void SHfeedthrough(int32_t adc, Protocol::SpanRecord& span, int32_t muxRouting) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  adc = Adc(adc);
  // The sweep has 50 points: rest, 32000 at points 10 to 19, rest, -32000 at points 30 to 39,
  // rest. Both arrays are cleared so that nothing from an earlier measurement remains in them.
  for (int32_t i = 0; i < 50; ++i) ADMeasure::StimArray[i] = ADMeasure::DataArray[i] = 0;
  for (int32_t i = 10; i < 20; ++i) ADMeasure::StimArray[i] = 32000;
  for (int32_t i = 30; i < 40; ++i) ADMeasure::StimArray[i] = -32000;
  double interval = 5e-6;
  if (Q9AD::StimAndSample(s.TestDac, adc, interval, ADMeasure::StimArray, ADMeasure::kHigh, ADMeasure::DataArray,
                          ADMeasure::kHigh, 50, true, muxRouting)) {
    // The pulses begin at points 10 and 30; points 11 and 31 are read, one sample after each edge.
    span.max.value = Vrl::AdcUnitsToVolts(adc, ADMeasure::DataArray[11]);
    span.min.value = Vrl::AdcUnitsToVolts(adc, ADMeasure::DataArray[31]);
  } else {
    // the interface reported the failed acquisition: no pulses were seen,
    // and the span fails
    span.max.value = span.min.value = std::numeric_limits<double>::quiet_NaN();
  }
  // A separate acquisition with no pulses. It also runs after a failed sweep, so the span still
  // gets an offset and noise next to its NaN limits.
  Q9Measure::MeanAndRms(adc, 5e-5, 512, span.offset.value, span.noise.value, muxRouting);
  Protocol::WriteSpan(span);
}

// The bit the analog fixture's level decodes to: the integer nearest to
// 18 - 20 V / reference, -1 outside 0..15 and for a refused read (NaN).
int32_t VoltToBit(double reference, int32_t adc) {
  const double volts = Q9AD::ReadAdcReal(adc, 0);
  // Each bit lowers the level by a twentieth of the reference. With 10 V, bit 0 reads 9 V (18 - 18
  // = 0) and bit 7 reads 5.5 V (18 - 11 = 7). With no bit set the level is the reference itself,
  // which gives -2 and so -1.
  const double bit = reference != 0 ? std::round(18.0 - 20.0 * volts / reference) : -1.0;
  // Comparisons with NaN are false, so a refused read ends in the -1 branch and does not reach the
  // cast.
  return bit >= 0 && bit <= 15 ? static_cast<int32_t>(bit) : -1;
}

void Text(const std::string& text) { TestIO::WriteString(Strings::CStr::Of(text)); }

// Keeps the bit numbers aligned in two columns: 7 becomes a blank and 7, 12 stays 12.
std::string Two(int32_t n) {
  std::string t = std::to_string(n);
  return t.size() < 2 ? " " + t : t;
}

// Mask of bits 0 to highestBit: 7 gives 0xFF, 13 gives 0x3FFF. Values from 15 up return 0xFFFF
// directly, so no oversized shift is made.
uint16_t FillBits(int32_t highestBit) {
  return static_cast<uint16_t>(highestBit >= 15 ? 0xFFFF : (1u << (highestBit + 1)) - 1);
}

void Pattern(uint16_t bits) {
  TestIO::WriteSet16(bits);
  TestIO::WriteLn();
}

// Reads a digital input port (-1: the main port through ReadDigitalIO); a
// refused read (reported by the front) fails the test with its own line
// instead of being taken for cleared bits.
bool ReadPort(int32_t port, uint16_t& in) {
  if (port < 0 ? Vrl::ReadDigitalIO(in) : Vrl::ReadDigital(port, in)) return true;
  Text("digital input could not be read. ");
  TestIO::WriteLn();
  return false;
}

// Bit 15 of the main digital output is the latch strobe: the inputs must
// not follow the outputs until it rises.
bool DigitalBitLatching(int32_t highestBit) {
  const uint16_t mask = FillBits(highestBit);
  bool ok = true;
  // Zeros are written with the strobe low, then latched by raising bit 15. The next write sets the
  // data bits while bit 15 stays high, so there is no new rising edge and a working latch keeps
  // the inputs at zero.
  Vrl::SetDigValue(0);
  Vrl::SetDigValue(0x8000);
  Vrl::SetDigValue(0xFFFF);
  uint16_t in = 0;
  if (!ReadPort(-1, in)) {
    Vrl::SetDigValue(0);
    return false;
  }
  for (int32_t i = 0; i <= highestBit; ++i)
    if ((in & mask & (1u << i)) != 0) {
      Text("out-bit " + Two(i) + "  should stay cleared but is set - ");
      Pattern(in);
      ok = false;
    }
  // The second half is the opposite case: the mask is laid out with the strobe low (the callers
  // pass 7 or 13, so bit 15 is not in it), then the strobe rises and the inputs must now show all
  // of these bits.
  Vrl::SetDigValue(mask);
  Vrl::SetDigValue(static_cast<uint16_t>(mask | 0x8000));
  if (!ReadPort(-1, in)) {
    Vrl::SetDigValue(0);
    return false;
  }
  for (int32_t i = 0; i <= highestBit; ++i)
    if ((mask & (1u << i)) != 0 && (in & (1u << i)) == 0) {
      Text("out-bit " + Two(i) + "  should stay set but is cleared - ");
      Pattern(in);
      ok = false;
    }
  Vrl::SetDigValue(0);
  if (ok) Text("  digital I/O is OK - bit 15 is latching. ");
  return ok;
}

}  // namespace

// Runs three stages: all bits low, all bits high, then a single high bit moved through the range.
// Wrong patterns are collected and reported together; a refused read ends the test at once.
bool DigitalBits(int32_t n, bool fromAmplifierPort, bool toAmplifierPort) {
  const int32_t out = fromAmplifierPort ? 9 : 8, inPort = toAmplifierPort ? 17 : 16;
  const uint16_t mask = FillBits(n);
  bool ok = true;
  Vrl::SetDigital(out, 0);
  uint16_t in = 0;
  // A refused read ends the test: no bit pattern is taken from it.
  auto refused = [&] {
    Vrl::SetDigital(out, 0);
    Text(fromAmplifierPort ? "QOR digital port -> " : "User digital port -> ");
    Text(toAmplifierPort ? "QOR digital port " : "User digital port ");
    Text("is NOT ok. ");
    return false;
  };
  if (!ReadPort(inPort, in)) return refused();
  if ((in & mask) != 0) {
    Text("Not all bits cleared: 54321_9876543210");
    TestIO::WriteLn();
    // The 22 blanks match the length of the text before the bit ruler, so the pattern stands right
    // below it.
    Text(std::string(22, ' '));
    Pattern(static_cast<uint16_t>(in & mask));
    ok = false;
  }
  Vrl::SetDigital(out, mask);
  if (!ReadPort(inPort, in)) return refused();
  if ((in & mask) != mask) {
    Text("Not all bits set:     54321_9876543210");
    TestIO::WriteLn();
    Text(std::string(22, ' '));
    Pattern(static_cast<uint16_t>(in & mask));
    ok = false;
  }
  for (int32_t i = 0; i <= n; ++i) {
    Vrl::SetDigital(out, static_cast<uint16_t>(1u << i));
    if (!ReadPort(inPort, in)) return refused();
    for (int32_t j = 0; j <= n; ++j) {
      bool set = (in & (1u << j)) != 0;
      if (j == i && !set) {
        Text("out-bit " + Two(i) + "  not connected to its in-bit - ");
        Pattern(in);
        ok = false;
      } else if (j != i && set) {
        Text("out-bit " + Two(i) + "  connected to in-bit " + Two(j) + " - ");
        Pattern(in);
        ok = false;
      }
    }
  }
  Vrl::SetDigital(out, 0);
  Text(fromAmplifierPort ? "QOR digital port -> " : "User digital port -> ");
  Text(toAmplifierPort ? "QOR digital port " : "User digital port ");
  Text(ok ? "is OK. " : "is NOT ok. ");
  return ok;
}

bool TestCrn14() {
  if (!KdrlBoards::Crn14Present()) {
    Text("Crn14 NOT detected: OUT-bit 15 did not toggle IN-bit 14. ");
    return false;
  }
  Text("Crn14 detected: OUT-bit 15 toggles IN-bit 14. ");
  Text("Crn14 - testing digital I/O latching: ");
  // Bits 14 and 15 are left out of the latch check because they serve the detection and the
  // strobe: out-bit 15 toggles in-bit 14.
  if (KdrlBoards::Crn14Initialize()) return DigitalBitLatching(13);
  Text("Crn14 failed to initialize. ");
  return false;
}

bool DigitalIO(Q9Protocol::Q9TestResults& r) {
  TestIO::WriteLn();
  r.digitalIOTest.performed = true;
  // Marked as failed before anything runs, so the early return below needs no clean-up of the
  // result.
  r.digitalIOTest.passed = false;
  const bool crn14 = KdrlBoards::Crn14Present();
  const int32_t kind = static_cast<int32_t>(Vrl::GetBoardType());
  // Highest bit of the loop test: 13 with a Crn14 or an unlisted board kind, 15 for kinds 3 and 4,
  // and for kind 0 either 13 or, from two active boards on, 7.
  int32_t highest = 13;
  if (crn14) Text("Crn14 detected: OUT-bit 15 toggles IN-bit 14. ");
  else if (kind == 3 || kind == 4) highest = 15;
  else if (kind == 0) highest = Q9Panel::GetActiveQ9Boards() < 2 ? 13 : 7;
  if (!DigitalBits(highest, false, false)) return false;
  // Units for which neither branch below applies pass on the loop test alone.
  bool passed = true;
  if (crn14) {
    passed = TestCrn14();
  } else if (Q9Base::AmplKind == Q9Types::kModel9 && Q9Panel::GetActiveQ9Boards() >= 2) {
    Text("QOR9/N - testing digital I/O latching: ");
    passed = DigitalBitLatching(7);
  }
  r.digitalIOTest.passed = passed;
  return passed;
}

bool ChannelsOf(int32_t b, bool multiBoard, Channels& c) {
  // Puts -1 in all the fields first, so a FALSE return leaves no usable channel behind. External
  // relies on this for its current-clamp step.
  c = Channels{};
  const int32_t boards = Q9Panel::GetActiveQ9Boards();
  if (!multiBoard) {
    c = Channels{0, 1, 0, 1, 2, 0};
    return true;
  }
  if (Q9Base::AmplKind == Q9Types::kModel9) {
    // Values follow the field order of Channels. For board 0 that is test input on DAC 0, stimulus
    // on DAC 3, V-mon on ADC 0, I-mon1 on ADC 6 and I-mon2 on ADC 1. The boards share DAC 3 and
    // ADC 6.
    if (b == 0) c = Channels{0, 3, 0, 6, 1, -1};
    else if (b == 1) c = Channels{1, 3, 2, 6, 3, -1};
    else if (b == 2 && boards == 3) c = Channels{2, 3, 4, 6, 5, -1};
    else return false;
    return true;
  }
  if (boards < 4) {
    // The boards share both DACs and ADC 0 for I-mon1, while V-mon and I-mon2 step down in pairs:
    // 5 and 6, 3 and 4, 1 and 2. The third board has no external current-clamp DAC.
    if (b == 0) c = Channels{1, 0, 5, 0, 6, 1};
    else if (b == 1 && boards >= 2) c = Channels{1, 0, 3, 0, 4, 1};
    else if (b == 2 && boards >= 3) c = Channels{1, 0, 1, 0, 2, -1};
    else return false;
    return true;
  }
  if (boards == 4 && b >= 0 && b <= 3) {
    const Q9Types::Q9StateRecord& s = Q9Types::State;
    // The ADCs come from the state record as it stands at the call, not from the board index, so
    // that record must already describe the board under test.
    c = Channels{1, 0, s.VmonAdc, s.MuxAdc, s.ImonAdc, -1};
    return true;
  }
  // more than four boards in a rack: no row of the table
  return false;
}

bool TestDacSH(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (Q9Base::AmplKind != Q9Types::kModel10 && Q9Base::AmplKind != Q9Types::kModel10Plus) {
    // These are the values an ideal circuit would give: held, the output ignores the DAC (gain 0)
    // and stays at 5 V; released, it follows the DAC with gain 1.
    r.sampleHold[0].gain.value = 0;
    r.sampleHold[0].offset.value = 5;
    r.sampleHold[0].noise.value = 0;
    Default(r.sampleHold[1], 1);
    for (Protocol::SpanRecord& span : r.sampleHoldSpan) {
      span.max.value = 10;
      span.min.value = -10;
      span.offset.value = 0;
      span.noise.value = 0;
    }
    return true;
  }
  gSecondRack = Q9Panel::GetBoardToSet(s.Board) < s.Board;
  // Returns from here on go through this helper, so the rack shift does not leak into a later
  // test.
  auto end = [](bool result) {
    gSecondRack = false;
    return result;
  };
  const int32_t test = s.TestDac, adc = Adc(0);
  Label("TestDac-S&H");
  Q9Panel::SetMode(1);
  Q9Panel::SetQTestDac(true);
  Vrl::SetDacReal(test, 5.0);
  // The order matters: the DAC stands at 5 V before the switch closes, the first wait lets the
  // hold stage charge, and the second lets it settle once the switch has opened.
  Q9Set::TestDacOut(true);
  KdrlBoards::Wait(0.001);
  Q9Set::TestDacOut(false);
  KdrlBoards::Wait(0.001);
  // held: the output keeps the 5 V whatever the DAC does
  TransferRecord& held = r.sampleHold[0];
  Q9Measure::MeanAndRms(adc, 5e-5, 512, held.offset.value, held.noise.value, 0);
  // The gain measurement moves the DAC while the output is held, so a working hold stage gives a
  // gain near 0 and an offset near 5 V.
  held.gain.value = Q9Measure::Gain(test, adc, 5.0, true, 0);
  Protocol::WriteTransfer(held);
  if (!Pause(test, adc, 10.0, 0.32)) return end(false);
  // released: the output follows the DAC
  Vrl::SetDacReal(test, 0.0);
  Q9Set::TestDacOut(true);
  KdrlBoards::Wait(0.001);
  TransferRecord& released = r.sampleHold[1];
  Q9Measure::MeanAndRms(adc, 5e-5, 512, released.offset.value, released.noise.value, 0);
  released.gain.value = Q9Measure::Gain(test, adc, 5.0, true, 0);
  Protocol::WriteTransfer(released);
  if (!Pause(test, adc, 10.0, 0.32)) return end(false);

  Q9Panel::SetMux(5);
  SHfeedthrough(0, r.sampleHoldSpan[0], 0);
  if (!Pause(test, adc, 10.0, 0.32)) return end(false);
  Q9Panel::SetTestDacOut(true);
  Q9Panel::SetMux(13);
  // Second path for the same pulses: through mux 13 with routing 1, where the first span was read
  // directly on the looped ADC.
  SHfeedthrough(s.MuxAdc, r.sampleHoldSpan[1], 1);
  if (!Pause(test, s.MuxAdc, 10.0, 0.32)) return end(false);
  Q9Panel::SetMux(5);
  return end(true);
}

bool DigitalIOAnalog(Q9Protocol::Q9TestResults& r) {
  r.digitalIOTest.performed = true;
  r.digitalIOTest.passed = false;
  const int32_t adc = r.multiBoard ? 6 : 0;
  bool ok = true;
  Vrl::SetDigValue(0);
  // Taken with all outputs low, so this is the level that the decoding in VoltToBit is relative
  // to.
  const double reference = Q9AD::ReadAdcReal(adc, 0);
  if (!(reference >= 7.0)) {  // a refused read (NaN) fails as a low reference

    TestIO::WriteString(Strings::CStr::Z("VoltNoBit ="));
    TestIO::WriteRealFixed(reference, 6, 3);
    TestIO::WriteString(Strings::CStr::Z("V; should be >="));
    TestIO::WriteRealFixed(7.0, 6, 3);
    TestIO::WriteString(Strings::CStr::Z("V."));
    ok = false;
  }
  // a low reference still decodes every bit, so that each is reported
  for (int32_t i = 0; i < 8; ++i) {
    // One bit at a time: with a 10 V reference, bit 3 should read 7.5 V, which decodes to 3.
    // Another number means a crossed line, and -1 is reported as not set.
    Vrl::SetDigValue(static_cast<uint16_t>(1u << i));
    const int32_t bit = VoltToBit(reference, adc);
    if (bit != i) {
      Text("out-bit " + std::to_string(i) + (bit < 0 ? " not set " : " -> bit " + std::to_string(bit)));
      ok = false;
    }
  }
  if (r.multiBoard && Vrl::GetBoardType() == 0) {
    // Latches zeros with a rising bit 15. The loop then writes data with bit 15 kept high, so the
    // fixture should stay at the reference level; a bit that decodes here has passed the latch.
    Vrl::SetDigValue(0);
    Vrl::SetDigValue(0x8000);
    for (int32_t i = 0; i < 8; ++i) {
      Vrl::SetDigValue(static_cast<uint16_t>((1u << i) | 0x8000));
      const int32_t bit = VoltToBit(reference, adc);
      if (bit >= 0) {
        Text("out-bit " + std::to_string(i) + " -> bit " + std::to_string(bit) + ", not latched ");
        ok = false;
      }
    }
  }
  Vrl::SetDigValue(0);
  if (ok) {
    r.digitalIOTest.passed = true;
    Text("DigitalOut[0.." + std::to_string(7) + "] to AD[" + std::to_string(adc) + "] is OK. ");
  }
  return ok;
}

bool External(Q9Protocol::Q9TestResults& r) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Set::InitHardware();
  const int32_t index = Q9Panel::GetBoardToSet(s.Board);
  // Set before any channel is mapped and cleared on each way out, because Dac and Adc consult it
  // at every call.
  gSecondRack = index < s.Board;
  // A connection test that cannot run (no working mux, a board the channel
  // table does not cover) counts as a failed connection: the full test
  // judges the connections by the error count alone.
  if (!Q9Tester::CheckMux()) {
    gSecondRack = false;
    ++Protocol::TestErrors;
    return false;
  }
  Channels c;
  const bool covered = ChannelsOf(index, r.multiBoard, c);
  // The current-clamp step below still runs for such a board: its channel is -1, so it records the
  // default, initialises the hardware and returns TRUE, and the result is FALSE through ok.
  if (!covered) ++Protocol::TestErrors;
  // the DAC and ADC items return FALSE only on an abort
  if (covered && (!ExternalDacTest(c.testInputDac, c.stimInputDac, r) ||
                  !ExternalAdcTest(c.vmonAdc, c.imon1Adc, c.imon2Adc, r))) {
    gSecondRack = false;
    return false;
  }
  const bool ok = covered;
  Q9Panel::SetTestRange(0);
  bool cc = GetExtCCTransferGain(r.external[2], c.extCCDac);
  gSecondRack = false;
  return ok && cc;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a call that comes back here while they run returns at once.
  done = true;
  Q9Tester::ModuleInit();
  Q9Measure::ModuleInit();
  Q9Set::ModuleInit();
}

}  // namespace Q9TestExternal
