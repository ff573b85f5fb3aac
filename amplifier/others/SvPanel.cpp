// SvPanel: see SvPanel.h.
#include "amplifier/others/SvPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/Strings.h"

namespace SvPanel {

// Carries each panel setting to the hardware through SvSet and keeps SvTypes::State in step with
// what was sent. Settings depend on each other: the controller mode and tau decide the controller
// offset, the stimulus filter decides the scale of the holding DAC, and filter and gain together
// decide the current gain, so a setter records its own value first and then runs the update that
// reads it. While SaveMode is set, the holding setters only record. LoadTheState replays the whole
// record through the same setters and flushes at the end, whereas ResetState and GetDefaultState
// change the record alone.
double MinRcelValue = 300000, MaxRcelValue = 1500000;
double MinRpelValue = 300000, MaxRpelValue = 1500000;
double MinRcompValue = 30000, MaxRcompValue = 150000;
double RcelStepCurrent = 1e-6, RcelCycleLength = 0.02;
int16_t RcelCycleCount = 10;
double RcompStepCurrent = 1e-6, RcompCycleLength = 0.02;
int16_t RcompCycleCount = 10;

namespace {

SvTypes::SvStateRecord& St() { return SvTypes::State; }
SvTypes::SvScaleRecord& Cal() { return SvScale::Scale; }

constexpr double kFilterBandwidths[21] = {1,   2,   3,   5,    7,    10,   20,   30,   50,   70,  100,
                                          200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000};
// Entry i is the exclusive upper limit for filter index i and lies between bandwidth i and the
// next one, so the two tables must be changed together.
constexpr double kFilterBounds[21] = {1.5, 2.5, 4,   6,    8,    15,   25,   40,   60,   80,   150,
                                      250, 400, 600, 800, 1500, 2500, 4000, 6000, 8000, 15000};
constexpr double kCompScaleFull = 4095 / 1.18;

// Guards table accesses; count must be at least 1, as std::clamp needs its lower limit not to
// exceed the upper one.
int32_t Bounded(int32_t index, int32_t count) { return std::clamp(index, 0, count - 1); }

// Offset setting: the correction in whole DAC12 steps, the code of the
// wanted offset, and the offset that the code really gives.
double SetOffset(double v, double k, double b, double c, void (*send)(int32_t)) {
  // One DAC12 step is 1/4000 V. With k * c = 0.0011 the product is 4.4, which rounds to 4 steps,
  // so e becomes 0.001.
  const double e = static_cast<double>(std::lround(k * c * 4000)) / 4000;
  const int32_t code = SvSet::VoltsToDac12Units(k * v + b + e);
  send(code);
  // Runs the same line backwards with the same b and e, so a rounded or clipped request is
  // recorded as the offset its code stands for.
  return (SvSet::Dac12UnitsToVolts(code) - b - e) / k;
}

// The value a controller-gain code gives; the asked gain when the line
// cannot be inverted at that code.
double GainOfCode(double k, double b, int32_t code, double asked) {
  // Inverse of code = b + k / g, as used by the two gain setters: with k = 100 and b = 5, code 38
  // gives 100 / 33 = 3.03. A code equal to b has no inverse, hence the fallback.
  const double d = code - b;
  const double g = d != 0 ? k / d : asked;
  return std::isfinite(g) ? g : asked;
}

}  // namespace

// ---- status and flags ----

void GetHighVoltage(uint16_t statusWord) {
  St().HighVoltage = (statusWord & kHighVoltageBit) != 0;
  // High voltage withdraws the V-cel flag in the record only, with no switch sent from here. The
  // flag does not come back when the bit clears; EnableVcel has to set it again.
  if (St().HighVoltage) St().VcelEnabled = false;
}

bool StandbyEngaged(uint16_t statusWord) { return (statusWord & kStandbyBit) != 0; }

bool ReadStatus(uint16_t& word) { return Vrl::ReadDigital(St().DigInChannel, word); }

void Flush() { KdrlBoards::FlushCache(); }

void ResetReadyFlags() {
  SvTypes::SvStateRecord& s = St();
  s.VpelOffsetReady = s.VcelOffsetReady = s.VcompOffsetReady = s.IcelOffsetReady = s.IcompOffsetReady = false;
  s.RpelReady = s.RcelReady = s.RcompReady = false;
}

// ---- switches ----

void SetClampCtrlMode(int32_t mode) {
  mode = Bounded(mode, SvTypes::kClampCtrlModes);
  SvSet::ClampCtrlMode(mode);
  SvSet::EnableCmdCel(true);
  // Must be recorded before the offset update, which reads this field to choose between the P and
  // the PI offset.
  St().ClampCtrlMode = static_cast<uint8_t>(mode);
  UpdateClampCtrlOffset();
}

void SetClampMode(int32_t mode) {
  // Anything other than kVoltageClamp falls to current clamp, so the record holds one of just two
  // values.
  mode = mode == SvTypes::kVoltageClamp ? SvTypes::kVoltageClamp : SvTypes::kCurrentClamp;
  SvSet::ClampMode(mode);
  St().ClampMode = static_cast<uint8_t>(mode);
  // The holding value changes its kind with the mode, volts or amperes, so the one belonging to
  // the new mode is sent at once.
  UpdateHolding();
}

void SetTestDacToIcelFilter(bool on) {
  SvSet::TestDacToIcelFilter(on);
  St().TestDacToIcelFilter = on;
}

void EnableRpel(bool on) {
  SvSet::EnableRpel(on);
  St().RpelEnabled = on;
}

void EnableVcel() {
  SvSet::EnableVcel();
  St().VcelEnabled = true;
}

void EnableVcomp() { SvSet::EnableVcomp(); }

void SetMuxChannel(int32_t channel) {
  // An unknown channel leaves switches and record untouched, unlike the setters that clip their
  // index.
  if (channel < 0 || channel >= SvTypes::kMuxChannels) return;
  SvSet::MuxOutExternal(false);
  SvSet::MuxChannel(channel);
  St().MuxChannel = static_cast<uint8_t>(channel);
  // The multiplexer output is inside again: a test-stimulus mode that had it
  // outside ("*_Ext") is recorded as its twin with it inside, so that the
  // record, the window's list and the series' state block say what the
  // clamp does.
  static const uint8_t kInside[SvTypes::kTestStimModes] = {0, 2, 2, 0, 4, 4, 6};
  uint8_t& mode = St().TestStimMode;
  // The table maps 1 to 2, 3 to 0 and 5 to 4: each pair in SetTestStimMode's table differs only in
  // the third switch, the one for the multiplexer output.
  if (mode < SvTypes::kTestStimModes) mode = kInside[mode];
}

void SetVCSource(int32_t source) {
  source = source == 1 ? 1 : 0;
  SvSet::VCSrc(source);
  St().VCSource = static_cast<uint8_t>(source);
}

void SetCompSource(int32_t source) {
  // Source 0 selects the test input; every other value counts as 1 in the record.
  SvSet::CompInputTest(source == 0);
  St().CompSource = static_cast<uint8_t>(source != 0 ? 1 : 0);
}

void SetTestStimMode(int32_t mode) {
  // Columns are test stimulus external, test stimulus grounded and multiplexer output external.
  // Mode 4, the reset default, only grounds the stimulus.
  static const bool kModes[SvTypes::kTestStimModes][3] = {
      {true, false, false}, {false, false, true}, {false, false, false}, {true, false, true},
      {false, true, false}, {false, true, true},  {true, true, true}};
  mode = Bounded(mode, SvTypes::kTestStimModes);
  SvSet::TestStimExternal(kModes[mode][0]);
  SvSet::GroundTestStim(kModes[mode][1]);
  SvSet::MuxOutExternal(kModes[mode][2]);
  St().TestStimMode = static_cast<uint8_t>(mode);
}

void SetIcelFiltMode(int32_t mode) {
  // Columns are the test inputs of filter section 1, filter section 2 and the gain stage. Mode 1
  // switches all three, mode 5 the two filter sections only.
  static const bool kModes[SvTypes::kIcelFiltModes][3] = {
      {false, false, false}, {true, true, true}, {true, false, false}, {false, true, false},
      {false, false, true},  {true, true, false}, {false, true, true}};
  if (mode < 0 || mode >= SvTypes::kIcelFiltModes) return;
  SvSet::IcelFilt1TestIn(kModes[mode][0]);
  SvSet::IcelFilt2TestIn(kModes[mode][1]);
  SvSet::IcelGainTestIn(kModes[mode][2]);
}

// ---- activation and holding ----

void SetActive(bool on) {
  if (on) {
    // In controller mode 1 the clamp is switched on while the controller is briefly in mode 0. The
    // switches are set through SvSet directly, so the recorded mode and the offsets stay as they
    // are.
    if (St().ClampCtrlMode == 1) {
      SvSet::ClampCtrlMode(0);
      SvSet::SetActive(true);
      SvSet::ClampCtrlMode(1);
    } else {
      SvSet::SetActive(true);
    }
    // A refused read (reported by the front) shows no standby here; the
    // monitor loop reads the "CLAMP OFF" button again at its next pass.
    uint16_t status = 0;
    if (ReadStatus(status) && StandbyEngaged(status)) {
      // Standby overrides the request: the clamp is switched off again and, through `on`, also
      // recorded as inactive, so callers must look at State.Active for the outcome.
      SvSet::SetActive(false);
      on = false;
    }
  } else {
    SvSet::SetActive(false);
  }
  St().Active = on;
}

void SetVHold(double volts) {
  SvTypes::SvStateRecord& s = St();
  // In save mode the DAC is not moved and the value is only recorded, to go out with a later
  // UpdateHolding. With the reset scale of 10 and no offset, -0.05 V puts -0.5 V on the DAC.
  if (!s.SaveMode) Vrl::SetDacReal(s.StimDac, s.StimDacScale * (volts + s.StimDacOffset));
  s.VHold = volts;
}

void SetIHold(double amperes) {
  SvTypes::SvStateRecord& s = St();
  // The shunt turns the current into the voltage that the stimulus path needs; scale and offset
  // then apply as in SetVHold.
  if (!s.SaveMode) Vrl::SetDacReal(s.StimDac, s.StimDacScale * (amperes * Cal().IholdShunt + s.StimDacOffset));
  s.IHold = amperes;
}

void UpdateHolding() {
  // Sends the recorded holding value again, which is needed whenever the clamp mode, the DAC scale
  // or the DAC offset has changed.
  if (St().ClampMode == SvTypes::kVoltageClamp) {
    SetVHold(St().VHold);
  } else {
    SetIHold(St().IHold);
  }
}

// ---- offsets ----

void SetVpelOffset(double v) {
  St().VpelOffset = SetOffset(v, Cal().kVpelOffset, Cal().bVpelOffset, Cal().VpelZeroCorrection, &SvSet::VpelOffset);
}
void SetVcelOffset(double v) {
  St().VcelOffset = SetOffset(v, Cal().kVcelOffset, Cal().bVcelOffset, Cal().VcelZeroCorrection, &SvSet::VcelOffset);
}
void SetIcelOffset(double v) {
  St().IcelOffset = SetOffset(v, Cal().kIcelOffset, Cal().bIcelOffset, Cal().IcelZeroCorrection, &SvSet::IcelOffset);
}
void SetVcompOffset(double v) {
  St().VcompOffset =
      SetOffset(v, Cal().kVcompOffset, Cal().bVcompOffset, Cal().VcompZeroCorrection, &SvSet::VcompOffset);
}
void SetIcompOffset(double v) {
  St().IcompOffset =
      SetOffset(v, Cal().kIcompOffset, Cal().bIcompOffset, Cal().IcompZeroCorrection, &SvSet::IcompOffset);
}

// ---- controllers ----

void SetClampCtrlGain(double g) {
  // Written as a negated comparison so that NaN is raised to the minimum too. This also keeps g
  // from being zero in the division below, given a positive minimum.
  if (!(g >= SvScale::ClampCtrlMinGain)) g = SvScale::ClampCtrlMinGain;
  const int32_t code = SvSet::ClipToDac8(Cal().bClampCtrlGain + Cal().kClampCtrlGain / g, 1);
  SvSet::ClampCtrlGain(code);
  // Both fields get the reached gain here. They part in SetSaveMode, which puts the user's gain
  // back into ClampCtrlGain while HwClampCtrlGain keeps the one last sent.
  St().ClampCtrlGain = St().HwClampCtrlGain = GainOfCode(Cal().kClampCtrlGain, Cal().bClampCtrlGain, code, g);
}

void SetClampCtrlTau(double t) {
  // One code step is 1/25600 s, about 39 microseconds: 0.005 s gives code 128, which converts back
  // to exactly 0.005 s.
  const int32_t code = SvSet::ClipToDac8(25600 * t, 1);
  SvSet::ClampCtrlTau(code);
  St().ClampCtrlTau = code / 25600.0;
  // In the PI modes the offset correction depends on the tau just recorded, so the offset has to
  // be computed and sent again.
  UpdateClampCtrlOffset();
}

// The two controllers number their modes differently: P control is 0 and 2 for the clamp
// controller, but 1 and 3 for the compensation controller below.
bool Is_P_ClampCtrlMode() { return St().ClampCtrlMode == 0 || St().ClampCtrlMode == 2; }
bool Is_P_CompCtrlMode() { return St().CompCtrlMode == 1 || St().CompCtrlMode == 3; }

void UpdateClampCtrlOffset() {
  SetClampCtrlOffset(Is_P_ClampCtrlMode() ? St().PClampCtrlOffset : St().PIClampCtrlOffset);
}

void SetClampCtrlOffset(double v) {
  // P modes take a fixed zero correction, PI modes one that is linear in the recorded tau. Each
  // kind has its own stored offset, so changing the mode and back does not lose either.
  const bool p = Is_P_ClampCtrlMode();
  const double d = p ? v + Cal().PClampCtrlZeroCorrection
                     : v + (Cal().bClampCtrlTauOffset + Cal().kClampCtrlTauOffset * St().ClampCtrlTau);
  // Adding 0.512 V moves zero to mid-scale: d = 0 gives 2048, and d = -0.512 gives 0. The record
  // below takes the asked v without the correction; otherwise each update would add it again.
  SvSet::ClampCtrlOffset(SvSet::ClipToDac12((d + 0.512) * 4000, 0));
  (p ? St().PClampCtrlOffset : St().PIClampCtrlOffset) = v;
}

void SetCompCtrlMode(int32_t mode) {
  // Without the compensation controller every request becomes mode 0, as does an index outside the
  // table.
  if (!St().CompControllerOn || mode < 0 || mode >= SvTypes::kCompCtrlModes) mode = 0;
  SvSet::CompCtrlMode(mode);
  St().CompCtrlMode = static_cast<uint8_t>(mode);
  // The command input follows the mode: connected for any mode but 0.
  SvSet::EnableCmdComp(mode != 0);
  UpdateCompCtrlOffset();
}

void SetCompCtrlGain(double g) {
  if (!(g >= SvScale::CompCtrlMinGain)) g = SvScale::CompCtrlMinGain;
  const int32_t code = SvSet::ClipToDac8(Cal().bCompCtrlGain + Cal().kCompCtrlGain / g, 1);
  SvSet::CompCtrlGain(code);
  St().CompCtrlGain = GainOfCode(Cal().kCompCtrlGain, Cal().bCompCtrlGain, code, g);
}

void SetCompCtrlTau(double t) {
  const int32_t code = SvSet::ClipToDac8(25600 * t, 1);
  SvSet::CompCtrlTau(code);
  St().CompCtrlTau = code / 25600.0;
  UpdateCompCtrlOffset();
}

void UpdateCompCtrlOffset() {
  SetCompCtrlOffset(Is_P_CompCtrlMode() ? St().PCompCtrlOffset : St().PICompCtrlOffset);
}

void SetCompCtrlOffset(double v) {
  const bool p = Is_P_CompCtrlMode();
  // Same scheme as SetClampCtrlOffset, with the compensation controller's own corrections and tau.
  const double d = p ? v + Cal().PCompCtrlZeroCorrection
                     : v + (Cal().bCompCtrlTauOffset + Cal().kCompCtrlTauOffset * St().CompCtrlTau);
  SvSet::CompCtrlOffset(SvSet::ClipToDac12((d + 0.512) * 4000, 0));
  (p ? St().PCompCtrlOffset : St().PICompCtrlOffset) = v;
}

void SetCompScale(double s) {
  // A scale outside 1 to 1000, or NaN, falls back to 1 and is not clipped to the nearer limit:
  // 2000 gives 1.
  if (!(s >= 1 && s <= 1000)) s = 1;
  const int32_t code = SvSet::ClipToDac12(kCompScaleFull / s, 1);
  SvSet::CompScaleRange(true);
  SvSet::CompScale(code);
  // The scale is inversely proportional to the code, so rounding shows in the record: a scale of
  // 10 asks for 347.03, and code 347 gives back about 10.001.
  St().CompScale = kCompScaleFull / code;
  UpdateCompCtrlOffset();
}

void SetCompScaleOffset(double v) {
  const int32_t code = SvSet::VoltsToDac8Units(v);
  SvSet::CompScaleOffset(code);
  St().CompScaleOffset = SvSet::Dac8UnitsToVolts(code);
}

// ---- filters and gain ----

void SetStimFilter(int32_t f) {
  f = Bounded(f, SvTypes::kStimFilters);
  // Index 0 means bypass. No tau code is sent then, but offset, tau and gain are still taken from
  // entry 0 of the calibration tables.
  SvSet::BypassStimFilter(f == 0);
  if (f != 0) SvSet::StimFilterTau(Cal().StimFilterUnits[f]);
  SvTypes::SvStateRecord& s = St();
  s.StimFilter = static_cast<uint8_t>(f);
  s.StimFilterOffset = Cal().StimFilterOffset[f];
  s.StimFilterTau = Cal().StimFilterTau[f];
  const double divisor = Cal().StimFilterGain[f] * Cal().kClampCtrlError;
  // The DAC has to make up for the gain of the stimulus path: a path gain of 0.1 needs a scale of
  // 10. If the calibration gives no finite reciprocal, the previous scale stays.
  if (divisor != 0 && std::isfinite(1 / divisor)) s.StimDacScale = 1 / divisor;
  s.StimDacOffset = s.StimFilterOffset;
  // The holding DAC value was computed with the old scale and offset, so it is sent again.
  UpdateHolding();
}

// Any index outside the table, the one after its last entry included, counts as 20000 Hz.
double IcelFilterToBandwidth(int32_t index) { return index >= 0 && index <= 20 ? kFilterBandwidths[index] : 20000; }

int32_t BandwidthToIcelFilter(double hertz) {
  // The first bound above the frequency wins. 4 Hz is not below bound 4 but is below 6, so it gets
  // index 3, which is 5 Hz. 15000 Hz and more, and NaN, fall through to the last filter.
  for (int32_t i = 0; i <= 20; ++i)
    if (hertz < kFilterBounds[i]) return i;
  return SvTypes::kIcelFilters - 1;
}

int32_t IcelFreqToUnits(int32_t range, double hertz, double& reachable) {
  range = range == 1 ? 1 : 0;
  const double k = Cal().kIcelFilterFreq[range], b = Cal().bIcelFilterFreq[range];
  const int32_t code = SvSet::ClipToDac8(hertz * k + b, 1);
  // The frequency that the clipped code gives, from the inverse of the calibration line; 0 where a
  // zero slope leaves no inverse.
  reachable = k != 0 ? (code - b) / k : 0;
  return code;
}

namespace {

void SetFilter(int32_t i, double f) {
  i = Bounded(i, SvTypes::kIcelFilters);
  // Indices above the calibrated split use the second frequency range, and the units table is
  // indexed by range first.
  const int32_t r = i > Cal().IcelFilterRangeSplit ? 1 : 0;
  int32_t code = Cal().IcelFilterUnits[r][i];
  // Code 0 marks an entry the calibration has not filled; only then is f used, through the linear
  // frequency calibration.
  if (code == 0) {
    double reachable = 0;
    code = IcelFreqToUnits(r, f, reachable);
  }
  SvSet::IcelFiltFreqRange(r);
  SvSet::IcelFilt1Freq(code);
  // The second section has its own scale, so its code is derived from the first one's and both
  // must be sent together.
  SvSet::IcelFilt2Freq(SvSet::IcelFilterSection1ToSection2Units(code));
  SvSet::IcelFilt1Gain(43);
  SvSet::IcelFilt1QFact(159);
  SvSet::IcelFilt2Gain(67);
  SvSet::IcelFilt2QFact(102);
  SvTypes::SvStateRecord& s = St();
  s.IcelFilterRange = static_cast<uint8_t>(r);
  s.IcelFilter = static_cast<uint8_t>(i);
  // Records the nominal bandwidth of the chosen index, not the frequency asked for: a request of 4
  // Hz is recorded as 5 Hz.
  s.IcelBandwidth = IcelFilterToBandwidth(i);
  s.IcelFilterOffset = Cal().IcelFilterOffset[i];
  // The filter's own gain is a factor of the recorded current gain.
  UpdateIcelGain();
}

}  // namespace

void SetIcelBandwidth(double hertz) { SetFilter(BandwidthToIcelFilter(hertz), hertz); }
void SetIcelFilter(int32_t index) { SetFilter(index, IcelFilterToBandwidth(index)); }

void SetGain(int32_t g) {
  g = Bounded(g, SvTypes::kIcelGains);
  // A gain the calibration has not filled (the defaults leave indices 0..2
  // empty) gets its nominal code, as its current is scaled with the nominal
  // gain: code 0 would set the gain stage to its highest gain, 255 times
  // the lowest.
  int16_t units = Cal().IcelGainUnits[g];
  if (units <= 0) {
    double nominal = 0;
    IcelGainToUnits(g, units, nominal);
  }
  SvSet::IcelGain(units);
  // Indices 0 to 2 use the low range and the rest the high one, matching the nominal code table,
  // which starts again at 255 at index 3.
  SvSet::IcelGainRange(g > 2);
  St().Gain = static_cast<uint8_t>(g);
  UpdateIcelGain();
}

void IcelGainToUnits(int32_t index, int16_t& units, double& gain) {
  // Within a range the gain goes roughly as 255 / code, and the high range adds a factor of ten.
  // Index 6 has code 26: 255 / 26 is 9.8, times ten is 98, for a nominal 100.
  static const int16_t kUnits[SvTypes::kIcelGains] = {255, 128, 51, 255, 128, 51, 26, 13, 5, 3};
  static const double kFactors[SvTypes::kIcelGains] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  const int32_t i = Bounded(index, SvTypes::kIcelGains);
  units = kUnits[i];
  gain = kFactors[i] * SvScale::CelShuntResistor;
}

void UpdateIcelGain() {
  SvTypes::SvStateRecord& s = St();
  const int32_t f = Bounded(s.IcelFilter, SvTypes::kIcelFilters);
  const int32_t g = Bounded(s.Gain, SvTypes::kIcelGains);
  const double shunt = SvScale::CelShuntResistor;
  // The shunt cancels out, so the result is the product of probe gain, filter gain and the
  // calibrated gain of this index.
  s.IcelGain = shunt * Cal().IcelProbeGain * Cal().IcelFilterGain[f] * (Cal().IcelGain[g] / shunt);
}

// ---- modes and the whole state ----

void SetSaveMode(bool on) {
  SvTypes::SvStateRecord& s = St();
  // Cleared first in both directions, because the holding setters would otherwise only record and
  // not move the DAC.
  s.SaveMode = false;
  if (on) {
    // The setters below overwrite the record with the save-mode values, so the user's settings are
    // kept aside and put back afterwards.
    const double iHold = s.IHold, gain = s.ClampCtrlGain, tau = s.ClampCtrlTau;
    const uint8_t clampMode = s.ClampMode, ctrlMode = s.ClampCtrlMode;
    // SetClampMode sends the holding current, so this makes it go out as zero.
    s.IHold = 0;
    SetClampCtrlTau(0.01);
    SetClampCtrlGain(SvScale::ClampCtrlMinGain);
    SetClampMode(SvTypes::kCurrentClamp);
    SetClampCtrlMode(1);
    if (!s.Active) SetActive(true);
    // From here only the record changes. The hardware stays in current clamp at 0 A with minimum
    // gain while the record shows the user's settings, ready to be sent when save mode ends.
    s.IHold = iHold;
    s.ClampCtrlGain = gain;
    s.ClampCtrlTau = tau;
    s.ClampMode = clampMode;
    s.ClampCtrlMode = ctrlMode;
  } else {
    SetClampCtrlTau(s.ClampCtrlTau);
    // Also sends the holding value, including one that was only recorded during save mode.
    SetClampMode(s.ClampMode);
    SetClampCtrlMode(s.ClampCtrlMode);
    SetClampCtrlGain(s.ClampCtrlGain);
  }
  // Set last, so that the holding writes above still reach the DAC.
  s.SaveMode = on;
}

void GetDefaultState() {
  SvTypes::SvStateRecord& s = St();
  Strings::Assign(s.AmplName, "Sivr");
  Strings::Assign(s.ID, Strings::CStr::Z(SvTypes::kStateId));
  s.CalibDate[0] = 0;
  s.SerialNumber[0] = 0;
  s.Version = 'A';
  s.StimDac = 3;
  s.LeakDac = 10;
  s.TestDac = 10;
  s.VmonAdc = 4;
  s.ImonAdc = 5;
  s.VcelAdc = 6;
  // Mdk88Mux is read but not set here, so it must be right before the call.
  s.MuxAdc = s.Mdk88Mux ? 7 : 18;
  s.DigInChannel = 17;
  s.DigOutChannel = 9;
  s.VHold = 0;
  s.IHold = 0;
  ResetState();
}

void ResetState() {
  // Only the record changes. VHold, IHold, the channel assignments, the identity fields and
  // CompControllerOn are left alone, so they survive a Reset.
  SvTypes::SvStateRecord& s = St();
  s.Active = true;
  s.SaveMode = true;
  s.HighVoltage = false;
  s.ClampMode = SvTypes::kCurrentClamp;
  s.StimDacScale = 10;
  s.StimDacOffset = 0;
  s.StimFilter = 5;
  s.StimFilterOffset = 0;
  s.StimFilterTau = 0;
  s.VpelOffset = s.VcelOffset = s.IcelOffset = s.VcompOffset = s.IcompOffset = 0;
  s.VcelEnabled = true;
  s.ClampCtrlMode = 1;
  s.ClampCtrlGain = s.HwClampCtrlGain = SvScale::ClampCtrlMinGain;
  s.ClampCtrlTau = 0.01;
  s.PClampCtrlOffset = s.PIClampCtrlOffset = 0;
  s.CompCtrlMode = 0;
  s.CompCtrlGain = 1;
  s.CompCtrlTau = 0.01;
  s.PCompCtrlOffset = s.PICompCtrlOffset = 0;
  s.CompScale = 1;
  s.CompScaleOffset = 0;
  s.CompSource = 1;
  s.IcelFiltMode = 0;
  s.IcelFilterRange = 0;
  s.IcelFilter = 15;
  s.IcelBandwidth = IcelFilterToBandwidth(15);
  s.IcelFilterOffset = 0;
  s.IcelGain = 1;
  s.VmonScale = 100;
  s.VmonOffset = 0;
  s.Gain = 3;
  s.TestStimMode = 4;
  s.MuxChannel = 10;
  s.VCSource = 0;
  s.RpelEnabled = false;
  s.TestDacToIcelFilter = false;
  s.RpelValue = s.RcelValue = s.RcompValue = 0;
  // The offsets and electrode values have just been zeroed, so none of them counts as measured any
  // more.
  ResetReadyFlags();
}

void LoadTheState() {
  SvTypes::SvStateRecord& s = St();
  const bool saveMode = s.SaveMode;
  // Cleared for the replay so that holding values reach the DAC; the caller's setting is put back
  // near the end.
  s.SaveMode = false;
  static_assert(sizeof s.CalibDate == sizeof SvScale::Scale.CalibDate);
  std::memcpy(s.CalibDate, Cal().CalibDate, sizeof s.CalibDate);
  // Forces a terminator whatever the calibration record held in its last byte.
  s.CalibDate[sizeof s.CalibDate - 1] = 0;
  // A zero or otherwise unusable filter gain leaves the scale already in the record.
  if (Cal().VpelFilterGain != 0 && std::isfinite(1 / Cal().VpelFilterGain)) s.VmonScale = 1 / Cal().VpelFilterGain;
  s.VmonOffset = Cal().VpelFilterOffset;
  SetActive(s.Active);
  // Tau goes before the controller mode, whose PI offset is computed from the recorded tau.
  SetClampCtrlTau(s.ClampCtrlTau);
  SetClampMode(s.ClampMode);
  SetClampCtrlMode(s.ClampCtrlMode);
  SetStimFilter(s.StimFilter);
  SetVpelOffset(s.VpelOffset);
  SetVcelOffset(s.VcelOffset);
  SetIcelOffset(s.IcelOffset);
  SetVcompOffset(s.VcompOffset);
  SetIcompOffset(s.IcompOffset);
  SetClampCtrlGain(s.ClampCtrlGain);
  SetCompCtrlMode(s.CompCtrlMode);
  SetCompCtrlGain(s.CompCtrlGain);
  SetCompCtrlTau(s.CompCtrlTau);
  SetCompScale(s.CompScale);
  SetCompScaleOffset(s.CompScaleOffset);
  SetCompSource(s.CompSource);
  SetIcelFiltMode(s.IcelFiltMode);
  // The filter is chosen anew from the bandwidth and overwrites the recorded index. The reset
  // value of 1000 Hz is not below bound 800 but is below 1500, which gives index 15 again.
  SetIcelBandwidth(s.IcelBandwidth);
  SetGain(s.Gain);
  SetTestStimMode(s.TestStimMode);
  // Comes after the test-stimulus mode and brings the multiplexer output inside, so a recorded
  // external mode 1, 3 or 5 ends as its inside twin.
  SetMuxChannel(s.MuxChannel);
  SetVCSource(s.VCSource);
  EnableRpel(s.RpelEnabled);
  SetTestDacToIcelFilter(s.TestDacToIcelFilter);
  EnableVcel();
  UpdateClampCtrlOffset();
  UpdateCompCtrlOffset();
  UpdateHolding();
  s.SaveMode = saveMode;
  // A refused read (reported by the front) keeps the high-voltage flag.
  uint16_t status = 0;
  // Has to follow EnableVcel, which sets the flag unconditionally; a high-voltage status then
  // clears it again.
  if (ReadStatus(status)) GetHighVoltage(status);
  // Sends the words that have gathered in the cache during the replay.
  Flush();
}

void Reset() {
  ResetState();
  LoadTheState();
}

void Shutdown() {
  if (!SvSet::SendToHardware) return;
  SvSet::InitHardware(false);
  // Cleared only after InitHardware has run with sending still on; a second call then returns at
  // once.
  SvSet::SendToHardware = false;
}

void InitModule() {
  MinRcelValue = 300000;
  MaxRcelValue = 1500000;
  MinRpelValue = 300000;
  MaxRpelValue = 1500000;
  MinRcompValue = 30000;
  MaxRcompValue = 150000;
  RcelStepCurrent = 1e-6;
  RcelCycleLength = 0.02;
  RcelCycleCount = 10;
  RcompStepCurrent = 1e-6;
  RcompCycleLength = 0.02;
  RcompCycleCount = 10;
  // A fresh record comes first, because GetDefaultState reads Mdk88Mux from it and ResetState does
  // not set every field.
  SvTypes::State = SvTypes::SvStateRecord{};
  GetDefaultState();
  SvTypes::State.CompControllerOn = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module that leads back here finds the work marked as
  // done. InitModule runs last, after the modules whose data it uses.
  done = true;
  VrlBase::ModuleInit();
  SvTypes::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  SvScale::ModuleInit();
  SvSet::ModuleInit();
  Strings::ModuleInit();
  InitModule();
}

}  // namespace SvPanel
