/*
 * Turns amplifier settings into hardware words and keeps the active board's record,
 * Q9Types::State, in step with them. A typical setter limits the request, converts it with the
 * calibration in Q9Scale::Scale, sends the result through Q9Set and records the value in effect.
 * Settings depend on each other, so setters call one another, and LoadTheState replays the whole
 * record in a fixed order. Some values are kept apart for voltage and current clamp, and SetMode
 * swaps them. SetQ9Board changes the latch and the active record together, and two functions
 * record a mode switch as a stimulus template.
 */
#include "amplifier/q9core/Q9Panel.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <iterator>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Selector.h"
#include "amplifier/q9core/Q9SwitchRange.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Set.h"
#include "base/LongMath.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "base/Strings.h"

namespace Q9Panel {

// Board version Y differs in more than the trim DAC: the same test turns Rs compensation off,
// gives filter 1 setting 3 a bandwidth of 15 Hz and lifts the C-fast limit on gain range 2.
bool HasRefGainTrim() { return Q9Base::BoardVersion == 'Y'; }

namespace {
bool gInitialized = false;
}

namespace {

// Output gain per index 0 to 5. The total gain is this factor times the RangeGain of the present
// range, so index 3 gives ten times RangeGain.
constexpr int32_t kGainFactors[6] = {1, 2, 4, 10, 20, 40};
// The three filter 1 tables share one index, 0 to 3, and must stay in the same order. Settings 1
// and 3 have the same bandwidth and output filter code and differ in the switch code.
constexpr int32_t kFilter1Switch[4] = {0, 1, 2, 3};
constexpr uint16_t kFilter1Output[4] = {0, 2, 1, 2};
constexpr double kFilter1Bandwidth[4] = {100000, 30000, 10000, 30000};

// Ranges from outside records are indices: anything beyond the table counts as medium.
int32_t ValidRange(int32_t range) { return range >= 0 && range <= 2 ? range : 1; }

// A setting outside 0 to 3 gets the 10 kHz of setting 2, so a damaged record cannot read past the
// table.
double GetF1Bandwidth(int32_t setting) {
  if (setting == 3 && HasRefGainTrim()) return 15;
  return setting >= 0 && setting <= 3 ? kFilter1Bandwidth[setting] : kFilter1Bandwidth[2];
}

void GetImonBandwidth() {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  // On mux channel 11, the one SetExternalFilterPath selects, filter 1 does not count and filter 2
  // alone sets the bandwidth.
  if (s.MuxChannel == 11) {
    s.ImonBandwidth = s.Filter2Frequency;
  } else if (HasRefGainTrim() && s.Filter1 == 3) {
    s.ImonBandwidth = 15;
  } else if (s.Filter2Response <= 1 && s.Filter1Bandwidth > 0 && s.Filter2Frequency > 0) {
    double f1 = s.Filter1Bandwidth, f2 = s.Filter2Frequency;
    // The inverse squares of two filters in series add up. With filter 1 at 10000 Hz and filter 2
    // at 3000 Hz the result is about 2873 Hz, a little below the slower filter.
    s.ImonBandwidth = 1 / std::sqrt(1 / (f1 * f1) + 1 / (f2 * f2));
  } else {
    s.ImonBandwidth = s.Filter1Bandwidth;
  }
}

}  // namespace

// Builds a complete default record without sending anything to the board. The two fill calls come
// last because they read fields set above them, such as Range, Gain, Filter1 and BoardVersion.
void InitializeState(Q9Types::Q9StateRecord& s, uint8_t board, uint8_t eepromKind, uint8_t selector, bool vrefX2,
                     bool cfastHigh, bool refGainTrimOn) {
  s = Q9Types::Q9StateRecord{};
  s.Board = board;
  s.EEPROMKind = eepromKind;
  s.Selector = selector;
  s.VrefX2 = s.HasVrefX2 = vrefX2;
  s.HasCFastHigh = s.CFastHigh = cfastHigh;
  s.RefGainTrimOn = refGainTrimOn;
  s.BoardVersion = Q9Base::BoardVersion;
  s.IsQor9N = Q9Base::IsQor9N;
  s.BoardCount = static_cast<int16_t>(Q9Base::Q9Boards);
  s.ADBoard = Q9Base::ADBoard;
  s.RsSlow = Q9Base::AmplKind == Q9Types::kModel9;
  s.Filter2Kind = Q9Scale::Scale.Filter2Kind;
  // The stimulus DAC scale: the calibration's with the interface up, else the nominal one.
  double calibrated = Q9Scale::Scale.StimDacScale;
  // The calibration holds the inverse of the scale used here: a calibrated 0.1 gives 10. Without
  // the interface, or with a calibration of zero or less, the nominal 2 (VrefX2) or 10 applies.
  s.StimDacScale = Vrl::Status() != 0 && calibrated > 0 ? 1 / calibrated : vrefX2 ? 2 : 10;
  s.CCStimDacScale = s.StimDacScale;
  s.ImonBandwidth = 2300;
  s.Filter2Frequency = 3000;
  s.VmonBandwidth = s.VmonFilterFrequency = 100000;
  s.CSlow = 1e-12;
  s.GSeries = 1e-6;
  s.VmonFactor = 0.1;
  s.CSlowStimVolts = 0.005;
  s.TimeoutCSlow = 8;
  s.SearchDelay = 2;
  s.CSlowCycles = 10;
  s.MaxDigBitOut = 7;
  s.Mode = Q9Types::kVoltageClamp;
  s.Range = 1;
  s.CCGain = 1;
  s.HasInternalVmon = true;
  s.Gain = 1;
  s.Filter1 = 2;
  s.StimFilter = true;
  s.CCCFast = true;
  s.CCSpeed = 1;
  s.TestRange = 2;
  s.MuxChannel = 5;
  s.RefGainTrimDac = 2550;
  FillDerivedFields(s);
  FillAdcAndDac(s);
}

// Besides the record, this resets the values remembered for each clamp mode. SetMode takes filter
// 1 and the Rs fraction from BoardState, so old entries left there would come back at the next
// mode switch.
void GetDefaultState(uint8_t board, uint8_t eepromKind, uint8_t selector, bool vrefX2, bool cfastHigh,
                     bool refGainTrimOn) {
  InitializeState(Q9Types::State, board, eepromKind, selector, vrefX2, cfastHigh, refGainTrimOn);
  Q9Base::BoardState.Filter1VC = Q9Types::State.Filter1;
  Q9Base::BoardState.RsFractionVC = Q9Types::State.RsFraction;
  Q9Base::BoardState.RsFractionCC = 0;
  Q9Base::BoardState.LastModeCC = false;
}

namespace {
double GetRsTau(bool on, bool slow, int32_t filter1);
}  // namespace

// Recomputes the fields that follow from others, with no hardware access. An unknown range counts
// as medium, while an unknown gain index gives a CurrentGain of 0.
void FillDerivedFields(Q9Types::Q9StateRecord& s) {
  Strings::Assign(s.StateId, "QOR_v9");
  int32_t range = s.Range <= 2 ? s.Range : 1;
  s.CurrentGain = s.Gain <= 5 ? kGainFactors[s.Gain] * Q9Scale::Scale.Ranges[range].RangeGain : 0;
  s.Filter1Bandwidth = GetF1Bandwidth(s.Filter1);
  s.StimFilterFrequency = s.StimFilter ? 10000 : 100000;
  s.RsTau = GetRsTau(s.RsOn, s.RsSlow, s.Filter1);
}

namespace {

bool IsLetterOf(char letter, const char* letters) {
  for (const char* c = letters; *c != 0; ++c)
    if (*c == letter) return true;
  return false;
}

}  // namespace

// Chooses the AD channel numbers from the board version letter, the board number, the rack and the
// mux mapping. The record is wrong as soon as one of these changes, so MapMuxAdc and a changed
// selector run it again.
void FillAdcAndDac(Q9Types::Q9StateRecord& s) {
  char v = s.BoardVersion;
  if (IsLetterOf(v, "EFIJOSU")) s.AmplKind = Q9Types::kModel10;
  else if (IsLetterOf(v, "GKLMQ")) s.AmplKind = Q9Types::kModel10Plus;
  else if (IsLetterOf(v, "HNRTY")) s.AmplKind = Q9Types::kModel10Usb;
  else s.AmplKind = Q9Types::kModel9;
  bool usb = IsLetterOf(v, "HNRTY");
  // A version of 0, meaning not set, is treated like the old board letters.
  bool old = v == 0 || IsLetterOf(v, "ABCDPZ");
  int32_t index = GetBoardToSet(s.Board);
  // Board 0 may stand for another position: MapActiveBoard then decides the channels of a single
  // unit.
  int32_t mapped = index == 0 ? Q9Base::MapActiveBoard : index;
  int16_t imon = 6, vmon = 5, stim = 3, test = usb ? 10 : 0;
  bool multi = Q9Base::IsQor9N && !Q9Base::EmulateQor9N;
  if (!multi) {
    if (old) test = 2;
    else if (mapped == 1) imon = 4, vmon = 3, stim = 2;
    else if (mapped == 2) imon = 2, vmon = 1, stim = 1;
  } else if (index == 0 && old) {
    imon = 1, vmon = 0, stim = 0, test = 3;
  } else if (index == 1) {
    if (old) imon = 3, vmon = 2, stim = 1, test = 3;
    else imon = 4, vmon = 3, stim = 2;
  } else if (index == 2) {
    if (old) imon = 5, vmon = 4, stim = 2, test = 3;
    else imon = 2, vmon = 1, stim = 1;
  } else if (index == 3) {
    imon = 7, vmon = 0, stim = 0;
  }
  int16_t mux = usb && !Q9Base::MuxAdcMappedToAD7 ? 18 : 7;
  s.PortInChannel = 17;
  s.CommandPort = 9;
  s.SelectorPort = 8;
  // The second rack uses the next block of channels. For version R as a single unit with nothing
  // mapped, Imon 6 becomes 14, Vmon 5 becomes 13, the stimulus DAC 3 becomes 7, the test channel
  // 10 becomes 13 and the mux ADC 18 becomes 21.
  if (Q9Base::IsSecondRack) {
    imon += 8;
    vmon += 8;
    stim += 4;
    test = usb ? 13 : static_cast<int16_t>(test + 4);
    mux = mux == 7 ? 15 : 21;
    s.PortInChannel = 20;
    s.CommandPort = 12;
    s.SelectorPort = 11;
  }
  s.ImonAdc = imon;
  s.VmonAdc = vmon;
  s.StimDac = stim;
  s.TestDac = test;
  s.MuxAdc = mux;
}

namespace {
void DoLoadTheState(bool latch);
}  // namespace

// A position outside 1 to MaxSelectors means no selector and is stored as 0. Leaving an active
// selector passes through position 1 before 0. The mux channel is read before any of this and set
// again at the end, so it survives the reload.
void SetSelector(int32_t p) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  int32_t mux = s.MuxChannel;
  bool changed = false;
  if (p >= 1 && p <= Q9Base::MaxSelectors) {
    changed = p != s.Selector;
  } else {
    p = 0;
    if (s.Selector != 0) {
      Q9Selector::SetSelector(1);
      changed = true;
    }
  }
  Q9Selector::SetSelector(p);
  Q9Types::State.Selector = static_cast<uint8_t>(p);
  if (changed) {
    // The new position's settings go to the board.
    FillAdcAndDac(Q9Types::State);
    DoLoadTheState(false);
    SetMux(mux);
  }
}

