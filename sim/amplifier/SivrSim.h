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
// Not thread-safe: the interface simulators call it under their own locks.
#pragma once

#include <cstdint>
#include <vector>

namespace SivrSim {

inline constexpr int32_t kRegisters = 48;
inline constexpr int32_t kEepromBytes = 1 << 13;

void Reset();

// The Mdk 8+8 simulator's device hooks (SimMdk88::SetDeviceListener,
// SetDeviceInput) and the Vrl simulator's (VrlSim_SetDigitalListener,
// VrlSim_SetInputSource).
void Mdk88Listener(void* context, int32_t unit, int32_t port, int16_t value, double time);
int16_t Mdk88Input(void* context, int32_t unit, int32_t input, int16_t value, double time);
void VrlListener(void* context, int32_t kind, int32_t port, uint16_t word, double time);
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
// switches and the EEPROM's memory.
void SetPresent(bool present);
void SetHighVoltage(bool on);
void SetClampOff(bool on);
uint8_t* EepromMemory();
int32_t EepromWrites();

}  // namespace SivrSim
