// The two-electrode clamp's range file read by SvProtocol::Read: the first
// input byte answers the version question (non-zero: load anyway), the rest
// is the file's text. The reader must stay within its line buffer and leave
// every limit a number or the reader's defaults.
#include <cstddef>
#include <cstdint>

#include "amplifier/others/SvProtocol.h"
#include "amplifier/q9core/ADMeasure.h"
#include "fuzz/FuzzSupport.h"
#include "ui/windows/Alert.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  SvProtocol::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t loadAnyway = in.Byte();
  SvProtocol::InitModule();
  ADMeasure::TestWriteMode = 0;
  if (!FuzzSupport::WriteFile("Sivr_fuzz.QOR", in.data, in.size)) return 0;
  Alert::QueueAnswers({loadAnyway});
  SvProtocol::Read("Sivr_fuzz.QOR");
  Alert::QueueAnswers({});
  Protocol::CloseInFile();
  return 0;
}
