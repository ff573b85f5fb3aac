// Single-block files: the input's first byte chooses the expected content
// name and the GLP checks (bits 2-3); the rest is the file image, whose
// header is checked. An image that passes has its header made again over
// the same data, which must pass as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/GLP.h"
#include "base/SingleBlockFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SingleBlockFile::ModuleInit();
  GLP::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const names[] = {"ScaleTable", "FastCapTable", "Firmware", "A name of more than 18"};
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  const char* name = names[mode & 3];
  GLP::Check = (mode & 4) != 0;
  GLP::Enforce = (mode & 8) != 0;
  const std::vector<uint8_t> image(in.data, in.data + in.size);
  char date[32] = {};
  uint32_t headerSize = 0, dataLength = 0;
  uint16_t type = 0;
  bool swapped = false;
  const int32_t result = SingleBlockFile::CheckHeader(image.data(), static_cast<int32_t>(image.size()),
                                                      Strings::CStr::Z(name), date, headerSize, dataLength, type,
                                                      swapped);
  if (result != SingleBlockFile::HeaderOK || swapped || image.size() > SingleBlockFile::TempBufferSize) return 0;
  if ((mode & 3) == 3) return 0;  // a name longer than the field is written cut
  // The header made by this program for the same data must be accepted.
  uint8_t* out = SingleBlockFile::TempBuffer;
  std::memcpy(out, image.data(), image.size());
  const auto length = static_cast<int32_t>(image.size());
  if (!SingleBlockFile::MakeHeader(Strings::CStr::Z(name), out, static_cast<int32_t>(dataLength), length, type)) {
    return 0;
  }
  const int32_t again = SingleBlockFile::CheckHeader(out, length, Strings::CStr::Z(name), date, headerSize,
                                                     dataLength, type, swapped);
  if (again != SingleBlockFile::HeaderOK && again != SingleBlockFile::CalibrationExpired) std::abort();
  return 0;
}
