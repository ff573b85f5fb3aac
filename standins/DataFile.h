// DataFile (stand-in): the open experiment's raw data. Stand-in until the
// experiment-file subsystem exists: nothing is attached to traces yet.
#pragma once

namespace DataFile {

// Releases what the experiment-file subsystem keeps attached to the traces
// of a data tree; nothing for nil (and nothing at all in the stand-in).
inline void DeallocateRoot(void* /*root*/) {}

// Applies the display filter of the trace's trace count to its samples at
// DataPtr; the stand-in has no display filter and leaves them unchanged.
inline void ApplyFilterToTrace(void* /*trace*/) {}

}  // namespace DataFile