// Reading also clears the hardware bits, so one clipping event is reported once. For
// BoardLatchSwitched calls after a board change the new bits are dropped and the previous set is
// returned. In the result, bit i stands for board i.
uint16_t ReadClipping() {
  uint16_t bits = Vrl::ReadClippingAndClear();
  if (Q9Base::BoardLatchSwitched > 0) {
    --Q9Base::BoardLatchSwitched;
    return Q9Base::ClippingSet;
  }
  Q9Base::ClippingSet = 0;
  if (Q9Base::ADBoard == 2 || Q9Base::ADBoard == 3) {
    for (int32_t i = 0; i < Q9Base::Q9Boards && i < Q9Select::kBoards; ++i) {
      Q9Types::Q9StateRecord* record = Q9Select::GetStateAdr(i);
      if (record == nullptr) continue;
      int32_t index = GetBoardToSet(i);
      int32_t m = index == 0 ? Q9Base::MapActiveBoard : index;
      // GetBoardToSet lowers the number only for boards in the second rack, so a smaller index
      // identifies that rack.
      bool second = index < i;
      // The AD board kinds order their bits differently. With four boards in the first rack, board
      // 5 has index 1 in the second: kind 2 reads bit 2 + 4 = 6, kind 3 reads bit 1 + 4 = 5.
      int32_t bit = Q9Base::ADBoard == 2 ? (m == 3 ? 1 : m == 2 ? 3 : m == 1 ? 2 : 0) + (second ? 4 : 0)
                                         : second ? index + 4 : m;
      record->Clipping = (bits & (1u << bit)) != 0;
      if (record->Clipping) Q9Base::ClippingSet = static_cast<uint16_t>(Q9Base::ClippingSet | (1u << i));
    }
  } else if ((bits & 1) != 0) {
    // Other AD boards have one common bit, which is credited to the active board. The mask keeps
    // the shift inside the 16 bits of the set.
    Q9Base::ClippingSet = static_cast<uint16_t>(1u << (Q9Types::State.Board & 15));
    Q9Types::State.Clipping = true;
  } else {
    Q9Types::State.Clipping = false;
  }
  return Q9Base::ClippingSet;
}

bool IsClipping() {
  ReadClipping();
  return Q9Types::State.Clipping;
}

bool IsQuadro() { return Q9Base::IsSecondRack ? Q9Base::QuadroRack2 : Q9Base::QuadroRack1; }

namespace {

void InitNewBoard() {
  Q9Scale::LoadDefaults();
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // The arguments come from the same record that the call clears. This works because they are
  // passed by value and read before the clearing starts.
  GetDefaultState(s.Board, s.EEPROMKind, s.Selector, s.VrefX2, s.CFastHigh, s.RefGainTrimOn);
  Q9Base::InitBoardState();
  Q9Auto::InitTempState();
}

}  // namespace

// Board 8 moves the latch alone and leaves the active record as it is. Any other number outside
// the present boards is ignored.
void SetQ9Board(int32_t board) {
  if (board == 8) {
    SetQ9BoardLatch(8);
    return;
  }
  if (board < 0 || board >= Q9Base::Q9Boards) return;
  if (board != Q9Types::State.Board) {
    // The test routing is switched off while the old board is still latched and its record is
    // still active. After the change the same calls would act on the new board.
    SetQTestDac(false);
    SetQMuxAdc(0);
  }
  // This call also sets IsSecondRack, which the choice of serial number and IsQuadro below depend
  // on.
  SetQ9BoardLatch(board);
  const char* serial = Q9Base::IsSecondRack ? Q9Base::SerialNumber2 : Q9Base::SerialNumber1;
  if (serial[0] != 0) Strings::Assign(Q9Base::SerialNumber, Strings::CStr(serial, 16));
  Q9Select::ActivateBoard(board, &InitNewBoard);
  SetQ9BoardLatch(board);
  if (Vrl::Status() != 0) Q9Types::State.MuxRouting = IsQuadro();
  MapMuxAdc(!IsQuadro());
  // An emulated multi-board unit has one board behind every number: it takes
  // the state of the board that became active.
  if (Q9Base::EmulateQor9N) DoLoadTheState(false);
}

// The mapping takes effect on the USB model alone; -1 is passed where nothing is to be mapped. The
// channels are filled again because a mapped mux ADC is read on 7 (15 in the second rack) instead
// of 18 (21).
void MapMuxAdc(bool on) {
  Q9Base::MuxAdcMappedToAD7 = on && Q9Base::AmplKind == Q9Types::kModel10Usb;
  if (Q9Base::MuxAdcMappedToAD7) Mdk88Interface::MapMuxAdc(7, Q9Base::SecondRackBoards > 0 ? 15 : -1);
  else Mdk88Interface::MapMuxAdc(-1, -1);
  FillAdcAndDac(Q9Types::State);
}

// A board number above 7 is replaced by 0, so that a stored 8 does not select the special latch
// position.
void InitEEPROMReadPort() {
  if (Q9Types::State.Board > 7) Q9Types::State.Board = 0;
  SetQ9BoardLatch(Q9Types::State.Board);
}


// Gives the rounded 8 or 12 bit code for value times factor. When the code hits a limit, value is
// changed to what that limit means, so callers can record it; plain rounding is not written back.
// With 8 bits and factor 100, a value of 2 gives 200, and 3 gives 255 with value set to 2.55.
uint16_t DacValue(int32_t bits, double& value, double factor) {
  double x = value * factor;
  // Written as a negated comparison so that a NaN also ends as 0.
  if (!(x >= 0)) {
    value = 0;
    return 0;
  }
  double limit = bits == 12 ? 4095.000000000001 : 255;
  if (x > limit) {
    value = limit / factor;
    return bits == 12 ? 4095 : 255;
  }
  return static_cast<uint16_t>(LongMath::ToInt32Sat(std::round(x)));
}

double GetCurrentGain(int32_t range, int32_t index) {
  if (index < 0 || index > 5 || range < 0 || range > 2) {
    Q9Error::Error = Q9Error::kRange;
    return 0;
  }
  return kGainFactors[index] * Q9Scale::Scale.Ranges[range].RangeGain;
}

// The index is tested before anything is sent, so a refused gain leaves both board and record
// unchanged and sets the error.
void SetGain(int32_t index) {
  if (index < 0 || index > 5) {
    Q9Error::Error = Q9Error::kRange;
    return;
  }
  Q9Set::OutputAmpGain(kGainFactors[index]);
  Q9Types::State.Gain = static_cast<uint8_t>(index);
  Q9Types::State.CurrentGain = GetCurrentGain(ValidRange(Q9Types::State.Range), index);
}

void SetFilter1(int32_t setting) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  // Current clamp ignores the request: CC gains 2 and 3 take setting 1 (30 kHz), the others
  // setting 2 (10 kHz). This forced setting is kept out of Filter1VC, so the user's filter returns
  // with voltage clamp.
  if (s.Mode == Q9Types::kCurrentClamp) setting = s.CCGain == 2 || s.CCGain == 3 ? 1 : 2;
  if (setting < 0 || setting > 3) {
    Q9Error::Error = Q9Error::kRange;
    return;
  }
  Q9Set::Filter1(kFilter1Switch[setting]);
  Q9Set::OutputFilter(kFilter1Output[setting]);
  s.Filter1 = static_cast<uint8_t>(setting);
  s.Filter1Bandwidth = GetF1Bandwidth(setting);
  if (s.Mode != Q9Types::kCurrentClamp) Q9Base::BoardState.Filter1VC = static_cast<uint8_t>(setting);
}

void SetF2Source(int32_t source) {
  Q9Set::Filter2Source(source == 0, source == 1, source == 2);
  Q9Set::F2OffsetDac(source == 2 ? Q9Scale::Scale.Filter2OffsetDac2 : Q9Scale::Scale.Filter2OffsetDac);
  Q9Types::State.Filter2Source = static_cast<uint8_t>(source);
}

namespace {
// The section DACs' codes for filter 2 at f (Hz) with the response kind's
// constants, and f as the DACs allow it; no constants (FALSE) for a kind
// without them.
bool Filter2Codes(const Q9Scale::Q9ScaleRecord& scale, double& f, int32_t kind, bool quadratic,
                  const Q9Scale::Q9Filter2Calibration*& c, uint16_t& p1, uint16_t& p2) {
  // The lower limit is applied before the kind is tested, so f can come back raised to 100 even
  // when no constants are found. A NaN becomes 100 too.
  if (!(f >= 100)) f = 100;
  if (kind == 0 || kind == 3) c = &scale.Filter2[0];
  else if (kind == 1 || kind == 4) c = &scale.Filter2[1];
  else return false;
  // The quadratic kinds need a code that grows faster than the frequency. For f = 10000 the term
  // adds 5000, so the factors are applied to 15000.
  double g = quadratic ? f + 5e-5 * f * f : f;
  p1 = DacValue(8, g, c->Part1Factor);
  p2 = DacValue(8, g, c->Part2Factor);
  // If part 2 reached its limit, DacValue may have lowered g after part 1 was computed. Part 1 is
  // computed again so that both sections aim at the same frequency.
  if (p2 == 255) p1 = DacValue(8, g, c->Part1Factor);
  // Solves the quadratic above for f, so the caller gets the frequency the DACs allow: 15000 gives
  // (sqrt(4) - 1) / 1e-4 = 10000.
  f = quadratic ? (std::sqrt(1 + 2e-4 * g) - 1) / 1e-4 : g;
  return true;
}
}  // namespace

void SetFilter2Dacs(double& f, int32_t kind) {
  const Q9Scale::Q9Filter2Calibration* c = nullptr;
  uint16_t p1 = 0, p2 = 0;
  if (!Filter2Codes(Q9Scale::Scale, f, kind, Q9Types::State.Filter2Kind <= 1, c, p1, p2)) return;
  Q9Set::Filter2HighQ(c->HighQ);
  Q9Set::F2Part1Dacs(p1);
  Q9Set::F2Part2Dacs(p2);
}

// Works out, without touching the board, the frequency each section really has after its code was
// rounded. A factor that is not positive or a code of 0 gives false, as no usable frequency
// follows from it. In the quadratic case code 50 with factor 0.01 means 5000, which goes back to
// about 4142 Hz.
bool Filter2SectionFrequencies(const Q9Scale::Q9ScaleRecord& scale, double f, int32_t kind, int32_t filter2Kind,
                               double& f1, double& f2) {
  const Q9Scale::Q9Filter2Calibration* c = nullptr;
  uint16_t p1 = 0, p2 = 0;
  const bool quadratic = filter2Kind <= 1;
  if (!Filter2Codes(scale, f, kind, quadratic, c, p1, p2) || !(c->Part1Factor > 0) || !(c->Part2Factor > 0) || p1 == 0 ||
      p2 == 0)
    return false;
  auto back = [quadratic](double g) { return quadratic ? (std::sqrt(1 + 2e-4 * g) - 1) / 1e-4 : g; };
  f1 = back(p1 / c->Part1Factor);
  f2 = back(p2 / c->Part2Factor);
  return true;
}

