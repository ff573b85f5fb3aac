// AmplifierUpdates (stand-in): see AmplifierUpdates.h.
#include "standins/AmplifierUpdates.h"

namespace Amplifier {

UpdateCounts Updates{};

void UpdateGain() { ++Updates.gain; }

}  // namespace Amplifier
