// Q9Set: the command-word encoder of the model-9/10 boards.
//
// Keeps the register image of the active board (48 command addresses: 14
// eight-bit DACs 0..13, ten twelve-bit DACs 14..23 on five dual chips, 23
// four-bit switch registers 24..46 written in pairs, spare register 47) and
// turns every hardware function into command words: chip address in bits
// 13..8, data in bits 7..0. A twelve-bit DAC takes four words (three
// nibbles, least significant first, then the latch); a switch word carries
// both registers of its pair (odd register in the high nibble).
//
// Words reach the interface adapter only while SendToHardware is TRUE; the
// image is updated in any case.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"

namespace Q9Set {

extern Q9Types::Q9RegisterImage SwitchState;
extern bool SendToHardware;
extern bool DebugWrite;

// Chip kinds.
inline constexpr int32_t kDac8 = 0, kDac12 = 1, kSwitch = 2, kSpare = 3, kNoChip = 4;

uint16_t ByteToSend(uint16_t address, uint16_t data);
int32_t IC_Kind(uint16_t address);
// The five-character chip name ("???? " for an unknown address).
void IC_Name(uint16_t address, Strings::Str text);

// "IC77B[15] 2748": chip name, address in 2 places, the image value in 5.
void DacToString(uint16_t address, Strings::Str text);
// "IC96 [29] A-C-": chip name, address in 2 places, the set bits 0..3 as A..D.
void SwitchToString(uint16_t address, Strings::Str text);
// The same texts written to the Notebook without a line end.
void WriteDac(uint16_t address);
void WriteSwitch(uint16_t address);
// The whole register image, DAC i beside switch i + 24, and the probe
// selector's last words when the amplifier has one.
void WriteState();

void SendDAC8(uint16_t address, uint16_t value);
void SendDAC12(uint16_t address, uint16_t value);
void Set1Switch(uint16_t address, int32_t bit, bool on);
void Set4Switches(uint16_t address, uint16_t value);
uint16_t SwitchValueToSend(uint16_t address);
void SendSwitchValue(uint16_t address);

// Switch groups.
void ProbeResistor(uint16_t flags);
void ProbeSpeed(bool on);
void BathSense(bool on);
void CFastHigh(bool on);
void VrefX2(bool on);
void F2ImonBypass(bool on);
void TestDacToProbeOut(bool on);
void TRangeSwitches(uint16_t flags);
void HFCompSwitches(uint16_t flags);
void TestDacToOutputAmp(bool on);
void Filter1(int32_t index);
void OutputFilter(uint16_t flags);
void TestDacOutAmpShunt(bool on);
void OutputAmpGain(int32_t gain);  // 1, 2, 4, 10, 20, 40; else error 25
void Filter2Source(bool a, bool b, bool c);
void StimSource(int32_t source);
void StimFilter(bool on);
void VmonX100(bool on);
void CCFastSpeed(bool fast);
void ExtCCStim(bool on);
void EEPROMSelect(bool on);
void CCTrackTau(int32_t index);
void CSlowSwitches(uint16_t value);
void GSeriesSwitches(uint16_t flags);
void CFastTau2Switches(uint16_t value);
void CFastAmp2Switches(uint16_t value);
void GLeakSwitch(bool on);
void RsCompOn(bool on);
void RefGainTrimOn(bool on);
void RsCompSwitch(bool on);
void RsCompSlow(bool on);
void Filter2HighQ(bool on);
void MuxGainx64(bool on);
void TestIntegratorSource(uint16_t flags);
void MuxChannel(int32_t channel);
void CSlowInjCaps(uint16_t flags);
void TestIntInjCaps(uint16_t flags);
void CFastAmp1Switches(uint16_t flags);
void LowGainCClamp(bool on);
void GentleSwitch(bool on);
void TestDacOut(bool on);
void QMuxAdc(bool on);
void ExtensionEEPROMSelect(bool on);
void EEPROMDataPath(bool on);
void Q9BoardLatch(int32_t board);
void InitFree();

// DACs.
void TFastDacs(uint16_t first, uint16_t second);
void TSlowDacs(uint16_t first, uint16_t second);
void StimScaleDacs(uint16_t first, uint16_t second);
void F2OffsetDac(uint16_t value);
void CSlowFractionDac(uint16_t value);
void CFastAmp2Dac(uint16_t value);
void CFastAmp1Dac(uint16_t value);
void F2Part1Dacs(uint16_t value);
void F2Part2Dacs(uint16_t value);
void CCTrackDac(uint16_t value);
void CCOffsetDac(uint16_t value);
void VpOffsetDac(uint16_t value);
void ProbeOffsetDac(uint16_t value);
void HFCompDac(uint16_t value);
void GainTrimDac(uint16_t value);
void CSlowDac(uint16_t value);
void GSeriesDac(uint16_t value);
void GLeakDac(uint16_t value);
void RsCompDac(uint16_t value);
void RefGainTrimDac(uint16_t value);

// Current clamp (switches depend on the board-version letter).
void CCMode(bool cc);
void ActivateCCMode(bool cc);
void CCScale(uint16_t flags);

// The rest state of a board: interface outputs to zero, EEPROM lines off,
// current clamp off, the default state sent, then the fixed DAC settings.
void InitHardware();

// SendToHardware FALSE, DebugWrite from "Q9Debug.On", image cleared.
void InitModule();
void ModuleInit();

}  // namespace Q9Set
