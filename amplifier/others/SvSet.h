// SvSet: the command words of the Sivr90 board. The board is a bus of 48
// chip addresses holding 8-bit DA converters (DAC8), 12-bit DA converters
// (DAC12) and banks of four switches. The module keeps an image of what was
// last written to every address, turns one setting at a time into words
// and sends them through the amplifier command port on the working state's
// digital output channel (the board link's cache; callers flush after a
// group of changes).
//
// Command word: bits 8..13 the chip address, bits 0..7 the data byte. A
// switch bank is an address pair: the even entry holds the low nibble, the
// odd entry the high nibble of one board byte. A DAC12 takes three nibble
// words and a latch word (0x30 for the even, 0x70 for the odd converter of
// its pair).
//
// Converter scales: DAC8 code u is u / 250 - 0.512 V, DAC12 code u is
// u / 4000 - 0.512 V.
#pragma once

#include <cstdint>

namespace SvSet {

inline constexpr int32_t kAddresses = 48;

// Chip kinds of IC_Kind.
inline constexpr int32_t kDac8 = 0, kDac12 = 1, kSwitch = 2, kNoChip = 4;

// Chip addresses.
inline constexpr int32_t kAdrTestStim = 2, kAdrCompScaleOffset = 4, kAdrStimFilterTau = 5, kAdrControl = 6,
                         kAdrVcelEnable = 8, kAdrVcelOffset = 10, kAdrVpelOffset = 11, kAdrIcelOffset = 12,
                         kAdrClampCtrlOffset = 13, kAdrIcelTest = 14, kAdrIcelFreqRange = 16, kAdrIcelGain = 18,
                         kAdrSpare = 19, kAdrIcelFilt1Freq = 20, kAdrIcelFilt2Freq = 22, kAdrIcelFilt1Gain = 24,
                         kAdrIcelFilt1Q = 25, kAdrIcelFilt2Gain = 26, kAdrIcelFilt2Q = 27, kAdrStimFilter = 28,
                         kAdrClampCtrl = 30, kAdrClampCtrlTau = 32, kAdrClampCtrlGain = 33, kAdrMux = 34,
                         kAdrMuxOut = 36, kAdrCompCtrlTau = 38, kAdrCompCtrlGain = 39, kAdrCompScale = 40,
                         kAdrCompCtrlOffset = 41, kAdrCompCtrl = 42, kAdrVcompOffset = 44, kAdrIcompOffset = 45,
                         kAdrVcompEnable = 46;

// The image: the last code of a DAC, the four switch bits of a bank half.
extern uint16_t SwitchState[kAddresses];
// Words are sent only while set; the image is kept regardless.
extern bool SendToHardware;
// Every DAC write and switch send is listed in the Notebook.
extern bool DebugWrite;

// The command word of an address and data byte.
uint16_t Word(int32_t address, int32_t data);

// ---- senders ----
void SendDAC8(int32_t address, int32_t code);
void SendDAC12(int32_t address, int32_t code);
void SendSwitchValue(int32_t address);

// ---- switch setters ----
void TestStimExternal(bool on);
void EnableRpel(bool on);
void GroundTestStim(bool ground);
void EnableCmdCel(bool on);
void VCSrc(int32_t source);
void EnableCmdComp(bool on);
void SetActive(bool active);
void EEPROMSelect(bool selected);
void EnableVcel();
void IcelFilt1TestIn(bool on);
void IcelFilt2TestIn(bool on);
void IcelGainTestIn(bool on);
void IcelGainRange(bool high);
void IcelFiltFreqRange(int32_t range);  // 1 high, 0 low
void BypassStimFilter(bool bypass);
void ClampCtrlActSrc(int32_t on);       // 1 sets, 0 clears, others leave
void ClampMode(int32_t mode);
void ClampCtrlTestIn(bool on);
void GroundActual(bool ground);
void ClampCtrlMode(int32_t mode);
void MuxChannel(int32_t channel);
void MuxOutExternal(bool external);
void CompInputTest(bool test);
void CompScaleRange(bool on);
void TestDacToIcelFilter(bool on);
void CompCtrlTestIn(bool on);
void GroundActualComp(bool ground);
void CompCtrlMode(int32_t mode);
void EnableVcomp();

// ---- converter setters (codes) ----
void CompScaleOffset(int32_t code);
void StimFilterTau(int32_t code);
void IcelGain(int32_t code);
void IcelFilt1Freq(int32_t code);
void IcelFilt2Freq(int32_t code);
void IcelFilt1Gain(int32_t code);
void IcelFilt1QFact(int32_t code);
void IcelFilt2Gain(int32_t code);
void IcelFilt2QFact(int32_t code);
void ClampCtrlTau(int32_t code);
void ClampCtrlGain(int32_t code);
void CompCtrlTau(int32_t code);
void CompCtrlGain(int32_t code);
void VcelOffset(int32_t code);
void VpelOffset(int32_t code);
void IcelOffset(int32_t code);
void ClampCtrlOffset(int32_t code);
void CompScale(int32_t code);
void CompCtrlOffset(int32_t code);
void VcompOffset(int32_t code);
void IcompOffset(int32_t code);

// ---- conversions ----
// A value that is no number gives mid-scale (127.5 / 2047.5 before
// rounding); below `lower` gives `lower`; then limited to the converter's
// range and rounded half away from zero.
int32_t ClipToDac8(double x, double lower);
int32_t ClipToDac12(double x, double lower);
int32_t VoltsToDac8Units(double volts);
int32_t VoltsToDac12Units(double volts);
double Dac8UnitsToVolts(int32_t units);
double Dac12UnitsToVolts(int32_t units);
int32_t IcelFilterSection1ToSection2Units(int32_t code);

// ---- listings ----
int32_t IC_Kind(int32_t address);
// "IC56  [ 2]" followed by the code in 5 columns.
void DacToString(int32_t address, char* text, int32_t capacity);
// "IC56  [ 2]" followed by " ----" with A..D where bits 0..3 are set.
void SwitchToString(int32_t address, char* text, int32_t capacity);

// The board to its safe initial state (active or in standby).
void InitHardware(bool active);

void InitModule();
void ModuleInit();

}  // namespace SvSet
