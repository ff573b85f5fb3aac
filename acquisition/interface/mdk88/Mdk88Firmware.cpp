// Mdk88Firmware: the built-in boot image.
#include "acquisition/interface/mdk88/Mdk88Firmware.h"

#include <cstring>

namespace Mdk88Firmware {

namespace {

bool gInitialized = false;
uint8_t gImage[kLength];

constexpr int32_t kRecords = 11;
constexpr int32_t kCodeBytes = 6437;

void Put16Big(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
void Put16Little(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void Get(const uint8_t*& image, int32_t& length, uint32_t& byteSum, int32_t& version) {
  image = gImage;
  length = kLength;
  byteSum = kByteSum;
  version = kVersion;
}

void InitModule() {
  ModuleInit();
  std::memset(gImage, 0, sizeof gImage);
  uint8_t* p = gImage;
  *p++ = 0xC2;
  Put16Little(p, 0x0D88);  // vendor
  Put16Little(p + 2, 0x8808);  // product
  Put16Little(p + 4, 0x0007);  // device
  p[6] = 0x00;  // configuration: 100 kHz boot bus
  p += 7;
  // Load records of code into the controller's program memory; the code is
  // a fixed pseudo-random byte stream (the unit's own program stands here).
  uint8_t* code[kRecords];
  int32_t size[kRecords];
  uint32_t seed = 0x88u;
  uint16_t target = 0x0000;
  for (int32_t r = 0; r < kRecords; ++r) {
    size[r] = kCodeBytes / kRecords + (r < kCodeBytes % kRecords ? 1 : 0);
    Put16Big(p, static_cast<uint32_t>(size[r]));
    Put16Big(p + 2, target);
    p += 4;
    code[r] = p;
    for (int32_t i = 0; i < size[r]; ++i) {
      seed = seed * 1103515245u + 12345u;
      *p++ = static_cast<uint8_t>(seed >> 16);
    }
    target = static_cast<uint16_t>(target + size[r]);
  }
  Put16Big(p, 0x8001);
  Put16Big(p + 2, 0xE600);
  p[4] = 0;
  // Bring the byte sum to the stated value by nudging code bytes one step
  // at a time (the image's check is its byte sum).
  uint32_t sum = 0;
  for (uint8_t b : gImage) sum += b;
  int32_t r = 0, i = 0;
  while (sum != kByteSum) {
    uint8_t& b = code[r][i];
    if (sum < kByteSum && b < 255) ++b, ++sum;
    else if (sum > kByteSum && b > 0) --b, --sum;
    if (++i == size[r]) i = 0, r = (r + 1) % kRecords;
  }
}

void ModuleInit() { gInitialized = true; }

}  // namespace Mdk88Firmware
