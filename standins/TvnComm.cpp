// TvnComm (stand-in): see TvnComm.h.
#include "standins/TvnComm.h"

#include "amplifier/control/Amplifier.h"
#include "standins/StandinCalls.h"

namespace TvnComm {

void Activate() {
  StandinCalls::Record("TvnComm::Activate");
  Amplifier::UpdateBatchComm();
}

int32_t ProcessCalls = 0;
void Process() { ++ProcessCalls; }
void Close() {}
void ModuleInit() {}

}  // namespace TvnComm
