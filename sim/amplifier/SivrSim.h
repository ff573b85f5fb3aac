// SivrSim: the simulated Sivr90 two-electrode clamp on the amplifier port
// of the simulated interface (the Mdk 8+8's amplifier digital output and
// input, or port 9 / input 16 of the Vrl16/18 simulator).
//
// The board sees only the samples of the digital output: a command word is
// latched when the strobe (bit 14) falls while bit 15 is set (chip address
// in bits 13..8, data in bits 7..0). The 48 addresses become a register
// image: DAC8 codes as sent, DAC12 codes rebuilt from their three nibble
// words at the latch word (0x30 even, 0x70 odd converter of a pair), switch
// banks as the low nibble (even address) and high nibble (odd address) of
// their byte.
//
// Its serial EEPROM hangs on bits 1 (clock) and 0 (data in) of the port; it
// is selected while bit 3 of register 6 is clear, and its data-out line
// answers on bit 12 of the Mdk 8+8's amplifier digital input (bit 15 of the
// Vrl18's). The status bits 9 (high voltage on the current electrode) and
// 10 (the unit's "CLAMP OFF" switch) answer on the same input.
//
// Behind the words sits a static model of the analog board (see Circuit):
// the interface's DA channels feed it, its AD inputs read it. Its constants
// are the unit's imperfections that the calibration recovers; `Faults`
// breaks single parts for the self-tests.
//
// Not thread-safe: the interface simulators call it under their own locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SivrSim {

inline constexpr int32_t kRegisters = 48;
inline constexpr int32_t kEepromBytes = 1 << 13;

void Reset();

// The Mdk 8+8 simulator's device hooks (SimMdk88::SetDeviceListener,
// SetDeviceInput) and the Vrl simulator's (VrlSim_SetDigitalListener,
// VrlSim_SetInputSource).
void Mdk88Listener(void* context, int32_t unit, int32_t port, int16_t value, double time);
// Input 9 of the first unit is the status word; its cabled AD inputs read
// the circuit, whose DA channels follow the unit's DACs (SetDeviceAnalog).
int16_t Mdk88Input(void* context, int32_t unit, int32_t input, int16_t value, double time);
void Mdk88Analog(void* context, int32_t unit, int32_t dac, int16_t value, double time);
void VrlListener(void* context, int32_t kind, int32_t port, uint16_t word, double time);
// Input 16 is the status word; the cabled AD inputs read the circuit.
int16_t VrlInput(void* context, int32_t kind, int32_t input, int16_t loopback, double time);

// The register image and the command words in the order taken.
const uint16_t* Registers();
struct Word {
  uint16_t address, data;
  double time;
};
const std::vector<Word>& Commands();
void ClearCommands();

// The unit: present (unplugged: nothing answers, no EEPROM), its status
// switches (SetHighVoltage forces the comparator on) and the EEPROM's memory.
void SetPresent(bool present);
void SetHighVoltage(bool on);
void SetClampOff(bool on);
uint8_t* EepromMemory();
int32_t EepromWrites();

// ---- the analog board ----
// Multiplexer inputs (the select code of register 34).
inline constexpr int32_t kSetPoint = 0, kVpel = 1, kIcel = 2, kOsVpel = 3, kOsIcel = 4, kOsVcel = 5, kErrCtrlA = 6,
                         kCtrlA = 7, kIcomp = 10, kOsIcomp = 11, kOsVcomp = 12, kErrCtrlB = 13, kCtrlB = 14,
                         kTestStim = 15;
// The five offset DACs in the order of `Circuit::offsetGain`.
inline constexpr int32_t kOffsetDacs = 5;
inline constexpr int32_t kOffsetDacAddress[kOffsetDacs] = {11, 12, 45, 10, 44};  // V-pel, I-cel, I-comp, V-cel, V-comp
inline constexpr int32_t kOffsetDacInput[kOffsetDacs] = {kOsVpel, kOsIcel, kOsIcomp, kOsVcel, kOsVcomp};

