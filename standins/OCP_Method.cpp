// OCP_Method (stand-in): see OCP_Method.h.
#include "standins/OCP_Method.h"

#include "standins/MethodStandin.h"

namespace OCP_Method {

StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  return MethodStandin::Start(Sequence, Code, Refusal, Calls, sequence, code);
}

}  // namespace OCP_Method
