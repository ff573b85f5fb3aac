// ProtRun (stand-in): see ProtRun.h.
#include "standins/ProtRun.h"

#include <string>

#include "records/StimBase.h"
#include "standins/StandinCalls.h"

namespace ProtRun {

void StopProtocol() {
  StandinCalls::Record("ProtRun::StopProtocol");
  StimBase::State.ProtocolRunning = false;
  StimBase::State.Acquiring = false;
}

bool StartSeqAnswer = true;
bool StartSeq(StimulationRecord* sequence, bool) {
  StandinCalls::Record(("ProtRun::StartSeq(" + std::string(sequence != nullptr ? sequence->EntryName : "") + ")").c_str());
  return StartSeqAnswer;
}

}  // namespace ProtRun
