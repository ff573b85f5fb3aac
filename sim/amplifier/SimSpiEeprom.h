// SimSpiEeprom: a simulated serial (SPI) EEPROM as the amplifier boards
// carry it: 24-bit addresses, 256-byte pages, write enable latch, write
// protection. The board model feeds it the clock edges and data-in line
// while the chip is selected, and the release of the select; its data-out
// line is `dataOut`. Instructions: 0x06 write enable, 0x04 write disable,
// 0x02 write (within one page), 0x03 read, 0xC7 chip erase. A fresh chip is
// erased (0xFF); a missing one never drives data-out, and neither does one
// whose contact was lost mid-read (silentFrom).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace SimSpiEeprom {

template <int32_t Bytes>
struct Chip {
  std::vector<uint8_t> memory = std::vector<uint8_t>(Bytes, 0xFF);
  bool present = true, writeProtect = false;
  // The data-out line goes silent for good once a read reaches this byte
  // address (a contact lost mid-read); -1: never.
  int64_t silentFrom = -1;
  bool silent = false;
  bool writeEnabled = false;
  int32_t bits = 0;  // bits shifted in since the select
  uint32_t shift = 0;
  uint8_t instruction = 0;
  uint32_t address = 0;
  std::vector<std::pair<uint32_t, uint8_t>> pending;  // bytes of a write command
  int32_t outBits = 0;                                // data bits shifted out by a read
  bool dataOut = false;
  int32_t writes = 0;

  void Start() {
    bits = 0;
    shift = 0;
    instruction = 0;
    address = 0;
    pending.clear();
    outBits = 0;
    dataOut = false;
  }
  void Rising(bool din) {
    shift = (shift << 1) | (din ? 1u : 0u);
    ++bits;
    if (bits == 8) instruction = static_cast<uint8_t>(shift & 0xFF);
    bool addressed = instruction == 0x02 || instruction == 0x03;
    if (addressed && bits == 32) address = shift & 0xFFFFFF;
    if (instruction == 0x02 && bits > 32 && (bits - 32) % 8 == 0) {
      uint32_t n = static_cast<uint32_t>((bits - 32) / 8 - 1);
      uint32_t at = (address & ~0xFFu) | ((address + n) & 0xFFu);  // wraps inside the page
      pending.push_back({at % Bytes, static_cast<uint8_t>(shift & 0xFF)});
    }
  }
  void Falling() {
    if (instruction != 0x03 || bits < 32 || !present) return;
    uint32_t at = (address + static_cast<uint32_t>(outBits / 8)) % Bytes;
    if (static_cast<int64_t>(at) == silentFrom) silent = true;
    dataOut = !silent && ((memory[at] >> (7 - outBits % 8)) & 1) != 0;
    ++outBits;
  }
  void Release() {
    if (present && bits == 8 && instruction == 0x06) writeEnabled = true;
    if (bits == 8 && instruction == 0x04) writeEnabled = false;
    if (present && writeEnabled && !writeProtect && instruction == 0x02 && bits >= 40 && bits % 8 == 0) {
      for (auto& [at, byte] : pending) memory[at] = byte;
      writeEnabled = false;
      ++writes;
    }
    if (present && writeEnabled && !writeProtect && bits == 8 && instruction == 0xC7) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      writeEnabled = false;
      ++writes;
    }
    Start();
  }
};

}  // namespace SimSpiEeprom
