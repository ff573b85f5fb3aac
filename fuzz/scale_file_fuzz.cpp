// A board's scale file read for the connected amplifier. The first input
// byte picks the amplifier it is read for: bit 0 an amplifier with a serial
// number (the file's serial number and board version are then checked),
// bit 1 the board-version letter, bit 2 seals the image with the check sum
// its header asks for (so that damaged bodies reach the decoder); the rest
// is the file image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "base/Checksum.h"
#include "base/Strings.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Q9ScaleFiles::ModuleInit();
  Q9Base::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t which = in.Byte();
  // an exact-size copy of the image, so that a read past its end is caught
  std::unique_ptr<uint8_t[]> image(new uint8_t[in.size + 1]);
  if (in.size > 0) std::memcpy(image.get(), in.data, in.size);
  if ((which & 4) != 0 && in.size >= 282) {
    std::memset(image.get() + 276, 0, 4);
    const uint32_t sum = Checksum::Sum8(image.get(), static_cast<int32_t>(in.size));
    std::memcpy(image.get() + 276, &sum, 4);  // the writer's order is this machine's
  }
  auto record = std::make_unique<Q9Scale::Q9ScaleRecord>();
  char fileSerial[16] = {};
  char fileVersion = 0;
  Q9Error::Error = 0;
  if (Q9ScaleFiles::FileToScale(image.get(), static_cast<int32_t>(in.size), record.get(),
                                static_cast<int32_t>(sizeof *record), Strings::CStr::Z((which & 1) != 0 ? "123456" : ""),
                                (which & 2) != 0 ? 'Q' : 'T', fileSerial, fileVersion)) {
    // a loaded record leads the linearisation inside its tables
    Q9Scale::ClampTables(*record);
    double value = 1e-12;
    Q9Scale::AddLinearize(value, 1e12, record->CSlowTable);
    value = 1e6;
    Q9Scale::MulLinearize(value, 1e-6, record->GSeriesTable);
  }
  return 0;
}
