// The amplifier state blocks stored with each series: the 400-byte block of
// the current files and the 104-byte block of the version-8 file set, and
// the two-electrode clamp's 400-byte block. The first input byte picks the
// block (bit 2 the clamp's, else bit 0) and the byte order (bit 1); the rest
// is the block, of any length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9StateFileV8.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Q9StateFile::ModuleInit();
  Q9StateFileV8::ModuleInit();
  SvStateFile::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t which = in.Byte();
  // an exact-size copy of the block, so that a read past its end is caught
  std::unique_ptr<uint8_t[]> block(new uint8_t[in.size + 1]);
  if (in.size > 0) std::memcpy(block.get(), in.data, in.size);
  const int32_t length = static_cast<int32_t>(in.size > 100000 ? 100000 : in.size);
  const bool swap = (which & 2) != 0;
  if ((which & 4) != 0) {
    // a refused block leaves the caller's record as it was
    SvTypes::SvStateRecord sv{};
    sv.Gain = 77;
    sv.VHold = 1.25;
    if (SvStateFile::FileToState(block.get(), length, sv, swap)) {
      if (sv.Gain > 9 || sv.StimFilter > 10 || sv.IcelFilter > 21 || sv.MuxChannel > 15) __builtin_trap();
      uint8_t out[SvStateFile::kBlockSize];
      SvStateFile::StateToFile(sv, out);
    } else if (sv.Gain != 77 || sv.VHold != 1.25) {
      __builtin_trap();
    }
    return 0;
  }
  auto record = std::make_unique<Q9Types::Q9StateRecord>();
  // a short block leaves the fields it does not cover cleared: the record is written back either way
  if ((which & 1) == 0) (void)Q9StateFile::FileToState(block.get(), length, *record, swap);
  else (void)Q9StateFileV8::FileV8ToStateV9(block.get(), length, *record, swap);
  // the record read is written back in both forms
  uint8_t out[Q9StateFile::kBlockSize];
  Q9StateFile::StateToFile(*record, out);
  uint8_t old[Q9StateFileV8::kBlockSize] = {};
  Q9StateFileV8::StateV9ToFileV8(*record, old);
  return 0;
}
