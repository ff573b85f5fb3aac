// CV_Method (stand-in): see CV_Method.h.
#include "standins/CV_Method.h"

#include "ui/windows/TermIO.h"

namespace CV_Method {

StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  ++Calls;
  sequence = Sequence;
  code = Code;
  if (sequence == nullptr) TermIO::WriteAlertLine(Refusal);
  return sequence != nullptr;
}

}  // namespace CV_Method