// The bandwidth is recomputed because channel 11 leaves filter 1 out of it.
void SetMux(int32_t channel) {
  Q9Set::MuxChannel(channel);
  Q9Types::State.MuxChannel = static_cast<uint8_t>(channel & 0xF);
  GetImonBandwidth();
}

void SetMuxGain(bool on) {
  if ((Q9Base::HardwareVersion & 1) != 0) Q9Set::MuxGainx64(on);
}

// The value also goes into the loaded calibration of the present range. SetRange sends that entry
// again, so without it the new offset would be lost at the next range change.
void SetProbeOffset(uint16_t value) {
  Q9Set::ProbeOffsetDac(value);
  Q9Scale::Scale.Ranges[ValidRange(Q9Types::State.Range)].ProbeOffsetDac = value;
}

// The DAC code covers the requested volts plus the zero position and the range's own offset, and
// the record gets the volts left after limiting. With scale 1000, zero 2000 and no range offset,
// 0.1 V gives code 2100. A request of 3 V would need 5000, is held at 4095, and is recorded as
// 2.095 V.
void SetVpOffset(double volts) {
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  double rangeOffset = c.VpOffsets[ValidRange(Q9Types::State.Range)];
  double zero = c.VpOffsetScale != 0 ? c.VpOffsetZero / c.VpOffsetScale : 0;
  double w = volts + zero + rangeOffset;
  Q9Set::VpOffsetDac(DacValue(12, w, c.VpOffsetScale));
  Q9Types::State.VpOffset = w - zero - rangeOffset;
  // The selector's holding DAC includes the offset in effect.
  double hold = Q9Types::State.VHold;
  Q9Selector::SetSelectorVHold(hold);
}

// In current clamp the choice is only recorded. SetMode sends it on the way back to voltage clamp.
void SetStimFilter(bool on) {
  if (Q9Types::State.Mode != Q9Types::kCurrentClamp) Q9Set::StimFilter(on);
  Q9Types::State.StimFilter = on;
  Q9Types::State.StimFilterFrequency = on ? 10000 : 100000;
}

namespace {

// Sets the test integrator for range r (adjusted in place); FALSE when refused.
[[nodiscard]] bool DoTestRange(int32_t& r) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  uint16_t source = s.TestDacPath == 4 ? 1 : 2;
  uint16_t caps = 0;
  // With gain range 2, test range 3 is replaced by 2, and the caller's variable changes with it so
  // that SetTestRange records the range in effect. Range 0 disconnects the integrator's source,
  // and range 1 is refused.
  if (r == 3) {
    caps = 2;
    if (s.Range == 2) {
      r = 2;
      caps = 1;
    }
  } else if (r == 2) {
    caps = 1;
  } else if (r == 0) {
    caps = 0;
    source = 0;
  } else {
    Q9Error::Error = Q9Error::kRange;
    return false;
  }
  Q9Set::TestIntegratorSource(source);
  Q9Set::TestIntInjCaps(caps);
  return true;
}

// The answer is 1 when the test DAC feeds the stimulus input, 2 when the present mode has a
// stimulus scale other than 0, else 0. It depends on mode, scale and test path, so setters of
// these store it anew.
int32_t GetExtStimPath() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (s.TestDacPath == 3) return 1;
  double scale = s.Mode == Q9Types::kCurrentClamp ? s.CCStimScale : s.StimScale;
  return scale != 0 ? 2 : 0;
}

}  // namespace

void SetTestRange(int32_t r) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  // Outside test mode the integrator is switched off through a local variable, while r itself is
  // recorded for the next time test mode is entered.
  if (s.Mode != Q9Types::kTestMode) {
    int32_t off = 0;
    (void)DoTestRange(off);  // a range it refuses sets the amplifier's error, which the panel reports
  } else {
    (void)DoTestRange(r);  // a range it refuses sets the amplifier's error, which the panel reports
  }
  s.TestRange = static_cast<uint8_t>(std::clamp(r, 0, 255));
}

void SetTestDacPath(int32_t p) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Set::StimSource(s.StimScale != 0 ? 1 : 0);
  // Both test DAC outputs are opened before the new path is chosen, so the old route does not stay
  // connected beside it.
  Q9Set::TestDacToProbeOut(false);
  Q9Set::TestDacToOutputAmp(false);
  SetTestRange(s.TestRange);
  switch (p) {
    case 0: break;
    case 1: Q9Set::TestDacToProbeOut(true); break;
    case 2: Q9Set::TestDacToOutputAmp(true); break;
    case 3: Q9Set::StimSource(2); break;
    case 4:
      // The path is recorded before the test range is sent again because DoTestRange reads it:
      // path 4 selects integrator source 1, the others source 2.
      s.TestDacPath = 4;
      SetTestRange(s.TestRange);
      break;
    default: Q9Error::Error = Q9Error::kRange; return;
  }
  s.TestDacPath = static_cast<uint8_t>(p);
  s.ExtStimPath = static_cast<uint8_t>(GetExtStimPath());
}

// The negation is done in 32 bits and limited: an offset of -32768 would become 32768, which does
// not fit, and is returned as 32767.
int16_t GetMuxAdcOffset() { return static_cast<int16_t>(std::min(32767, -static_cast<int32_t>(Q9Scale::Scale.MuxAdcOffset))); }

// The record holds the opposite of the switch: TestDacActive is true while this output is off.
// SetQTestDac therefore passes its argument inverted.
void SetTestDacOut(bool on) {
  Q9Set::TestDacOut(on);
  Q9Types::State.TestDacActive = !on;
}

void SetQTestDac(bool on) {
  if (Q9Types::State.TestDacActive == on) return;
  SetTestDacOut(!on);
}

// The hardware knows just on and off, but the record keeps the source number, so going from source
// 1 to 2 sends the same on word again.
void SetQMuxAdc(int32_t source) {
  if (!Q9Types::State.MuxRouting || source == Q9Types::State.MuxAdcSource) return;
  Q9Set::QMuxAdc(source != 0);
  Q9Types::State.MuxAdcSource = static_cast<uint8_t>(source);
}

// ---- compensations

namespace {

Q9Types::Q9StateRecord& St() { return Q9Types::State; }
Q9Scale::Q9ScaleRecord& Cal() { return Q9Scale::Scale; }
int32_t PresentRange() { return ValidRange(Q9Types::State.Range); }

// The time constant follows filter 1, except that slow compensation means 100 µs whatever the
// filter. Zero stands for compensation off, and GetRsMode relies on that.
double GetRsTau(bool on, bool slow, int32_t filter1) {
  if (!on) return 0;
  if (slow) return 1e-4;
  switch (filter1) {
    case 0: return 1e-6;
    case 1: return 5e-6;
    case 2: return 1e-5;
    case 3: return 2e-6;
    default: return 0;
  }
}

bool HighCCRangeClamp() { return St().Mode == Q9Types::kCurrentClamp && St().HasHighCCRanges; }

// High C-fast adds two thirds of the fourth injection capacitor. The larger sum lowers the factor
// used by DoCFast1 and DoCFast2, which is how they cover larger capacitances.
double GetCFastInjCap() {
  double cap = Cal().InjectionCaps[2];
  if (St().CFastHigh) cap += 0.6666666666700001 * Cal().InjectionCaps[3];
  return cap;
}

// The argument is a reference and callers record it after the call, so a constant or a field that
// must stay unchanged has to be copied first.
void DoCFast1(double& c) {
  Q9Scale::AddLinearize(c, Cal().CFastFactor / GetCFastInjCap(), Cal().CFast1Table);
  Q9Set::CFastAmp1Dac(Cal().CFast1Table.Dac);
  Q9Set::CFastAmp1Switches(static_cast<uint16_t>(Cal().CFast1Table.Switch));
}

void DoCFast2(double& c) {
  Q9Scale::AddLinearize(c, Cal().CFastFactor / GetCFastInjCap(), Cal().CFast2Table);
  Q9Set::CFastAmp2Switches(static_cast<uint16_t>(Cal().CFast2Table.Switch));
  Q9Set::CFastAmp2Dac(Cal().CFast2Table.Dac);
}

// A C-slow range from a record is an index into four-entry tables.
int32_t CSlowIndex() { return St().CSlowRange <= 3 ? St().CSlowRange : 0; }

// C-slow range 0 has no injection capacitor to divide by, so a fixed factor is used, and with
// VrefX2 nothing is sent at all. In the other ranges the factor shrinks with the capacitor and
// with the fivefold reference.
void DoGSeries(double& g) {
  double factor = 0;
  if (CSlowIndex() == 0) {
    if (St().VrefX2) return;
    factor = 1e12 * Cal().GSeriesFactor;
  } else {
    factor = Cal().GSeriesFactor / Cal().InjectionCaps[CSlowIndex()] / Get_VrefX2_Factor(St().VrefX2);
  }
  Q9Scale::MulLinearize(g, factor, Cal().GSeriesTable);
  Q9Set::GSeriesSwitches(static_cast<uint16_t>(Cal().GSeriesTable.Switch));
  Q9Set::GSeriesDac(Cal().GSeriesTable.Dac);
}

}  // namespace

double Get_VrefX2_Factor(bool on) { return on ? 5 : 1; }

// Compensation is refused on boards with the gain trim and in gain range 2. Outside tester mode
// the switch itself is set by SetRsValue.
void SetRsOn(bool on) {
  if (HasRefGainTrim() || St().Range == 2) on = false;
  St().RsOn = on;
  // In tester mode SetRsValue calls this method, so this branch must not call it back, or the two
  // would call each other without end.
  if (Q9Base::TesterMode) {
    if (on) SetRsFraction(St().RsFraction);
    else Q9Set::CSlowFractionDac(0);
    Q9Set::RsCompOn(on);
    St().RsTau = GetRsTau(St().RsOn, St().RsSlow, St().Filter1);
    return;
  }
  SetRsFraction(St().RsFraction);
  SetRsValue(St().RsValue);
}

void SetRsValue(double r) {
  // The compensation is off while its DAC and range switch change, and is switched on again after
  // both are set.
  Q9Set::RsCompOn(false);
  Q9Scale::MulLinearize(r, Cal().RsFactor / Cal().Ranges[PresentRange()].RangeGain, Cal().RsTable);
  if (Q9Base::TesterMode) {
    Q9Set::RsCompDac(Cal().RsTable.Dac);
    Q9Set::RsCompSwitch(Cal().RsTable.Switch != 0);
    St().RsValue = r;
    SetRsOn(St().RsOn);
  } else if (St().RsOn) {
    Q9Set::RsCompDac(Cal().RsTable.Dac);
    Q9Set::RsCompSwitch(Cal().RsTable.Switch != 0);
    Q9Set::RsCompOn(true);
  } else {
    // With compensation off the DAC gets 0, but the record keeps the resistance, so SetRsOn can
    // bring it back.
    Q9Set::RsCompDac(0);
  }
  St().RsValue = r;
  St().RsTau = GetRsTau(St().RsOn, St().RsSlow, St().Filter1);
}

