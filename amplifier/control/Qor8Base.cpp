// Qor8Base: see Qor8Base.h.
#include "amplifier/control/Qor8Base.h"

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/KdrlBoards.h"

namespace Qor8Base {

namespace {

// Volts per ampere, laid out seven to a range: index = range * 7 + step. The zeros at 6 and 13
// fill the unused seventh step and keep that arithmetic valid.
constexpr double kGains[kLastGain + 1] = {5e6,  1e7,  2e7,  5e7,   1e8,   2e8,   0,     5e8,   1e9,   2e9,
                                          5e9,  1e10, 2e10, 0,     5e10,  1e11,  2e11,  5e11,  1e12};
// The six step codes serve all three ranges; the separate range code tells them apart.
constexpr uint16_t kStepCodes[6] = {0x2000, 0x2400, 0x2200, 0x2600, 0x2080, 0x2480};
constexpr uint16_t kLowRange = 0x3200, kMediumRange = 0x3000, kHighRange = 0x3400;
constexpr uint16_t kModeCodes[6] = {0x2800, 0x2C00, 0x2A00, 0x2E00, 0x2880, 0x2C80};
constexpr uint16_t kFilterCodes[kLastFilter + 1] = {0x2420, 0x2220, 0x2620, 0x20A0, 0x24A0, 0x22A0,
                                                    0x26A0, 0x2060, 0x2460, 0x2260, 0x2660, 0x20E0};
constexpr int32_t kQor8Channel = 8;

// Guards ModuleInit against a second run.
bool Initialized = false;

}  // namespace

double GainOfIndex(uint8_t gainIndex) { return gainIndex <= kLastGain ? kGains[gainIndex] : 0; }

// Index 9 gives step 9 % 7 = 2, code 0x2200, with the medium range code 0x3000. Gap 13 has step 6,
// which has no code, and takes the high range code.
void EncodeGain(uint8_t gainIndex, uint16_t& stepCode, uint16_t& rangeCode) {
  stepCode = 0;
  rangeCode = 0;
  if (gainIndex > kLastGain) return;
  const uint8_t step = gainIndex % 7;
  if (step < 6) stepCode = kStepCodes[step];
  rangeCode = gainIndex <= 5 ? kLowRange : gainIndex <= 12 ? kMediumRange : kHighRange;
}

// Bit 0 marks the high range, bit 1 the low one, neither the medium one; the step counts in fours
// above that. Codes no gain has fall into the defaults as the top step of their range, so a caller
// that must reject them asks Answers first.
uint8_t DecodeGain(uint16_t statusWord) {
  const uint16_t bits = statusWord & 0x1F;
  if ((bits & 0x01) != 0) {
    switch (bits) {
      case 1: return 14;
      case 5: return 15;
      case 9: return 16;
      case 13: return 17;
      default: return 18;
    }
  }
  if ((bits & 0x02) != 0) {
    switch (bits) {
      case 2: return 0;
      case 6: return 1;
      case 10: return 2;
      case 14: return 3;
      case 18: return 4;
      default: return 5;
    }
  }
  switch (bits) {
    case 0: return 7;
    case 4: return 8;
    case 8: return 9;
    case 12: return 10;
    case 16: return 11;
    default: return 12;
  }
}

// A status word of 0 decodes to index 7, 5e8 V/A, and so gives 2e-9. The test keeps a gap's 0 out
// of the division.
double RealGain(uint16_t statusWord) {
  const double gain = GainOfIndex(DecodeGain(statusWord));
  return gain > 0 ? 1 / gain : 1.0;
}

double GetCCStimScale(uint8_t gainIndex) { return gainIndex <= 5 ? 1e-8 : 1e-10; }

uint16_t EncodeMode(uint8_t modeIndex) { return modeIndex < 6 ? kModeCodes[modeIndex] : 0; }

// The mode sits in bits 5 to 7, counted from 1: 0x60 is 3, hence index 2.
uint8_t DecodeMode(uint16_t statusWord) {
  switch (statusWord & 0xE0) {
    case 0x20: return 0;
    case 0x40: return 1;
    case 0x60: return 2;
    case 0x80: return 3;
    case 0xA0: return 4;
    case 0xC0: return 5;
    default: return kNoMode;
  }
}

// The two codes differ in bit 0x2000, while the status word reports the choice in bit 0x0400.
uint16_t EncodeRemote(bool remote) { return remote ? 0x3800 : 0x1800; }
bool DecodeRemote(uint16_t statusWord) { return (statusWord & 0x0400) != 0; }

uint16_t EncodeFilter(uint8_t filterIndex) {
  return kFilterCodes[filterIndex < kLastFilter ? filterIndex : kLastFilter];
}

// Bits 11 to 14 hold the index plus one: 0x2000 >> 11 = 4 gives index 3. Zero and anything above
// 0x5800 count as the last filter.
uint8_t DecodeFilter(uint16_t statusWord) {
  const uint16_t bits = statusWord & 0x7800;
  if (bits == 0 || bits > 0x5800) return kLastFilter;
  return static_cast<uint8_t>((bits >> 11) - 1);
}

// A word of 0 passes the gain test as a medium-range code, so the second test is what rejects it.
// Bits 8, 9 and 15 are left out of that test.
bool Answers(uint16_t statusWord) {
  const uint16_t gain = statusWord & 0x1F;
  // high range 1, 5, .. 17; low range 2, 6, .. 22; medium range 0, 4, .. 20
  const bool gainCode = (gain & 0x01) != 0 ? gain <= 17 && (gain & 0x03) == 0x01
                        : (gain & 0x02) != 0 ? gain <= 22
                                             : gain <= 20;
  // switched off, every line the amplifier drives (gain, mode, remote,
  // filter) reads 0
  return gainCode && (statusWord & 0x7CFF) != 0;
}

// The two masks don't overlap and together cover all 16 bits. State 0x0105 with code 0x2200 gives
// 0x2305.
uint16_t PortWord(uint16_t portState, uint16_t code) {
  return static_cast<uint16_t>((portState & kKeptBits) | (code & kCommandBits));
}

void SendToQor8(uint16_t code) {
  KdrlBoards::SendToQor8Port(kQor8Channel, PortWord(Vrl::GetDigitalOutState(), code));
}

// The flag is set before the other modules are called, so an initialisation chain that leads back
// here ends.
void ModuleInit() {
  if (Initialized) return;
  Initialized = true;
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
}

}  // namespace Qor8Base
