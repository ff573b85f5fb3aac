// TvnComm (stand-in): see TvnComm.h.
#include "standins/TvnComm.h"

#include "amplifier/control/Amplifier.h"
#include "standins/StandinCalls.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "ui/windows/TermIO.h"

namespace TvnComm {

// Makes the remote-active flag follow the configured link kind, then has the amplifier update its
// batch link.
void Activate() {
  StandinCalls::Record("TvnComm::Activate");
  const bool on = Setup::Settings.BatchCommKind != 0;
  // Tests the old flag before it is overwritten, so only an active link reports its stop.
  if (!on && StimBase::State.RemoteActive) TermIO::WriteLine("Batch processing stopped.");
  StimBase::State.RemoteActive = on;
  Amplifier::UpdateBatchComm();
}

int32_t ProcessCalls = 0;
void Process() { ++ProcessCalls; }
void Close() {}
void ModuleInit() {}

}  // namespace TvnComm