// The fraction is recorded even when the board gets 0, so it takes effect once compensation is
// switched on. Current clamp with high CC ranges gets 0 in any case.
void SetRsFraction(double f) {
  bool send = Q9Base::TesterMode ? !HighCCRangeClamp() : St().RsOn && f > 0.001 && !HighCCRangeClamp();
  if (send) Q9Set::CSlowFractionDac(DacValue(8, f, Cal().RsFractionFactor));
  else Q9Set::CSlowFractionDac(0);
  St().RsFraction = f;
}

void SetRsCorrection(double f, double prediction, bool predictionOn) {
  Q9Types::Q9StateRecord& s = St();
  // Without a meaningful C-slow or G-series there is nothing to correct, and the division by
  // G-series below would give an enormous resistance.
  if (s.CSlow < 1e-15 || s.GSeries < 1.000000000000001e-9) {
    SetRsFraction(0);
    SetRsValue(0);
    return;
  }
  if (s.Mode != Q9Types::kCurrentClamp) {
    // The allowed fraction falls as the cell's time constant gets shorter. With G-series 2e-7 and
    // C-slow 1e-11, x is 0.04 and the limit is 1 - 0.5 * 0.2 = 0.9. As x is held at 1, the limit
    // lies between 0.5 and 0.95.
    double x = std::min(2e-6 * s.GSeries / s.CSlow, 1.0);
    f = std::min(f, std::min(1 - 0.5 * std::sqrt(x), 0.95));
  }
  SetRsFraction(f);
  if (Q9Base::TesterMode) {
    SetRsValue(f / s.GSeries);
    return;
  }
  s.RsPredictionOn = predictionOn;
  bool effective = predictionOn && s.Mode != Q9Types::kCurrentClamp;
  double p = effective && s.RsFraction > 0 ? prediction : s.RsFraction;
  if (s.Range == 0) s.GSeries = std::min(s.GSeries, 5e6);
  else if (s.Range == 1) s.GSeries = std::min(s.GSeries, 5e8);
  // A fraction becomes a resistance by dividing by G-series: 0.5 at 1e-7 S is 5 megohm. The
  // fraction is then computed back from RsValue, so the record shows what the DAC could reach.
  SetRsValue(p / s.GSeries);
  s.RsPrediction = s.RsValue * s.GSeries;
  if (!effective) s.RsFraction = s.RsPrediction;
}

void SetRsComp(double f) { SetRsCorrection(f, St().RsPrediction, St().RsPredictionOn); }

void SetRsSlow(bool on) {
  Q9Set::RsCompSlow(on);
  St().RsSlow = on;
}

// Finds the mode from the time constants of GetRsTau: 0 is off, 2 µs gives 3, 5 µs gives 4, 10 µs
// gives 2 and 100 µs gives 1. The limits lie between these values, so small rounding differences
// do not matter. The 1 µs of filter setting 0 also counts as mode 3.
int32_t GetRsMode(double tau) {
  if (tau < 1e-6) return 0;
  if (tau < 3e-6) return 3;
  if (tau < 6e-6) return 4;
  if (tau < 1.1e-5) return 2;
  return 1;
}

void SetGLeak(double g) {
  double asked = g;
  Q9Scale::MulLinearize(g, Cal().GLeakFactor * Cal().Ranges[PresentRange()].RangeGain, Cal().GLeakTable);
  Q9Set::GLeakDac(Cal().GLeakTable.Dac);
  Q9Set::GLeakSwitch(Cal().GLeakTable.Switch != 0);
  // A request of zero or less is recorded as exactly 0, whatever the table made of it, because
  // CheckModeSwitch refuses any leak other than 0.
  St().GLeak = asked > 0 ? g : 0;
}

void SetCFast1(double c) {
  DoCFast1(c);
  St().CFast1 = c;
}

void SetCFast2(double c) {
  DoCFast2(c);
  St().CFast2 = c;
}

// Takes the first table step that reaches t, or the last step if none does. The record is the step
// times 1.000001, and the same margin in the comparison lets a recorded value find its own step
// again.
void SetCFastTau(double t) {
  int32_t k = 15;
  for (int32_t i = 0; i < 15; ++i)
    if (Cal().CFastTaus[i] * 1.000001 >= t) {
      k = i;
      break;
    }
  Q9Set::CFastTau2Switches(static_cast<uint16_t>(k));
  St().CFastTau = 1.000001 * Cal().CFastTaus[k];
}

void SetCFastHigh(bool on) {
  if (!St().HasCFastHigh) {
    St().CFastHigh = false;
    return;
  }
  if (Q9Base::ForceCFastHigh) on = true;
  Q9Set::CFastHigh(on);
  St().CFastHigh = on;
}

void SetCSlowRange(int32_t r) {
  Q9Types::Q9StateRecord& s = St();
  if (!Q9Base::TesterMode) {
    // The order of the two rules matters. With high C-fast or VrefX2, range 1 moves to 3, and in
    // gain range 2 that 3 then moves on to 2.
    if ((r == 1 || r == 2) && (s.CFastHigh || s.VrefX2)) r = 3;
    if (r == 3 && s.Range == 2) r = 2;
  }
  if (r < 0 || r > 3) {
    Q9Error::Error = Q9Error::kRange;
    return;
  }
  static constexpr uint16_t kCaps[4] = {0, 4, 1, 2};
  Q9Set::CSlowInjCaps(kCaps[r]);
  s.CSlowRange = static_cast<uint8_t>(r);
  // Both values are scaled with the injection capacitor just chosen, so they are sent again for
  // the new range.
  SetCSlow(s.CSlow);
  SetGSeries(s.GSeries);
}

// The DAC works on the reciprocal of the capacitance, so c is inverted for the table and inverted
// back for the record. In range 0 a fixed code is sent and CSlow is left alone, ready for the next
// range.
void SetCSlow(double c) {
  Q9Types::Q9StateRecord& s = St();
  int32_t r = CSlowIndex();
  if (r == 0) {
    Q9Set::CSlowDac(4080);
    return;
  }
  // At least one percent of the range is used, which also keeps the reciprocal finite when c is 0.
  c = std::max(c, 0.01 * Cal().CSlowRanges[r]);
  double v = 1 / c;
  Q9Scale::AddLinearize(v, Cal().CSlowFactor * Cal().InjectionCaps[r] * Get_VrefX2_Factor(s.VrefX2), Cal().CSlowTable);
  Q9Set::CSlowSwitches(static_cast<uint16_t>(Cal().CSlowTable.Switch));
  Q9Set::CSlowDac(Cal().CSlowTable.Dac);
  if (v > 1e-18) {
    s.CSlow = 1 / v;
    // Keeps C-slow over G-series at 5 µs or more: with 20 pF the conductance is held at 4e-6 S.
    // This limits what is sent; the recorded GSeries is not lowered here.
    double g = std::min(s.CSlow / 5e-6, s.GSeries);
    DoGSeries(g);
  } else {
    s.CSlow = 1e-6;
  }
}

void SetGSeries(double g) {
  g = std::min(g, St().CSlow / 5e-6);
  DoGSeries(g);
  St().GSeries = g;
}

// Starts from one percent of the range, lets the table limit it and doubles the result as a
// margin. Nothing is sent, but the shared CSlowTable is used for the calculation. Without a valid
// range the answer is no minimum capacitance and practically no conductance limit.
void MinimumCSlow(int32_t r, double& cslow, double& gseries) {
  if (r < 1 || r > 3) {
    cslow = 0;
    gseries = 3.402823466385288e38;
    return;
  }
  double v = 100 / Cal().CSlowRanges[r];
  Q9Scale::AddLinearize(v, Cal().InjectionCaps[r] * Cal().CSlowFactor, Cal().CSlowTable);
  cslow = 2 / v;
  gseries = cslow / 5e-6;
}

void SetRefGainTrim(bool on, int32_t v) {
  if (HasRefGainTrim()) {
    v = std::clamp(v, 0, 4095);
    Q9Set::RefGainTrimOn(on);
    Q9Set::RefGainTrimDac(static_cast<uint16_t>(v));
  } else {
    on = false;
    v = 0;
  }
  St().RefGainTrimOn = on;
  St().RefGainTrimDac = static_cast<int16_t>(v);
}

// ---- range, holding and recording mode

namespace {

void SetProbeSpeed(int32_t range, int32_t mode) {
  bool cc = mode == Q9Types::kCurrentClamp;
  Q9Set::LowGainCClamp(!(cc && range != 0));
  Q9Set::ProbeSpeed(cc || range == 0);
}

// Combines the gain range and the CC range into one index: gain range 0 adds 2, so CC range 1
// gives index 3 there and index 1 elsewhere. SetCCGain holds the opposite tables, and both must
// agree.
void GetCCGain() {
  Q9Types::Q9StateRecord& s = St();
  if (s.Mode != Q9Types::kCurrentClamp) return;
  int32_t cc = s.CCRange == 1 ? 1 : 0;
  s.CCGain = static_cast<uint8_t>(s.Range == 0 ? cc + 2 : cc);
}

int32_t CCGainIndex() { return St().CCGain <= 3 ? St().CCGain : 1; }

void SendCCOffset() { Q9Set::CCOffsetDac(Cal().CCOffsetDacs[CCGainIndex()]); }

}  // namespace

// The offset is also stored in the loaded calibration for the present CC gain, since SendCCOffset
// sends it from there after later range changes.
void SetCCOffset(uint16_t value) {
  value = std::min<uint16_t>(value, 4095);
  Q9Set::CCOffsetDac(value);
  Cal().CCOffsetDacs[CCGainIndex()] = value;
}

