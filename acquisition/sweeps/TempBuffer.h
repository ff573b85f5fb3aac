// TempBuffer: up to 32 numbered temporary sample blocks of one sweep's
// maximum size (4 x MaxSamplePoints bytes), lent to procedures that need a
// trace's samples outside its own storage. The blocks come from the named
// buffer "TempDataBuffer" (made at first use). Main thread only.
#pragma once

#include <cstdint>

#include "records/Vivero.h"

namespace TempBuffer {

inline constexpr int32_t Slots = 32;

// Lends slot n (1..32; any other n uses slot 1, which then forgets its last
// trace) for the trace: block and its bytes; sameTrace when the slot was last
// lent to this very trace (its samples may be reused). FALSE with a Notebook
// alert line when the trace is longer than MaxSamplePoints or memory is short.
[[nodiscard]] bool Get(const TraceRecord* trace, int32_t n, float*& block, int32_t& bytes, bool& sameTrace);
// Frees every slot's block.
void Clear();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace TempBuffer
