// ProtProcs (stand-in): see ProtProcs.h.
#include "standins/ProtProcs.h"

namespace ProtProcs {

Calls& Recorded() {
  static Calls calls;
  return calls;
}

void ActivateProtocol(ProtBase::ProtocolRecord* protocol) {
  ++Recorded().activate;
  Recorded().lastProtocol = protocol;
}

void GetMaxEvents() {
  ++Recorded().maxEvents;
}

void DoScroll(int32_t event) {
  ++Recorded().scroll;
  Recorded().lastScroll = event;
}

void ModuleInit() {}

}  // namespace ProtProcs
