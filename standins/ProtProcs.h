// ProtProcs (stand-in): the protocol editor's structural procedures that
// the protocol text file calls after a paste. Stand-in until the protocol
// editor exists: each call is counted, and GetMaxEvents recomputes the
// the last protocol asked for is kept.
#pragma once

#include <cstdint>

namespace ProtBase {
struct ProtocolRecord;
}  // namespace ProtBase

namespace ProtProcs {

// Makes the protocol current and refreshes the editor.
void ActivateProtocol(ProtBase::ProtocolRecord* protocol);
// LastEvent and MaxEvents of the current protocol.
void GetMaxEvents();
// Shows the 1-based event in the editor's list.
void DoScroll(int32_t event);

// What was asked (tests).
struct Calls {
  int32_t activate = 0;
  int32_t maxEvents = 0;
  int32_t scroll = 0;
  int32_t lastScroll = 0;
  ProtBase::ProtocolRecord* lastProtocol = nullptr;
};
Calls& Recorded();

void ModuleInit();

}  // namespace ProtProcs
