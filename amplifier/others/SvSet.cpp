// SvSet: see SvSet.h.
#include "amplifier/others/SvSet.h"

#include <cmath>
#include <cstdio>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "ui/windows/TermIO.h"

namespace SvSet {

// Turns board settings into command words by way of the image in SwitchState. Switch setters
// change bits of the image and then send the pair they belong to, while converter setters store
// the code and send it directly. The image has to be right before a send, because one byte carries
// both halves of a switch pair. Words leave through SendWord, which drops them until InitHardware
// or a caller sets SendToHardware. They then wait in the board link's cache for a flush.
uint16_t SwitchState[kAddresses] = {};
bool SendToHardware = false;
bool DebugWrite = false;

namespace {

struct Chip {
  const char* name;
  int32_t kind;
};

// A switch bank is listed under its even address, so the odd half, such as 3 or 7, reports
// kNoChip. Names are padded to six characters to keep the listings in columns.
Chip ChipOf(int32_t address) {
  switch (address) {
    case 0: return {"IC515 ", kSwitch};
    case 2: return {"IC56  ", kSwitch};
    case 4: return {"IC35A ", kDac8};
    case 5: return {"IC35B ", kDac8};
    case 6: return {"IC51  ", kSwitch};
    case 8: return {"IC214 ", kSwitch};
    case 10: return {"IC21A ", kDac12};
    case 11: return {"IC21B ", kDac12};
    case 12: return {"IC22A ", kDac12};
    case 13: return {"IC22B ", kDac12};
    case 14: return {"IC616 ", kSwitch};
    case 16: return {"IC612 ", kSwitch};
    case 18: return {"IC620A", kDac8};
    case 19: return {"IC620B", kDac8};
    case 20: return {"IC61A ", kDac8};
    case 21: return {"IC61B ", kDac8};
    case 22: return {"IC63A ", kDac8};
    case 23: return {"IC63B ", kDac8};
    case 24: return {"IC60A ", kDac8};
    case 25: return {"IC60B ", kDac8};
    case 26: return {"IC62A ", kDac8};
    case 27: return {"IC62B ", kDac8};
    case 28: return {"IC13  ", kSwitch};
    case 30: return {"IC46  ", kSwitch};
    case 32: return {"IC44A ", kDac8};
    case 33: return {"IC44B ", kDac8};
    case 34: return {"IC74  ", kSwitch};
    case 36: return {"IC711 ", kSwitch};
    case 38: return {"IC812A", kDac8};
    case 39: return {"IC812B", kDac8};
    case 40: return {"IC814A", kDac8};
    case 41: return {"IC814B", kDac8};
    case 42: return {"IC813 ", kSwitch};
    case 44: return {"IC91A ", kDac12};
    case 45: return {"IC91B ", kDac12};
    case 46: return {"IC97  ", kSwitch};
    default: return {"????  ", kNoChip};
  }
}

bool InImage(int32_t address) { return address >= 0 && address < kAddresses; }

// The single exit to the board. Callers update the image first, so it stays current even when
// nothing is sent. The output channel is read from the working state on each send.
void SendWord(int32_t address, int32_t data) {
  if (!SendToHardware) return;
  KdrlBoards::SendToQor9Port(SvTypes::State.DigOutChannel, Word(address, data), false);
}

void ListDac(int32_t address) {
  if (!DebugWrite) return;
  char line[40];
  DacToString(address, line, sizeof line);
  TermIO::WriteLine(Strings::CStr::Z(line));
}

void ListSwitch(int32_t address) {
  if (!DebugWrite) return;
  char line[40];
  SwitchToString(address, line, sizeof line);
  TermIO::WriteLine(Strings::CStr::Z(line));
}

// Changes the image alone, and the address is not checked here, so callers must pass one below
// kAddresses.
void SetBit(int32_t address, int32_t bit, bool on) {
  const auto mask = static_cast<uint16_t>(1u << bit);
  SwitchState[address] = static_cast<uint16_t>(on ? SwitchState[address] | mask : SwitchState[address] & ~mask);
}

// Overwrites the whole entry, so bits set earlier by single-bit setters of the same bank are lost.
void SetNibble(int32_t address, int32_t nibble) { SwitchState[address] = static_cast<uint16_t>(nibble & 0xF); }

void Bit(int32_t address, int32_t bit, bool on) {
  SetBit(address, bit, on);
  SendSwitchValue(address);
}

// The NaN test must come first, since comparisons with NaN are false and it would otherwise reach
// lround. A negative `lower` still ends at 0, and a `lower` above `top` ends at `top`. Limiting
// before rounding keeps infinities out of lround.
int32_t Clip(double x, double lower, double middle, double top) {
  if (std::isnan(x)) x = middle;
  if (x < lower) x = lower;
  if (x < 0) x = 0;
  if (x > top) x = top;
  return static_cast<int32_t>(std::lround(x));
}

}  // namespace

// The masks drop whatever does not fit: address 10 with data 0x75 gives 0x0A75, and data 0x175
// gives the same word.
uint16_t Word(int32_t address, int32_t data) {
  return static_cast<uint16_t>(((address << 8) & 0x3F00) | (data & 0xFF));
}

// The image keeps 16 bits of the code but the word carries 8, so 256 would go out as 0. Codes must
// be limited beforehand, for example by ClipToDac8.
void SendDAC8(int32_t address, int32_t code) {
  if (InImage(address)) SwitchState[address] = static_cast<uint16_t>(code);
  ListDac(address);
  SendWord(address, code);
}

// Nibbles go lowest first and the latch word last. Code 2048 (0x800) for address 11 goes to pair
// address 10 as data 0x40, 0x50, 0x68 and then 0x70. Bits above the twelfth are not sent.
void SendDAC12(int32_t address, int32_t code) {
  if (InImage(address)) SwitchState[address] = static_cast<uint16_t>(code);
  ListDac(address);
  const int32_t pair = address & 0xFE;
  const int32_t odd = address & 1;
  for (int32_t i = 0; i < 3; ++i) SendWord(pair, 0x40 * odd + 0x10 * i + ((code >> (4 * i)) & 0xF));
  SendWord(pair, 0x30 + 0x40 * odd);
}

// Either address of a pair may be given, and both halves are sent. With 14 in entry 30 and 0 in
// entry 31 the byte is 0x0E. The bounds check on the odd entry covers the even one too.
void SendSwitchValue(int32_t address) {
  ListSwitch(address);
  const int32_t even = address & 0xFE;
  if (!InImage(even + 1)) return;
  SendWord(even, ((SwitchState[even + 1] & 0xF) << 4) + (SwitchState[even] & 0xF));
}

// Several switches work inverted: here and in GroundTestStim, true clears the bit. A zeroed image
// therefore stands for an external, grounded test stimulus, not for everything off.
void TestStimExternal(bool on) { Bit(kAdrTestStim, 0, !on); }
void EnableRpel(bool on) { Bit(kAdrTestStim, 1, on); }
void GroundTestStim(bool ground) { Bit(kAdrTestStim, 2, !ground); }
void EnableCmdCel(bool on) { Bit(kAdrTestStim, 3, on); }

// A source other than 0 or 1 leaves the bit alone, yet the bank is still sent again.
void VCSrc(int32_t source) {
  if (source == 0 || source == 1) SetBit(kAdrControl, 0, source == 1);
  SendSwitchValue(kAdrControl);
}

void EnableCmdComp(bool on) { Bit(kAdrControl, 1, on); }
// Inverted: a set bit means standby. EEPROMSelect below works the same way, with a set bit meaning
// deselected.
void SetActive(bool active) { Bit(kAdrControl, 2, !active); }
void EEPROMSelect(bool selected) { Bit(kAdrControl, 3, !selected); }
void EnableVcel() { Bit(kAdrVcelEnable, 0, false); }
void IcelFilt1TestIn(bool on) { Bit(kAdrIcelTest, 0, !on); }
void IcelFilt2TestIn(bool on) { Bit(kAdrIcelTest, 1, on); }
void IcelGainTestIn(bool on) { Bit(kAdrIcelTest, 2, on); }
void IcelGainRange(bool high) { Bit(kAdrIcelTest, 3, high); }

// The two patterns are complements, 1010 for high and 0101 for low. Another range keeps the
// present pattern and resends it.
void IcelFiltFreqRange(int32_t range) {
  if (range == 1) SetNibble(kAdrIcelFreqRange, 10);
  if (range == 0) SetNibble(kAdrIcelFreqRange, 5);
  SendSwitchValue(kAdrIcelFreqRange);
}

void BypassStimFilter(bool bypass) { Bit(kAdrStimFilter, 0, bypass); }

void ClampCtrlActSrc(int32_t on) {
  if (on == 0 || on == 1) SetBit(kAdrStimFilter, 1, on == 1);
  SendSwitchValue(kAdrStimFilter);
}

// Unlike ClampCtrlActSrc, a mode other than 0 or 1 sends nothing at all.
void ClampMode(int32_t mode) {
  if (mode == 0 || mode == 1) ClampCtrlActSrc(mode);
}

void ClampCtrlTestIn(bool on) { Bit(kAdrClampCtrl, 0, on); }
void GroundActual(bool ground) { Bit(kAdrClampCtrl, 1, !ground); }

// The nibble also holds the bits of ClampCtrlTestIn and GroundActual, so a mode change overrides
// them. Mode 2 writes 13 (1101), which switches the test input on and grounds the actual value;
// mode 1 writes 2 (0010), which does the opposite. To deviate from a mode's pattern, call those
// setters after this one.
void ClampCtrlMode(int32_t mode) {
  static const int32_t kNibbles[SvTypes::kClampCtrlModes] = {14, 2, 13, 1};
  if (mode >= 0 && mode < SvTypes::kClampCtrlModes) SetNibble(kAdrClampCtrl, kNibbles[mode]);
  SendSwitchValue(kAdrClampCtrl);
}

void MuxChannel(int32_t channel) {
  if (channel < 0 || channel >= SvTypes::kMuxChannels) return;
  SetNibble(kAdrMux, channel);
  SendSwitchValue(kAdrMux);
}

void MuxOutExternal(bool external) { Bit(kAdrMuxOut, 0, !external); }
void CompInputTest(bool test) { Bit(kAdrMuxOut, 1, test); }
void CompScaleRange(bool on) { Bit(kAdrMuxOut, 2, !on); }
void TestDacToIcelFilter(bool on) { Bit(kAdrMuxOut, 3, on); }
void CompCtrlTestIn(bool on) { Bit(kAdrCompCtrl, 0, on); }
void GroundActualComp(bool ground) { Bit(kAdrCompCtrl, 1, !ground); }

// Numbered one higher than ClampCtrlMode for the same nibbles: mode 3 here writes 13, as mode 2
// does there. Values other than 2, 3 and 4 write 14. As there, the bits of CompCtrlTestIn and
// GroundActualComp are replaced.
void CompCtrlMode(int32_t mode) {
  SetNibble(kAdrCompCtrl, mode == 2 ? 2 : mode == 3 ? 13 : mode == 4 ? 1 : 14);
  SendSwitchValue(kAdrCompCtrl);
}

void EnableVcomp() { Bit(kAdrVcompEnable, 0, false); }

void CompScaleOffset(int32_t code) { SendDAC8(kAdrCompScaleOffset, code); }
void StimFilterTau(int32_t code) { SendDAC8(kAdrStimFilterTau, code); }
void IcelGain(int32_t code) { SendDAC8(kAdrIcelGain, code); }
// The filter section has a converter at each address of the pair, and both must get the same code.
void IcelFilt1Freq(int32_t code) {
  SendDAC8(kAdrIcelFilt1Freq, code);
  SendDAC8(kAdrIcelFilt1Freq + 1, code);
}
void IcelFilt2Freq(int32_t code) {
  SendDAC8(kAdrIcelFilt2Freq, code);
  SendDAC8(kAdrIcelFilt2Freq + 1, code);
}
void IcelFilt1Gain(int32_t code) { SendDAC8(kAdrIcelFilt1Gain, code); }
void IcelFilt1QFact(int32_t code) { SendDAC8(kAdrIcelFilt1Q, code); }
void IcelFilt2Gain(int32_t code) { SendDAC8(kAdrIcelFilt2Gain, code); }
void IcelFilt2QFact(int32_t code) { SendDAC8(kAdrIcelFilt2Q, code); }
void ClampCtrlTau(int32_t code) { SendDAC8(kAdrClampCtrlTau, code); }
void ClampCtrlGain(int32_t code) { SendDAC8(kAdrClampCtrlGain, code); }
void CompCtrlTau(int32_t code) { SendDAC8(kAdrCompCtrlTau, code); }
void CompCtrlGain(int32_t code) { SendDAC8(kAdrCompCtrlGain, code); }
void VcelOffset(int32_t code) { SendDAC12(kAdrVcelOffset, code); }
void VpelOffset(int32_t code) { SendDAC12(kAdrVpelOffset, code); }
void IcelOffset(int32_t code) { SendDAC12(kAdrIcelOffset, code); }
void ClampCtrlOffset(int32_t code) { SendDAC12(kAdrClampCtrlOffset, code); }
void CompScale(int32_t code) { SendDAC12(kAdrCompScale, code); }
void CompCtrlOffset(int32_t code) { SendDAC12(kAdrCompCtrlOffset, code); }
void VcompOffset(int32_t code) { SendDAC12(kAdrVcompOffset, code); }
void IcompOffset(int32_t code) { SendDAC12(kAdrIcompOffset, code); }

int32_t ClipToDac8(double x, double lower) { return Clip(x, lower, 127.5, 255); }
int32_t ClipToDac12(double x, double lower) { return Clip(x, lower, 2047.5, 4095); }
// 0 V gives code 128 here and 2048 for the DAC12. The highest codes correspond to 0.508 V and
// 0.51175 V; larger voltages are limited to them.
int32_t VoltsToDac8Units(double volts) { return ClipToDac8((volts + 0.512) * 250, 0); }
int32_t VoltsToDac12Units(double volts) { return ClipToDac12((volts + 0.512) * 4000, 0); }
double Dac8UnitsToVolts(int32_t units) { return units / 250.0 - 0.512; }
double Dac12UnitsToVolts(int32_t units) { return units / 4000.0 - 0.512; }
// Code 11 becomes 12 (12.33 rounded), while 232 would be 260 and is limited to 255.
int32_t IcelFilterSection1ToSection2Units(int32_t code) { return ClipToDac8(1.121 * code, 0); }

int32_t IC_Kind(int32_t address) { return ChipOf(address).kind; }

namespace {
void Label(int32_t address, char* text, int32_t capacity, const char* tail) {
  if (text == nullptr || capacity <= 0) return;
  std::snprintf(text, static_cast<size_t>(capacity), "%s[%2d]%s", ChipOf(address).name, address, tail);
}
}  // namespace

void DacToString(int32_t address, char* text, int32_t capacity) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "%5d", InImage(address) ? SwitchState[address] : 0);
  Label(address, text, capacity, tail);
}

