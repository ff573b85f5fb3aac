// ProtRun (stand-in): protocol execution as far as amplifier control needs
// it. Stand-in until the protocols exist: StopProtocol records its call and
// clears the program state's running flags.
#pragma once

namespace ProtRun {

// Stops the running protocol and the series it acquires.
void StopProtocol();

}  // namespace ProtRun
