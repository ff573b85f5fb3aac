// Mdk88Firmware: the controller firmware image the program carries for the
// Mdk 8+8 units, an EEPROM boot image in the C2 format of the unit's USB
// controller: 0xC2, vendor, product and device identifiers (16-bit
// little-endian) and a configuration byte; then load records (16-bit
// big-endian byte count and target address, then the bytes; none longer
// than 1023 bytes); then the end record (count 0x8001, address 0xE600, one
// byte 0) that starts the controller's processor.
//
// 6494 bytes in 11 load records of 6437 bytes, version 7, byte sum 653233.
#pragma once

#include <cstdint>

namespace Mdk88Firmware {

inline constexpr int32_t kLength = 6494;
inline constexpr int32_t kVersion = 7;
inline constexpr uint32_t kByteSum = 653233;

// The image with its length, byte sum and version.
void Get(const uint8_t*& image, int32_t& length, uint32_t& byteSum, int32_t& version);

void InitModule();
void ModuleInit();

}  // namespace Mdk88Firmware