// The unit's own constants. Every output but V-cel is clipped to the rails
// (+-10 V).
//  multiplexer output  = muxGain x input + muxOffset
//  test stimulus       = test DA volts + testDacOffset (0 while grounded:
//                        bit 2 of reg 2 clear)
//  set point (input 0) = stimGain x stimulus DA + stimOffset through the
//                        stimulus filter (bypassed: bit 0 of reg 28), a
//                        first-order low-pass of corner (code - stimFilterB)
//                        / stimFilterK Hz (code: reg 5)
//  offset DAC i        = offsetGain[i] x (code / 4000 - 0.512) + offsetZero[i]
//  error amplifier A   = with the test input (bit 0 of reg 30) and the actual
//                        potential grounded (bit 1 clear): set point x
//                        (1 - 1/errorK) - errorB / errorK; otherwise the tau
//                        DAC's leak: clampTauK x tau code / 25600 + clampTauB
//  controller A output = G x (test stimulus (test input only) + offset DAC
//                        voltage - clampZero), G = -clampGainK / (gain code -
//                        clampGainB) (gain code 0 counts as 0.5); in the PI
//                        modes (bits 2, 3 of reg 30 clear) the tau line
//                        above takes the place of clampZero
//  B (compensation)    = the same with the comp... constants (its offset DAC
//                        is register 41, its error amplifier input 13, its
//                        output input 14)
//  compensation scale  = error amplifier B with its test input on, the
//                        actual grounded and the compensation input on the
//                        test stimulus (bit 1 of reg 36): code (reg 40) x
//                        1.18 / 4095 (x compScaleRangeRatio with the range
//                        switch off: bit 2 of reg 36 set) x (test stimulus -
//                        (its offset DAC, reg 4, code / 250 - 0.512, -
//                        compScaleZero))
//  V-cel (electrode)   = vcelGain x controller A output while active (bit 2
//                        of reg 6 clear), else 0; V-comp likewise with B;
//                        the electrode's output stage swings to +-vcelRail
//  high voltage        = |V-cel| >= highVoltageLevel (or SetHighVoltage):
//                        status bit 9, and a latch that switches the V-cel
//                        monitor to its 1/hvDivider divider until the host
//                        writes address 8 with bit 0 clear (EnableVcel)
//  V-cel AD            = V-comp AD when bit 0 of reg 6 is set; else V-cel
//                        (divided while latched or bit 0 of reg 8 is set)
//                        - V-cel offset DAC + vcelZero (an offset DAC
//                        cancels the offset of its path: it is subtracted)
//  V-comp AD           = V-comp - V-comp offset DAC + vcompZero (enabled:
//                        bit 0 of reg 46 clear)
//  I-cel (input 2)     = probeGain x e x V-cel - I-cel offset DAC + icelZero,
//                        e the input-resistance compensation of the probe:
//                        with h = load || rin, e = (rin - h) / (compFactor
//                        (shunt + h)); the load is the model cell's: rcel
//                        (Cel in the bath), rcel + rm + rbath (Cel on the
//                        cell), open (Cel off: h = rin, e = 0)
//  normal modes        = controller A without test input (bit 0 of reg 30
//                        clear) and with the actual signal (bit 1 set),
//                        active: V-cel is what holds probeGain x e x V-cel
//                        (current clamp, bit 1 of reg 28 clear) or V-pel
//                        (voltage clamp) at the set point; with no path
//                        back (e or the V-pel factor 0: an electrode out of
//                        the bath) V-cel sits at its rail, +-vcelRail
//  I-comp (input 10)   = icompGain x e' x V-comp - I-comp offset DAC +
//                        icompZero, e' = (compFactorB compShunt - h) /
//                        (compFactorB (compShunt + h)), h = rcomp || compRin
//                        (the compensation electrode stays in the bath); in
//                        its normal modes (bits 0, 1 of reg 42: 0, 1)
//                        controller B holds icompGain x e' x V-comp at the
//                        test stimulus less its input offset
//  V-pel (input 1)     = the cell's potential (V-cel with Cel and Pel in the
//                        bath; with both on the cell the membrane's, rm x the
//                        current the electrode drives through the load,
//                        V-cel / (shunt + load (1 + shunt / rin)); else 0)
//                        - V-pel offset DAC + vpelZero
//  V-mon AD            = vpelFilterGain x V-pel + vpelFilterOffset; with
//                        R-pel enabled (bit 1 of reg 2) V-pel is rpel x 12 pF
//                        x the test stimulus's slope
//  I-cel gain stage    = icelStageGain x 255 / code (reg 18) x icelRangeRatio
//                        (high range: bit 3 of reg 14) x (input +
//                        icelStageOffset)
//  I-cel filter        = two first-order sections of corner trim x code /
//                        (2 pi 2.56 MHz C), C 100 nF (low range, reg 16
//                        nibble 5) or 820 pF (high, 10), trim icelFilterTrim
//                        of the range (nominal 0.25: the sections' gain and Q
//                        settings quarter the corner), codes of regs 20, 22
//  filter output (9)   = stage -> section 1 -> section 2; the test stimulus
//                        enters the stage (bit 2 of reg 14), section 1 (bit
//                        0 clear) or section 2 (bit 1); else I-cel does, with
//                        the test stimulus added to it while the test DA is
//                        routed to the I-cel filter (bit 3 of reg 36)
//  I-mon AD            = the filter output
struct Circuit {
  double muxGain = 1, muxOffset = 0;
  double testDacOffset = 0;
  double stimGain = 1, stimOffset = 0;
  double stimFilterK = 0.0779, stimFilterB = 0;
  double offsetGain[kOffsetDacs] = {1, 1, 1, 1, 1};
  double offsetZero[kOffsetDacs] = {};
  double errorK = 1, errorB = 0;
  double clampTauK = 1, clampTauB = 0, compTauK = 1, compTauB = 0;
  double clampGainK = 255, clampGainB = 0, clampZero = 0;
  double compGainK = 255, compGainB = 0, compZero = 0;
  double compScaleZero = 0, compScaleRangeRatio = 100;
  double probeGain = 1, vcelGain = 1, vcompGain = 1, icompGain = 1;
  // the current electrode's output limit, the high-voltage comparator's
  // level and the monitor's divider behind it (V)
  double vcelRail = 130, highVoltageLevel = 20, hvDivider = 15;
  double shunt = 51000, rin = 1339313, compFactor = 26.275;
  double vcelZero = 0, vcompZero = 0, icelZero = 0, icompZero = 0, vpelZero = 0;
  double vpelFilterGain = 10, vpelFilterOffset = 0;
  double rpel = 1e6;  // ohm, the potential electrode
  // the model cell: current electrode, membrane and bath (ohm)
  double rcel = 680000, rm = 100000, rbath = 1000;
  // the compensation electrode (in the bath) and its probe
  double rcomp = 100000, compShunt = 10000, compRin = 150000, compFactorB = 15;
  double icelStageGain = 1, icelRangeRatio = 10, icelStageOffset = 0;
  double icelFilterTrim[2] = {0.25, 0.25};  // low, high range
  double noise = 0;  // V rms of white noise on every AD reading
};
// The model cell's electrode switches.
enum Electrode { kBath, kOff, kOn };
void SetElectrodes(Electrode cel, Electrode pel);
// The operator's hands at the model cell: a request of the calibration
// ("Switch Cel to OFF.", "Switch Cel and Pel to ON, ...", "... Switch Cel
// and Pel to BATH. ...") moves the switches it names; any other text leaves
// them.
void Operate(const std::string& request);
// Broken parts: a dead multiplexer input reads 0 V; a stuck offset DAC (its
// address) stays at code 2048; a stuck controller gain DAC stays at code 128.
struct Faults {
  int32_t deadMuxInput = -1;
  int32_t stuckOffsetDac = -1;
  bool stuckClampGain = false, stuckCompGain = false;
};
Circuit& Constants();
Faults& Broken();

// Which interface channels the board is cabled to; -1 not cabled (the
// default: the inputs then answer what the interface gives them).
struct Cabling {
  int32_t stimDac = -1, testDac = -1;
  int32_t vmonAdc = -1, vcelAdc = -1, imonAdc = -1, muxAdc = -1;
};
void SetCabling(const Cabling& cabling);

// The analog side in volts: a DA channel's output, an AD input's reading at
// a time (seconds; the filters advance to it, a time before the last one
// starts them settled).
void SetDac(int32_t channel, double volts);
double Adc(int32_t input, double time);
double MuxInput(int32_t input);

// The Vrl simulator's analog listener (its units: 3200 per volt).
void VrlAnalog(void* context, int32_t kind, int32_t channel, int16_t value, double time);

}  // namespace SivrSim
