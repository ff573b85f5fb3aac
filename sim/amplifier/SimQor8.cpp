// SimQor8: see SimQor8.h. The word tables are the amplifier's own, kept
// apart from the driver's codecs so that a fault in either shows.
#include "sim/amplifier/SimQor8.h"

#include <cstddef>

namespace SimQor8 {

namespace {

// Leaves out bit 14, the strobe, and bit 8, which variant 'D' echoes, so neither can disturb the
// table look-ups in Take.
constexpr uint16_t kCommandMask = 0x3EE0;
constexpr uint16_t kStrobe = 0x4000;
constexpr uint16_t kRemoteOn = 0x3800, kRemoteOff = 0x1800;
constexpr uint16_t kModeWords[6] = {0x2800, 0x2C00, 0x2A00, 0x2E00, 0x2880, 0x2C80};
constexpr uint16_t kStepWords[6] = {0x2000, 0x2400, 0x2200, 0x2600, 0x2080, 0x2480};
constexpr uint16_t kLowRange = 0x3200, kMediumRange = 0x3000, kHighRange = 0x3400;
// The gain of each index (V/A; 6 and 13 are no gain) and the filter's
// bandwidths (Hz).
constexpr double kGains[19] = {5e6, 1e7, 2e7, 5e7,  1e8,  2e8,  0,    5e8,  1e9, 2e9,
                               5e9, 1e10, 2e10, 0, 5e10, 1e11, 2e11, 5e11, 1e12};
constexpr double kFilterHz[12] = {100, 300, 500, 700, 1e3, 3e3, 5e3, 7e3, 10e3, 20e3, 30e3, 100e3};
constexpr uint8_t kLastLowGain = 5, kZeroCurrentMode = 3;
// No word here also stands in the mode, step, range or remote constants, so the order of the tests
// in Take does not affect which one matches.
constexpr uint16_t kFilterWords[12] = {0x2420, 0x2220, 0x2620, 0x20A0, 0x24A0, 0x22A0,
                                       0x26A0, 0x2060, 0x2460, 0x2260, 0x2660, 0x20E0};

struct Amplifier {
  char variant = 'B';
  bool dead = false;
  bool cablePulled = false;
  uint16_t stuckBits = 0;
  bool remoteSwitch = true;
  bool remoteAsked = false;
  uint8_t mode = 2;
  uint8_t gain = 7;
  uint8_t step = 0;
  uint8_t filter = 11;
  // A time before this shows the turning code; -1 means no turn for times from 0 on.
  double turningUntil = -1;
  uint16_t lastPortWord = 0;
  int32_t vmonInput = 0;
  double vmonGain = 1;
  std::vector<uint16_t> words;
};

Amplifier Amp;

// Both the panel switch and the last remote word must agree. The request is kept while the switch
// is off, so switching it back on restores remote control without a new word.
bool IsRemote() { return Amp.remoteSwitch && Amp.remoteAsked; }

template <std::size_t N>
int32_t IndexOf(const uint16_t (&table)[N], uint16_t word) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == word) return static_cast<int32_t>(i);
  return -1;
}

// Records the word before any test, so Words also lists words refused in local control or matching
// no table.
void Take(uint16_t word) {
  Amp.words.push_back(word);
  if (word == kRemoteOn || word == kRemoteOff) {
    Amp.remoteAsked = word == kRemoteOn;
    return;
  }
  if (!IsRemote()) return;  // set words count in remote control only
  if (int32_t m = IndexOf(kModeWords, word); m >= 0) {
    if (Amp.variant == 'D' && m >= 3) return;  // no current clamp
    Amp.mode = static_cast<uint8_t>(m);
    return;
  }
  // A step alone leaves the gain as it is; it is held until a range word combines with it, and
  // serves later range words too.
  if (int32_t s = IndexOf(kStepWords, word); s >= 0) {
    Amp.step = static_cast<uint8_t>(s);
    return;
  }
  if (word == kLowRange || word == kMediumRange || word == kHighRange) {
    // Step word 0x2600 (step 3) followed by 0x3000 gives 7 + 3 = index 10, 5e9 V/A. The high range
    // has only five gains, so step 5 there is held to 4, index 18. The gaps at 6 and 13 are never
    // reached.
    const uint8_t base = word == kLowRange ? 0 : word == kMediumRange ? 7 : 14;
    const uint8_t last = word == kHighRange ? 4 : 5;
    Amp.gain = static_cast<uint8_t>(base + (Amp.step <= last ? Amp.step : last));
    return;
  }
  if (int32_t f = IndexOf(kFilterWords, word); f >= 0) Amp.filter = static_cast<uint8_t>(f);
}

