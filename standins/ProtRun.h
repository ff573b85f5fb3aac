// ProtRun (stand-in): the protocol engine's periodic step, as the main event
// filter calls it. Stand-in until protocol execution exists: no protocol
// runs, so each step only counts the call.
#pragma once

#include <cstdint>

namespace ProtRun {

// Advances the running protocol (and polls a running acquisition); guards
// itself against re-entry.
void NextProtocol();
extern int32_t NextProtocolCalls;

void ModuleInit();

}  // namespace ProtRun
