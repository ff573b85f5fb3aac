// EIS_Method (stand-in): see EIS_Method.h.
#include "standins/EIS_Method.h"

#include "standins/MethodStandin.h"

namespace EIS_Method {

StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  return MethodStandin::Start(Sequence, Code, Refusal, Calls, sequence, code);
}

namespace {
constexpr int32_t kCounts[] = {1, 2, 5, 10, 20, 50, 100};
}

int32_t FreqPerDecade_to_Integer(int32_t position) {
  return position >= 0 && position <= 6 ? kCounts[position] : 10;
}

int32_t FreqPerDecade_to_Enumeration(int32_t count) {
  for (int32_t i = 0; i <= 6; ++i) {
    if (kCounts[i] == count) return i;
  }
  return 3;
}

}  // namespace EIS_Method
