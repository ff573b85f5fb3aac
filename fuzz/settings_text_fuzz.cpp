// Settings text files: one reading pass of a sequence that uses every kind
// of value, then whatever was read is written and read back, which must
// succeed and give the same values (reals to their 16 written digits).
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
  if (!FuzzSupport::WriteFile("in.set", data, size)) return 0;
  FuzzSettings::Settings read;
  uint32_t stored = 0, computed = 0;
  if (!FuzzSettings::Pass("in.set", false, read, stored, computed)) return 0;
  // The name is a C string: what lies behind its end is not part of it.
  read.name[sizeof read.name - 1] = 0;
  if (!FuzzSettings::RoundTrip(read)) std::abort();
  return 0;
}
