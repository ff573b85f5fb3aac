// A slave's answers as the sender reads them: the first byte chooses the
// "SweepInfoExt" answer (0) or the data-file answer (1), the rest is the
// answer line. A parsed table holds trace counts 1 to 32 only, and a file
// name read is at most 255 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "remote/TvnCommIO.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TvnCommIO::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  FuzzSupport::Input input{data, size};
  const uint8_t kind = input.Byte();
  const std::string answer(reinterpret_cast<const char*>(input.data), input.size);
  if (kind % 2 == 0) {
    static TvnCommIO::SlaveTable table;
    if (TvnCommIO::ParseTraceInfo(Strings::CStr::Of(answer), table)) {
      if (table[0].SampleCount != 0) std::abort();
    }
  } else {
    char name[256] = {};
    if (TvnCommIO::ParseFileAnswer(Strings::CStr::Of(answer), "GetParameters", name)) {
      if (std::strlen(name) > 255) std::abort();
    }
  }
  return 0;
}
