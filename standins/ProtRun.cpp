// ProtRun (stand-in): see ProtRun.h.
#include "standins/ProtRun.h"

#include "records/StimBase.h"
#include "standins/StandinCalls.h"

namespace ProtRun {

void StopProtocol() {
  StandinCalls::Record("ProtRun::StopProtocol");
  StimBase::State.ProtocolRunning = false;
  StimBase::State.Acquiring = false;
}

}  // namespace ProtRun
