// The trace imports: the first input byte chooses the file kind (ASCII,
// binary or Igor wave, by its value modulo 3), whether the Replay window's
// readers take the file into a trace (bit 3; the trace's length comes from
// bits 4..7) or the trace buffers do, and for the trace buffers whether the
// buffer is cleared first (bit 2, else the file's values are added to what
// the last input left); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Buffer.h"
#include "config/Setup.h"
#include "fuzz/FuzzSupport.h"
#include "records/StimBase.h"
#include "records/Vivero.h"
#include "replay/TreeProcs.h"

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
  const std::string path = FuzzSupport::Folder() + "/import.in";
  if ((mode & 8) != 0) {
    // A trace outside any experiment: whatever the readers accept is
    // refused by the store (no data-file position), after the whole file
    // was read and converted.
    static Vivero::TraceRecord trace{};
    trace = Vivero::TraceRecord{};
    trace.TraceCount = 1;
    trace.DataPoints = 1 + (mode >> 4) * 5;
    trace.DataOffset = -1;
    trace.DataFactor = trace.LoadedFactor = 1.0;
    const Strings::CStr file = Strings::CStr::Of(path);
    switch ((mode & 3) % 3) {
      // Any file may be refused: only what the import does with it is looked at.
      case 0: (void)TreeProcs::ImportTraceFromASCIIFile(file, &trace, false); break;  // refusal is fine
      case 1: (void)TreeProcs::ImportTraceFromBinaryFile(file, &trace, false); break;  // refusal is fine
      default: (void)TreeProcs::ImportTraceFromWave(file, &trace, false); break;  // refusal is fine
    }
    return 0;
  }
  TraceBuffer::DoSelectTarget(0, true);
  if ((mode & 4) != 0) TraceBuffer::Clear();
  (void)TraceBuffer::ImportFrom(kinds[(mode & 3) % 3], Strings::CStr::Of(path));  // the fuzz asks only that a read ends
  return 0;
}
