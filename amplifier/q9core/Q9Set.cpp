/*
 * Turns hardware functions into command words by way of the register image SwitchState. A switch
 * function first changes bits in the image and then sends the whole register pair from it, while a
 * DAC function stores and sends its value in one step. The words pass through the local SendByte,
 * which traces them if asked and hands them to Q9AD only while SendToHardware is on. Since a
 * switch word also carries the neighbouring register, the image has to belong to the board
 * addressed, or the neighbour's switches change as well.
 */
#include "amplifier/q9core/Q9Set.h"

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Selector.h"
#include "base/Decode.h"
#include "base/LogUtil.h"
#include "base/TellTaleFile.h"
#include "ui/windows/TermIO.h"

namespace Q9Set {

Q9Types::Q9RegisterImage SwitchState = {};
bool SendToHardware = false;
bool DebugWrite = false;

namespace {

bool gInitialized = false;

// Indexed by command address, so the order is fixed. The padding to five characters keeps the
// columns of WriteState aligned.
constexpr const char* kNames[Q9Types::kRegisters] = {
    "IC7A ", "IC7B ", "IC8A ", "IC8B ", "IC34A", "IC34B", "IC25A", "IC25B", "IC56A", "IC56B", "IC22A", "IC22B",
    "IC24A", "IC24B", "IC77A", "IC77B", "IC4A ", "IC4B ", "IC12A", "IC12B", "IC50A", "IC50B", "IC41A", "IC41B",
    "IC75 ", "IC80 ", "IC2  ", "IC14 ", "IC10 ", "IC96 ", "IC16 ", "IC18 ", "IC32 ", "IC38 ", "IC51 ", "L1   ",
    "IC55 ", "IC58 ", "IC45 ", "IC26 ", "L3   ", "L4   ", "IC66 ", "IC57 ", "IC88 ", "Ext  ", "L5   ", "free "};

// DacDigits marks the second to fourth word of a DAC12, whose register and value the first line
// has already shown.
enum class Trace { Dac, DacDigits, Switch };

// Hands one word on; with the trace on, the Notebook gets the kind (in lower
// case while nothing goes to the hardware), the word's 16 bits, three blanks
// and the text of the register it sets; a DAC12's further words get lines of
// their bits and the blanks only.
void SendByte(uint16_t address, uint16_t data, const char* kind, uint16_t traced, Trace trace) {
  uint16_t word = ByteToSend(address, data);
  if (DebugWrite) {
    char line[128];
    char lower[12];
    Strings::Assign(lower, Strings::CStr::Z(kind));
    if (!SendToHardware)
      for (char* c = lower; *c != 0; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    line[0] = 0;
    if (trace != Trace::DacDigits) {
      Strings::Assign(line, "  ");
      Strings::Concat(line, lower);
    }
    Decode::Set16(word, line, 16, 16);  // appends
    Strings::Concat(line, "   ");
    if (trace != Trace::DacDigits) {
      // The text is taken from SwitchState, not from the word, so callers update the image before
      // they send.
      char text[80];
      if (trace == Trace::Dac) DacToString(traced, text);
      else SwitchToString(traced, text);
      Strings::Concat(line, text);
    }
    TermIO::WriteLine(line);
  }
  if (SendToHardware) Q9AD::SendByte(word);
}

// Changes the image alone; nothing goes out before the matching Pair. Several bits can thus be set
// first and travel in one word.
void Bit(uint16_t address, int32_t bit, bool on) { Set1Switch(address, bit, on); }
void Pair(uint16_t address) { SendSwitchValue(address); }

// A version letter of 0 is found in no list, because the loop ends at the terminator before
// comparing it.
bool IsLetter(char v, const char* letters) {
  for (const char* c = letters; *c != 0; ++c)
    if (*c == v) return true;
  return false;
}

}  // namespace

// Address 20 with data 0x35 gives 0x1435.
uint16_t ByteToSend(uint16_t address, uint16_t data) {
  return static_cast<uint16_t>(((address << 8) & 0x3F00) | (data & 0xFF));
}

int32_t IC_Kind(uint16_t address) {
  if (address <= 13) return kDac8;
  if (address <= 23) return kDac12;
  if (address <= 46) return kSwitch;
  if (address == 47) return kSpare;
  return kNoChip;
}

void IC_Name(uint16_t address, Strings::Str text) {
  Strings::Assign(text, Strings::CStr::Z(address < Q9Types::kRegisters ? kNames[address] : "???? "));
}

// The image keeps the value as given, while the word carries its low 8 bits, so the two agree only
// for 0..255.
void SendDAC8(uint16_t address, uint16_t value) {
  if (address < Q9Types::kRegisters) SwitchState[address] = value;
  SendByte(address, value & 0xFF, "DAC8     ", address, Trace::Dac);
}

// Both DACs of a dual chip answer at the even address, and bit 6 picks the odd one. Address 15
// with value 0xABC goes out at address 14 as data 0x4C, 0x5B, 0x6A and then the latch 0x70.
void SendDAC12(uint16_t address, uint16_t value) {
  if (address < Q9Types::kRegisters) SwitchState[address] = value;
  uint16_t even = address & 0xFE;
  uint16_t c = (address & 1) != 0 ? 0x40 : 0;
  for (int32_t i = 0; i < 3; ++i)
    SendByte(even, static_cast<uint16_t>(c + 16 * i + ((value >> (4 * i)) & 0xF)), "DAC12    ", address,
             i == 0 ? Trace::Dac : Trace::DacDigits);
  SendByte(even, static_cast<uint16_t>(c + 0x30), "DAC12    ", address, Trace::DacDigits);
}

void DacToString(uint16_t address, Strings::Str text) {
  IC_Name(address, text);
  Strings::Concat(text, "[");
  Decode::Integer(address, text, 2);
  Strings::Concat(text, "]");
  Decode::Integer(address < Q9Types::kRegisters ? SwitchState[address] : 0, text, 5);
}

void SwitchToString(uint16_t address, Strings::Str text) {
  IC_Name(address, text);
  Strings::Concat(text, "[");
  Decode::Integer(address, text, 2);
  Strings::Concat(text, "] ");
  uint16_t bits = address < Q9Types::kRegisters ? SwitchState[address] : 0;
  char marks[5] = "----";
  for (int32_t i = 0; i < 4; ++i)
    if ((bits & (1u << i)) != 0) marks[i] = static_cast<char>('A' + i);
  Strings::Concat(text, marks);
}

void WriteDac(uint16_t address) {
  char text[80];
  DacToString(address, text);
  TermIO::WriteString(text);
}

void WriteSwitch(uint16_t address) {
  char text[80];
  SwitchToString(address, text);
  TermIO::WriteString(text);
}

// Entries 0..23 and 24..47 share the 24 lines, so one loop covers the whole image. It shows what
// was last set, which need not have reached the hardware.
void WriteState() {
  TermIO::WriteLine("");
  for (uint16_t i = 0; i < 24; ++i) {
    WriteDac(i);
    TermIO::WriteString("        ");
    WriteSwitch(static_cast<uint16_t>(i + 24));
    TermIO::WriteLine("");
  }
  if (Q9Base::MaxSelectors <= 0) return;
  char line[128];
  Strings::Assign(line, "Selector_pos= ");
  // SetPosition keeps position and board counted from 0, hence the + 1.
  Decode::Integer(Q9Selector::SelectorPosition + 1, line, 0);
  Strings::Concat(line, ", board= ");
  Decode::Integer(Q9Selector::SelectorBoard + 1, line, 0);
  Strings::Concat(line, ", DA-units= ");
  Decode::Integer(static_cast<int32_t>(Q9Selector::SelectorDacUnits), line, 4);
  Strings::Concat(line, ", EEPROM= ");
  Strings::Concat(line, Q9Selector::SelectorEEPROM ? " TRUE" : "FALSE");
  TermIO::WriteLine(line);
}

// An address or bit outside the image is ignored without an error. Turning on bit 2 of 0001 gives
// 0101.
void Set1Switch(uint16_t address, int32_t bit, bool on) {
  if (address >= Q9Types::kRegisters || bit < 0 || bit > 3) return;
  uint16_t mask = static_cast<uint16_t>(1u << bit);
  SwitchState[address] = static_cast<uint16_t>(on ? (SwitchState[address] | mask) : (SwitchState[address] & ~mask));
}

void Set4Switches(uint16_t address, uint16_t value) {
  if (address < Q9Types::kRegisters) SwitchState[address] = value & 0xF;
}

// Either address of a pair gives the same result: with 0010 in register 28 and 1001 in register
// 29, both 28 and 29 return 0x1C92. A pair beyond the image yields data 0.
uint16_t SwitchValueToSend(uint16_t address) {
  uint16_t even = address & 0xFE;
  if (even + 1 >= Q9Types::kRegisters) return ByteToSend(even, 0);
  uint16_t data = static_cast<uint16_t>(((SwitchState[even + 1] & 0xF) << 4) | (SwitchState[even] & 0xF));
  return ByteToSend(even, data);
}

void SendSwitchValue(uint16_t address) {
  SendByte(address, SwitchValueToSend(address) & 0xFF, "SWITCH   ", address, Trace::Switch);
}

void ProbeResistor(uint16_t flags) { Bit(40, 2, flags & 1); Bit(40, 3, flags & 2); Pair(40); }
void ProbeSpeed(bool on) { Bit(40, 0, on); Pair(40); }
// This switch works inverted: turning the function on clears the bit.
void BathSense(bool on) { Bit(29, 0, !on); Pair(29); }
void CFastHigh(bool on) { Bit(29, 2, on); Pair(29); }
void VrefX2(bool on) { Bit(29, 3, on); Pair(29); }
void F2ImonBypass(bool on) { Bit(29, 1, on); Pair(29); }
// The two switches are always set opposite to each other, and one word carries both, so the image
// never sends them equal.
void TestDacToProbeOut(bool on) { Bit(26, 0, !on); Bit(26, 1, on); Pair(26); }
void TRangeSwitches(uint16_t flags) { Bit(26, 2, flags & 1); Bit(26, 3, flags & 2); Pair(26); }
void HFCompSwitches(uint16_t flags) { Bit(27, 0, flags & 1); Bit(27, 1, flags & 2); Pair(27); }
void TestDacToOutputAmp(bool on) { Bit(27, 2, !on); Bit(27, 3, on); Pair(27); }
// One bit per filter: index 2 sets 0100. An index outside 0..3 clears all four.
void Filter1(int32_t index) {
  Set4Switches(28, index >= 0 && index < 4 ? static_cast<uint16_t>(1u << index) : 0);
  Pair(28);
}
void OutputFilter(uint16_t flags) { Bit(30, 0, flags & 1); Bit(30, 1, flags & 2); Pair(30); }
void TestDacOutAmpShunt(bool on) { Bit(30, 3, on); Pair(30); }

// b0 and b1 choose the factor 1, 2 or 4, and clearing x1 multiplies it by ten; gain 20 is thus b0
// alone. An unlisted gain sets the error and leaves image and hardware as they were.
void OutputAmpGain(int32_t gain) {
  bool b0, b1, x1;
  switch (gain) {
    case 1: b0 = false; b1 = false; x1 = true; break;
    case 2: b0 = true; b1 = false; x1 = true; break;
    case 4: b0 = true; b1 = true; x1 = true; break;
    case 10: b0 = false; b1 = false; x1 = false; break;
    case 20: b0 = true; b1 = false; x1 = false; break;
    case 40: b0 = true; b1 = true; x1 = false; break;
    default: Q9Error::Error = Q9Error::kRange; return;
  }
  Bit(31, 0, b0);
  Bit(31, 1, b1);
  Bit(30, 2, x1);
  Pair(30);
  Pair(31);
}

void Filter2Source(bool a, bool b, bool c) { Bit(31, 2, a); Bit(31, 3, b); Bit(44, 2, c); Pair(31); Pair(44); }
// One bit per source; another value clears all three. Bit 3 of this register belongs to the
// current clamp, which is why Set4Switches is not used.
void StimSource(int32_t source) { Bit(32, 0, source == 2); Bit(32, 1, source == 1); Bit(32, 2, source == 0); Pair(32); }
void StimFilter(bool on) { Bit(33, 2, on); Pair(33); }
void VmonX100(bool on) { Bit(33, 0, on); Pair(33); }
// Bit 0 of register 33 is also the switch of VmonX100 and, for versions A, B and P, of CCScale.
// The last caller decides its state.
void CCFastSpeed(bool fast) {
  if (Q9Base::BoardVersion != 'C' && Q9Base::BoardVersion != 'D') return;
  Bit(33, 0, !fast);
  Pair(33);
}
void ExtCCStim(bool on) { Bit(24, 1, on); Pair(24); }
// EEPROM kind 2 has an inverted select line, so the state's EEPROMKind must be right before this
// call.
void EEPROMSelect(bool on) { Bit(24, 2, Q9Types::State.EEPROMKind == 2 ? !on : on); Pair(24); }
// The codes follow no numeric order: index 3 sends 8, index 4 sends 13. Index 0 and anything
// beyond 5 send 0.
void CCTrackTau(int32_t index) {
  static constexpr uint16_t kCodes[6] = {0, 14, 12, 8, 13, 9};
  Set4Switches(25, index >= 1 && index <= 5 ? kCodes[index] : 0);
  Pair(25);
}
// Five bits are spread over two registers: 0x13 sets bit 0 of register 35 and 0011 in register 34.
// The other bits of 35 belong to GSeriesSwitches and are kept.
void CSlowSwitches(uint16_t value) { Bit(35, 0, value & 0x10); Set4Switches(34, value & 0xF); Pair(34); Pair(35); }
void GSeriesSwitches(uint16_t flags) { Bit(35, 1, flags & 1); Bit(35, 2, flags & 2); Bit(35, 3, flags & 4); Pair(35); }
void CFastTau2Switches(uint16_t value) { Set4Switches(36, value); Pair(36); }
void CFastAmp2Switches(uint16_t value) { Set4Switches(37, value); Pair(37); }
void GLeakSwitch(bool on) { Bit(38, 0, on); Pair(38); }
// Bit 1 of register 38 and DAC 23 each serve two functions. HasRefGainTrim decides which one owns
// them on this board; calls for the other return without touching image or hardware.
void RsCompOn(bool on) {
  if (Q9Panel::HasRefGainTrim()) return;
  Bit(38, 1, on);
  Pair(38);
}
void RefGainTrimOn(bool on) {
  if (!Q9Panel::HasRefGainTrim()) return;
  Bit(38, 1, on);
  Pair(38);
}
void RsCompSwitch(bool on) { Bit(38, 2, on); Pair(38); }
void RsCompSlow(bool on) { Bit(38, 3, on); Pair(38); }
void Filter2HighQ(bool on) { Bit(39, 0, on); Pair(39); }
void MuxGainx64(bool on) { Bit(39, 1, on); Pair(39); }
void TestIntegratorSource(uint16_t flags) { Bit(39, 2, flags & 1); Bit(39, 3, flags & 2); Pair(39); }
void MuxChannel(int32_t channel) { Set4Switches(41, static_cast<uint16_t>(channel & 0xF)); Pair(41); }
// The third flag sits in register 43, beside the three bits of CFastAmp1Switches, so two pairs
// have to be sent.
void CSlowInjCaps(uint16_t flags) { Bit(42, 0, flags & 1); Bit(42, 1, flags & 2); Bit(43, 3, flags & 4); Pair(42); Pair(43); }
void TestIntInjCaps(uint16_t flags) { Bit(42, 2, flags & 1); Bit(42, 3, flags & 2); Pair(42); }
void CFastAmp1Switches(uint16_t flags) { Bit(43, 2, flags & 4); Bit(43, 1, flags & 2); Bit(43, 0, flags & 1); Pair(43); }
void LowGainCClamp(bool on) { Bit(44, 0, on); Pair(44); }
void GentleSwitch(bool on) { Bit(44, 1, on); Pair(44); }
void TestDacOut(bool on) { Bit(45, 0, on); Pair(45); }
void QMuxAdc(bool on) { Bit(45, 2, !on); Pair(45); }
// Also drives bit 3, the one EEPROMDataPath sets. Switching the extension off therefore closes the
// data path too.
void ExtensionEEPROMSelect(bool on) { Bit(45, 1, !on); Bit(45, 3, on); Pair(45); }
void EEPROMDataPath(bool on) { Bit(45, 3, on); Pair(45); }

// One bit per board: board 2 sets 0100. A board outside 0..3 clears all four bits.
void Q9BoardLatch(int32_t board) {
  Set4Switches(46, board >= 0 && board <= 3 ? static_cast<uint16_t>(1u << board) : 0);
  LogUtil::WriteToLogInt("Q9Set: Q9BoardLatch: ", board);
  Pair(46);
}

// Register 47 shares its pair with the board latch in 46, so this word repeats the latch bits held
// in the image.
void InitFree() {
  SwitchState[47] = 0;
  Pair(47);
}

// The first value goes to the odd address here and in TSlowDacs, but to the even one in
// StimScaleDacs.
void TFastDacs(uint16_t first, uint16_t second) { SendDAC8(1, first); SendDAC8(0, second); }
void TSlowDacs(uint16_t first, uint16_t second) { SendDAC8(3, first); SendDAC8(2, second); }
void StimScaleDacs(uint16_t first, uint16_t second) { SendDAC8(4, first); SendDAC8(5, second); }
void F2OffsetDac(uint16_t value) { SendDAC8(6, value); }
void CSlowFractionDac(uint16_t value) { SendDAC8(7, value); }
void CFastAmp2Dac(uint16_t value) { SendDAC8(8, value); }
void CFastAmp1Dac(uint16_t value) { SendDAC8(9, value); }
void F2Part1Dacs(uint16_t value) { SendDAC8(10, value); SendDAC8(11, value); }
void F2Part2Dacs(uint16_t value) { SendDAC8(12, value); SendDAC8(13, value); }
void CCTrackDac(uint16_t value) { SendDAC12(14, value); }
void CCOffsetDac(uint16_t value) { SendDAC12(15, value); }
void VpOffsetDac(uint16_t value) { SendDAC12(16, value); }
void ProbeOffsetDac(uint16_t value) { SendDAC12(17, value); }
void HFCompDac(uint16_t value) { SendDAC12(18, value); }
void GainTrimDac(uint16_t value) { SendDAC12(19, value); }
void CSlowDac(uint16_t value) { SendDAC12(20, value); }
void GSeriesDac(uint16_t value) { SendDAC12(21, value); }
void GLeakDac(uint16_t value) { SendDAC12(22, value); }
void RsCompDac(uint16_t value) {
  if (!Q9Panel::HasRefGainTrim()) SendDAC12(23, value);
}
void RefGainTrimDac(uint16_t value) {
  if (Q9Panel::HasRefGainTrim()) SendDAC12(23, value);
}

// Versions A, B and P have this switch inverted: current clamp clears the bit there and sets it on
// the others.
void ActivateCCMode(bool cc) {
  bool inverted = IsLetter(Q9Base::BoardVersion, "ABP");
  Bit(32, 3, inverted ? !cc : cc);
  Pair(32);
}

// The order depends on the direction: activation is taken away before register 33 leaves its
// current-clamp setting, and given only after register 33 has reached it.
void CCMode(bool cc) {
  if (!cc) ActivateCCMode(cc);
  Bit(33, 1, !cc);
  Bit(33, 3, cc);
  Pair(33);
  if (cc) ActivateCCMode(cc);
  if (!IsLetter(Q9Base::BoardVersion, "ABCDPZ")) {
    Bit(24, 3, cc);
    Pair(24);
  }
  Bit(40, 1, !cc);
  Pair(40);
}

// For versions A, B and P bit 3 of register 32 is the one ActivateCCMode writes as well, so the
// later of the two calls decides it. Flag 1 sets bit 0 of register 24 on version D but clears it
// on the versions of the last branch.
void CCScale(uint16_t flags) {
  char v = Q9Base::BoardVersion;
  if (v == 0 || v == 'C' || v == 'Z') return;
  if (IsLetter(v, "ABP")) {
    Bit(32, 3, flags & 2);
    Pair(32);
    Bit(33, 0, flags & 1);
    Pair(33);
  } else if (v == 'D') {
    Bit(24, 0, flags & 1);
    Pair(24);
  } else {
    Bit(24, 0, !(flags & 1));
    Pair(24);
  }
}

void InitHardware() {
  // A failure is reported by the interface (its Notebook line); every
  // measurement after it runs its own acquisition, which fails as well.
  (void)Vrl::ZeroDacs();
  EEPROMSelect(false);
  EEPROMDataPath(false);
  Set1Switch(24, 2, false);
  Set1Switch(24, 3, false);
  Pair(24);
  Set1Switch(32, 3, false);
  Pair(32);
  ExtCCStim(false);
  CCTrackTau(0);
  CCTrackDac(2047);
  StimSource(0);
  CCMode(false);
  CCScale(0);
  MuxGainx64(false);
  CSlowDac(4080);
  CSlowSwitches(0);
  TestDacOutAmpShunt(false);
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // The default state is loaded before the fixed settings below, so these prevail wherever both
  // write the same register.
  Q9Panel::GetDefaultState(s.Board, s.EEPROMKind, s.Selector, s.VrefX2, s.CFastHigh, s.RefGainTrimOn);
  Q9Panel::LoadTheState();
  StimFilter(false);
  HFCompDac(1024);
  GainTrimDac(1024);
  ProbeOffsetDac(2048);
  TFastDacs(128, 255);
  TSlowDacs(128, 255);
  HFCompSwitches(0);
  TRangeSwitches(0);
  F2Part1Dacs(30);
  F2Part2Dacs(30);
  Filter2HighQ(false);
  F2OffsetDac(128);
  // VrefX2 is sent either way, whereas CFastHigh is touched only when forced and otherwise stays
  // as the default state left it.
  VrefX2(Q9Base::ForceVrefX2);
  if (Q9Base::ForceCFastHigh) CFastHigh(true);
}

// A "Q9Debug.On" holding 0 turns the trace on, one holding 1 leaves it off. Clearing the image
// sends nothing, so it says nothing about the board until registers are sent again.
void InitModule() {
  SendToHardware = false;
  DebugWrite = TellTaleFile::Exists("Q9Debug.On") && TellTaleFile::Number("Q9Debug.On") < 1;
  for (uint16_t& r : SwitchState) r = 0;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9AD::ModuleInit();
  Q9Base::ModuleInit();
  TellTaleFile::ModuleInit();
  LogUtil::ModuleInit();
  TermIO::ModuleInit();
  Decode::ModuleInit();
}

}  // namespace Q9Set
