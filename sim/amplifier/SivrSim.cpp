#include "sim/amplifier/SivrSim.h"

#include <algorithm>
#include <cmath>

#include "sim/amplifier/SimSpiEeprom.h"

namespace SivrSim {

namespace {

constexpr int32_t kMdk88 = 3, kVrl18 = 1;

enum Chip { kNone, kDac8, kDac12, kSwitch };

Chip KindOf(int32_t address) {
  switch (address) {
    case 4: case 5: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27:
    case 32: case 33: case 38: case 39:
      return kDac8;
    // the compensation scale and offset pair takes twelve-bit codes
    case 10: case 11: case 12: case 13: case 40: case 41: case 44: case 45:
      return kDac12;
    case 0: case 2: case 6: case 8: case 14: case 16: case 28: case 30: case 34: case 36: case 42: case 46:
      return kSwitch;
    default:
      return kNone;
  }
}

constexpr double kUnitsPerVolt = 3200;
constexpr double kRail = 10;
constexpr int32_t kDacChannels = 8;

struct Board {
  uint16_t reg[kRegisters] = {};
  double dac[kDacChannels] = {};
  Circuit circuit;
  Faults faults;
  Cabling cabling;
  uint32_t random = 12345;
  Electrode cel = kBath, pel = kBath;
  // the filters' outputs and the time they were advanced to
  double lastTime = -1;
  double setPoint = 0, section1 = 0, section2 = 0;
  double testBefore = 0, testSlope = 0;  // V/s of the test stimulus
  uint16_t nibbles[kRegisters][3] = {};
  SimSpiEeprom::Chip<kEepromBytes> eeprom;
  bool present = true, highVoltage = false, clampOff = false;
  // the high-voltage comparator's latch: it switches the V-cel monitor to
  // its divider until the host enables V-cel again
  bool vcelLatched = false;
  uint16_t last = 0;
  std::vector<Word> commands;
  bool Selected() const { return present && (reg[6] & 0x8) == 0; }
};

Board gBoard;

// A word to its address pair. DAC12 nibble words go to the even address of
// the pair, their bit 6 choosing the converter.
void Apply(uint16_t address, uint16_t data) {
  const bool wasSelected = gBoard.Selected();
  const int32_t even = address & 0x3E;
  const Chip kind = KindOf(even) == kDac12 ? kDac12 : KindOf(address);
  if (kind == kDac12) {
    const int32_t chip = even + ((data & 0x40) != 0 ? 1 : 0);
    const int32_t step = (data >> 4) & 3;
    if (step < 3) {
      gBoard.nibbles[chip][step] = data & 0xF;
    } else {
      gBoard.reg[chip] = static_cast<uint16_t>(gBoard.nibbles[chip][0] | (gBoard.nibbles[chip][1] << 4) |
                                               (gBoard.nibbles[chip][2] << 8));
    }
  } else if (kind == kSwitch || KindOf(even) == kSwitch) {
    gBoard.reg[even] = data & 0xF;
    gBoard.reg[even + 1] = (data >> 4) & 0xF;
    if (even == 8 && (data & 0x1) == 0) gBoard.vcelLatched = false;
  } else if (address < kRegisters) {
    gBoard.reg[address] = data & 0xFF;
  }
  if (wasSelected && !gBoard.Selected()) gBoard.eeprom.Release();
  if (!wasSelected && gBoard.Selected()) gBoard.eeprom.Start();
}

void Take(uint16_t sample, double time) {
  Board& b = gBoard;
  const uint16_t last = b.last;
  b.last = sample;
  if (!b.present) return;
  if (b.Selected()) {
    const bool clockWas = (last & 0x2) != 0, clock = (sample & 0x2) != 0;
    if (!clockWas && clock) b.eeprom.Rising((sample & 0x1) != 0);
    if (clockWas && !clock) b.eeprom.Falling();
  }
  const bool falling = (last & 0x4000) != 0 && (sample & 0x4000) == 0;
  if (!falling || (sample & 0x8000) == 0) return;
  const auto address = static_cast<uint16_t>((sample >> 8) & 0x3F);
  const auto data = static_cast<uint16_t>(sample & 0xFF);
  Apply(address, data);
  b.commands.push_back({address, data, time});
}

void Advance(double time);
bool HighVoltageNow();

// The status word at a time: the comparator sees V-cel as it is then.
uint16_t Status(int32_t dataOutBit, double time) {
  const Board& b = gBoard;
  if (!b.present) return 0;
  Advance(time);
  uint16_t s = 0;
  if (HighVoltageNow()) s |= 0x0200;
  if (b.clampOff) s |= 0x0400;
  if (b.Selected() && b.eeprom.dataOut) s |= static_cast<uint16_t>(1u << dataOutBit);
  return s;
}

double Rail(double v) { return std::clamp(v, -kRail, kRail); }
// The current electrode's high-voltage output stage.
double VcelRail(double v) {
  const double rail = gBoard.circuit.vcelRail;
  return std::clamp(v, -rail, rail);
}
double Dac12(int32_t code) { return code / 4000.0 - 0.512; }
bool Bit(int32_t address, int32_t bit) { return (gBoard.reg[address] & (1u << bit)) != 0; }
double Dac(int32_t channel) { return channel >= 0 && channel < kDacChannels ? gBoard.dac[channel] : 0; }

double TestStimulus() {
  if (!Bit(2, 2)) return 0;  // grounded
  return Dac(gBoard.cabling.testDac) + gBoard.circuit.testDacOffset;
}

// ---- the filters (first-order sections advanced over held inputs) ----

constexpr double kTwoPi = 2 * 3.141592653589793;

double SetPointInput() {
  const Circuit& c = gBoard.circuit;
  return c.stimGain * Dac(gBoard.cabling.stimDac) + c.stimOffset;
}
bool StimFilterBypassed() { return Bit(28, 0); }
double StimFilterCorner() {
  const Circuit& c = gBoard.circuit;
  return std::max(1.0, (gBoard.reg[5] - c.stimFilterB) / c.stimFilterK);
}

double IcelCorner(int32_t codeRegister) {
  const bool high = (gBoard.reg[16] & 0xF) == 10;
  const double cap = high ? 8.2e-10 : 1e-7;
  const double code = std::max(1, static_cast<int32_t>(gBoard.reg[codeRegister]));
  return gBoard.circuit.icelFilterTrim[high ? 1 : 0] * code / (kTwoPi * 2.56e6 * cap);
}

double StageInput();
double Section1Input();
double Section2Input();

double Step(double state, double input, double corner, double dt) {
  if (dt < 0) return input;
  return input + (state - input) * std::exp(-kTwoPi * corner * dt);
}

void Advance(double time) {
  Board& b = gBoard;
  const double dt = b.lastTime < 0 || time < b.lastTime ? -1 : time - b.lastTime;
  b.lastTime = time;
  const double test = TestStimulus();
  b.testSlope = dt > 0 ? (test - b.testBefore) / dt : dt < 0 ? 0 : b.testSlope;
  b.testBefore = test;
  b.setPoint = StimFilterBypassed() ? SetPointInput() : Step(b.setPoint, SetPointInput(), StimFilterCorner(), dt);
  b.section1 = Step(b.section1, Section1Input(), IcelCorner(20), dt);
  b.section2 = Step(b.section2, Section2Input(), IcelCorner(22), dt);
}

double SetPoint() { return StimFilterBypassed() ? SetPointInput() : gBoard.setPoint; }

double OffsetDac(int32_t index) {
  const int32_t address = kOffsetDacAddress[index];
  const int32_t code = gBoard.faults.stuckOffsetDac == address ? 2048 : gBoard.reg[address];
  return gBoard.circuit.offsetGain[index] * Dac12(code) + gBoard.circuit.offsetZero[index];
}

// A controller's own input offset: its offset DAC less its zero; in PI
// modes (bits 2 and 3 of its switch nibble clear) the integrator's leak sets
// the zero instead, the tau DAC's line.
double InputOffset(int32_t controlReg, int32_t offsetReg, double zero, int32_t tauReg, double tauK, double tauB) {
  if ((gBoard.reg[controlReg] & 0xC) == 0) zero = tauK * gBoard.reg[tauReg] / 25600.0 + tauB;
  return Dac12(gBoard.reg[offsetReg]) - zero;
}
// A controller: the gain DAC sets the feedback attenuation.
double Controller(int32_t controlReg, int32_t gainReg, int32_t offsetReg, bool stuck, double k, double b,
                  double zero, int32_t tauReg, double tauK, double tauB) {
  const double code = stuck ? 128 : std::max(0.5, static_cast<double>(gBoard.reg[gainReg]));
  const double g = -k / (code - b);
  const double in = Bit(controlReg, 0) ? TestStimulus() : 0;
  return Rail(g * (in + InputOffset(controlReg, offsetReg, zero, tauReg, tauK, tauB)));
}
double ControllerA() {
  const Circuit& c = gBoard.circuit;
  return Controller(30, 33, 13, gBoard.faults.stuckClampGain, c.clampGainK, c.clampGainB, c.clampZero, 32,
                    c.clampTauK, c.clampTauB);
}
double ControllerB() {
  const Circuit& c = gBoard.circuit;
  return Controller(42, 39, 41, gBoard.faults.stuckCompGain, c.compGainK, c.compGainB, c.compZero, 38, c.compTauK,
                    c.compTauB);
}

double ErrorAmp(int32_t controlReg, int32_t tauReg, double tauK, double tauB) {
  const Circuit& c = gBoard.circuit;
  if (Bit(controlReg, 0) && !Bit(controlReg, 1)) return Rail(SetPoint() * (1 - 1 / c.errorK) - c.errorB / c.errorK);
  return Rail(tauK * gBoard.reg[tauReg] / 25600.0 + tauB);
}

// The compensation scale stage on the test stimulus: its offset DAC (eight
// bits, register 4) is subtracted at the input, the scale DAC (register 40)
// and the range switch set the gain.
double CompScaleStage() {
  const Circuit& c = gBoard.circuit;
  const double offset = gBoard.reg[4] / 250.0 - 0.512 - c.compScaleZero;
  const double range = Bit(36, 2) ? c.compScaleRangeRatio : 1;
  return Rail(gBoard.reg[40] * 1.18 / 4095 * range * (TestStimulus() - offset));
}

bool Active() { return !Bit(6, 2); }

// ---- the model cell ----

constexpr double kOpen = 1e30;  // ohm, an electrode out of the bath

// The resistance the current electrode drives into: the electrode alone in
// the bath, electrode, cell membrane and bath in series on the cell, nothing
// with the electrode off.
double CelLoad() {
  const Circuit& c = gBoard.circuit;
  switch (gBoard.cel) {
    case kBath: return c.rcel;
    case kOn: return c.rcel + c.rm + c.rbath;
    default: return kOpen;
  }
}

// The probe's current signal per volt of V-cel: the voltage over the shunt
// less the input-resistance compensation. h is the load in parallel with the
// input resistance; an open input leaves h = rin and no current.
double IcelPerVcel() {
  const Circuit& c = gBoard.circuit;
  const double load = CelLoad();
  const double h = load >= kOpen ? c.rin : 1 / (1 / load + 1 / c.rin);
  return (c.rin - h) / (c.compFactor * (c.shunt + h));
}

// V-pel per volt of V-cel. In the bath the potential electrode sees the
// current electrode's output; in the cell it sees the membrane's potential:
// the membrane resistance times the current through the load, which the
// load takes of the shunt's current beside the probe's input resistance.
double VpelPerVcel() {
  const Board& b = gBoard;
  const Circuit& c = b.circuit;
  if (b.cel == kBath && b.pel == kBath) return 1;
  if (b.cel == kOn && b.pel == kOn) return c.rm / (c.shunt + CelLoad() * (1 + c.shunt / c.rin));
  return 0;
}

// The clamp's normal modes: the controller without its test input and with
// the actual signal connected, the loop active. The loop then holds the
// current signal (current clamp) or the cell potential (voltage clamp) at the
// set point; without a path back (an electrode out of the bath) the
// controller runs into the rail.
bool ClosedLoop() { return Active() && (gBoard.reg[30] & 0x3) == 0x2; }
double ClosedLoopVcel() {
  const Circuit& c = gBoard.circuit;
  const bool voltageClamp = Bit(28, 1);
  const double k = voltageClamp ? VpelPerVcel() : c.probeGain * IcelPerVcel();
  // the controller's input offset shifts the point the loop holds
  const double target = SetPoint() - InputOffset(30, 13, c.clampZero, 32, c.clampTauK, c.clampTauB);
  const double rail = c.vcelRail;
  if (std::fabs(k) < 1e-9) return target < 0 ? -rail : rail;
  return VcelRail(target / k);
}

double Vcel() {
  if (!Active()) return 0;
  if (ClosedLoop()) return ClosedLoopVcel();
  return VcelRail(gBoard.circuit.vcelGain * ControllerA());
}

// The comparator: V-cel beyond the high-voltage level sets the status bit
// and the latch; only a write enabling V-cel clears the latch.
bool HighVoltageNow() {
  Board& b = gBoard;
  const bool high = b.highVoltage || std::fabs(Vcel()) >= b.circuit.highVoltageLevel;
  if (high) b.vcelLatched = true;
  return high;
}

// The compensation electrode sits in the bath: its probe's current signal
// per volt of V-comp, with the compensation probe's shunt, input
// resistance and compensation factor.
double IcompPerVcomp() {
  const Circuit& c = gBoard.circuit;
  const double h = 1 / (1 / c.rcomp + 1 / c.compRin);
  return (c.compFactorB * c.compShunt - h) / (c.compFactorB * (c.compShunt + h));
}

// In its normal modes the compensation controller holds the I-comp signal
// at its command, the test stimulus.
double Vcomp() {
  if (!Active()) return 0;
  const Circuit& c = gBoard.circuit;
  if ((gBoard.reg[42] & 0x3) == 0x2) {
    const double k = c.icompGain * IcompPerVcomp();
    const double target = TestStimulus() - InputOffset(42, 41, c.compZero, 38, c.compTauK, c.compTauB);
    if (std::fabs(k) < 1e-9) return target < 0 ? -kRail : kRail;
    return Rail(target / k);
  }
  return Rail(c.vcompGain * ControllerB());
}

double VcompReading() {
  if (Bit(46, 0)) return 0;
  return Rail(Vcomp() - OffsetDac(4) + gBoard.circuit.vcompZero);
}
double VcelReading() {
  if (Bit(6, 0)) return VcompReading();
  const bool divided = HighVoltageNow() || gBoard.vcelLatched || Bit(8, 0);
  const double vcel = divided ? Vcel() / gBoard.circuit.hvDivider : Vcel();
  return Rail(vcel - OffsetDac(3) + gBoard.circuit.vcelZero);
}

double Icel() {
  const Circuit& c = gBoard.circuit;
  return Rail(c.probeGain * IcelPerVcel() * Vcel() - OffsetDac(1) + c.icelZero);
}

double Vpel() { return Rail(VpelPerVcel() * Vcel() - OffsetDac(0) + gBoard.circuit.vpelZero); }

// The test DA routed to the I-cel filter (bit 3 of reg 36) adds to the cell's
// current there: the hardware leak compensation plays its inverted leak
// response this way, so that the I-mon reads the current less the leak.
double StageInput() {
  if (Bit(14, 2)) return TestStimulus();
  return Icel() + (Bit(36, 3) ? TestStimulus() : 0);
}
double Stage() {
  const Circuit& c = gBoard.circuit;
  const double code = std::max(1, static_cast<int32_t>(gBoard.reg[18]));
  const double range = Bit(14, 3) ? c.icelRangeRatio : 1;
  return Rail(c.icelStageGain * 255 / code * range * (StageInput() + c.icelStageOffset));
}
double Section1Input() { return !Bit(14, 0) ? TestStimulus() : Stage(); }
double Section2Input() { return Bit(14, 1) ? TestStimulus() : gBoard.section1; }
double FilterOutput() { return Rail(gBoard.section2); }

}  // namespace

double MuxInput(int32_t input) {
  const Circuit& c = gBoard.circuit;
  const Faults& f = gBoard.faults;
  if (input == f.deadMuxInput) return 0;
  for (int32_t i = 0; i < kOffsetDacs; ++i)
    if (kOffsetDacInput[i] == input) return Rail(OffsetDac(i));
  switch (input) {
    case kSetPoint: return Rail(SetPoint());
    case kVpel: return Vpel();
    case kIcel: return Icel();
    case kErrCtrlA: return ErrorAmp(30, 32, c.clampTauK, c.clampTauB);
    case kCtrlA: return ControllerA();
    case 8: return Rail(gBoard.section1);
    case 9: return FilterOutput();
    case kIcomp: return Rail(c.icompGain * IcompPerVcomp() * Vcomp() - OffsetDac(2) + c.icompZero);
    case kErrCtrlB:
      if (Bit(42, 0) && !Bit(42, 1) && Bit(36, 1)) return CompScaleStage();
      return ErrorAmp(42, 38, c.compTauK, c.compTauB);
    case kCtrlB: return ControllerB();
    case kTestStim: return Rail(TestStimulus());
    default: return 0;
  }
}

namespace {

// Uniform noise of the given rms (a fixed sequence: runs repeat exactly).
double Noise(double rms) {
  if (rms == 0) return 0;
  gBoard.random = gBoard.random * 1664525u + 1013904223u;
  return ((gBoard.random >> 8) / 16777216.0 - 0.5) * rms * std::sqrt(12.0);
}

}  // namespace

double Adc(int32_t input, double time) {
  Board& b = gBoard;
  if (!b.present) return 0;
  Advance(time);
  const double noise = Noise(b.circuit.noise);
  const Cabling& c = b.cabling;
  if (input == c.muxAdc) {
    const int32_t select = b.reg[34] & 0xF;
    return Rail(b.circuit.muxGain * MuxInput(select) + b.circuit.muxOffset + noise);
  }
  if (input == c.vcelAdc) return Rail(VcelReading() + noise);
  if (input == c.vmonAdc) {
    // with R-pel enabled the test stimulus drives its current through 12 pF
    // into the potential electrode
    const double vpel = Bit(2, 1) ? b.circuit.rpel * 1.2e-11 * b.testSlope : Vpel();
    return Rail(b.circuit.vpelFilterGain * vpel + b.circuit.vpelFilterOffset + noise);
  }
  if (input == c.imonAdc) return Rail(FilterOutput() + noise);
  return 0;
}

void SetDac(int32_t channel, double volts) {
  if (channel >= 0 && channel < kDacChannels) gBoard.dac[channel] = volts;
}

void SetElectrodes(Electrode cel, Electrode pel) {
  gBoard.cel = cel;
  gBoard.pel = pel;
}

void Operate(const std::string& request) {
  if (request.find("Switch Cel to OFF") != std::string::npos) SetElectrodes(kOff, kBath);
  if (request.find("Switch Cel and Pel to ON") != std::string::npos) SetElectrodes(kOn, kOn);
  if (request.find("Switch Cel and Pel to BATH") != std::string::npos) SetElectrodes(kBath, kBath);
}

Circuit& Constants() { return gBoard.circuit; }
Faults& Broken() { return gBoard.faults; }
void SetCabling(const Cabling& cabling) { gBoard.cabling = cabling; }

void VrlAnalog(void*, int32_t, int32_t channel, int16_t value, double) { SetDac(channel, value / kUnitsPerVolt); }

void Reset() { gBoard = Board(); }

void Mdk88Listener(void*, int32_t unit, int32_t port, int16_t value, double time) {
  if (unit == 0 && port == 1) Take(static_cast<uint16_t>(value), time);
}

namespace {

bool Cabled(int32_t input) {
  const Cabling& c = gBoard.cabling;
  return input == c.muxAdc || input == c.vcelAdc || input == c.vmonAdc || input == c.imonAdc;
}

int16_t Units(double volts) {
  return static_cast<int16_t>(std::clamp(std::lround(volts * kUnitsPerVolt), -32768L, 32767L));
}

}  // namespace

int16_t Mdk88Input(void*, int32_t unit, int32_t input, int16_t value, double time) {
  if (unit != 0) return value;
  if (input == 9) return static_cast<int16_t>(Status(12, time));
  if (input < 0 || input >= 8 || !Cabled(input)) return value;
  return Units(Adc(input, time));
}

// The Mdk 8+8's converters: 10.24 V over 32768 units, as the Vrl's.
void Mdk88Analog(void*, int32_t unit, int32_t dac, int16_t value, double) {
  if (unit == 0) SetDac(dac, value / kUnitsPerVolt);
}

void VrlListener(void*, int32_t kind, int32_t port, uint16_t word, double time) {
  if ((kind == kVrl18 || kind == 0) && port == 9) Take(word, time);
}

int16_t VrlInput(void*, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (kind == kMdk88) return loopback;
  if (input == 16) return static_cast<int16_t>(Status(kind == kVrl18 ? 15 : 12, time));
  if (!Cabled(input)) return loopback;
  return Units(Adc(input, time));
}

const uint16_t* Registers() { return gBoard.reg; }
const std::vector<Word>& Commands() { return gBoard.commands; }
void ClearCommands() { gBoard.commands.clear(); }
void SetPresent(bool present) {
  gBoard.present = present;
  gBoard.eeprom.present = present;
}
void SetHighVoltage(bool on) { gBoard.highVoltage = on; }
void SetClampOff(bool on) { gBoard.clampOff = on; }
uint8_t* EepromMemory() { return gBoard.eeprom.memory.data(); }
int32_t EepromWrites() { return gBoard.eeprom.writes; }

}  // namespace SivrSim
