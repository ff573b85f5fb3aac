// Settings values: the input gives the value of every field of the settings
// sequence as raw bytes (any real, the smallest and largest integers, any
// set); written and read back, each must come back (reals to their 16
// written digits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "fuzz/FuzzSettings.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TextFile::ModuleInit();
  IOBytes::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSettings::RoundTrip(FuzzSettings::FromBytes(data, size))) std::abort();
  return 0;
}
