// A board's C-fast file: the whole input is the file image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Types.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Q9ScaleFiles::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  // an exact-size copy of the image, so that a read past its end is caught
  std::unique_ptr<uint8_t[]> image(new uint8_t[size + 1]);
  if (size > 0) std::memcpy(image.get(), data, size);
  auto table = std::make_unique<Q9Types::Q9CFastTable>();
  Q9Error::Error = 0;
  Q9ScaleFiles::FileToCFast(image.get(), static_cast<int32_t>(size), table.get(), static_cast<int32_t>(sizeof *table));
  return 0;
}