// The two low bits carry the range (2 low, 0 medium, 1 high) and the bits above them the step:
// index 10 gives 12, index 14 gives 1. Indexes 6 and 13 must not come in, as they would go
// negative before the cast.
uint16_t GainBits(uint8_t gain) {
  if (gain <= 5) return static_cast<uint16_t>(2 + 4 * gain);
  if (gain <= 12) return static_cast<uint16_t>(4 * (gain - 7));
  return static_cast<uint16_t>(1 + 4 * (gain - 14));
}

}  // namespace

void Reset() { Amp = Amplifier{}; }

void VrlListener(void*, int32_t, int32_t port, uint16_t word, double) {
  if (port != kPort) return;
  const uint16_t before = Amp.lastPortWord;
  // Kept even while dead or unplugged, so a strobe that fell in that time is not taken as an edge
  // later.
  Amp.lastPortWord = word;
  if (Amp.dead || Amp.cablePulled) return;
  // The command is read from the word that lowers the strobe, not the one that raised it: 0x7800
  // then 0x3800 takes 0x3800, remote on.
  if ((before & kStrobe) != 0 && (word & kStrobe) == 0) Take(static_cast<uint16_t>(word & kCommandMask));
}

int16_t VrlInput(void*, int32_t, int32_t input, int16_t loopback, double time) {
  if (input == kStatusInput) return static_cast<int16_t>(StatusWord(time));
  if (input == Amp.vmonInput && !Amp.dead) return static_cast<int16_t>(loopback * Amp.vmonGain);
  return loopback;
}

// After Reset this gives 0x6060: gain index 7 adds 0, mode 2 adds 3 << 5 = 0x60, and filter 11
// adds 12 << 11 = 0x6000.
uint16_t StatusWord(double time) {
  if (Amp.cablePulled) return 0xFFFF;
  if (Amp.dead) return 0;
  uint8_t gain = Amp.gain;
  // variant A: the gain bits read the medium range in current clamp
  if (Amp.variant == 'A' && Amp.mode >= 3 && gain <= 5) gain = static_cast<uint8_t>(gain + 7);
  const uint8_t mode = time < Amp.turningUntil ? kTurningMode : Amp.mode;
  uint16_t w = GainBits(gain);
  w |= static_cast<uint16_t>(mode < 6 ? (mode + 1) << 5 : 0xE0);
  if (IsRemote()) w |= 0x0400;
  w |= static_cast<uint16_t>((Amp.filter < 11 ? Amp.filter + 1 : 12) << 11);
  // Follows the port's present level without a strobe.
  if (Amp.variant == 'D' && (Amp.lastPortWord & 0x0100) != 0) w |= 0x0200;
  return static_cast<uint16_t>(w | Amp.stuckBits);
}

void SetVariant(char letter) { Amp.variant = letter; }
void SetDead(bool dead) { Amp.dead = dead; }
void SetCablePulled(bool pulled) { Amp.cablePulled = pulled; }
void SetStuckBits(uint16_t bits) { Amp.stuckBits = bits; }
void SetRemoteSwitch(bool on) { Amp.remoteSwitch = on; }

// Mode() gives the new mode at once; only the status word shows the turning.
void TurnModeSwitch(uint8_t mode, double time, double turning) {
  if (IsRemote() || mode > 5) return;
  if (Amp.variant == 'D' && mode >= 3) return;
  Amp.mode = mode;
  Amp.turningUntil = time + turning;
}

void SetGainKnob(uint8_t gainIndex) {
  if (!IsRemote() && gainIndex <= 18 && gainIndex != 6 && gainIndex != 13) Amp.gain = gainIndex;
}
void SetFilterKnob(uint8_t filterIndex) {
  if (!IsRemote() && filterIndex <= 11) Amp.filter = filterIndex;
}
void SetVMonitor(int32_t input, double gain) {
  Amp.vmonInput = input;
  Amp.vmonGain = gain;
}

bool Remote() { return IsRemote(); }
uint8_t Mode() { return Amp.mode; }
uint8_t GainIndex() { return Amp.gain; }
uint8_t FilterIndex() { return Amp.filter; }
double CurrentGain() { return Amp.gain < 19 ? kGains[Amp.gain] : 0; }
double FilterHz() { return kFilterHz[Amp.filter < 12 ? Amp.filter : 11]; }
bool CurrentClamp() { return Amp.mode >= kZeroCurrentMode; }
double VCSensitivity() { return Amp.variant == 'D' ? 0.2 : 0.1; }
// Does not check for current clamp, so it gives a figure in the voltage-clamp modes as well.
double CCSensitivity() {
  if (Amp.mode == kZeroCurrentMode) return 0;
  return Amp.gain <= kLastLowGain ? 1e-8 : 1e-10;
}
const std::vector<uint16_t>& Words() { return Amp.words; }
void ClearWords() { Amp.words.clear(); }

}  // namespace SimQor8
