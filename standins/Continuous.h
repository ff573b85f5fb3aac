// Continuous (stand-in): the chunk-wise acquisition of long sweeps, as far
// as series set-up asks for it. Stand-in until chunked acquisition is built:
// no sequence runs chunk-wise, so every series gets ordinary buffers.
#pragma once

namespace Continuous {

inline bool SetupSequence() { return false; }
inline bool Running() { return false; }
// A chunk-wise sweep was stopped with enough data to keep; the last one was
// aborted. Never, while nothing runs chunk-wise.
inline bool Stopped() { return false; }
inline bool Aborted() { return false; }

}  // namespace Continuous
