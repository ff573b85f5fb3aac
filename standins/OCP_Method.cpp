// OCP_Method (stand-in): see OCP_Method.h.
#include "standins/OCP_Method.h"

#include "protocols/ProtBase.h"
#include "standins/MethodStandin.h"
#include "standins/StandinCalls.h"

namespace OCP_Method {

// Answers a request for an open-circuit sequence from four settable variables, which StartSequence
// passes to the shared MethodStandin::Start without looking at the event.
StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  return MethodStandin::Start(Sequence, Code, Refusal, Calls, sequence, code);
}

void CheckInput(ProtBase::OCPParams& ocp) {
  StandinCalls::Record("OCP_Method::CheckInput");
  // The negated comparison also catches NaN, which fails every ordered test, so NaN becomes 0 too.
  if (!(ocp.OCPDuration >= 0)) ocp.OCPDuration = 0;
}

}  // namespace OCP_Method