namespace {

// The probe gets its current clamp speed before the mode is switched on and loses it after the
// mode is off, so current clamp does not run with the other mode's setting.
void SetCCMode(bool on) {
  if (on) SetProbeSpeed(St().Range, Q9Types::kCurrentClamp);
  Q9Set::CCMode(on);
  if (!on) SetProbeSpeed(St().Range, Q9Types::kVoltageClamp);
}

void DoSetCCTrackTau(int32_t index) {
  if (St().HasTrueCC) Q9Set::CCTrackTau(St().Mode == Q9Types::kCurrentClamp ? index : 0);
}

// The recorded switch contains no words for gain range, leak or tracking, so these must already
// suit both modes. The message names the first condition that fails and is empty otherwise.
bool CheckModeSwitch(Strings::Str message) {
  Strings::Clear(message);
  const Q9Types::Q9StateRecord& s = St();
  const char* refusal = nullptr;
  if (s.Range != 1) refusal = "Gain range must be medium.";
  else if (s.CCGain > 1) refusal = "CC-gain must be 0.1pA/mV or 1.0pA/mV.";
  else if (s.GLeak != 0) refusal = "Leak Comp. must be off.";
  else if (s.CCTrackTau != 0) refusal = "LFVC must be off.";
  if (refusal == nullptr) return true;
  Strings::Assign(message, Strings::CStr::Z(refusal));
  return false;
}

bool CopyModeSwitchTemplate(int16_t* templ, int32_t offset, int32_t length, Strings::Str message, int32_t count) {
  int32_t n = 0;
  const int16_t* samples = nullptr;
  uint16_t idle = 0;
  KdrlBoards::GetCache(n, samples, idle);
  // Shifts the words so that the one at position count falls on offset. With offset 100, count 12
  // and 30 words, they fill samples 88 to 117, so the template needs a length of at least 118.
  int32_t d = offset - count;
  const char* refusal = nullptr;
  if (d < 0) refusal = "Switch offset too small.";
  else if (templ == nullptr || d + n > length) refusal = "Stimulus too long.";
  if (refusal != nullptr) {
    Strings::Assign(message, Strings::CStr::Z(refusal));
    // The recorded words must never reach the amplifier behind the state's back.
    KdrlBoards::ClearCache();
    return false;
  }
  // Samples around the switch words carry the idle word, so the rest of the template changes no
  // setting.
  std::fill(templ, templ + length, static_cast<int16_t>(idle));
  std::copy(samples, samples + n, templ + d);
  KdrlBoards::ClearCache();
  return true;
}

// What recording a template changes besides the collected words: the record
// fields of the other mode and the register image. Every later switch word
// carries both registers of its pair from the image, so bits of the other
// mode left there would reach the board with the next unrelated setting.
struct SavedPanel {
  bool rsOn;
  double rsFraction;
  uint8_t filter1, cslowRange;
  Q9Types::Q9RegisterImage registers;
};

SavedPanel SavePanel() {
  SavedPanel p{St().RsOn, St().RsFraction, St().Filter1, St().CSlowRange, {}};
  std::copy(std::begin(Q9Set::SwitchState), std::end(Q9Set::SwitchState), std::begin(p.registers));
  return p;
}

void RestorePanel(const SavedPanel& p, uint8_t mode) {
  Q9Types::Q9StateRecord& s = St();
  // The mode goes back first because the stimulus offset and the stimulus path at the end are
  // worked out from it.
  s.Mode = mode;
  s.RsOn = p.rsOn;
  s.RsFraction = p.rsFraction;
  s.Filter1 = p.filter1;
  s.CSlowRange = p.cslowRange;
  std::copy(std::begin(p.registers), std::end(p.registers), std::begin(Q9Set::SwitchState));
  s.Filter1Bandwidth = GetF1Bandwidth(s.Filter1);
  s.RsTau = GetRsTau(s.RsOn, s.RsSlow, s.Filter1);
  // The recorded words set these for the other mode.
  s.StimDacOffset = GetStimDacOffset();
  s.ExtStimPath = static_cast<uint8_t>(GetExtStimPath());
}

}  // namespace

int16_t GetStimDacOffset() {
  if (St().Mode != Q9Types::kCurrentClamp) return Cal().StimDacOffsetVC;
  return Cal().StimDacOffsetsCC[CCGainIndex()];
}

void DoVHold(double& value) {
  Q9Types::Q9StateRecord& s = St();
  bool testDacActive = s.TestDacActive;
  int32_t dac = s.StimDac;
  double perVolt = dac >= 0 && dac < VrlBase::kDacCodes ? VrlBase::DacUnitsPerVolt[dac] : 3200;
  double o = perVolt != 0 ? s.StimDacOffset / perVolt : 0;
  double k = s.Mode == Q9Types::kCurrentClamp ? 10 : s.StimDacScale;
  if (k == 0) k = 10;
  // The DAC voltage includes the offset, and the offset is taken out again afterwards, so value
  // returns without it. With a scale of 10 and an offset of 32 units at 3200 units per volt, 0.07
  // V becomes 0.71 V at the DAC.
  double u = k * value + o;
  int32_t units = Vrl::VoltsToDacUnits(dac, u);
  value = (u - o) / k;
  Q9AD::SetDac(dac, units, false);
  // Puts back the test DAC state noted before the DAC was written.
  SetQTestDac(testDacActive);
  double hold = value;
  Q9Selector::SetSelectorVHold(hold);
}

// In current clamp the voltage is only recorded, and SetMode sends it when voltage clamp returns.
void SetVHold(double v) {
  if (St().Mode != Q9Types::kCurrentClamp) {
    if (St().Selector != 0) Q9Selector::ClipSelectorHold(v);
    DoVHold(v);
  }
  St().VHold = v;
  St().VHoldRequested = v;
}

void DoStimScale(double& sc) {
  Q9Types::Q9StateRecord& s = St();
  sc = std::clamp(sc, -10.0, 10.0);
  Q9Set::ExtCCStim(sc != 0 && s.Mode != Q9Types::kTestMode);
  Q9Set::StimSource(sc == 0 ? 0 : s.TestDacPath == 3 ? 2 : 1);
  // The scale is a ratio of two codes: (d - offset) / e equals the factor times sc. Normally e
  // stays at 255. With factor 0.5, offset 128 and sc 4, d would be 638, so it is held at 255 and e
  // drops to 127 / 2 = 63.5, sent as 64.
  double d = Cal().StimScaleFactor * sc * 255 + Cal().StimScaleOffset, e = 255;
  if (d > 255.5) {
    d = 255;
    e = (255 - Cal().StimScaleOffset) / (Cal().StimScaleFactor * sc);
  } else if (d < 0) {
    d = 0;
    e = -Cal().StimScaleOffset / (Cal().StimScaleFactor * sc);
  }
  uint16_t first = DacValue(8, d, 1), second = DacValue(8, e, 1);
  Q9Set::StimScaleDacs(first, second);
}

int32_t SetStimScale(double sc) {
  sc = std::clamp(sc, -10.0, 10.0);
  if (St().Mode != Q9Types::kCurrentClamp) DoStimScale(sc);
  St().StimScale = sc;
  St().ExtStimPath = static_cast<uint8_t>(GetExtStimPath());
  return St().ExtStimPath;
}

void SetRange(int32_t r) {
  Q9Types::Q9StateRecord& s = St();
  int32_t previous = s.Range;
  if (!Q9Base::TesterMode) {
    if (r < 0 || r > 2) {
      Q9Error::Error = Q9Error::kRange;
      return;
    }
    // Current clamp cannot use range 2 and gets 1 instead. With high C-fast and no gain trim the
    // present range is kept, or 1 if that was already 2.
    if (r == 2) {
      if (s.Mode == Q9Types::kCurrentClamp) r = 1;
      else if (s.CFastHigh && !HasRefGainTrim()) r = s.Range == 2 ? 1 : s.Range;
    }
    if (r == 0 && s.Mode == Q9Types::kCurrentClamp && !s.HasHighCCRanges) r = 1;
  }
  r = ValidRange(r);  // the calibration holds blocks for ranges 0 to 2 only
  s.Range = static_cast<uint8_t>(r);
  const Q9Scale::Q9RangeCalibration& c = Cal().Ranges[r];
  Q9Set::HFCompDac(c.HFCompDac);
  Q9Set::GainTrimDac(c.GainTrimDac);
  SetProbeOffset(c.ProbeOffsetDac);
  Q9Set::TFastDacs(c.TFastDac1, c.TFastDac2);
  Q9Set::TSlowDacs(c.TSlowDac1, c.TSlowDac2);
  Q9Set::TRangeSwitches(c.TRangeSwitches);
  Q9Set::HFCompSwitches(c.HFCompSwitches);
  if (r == 0) SetProbeSpeed(0, s.Mode);
  // Compensation is off while the probe resistor changes. The flag is saved because SetRsOn(false)
  // clears it in the record.
  bool rsOn = s.RsOn;
  SetRsOn(false);
  if (Vrl::Status() != 0 && Q9Base::TimedRangeSwitch && r > previous) Q9SwitchRange::NewRange(r);
  else Q9Set::ProbeResistor(c.ProbeResistor);
  SetRsOn(rsOn);
  if (r != 0) SetProbeSpeed(r, s.Mode);
  // The settings from here on depend on the range through its gain, its offsets or the CC gain, so
  // each is worked out and sent again.
  s.StimDacOffset = GetStimDacOffset();
  s.CurrentGain = GetCurrentGain(r, s.Gain <= 5 ? s.Gain : 1);
  SetVpOffset(s.VpOffset);
  SetGLeak(s.GLeak);
  if (Q9Base::TesterMode) SetRsValue(s.RsValue);
  else SetRsComp(s.RsFraction);
  SetRsOn(s.RsOn);
  GetCCGain();
  SendCCOffset();
  if (s.Mode != Q9Types::kCurrentClamp) DoVHold(s.VHold);
}

double GetCCStimScale() {
  double k = Cal().CCStimScales[St().CCRange == 1 ? 1 : 0];
  return St().Range == 0 ? 100 * k : k;
}

int32_t SetCCStimScale(double sc) {
  Q9Types::Q9StateRecord& s = St();
  double k = GetCCStimScale();
  double m = k * s.CCStimDacScale;
  double v = m != 0 ? sc / m : 0;
  // With high CC ranges the stimulus is either off or at one fixed scale. With CCStimDacScale 10,
  // v becomes 0.1 for any request that is not tiny, and the recorded scale is then GetCCStimScale
  // itself.
  if (s.HasHighCCRanges) v = std::fabs(v) < 1e-4 || s.CCStimDacScale == 0 ? 0 : 1 / s.CCStimDacScale;
  if (s.Mode == Q9Types::kCurrentClamp) DoStimScale(v);
  s.CCStimScale = v * m;
  s.ExtStimPath = static_cast<uint8_t>(GetExtStimPath());
  return s.ExtStimPath;
}

void SetCCIHold(double i) {
  double k = GetCCStimScale();
  double v = k != 0 ? i / k : 0;
  if (St().Mode == Q9Types::kCurrentClamp) DoVHold(v);
  St().CCIHold = v * k;
}

void SetCCRange(int32_t r, bool setHold) {
  Q9Types::Q9StateRecord& s = St();
  if (r == 0 && !s.HasCCRange01) r = 1;
  if (r == 1 && !s.HasCCRange1) r = 0;
  if (r < 0 || r > 1) {
    Q9Error::Error = Q9Error::kRange;
    return;
  }
  uint16_t sw = r == 1 ? 3 : 2;
  if (s.Mode != Q9Types::kCurrentClamp) {
    // The stimulus scale and holding are converted before the switch on the way to range 1 and
    // after it on the way to range 0. In both cases CCRange is set first, because GetCCStimScale
    // reads it.
    Q9Set::CCScale(sw);
  } else if (r == 1) {
    s.CCRange = 1;
    SetCCStimScale(s.CCStimScale);
    if (setHold) SetCCIHold(s.CCIHold);
    Q9Set::CCScale(sw);
  } else {
    Q9Set::CCScale(sw);
    s.CCRange = 0;
    SetCCStimScale(s.CCStimScale);
    if (setHold) SetCCIHold(s.CCIHold);
  }
  s.CCRange = static_cast<uint8_t>(r);
  s.StimDacOffset = GetStimDacOffset();
  GetCCGain();
  SendCCOffset();
}

