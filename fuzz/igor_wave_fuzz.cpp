// An Igor binary wave as the trace buffers import it: the input is the
// file (version 2 or 5, either byte order); it is parsed from memory in
// every sample format and read through the file reader into a buffer of
// exactly the capacity given, so a write past it is caught.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/IOBytes.h"
#include "fuzz/FuzzSupport.h"
#include "export/base/IgorBinary.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  IgorBinary::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  constexpr int32_t capacity = 64;
  int32_t points = -1;
  for (int32_t format : {0, 1, 2}) {
    const int32_t width = format == 0 ? 2 : format == 1 ? 4 : 8;
    std::unique_ptr<uint8_t[]> samples(new uint8_t[static_cast<size_t>(capacity * width)]);
    points = -1;
    const int32_t parsed = IgorBinary::ParseWave(data, static_cast<int64_t>(size), samples.get(), format, capacity,
                                                 points);
    if (parsed == 0 && (points < 0 || points > capacity)) __builtin_trap();
  }
  std::unique_ptr<float[]> buffer(new float[capacity]);

  if (!FuzzSupport::WriteFile("Fuzz.ibw", data, size)) return 0;
  IOBase::ByteFile file{};
  if (!IOBytes::Open(Strings::CStr::Of(FuzzSupport::Folder() + "/Fuzz.ibw"), nullptr, IOBase::OpenRead, file)) return 0;
  points = -1;
  const int32_t read = IgorBinary::ReadIgorData(file, buffer.get(), IgorBinary::TypeReal4, capacity, points);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (read == 0 && (points < 0 || points > capacity)) __builtin_trap();
  return 0;
}
