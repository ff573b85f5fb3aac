// TempBuffer: see TempBuffer.h.
#include "acquisition/sweeps/TempBuffer.h"

#include "base/Buffer.h"
#include "records/StimBase.h"
#include "ui/windows/TermIO.h"

namespace TempBuffer {

namespace {

// Hands out reusable float scratch blocks, one per numbered slot, all taken from a single heap
// that is created on first use. Get allocates or reuses a slot's block and remembers which trace
// last asked for it, so a caller can tell whether its earlier contents may still apply. Clear
// releases the blocks but keeps the heap for the next Get, while Shutdown deletes the heap too.
Buffer::NamedBuffer tempBuffer = nullptr;
float* tempStart[Slots + 1] = {};
const TraceRecord* tempTrace[Slots + 1] = {};
int32_t tempBytes[Slots + 1] = {};

void Forget() {
  for (int32_t i = 0; i <= Slots; ++i) {
    tempStart[i] = nullptr;
    tempTrace[i] = nullptr;
    tempBytes[i] = 0;
  }
}

}  // namespace

bool Get(const TraceRecord* trace, int32_t n, float*& block, int32_t& bytes, bool& sameTrace) {
  block = nullptr;
  sameTrace = false;
  bytes = 0;
  const int32_t limit = StimBase::State.MaxSamplePoints;
  if (trace != nullptr && trace->DataPoints > limit) {
    TermIO::WriteAlertLine("Number of data cannot be > Max. Sample Points!");
    return false;
  }
  // An out-of-range slot falls back to slot 1, whose remembered trace is dropped so sameTrace
  // comes back false.
  if (n < 1 || n > Slots) {
    n = 1;
    tempTrace[1] = nullptr;
  }
  // Four bytes per float: a limit of 1000 points gives 4000 bytes, whatever the trace's own
  // length.
  bytes = limit * 4;
  if (tempBuffer == nullptr) {
    tempBuffer = Buffer::Create("TempDataBuffer", Buffer::OrgHeap);
    if (tempBuffer == nullptr) {
      TermIO::WriteAlertLine("Error: temp. data buffer could not be created.");
      return false;
    }
  }
  // A block of an earlier, smaller limit is replaced.
  if (tempStart[n] != nullptr && tempBytes[n] < bytes) {
    Buffer::Deallocate(tempBuffer, tempBytes[n], tempStart[n]);
    tempBytes[n] = 0;
  }
  if (tempStart[n] == nullptr) {
    Buffer::Allocate(tempBuffer, bytes, tempStart[n]);
    if (tempStart[n] == nullptr) {
      TermIO::WriteAlertLine("Error: temp. data buffer could not be allocated.");
      // One failed allocation discards the whole heap, so blocks handed out earlier for other
      // slots become invalid too.
      Buffer::Delete(tempBuffer);
      tempBuffer = nullptr;
      Forget();
      return false;
    }
    tempBytes[n] = bytes;
    tempTrace[n] = nullptr;
  }
  // Compare before the next line overwrites the entry; only the address is checked, not the
  // trace's data.
  sameTrace = trace != nullptr && tempTrace[n] == trace;
  tempTrace[n] = trace;
  block = tempStart[n];
  return true;
}

void Clear() {
  if (tempBuffer == nullptr) return;
  for (int32_t i = 0; i <= Slots; ++i) {
    if (tempStart[i] != nullptr) Buffer::Deallocate(tempBuffer, tempBytes[i], tempStart[i]);
  }
  Forget();
}

void Shutdown() {
  if (tempBuffer != nullptr) Buffer::Delete(tempBuffer);
  tempBuffer = nullptr;
  Forget();
}

void InitModule() {
  tempBuffer = nullptr;
  Forget();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once.
  done = true;
  Buffer::ModuleInit();
  StimBase::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace TempBuffer