void SetCCGain(int32_t g) {
  Q9Types::Q9StateRecord& s = St();
  // The fallbacks run in sequence: gain 3 without high ranges becomes 1, and then 0 if CC range 1
  // is missing as well.
  if ((g == 3 || g == 2) && !s.HasHighCCRanges) g = 1;
  if (g == 1 && !s.HasCCRange1) g = 0;
  if (g == 0 && !s.HasCCRange01) g = 1;
  static constexpr uint8_t kRange[4] = {1, 1, 0, 0}, kCCRange[4] = {0, 1, 0, 1};
  if (g < 0 || g > 3) g = 1;
  // Outside current clamp the gain is just noted for later. In current clamp, gain 1 changes the
  // gain range before the CC range, and the other gains do it the other way round.
  if (s.Mode == Q9Types::kCurrentClamp) {
    if (g == 1) {
      if (s.Range != kRange[g]) SetRange(kRange[g]);
      if (s.CCRange != kCCRange[g]) SetCCRange(kCCRange[g], true);
    } else {
      if (s.CCRange != kCCRange[g]) SetCCRange(kCCRange[g], true);
      if (s.Range != kRange[g]) SetRange(kRange[g]);
    }
    GetCCGain();
    SendCCOffset();
  } else {
    s.CCRange = kCCRange[g];
    s.CCGain = static_cast<uint8_t>(g);
  }
}

void SetCCCFast(bool on) {
  if (St().Mode == Q9Types::kCurrentClamp) {
    if (on) {
      SetCFast(St().CFast1, St().CFast2);
    } else {
      // The amplifiers are set to zero, but CFast1 and CFast2 stay in the record so that switching
      // on again restores them. The variable is reset between the calls because the first may
      // change it.
      double zero = 0;
      DoCFast1(zero);
      zero = 0;
      DoCFast2(zero);
    }
  }
  St().CCCFast = on;
}

void SetCCTrackHold(double v) {
  if (!St().HasTrueCC) {
    St().CCTrackHold = 0;
    return;
  }
  v = std::clamp(v, -0.2047, 0.2047);
  // The DAC moves in steps of 0.1 mV around code 2047 with the sign reversed: 0.01 V gives n = 100
  // and code 1947. The limits of 0.2047 V keep the code between 0 and 4094.
  int32_t n = LongMath::ToInt32Sat(std::round(1e4 * v));
  Q9Set::CCTrackDac(static_cast<uint16_t>(2047 - n));
  St().CCTrackHold = n / 1e4;
}

void SetCCTrackTau(int32_t i) {
  if (!St().HasTrueCC) {
    St().CCTrackTau = 0;
    return;
  }
  DoSetCCTrackTau(i);
  St().CCTrackTau = static_cast<uint8_t>(std::clamp(i, 0, 5));
}

void SetCFast(double c1, double c2) {
  double d1 = 0, d2 = 0;
  // In current clamp 0.6 pF is held back, shared in the ratio of the two values, and added again
  // for the record. For 4 pF and 2 pF the amplifiers get 3.6 pF and 1.8 pF while the record stays
  // at 4 and 2.
  if (St().Mode == Q9Types::kCurrentClamp && c1 + c2 > 0) {
    double total = 6.000000000000001e-13;
    d1 = total * c1 / (c1 + c2);
    d2 = total - d1;
  }
  double a = c1 - d1, b = c2 - d2;
  DoCFast1(a);
  DoCFast2(b);
  St().CFast1 = a + d1;
  St().CFast2 = b + d2;
}

void SetMode(int32_t m) {
  Q9Types::Q9StateRecord& s = St();
  Q9Types::Q9BoardState& side = Q9Base::BoardState;
  bool leavingCC = s.Mode == Q9Types::kCurrentClamp;
  // The present fraction is saved under the mode being left, so each clamp mode gets its own back.
  // Calling with the present mode saves and reads the same entry.
  if (leavingCC) side.RsFractionCC = s.RsFraction;
  else side.RsFractionVC = s.RsFraction;
  if (m != s.Mode) {
    SetRsOn(false);
    if (leavingCC) Q9Set::CCScale(0);
  }
  if (m == Q9Types::kTestMode) s.TestRange = 2;
  // The new mode is stored before the setters below run, since many of them choose what to send by
  // looking at it.
  s.Mode = static_cast<uint8_t>(m);
  s.StimDacOffset = GetStimDacOffset();
  SetTestRange(s.TestRange);
  if (m == Q9Types::kTestMode || m == Q9Types::kVoltageClamp) {
    if (!Q9Base::TesterMode) s.RsFraction = side.RsFractionVC;
    if (s.HasTrueCC) DoSetCCTrackTau(0);
    double scale = s.StimScale;
    DoStimScale(scale);
    // The holding kept through current clamp is sent again; the record
    // keeps what the stimulus DAC actually puts out.
    if (s.HasCCFast) DoVHold(s.VHold);
    SetCCMode(false);
    SetStimFilter(s.StimFilter);
    DoVHold(s.VHold);
    SetFilter1(Q9Base::TesterMode ? s.Filter1 : side.Filter1VC);
    double leak = s.GLeak;
    SetGLeak(leak);
    // Current clamp works with C-slow range 0, so the range noted on entry is brought back here.
    if (leavingCC) SetCSlowRange(s.VCCSlowRange);
    Q9Set::GentleSwitch(true);
  } else if (m == Q9Types::kCurrentClamp) {
    int32_t range = s.HasHighCCRanges && s.Range != 2 ? s.Range : 1;
    if (s.HasHighCCRanges) s.RsOn = true;
    if (!Q9Base::TesterMode) s.RsFraction = side.RsFractionCC;
    s.VCCSlowRange = s.CSlowRange;
    Q9Set::RsCompOn(false);
    Q9Set::StimFilter(false);
    SetRange(range);
    SetCSlowRange(0);
    SetFilter1(2);
    // The leak is switched off on the board, while its value is put back in the record for the
    // return to voltage clamp.
    double leak = s.GLeak;
    SetGLeak(0);
    s.GLeak = leak;
    SetCCCFast(s.CCCFast);
    SetCCMode(true);
    Q9Set::GentleSwitch(false);
    SetCCRange(s.CCRange, true);
    SetCCStimScale(s.CCStimScale);
    SetCCTrackHold(s.CCTrackHold);
  }
  SetCCTrackTau(s.CCTrackTau);
  SetCFast(s.CFast1, s.CFast2);
  SetRsSlow(s.RsSlow);
  SetRsComp(s.RsFraction);
  SetRsOn(s.RsOn);
  s.ExtStimPath = static_cast<uint8_t>(GetExtStimPath());
  // The current bandwidth of the filters the mode uses (recorded with the traces).
  GetImonBandwidth();
  if (m == Q9Types::kVoltageClamp || m == Q9Types::kCurrentClamp) {
    SetQTestDac(false);
    SetQMuxAdc(0);
    KdrlBoards::FlushCache();
  }
}

// Runs the current clamp setters so that their words collect in the cache, and copies them into
// the template. The cache is flushed first so that earlier settings do not end up in it. The
// amplifier has not switched yet, so the record and the register image go back to voltage clamp.
bool MakeCCModeSwitchTemplate(int16_t* templ, int32_t offset, int32_t length, Strings::Str message) {
  Q9Types::Q9StateRecord& s = St();
  if (s.Mode != Q9Types::kVoltageClamp) {
    Strings::Assign(message, "Starting mode must be VC-mode.");
    return false;
  }
  if (!CheckModeSwitch(message)) return false;
  KdrlBoards::FlushCache();
  SavedPanel saved = SavePanel();
  s.RsFraction = Q9Base::BoardState.RsFractionCC;
  s.Mode = Q9Types::kCurrentClamp;
  if (s.HasHighCCRanges) s.RsOn = true;
  Q9Set::RsCompOn(false);
  if (s.StimFilter) Q9Set::StimFilter(false);
  if (s.CSlowRange != 0) SetCSlowRange(0);
  if (s.Filter1 != 2) SetFilter1(2);
  SetCCCFast(s.CCCFast);
  SetCCMode(true);
  Q9Set::GentleSwitch(false);
  SetCCRange(s.CCRange, false);
  SetCFast(s.CFast1, s.CFast2);
  SetRsComp(s.RsFraction);
  int32_t count = KdrlBoards::CachedSamples - 3;
  RestorePanel(saved, Q9Types::kVoltageClamp);
  return CopyModeSwitchTemplate(templ, offset, length, message, count);
}

bool MakeVCModeSwitchTemplate(int16_t* templ, int32_t offset, int32_t length, Strings::Str message) {
  Q9Types::Q9StateRecord& s = St();
  if (s.Mode != Q9Types::kCurrentClamp) {
    Strings::Assign(message, "Starting mode must be CC-mode.");
    return false;
  }
  if (!CheckModeSwitch(message)) return false;
  KdrlBoards::FlushCache();
  SavedPanel saved = SavePanel();
  s.RsFraction = Q9Base::BoardState.RsFractionVC;
  s.Mode = Q9Types::kVoltageClamp;
  Q9Set::RsCompOn(false);
  Q9Set::CCScale(0);
  double scale = s.StimScale;
  DoStimScale(scale);
  // The position is taken here and not at the end, so the stimulus words come mainly before offset
  // and the mode switch itself with its filters follows around and after it.
  int32_t count = KdrlBoards::CachedSamples - 3;
  SetCCMode(false);
  if (s.StimFilter) SetStimFilter(s.StimFilter);
  if (Q9Base::BoardState.Filter1VC != s.Filter1) SetFilter1(Q9Base::BoardState.Filter1VC);
  if (s.VCCSlowRange != 0) SetCSlowRange(s.VCCSlowRange);
  Q9Set::GentleSwitch(true);
  SetCFast(s.CFast1, s.CFast2);
  Q9Set::CSlowFractionDac(0);
  Q9Set::RsCompDac(0);
  RestorePanel(saved, Q9Types::kCurrentClamp);
  return CopyModeSwitchTemplate(templ, offset, length, message, count);
}

// ---- remaining settings and the whole state

