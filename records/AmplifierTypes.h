// AmplifierTypes: the amplifier state block that every series and the
// amplifier-state tree carry. Its contents belong to the amplifier kind that
// wrote it; `Amplifier` (amplifier/control) reads and writes them.
#pragma once

#include <cstdint>

namespace Amplifier {

// The amplifier state stored with a series (its 400-byte block).
struct AmplifierState {
  uint8_t Bytes[400];
};

}  // namespace Amplifier
