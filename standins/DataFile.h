// DataFile (stand-in): the open experiment's raw data. Stand-in until the
// experiment-file subsystem exists: nothing is attached to traces yet.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/Buffer.h"
#include "records/Vivero.h"

namespace DataFile {

// Releases what the experiment-file subsystem keeps attached to the traces
// of a data tree; nothing for nil (and nothing at all in the stand-in).
inline void DeallocateRoot(void* /*root*/) {}

// Applies the display filter of the trace's trace count to its samples at
// DataPtr; the stand-in has no display filter and leaves them unchanged.
inline void ApplyFilterToTrace(void* /*trace*/) {}

// Reads `count` stored samples of the trace from sample `offset` on as
// 32-bit floats to its DataPtr and sets DataCount and DataFirst; refuses
// (false, nothing changed) a request for more than DataCapacity holds. The
// stand-in's stored samples come from the settable source (nil: no data
// file, every read fails).
using StoredSamplesProc = bool (*)(const Vivero::TraceRecord* trace, int32_t offset, int32_t count, float* out);
inline StoredSamplesProc StoredSamples = nullptr;
inline bool LoadTrace(const Vivero::SweepRecord* /*sweep*/, Vivero::TraceRecord* trace, Buffer::NamedBuffer /*scratch*/,
                      int32_t count, int32_t offset) {
  if (trace == nullptr || StoredSamples == nullptr || trace->DataPtr == nullptr || count < 0 || offset < 0) return false;
  if (static_cast<int64_t>(count) * 4 > trace->DataCapacity) return false;
  if (!StoredSamples(trace, offset, count, trace->DataPtr)) return false;
  trace->DataCount = count;
  trace->DataFirst = offset;
  return true;
}

}  // namespace DataFile
