// Continuous (stand-in): the chunk-wise acquisition of long sweeps, as far
// as series set-up asks for it. Stand-in until chunked acquisition is built:
// no sequence runs chunk-wise, so every series gets ordinary buffers.
#pragma once

namespace Continuous {

inline bool SetupSequence() { return false; }
inline bool Running() { return false; }

}  // namespace Continuous
