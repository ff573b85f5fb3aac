// A stimulus template file (".tpl"): the first byte chooses words (odd) or
// floats (even), the next two the points requested; the rest is the file,
// found as the first candidate name beside the pool file. The samples loaded
// then become DAC words as the generator makes them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "acquisition/sweeps/StimGen.h"
#include "base/Strings.h"
#include "fuzz/FuzzSupport.h"
#include "numerics/VectorInt.h"
#include "records/Stim.h"
#include "config/Setup.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  StimGen::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input input{data, size};
  const bool words = (input.Byte() & 1) != 0;
  const int32_t points = (input.Byte() << 8 | input.Byte()) & 0x3FFF;
  if (!FuzzSupport::WriteFile("Fuzz_1.tpl", input.data, input.size)) return 0;
  Strings::AssignStd(Setup::Settings.PgfFile, FuzzSupport::Folder() + "/Pool.pgf");
  StimulationRecord stimulation{};
  Strings::Assign(stimulation.EntryName, "Fuzz");
  StimGen::AllowGlobal = 0;
  StimGen::FileAlert = false;

  const int32_t sampleSize = words ? 2 : 4;
  // exactly the bytes requested, so that a write past them is caught
  std::unique_ptr<uint8_t[]> destination(new uint8_t[static_cast<size_t>(points) * sampleSize + 1]);
  int32_t loaded = -1;
  bool independent = false;
  if (StimGen::LoadFile(&stimulation, 1, 1, points, sampleSize, destination.get(), loaded, independent)) {
    if (loaded < 0 || loaded > points) __builtin_trap();
    if (!words) {
      std::unique_ptr<int16_t[]> dac(new int16_t[static_cast<size_t>(loaded) + 1]);
      VectorInt::ScaleAndRound(reinterpret_cast<const float*>(destination.get()), dac.get(), loaded, 3200.0, 0.0,
                               true);
    }
  }
  return 0;
}