namespace {

void SetVmonFactor() {
  Q9Types::Q9StateRecord& s = St();
  double f = s.VrefX2 || Q9Base::ForceVrefX2 ? 5 : 1;
  if (s.VmonX100) {
    s.VmonFactor = Cal().VmonX100Factor;
    s.VmonOffset = Cal().VmonX100Offset * Cal().VmonX100Factor;
  } else {
    s.VmonFactor = 0.1;
    s.VmonOffset = 0;
  }
  // With the larger reference both values grow fivefold, so the usual factor of 0.1 becomes 0.5.
  s.VmonFactor *= f;
  s.VmonOffset *= f;
}

void GetVmonBandwidth() {
  Q9Types::Q9StateRecord& s = St();
  s.VmonBandwidth = s.Filter2Response == 3 || s.Filter2Response == 4 ? s.VmonFilterFrequency : 100000;
}

// Where filter 2 sits for a response kind (adjusted in place).
void SetFilter2Connections(int32_t& kind, int32_t& currentKind, int32_t& voltageKind) {
  Q9Types::Q9StateRecord& s = St();
  // Kind 2 means that filter 2 is bypassed for that signal. Kinds 3 and 4 put it in the voltage
  // path through source 2, which leaves the current unfiltered by it. Where the voltage path is
  // not available, they fall back to kind 0.
  if (s.HasFilter2Routing) {
    int32_t source = 0;
    if (!s.HasVrefX2 || s.MuxChannel == 11) {
      if (kind == 3 || kind == 4) kind = 0;
      currentKind = voltageKind = kind;
    } else if (kind == 3 || kind == 4) {
      currentKind = 2;
      voltageKind = kind;
      source = 2;
    } else {
      currentKind = kind;
      voltageKind = 2;
    }
    SetF2Source(source);
    Q9Set::F2ImonBypass(currentKind == 2);
    return;
  }
  if (kind == 2) kind = s.Filter2Response;
  if (kind > 1) kind = Q9Base::BoardState.Filter2ResponseKept >= 2 ? Q9Base::BoardState.Filter2ResponseKept : 0;
  currentKind = voltageKind = kind;
}

}  // namespace

void SetVLiquidJunction(double lj) {
  // Moves the offset by the change in junction potential alone, so sending the same value again
  // has no effect. An offset of 0.02 V becomes 0.022 V when the junction goes from 0.010 to 0.012
  // V.
  SetVpOffset(St().VpOffset + lj - St().VLiquidJunction);
  St().VLiquidJunction = lj;
}

void SetVrefX2(bool on) {
  Q9Types::Q9StateRecord& s = St();
  if (!s.HasVrefX2) on = false;
  s.VrefX2 = on;
  double calibrated = Cal().StimDacScale;
  s.StimDacScale = Vrl::Status() != 0 && calibrated > 0 ? 1 / calibrated : on ? 2 : 10;
  SetVmonFactor();
  // ForceVrefX2 turns the hardware on even though the record still says off.
  if (on || Q9Base::ForceVrefX2) {
    SetRsValue(s.RsValue);
    Q9Set::VrefX2(true);
  } else {
    Q9Set::VrefX2(false);
    SetRsValue(s.RsValue);
  }
  SetGLeak(s.GLeak);
}

void SetVmonX100(bool on) {
  if (!St().HasVmonX100) on = false;
  else Q9Set::VmonX100(on);
  St().VmonX100 = on;
  SetVmonFactor();
}

void SetBathSense(bool on) {
  if (!St().HasBathSense) on = false;
  else Q9Set::BathSense(on);
  St().BathSense = on;
}

void SetCCSpeed(int32_t speed) {
  Q9Types::Q9StateRecord& s = St();
  if (!s.HasCCFast) speed = 0;
  else if (s.HasHighCCRanges) speed = 1;
  else Q9Set::CCFastSpeed(speed != 0);
  s.CCSpeed = static_cast<uint8_t>(speed);
}

void SetF2Frequency(double f) {
  Q9Types::Q9StateRecord& s = St();
  int32_t kind = s.Filter2Response, current = 0, voltage = 0;
  // The connections may replace the response, so it is recorded again. The DACs are written only
  // while filter 2 is in the current path; otherwise the frequency is just kept.
  SetFilter2Connections(kind, current, voltage);
  s.Filter2Response = static_cast<uint8_t>(kind);
  if (current == 0 || current == 1) {
    SetFilter2Dacs(f, s.Filter2Response);
    Q9Base::BoardState.Filter2ResponseKept = s.Filter2Response;
  }
  s.Filter2Frequency = f;
  GetImonBandwidth();
}

void SetVmonFilter(double f) {
  Q9Types::Q9StateRecord& s = St();
  int32_t kind = s.Filter2Response, current = 0, voltage = 0;
  SetFilter2Connections(kind, current, voltage);
  s.Filter2Response = static_cast<uint8_t>(kind);
  if (voltage == 3 || voltage == 4) SetFilter2Dacs(f, s.Filter2Response);
  s.VmonFilterFrequency = f;
  GetVmonBandwidth();
}

void SetF2Bandwidth(double target) {
  Q9Types::Q9StateRecord& s = St();
  if (s.MuxChannel != 11) {
    const double f1 = s.Filter1Bandwidth;
    if (target >= f1) target = HasRefGainTrim() && s.Filter1 == 3 ? 100 : 1000000;
    else if (target < 100) target = 100;
    else if (s.Filter2Response == 2) target = 0;
    else target = std::sqrt(1 / (1 / (target * target) - 1 / (f1 * f1)));
  }
  SetF2Frequency(target);
}

int32_t SetExtStimPath(double scale, int32_t path) {
  // Path 1 sends the stimulus through the test DAC and exists only with IsQor9N; a path that is
  // not available counts as 0.
  if (path > 2 || path < 0 || (path == 1 && !Q9Base::IsQor9N)) path = 0;
  if (path == 0) {
    // Both scales go to zero, so a later mode switch does not bring the external stimulus back.
    SetTestDacPath(0);
    SetStimScale(0);
    SetCCStimScale(0);
  } else {
    SetTestDacPath(path == 1 ? 3 : 0);
    if (St().Mode == Q9Types::kCurrentClamp) SetCCStimScale(scale * GetCCStimScale());
    else SetStimScale(scale);
  }
  St().ExtStimPath = static_cast<uint8_t>(GetExtStimPath());
  return St().ExtStimPath;
}

double RealTestGain() { return 1000 * Cal().InjectionCaps[std::min<int32_t>(St().TestRange, 3)]; }

void SetExternalFilterPath(bool on) {
  Q9Types::Q9StateRecord& s = St();
  if (on) {
    // The switches and scale DACs are written directly, past the setters, so the record keeps the
    // user's values and the other branch can restore them from it.
    double offset = Cal().StimScaleOffset;
    Q9Set::StimScaleDacs(DacValue(8, offset, 1), 255);
    Q9Set::StimFilter(false);
    Q9Set::Filter2Source(false, true, false);
    Q9Set::StimSource(1);
    SetMux(11);
  } else {
    SetStimScale(s.StimScale);
    SetStimFilter(s.StimFilter);
    SetF2Source(s.Filter2Source);
    SetMux(5);
  }
  SetFilter1(s.Filter1);
  SetF2Bandwidth(s.ImonBandwidth);
}

bool ToggleVrefX2(bool (*reload)()) {
  Q9Types::Q9StateRecord& s = St();
  if (!s.HasVrefX2) return true;
  const bool on = !s.VrefX2;
  // High C-fast is made to follow the reference before that is switched. If the calibration reload
  // fails, the state is not sent again and the caller gets false.
  if (on != s.CFastHigh) ToggleCFastRange();
  SetVrefX2(on);
  if (Vrl::Status() != 0 && reload != nullptr && !reload()) return false;
  LoadTheState();
  return true;
}

void SetRsMode(int32_t m) {
  Q9Types::Q9StateRecord& s = St();
  if (HasRefGainTrim() || s.Range == 2 || m < 0 || m > 4) m = 0;
  // Must be read before SetRsOn(false), which sets the time constant to 0 and would make each
  // earlier mode look like off.
  const int32_t prev = GetRsMode(s.RsTau);
  SetRsOn(false);
  double limit = 1;
  bool on = m != 0;
  bool slow = s.RsSlow;
  int32_t setting = s.Filter1;
  const bool vc = s.Mode != Q9Types::kCurrentClamp;
  if (!HasRefGainTrim()) {
    switch (m) {
      case 1: slow = true; setting = 2; break;
      case 2:
        slow = false;
        setting = 2;
        // Going to a faster mode from off or from a slower one lowers a large fraction, so it does
        // not start with a correction set under slower conditions. Mode 2 allows 0.4, mode 4
        // allows 0.3 and mode 3 allows 0.2.
        if (vc && (prev == 0 || prev == 1)) limit = 0.4;
        break;
      case 3:
        slow = false;
        setting = 3;
        if (prev != 3 && prev != 4) limit = 0.2;
        break;
      case 4:
        slow = false;
        setting = 1;
        if (prev == 0 || prev == 1) limit = 0.3;
        break;
      default: break;
    }
  }
  if (vc && s.RsFraction > limit) SetRsComp(limit);
  if (setting != s.Filter1) {
    SetFilter1(setting);
    // SetFilter1 leaves ImonBandwidth as it was, so filter 2 can be set anew to give the same
    // overall bandwidth with the changed first filter.
    SetF2Bandwidth(s.ImonBandwidth);
  }
  SetRsSlow(slow);
  SetRsOn(on);
}

// Only the second amplifier has the time constant, so the effective one is weighted by its share:
// 3 pF and 1 pF with 4 µs give 1 µs.
double GetCFastTauReal(double c1, double c2, double tau) { return c1 + c2 <= 0 ? 0 : tau * c2 / (c1 + c2); }

void SetCFastTauReal(double t) {
  const double total = St().CFast1 + St().CFast2;
  const double T = t * total;
  if (total <= 0) SetCFastTau(0);
  else SetCFastTau(St().CFast2 > 0 ? T / St().CFast2 : Cal().CFastTaus[15]);
  const double tau = St().CFastTau;
  // The time constant comes in steps, so the split is adjusted to keep c2 times tau at the
  // requested product. For 4 pF in total and 1 µs, a step of 2 µs gives 2 pF to each amplifier.
  const double c2 = tau > 0 ? T / tau : 0;
  SetCFast(total - c2, c2);
}

void SetCFastTot(double c) {
  Q9Types::Q9StateRecord& s = St();
  const double limit = s.CFastHigh ? 2e-10 : 1.59e-11;
  c = std::min(c, limit);
  const double c1 = s.CFast1, c2 = s.CFast2;
  // The second amplifier keeps its share of the total. If the first had nothing, the total is
  // split evenly.
  const double share = c1 > 0 && c1 + c2 > 0 ? c2 / (c1 + c2) : 0.5;
  s.CFast2 = share * c;
  s.CFast1 = c - s.CFast2;
  const double t = GetCFastTauReal(s.CFast1, s.CFast2, s.CFastTau);
  SetCFastTauReal(t);
  const double present = s.CFast1 + s.CFast2;
  // If the amplifiers reached clearly less than asked, and the request is not near the limit, the
  // missing part is split evenly and the time constant is moved by 0.55 µs to try a different
  // step. From the last step the move is downwards.
  if (c > 1.005 * present && c < 0.9 * limit) {
    const double half = (c - present) / 2;
    s.CFast1 += half;
    s.CFast2 += half;
    const bool last = s.CFastTau >= 1.000001 * Cal().CFastTaus[15];
    SetCFastTauReal(last ? t - 5.500000000000002e-7 : t + 5.500000000000002e-7);
  }
}

