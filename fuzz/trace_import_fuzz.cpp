// The trace buffers' imports: the first input byte chooses the file kind
// (ASCII, binary or Igor wave, by its value modulo 3) and whether the buffer
// is cleared first (bit 2, else the file's values are added to what the
// last input left); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Buffer.h"
#include "config/Setup.h"
#include "fuzz/FuzzSupport.h"
#include "records/StimBase.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TraceBuffer::ModuleInit();
  TraceBuffer::InitModule();
  static std::vector<uint8_t> scratch(1 << 16);
  StimBase::State.ScratchVector = scratch.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
  StimBase::State.MaxSamplePoints = 100000;
  StimBase::State.ScratchHeap = Buffer::Create("FuzzImport.KD", Buffer::OrgHeap);
  Setup::Settings.TBufFullTrace = true;
  TraceBuffer::InitContext();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  const int32_t kinds[3] = {TraceBuffer::FileAscii, TraceBuffer::FileBinary, TraceBuffer::FileIgor};
  if (!FuzzSupport::WriteFile("import.in", in.data, in.size)) return 0;
  TraceBuffer::DoSelectTarget(0, true);
  if ((mode & 4) != 0) TraceBuffer::Clear();
  TraceBuffer::ImportFrom(kinds[(mode & 3) % 3], Strings::CStr::Of(FuzzSupport::Folder() + "/import.in"));
  return 0;
}