void SwitchToString(int32_t address, char* text, int32_t capacity) {
  // A writable array, since letters replace the dashes in place: bits 1101 give " A-CD".
  char tail[] = " ----";
  const uint16_t bits = InImage(address) ? SwitchState[address] : 0;
  for (int32_t b = 0; b < 4; ++b)
    if ((bits & (1u << b)) != 0) tail[1 + b] = static_cast<char>('A' + b);
  Label(address, text, capacity, tail);
}

void InitHardware(bool active) {
  // Must come first, otherwise the settings below would change the image without reaching the
  // board.
  SendToHardware = true;
  // A failure is reported by the interface (its Notebook line); every
  // measurement after it runs its own acquisition, which fails as well.
  (void)Vrl::ZeroDacs();
  SendDAC8(kAdrCompScaleOffset, 255);
  SendDAC8(kAdrSpare, 255);
  SetActive(active);
  EEPROMSelect(false);
  GroundTestStim(true);
  GroundActual(true);
  GroundActualComp(true);
  BypassStimFilter(false);
  EnableCmdCel(false);
  EnableCmdComp(false);
  EnableRpel(false);
  VCSrc(0);
  StimFilterTau(255);
  VcelOffset(2048);
  VpelOffset(2048);
  IcelOffset(2048);
  VcompOffset(2048);
  IcompOffset(2048);
  // Writes the whole nibble. Its pattern keeps the actual value grounded, in agreement with
  // GroundActual(true) above.
  ClampCtrlMode(2);
  ClampCtrlOffset(2048);
  ClampCtrlTau(255);
  ClampCtrlGain(255);
  CompScale(4095);
  CompCtrlMode(0);
  CompCtrlOffset(2048);
  CompCtrlTau(255);
  CompCtrlGain(255);
  IcelFilt1TestIn(true);
  IcelFilt2TestIn(true);
  IcelGainTestIn(false);
  IcelFiltFreqRange(1);
  IcelFilt1Freq(11);
  IcelFilt2Freq(11);
  IcelFilt1Gain(44);
  IcelFilt1QFact(164);
  IcelFilt2Gain(69);
  IcelFilt2QFact(105);
  IcelGainRange(false);
  IcelGain(255);
  MuxChannel(0);
  MuxOutExternal(false);
  TestStimExternal(false);
  ClampMode(0);
  EnableVcel();
  EnableVcomp();
  // Pushes the collected words out of the link's cache, so the board is in this state on return.
  KdrlBoards::FlushCache();
}

void InitModule() {
  // Zeroes the image without touching the board, so the two agree only after the settings have
  // been sent, as InitHardware does.
  for (uint16_t& s : SwitchState) s = 0;
  SendToHardware = false;
  DebugWrite = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  SvTypes::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace SvSet
