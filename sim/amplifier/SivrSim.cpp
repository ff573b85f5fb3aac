#include "sim/amplifier/SivrSim.h"

#include <algorithm>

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

struct Board {
  uint16_t reg[kRegisters] = {};
  uint16_t nibbles[kRegisters][3] = {};
  SimSpiEeprom::Chip<kEepromBytes> eeprom;
  bool present = true, highVoltage = false, clampOff = false;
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

uint16_t Status(int32_t dataOutBit) {
  const Board& b = gBoard;
  if (!b.present) return 0;
  uint16_t s = 0;
  if (b.highVoltage) s |= 0x0200;
  if (b.clampOff) s |= 0x0400;
  if (b.Selected() && b.eeprom.dataOut) s |= static_cast<uint16_t>(1u << dataOutBit);
  return s;
}

}  // namespace

void Reset() { gBoard = Board(); }

void Mdk88Listener(void*, int32_t unit, int32_t port, int16_t value, double time) {
  if (unit == 0 && port == 1) Take(static_cast<uint16_t>(value), time);
}

int16_t Mdk88Input(void*, int32_t unit, int32_t input, int16_t value, double) {
  if (unit != 0 || input != 9) return value;
  return static_cast<int16_t>(Status(12));
}

void VrlListener(void*, int32_t kind, int32_t port, uint16_t word, double time) {
  if ((kind == kVrl18 || kind == 0) && port == 9) Take(word, time);
}

int16_t VrlInput(void*, int32_t kind, int32_t input, int16_t loopback, double) {
  if (input != 16 || kind == kMdk88) return loopback;
  return static_cast<int16_t>(Status(kind == kVrl18 ? 15 : 12));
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