void ToggleCFastRange() {
  Q9Types::Q9StateRecord& s = St();
  if (!s.HasCFastHigh) return;
  SetCFastHigh(!s.CFastHigh);
  // The total is kept but may be cut to the limit of the new range, 15.9 pF when high C-fast goes
  // off. C-slow follows because high C-fast excludes its ranges 1 and 2.
  SetCFastTot(s.CFast1 + s.CFast2);
  SetCSlowRange(s.CSlowRange);
}

void SetF2Response(int32_t kind) {
  Q9Types::Q9StateRecord& s = St();
  int32_t current = 0, voltage = 0;
  SetFilter2Connections(kind, current, voltage);
  // The DACs take the constants of the response being set, not of the one it
  // replaces (which may be the bypass, with no constants at all).
  if (current == 0 || current == 1) {
    SetFilter2Dacs(s.Filter2Frequency, current);
  } else if (voltage == 3 || voltage == 4) {
    SetFilter2Dacs(s.VmonFilterFrequency, voltage);
  }
  s.Filter2Response = static_cast<uint8_t>(std::clamp(kind, 0, 4));
  GetImonBandwidth();
  GetVmonBandwidth();
}

namespace {
// A text copied into a field it may fill whole (no 0 byte then); a shorter
// one ends with a 0 byte and the rest of the field is cleared.
void CopyWhole(Strings::Str field, Strings::CStr text) {
  std::memset(field.p, 0, static_cast<size_t>(field.cap));
  Strings::Substring(field, text, 0, std::min(Strings::Length(text), field.cap));
}
}  // namespace

// Translates the hardware version bits into the Has flags. The setters consult these flags, so
// DoLoadTheState runs this before any of them if it has not been done yet.
void CopyQ9BaseFields() {
  Q9Types::Q9StateRecord& s = St();
  CopyWhole(s.SerialNumber, Q9Base::SerialNumber);
  CopyWhole(s.CalibrationDate, Cal().CalibrationDate);
  s.BaseFieldsCopied = true;
  s.IsQor9N = Q9Base::IsQor9N;
  s.ADBoard = Q9Base::ADBoard;
  s.BoardCount = static_cast<int16_t>(Q9Base::Q9Boards);
  s.BoardVersion = Q9Base::BoardVersion;
  s.MaxDigBitOut = static_cast<int16_t>(Q9Base::MaxDigBitOut);
  uint16_t h = Q9Base::HardwareVersion;
  auto bit = [h](int32_t b) { return (h & (1u << b)) != 0; };
  s.HasCCFast = bit(3);
  s.HasCCRange01 = bit(4);
  s.HasCCRange1 = bit(5);
  s.HasInternalVmon = bit(6);
  s.HasHighCCRanges = bit(7);
  s.HasTrueCC = bit(8);
  s.HasVmonX100 = bit(9);
  s.HasBathSense = bit(10);
  s.HasFilter2Routing = bit(11);
  s.HasCFastHigh = bit(12);
  s.HasVrefX2 = bit(14);
  char v = s.BoardVersion;
  s.BoardGroup = IsLetterOf(v, "HJLMNOQRSTUY") ? 3 : IsLetterOf(v, "EFG") ? 1 : IsLetterOf(v, "IK") ? 2 : 0;
}

namespace {

// Sends the whole record by passing each field back through its setter. SetQ9Board calls this with
// latch false: with true, the two would call each other without end on an emulated unit.
void DoLoadTheState(bool latch) {
  Q9Types::Q9StateRecord& s = St();
  bool copied = s.BaseFieldsCopied;
  if (!copied) CopyQ9BaseFields();
  if (latch) SetQ9Board(s.Board);
  if (!copied) {
    Q9Set::InitFree();
    Q9Set::EEPROMSelect(false);
    Q9Set::EEPROMDataPath(false);
    Q9Set::ExtensionEEPROMSelect(false);
  }
  Q9Selector::SetSelector(s.Selector);
  SetTestDacOut(true);
  // The mux ADC is switched on directly and recorded as source 1, so where MuxRouting is set, the
  // SetQMuxAdc(0) in Flush sees a change and really sends the off word.
  Q9Set::QMuxAdc(true);
  s.MuxAdcSource = 1;
  s.Filter2Kind = Cal().Filter2Kind;
  SetVrefX2(s.VrefX2);
  SetStimScale(s.StimScale);
  SetVHold(s.VHold);
  SetVpOffset(s.VpOffset);
  SetVLiquidJunction(s.VLiquidJunction);
  SetRange(s.Range);
  SetMode(s.Mode);
  // A bad index in a stored record is replaced here, because the setter would refuse it and leave
  // the board at its former setting.
  SetGain(s.Gain <= 5 ? s.Gain : 1);
  SetFilter1(s.Filter1 <= 3 ? s.Filter1 : 2);
  SetF2Source(s.Filter2Source <= 2 ? s.Filter2Source : 0);
  SetRsValue(s.RsValue);
  SetRsFraction(s.RsFraction);
  SetCFastHigh(s.CFastHigh);
  SetCFastTau(s.CFastTau);
  if (s.CSlowRange == 0) {
    // In range 0 SetCSlow sends one fixed code and no switches, so a visit to range 2 first sets
    // the C-slow switches.
    SetCSlowRange(2);
    SetCSlowRange(0);
  } else {
    SetCSlowRange(s.CSlowRange);
  }
  SetGLeak(s.GLeak);
  SetStimFilter(s.StimFilter);
  SetVmonX100(s.VmonX100);
  SetTestRange(s.TestRange);
  SetTestDacPath(s.TestDacPath <= 4 ? s.TestDacPath : 0);
  SetCCRange(s.CCRange <= 1 ? s.CCRange : 0, true);
  SetCCStimScale(s.CCStimScale);
  SetCCIHold(s.CCIHold);
  SetCCCFast(s.CCCFast);
  SetCCSpeed(s.CCSpeed);
  SetCCTrackHold(s.CCTrackHold);
  SetCCTrackTau(s.CCTrackTau);
  SetBathSense(s.BathSense);
  SetF2Response(s.Filter2Response);
  SetMux(s.MuxChannel);
  SetMuxGain(s.MuxGain != 0);
  SetRefGainTrim(s.RefGainTrimOn, Cal().RefGainTrimDac);
  double delay = 0, inputTau = 0, outputTau = 0, sample = 0;
  // an unknown board kind gives zero corrections, the values used without them
  (void)Q9AD::GetCorrections(Q9Base::ADBoard, delay, inputTau, outputTau, sample);
  s.DacToAdcDelay = delay;
  s.InputFilterTau = inputTau;
  s.OutputFilterTau = outputTau;
  s.VCCSlowRange = s.CSlowRange;
}

}  // namespace

void LoadTheState() {
  DoLoadTheState(true);
  Flush();
}

// The cache is flushed last so that the words of the two routing calls go out with the rest.
void Flush() {
  SetQTestDac(false);
  SetQMuxAdc(0);
  KdrlBoards::FlushCache();
}

void Reset() {
  // A full copy is needed because GetDefaultState clears the record. The fields put back below,
  // such as holding and offsets, then go out with LoadTheState, so a reset does not move them to
  // zero.
  Q9Types::Q9StateRecord keep = St();
  GetDefaultState(keep.Board, keep.EEPROMKind, keep.Selector, keep.VrefX2, keep.CFastHigh, keep.RefGainTrimOn);
  Q9Types::Q9StateRecord& s = St();
  s.VHold = keep.VHold;
  s.CCIHold = keep.CCIHold;
  s.VpOffset = keep.VpOffset;
  s.VLiquidJunction = keep.VLiquidJunction;
  s.StimPathBit = keep.StimPathBit;
  s.CSlow = keep.CSlow;
  s.GSeries = keep.GSeries;
  s.CCTrackHold = keep.CCTrackHold;
  s.CCSpeed = keep.CCSpeed;
  s.RepetitiveCSlow = keep.RepetitiveCSlow;
  s.CSlowCycles = keep.CSlowCycles;
  s.CSlowStimVolts = keep.CSlowStimVolts;
  s.SearchDelay = keep.SearchDelay;
  s.TimeoutCSlow = keep.TimeoutCSlow;
  s.Selector = keep.Selector;
  s.InvertCurrent = keep.InvertCurrent;
  s.CFastHigh = keep.CFastHigh;
  s.BathSense = keep.BathSense;
  s.VrefX2 = keep.VrefX2;
  if (!Q9Base::TesterMode) s.CCGain = keep.CCGain;
  LoadTheState();
}

// Starts the countdown that makes ReadClipping ignore the next readings. Nothing happens if the
// board stays the same or if a fixed MapActiveBoard is in use.
void StartClippingSkipCount(int32_t board) {
  if (board == Q9Base::ActiveBoard || Q9Base::MapActiveBoard != 0) return;
  Q9Base::BoardLatchSwitched = Q9Base::ClippingSkipCount;
  Q9Base::ActiveBoard = static_cast<uint8_t>(board);
}

void SetQ9BoardLatch(int32_t board) {
  StartClippingSkipCount(board);
  // Words still in the cache belong to the board latched so far and must go out before the latch
  // moves.
  KdrlBoards::FlushCache();
  int32_t latch = 8;
  if (board == 8) {
    Q9Base::IsSecondRack = false;
  } else {
    latch = GetBoardToSet(board);
    // With four boards in the first rack, board 5 becomes latch 1; being smaller than the number
    // asked for, it marks the second rack. Board 2 stays 2 and marks the first.
    Q9Base::IsSecondRack = latch < board;
    if (Q9Base::EmulateQor9N) latch = 0;
  }
  Q9Set::Q9BoardLatch(latch == 0 ? Q9Base::MapActiveBoard : latch);
}

// Board numbers run on through both racks, while the latch counts from 0 in each.
int32_t GetBoardToSet(int32_t board) {
  return Q9Base::SecondRackBoards > 0 && board >= Q9Base::FirstRackBoards ? board - Q9Base::FirstRackBoards : board;
}

int32_t GetActiveQ9Boards() { return Q9Base::IsSecondRack ? Q9Base::SecondRackBoards : Q9Base::FirstRackBoards; }

// Describes a USB unit before any board has been read, so the channel numbers in the record are
// usable from the start.
void InitModule() {
  Q9Types::State = Q9Types::Q9StateRecord{};
  Q9Types::State.AmplKind = Q9Types::kModel10Usb;
  Q9Types::State.ADBoard = 3;
  Q9Types::State.BoardVersion = 'R';
  FillAdcAndDac(Q9Types::State);
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Base::ModuleInit();
  Q9Scale::ModuleInit();
  Q9Set::ModuleInit();
  LongMath::ModuleInit();
  // Comes last because filling the channels reads values that belong to Q9Base.
  InitModule();
}

}  // namespace Q9Panel
