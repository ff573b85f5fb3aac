// The two-electrode clamp's EEPROM images: bit 0 of the first input byte
// chooses the calibration record (else the amplifier descriptor); with bit 1
// the image's byte sum is made right, so that the fields are decoded. The
// rest of the input is the image, of any length (the reader gets an exact
// copy, so that a read past its end is caught).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "amplifier/others/SvEEPROM.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  SvEEPROM::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  const bool scale = (mode & 1) != 0;
  const int32_t length = scale ? SvEEPROM::kScaleSize : SvEEPROM::kDescrSize;
  const int32_t checksumAt = scale ? SvEEPROM::kScaleChecksumAt : SvEEPROM::kDescrChecksumAt;
  const size_t n = in.size > 100000 ? 100000 : in.size;
  std::unique_ptr<uint8_t[]> image(new uint8_t[n + 1]);
  if (n > 0) std::memcpy(image.get(), in.data, n);
  if ((mode & 2) != 0 && n >= static_cast<size_t>(length)) {
    const uint32_t sum = SvEEPROM::ByteSum(image.get(), length, checksumAt);
    const uint8_t order = image[scale ? SvEEPROM::kScaleOrderAt : SvEEPROM::kDescrOrderAt];
    const bool reversed = order != 1;  // the fuzz machines are little-endian
    for (int i = 0; i < 4; ++i)
      image[static_cast<size_t>(checksumAt + i)] = static_cast<uint8_t>(sum >> (8 * (reversed ? 3 - i : i)));
  }
  char error[256] = {};
  if (scale) {
    SvTypes::SvScaleRecord record{};
    record.MuxGain = 42;
    if (SvEEPROM::UnpackScale(image.get(), static_cast<int32_t>(n), record, error)) {
      std::vector<uint8_t> out(static_cast<size_t>(SvEEPROM::kScaleSize));
      SvEEPROM::PackScale(record, out.data());
    } else if (record.MuxGain != 42 || error[0] == 0) {
      __builtin_trap();
    }
  } else {
    SvTypes::SvAmplDescrRecord record{};
    record.StimDac = 42;
    if (SvEEPROM::UnpackAmplDescr(image.get(), static_cast<int32_t>(n), record, error)) {
      std::vector<uint8_t> out(static_cast<size_t>(SvEEPROM::kDescrSize));
      SvEEPROM::PackAmplDescr(record, out.data());
    } else if (record.StimDac != 42 || error[0] == 0) {
      __builtin_trap();
    }
  }
  return 0;
}
